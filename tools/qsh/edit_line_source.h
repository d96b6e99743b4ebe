// EditLineSource: lines typed at a terminal, with line editing and history.
//
// Reads through libedit in emacs mode: the arrow keys move and recall, Home
// and End, Ctrl-R searches the history. Lines entered are kept in a history
// file (when one is given), read when the source is made and written after
// each line (readable by its owner only), so the next session recalls them. Ctrl-C while typing drops
// the line (kInterrupted); Ctrl-C at an empty prompt says how to leave, and
// a second Ctrl-C there in a row leaves (kEnd), as Ctrl-D does.
//
// Ctrl-C is seen as the interrupt request (interrupt.h) that the caller's
// SIGINT handler makes: one made while the person types, or since the last
// statement ended, interrupts the reading, which takes (clears) it. Keys are
// read as characters of the LC_CTYPE locale (a byte that is none passes as
// it is).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tools/qsh/line_source.h"

struct editline;
struct history;

namespace qds::qsh {

class EditLineSource final : public LineSource {
 public:
  // Reads `in` and echoes to `out` (both a terminal); `historyFile` may be
  // "" for no history file.
  EditLineSource(std::FILE* in, std::FILE* out, std::string historyFile);
  ~EditLineSource() override;
  EditLineSource(const EditLineSource&) = delete;
  EditLineSource& operator=(const EditLineSource&) = delete;

  ReadResult Read(std::string& line, bool continuing) override;

 private:
  static char* Prompt(editline* el);
  static int ReadChar(editline* el, wchar_t* out);

  int in_fd_;
  std::FILE* out_;
  std::string history_file_;
  history* history_;
  editline* el_;
  bool continuing_ = false;
  bool interrupted_ = false;  // the read was interrupted
  bool typed_ = false;        // the interrupted line held text
  bool warned_ = false;       // the last read was a Ctrl-C at an empty prompt
};

// The history file in the home folder (~/.qsh_history), or "" without one.
std::string DefaultHistoryFile();

}  // namespace qds::qsh
