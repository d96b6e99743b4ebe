/*
 * Strips comments from physical lines and glues those that end in `;` into one SourceLine,
 * remembering at which offset of the text each physical line starts. Next loops over ReadPhysical,
 * which counts the lines and cleans the raw input; Locate later turns an offset back into a line
 * and column. That search needs the pieces in ascending offset order.
 */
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

void SourceLine::Locate(size_t at, int* line, size_t* column) const {
  *line = number;
  *column = at + 1;
  for (const Piece& p : pieces) {
    if (p.offset > at) break;
    *line = p.line;
    *column = at - p.offset + 1;
  }
}

ReadResult LineReader::ReadPhysical(std::string& line, bool continuing) {
  ReadResult r = source_.Read(line, continuing);
  if (r != ReadResult::kLine) return r;
  if (line.find('\0') != std::string::npos) {
    not_a_script_ = true;
    return ReadResult::kEnd;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (++number_ == 1) {
    // A byte-order mark is not code, and a "#!" first line makes the script
    // runnable on its own.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (line.rfind("#!", 0) == 0) line.clear();
  }
  return ReadResult::kLine;
}

ReadResult LineReader::Next(SourceLine& out, bool inStructure) {
  out.text.clear();
  out.pieces.clear();
  std::string line;
  ReadResult r = ReadPhysical(line, inStructure);
  if (r != ReadResult::kLine) return r;
  out.number = number_;
  out.pieces.push_back({0, number_});
  if (IsStarComment(line)) return r;

  for (;;) {
    line.resize(CodeLength(line, LastSignificant(out.text)));
    size_t end = line.size();
    while (end > 0 && IsBlank(line[end - 1])) --end;
    bool continues = end > 0 && line[end - 1] == ';';
    if (!continues) {
      out.text += line;
      return ReadResult::kLine;
    }
    line.resize(end - 1);
    out.text += line;
    out.text += ' ';
    r = ReadPhysical(line, true);
    if (r == ReadResult::kInterrupted) {
      out.text.clear();
      return r;
    }
    // A NUL byte in the continued line also lands here and returns kLine, so a caller must test
    // NotAScript before running the statement.
    if (r == ReadResult::kEnd) return ReadResult::kLine;
    out.pieces.push_back({out.text.size(), number_});
  }
}

}  // namespace qds::qsh
