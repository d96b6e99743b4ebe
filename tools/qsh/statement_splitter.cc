#include "tools/qsh/statement_splitter.h"

namespace qds::qsh {
namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool IsNameChar(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `[` indexes when it follows an operand (a name, a number, a closing
// bracket); anywhere else it opens a string literal.
bool BracketOpensString(char before) noexcept {
  return !(IsNameChar(before) || before == ')' || before == ']' || before == '}');
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

size_t CodeLength(std::string_view line, char before) noexcept {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    char close = 0;
    if (c == '"' || c == '\'') {
      close = c;
    } else if (c == '[' && BracketOpensString(before)) {
      close = ']';
    } else if ((c == '/' || c == '&') && i + 1 < line.size() && line[i + 1] == c) {
      return i;
    }
    if (close) {
      // An unterminated literal runs to the end of the line; the compiler
      // reports it.
      size_t end = line.find(close, i + 1);
      if (end == std::string_view::npos) return line.size();
      i = end + 1;
      before = close;
      continue;
    }
    if (!IsBlank(c)) before = c;
    ++i;
  }
  return line.size();
}

bool IsStarComment(std::string_view line) noexcept {
  for (char c : line) {
    if (IsBlank(c)) continue;
    return c == '*';
  }
  return false;
}

Statement SplitStatement(std::string_view line) {
  size_t begin = 0;
  while (begin < line.size() && IsBlank(line[begin])) ++begin;
  size_t end = line.size();
  while (end > begin && IsBlank(line[end - 1])) --end;
  std::string_view body = line.substr(begin, end - begin);

  Statement s;
  if (body.empty()) return s;
  if (body[0] == '?') {
    size_t mark = body.size() > 1 && body[1] == '?' ? 2 : 1;
    s.kind = mark == 2 ? StatementKind::kPrint : StatementKind::kPrintLine;
    size_t first = mark;
    while (first < body.size() && IsBlank(body[first])) ++first;
    s.text = std::string(body.substr(first));
    s.offset = begin + first;
    return s;
  }
  if (EqualsNoCase(body, "QUIT")) {
    s.kind = StatementKind::kQuit;
    return s;
  }
  s.kind = StatementKind::kExpression;
  s.text = std::string(body);
  s.offset = begin;
  return s;
}

}  // namespace qds::qsh
