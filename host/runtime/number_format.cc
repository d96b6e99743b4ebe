/*
 * Converts numbers to text and back, rounds them, and gives scripts their numeric functions.
 * Formatting follows one path: ToDecimal takes the shortest digits of a magnitude, RoundDigits
 * rounds those digits, and FixedMagnitude lays them out for Str and for number pictures, which add
 * sign, width and separators. RoundHalfAway rounds the same digits and reads them back as a
 * double. The script wrappers check their arguments before they compute or call the C++ functions.
 * Separators are read from the settings on each use, so the same number can give different text
 * after a setting changes.
 */
#include "host/runtime/number_format.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "host/runtime/date_functions.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/operators.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// A non-negative finite number as decimal digits: value = 0.d1d2d3... x
// 10^point. The digits are the shortest text that reads back as the same
// double, so rounding works on the number as written, not on its binary
// approximation. At most 17 digits, one more after a carry: a fixed buffer.
struct Decimal {
  char digits[24];
  size_t size = 0;  // no leading zero; 0 for zero
  // May be negative or exceed size: 123.45 is "12345" with point 3, 0.005 is "5" with point -2,
  // and 1200 is "12" with point 4.
  int point = 0;
};

// The shortest digits of a magnitude that is a decimal of few places, without
// the general conversion: the smallest k for which magnitude * 10^k rounds to
// an integer m below 2^52 whose m / 10^k reads back as the magnitude. Below
// 2^52 neighbouring doubles are closer than 10^-k, so m is the only k-place
// decimal that reads back, and the smallest k gives the fewest digits, which
// is the shortest text. FALSE when there is no such k (use to_chars).
bool ShortDecimal(double magnitude, Decimal* d) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                      1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
  constexpr double kLimit = 4503599627370496.0;  // 2^52
  // Written as a negated range so that NaN fails it too, along with zero and infinity.
  if (!(magnitude > 0.0 && magnitude < kLimit)) return false;
  for (int k = 0; k < static_cast<int>(std::size(kPow10)); ++k) {
    double scaled = magnitude * kPow10[k];
    // A larger k only makes the product larger, so the search can end here.
    if (scaled >= kLimit) return false;
    double m = std::nearbyint(scaled);
    // The division proves that no digit was lost. For 1.25, k = 0 gives 1 and k = 1 gives 12,
    // which read back as 1 and 1.2; k = 2 gives 125, which reads back exactly.
    if (m / kPow10[k] != magnitude) continue;
    char reversed[24];
    size_t len = 0;
    for (uint64_t n = static_cast<uint64_t>(m); n != 0; n /= 10) reversed[len++] = static_cast<char>('0' + n % 10);
    // Dropped zeros do not move the point, because it is computed from the full length: 1200 keeps
    // "12" and has point 4 - 0 = 4.
    size_t zeros = 0;  // trailing zeros of an integer such as 1200
    while (zeros < len && reversed[zeros] == '0') ++zeros;
    d->size = 0;
    for (size_t i = len; i > zeros; --i) d->digits[d->size++] = reversed[i - 1];
    d->point = static_cast<int>(len) - k;
    return true;
  }
  return false;
}

Decimal ToDecimal(double magnitude) {
  Decimal d;
  // ShortDecimal writes to d only when it succeeds, so the general conversion below still starts
  // from an empty Decimal.
  if (magnitude == 0.0 || ShortDecimal(magnitude, &d)) return d;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  (void)ec;  // the buffer always suffices for a double
  const char* p = buffer;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') d.digits[d.size++] = *p;
  int exponent = 0;
  if (p < end) {
    ++p;
    // from_chars does not accept a plus sign, which to_chars writes for exponents that are not
    // negative.
    if (p < end && *p == '+') ++p;
    std::from_chars(p, end, exponent);
  }
  // Scientific form has one digit before its point and Decimal has none, hence the extra one:
  // 1.5e+20 becomes "15" with point 21.
  d.point = exponent + 1;
  return d;
}

