// Statement splitting for qsh: what a line of a script means.
//
// A script is a sequence of statements, one per line. A line may end in a
// comment (`//` or `&&` up to the end of the line) and a statement may begin
// with `*`, which makes the whole line a comment. Comment markers inside
// string literals ("...", '...', and [...] where a string can begin) are text,
// so the scanner here knows the literal forms of the expression language.
//
// After comments are removed, the statement is classified: `? list` prints
// the values and ends the line, `?? list` prints them without ending the
// line, `QUIT` (any case) ends the script, an empty line does nothing, and
// anything else is an expression evaluated for its effect.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qds::qsh {

enum class StatementKind {
  kEmpty,       // blank or comment only
  kPrintLine,   // ? list
  kPrint,       // ?? list
  kQuit,        // QUIT
  kExpression,  // anything else
};

struct Statement {
  StatementKind kind = StatementKind::kEmpty;
  // The expression, or the comma list after ? or ??; "" for the other kinds.
  std::string text;
  // 0-based offset of `text` in the line it was split from, so positions in
  // the text can be reported as columns of the line.
  size_t offset = 0;
};

// Length of the code part of `line`: everything before the first `//` or `&&`
// that is not inside a string literal. `before` is the last non-blank
// character of the code preceding this line in the same statement (0 at the
// start of a statement); it decides whether a leading `[` opens a string.
size_t CodeLength(std::string_view line, char before = 0) noexcept;

// TRUE when the first non-blank character of `line` is `*`: a comment line.
bool IsStarComment(std::string_view line) noexcept;

// Classifies one complete statement (continuation lines already joined,
// comments already removed).
Statement SplitStatement(std::string_view line);

}  // namespace qds::qsh
