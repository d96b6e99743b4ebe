// The parser: builds the syntax tree of an expression text.
//
// Grammar, from the loosest binding to the tightest:
//   list     := assign { "," assign }
//   assign   := or [ (":=" | "+=" | "-=" | "*=" | "/=" | "%=" | "^=" | "**=") assign ]
//   or       := and { ".OR." and }
//   and      := not { ".AND." not }
//   not      := (".NOT." | "!") not | compare
//   compare  := add { ("=" | "==" | "!=" | "<>" | "#" | "<" | "<=" | ">" | ">=" | "$") add }
//   add      := mul { ("+" | "-") mul }
//   mul      := power { ("*" | "/" | "%") power }
//   power    := unary [ ("**" | "^") power ]
//   unary    := ("-" | "+" | "++" | "--") unary | postfix
//   postfix  := primary { "[" assign { "," assign } "]" | ":" name [ "(" args ")" ]
//                         | "->" name | "++" | "--" }
//   primary  := literal | name | name "(" args ")" | name "{" args "}"
//             | "(" list ")" | "{" args "}" | "{" "|" [ name { "," name } ] "|" [ list ] "}"
// `a[i, j]` is `a[i][j]`; args may leave positions out (F(1, , 3)). The target
// of an assignment, of ++ and of -- must be a name, alias->field, element or
// obj:property; ++x is x += 1 (its value the new one), x++ gives the value
// before. A statement (ParseStatement) may also be `target = value`, which
// assigns; inside an expression `=` always compares.
// A name before "->" is the alias itself; any other expression computes it.
//
// Limits: nesting deeper than kMaxNesting, or a tree higher than kMaxHeight
// (a very long chain such as 1+1+...+1), raises EG_COMPLEXITY, so that no
// input can exhaust the stack of the compiler or the evaluator.
#pragma once

#include <string_view>

#include "host/macro/ast.h"

namespace qds {

inline constexpr int kMaxNesting = 200;
inline constexpr uint32_t kMaxHeight = 1000;

// Parses the whole of `text` as a comma list of expressions (a List node).
// Throws CompileError with the column and what was expected.
ExprPtr ParseExpressionList(std::string_view text);

// As ParseExpressionList, but an empty text (or blanks only) is allowed and
// gives an empty List; for the bodies of blocks built from a text.
ExprPtr ParseBlockBody(std::string_view text);

// Parses `text` as a statement: `target = value` (target as for `:=`, value
// an assign expression, nothing after it) is an assignment; any other text
// parses as ParseExpressionList does.
ExprPtr ParseStatement(std::string_view text);

}  // namespace qds