// Rounds half away from zero to `decimals` places after the point.
void RoundDigits(Decimal& d, int decimals) {
  // The number of leading digits that survive. For 123.45 to one place it is 3 + 1 = 4: "1234"
  // stays, the dropped 5 rounds it up to "1235", and the value is 123.5.
  long keep = static_cast<long>(d.point) + decimals;
  // The first digit lies at least two places below the last one kept, so the value is under a
  // tenth of a unit and cannot round up: 0.04 to 0 places is zero. With keep at 0 the first digit
  // still decides, and 0.5 becomes 1.
  if (keep < 0) {
    d.size = 0;
    d.point = 0;
    return;
  }
  // Nothing to drop. This also keeps the read of digits[keep] inside the digits in use.
  if (static_cast<size_t>(keep) >= d.size) return;
  bool up = d.digits[keep] >= '5';
  d.size = static_cast<size_t>(keep);
  if (up) {
    long i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    // The carry ran past the first digit, so the number gains one in front and the point moves
    // with it. For 9.99 to one place, "99" turns to "00", then to "100" with point 2, which is
    // 10.0.
    if (i < 0) {
      std::memmove(d.digits + 1, d.digits, d.size);
      d.digits[0] = '1';
      ++d.size;
      ++d.point;
    } else {
      ++d.digits[i];
    }
  }
  // An empty range passes this test as well, so a number rounded down to no digits becomes the
  // standard zero. Callers rely on size being 0 to recognise a rounded zero.
  if (std::all_of(d.digits, d.digits + d.size, [](char c) { return c == '0'; })) {
    d.size = 0;
    d.point = 0;
  }
}

// The digit at 0-based position `index` of the number's digits, '0' outside.
char DigitAt(const Decimal& d, long index) {
  // Negative positions occur for small numbers: 0.05 has point -1, so its first decimal place asks
  // for position -1 and gets '0', and its second gets the 5.
  return index >= 0 && static_cast<size_t>(index) < d.size ? d.digits[index] : '0';
}

// |v| rounded to `decimals` places as "123.45" (no sign, '.' as the point);
// `*zero` tells whether the rounded value is zero.
std::string FixedMagnitude(double v, int decimals, bool* zero) {
  Decimal d = ToDecimal(std::fabs(v));
  RoundDigits(d, decimals);
  if (zero) *zero = d.size == 0;
  std::string text;
  text.reserve(static_cast<size_t>(std::max(d.point, 1) + std::max(decimals, 0) + 1));
  if (d.point > 0) {
    for (int i = 0; i < d.point; ++i) text += DigitAt(d, i);
  } else {
    // Without a whole part one zero is still written, so the text always has a digit before the
    // point. TransformNumber removes it when its mask has no room for it.
    text = "0";
  }
  if (decimals > 0) {
    text += '.';
    for (int i = 0; i < decimals; ++i) text += DigitAt(d, static_cast<long>(d.point) + i);
  }
  return text;
}

// Raises EG_STROVERFLOW for a width or decimal count no string can hold.
bool FitsWidth(long long width, std::string_view function) {
  // TRUE when the width is allowed. FALSE comes back only when the raised error returns, and
  // callers then answer an empty string.
  if (width <= static_cast<long long>(MaxStringLength())) return true;
  std::string description = "String overflow: ";
  description.append(function).append(" width ").append(std::to_string(width));
  RaiseError(MakeError(EG_STROVERFLOW, description, AsciiUpper(function)));
  return false;
}

// The text of an argument error raised from a C++ entry point: the value a
// substituting handler returned, when it is a string.
std::string ArgErrorText(std::string_view function, const Usual& value) {
  Usual r = ArgError(function, 1, "numeric", Args(&value, 1));
  return r.IsString() ? r.ToStdString() : std::string();
}

char DecimalSeparator() { return static_cast<char>(SetDecimalSep()); }
char ThousandSeparator() { return static_cast<char>(SetThousandSep()); }

}  // namespace

