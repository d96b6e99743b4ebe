/*
 * Splits an expression text into tokens, turning literals into values on the way. Scan picks a
 * reader by the first character or two; the reader finds the end of the token, and Make moves the
 * position past it. Next remembers whether the last token could end an operand, which decides how
 * the following '[' or '#' is read, so tokens have to be taken in order from the start of the
 * text.
 */
#include "host/macro/lexer.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "host/macro/compile_error.h"
#include "host/runtime/symbol.h"

namespace qds {
namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) noexcept { return IsLetter(c) || IsDigit(c); }
bool IsHexDigit(char c) noexcept { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Bytes outside printable ASCII are shown in hex. The cast to unsigned char keeps a negative char
// from being widened to a longer number: byte E9 prints as 0xE9.
std::string Quoted(char c) {
  if (c >= 0x20 && c < 0x7F) return std::string("'") + c + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(c));
  return buf;
}

// Expects digits only and does not check for overflow; the date readers pass at most four.
int ToInt(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// The value of a keyword constant; false when `upper` is no keyword.
bool KeywordValue(std::string_view upper, Usual* value) {
  struct Keyword {
    std::string_view name;
    Usual (*make)();
  };
  // Holds functions rather than values, so a keyword's value is made when the keyword is met.
  static const Keyword kKeywords[] = {
      {"NIL", [] { return Usual(); }},
      {"TRUE", [] { return Usual(true); }},
      {"FALSE", [] { return Usual(false); }},
      {"NULL_ARRAY", [] { return Usual::NullArray(); }},
      {"NULL_OBJECT", [] { return Usual::NullObject(); }},
      {"NULL_SYMBOL", [] { return Usual::NullSymbol(); }},
      {"NULL_STRING", [] { return Usual::NullString(); }},
      {"NULL_DATE", [] { return Usual::NullDate(); }},
      {"NULL_PTR", [] { return Usual::Ptr(nullptr); }},
  };
  for (const Keyword& k : kKeywords) {
    if (k.name == upper) {
      *value = k.make();
      return true;
    }
  }
  return false;
}

}  // namespace

Token Lexer::Next() {
  Token t = Scan();
  // After x++ an operand still ends there; ++x starts one.
  if (t.kind == TokenKind::Increment || t.kind == TokenKind::Decrement) return t;
  // In a[1] the bracket follows an operand and opens an index, while in a + [1] it follows an
  // operator and opens a string. Likewise '#' means not equal after an operand and starts a symbol
  // elsewhere.
  after_operand_ = t.kind == TokenKind::Literal || t.kind == TokenKind::Identifier || t.kind == TokenKind::RParen ||
                   t.kind == TokenKind::RBracket || t.kind == TokenKind::RBrace;
  return t;
}

Token Lexer::Make(TokenKind kind, size_t start, size_t length) {
  Token t;
  t.kind = kind;
  t.column = Column(start);
  t.text = text_.substr(start, length);
  // Building a token is what advances the lexer, so a reader must pass the full length, delimiters
  // included.
  pos_ = start + length;
  return t;
}

Token Lexer::MakeLiteral(size_t start, size_t length, Usual value) {
  Token t = Make(TokenKind::Literal, start, length);
  t.value = std::move(value);
  return t;
}

