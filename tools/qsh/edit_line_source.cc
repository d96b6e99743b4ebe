#include "tools/qsh/edit_line_source.h"

#include <histedit.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <filesystem>

#include "host/runtime/interrupt.h"

namespace qds::qsh {
namespace {

constexpr int kHistorySize = 1000;

}  // namespace

EditLineSource::EditLineSource(std::FILE* in, std::FILE* out, std::string historyFile)
    : in_fd_(fileno(in)), out_(out), history_file_(std::move(historyFile)), history_(history_init()) {
  HistEvent event;
  history(history_, &event, H_SETSIZE, kHistorySize);
  history(history_, &event, H_SETUNIQUE, 1);
  if (!history_file_.empty()) history(history_, &event, H_LOAD, history_file_.c_str());
  el_ = el_init("qsh", in, out, stderr);
  el_set(el_, EL_EDITOR, "emacs");
  el_set(el_, EL_CLIENTDATA, this);
  el_set(el_, EL_PROMPT, &EditLineSource::Prompt);
  el_set(el_, EL_GETCFN, &EditLineSource::ReadChar);
  el_set(el_, EL_HIST, history, history_);
  el_set(el_, EL_BIND, "^R", "em-inc-search-prev", nullptr);
  // Home and End as the common terminals send them.
  el_set(el_, EL_BIND, "\033[H", "ed-move-to-beg", nullptr);
  el_set(el_, EL_BIND, "\033[F", "ed-move-to-end", nullptr);
  el_set(el_, EL_BIND, "\033[1~", "ed-move-to-beg", nullptr);
  el_set(el_, EL_BIND, "\033[4~", "ed-move-to-end", nullptr);
  el_set(el_, EL_BIND, "\033OH", "ed-move-to-beg", nullptr);
  el_set(el_, EL_BIND, "\033OF", "ed-move-to-end", nullptr);
  // The person's own settings (~/.editrc) come last.
  el_source(el_, nullptr);
}

EditLineSource::~EditLineSource() {
  el_end(el_);
  history_end(history_);
}

char* EditLineSource::Prompt(editline* el) {
  void* self = nullptr;
  el_get(el, EL_CLIENTDATA, &self);
  // libedit takes the prompt as a mutable string but only reads it.
  return const_cast<char*>(static_cast<EditLineSource*>(self)->continuing_ ? kContinuationPrompt : kPrompt);
}

int EditLineSource::ReadChar(editline* el, wchar_t* out) {
  void* data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  auto* self = static_cast<EditLineSource*>(data);
  std::mbstate_t state{};
  for (;;) {
    // SIGINT is let through only while waiting for a key, so that a Ctrl-C
    // that comes before the wait is seen by the check and not lost.
    sigset_t interrupt, others;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &others);
    pollfd key{self->in_fd_, POLLIN, 0};
    int ready = InterruptRequested() ? -1 : ppoll(&key, 1, nullptr, &others);
    pthread_sigmask(SIG_SETMASK, &others, nullptr);
    if (ready < 0 && (errno == EINTR || InterruptRequested())) {
      // Taken here, so that a Ctrl-C that comes after is a new one.
      ClearInterrupt();
      // libedit empties its line once the read fails: look before.
      const LineInfoW* line = el_wline(el);
      self->typed_ = line->lastchar != line->buffer;
      self->interrupted_ = true;
      errno = EINTR;
      return -1;
    }
    char byte;
    ssize_t got = ready < 0 ? -1 : read(self->in_fd_, &byte, 1);
    if (got == 0) return 0;
    if (got < 0) return -1;
    size_t used = std::mbrtowc(out, &byte, 1, &state);
    if (used == static_cast<size_t>(-2)) continue;
    if (used == static_cast<size_t>(-1)) *out = static_cast<unsigned char>(byte);
    return 1;
  }
}

ReadResult EditLineSource::Read(std::string& line, bool continuing) {
  continuing_ = continuing;
  typed_ = interrupted_ = false;
  int count = 0;
  const char* text = el_gets(el_, &count);
  if (!text && interrupted_) {
    std::fputs("^C\n", out_);
    el_reset(el_);
    if (typed_ || continuing) {
      warned_ = false;
      return ReadResult::kInterrupted;
    }
    if (warned_) return ReadResult::kEnd;
    warned_ = true;
    std::fputs("(Ctrl-C again, Ctrl-D or QUIT leaves)\n", out_);
    std::fflush(out_);
    return ReadResult::kInterrupted;
  }
  warned_ = false;
  if (!text || count <= 0) {
    // Ctrl-D: end the prompt's line.
    std::fputs("\n", out_);
    return ReadResult::kEnd;
  }
  line.assign(text, static_cast<size_t>(count));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (line.find_first_not_of(" \t") != std::string::npos) {
    HistEvent event;
    history(history_, &event, H_ENTER, line.c_str());
    if (!history_file_.empty() && history(history_, &event, H_SAVE, history_file_.c_str()) >= 0) {
      // What was typed is the person's own business.
      std::error_code ignored;
      std::filesystem::permissions(history_file_,
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
    }
  }
  return ReadResult::kLine;
}

std::string DefaultHistoryFile() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return std::string(home) + "/.qsh_history";
}

}  // namespace qds::qsh