std::string Str(const Usual& n, int length, int decimals) {
  if (!n.IsNumeric()) return ArgErrorText("Str", n);
  int width, dec;
  bool fixed;
  // The width is fixed when a length is given, or when a float carries its own display length.
  // Otherwise it is a minimum of 10 that a longer number may exceed.
  if (length >= 1) {
    fixed = true;
    width = length;
    dec = std::max(decimals, 0);
  } else if (decimals >= 0) {
    fixed = false;
    dec = decimals;
    width = 10;
  } else if (n.IsFloat()) {
    fixed = n.FloatLength() > 0;
    dec = n.FloatDecimals();
    width = fixed ? n.FloatLength() : 10;
  } else {
    fixed = false;
    dec = 0;
    width = 10;
  }
  // Room for the separator and the decimals comes on top of the 10 whole places: two decimals make
  // the width 13.
  if (!fixed && dec > 0) width += dec + 1;
  if (!FitsWidth(static_cast<long long>(width) + dec, "Str")) return {};

  double v = n.AsDouble();
  std::string text;
  if (std::isfinite(v)) {
    bool zero = false;
    text = FixedMagnitude(v, dec, &zero);
    // The sign depends on the rounded value, so -0.004 with two decimals is "0.00" and not
    // "-0.00".
    if (v < 0 && !zero) text.insert(text.begin(), '-');
  }
  // Text is still empty for infinity and NaN, which show as asterisks like a number too long for a
  // fixed width: 12345 in width 3 gives "***".
  if (text.empty() || (fixed && text.size() > static_cast<size_t>(width))) return std::string(width, '*');
  // Str swaps the separator in by position, counted from the end: "12.35" with two decimals has it
  // at 5 - 2 - 1 = 2. This must come before the padding only in the sense that both count from the
  // right end; the padding never moves it relative to the end.
  if (dec > 0) text[text.size() - static_cast<size_t>(dec) - 1] = DecimalSeparator();
  if (text.size() < static_cast<size_t>(width)) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

std::string NTrim(const Usual& n) { return AllTrim(Str(n)); }

std::string StrZero(const Usual& n, int length, int decimals) {
  std::string s = Str(n, length, decimals);
  // Asterisks mean that the number did not fit, and zeros must not be mixed into them.
  if (s.find('*') != std::string::npos) return s;
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return s;
  // The sign moves to the front and its old place becomes a zero: "  -5" turns into "-005". A
  // minus already in the first column needs no move and takes the other branch, which then fills
  // nothing.
  if (s[first] == '-' && first > 0) {
    s[first] = '0';
    s[0] = '-';
    std::fill(s.begin() + 1, s.begin() + static_cast<long>(first), '0');
  } else {
    std::fill(s.begin(), s.begin() + static_cast<long>(first), '0');
  }
  return s;
}

Usual Val(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Either sign is stepped over, but only a minus is remembered.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string number;
  size_t intDigits = 0, fracDigits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    number += text[i++];
    ++intDigits;
  }
  const char sep = DecimalSeparator();
  // The text must use the separator of the settings, while the collected number takes '.', the one
  // from_chars reads.
  if (i < text.size() && text[i] == sep) {
    ++i;
    number += '.';
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      number += text[i++];
      ++fracDigits;
    }
  }
  // Text without a digit, such as "abc" or a lone sign, is the integer 0 and raises nothing.
  if (intDigits == 0 && fracDigits == 0) return Usual(0);
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) value = intDigits > 0 ? HUGE_VAL : 0.0;
  if (negative) value = -value;
  // The decimals typed become the display decimals, so "1.50" is 1.5 shown with two places. The
  // count is capped at 99.
  if (fracDigits > 0) return Usual::Float(value, 0, static_cast<int>(std::min<size_t>(fracDigits, 99)));
  // The range test comes before the cast because converting a double outside the int range is
  // undefined. "3000000000" therefore becomes a float without decimals.
  if (value >= INT32_MIN && value <= INT32_MAX) return Usual(static_cast<int>(value));
  return Usual::Float(value, 0, 0);
}

