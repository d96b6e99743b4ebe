// The tokens of the expression language.
//
// A token is its kind, the 1-based column where it starts and its text (a
// view into the compiled text). Literal tokens carry their value: numbers,
// strings, dates, logicals, #symbols and the keyword constants (NIL, TRUE,
// NULL_ARRAY, ...). `word` is set for tokens spelled as a name (identifiers
// and keyword constants), since a keyword may still name a member after `:`.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/runtime/usual.h"

namespace qds {

enum class TokenKind : uint8_t {
  End,
  Literal,
  Identifier,
  LParen,
  RParen,
  LBracket,  // `[` after an operand: an element index
  RBracket,
  LBrace,
  RBrace,
  Pipe,
  Comma,
  Colon,
  Arrow,   // ->
  Assign,  // :=
  AddAssign,
  SubAssign,
  MulAssign,
  DivAssign,
  ModAssign,
  PowAssign,
  Increment,  // ++
  Decrement,  // --
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Power,       // ** and ^
  Equal,       // =
  ExactEqual,  // ==
  NotEqual,    // != <> and # after an operand
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Dollar,
  And,  // .AND.
  Or,   // .OR.
  Not,  // .NOT. and !
};

struct Token {
  TokenKind kind = TokenKind::End;
  bool word = false;
  uint32_t column = 1;
  std::string_view text;
  Usual value;
};

}  // namespace qds
