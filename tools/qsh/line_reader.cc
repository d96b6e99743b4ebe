#include "tools/qsh/line_reader.h"

#include "tools/qsh/statement_splitter.h"

namespace qds::qsh {
namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The last non-blank character of `s`, or 0.
char LastSignificant(const std::string& s) noexcept {
  for (size_t i = s.size(); i > 0; --i)
    if (!IsBlank(s[i - 1])) return s[i - 1];
  return 0;
}

}  // namespace

bool LineReader::ReadPhysical(std::string& line) {
  if (prompt_) {
    *prompt_ << ". ";
    prompt_->flush();
  }
  if (!std::getline(in_, line)) {
    // Interactive input ended without a newline: end the prompt's line.
    if (prompt_) *prompt_ << '\n';
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (++number_ == 1) {
    // A byte-order mark is not code, and a "#!" first line makes the script
    // runnable on its own.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (line.rfind("#!", 0) == 0) line.clear();
  }
  return true;
}

bool LineReader::Next(SourceLine& out) {
  std::string line;
  if (!ReadPhysical(line)) return false;
  out.number = number_;
  out.text.clear();
  if (IsStarComment(line)) return true;

  for (;;) {
    line.resize(CodeLength(line, LastSignificant(out.text)));
    size_t end = line.size();
    while (end > 0 && IsBlank(line[end - 1])) --end;
    bool continues = end > 0 && line[end - 1] == ';';
    if (!continues) {
      out.text += line;
      return true;
    }
    line.resize(end - 1);
    out.text += line;
    out.text += ' ';
    if (!ReadPhysical(line)) return true;
  }
}

}  // namespace qds::qsh