Token Lexer::Scan() {
  while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  size_t s = pos_;
  if (s >= text_.size()) return Make(TokenKind::End, text_.size(), 0);
  char c = text_[s], d = At(s + 1);
  // Tested before the switch so that .5 is read as a number, while a dot without a digit after it
  // goes to Dotted.
  if (IsDigit(c) || (c == '.' && IsDigit(d))) return Number(s);
  if (IsLetter(c)) return Word(s);
  switch (c) {
    case '"':
    case '\'': return String(s, c);
    case '[': return after_operand_ ? Make(TokenKind::LBracket, s, 1) : String(s, ']');
    case '#':
      if (after_operand_) return Make(TokenKind::NotEqual, s, 1);
      return SymbolLiteral(s);
    case '.': return Dotted(s);
    case '(': return Make(TokenKind::LParen, s, 1);
    case ')': return Make(TokenKind::RParen, s, 1);
    case ']': return Make(TokenKind::RBracket, s, 1);
    case '{': return Make(TokenKind::LBrace, s, 1);
    case '}': return Make(TokenKind::RBrace, s, 1);
    case '|': return Make(TokenKind::Pipe, s, 1);
    case ',': return Make(TokenKind::Comma, s, 1);
    case '$': return Make(TokenKind::Dollar, s, 1);
    case ':': return d == '=' ? Make(TokenKind::Assign, s, 2) : Make(TokenKind::Colon, s, 1);
    case '+':
      // Longer operators are tried before their prefixes, so a+++b is read as a, ++, + and b.
      if (d == '+') return Make(TokenKind::Increment, s, 2);
      return d == '=' ? Make(TokenKind::AddAssign, s, 2) : Make(TokenKind::Plus, s, 1);
    case '-':
      if (d == '>') return Make(TokenKind::Arrow, s, 2);
      if (d == '-') return Make(TokenKind::Decrement, s, 2);
      return d == '=' ? Make(TokenKind::SubAssign, s, 2) : Make(TokenKind::Minus, s, 1);
    case '*':
      if (d == '*') return At(s + 2) == '=' ? Make(TokenKind::PowAssign, s, 3) : Make(TokenKind::Power, s, 2);
      return d == '=' ? Make(TokenKind::MulAssign, s, 2) : Make(TokenKind::Star, s, 1);
    case '/': return d == '=' ? Make(TokenKind::DivAssign, s, 2) : Make(TokenKind::Slash, s, 1);
    case '%': return d == '=' ? Make(TokenKind::ModAssign, s, 2) : Make(TokenKind::Percent, s, 1);
    case '^': return d == '=' ? Make(TokenKind::PowAssign, s, 2) : Make(TokenKind::Power, s, 1);
    case '=': return d == '=' ? Make(TokenKind::ExactEqual, s, 2) : Make(TokenKind::Equal, s, 1);
    case '!': return d == '=' ? Make(TokenKind::NotEqual, s, 2) : Make(TokenKind::Not, s, 1);
    case '<':
      if (d == '=') return Make(TokenKind::LessEqual, s, 2);
      return d == '>' ? Make(TokenKind::NotEqual, s, 2) : Make(TokenKind::Less, s, 1);
    case '>': return d == '=' ? Make(TokenKind::GreaterEqual, s, 2) : Make(TokenKind::Greater, s, 1);
    default: FailSyntax(Column(s), "unexpected character " + Quoted(c));
  }
}

// There are no escapes: the first closing character ends the string, and bracketed strings do not
// nest. For "ab" at 0 the closing quote is at 3, so the token is 4 long and the value is the 2
// characters from 1.
Token Lexer::String(size_t s, char close) {
  size_t end = text_.find(close, s + 1);
  if (end == std::string_view::npos) FailSyntax(Column(s), "unterminated string");
  return MakeLiteral(s, end + 1 - s, Usual(text_.substr(s + 1, end - s - 1)));
}

Token Lexer::SymbolLiteral(size_t s) {
  size_t e = s + 1;
  if (!IsLetter(At(e))) FailSyntax(Column(s), "expected a symbol name after '#'");
  while (IsNameChar(At(e))) ++e;
  // The name is passed to Symbol as spelled, without the '#'.
  return MakeLiteral(s, e - s, Usual(Symbol(text_.substr(s + 1, e - s - 1))));
}

Token Lexer::Word(size_t s) {
  size_t e = s;
  while (IsNameChar(At(e))) ++e;
  std::string_view name = text_.substr(s, e - s);
  std::string upper = AsciiUpper(name);
  Usual value;
  bool keyword = KeywordValue(upper, &value);
  Token t = keyword ? MakeLiteral(s, e - s, std::move(value)) : Make(TokenKind::Identifier, s, e - s);
  // Set for keywords as well, so a literal spelled as a word, such as NIL, can be told from a
  // quoted or numeric one.
  t.word = true;
  return t;
}

