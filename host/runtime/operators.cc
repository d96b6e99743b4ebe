/*
 * Implements the operators of the host language on Usual values. Each arithmetic operator tries
 * its cases by operand type, LONG pairs first in 64 bits, then other numeric pairs as doubles,
 * then strings or dates where it has a meaning for them. Operands that match no case go to
 * RaiseOperandError, and whatever the raise returns becomes the operator's own result. Joined
 * strings are held to one shared size limit, and quotients and powers take their decimals from
 * SetDecimal().
 */
#include "host/runtime/operators.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "host/runtime/error.h"
#include "host/runtime/settings.h"

namespace qds {
namespace {

// Largest string in bytes that Join may build; SetMaxStringLength keeps it at 1 or more.
size_t g_max_string = size_t{1} << 30;

// A LONG counts as 0 decimals, so in a mixed sum the FLOAT's decimals win.
int Decimals(const Usual& u) noexcept { return u.IsFloat() ? u.FloatDecimals() : 0; }

Usual RaiseBinary(std::string_view op, const Usual& a, const Usual& b) {
  Usual both[2] = {a, b};
  return RaiseOperandError(op, Args(both, 2));
}

Usual RaiseArithmetic(int genCode, std::string_view op, const Usual& a, const Usual& b) {
  Usual both[2] = {a, b};
  std::string text = ErrString(genCode);
  text += ": ";
  text += op;
  return RaiseError(MakeError(genCode, text, op, Args(both, 2)));
}

// A computed FLOAT, checked so that infinities and NaNs never reach a value.
Usual FloatResult(double v, int decimals, std::string_view op, const Usual& a, const Usual& b) {
  // Length 0 leaves the result without a display length of its own, so it prints in the default
  // width.
  if (std::isfinite(v)) return Usual::Float(v, 0, decimals);
  return RaiseArithmetic(std::isnan(v) ? EG_NUMERR : EG_NUMOVERFLOW, op, a, b);
}

// Joins up to three pieces into one new string. Small results are assembled
// on the stack so that the string value is the only allocation.
Usual Join(std::string_view op, const Usual& a, const Usual& b, std::string_view p1, std::string_view p2,
           std::string_view p3) {
  // The limit is tested before any byte is copied; a total exactly at the limit still passes.
  size_t total = p1.size() + p2.size() + p3.size();
  if (total > g_max_string) {
    Usual both[2] = {a, b};
    return RaiseError(MakeError(EG_STROVERFLOW, std::string("String overflow: ") + std::string(op), op, Args(both, 2)));
  }
  auto fill = [&](char* out) {
    // An empty view may hold a null pointer, as the {} from OpAdd does, and memcpy must not be
    // given one even for zero bytes.
    if (!p1.empty()) std::memcpy(out, p1.data(), p1.size());
    if (!p2.empty()) std::memcpy(out + p1.size(), p2.data(), p2.size());
    if (!p3.empty()) std::memcpy(out + p1.size() + p2.size(), p3.data(), p3.size());
  };
  constexpr size_t kStackBytes = 512;
  if (total <= kStackBytes) {
    char buf[kStackBytes];
    fill(buf);
    return Usual(std::string_view(buf, total));
  }
  std::string s(total, '\0');
  fill(s.data());
  return Usual(std::string_view(s));
}

// DATE shifted by the integer part of `days`.
Usual DateShift(const Usual& date, double days, std::string_view op, const Usual& a, const Usual& b) {
  // The empty date stays empty whatever is added to it.
  if (date.AsDate() == 0) return date;
  double r = static_cast<double>(date.AsDate()) + std::trunc(days);
  // The negated test also catches NaN, which must not reach the cast to int32_t.
  if (!(r <= static_cast<double>(INT32_MAX))) return RaiseArithmetic(EG_NUMOVERFLOW, op, a, b);
  // A shift below day 0 ends at the empty date: day 10 shifted by -12.7 gives -2, hence 0.
  if (r < 0) r = 0;
  return Usual::Date(static_cast<int32_t>(r));
}

// NIL may be compared with a value of any type, and LONG with FLOAT; other mixed types are an
// operand error.
bool EqualityComparable(const Usual& a, const Usual& b) noexcept {
  return a.Type() == b.Type() || (a.IsNumeric() && b.IsNumeric()) || a.IsNil() || b.IsNil();
}

// Turns the three-way result of CompareValues into a logical; `pred` sees only its sign relative
// to 0, and only once the operands proved comparable.
template <class Pred>
Usual Order(std::string_view op, const Usual& a, const Usual& b, Pred pred) {
  bool comparable = false;
  int c = CompareValues(a, b, &comparable);
  if (!comparable) return RaiseBinary(op, a, b);
  return Usual(pred(c));
}

}  // namespace

Usual RaiseOperandError(std::string_view op, Args operands) {
  std::string text = "Argument error: ";
  text += op;
  for (uint32_t i = 0; i < operands.PCount(); ++i) {
    text += i == 0 ? " on " : " and ";
    text += TypeName(operands[i].Type());
  }
  return RaiseError(MakeError(EG_ARG, text, op, operands));
}

Usual OpAdd(const Usual& a, const Usual& b) {
  // Widening first keeps the sum exact: 2147483647 + 1 does not fit 32 bits.
  if (a.IsLong() && b.IsLong()) return Usual::Integer(int64_t{a.AsLong()} + b.AsLong());
  if (a.IsNumeric() && b.IsNumeric())
    return FloatResult(a.AsDouble() + b.AsDouble(), std::max(Decimals(a), Decimals(b)), "+", a, b);
  if (a.IsString() && b.IsString()) {
    // With one side empty the other is returned as it is, without a new string or a limit check.
    if (b.StringLength() == 0) return a;
    if (a.StringLength() == 0) return b;
    return Join("+", a, b, a.AsString(), b.AsString(), {});
  }
  if (a.IsDate() && b.IsNumeric()) return DateShift(a, b.AsDouble(), "+", a, b);
  if (a.IsNumeric() && b.IsDate()) return DateShift(b, a.AsDouble(), "+", a, b);
  return RaiseBinary("+", a, b);
}

Usual OpSubtract(const Usual& a, const Usual& b) {
  if (a.IsLong() && b.IsLong()) return Usual::Integer(int64_t{a.AsLong()} - b.AsLong());
  if (a.IsNumeric() && b.IsNumeric())
    return FloatResult(a.AsDouble() - b.AsDouble(), std::max(Decimals(a), Decimals(b)), "-", a, b);
  if (a.IsString() && b.IsString()) {
    std::string_view l = a.AsString();
    // Trailing blanks of the left string move to the end of the result, so "AB  " - "CD" gives
    // "ABCD  " and the total length is kept.
    size_t kept = l.size();
    while (kept > 0 && l[kept - 1] == ' ') --kept;
    if (b.StringLength() == 0) return a;
    return Join("-", a, b, l.substr(0, kept), b.AsString(), l.substr(kept));
  }
  // DateShift truncates toward zero, so subtracting 1.7 goes back one day.
  if (a.IsDate() && b.IsNumeric()) return DateShift(a, -b.AsDouble(), "-", a, b);
  if (a.IsDate() && b.IsDate()) return Usual::Integer(int64_t{a.AsDate()} - b.AsDate());
  return RaiseBinary("-", a, b);
}

Usual OpMultiply(const Usual& a, const Usual& b) {
  if (a.IsLong() && b.IsLong()) return Usual::Integer(int64_t{a.AsLong()} * b.AsLong());
  // Decimals add up as in written multiplication: 1.5 * 0.25 is 0.375, with 1 + 2 = 3 decimals.
  if (a.IsNumeric() && b.IsNumeric())
    return FloatResult(a.AsDouble() * b.AsDouble(), Decimals(a) + Decimals(b), "*", a, b);
  return RaiseBinary("*", a, b);
}

Usual OpDivide(const Usual& a, const Usual& b) {
  if (!a.IsNumeric() || !b.IsNumeric()) return RaiseBinary("/", a, b);
  // Must come before the integer branch, where a zero divisor would be undefined behaviour.
  if (b.AsDouble() == 0.0) return RaiseArithmetic(EG_ZERODIV, "/", a, b);
  if (a.IsLong() && b.IsLong()) {
    int64_t x = a.AsLong(), y = b.AsLong();
    // Only an exact quotient stays an integer: 6 / 3 gives 2, while 7 / 2 falls through to the
    // FLOAT 3.5. The 64-bit operands also keep -2147483648 / -1 from overflowing.
    if (x % y == 0) return Usual::Integer(x / y);
  }
  return FloatResult(a.AsDouble() / b.AsDouble(), SetDecimal(), "/", a, b);
}

Usual OpModulo(const Usual& a, const Usual& b) {
  if (!a.IsNumeric() || !b.IsNumeric()) return RaiseBinary("%", a, b);
  if (b.AsDouble() == 0.0) return RaiseArithmetic(EG_ZERODIV, "%", a, b);
  // The remainder takes the sign of the dividend, as fmod does below: -1 % 3 is -1, where the Mod
  // function gives 2.
  if (a.IsLong() && b.IsLong()) return Usual::Integer(int64_t{a.AsLong()} % int64_t{b.AsLong()});
  return FloatResult(std::fmod(a.AsDouble(), b.AsDouble()), std::max(Decimals(a), Decimals(b)), "%", a, b);
}

Usual OpPower(const Usual& a, const Usual& b) {
  if (!a.IsNumeric() || !b.IsNumeric()) return RaiseBinary("**", a, b);
  double base = a.AsDouble(), exponent = b.AsDouble();
  // pow would return an infinity here, which FloatResult would report as an overflow instead of a
  // zero division.
  if (base == 0.0 && exponent < 0) return RaiseArithmetic(EG_ZERODIV, "**", a, b);
  double r = std::pow(base, exponent);
  // 2 ** 31 is 2147483648, just past the bound, so it becomes a FLOAT, as does any power with a
  // negative exponent.
  if (a.IsLong() && b.IsLong() && b.AsLong() >= 0 && std::fabs(r) <= 2147483647.0) {
    // pow is exact for integers of this size, so the LONG result is the true one.
    return Usual::Integer(static_cast<int64_t>(r));
  }
  return FloatResult(r, SetDecimal(), "**", a, b);
}

Usual OpEqual(const Usual& a, const Usual& b) {
  if (!EqualityComparable(a, b)) return RaiseBinary("=", a, b);
  return Usual(Equals(a, b));
}

Usual OpExactEqual(const Usual& a, const Usual& b) {
  if (!EqualityComparable(a, b)) return RaiseBinary("==", a, b);
  return Usual(ExactEquals(a, b));
}

// Negates the same Equals that OpEqual uses, so the two always disagree on comparable operands.
Usual OpNotEqual(const Usual& a, const Usual& b) {
  if (!EqualityComparable(a, b)) return RaiseBinary("!=", a, b);
  return Usual(!Equals(a, b));
}

Usual OpLess(const Usual& a, const Usual& b) {
  return Order("<", a, b, [](int c) { return c < 0; });
}
Usual OpLessEqual(const Usual& a, const Usual& b) {
  return Order("<=", a, b, [](int c) { return c <= 0; });
}
Usual OpGreater(const Usual& a, const Usual& b) {
  return Order(">", a, b, [](int c) { return c > 0; });
}
Usual OpGreaterEqual(const Usual& a, const Usual& b) {
  return Order(">=", a, b, [](int c) { return c >= 0; });
}

Usual OpContains(const Usual& a, const Usual& b) {
  if (!a.IsString() || !b.IsString()) return RaiseBinary("$", a, b);
  // Looks for the left string inside the right one; an empty left string is found in every string.
  return Usual(b.AsString().find(a.AsString()) != std::string_view::npos);
}

Usual OpNegate(const Usual& a) {
  // Widened before negating, because the negative of -2147483648 does not fit 32 bits.
  if (a.IsLong()) return Usual::Integer(-int64_t{a.AsLong()});
  // Unlike the computed FLOATs, this one keeps its operand's display length.
  if (a.IsFloat()) return Usual::Float(-a.AsDouble(), a.FloatLength(), a.FloatDecimals());
  return RaiseOperandError("-", Args(&a, 1));
}

Usual OpUnaryPlus(const Usual& a) {
  if (a.IsNumeric()) return a;
  return RaiseOperandError("+", Args(&a, 1));
}

Usual OpNot(const Usual& a) {
  if (a.IsLogic()) return Usual(!a.AsLogic());
  return RaiseOperandError(".NOT.", Args(&a, 1));
}

size_t MaxStringLength() noexcept { return g_max_string; }

// Returns the previous limit so that a caller can restore it. A limit of 0 is stored as 1.
size_t SetMaxStringLength(size_t limit) noexcept { return std::exchange(g_max_string, limit == 0 ? 1 : limit); }

}  // namespace qds