double RoundHalfAway(double v, int decimals) noexcept {
  if (!std::isfinite(v) || v == 0.0) return v;
  // No double has digits anywhere near 400 places from the point, so the clamp changes no result.
  decimals = std::clamp(decimals, -400, 400);
  Decimal d = ToDecimal(std::fabs(v));
  RoundDigits(d, decimals);
  // A negative number that rounds away gives plain 0.0, never negative zero.
  if (d.size == 0) return 0.0;
  // Read "0.<digits>e<point>" back.
  char text[64] = {'0', '.'};
  // Reading the digits back gives the double nearest to the rounded decimal, with no error from
  // scaling by a power of ten. 1.005 to two places keeps "101" with point 1, is read as "0.101e1"
  // and gives 1.01, although the binary value of 1.005 is slightly below it.
  std::memcpy(text + 2, d.digits, d.size);
  char* end = text + 2 + d.size;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, d.point).ptr;
  double r = 0;
  std::from_chars(text, end, r);
  return v < 0 ? -r : r;
}

Usual Round(const Usual& n, int decimals) {
  if (!n.IsNumeric()) return ArgError("Round", 1, "numeric", Args(&n, 1));
  // An integer has no decimals to round, so only its display changes: 5 to two places becomes a
  // float of value 5 with two decimals.
  if (n.IsLong() && decimals >= 0) return decimals == 0 ? n : Usual::Float(n.AsDouble(), 0, decimals);
  double r = RoundHalfAway(n.AsDouble(), decimals);
  // Results without decimals return to an integer when they fit: 1250 to -2 places is 1300. Larger
  // values, and NaN, which fails both comparisons, stay floats.
  if (decimals <= 0) {
    if (r >= INT32_MIN && r <= INT32_MAX) return Usual(static_cast<int>(r));
    return Usual::Float(r, 0, 0);
  }
  return Usual::Float(r, 0, decimals);
}

Usual FloatFormat(const Usual& n, int length, int decimals) {
  if (!n.IsNumeric()) return ArgError("FloatFormat", 1, "numeric", Args(&n, 1));
  // A negative length or decimal count keeps the one the value already has. The value itself is
  // not rounded.
  if (length < 0) length = n.FloatLength();
  if (decimals < 0) decimals = n.FloatDecimals();
  return Usual::Float(n.AsDouble(), length, decimals);
}