// .T. .F. .Y. .N. .AND. .OR. .NOT.
Token Lexer::Dotted(size_t s) {
  size_t e = s + 1;
  while (IsLetter(At(e))) ++e;
  // Needs at least one letter and the closing dot. For .AND. at 0, e stops at 4, the word is the 3
  // letters between the dots and n is 5.
  if (e > s + 1 && At(e) == '.') {
    std::string word = AsciiUpper(text_.substr(s + 1, e - s - 1));
    size_t n = e + 1 - s;
    if (word == "T" || word == "Y") return MakeLiteral(s, n, Usual(true));
    if (word == "F" || word == "N") return MakeLiteral(s, n, Usual(false));
    if (word == "AND") return Make(TokenKind::And, s, n);
    if (word == "OR") return Make(TokenKind::Or, s, n);
    if (word == "NOT") return Make(TokenKind::Not, s, n);
    FailSyntax(Column(s), "unknown operator '" + std::string(text_.substr(s, n)) + "'");
  }
  FailSyntax(Column(s), "unexpected character '.'");
}

// Returns the index of the first character at or after i that is not a digit, which is i itself
// when there is none.
size_t Lexer::Digits(size_t i) const noexcept {
  while (IsDigit(At(i))) ++i;
  return i;
}

void Lexer::BadNumber(size_t s) { FailSyntax(Column(s), "invalid number"); }

Token Lexer::Number(size_t s) {
  // The prefix counts only with a digit behind it. A bare 0x is scanned as 0 and then refused
  // below, because a name character follows.
  if (text_[s] == '0' && (At(s + 1) == 'x' || At(s + 1) == 'X') && IsHexDigit(At(s + 2))) return Hex(s);
  if (text_[s] == '0' && (At(s + 1) == 'd' || At(s + 1) == 'D') && IsDigit(At(s + 2))) return CompactDate(s);
  size_t intEnd = Digits(s);
  // Four digits, a dot and a digit may start a date or a decimal number. The second dot with a
  // digit after it settles it: 2024.01.31 is a date, 2024.5 goes on as a number.
  if (intEnd - s == 4 && At(intEnd) == '.' && IsDigit(At(intEnd + 1))) {
    size_t monthEnd = Digits(intEnd + 1);
    if (At(monthEnd) == '.' && IsDigit(At(monthEnd + 1))) return DottedDate(s, intEnd, monthEnd);
  }
  size_t e = intEnd;
  int decimals = 0;
  bool isFloat = false;
  // A dot before a letter is left for the next token, so 1.AND. splits into 1 and .AND., whereas
  // 1. on its own is a float with no decimals.
  if (At(e) == '.' && !IsLetter(At(e + 1))) {
    isFloat = true;
    size_t fracEnd = Digits(e + 1);
    decimals = static_cast<int>(fracEnd - e - 1);
    e = fracEnd;
  }
  // Without digits after it the 'e' is not an exponent, and the check for a trailing name
  // character then refuses the number.
  if ((At(e) == 'e' || At(e) == 'E') &&
      (IsDigit(At(e + 1)) || ((At(e + 1) == '+' || At(e + 1) == '-') && IsDigit(At(e + 2))))) {
    isFloat = true;
    size_t expStart = e + 1;
    e = Digits(At(expStart) == '+' || At(expStart) == '-' ? expStart + 1 : expStart);
    long exponent = 0;
    std::string_view digits = text_.substr(expStart, e - expStart);
    // std::from_chars does not accept a leading plus sign.
    if (digits.front() == '+') digits.remove_prefix(1);
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (ec != std::errc() || p != digits.data() + digits.size()) BadNumber(s);
    // The exponent shifts the count of decimals: 1.5e-3 gives 1 + 3 = 4, and 1.25e1 gives 2 - 1 =
    // 1. The result is held between 0 and 99.
    long d = static_cast<long>(decimals) - exponent;
    decimals = d < 0 ? 0 : d > 99 ? 99 : static_cast<int>(d);
  }
  // Refuses text glued to a number, such as 12ab, and a second fraction, as in 1.2.3.
  if (IsNameChar(At(e)) || (At(e) == '.' && IsDigit(At(e + 1)))) BadNumber(s);
  std::string_view spelled = text_.substr(s, e - s);
  if (!isFloat) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(spelled.data(), spelled.data() + spelled.size(), v);
    // An integer too large for 64 bits falls through and becomes a float without decimals.
    if (ec == std::errc() && p == spelled.data() + spelled.size()) return MakeLiteral(s, e - s, Usual::Integer(v));
  }
  double v = 0;
  auto [p, ec] = std::from_chars(spelled.data(), spelled.data() + spelled.size(), v);
  if (ec == std::errc::result_out_of_range) FailSyntax(Column(s), "number out of range");
  if (ec != std::errc() || p != spelled.data() + spelled.size()) BadNumber(s);
  // The cap is repeated for numbers without an exponent, whose fraction may have more than 99
  // digits.
  return MakeLiteral(s, e - s, Usual::Float(v, 0, isFloat ? (decimals > 99 ? 99 : decimals) : 0));
}

