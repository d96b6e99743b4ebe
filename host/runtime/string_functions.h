// String functions of the host language.
//
// Strings are 8-bit byte strings; positions are 1-based, as in the host.
// Case mapping is ASCII only (other bytes pass unchanged). The trim
// functions remove blanks (the space character) only. Out-of-range positions
// and counts never fail: they give "" or the whole string, as the host does.
//
// The C++ functions below serve the library's own code. The same file
// registers the script functions Upper, Lower, Trim, RTrim, LTrim, AllTrim,
// Left, Right, SubStr, Len, SLen, At, RAt, InString, CharPos, Space,
// Replicate, PadR, PadL, PadC, Chr, Asc, CompString, Stuff, StrTran, AsString
// and LTOC; those check their arguments (type_functions.h), take a count
// given below 0 as none (SubStr(s, 2, -1) is ""), convert a non-string first
// argument of the Pad functions with AsString (NIL as ""), and share the
// argument string when the result equals it. A result longer than
// MaxStringLength() (operators.h) raises EG_STROVERFLOW and gives "".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/runtime/usual.h"

namespace qds {

// `s` padded with `fill` on the right (PadR), left (PadL) or both sides, the
// extra fill going right (PadC), or cut to its first `n` characters.
std::string PadR(std::string_view s, size_t n, char fill = ' ');
std::string PadL(std::string_view s, size_t n, char fill = ' ');
std::string PadC(std::string_view s, size_t n, char fill = ' ');

// Without trailing (RTrim), leading (LTrim) or both (AllTrim) blanks. The
// views share `s`; the string forms copy.
std::string_view RTrimView(std::string_view s) noexcept;
std::string_view LTrimView(std::string_view s) noexcept;
std::string_view AllTrimView(std::string_view s) noexcept;
std::string AllTrim(std::string_view s);
std::string RTrim(std::string_view s);
std::string LTrim(std::string_view s);

// The first / last `n` characters; "" for n <= 0, all of `s` when n >= its
// length.
std::string Left(std::string_view s, int64_t n);
std::string Right(std::string_view s, int64_t n);
// `count` characters from position `start`. A start of 0 counts as 1; a
// negative start counts from the end (-1 is the last character) and stops at
// the first. A negative `count` means "to the end"; a start past the end
// gives "".
std::string_view SubStrView(std::string_view s, int64_t start, int64_t count = -1) noexcept;
std::string SubStr(std::string_view s, int64_t start, int64_t count = -1);

std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
// The STRING `u` upper-cased, sharing `u` when it has no lower-case letter.
// Other values are returned as they are.
Usual UpperUsual(const Usual& u);
Usual LowerUsual(const Usual& u);

// Position (1-based) of the first / last occurrence of `search` in `target`;
// 0 when it does not occur or `search` is empty.
int64_t At(std::string_view search, std::string_view target) noexcept;
int64_t RAt(std::string_view search, std::string_view target) noexcept;
// TRUE when `search` occurs in `target`; the empty string occurs in every
// string (as with the `$` operator).
bool InString(std::string_view search, std::string_view target) noexcept;

// `n` copies of `s` / `n` blanks; "" for n <= 0.
std::string Replicate(std::string_view s, int64_t n);
std::string Space(int64_t n);

// `s` with `del` characters from `start` replaced by `insert`. A start below
// 1 counts as 1, past the end as the end; `del` is cut to what is there.
std::string Stuff(std::string_view s, int64_t start, int64_t del, std::string_view insert);
// `s` with occurrences of `search` replaced by `replace`, beginning with
// occurrence number `first` (1-based) and replacing at most `count` of them
// (negative: all). An empty `search` leaves `s` unchanged.
std::string StrTran(std::string_view s, std::string_view search, std::string_view replace, int64_t first = 1,
                    int64_t count = -1);

// "T" or "F".
std::string LTOC(bool value);

// Text of any value: strings as they are; numbers as NTrim prints them; dates
// as DToC; ".T." / ".F."; "NIL"; symbols their name; arrays "{[n]}" with n
// their length; objects their class name; code blocks their source text or
// "{||...}"; the null array, object and pointer "NULL_ARRAY", "NULL_OBJECT",
// "NULL_PTR"; other pointers in hexadecimal.
std::string AsString(const Usual& u);

// Builds a STRING value of `size` bytes written by `fill(char* out)`, with one
// heap allocation for results that fit a stack buffer (the common case).
Usual MakeStringUsual(size_t size, void (*fill)(char* out, const void* ctx), const void* ctx);
template <class F>
Usual MakeStringUsual(size_t size, const F& fill) {
  return MakeStringUsual(
      size, [](char* out, const void* ctx) { (*static_cast<const F*>(ctx))(out); }, &fill);
}

}  // namespace qds