namespace {

struct Picture {
  bool upperAll = false;
  bool insertLiterals = false;
  bool blankZero = false;
  bool leftAlign = false;
  // Points into the picture text passed to ParsePicture, so a Picture must not outlive that text.
  std::string_view mask;  // the template
};

Picture ParsePicture(std::string_view picture) {
  Picture p;
  if (!picture.empty() && picture[0] == '@') {
    // The first blank ends the function letters: "@Z 999.99" gives Z and the mask "999.99".
    // Without a blank everything after the "@" is function letters and the mask is empty.
    size_t blank = picture.find(' ');
    std::string_view functions = picture.substr(1, blank == std::string_view::npos ? picture.npos : blank - 1);
    for (char c : functions) {
      switch (c) {
        case '!': p.upperAll = true; break;
        case 'R':
        case 'r': p.insertLiterals = true; break;
        case 'Z':
        case 'z': p.blankZero = true; break;
        case 'B':
        case 'b': p.leftAlign = true; break;
        default: break;  // "D" and unknown letters: nothing to change
      }
    }
    p.mask = blank == std::string_view::npos ? std::string_view() : picture.substr(blank + 1);
  } else {
    p.mask = picture;
  }
  return p;
}

// strchr also finds the terminating NUL of the list, so a NUL in the mask has to be excluded
// separately.
bool IsTextPlaceholder(char c) { return std::strchr("X9#ANLY*$!", c) != nullptr && c != '\0'; }

char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string TransformText(std::string_view s, const Picture& p) {
  if (p.mask.empty()) {
    std::string r(s);
    if (p.upperAll) std::transform(r.begin(), r.end(), r.begin(), Up);
    return r;
  }
  std::string out;
  // With a mask the result has exactly the mask's length: missing text shows as blanks and surplus
  // text is dropped.
  out.reserve(p.mask.size());
  size_t next = 0;
  for (char c : p.mask) {
    if (IsTextPlaceholder(c)) {
      char taken = next < s.size() ? s[next] : ' ';
      ++next;
      out += c == '!' || p.upperAll ? Up(taken) : taken;
    } else {
      out += c;
      // The mask "99/99" turns "1234" into "12/34" with R. Without R the slash uses up the 3, and
      // the result is "12/4" followed by a blank.
      if (!p.insertLiterals) ++next;  // the literal overlays a value character
    }
  }
  return out;
}

std::string TransformNumber(const Usual& n, const Picture& p) {
  const double v = n.AsDouble();
  const std::string_view mask = p.mask;
  // The mask is written with '.' whatever the settings say; the configured separator is put in its
  // place in the result.
  const size_t point = mask.find('.');
  size_t digitsBefore = 0, digitsAfter = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != '9' && mask[i] != '#') continue;
    (point == std::string_view::npos || i < point ? digitsBefore : digitsAfter)++;
  }
  std::string out;
  bool zero = false;
  if (digitsBefore + digitsAfter == 0) {
    out = Str(n);
    // Called only for its zero flag, which the blankZero step below needs.
    if (std::isfinite(v)) FixedMagnitude(v, n.FloatDecimals(), &zero);
    if (!mask.empty()) out = TransformText(out, p);
  } else {
    const int decimals = point == std::string_view::npos ? 0 : static_cast<int>(digitsAfter);
    std::string text = std::isfinite(v) ? FixedMagnitude(v, decimals, &zero) : std::string();
    std::string intPart = text.substr(0, text.find('.'));
    std::string fracPart = decimals > 0 && !text.empty() ? text.substr(text.find('.') + 1) : std::string();
    bool negative = v < 0 && !zero;
    // A whole part of 0 needs no position of its own: ".99" shows 0.5 as ".50".
    if (intPart == "0" && digitsBefore == 0) intPart.clear();
    // Text is empty for infinity and NaN, which are shown like a number with too many whole
    // digits.
    bool overflow = text.empty() || intPart.size() > digitsBefore;
    out.assign(mask);
    const size_t end = point == std::string_view::npos ? mask.size() : point;
    if (!overflow) {
      // Whole digits right to left; the sign goes in the next digit or
      // separator position left of the leading digit; blanks fill the rest.
      size_t remaining = intPart.size();
      bool signPlaced = !negative;
      // In the mask "9,999.99", -12.5 fills in 2 and 1, then the minus takes the next digit place,
      // and the comma and first place turn blank: "  -12.50". With 1234.5 a digit is still waiting
      // at the comma, so the separator appears.
      for (size_t k = end; k-- > 0;) {
        char m = mask[k];
        if (m != '9' && m != '#' && m != ',') continue;
        if (remaining > 0) {
          out[k] = m == ',' ? ThousandSeparator() : intPart[--remaining];
        } else if (!signPlaced) {
          out[k] = '-';
          signPlaced = true;
        } else {
          out[k] = ' ';
        }
      }
      // A minus that found no place counts as overflow, so -123 in "999" shows "***" rather than
      // losing its sign.
      overflow = !signPlaced;
      if (point != std::string_view::npos) {
        out[point] = DecimalSeparator();
        size_t f = 0;
        for (size_t k = point + 1; k < mask.size(); ++k) {
          if (mask[k] == '9' || mask[k] == '#') {
            out[k] = f < fracPart.size() ? fracPart[f++] : '0';
          } else if (mask[k] == ',') {
            out[k] = ThousandSeparator();
          }
        }
      }
    }
    if (overflow) {
      // Starts again from the mask because the loop above may already have written digits.
      // Literals stay visible among the asterisks.
      out.assign(mask);
      for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i] == '9' || mask[i] == '#' || mask[i] == ',') out[i] = '*';
      if (point != std::string_view::npos) out[point] = DecimalSeparator();
    }
  }
  // Zero is judged after rounding, so 0.001 in "@Z 9.99" gives four blanks.
  if (p.blankZero && zero) return std::string(out.size(), ' ');
  if (p.leftAlign) {
    // The width is taken before the blanks are trimmed, so they move to the right and the field
    // keeps its size.
    size_t width = out.size();
    out = PadR(LTrimView(out), width);
  }
  return out;
}

