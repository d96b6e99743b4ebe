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
// line, `QUIT` (any case) ends the script, an empty line does nothing, the
// control statements open, continue or close a control structure, and
// anything else is an expression statement (where `name = value` assigns).
//
// Control statements (keywords in any case):
//   IF cond / ELSEIF cond / ELSE / ENDIF
//   DO WHILE cond (or WHILE cond) / ENDDO
//   FOR name := start TO limit [STEP step] (or `=` for `:=`) / NEXT [name]
//   EXIT, LOOP (leave or restart the innermost loop)
//   END closes whichever structure is open.
// A keyword followed by `:=`, `=` or another assignment operator is a
// variable of that name, so `next := 1` stays an assignment.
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
  kIf,          // IF cond
  kElseIf,      // ELSEIF cond
  kElse,        // ELSE
  kEndIf,       // ENDIF
  kDoWhile,     // DO WHILE cond
  kEndDo,       // ENDDO
  kFor,         // FOR name := start TO limit [STEP step]
  kNext,        // NEXT [name]
  kEnd,         // END: closes any structure
  kExit,        // EXIT
  kLoop,        // LOOP
  kBad,         // a control statement that does not parse: `error` says why
};

// A piece of the statement's text with its 0-based offset in the line it was
// split from, so positions in the text can be reported as columns of the line.
struct StatementText {
  std::string text;
  size_t offset = 0;
};

struct Statement {
  StatementKind kind = StatementKind::kEmpty;
  // The expression, the comma list after ? or ??, the condition, or FOR's
  // start value; "" for the other kinds.
  std::string text;
  size_t offset = 0;
  std::string name;     // FOR and NEXT: the loop variable ("" after a bare NEXT)
  StatementText limit;  // FOR: the TO expression
  StatementText step;   // FOR: the STEP expression ("" when there is none)
  std::string error;    // kBad: what is wrong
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

// The keyword that names a control statement kind ("IF", "ENDDO", ...), for
// messages; "" for the other kinds.
const char* KeywordOf(StatementKind kind) noexcept;

}  // namespace qds::qsh
