// LineReader: turns a script's physical lines into logical lines.
//
// A physical line whose code part (comments removed) ends in `;` continues on
// the next line; the reader joins such lines into one logical line, drops the
// `;` and the comments, and reports the number of the first physical line so
// that errors can name it. A `*` comment line counts only at the start of a
// statement; inside a continued statement `*` is the multiplication operator.
// Line ends may be "\n" or "\r\n". A UTF-8 byte-order mark and a "#!" line
// at the very start of the input are skipped.
#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace qds::qsh {

struct SourceLine {
  std::string text;  // the code of the statement, continuation lines joined
  int number = 0;    // 1-based number of its first physical line
};

class LineReader {
 public:
  // Reads from `in`. When `prompt` is given, writes ". " to it (and flushes)
  // before reading each physical line, for interactive use.
  explicit LineReader(std::istream& in, std::ostream* prompt = nullptr) : in_(in), prompt_(prompt) {}

  // Reads the next logical line into `out`. Returns FALSE at the end of the
  // input (a statement continued on a missing line ends there).
  bool Next(SourceLine& out);

 private:
  bool ReadPhysical(std::string& line);

  std::istream& in_;
  std::ostream* prompt_;
  int number_ = 0;  // physical lines read so far
};

}  // namespace qds::qsh