std::string TransformLogic(bool value, const Picture& p) {
  if (p.mask.empty()) return value ? "T" : "F";
  std::string out;
  bool shown = false;
  for (char c : p.mask) {
    if (!IsTextPlaceholder(c)) {
      out += c;
    } else if (shown) {
      out += ' ';
    } else {
      // Only the first placeholder shows the value, as Y or N for a 'Y' and as T or F for any
      // other; later placeholders become blanks.
      out += c == 'Y' ? (value ? 'Y' : 'N') : (value ? 'T' : 'F');
      shown = true;
    }
  }
  return out;
}

}  // namespace

std::string Transform(const Usual& value, std::string_view picture) {
  Picture p = ParsePicture(picture);
  switch (value.Type()) {
    case UType::Nil: return {};
    case UType::String: return TransformText(value.AsString(), p);
    case UType::Long:
    case UType::Float: return TransformNumber(value, p);
    case UType::Logic: return TransformLogic(value.AsLogic(), p);
    // Dates are turned into text first, so a mask works on the characters of the formatted date.
    case UType::Date: return TransformText(DToC(value.AsDate()), p);
    default: return AsString(value);
  }
}

namespace {

// Optional integer argument: -1 when NIL, else its value clamped to int.
bool OptionalInt(const Usual& u, int* out) {
  if (u.IsNil()) {
    *out = -1;
    return true;
  }
  // On FALSE the output is left unset and callers must not use it. The clamp to half the int range
  // leaves Str room to add the decimals to its width without overflow.
  if (!u.IsNumeric()) return false;
  *out = static_cast<int>(std::clamp<int64_t>(ToInteger(u), INT_MIN / 2, INT_MAX / 2));
  return true;
}

using StrFormatter = std::string (*)(const Usual&, int, int);

Usual StrLike(const char* name, StrFormatter format, Args a) {
  if (!a[0].IsNumeric()) return ArgError(name, 1, "numeric", a);
  // A width past the longest string is refused before OptionalInt clamps it
  // to one that would fit.
  for (uint32_t i = 1; i <= 2; ++i) {
    if (a[i].IsNumeric() && !FitsWidth(std::min<int64_t>(ToInteger(a[i]), INT64_MAX / 2), name)) return Usual("");
  }
  int length, decimals;
  if (!OptionalInt(a[1], &length)) return ArgError(name, 2, "numeric", a);
  if (!OptionalInt(a[2], &decimals)) return ArgError(name, 3, "numeric", a);
  // A given length below 1 counts as none, while given negative decimals become 0. NIL decimals
  // stay -1, which lets Str use the number's own.
  if (!a[1].IsNil() && length < 1) length = -1;
  if (!a[2].IsNil() && decimals < 0) decimals = 0;
  return Usual(format(a[0], length, decimals));
}

Usual FnStr(Args a) { return StrLike("Str", &Str, a); }
Usual FnStrZero(Args a) { return StrLike("StrZero", &StrZero, a); }

Usual FnNTrim(Args a) {
  if (!a[0].IsNumeric()) return ArgError("NTrim", 1, "numeric", a);
  return Usual(NTrim(a[0]));
}

Usual FnVal(Args a) {
  if (!a[0].IsString()) return ArgError("Val", 1, "STRING", a);
  return Val(a[0].AsString());
}

Usual FnTransform(Args a) {
  if (!a[1].IsNil() && !a[1].IsString()) return ArgError("Transform", 2, "STRING", a);
  return Usual(Transform(a[0], a[1].AsString()));
}

Usual FnInt(Args a) {
  if (!a[0].IsNumeric()) return ArgError("Int", 1, "numeric", a);
  if (a[0].IsLong()) return a[0];
  double t = std::trunc(a[0].AsDouble());
  // Also FALSE for NaN, so it is never cast to int and stays a float, as do infinities and large
  // values.
  if (t >= INT32_MIN && t <= INT32_MAX) return Usual(static_cast<int>(t));
  return Usual::Float(t, 0, 0);
}

Usual FnAbs(Args a) {
  if (!a[0].IsNumeric()) return ArgError("Abs", 1, "numeric", a);
  // Widened first, because the magnitude of -2147483648 does not fit in 32 bits.
  if (a[0].IsLong()) return Usual::Integer(std::abs(static_cast<int64_t>(a[0].AsLong())));
  return Usual::Float(std::fabs(a[0].AsDouble()), a[0].FloatLength(), a[0].FloatDecimals());
}

Usual FnRound(Args a) {
  if (!a[0].IsNumeric()) return ArgError("Round", 1, "numeric", a);
  if (!a[1].IsNil() && !a[1].IsNumeric()) return ArgError("Round", 2, "numeric", a);
  return Round(a[0], static_cast<int>(std::clamp<int64_t>(ToInteger(a[1]), -400, 400)));
}

Usual FnFrac(Args a) {
  if (!a[0].IsNumeric()) return ArgError("Frac", 1, "numeric", a);
  double v = a[0].AsDouble();
  // The sign is kept: -2.75 gives -0.75. Infinity and NaN give 0, since subtracting infinity from
  // itself would give NaN.
  return Usual::Float(std::isfinite(v) ? v - std::trunc(v) : 0.0, 0, a[0].FloatDecimals());
}

Usual MinMax(const char* name, bool wantMax, Args a) {
  bool comparable = false;
  int c = CompareValues(a[0], a[1], &comparable);
  const Usual& first = a[0];
  bool orderable = first.IsNumeric() || first.IsString() || first.IsDate() || first.IsLogic() || first.IsSymbol();
  // Argument 1 is checked before the comparison result is used, so the error names the first
  // argument that is wrong.
  if (!orderable) return ArgError(name, 1, "numeric, DATE or STRING", a);
  if (!comparable || a[1].IsNil())
    return ArgError(name, 2, std::string("of the kind of argument 1 (") + TypeName(first.Type()) + ")", a);
  // On a tie both functions answer the first argument, which matters when equal numbers differ in
  // kind or display format.
  if (wantMax) return c >= 0 ? a[0] : a[1];
  return c <= 0 ? a[0] : a[1];
}

Usual FnMin(Args a) { return MinMax("Min", false, a); }
Usual FnMax(Args a) { return MinMax("Max", true, a); }

Usual FnMod(Args a) {
  if (!a[0].IsNumeric()) return ArgError("Mod", 1, "numeric", a);
  if (!a[1].IsNumeric()) return ArgError("Mod", 2, "numeric", a);
  // Must come before the integer branch, where a remainder by zero is undefined.
  if (a[1].AsDouble() == 0.0) return RaiseError(MakeError(EG_ZERODIV, "Zero divisor: Mod", "MOD", a));
  // The remainder takes the divisor's sign: Mod(-1, 3) is 2.
  if (a[0].IsLong() && a[1].IsLong()) {
    // In 64 bits the remainder of -2147483648 by -1 is well defined; in 32 bits it would overflow.
    int64_t x = a[0].AsLong(), y = a[1].AsLong();
    int64_t r = x % y;
    // For 7 and -3 the C++ remainder is 1; its sign differs from the divisor's, so adding -3 gives
    // -2.
    if (r != 0 && (r < 0) != (y < 0)) r += y;
    return Usual::Integer(r);
  }
  double x = a[0].AsDouble(), y = a[1].AsDouble();
  double r = std::fmod(x, y);
  if (r != 0 && (r < 0) != (y < 0)) r += y;
  return Usual::Float(r, 0, std::max(a[0].FloatDecimals(), a[1].FloatDecimals()));
}

Usual FnSqrt(Args a) {
  if (!a[0].IsNumeric()) return ArgError("Sqrt", 1, "numeric", a);
  double v = a[0].AsDouble();
  return Usual(v > 0 ? std::sqrt(v) : 0.0);  // the host answers 0 below zero
}

Usual FnExp(Args a) {
  if (!a[0].IsNumeric()) return ArgError("Exp", 1, "numeric", a);
  return Usual(std::exp(a[0].AsDouble()));
}

Usual FnLog(Args a) {
  if (!a[0].IsNumeric()) return ArgError("Log", 1, "numeric", a);
  // Negated so that NaN, for which every comparison is false, raises the error too.
  if (!(a[0].AsDouble() > 0)) {
    return RaiseError(MakeError(EG_NUMERR, "Numeric error: Log of a value that is not positive", "LOG", a));
  }
  return Usual(std::log(a[0].AsDouble()));
}

Usual FnPow(Args a) {
  if (!a[0].IsNumeric()) return ArgError("POW", 1, "numeric", a);
  if (!a[1].IsNumeric()) return ArgError("POW", 2, "numeric", a);
  double r = std::pow(a[0].AsDouble(), a[1].AsDouble());
  // Only NaN is refused. An overflow such as 10 to the power 400 is returned as infinity.
  if (std::isnan(r)) {
    return RaiseError(MakeError(EG_NUMERR, "Numeric error: POW of a negative base to a fractional power", "POW", a));
  }
  return Usual(r);
}

Usual FnFloatFormat(Args a) {
  if (!a[0].IsNumeric()) return ArgError("FloatFormat", 1, "numeric", a);
  int length, decimals;
  if (!OptionalInt(a[1], &length)) return ArgError("FloatFormat", 2, "numeric", a);
  if (!OptionalInt(a[2], &decimals)) return ArgError("FloatFormat", 3, "numeric", a);
  // NIL arguments arrive as -1, which FloatFormat takes as keeping the value's own length or
  // decimals.
  return FloatFormat(a[0], length, decimals);
}

// No purity is given, so every function here is registered with effects and IsPureFunction answers
// FALSE for it. Str, Val and Transform do depend on the separator settings; a function to be
// marked pure needs a registrar of its own.
const FunctionRegistrar registrar{
    {
        {"Str", &FnStr, {"Str(nValue [, nLength [, nDecimals]])", "the number as text, right-aligned in its width"}},
        {"NTrim", &FnNTrim, {"NTrim(nValue)", "the number as text, without blanks"}},
        {"StrZero", &FnStrZero, {"StrZero(nValue [, nLength [, nDecimals]])", "as Str, with leading zeros"}},
        {"Val", &FnVal, {"Val(cText)", "the number a text begins with"}},
        {"Transform", &FnTransform, {"Transform(uValue, cPicture)", "the value formatted by a picture"}},
        {"Int", &FnInt, {"Int(nValue)", "the integer part, truncated toward zero"}},
        {"Abs", &FnAbs, {"Abs(nValue)", "the absolute value"}},
        {"Round", &FnRound, {"Round(nValue, nDecimals)", "rounded half away from zero to the decimals"}},
        {"Frac", &FnFrac, {"Frac(nValue)", "the fractional part"}},
        {"Min", &FnMin, {"Min(uA, uB)", "the smaller of two numbers, strings, dates or logicals"}},
        {"Max", &FnMax, {"Max(uA, uB)", "the larger of two numbers, strings, dates or logicals"}},
        {"Mod", &FnMod, {"Mod(nValue, nDivisor)", "the remainder, with the sign of the divisor"}},
        {"Sqrt", &FnSqrt, {"Sqrt(nValue)", "the square root (0 for a negative number)"}},
        {"Exp", &FnExp, {"Exp(nValue)", "e to the power of the value"}},
        {"Log", &FnLog, {"Log(nValue)", "the natural logarithm"}},
        {"POW", &FnPow, {"POW(nBase, nExponent)", "the base to the power of the exponent"}},
        {"FloatFormat",
         &FnFloatFormat,
         {"FloatFormat(nValue, nLength, nDecimals)", "the number as a FLOAT with this display length and decimals"}},
    },
    "Numbers"};

}  // namespace
}  // namespace qds

QDS_REGISTRATION_ANCHOR(number_format);
