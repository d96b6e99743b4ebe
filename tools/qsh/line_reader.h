// LineReader: turns a script's physical lines into logical lines.
//
// A physical line whose code part (comments removed) ends in `;` continues on
// the next line; the reader joins such lines into one logical line, drops the
// `;` and the comments, and keeps where each physical line begins in the
// joined text, so that errors can name the physical line and the column in
// it. A `*` comment line counts only at the start of a statement; inside a
// continued statement `*` is the multiplication operator. Line ends may be
// "\n" or "\r\n". A UTF-8 byte-order mark and a "#!" line at the very start
// of the input are skipped. A line holding a NUL byte ends the input: such a
// file is no script (NotAScript()).
#pragma once

#include <string>
#include <vector>

#include "tools/qsh/line_source.h"

namespace qds::qsh {

struct SourceLine {
  std::string text;  // the code of the statement, continuation lines joined
  int number = 0;    // 1-based number of its first physical line
  // Where each physical line begins in `text`, in order; the first at 0.
  struct Piece {
    size_t offset;
    int line;
  };
  std::vector<Piece> pieces;

  // The physical line and its 1-based column of the 0-based offset `at` in
  // `text`.
  void Locate(size_t at, int* line, size_t* column) const;
};

class LineReader {
 public:
  explicit LineReader(LineSource& source) noexcept : source_(source) {}

  // Reads the next logical line into `out`. `inStructure`: a control
  // statement is open, so the first line continues it too. Returns kEnd at
  // the end of the input (a statement continued on a missing line ends
  // there), kInterrupted when the reading was interrupted (`out` is then
  // empty).
  ReadResult Next(SourceLine& out, bool inStructure = false);

  // TRUE once a line with a NUL byte was met.
  bool NotAScript() const noexcept { return not_a_script_; }

 private:
  ReadResult ReadPhysical(std::string& line, bool continuing);

  LineSource& source_;
  int number_ = 0;  // physical lines read so far
  bool not_a_script_ = false;
};

}  // namespace qds::qsh