Token Lexer::Hex(size_t s) {
  size_t e = s + 2;
  while (IsHexDigit(At(e))) ++e;
  // Sixteen hex digits fill 64 bits, so the conversion below cannot overflow. Leading zeros count
  // towards the limit.
  if (IsNameChar(At(e)) || e - s - 2 > 16) BadNumber(s);
  uint64_t v = 0;
  std::from_chars(text_.data() + s + 2, text_.data() + e, v, 16);
  // 0x7FFFFFFF is the largest Long; 0x80000000 becomes the float 2147483648 rather than a negative
  // number. Floats above 2^53 may be rounded.
  Usual value = v <= static_cast<uint64_t>(INT32_MAX) ? Usual::Long(static_cast<int32_t>(v))
                                                      : Usual::Float(static_cast<double>(v), 0, 0);
  return MakeLiteral(s, e - s, std::move(value));
}

Token Lexer::DateLiteral(size_t s, size_t e, int y, int m, int d) {
  int32_t day = DayNumberOf(y, m, d);
  // Day 0 is how DayNumberOf reports a date that does not exist. The other tests refuse text glued
  // to the date, such as a further .5 after the day.
  if (day == 0 || IsNameChar(At(e)) || (At(e) == '.' && IsDigit(At(e + 1))))
    FailSyntax(Column(s), "invalid date literal");
  return MakeLiteral(s, e - s, Usual::Date(day));
}

Token Lexer::DottedDate(size_t s, size_t yearEnd, size_t monthEnd) {
  size_t dayEnd = Digits(monthEnd + 1);
  // The differences include the dot, so 3 means two digits. In 2024.01.31 at 0 the ends are 4, 7
  // and 10, giving 3 and 3; one digit, as in 2024.1.5, is accepted too.
  if (monthEnd - yearEnd > 3 || dayEnd - monthEnd > 3) FailSyntax(Column(s), "invalid date literal");
  return DateLiteral(s, dayEnd, ToInt(text_.substr(s, 4)), ToInt(text_.substr(yearEnd + 1, monthEnd - yearEnd - 1)),
                     ToInt(text_.substr(monthEnd + 1, dayEnd - monthEnd - 1)));
}

Token Lexer::CompactDate(size_t s) {
  size_t e = Digits(s + 2);
  // Exactly eight digits: in 0d20240131 the year starts at offset 2, the month at 6 and the day at
  // 8.
  if (e - s - 2 != 8) FailSyntax(Column(s), "invalid date literal");
  return DateLiteral(s, e, ToInt(text_.substr(s + 2, 4)), ToInt(text_.substr(s + 6, 2)), ToInt(text_.substr(s + 8, 2)));
}

// Returns the Julian day number, or 0 for a date outside the years 1 to 9999 or not in the
// calendar. 29 February passes for 2000 but not for 1900, which is divisible by 100 and not by
// 400.
int32_t DayNumberOf(int year, int month, int day) noexcept {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return 0;
  // Fliegel and Van Flandern's conversion, in integer arithmetic.
  int a = (14 - month) / 12;
  // The year is counted from March, which puts the leap day at its end; January and February,
  // where a is 1, belong to the year before.
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  // For 1 January 2000, a is 1, y is 6799 and m is 10: 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045
  // = 2451545.
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

std::vector<Token> Tokenize(std::string_view text) {
  Lexer lexer(text);
  std::vector<Token> tokens;
  // The End token is kept as the last element, so the list has at least one token even for an
  // empty text.
  do {
    tokens.push_back(lexer.Next());
  } while (tokens.back().kind != TokenKind::End);
  return tokens;
}

}  // namespace qds
