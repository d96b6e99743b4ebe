// The operators of the expression language as functions over Usual.
//
// The macro compiler calls these for every operator it compiles, and the
// library's C++ code calls them where it needs the language's own arithmetic
// or comparison. Each function takes its operands by reference, applies the
// operator's type rules and returns the result; none of them allocates
// except to build a new string.
//
// Errors are raised through the error block (error.h) and, when the block
// returns a value instead of ending the evaluation, that value is the result:
// - operands of the wrong kinds: EG_ARG, description
//   "Argument error: <op> on <TYPE> and <TYPE>" (one type for a unary
//   operator), operation the operator, args the operands;
// - a zero divisor of `/` or `%`: EG_ZERODIV;
// - a FLOAT result that is not finite: EG_NUMOVERFLOW (infinite) or EG_NUMERR
//   (not a number);
// - a string result longer than MaxStringLength(): EG_STROVERFLOW.
//
// Numbers. LONG op LONG gives a LONG while the exact result fits 32 bits and
// a FLOAT with 0 decimals otherwise; `/` gives a LONG only when both operands
// are LONG and the division is exact; `**` gives a LONG for a LONG raised to
// a non-negative LONG when the result fits. Every other numeric result is a
// FLOAT of no fixed width (length 0) whose decimals are: for `+`, `-` and `%`
// the larger of the operands' decimals (a LONG counts 0); for `*` their sum;
// for `/` and `**` SetDecimal().
//
// Dates. DATE + n, n + DATE and DATE - n shift by the integer part of n days
// (the empty date stays empty; a result before day 1 is the empty date);
// DATE - DATE is the difference of the day numbers as a LONG.
//
// Strings. `+` concatenates; `-` concatenates after moving the left operand's
// trailing blanks to the end of the result; `$` is TRUE when the left string
// occurs in the right one (the empty string occurs in every string).
//
// Comparisons. `=` is Equals and `==` is ExactEquals (usual.h); `!=` is the
// negation of `=`. They accept two values of the same kind, two numbers, or
// NIL on either side (FALSE unless both are NIL). The ordering operators
// accept what CompareValues orders (numbers, strings, dates, logicals,
// symbols, NIL with NIL) and compare whole values in the byte collation.
#pragma once

#include <cstddef>
#include <string_view>

#include "host/runtime/usual.h"

namespace qds {

Usual OpAdd(const Usual& a, const Usual& b);
Usual OpSubtract(const Usual& a, const Usual& b);
Usual OpMultiply(const Usual& a, const Usual& b);
Usual OpDivide(const Usual& a, const Usual& b);
Usual OpModulo(const Usual& a, const Usual& b);
Usual OpPower(const Usual& a, const Usual& b);

Usual OpEqual(const Usual& a, const Usual& b);       // =
Usual OpExactEqual(const Usual& a, const Usual& b);  // ==
Usual OpNotEqual(const Usual& a, const Usual& b);    // != <> #
Usual OpLess(const Usual& a, const Usual& b);
Usual OpLessEqual(const Usual& a, const Usual& b);
Usual OpGreater(const Usual& a, const Usual& b);
Usual OpGreaterEqual(const Usual& a, const Usual& b);
Usual OpContains(const Usual& a, const Usual& b);  // $

Usual OpNegate(const Usual& a);     // unary -
Usual OpUnaryPlus(const Usual& a);  // unary +
Usual OpNot(const Usual& a);        // .NOT. and !; the operand must be LOGIC

// Raises the EG_ARG error of operator `op` applied to `operands` (one or two
// values) and returns what the error block returns. For operators whose type
// checks live outside this file (.AND., .OR., the condition of IIf).
Usual RaiseOperandError(std::string_view op, Args operands);

// The longest string an operator builds (default 1 GiB). Setting returns the
// previous limit; a limit of 0 is taken as 1.
size_t MaxStringLength() noexcept;
size_t SetMaxStringLength(size_t limit) noexcept;

}  // namespace qds
