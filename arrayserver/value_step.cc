/*
 * Turns a key value into its neighbour by the value's type, and registers script functions that
 * forward to the same C++ code. Numbers and dates go through the host's add and subtract
 * operators, with floats taking their step size from FloatStep. Strings are stepped through one
 * shared Collation, which the first string step or table request builds. Both directions edit a
 * copy of the string, so the caller's value is untouched.
 */
#include "arrayserver/value_step.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/runtime/function_table.h"
#include "host/runtime/number_format.h"
#include "host/runtime/operators.h"

namespace qds {
namespace {

// The two tables are inverses: table is indexed from 0 while position counts from 1, so
// table[position[c] - 1] == c for every code c.
struct Collation {
  std::array<uint8_t, 256> table{};
  std::array<int, 256> position{};
  Ref<Array> array;

  Collation() {
    std::array<int, 256> codes{};
    for (int i = 0; i < 256; ++i) codes[static_cast<size_t>(i)] = i;
    // Characters that collate equal keep their code order.
    std::stable_sort(codes.begin(), codes.end(), [](int a, int b) {
      const char ca = static_cast<char>(a), cb = static_cast<char>(b);
      return CompString(std::string_view(&ca, 1), std::string_view(&cb, 1)) < 0;
    });
    array = NewArray(256);
    for (size_t k = 0; k < 256; ++k) {
      table[k] = static_cast<uint8_t>(codes[k]);
      position[static_cast<size_t>(codes[k])] = static_cast<int>(k) + 1;
      array->items[k] = Usual(codes[k]);
    }
  }
};

const Collation& TheCollation() {
  // The order is fixed at this first call; a later change in what CompString answers would not
  // reach the tables.
  static const Collation collation;  // built on first use, kept for the life of the process
  return collation;
}

// 1/10^n with n the decimals NTrim writes for Frac(value): the characters
// of that text from its third on ("0.25" gives 2, "0" gives 0).
Usual FloatStep(const Usual& value) {
  const double v = value.AsDouble();
  // Only the fraction is formatted, so integer digits cannot count as decimals; an infinity or NaN
  // is treated as fraction 0.
  const Usual frac = Usual::Float(std::isfinite(v) ? v - std::trunc(v) : 0.0, 0, value.FloatDecimals());
  const std::string text = NTrim(frac);
  const int n = text.size() > 2 ? static_cast<int>(text.size() - 2) : 0;
  // For 3.25 the text "0.25" gives n = 2 and a step of 0.01; a text of one or two characters gives
  // a step of 1.
  return Usual::Float(std::pow(10.0, -n), 0, n);
}

char CodeChar(uint8_t code) { return static_cast<char>(code); }

Usual FnValueIncrease(Args a) { return ValueIncrease(a[0]); }
Usual FnValueDecrease(Args a) { return ValueDecrease(a[0]); }
Usual FnGetAsciiTable(Args) { return AsciiTable(); }

const FunctionRegistrar kRegistrar{
    {
        {"qValueIncrease", &FnValueIncrease, {"qValueIncrease(uValue)", "the next key value above the value"}},
        {"qValueDecrease", &FnValueDecrease, {"qValueDecrease(uValue)", "the next key value below the value"}},
        {"qGetAsciiTable", &FnGetAsciiTable,
         {"qGetAsciiTable()", "the 256 character codes in collation order, which strings step along"}},
    },
    "Data servers"};

}  // namespace

const std::array<uint8_t, 256>& CollationTable() { return TheCollation().table; }

int CollationPosition(uint8_t code) { return TheCollation().position[code]; }

// Callers share this array, but stepping reads the separate byte table, so writing to its elements
// does not alter how strings step.
Usual AsciiTable() { return Usual(TheCollation().array); }

Usual ValueIncrease(const Usual& value) {
  if (value.IsLong() || value.IsDate()) return OpAdd(value, Usual(1));
  if (value.IsFloat()) return OpAdd(value, FloatStep(value));
  if (value.IsLogic()) return Usual(!value.AsLogic());
  if (!value.IsString()) return Usual();
  const auto& table = CollationTable();
  std::string s(value.AsString());
  if (s.empty()) return Usual(std::string(1, CodeChar(table[0])));
  // Scans from the right for a character that has a successor. With characters at positions 10 and
  // 256, the second is passed over and the first becomes table[10], giving positions 11 and 256.
  for (size_t i = s.size(); i > 0; --i) {
    const int pos = CollationPosition(static_cast<uint8_t>(s[i - 1]));
    if (pos < 256) {
      s[i - 1] = CodeChar(table[static_cast<size_t>(pos)]);  // the character at position pos + 1
      return Usual(std::string_view(s));
    }
  }
  s.push_back(CodeChar(table[0]));
  return Usual(std::string_view(s));
}

Usual ValueDecrease(const Usual& value) {
  if (value.IsLong() || value.IsDate()) return OpSubtract(value, Usual(1));
  if (value.IsFloat()) return OpSubtract(value, FloatStep(value));
  if (value.IsLogic()) return Usual(!value.AsLogic());
  if (!value.IsString()) return Usual();
  std::string s(value.AsString());
  // Must come before s.back(), which is undefined on an empty string.
  if (s.empty()) return Usual("");
  const int pos = CollationPosition(static_cast<uint8_t>(s.back()));
  if (pos == 1) {
    s.pop_back();
  } else {
    // The predecessor has position pos - 1, hence index pos - 2: position 5 reads table[3]. The
    // branch above keeps position 1 from indexing below zero.
    s.back() = CodeChar(CollationTable()[static_cast<size_t>(pos - 2)]);
  }
  return Usual(std::string_view(s));
}

}  // namespace qds

QDS_REGISTRATION_ANCHOR(value_step);
