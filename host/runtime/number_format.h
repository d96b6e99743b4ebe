// Number formatting, parsing and the numeric functions of the host language.
//
// Formatting rounds half away from zero on the shortest decimal text of the
// double (the text that reads back as the same double), so a value written
// 2.675 rounds to 2.68 although its binary value lies just below. The decimal
// point is written as the SetDecimalSep() character.
//
// Widths: a LONG prints in 10 positions; a FLOAT with a display length uses
// that length and its decimals; a FLOAT without one (length 0) uses 10
// positions for the integer part plus the point and its decimals. A default
// width grows to show a number that needs more room; a width the caller gives
// (or the FLOAT's own length) does not, and a number that does not fit it
// prints as asterisks of that width.
//
// The same file registers Str, NTrim, StrZero, Val, Transform, Int, Abs,
// Round, Frac, Min, Max, Mod, Sqrt, Exp, Log, POW and FloatFormat. Among them:
// Int truncates toward zero; Abs and Frac keep a FLOAT's decimals; Min and
// Max take two values of one orderable kind (numbers, strings, dates,
// logicals, symbols) and return one of them; Mod's remainder has the sign of
// the divisor (Mod(-1, 3) is 2) and a zero divisor raises EG_ZERODIV; Sqrt
// of a negative number is 0, as in the host; Log of a number that is not
// positive and a POW without a real result raise EG_NUMERR. Sqrt, Exp, Log
// and POW give FLOATs with SetDecimal() decimals.
#pragma once

#include <string>
#include <string_view>

#include "host/runtime/usual.h"

namespace qds {

// The number `n` (LONG or FLOAT) right-aligned in `length` positions with
// `decimals` decimals. -1 means not given: without a length the width and
// decimals come from the value (see above); a length without decimals means
// 0 decimals. A length below 1 counts as not given.
std::string Str(const Usual& n, int length = -1, int decimals = -1);
// Str(n) without leading blanks.
std::string NTrim(const Usual& n);
// As Str, with the leading blanks replaced by zeros (a minus sign first).
std::string StrZero(const Usual& n, int length = -1, int decimals = -1);

// The number at the start of `text`: leading blanks skipped, an optional sign,
// digits, and optionally the SetDecimalSep() character and more digits;
// anything after that is ignored. With decimal digits the result is a FLOAT
// with that many decimals, else a LONG (a FLOAT with 0 decimals when it does
// not fit). Text without a number gives the LONG 0.
Usual Val(std::string_view text);

// `v` rounded half away from zero to `decimals` places (negative: to tens,
// hundreds, ...). Infinite and NaN values are returned as they are.
double RoundHalfAway(double v, int decimals) noexcept;
// The numeric `n` rounded as above: a LONG when decimals <= 0 and the result
// fits, else a FLOAT carrying `decimals` (at least 0) decimals.
Usual Round(const Usual& n, int decimals);
// The value of the numeric `n` as a FLOAT carrying this display length and
// decimals. A negative length or decimals keeps the FLOAT's own (0 for a LONG).
Usual FloatFormat(const Usual& n, int length, int decimals);

// Display text of `value` under a picture: an optional function part "@..."
// (letters up to a blank) followed by a template. Supported:
//   functions  "!" upper-case all letters, "R" insert the template's literal
//              characters instead of overlaying value characters with them
//              (strings), "Z" blanks for a numeric zero, "B" numbers aligned
//              left, "D" dates in the SetDateFormat() layout (the default).
//   template   strings: "X", "9", "#", "A", "N", "L", "Y", "*", "$" take the
//              next character, "!" takes it upper-cased; the result is as long
//              as the template (blanks when the value runs out).
//              numbers: "9" and "#" are digit positions, "." the decimal point
//              (SetDecimalSep()), "," a thousands separator (SetThousandSep())
//              shown only between digits; a minus sign takes the digit or
//              separator position left of the leading digit; a number that
//              does not fit (sign included) fills the digit and separator
//              positions with asterisks, keeping the decimal point. Other
//              characters are copied. "@(" (negatives in parentheses) is not
//              supported: negatives always show a minus sign.
//              logicals: "L" gives "T"/"F", "Y" gives "Y"/"N".
// Without a template: strings as they are, numbers as Str, dates as DToC,
// logicals "T"/"F", NIL "", other values AsString. Function letters not
// listed are ignored.
std::string Transform(const Usual& value, std::string_view picture);

}  // namespace qds
