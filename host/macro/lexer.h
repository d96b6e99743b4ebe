// The lexer: splits an expression text into tokens.
//
// Two characters depend on their position: after an operand (a name, a
// literal, or a closing bracket) `[` opens an element index and `#` is the
// not-equal operator; elsewhere `[` opens a [bracketed] string and `#` opens
// a #SYMBOL literal. Literals:
// - numbers: 12 is a LONG (a FLOAT with 0 decimals when it does not fit 32
//   bits); 12.50 is a FLOAT with 2 decimals (the decimals written); 1.5e3 is
//   a FLOAT whose decimals are those written less the exponent (at least 0);
//   0x1F is hexadecimal;
// - dates: 2024.12.31 (four-digit year, then month and day of one or two
//   digits) and 0d20241231; an impossible date is a syntax error;
// - strings in "double", 'single' or [square] quotes, without escapes;
// - .T. .F. .Y. .N. TRUE FALSE NIL #NAME NULL_ARRAY NULL_OBJECT NULL_SYMBOL
//   NULL_STRING NULL_DATE NULL_PTR; keywords and the dotted words are
//   recognised in any letter case.
#pragma once

#include <string_view>
#include <vector>

#include "host/macro/token.h"

namespace qds {

// Produces the tokens of `text` one at a time, so that a long text needs no
// token list. `text` must outlive the lexer and its tokens.
class Lexer {
 public:
  explicit Lexer(std::string_view text) noexcept : text_(text) {}
  // The next token; End (with its column one past the text) once the text
  // is used up, and at every call after. Throws CompileError
  // (compile_error.h) on a bad token.
  Token Next();

 private:
  char At(size_t i) const noexcept { return i < text_.size() ? text_[i] : '\0'; }
  uint32_t Column(size_t pos) const noexcept { return static_cast<uint32_t>(pos + 1); }
  Token Make(TokenKind kind, size_t start, size_t length);
  Token MakeLiteral(size_t start, size_t length, Usual value);
  Token Scan();
  Token String(size_t s, char close);
  Token SymbolLiteral(size_t s);
  Token Word(size_t s);
  Token Dotted(size_t s);
  size_t Digits(size_t i) const noexcept;
  [[noreturn]] void BadNumber(size_t s);
  Token Number(size_t s);
  Token Hex(size_t s);
  Token DateLiteral(size_t s, size_t e, int y, int m, int d);
  Token DottedDate(size_t s, size_t yearEnd, size_t monthEnd);
  Token CompactDate(size_t s);

  std::string_view text_;
  size_t pos_ = 0;
  bool after_operand_ = false;
};

// All the tokens of `text`, End last.
std::vector<Token> Tokenize(std::string_view text);

// Day number (Julian day) of a date of the proleptic Gregorian calendar, or
// 0 when year, month or day is out of range (years 1 to 9999).
int32_t DayNumberOf(int year, int month, int day) noexcept;

}  // namespace qds
