/*
 * Turns one joined script line into a Statement: its kind, its texts and their offsets in the
 * line. CodeLength and IsStarComment serve callers that strip comments first; SplitStatement then
 * works on what is left, testing for `?`, then for a keyword from kKeywords, and taking a line
 * that fits neither as an expression. FOR goes on to SplitFor, which cuts its parts at the words
 * FindWord locates. Expressions are not parsed here: literals and brackets are only skipped over,
 * and syntax inside a text is left to the compiler. No state is kept between calls.
 */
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
  // `before` is the last non-blank character, so `a [1]` indexes too, while 0 at the start of a
  // text makes `[a]` a string.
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

bool IsNameStart(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The offset of the first `word` (any case, a whole name) in `text` from
// `from` on that is outside literals, parentheses, brackets and braces; npos
// when there is none.
size_t FindWord(std::string_view text, size_t from, std::string_view word) noexcept {
  int depth = 0;
  char before = 0;
  size_t i = from;
  while (i < text.size()) {
    char c = text[i];
    char close = c == '"' || c == '\'' ? c : c == '[' && BracketOpensString(before) ? ']' : 0;
    if (close) {
      size_t end = text.find(close, i + 1);
      // An unterminated literal hides the rest of the text, so no later word can match.
      if (end == std::string_view::npos) return std::string_view::npos;
      i = end + 1;
      before = close;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    // A letter after a digit or name character starts no name: `1TO 5` holds no TO, while `1 TO 5`
    // has it at offset 2.
    if (IsNameStart(c) && (i == 0 || !IsNameChar(text[i - 1]))) {
      size_t end = i;
      while (end < text.size() && IsNameChar(text[end])) ++end;
      // In `f(to) TO 9` the first `to` sits at depth 1 and is passed over; the match is at offset
      // 6.
      if (depth == 0 && EqualsNoCase(text.substr(i, end - i), word)) return i;
      before = text[end - 1];
      i = end;
      continue;
    }
    if (!IsBlank(c)) before = c;
    ++i;
  }
  return std::string_view::npos;
}

// TRUE when `rest` starts with an operator that makes the word before it a
// variable: an assignment, ++ or --, a member, an alias, or an index right
// after the word (`IF [a] $ s` is a condition with a [string]).
bool StartsAsVariable(std::string_view rest, bool adjacent) noexcept {
  if (rest.empty()) return false;
  char c = rest[0], d = rest.size() > 1 ? rest[1] : 0;
  // A single `=` assigns; `==` is a comparison and leaves the word a keyword.
  if (c == '=') return d != '=';
  if (c == ':' || (c == '[' && adjacent)) return true;
  if (d == '=' && (c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '^')) return true;
  if ((c == '+' && d == '+') || (c == '-' && (d == '-' || d == '>'))) return true;
  // `**=` needs a third character to tell it from a plain `**`.
  return c == '*' && d == '*' && rest.size() > 2 && rest[2] == '=';
}

// A text part of `line` from `begin` to `end`, blanks trimmed.
StatementText Part(std::string_view line, size_t begin, size_t end) {
  while (begin < end && IsBlank(line[begin])) ++begin;
  while (end > begin && IsBlank(line[end - 1])) --end;
  // `begin` has moved past the blanks and still counts from the start of `line`; a blank part
  // gives empty text, which SplitFor tests for.
  return StatementText{std::string(line.substr(begin, end - begin)), begin};
}

// FOR name := start TO limit [STEP step]; `at` is the offset after FOR.
Statement SplitFor(std::string_view line, size_t at, size_t end) {
  Statement s;
  // kBad stands until every part has been found, so the early returns need only set `error`.
  s.kind = StatementKind::kBad;
  while (at < end && IsBlank(line[at])) ++at;
  size_t nameEnd = at;
  if (at < end && IsNameStart(line[at])) {
    while (nameEnd < end && IsNameChar(line[nameEnd])) ++nameEnd;
  }
  if (nameEnd == at) {
    s.error = "FOR needs a variable name";
    return s;
  }
  s.name = std::string(line.substr(at, nameEnd - at));
  size_t op = nameEnd;
  while (op < end && IsBlank(line[op])) ++op;
  if (line.substr(op, 2) == ":=") {
    op += 2;
  } else if (op < end && line[op] == '=' && line.substr(op, 2) != "==") {
    op += 1;
  } else {
    s.error = "expected := after FOR " + s.name;
    return s;
  }
  std::string_view code = line.substr(0, end);
  size_t to = FindWord(code, op, "TO");
  if (to == std::string_view::npos) {
    s.error = "expected TO in FOR";
    return s;
  }
  // STEP is optional: npos here makes the limit run to the end of the statement.
  size_t step = FindWord(code, to + 2, "STEP");
  // `FOR i := 1 TO 10 STEP 2` has op 8, to 11 and step 17, giving start `1` at offset 9, limit
  // `10` at 14 and step `2` at 22.
  StatementText start = Part(line, op, to);
  s.limit = Part(line, to + 2, step == std::string_view::npos ? end : step);
  if (step != std::string_view::npos) s.step = Part(line, step + 4, end);
  if (start.text.empty() || s.limit.text.empty() || (step != std::string_view::npos && s.step.text.empty())) {
    s.error = "FOR needs a start value, a TO value and, after STEP, a step";
    return s;
  }
  s.kind = StatementKind::kFor;
  s.text = std::move(start.text);
  s.offset = start.offset;
  return s;
}

struct Keyword {
  std::string_view word;
  StatementKind kind;
  bool takesExpression;  // else the keyword stands alone
};

// The first entry whose word matches decides. DO is absent because SplitStatement replaces DO
// WHILE by WHILE before the lookup; ENDFOR shares NEXT's kind.
constexpr Keyword kKeywords[] = {
    {"IF", StatementKind::kIf, true},         {"ELSEIF", StatementKind::kElseIf, true},
    {"ELSE", StatementKind::kElse, false},    {"ENDIF", StatementKind::kEndIf, false},
    {"WHILE", StatementKind::kDoWhile, true}, {"ENDDO", StatementKind::kEndDo, false},
    {"FOR", StatementKind::kFor, true},       {"NEXT", StatementKind::kNext, false},
    {"ENDFOR", StatementKind::kNext, false},  {"END", StatementKind::kEnd, false},
    {"EXIT", StatementKind::kExit, false},    {"LOOP", StatementKind::kLoop, false},
    {"QUIT", StatementKind::kQuit, false},
};

}  // namespace

// Returns the size of the line when it has no comment. In `x := "a//b" // c` the literal is jumped
// over whole, so the result is 12.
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
  size_t wordEnd = begin;
  while (wordEnd < end && IsNameChar(line[wordEnd])) ++wordEnd;
  std::string_view word = line.substr(begin, wordEnd - begin);
  size_t rest = wordEnd;
  while (rest < end && IsBlank(line[rest])) ++rest;
  std::string_view after = line.substr(rest, end - rest);
  // DO WHILE is WHILE.
  if (EqualsNoCase(word, "DO") && rest > wordEnd) {
    size_t second = rest;
    while (second < end && IsNameChar(line[second])) ++second;
    if (EqualsNoCase(line.substr(rest, second - rest), "WHILE")) {
      // The lookup below then sees WHILE alone: `DO WHILE n < 3` leaves the text `n < 3` at offset
      // 9. DO before another word stays an expression.
      word = line.substr(rest, second - rest);
      wordEnd = second;
      rest = second;
      while (rest < end && IsBlank(line[rest])) ++rest;
      after = line.substr(rest, end - rest);
    }
  }
  for (const Keyword& k : kKeywords) {
    // A keyword used as a variable matches no other entry either, so `next := 1` drops out of the
    // loop as an expression.
    if (!EqualsNoCase(word, k.word) || StartsAsVariable(after, rest == wordEnd)) continue;
    if (!k.takesExpression) {
      bool alone = after.empty();
      // NEXT may name its variable.
      if (k.kind == StatementKind::kNext && !alone && IsNameStart(after[0])) {
        size_t n = 0;
        while (n < after.size() && IsNameChar(after[n])) ++n;
        if (n == after.size()) {
          s.name = std::string(after);
          alone = true;
        }
      }
      // Text after a keyword that stands alone makes the line an expression, as in `quit(1)`, and
      // not an error of the splitter.
      if (!alone) break;
      s.kind = k.kind;
      return s;
    }
    // Goes before the empty test because SplitFor reports a bare FOR with its own message.
    if (k.kind == StatementKind::kFor) return SplitFor(line, wordEnd, end);
    if (after.empty()) {
      s.kind = StatementKind::kBad;
      s.error = std::string(KeywordOf(k.kind)) + " needs a condition";
      return s;
    }
    s.kind = k.kind;
    s.text = std::string(after);
    s.offset = rest;
    return s;
  }
  s.kind = StatementKind::kExpression;
  s.text = std::string(body);
  s.offset = begin;
  return s;
}

const char* KeywordOf(StatementKind kind) noexcept {
  switch (kind) {
    case StatementKind::kIf: return "IF";
    case StatementKind::kElseIf: return "ELSEIF";
    case StatementKind::kElse: return "ELSE";
    case StatementKind::kEndIf: return "ENDIF";
    case StatementKind::kDoWhile: return "DO WHILE";
    case StatementKind::kEndDo: return "ENDDO";
    case StatementKind::kFor: return "FOR";
    case StatementKind::kNext: return "NEXT";
    case StatementKind::kEnd: return "END";
    case StatementKind::kExit: return "EXIT";
    case StatementKind::kLoop: return "LOOP";
    default: return "";
  }
}

}  // namespace qds::qsh
