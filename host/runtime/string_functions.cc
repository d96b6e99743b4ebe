/*
 * Implements the string operations at two levels: C++ functions over string views, and script
 * functions that check argument kinds, convert counts and call the first group or build the result
 * in place. Text is handled as bytes, positions count from 1, and 0 means not found. Operations
 * that can lengthen text test the result with FitsString and yield an empty string if the error
 * returns. Script functions hand back the argument itself where the text would not change, which
 * saves an allocation. The registrars at the end publish them to scripts.
 */
#include "host/runtime/string_functions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "host/runtime/codeblock.h"
#include "host/runtime/date_functions.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/number_format.h"
#include "host/runtime/operators.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// The case helpers know only the 26 ASCII letters and ignore the locale; bytes from 128 up pass
// through unchanged.
bool IsLowerAscii(char c) noexcept { return c >= 'a' && c <= 'z'; }
bool IsUpperAscii(char c) noexcept { return c >= 'A' && c <= 'Z'; }
char ToUpperAscii(char c) noexcept { return IsLowerAscii(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLowerAscii(char c) noexcept { return IsUpperAscii(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Raises EG_STROVERFLOW when a result of `size` bytes would be too long;
// TRUE when it fits.
bool FitsString(size_t size, std::string_view function, Args args = {}) {
  // A result of exactly the limit still fits.
  if (size <= MaxStringLength()) return true;
  std::string description = "String overflow: ";
  description.append(function).append(" result of ").append(std::to_string(size)).append(" bytes");
  // RaiseError can return when the error block supplies a value. That value is dropped here, so
  // callers must test for FALSE and return their own empty result.
  RaiseError(MakeError(EG_STROVERFLOW, description, AsciiUpper(function), args));
  return false;
}

// One-character strings, shared so that Chr, CharPos and LTOC allocate
// nothing.
const Usual& CharString(unsigned char c) {
  // Built on the first call and kept for the life of the process, which is why a reference to an
  // entry can be returned.
  static const std::array<Usual, 256> chars = [] {
    std::array<Usual, 256> table;
    for (int i = 0; i < 256; ++i) {
      char ch = static_cast<char>(i);
      table[i] = Usual(std::string_view(&ch, 1));
    }
    return table;
  }();
  return chars[c];
}

// Counts clamped to what a size_t holds (negative: 0).
size_t ClampCount(int64_t n) noexcept { return n <= 0 ? 0 : static_cast<size_t>(n); }

// a * b, saturating instead of wrapping (only compared against the limit).
size_t SaturatingProduct(size_t a, size_t b) noexcept { return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b; }

}  // namespace

// `fill` must write all `size` bytes: up to 1024 bytes it gets an uninitialised stack buffer,
// above that a zeroed string. `ctx` is passed through untouched.
Usual MakeStringUsual(size_t size, void (*fill)(char* out, const void* ctx), const void* ctx) {
  constexpr size_t kStack = 1024;
  if (size <= kStack) {
    char buffer[kStack];
    fill(buffer, ctx);
    return Usual(std::string_view(buffer, size));
  }
  std::string text(size, '\0');
  fill(text.data(), ctx);
  return Usual(std::string_view(text));
}

// Cuts or fills on the right: "abc" to 5 gives "abc" and two fills, to 2 gives "ab".
std::string PadR(std::string_view s, size_t n, char fill) {
  if (!FitsString(n, "PadR")) return {};
  std::string r(s.substr(0, n));
  r.resize(n, fill);
  return r;
}

// Text that is too long loses its right end here too: "12345" to 3 gives "123", not "345".
std::string PadL(std::string_view s, size_t n, char fill) {
  if (!FitsString(n, "PadL")) return {};
  if (s.size() >= n) return std::string(s.substr(0, n));
  std::string r(n - s.size(), fill);
  r.append(s);
  return r;
}

std::string PadC(std::string_view s, size_t n, char fill) {
  if (!FitsString(n, "PadC")) return {};
  if (s.size() >= n) return std::string(s.substr(0, n));
  // An odd remainder puts the extra fill on the right: "abc" to 6 has (6 - 3) / 2 = 1 fill before
  // it, and the resize below adds 2 after it.
  size_t left = (n - s.size()) / 2;
  std::string r(left, fill);
  r.append(s);
  r.resize(n, fill);
  return r;
}

// Strips only the blank character, not tabs or line ends. The result points into `s`, so the text
// behind it must outlive the view; an all-blank string gives an empty view.
std::string_view RTrimView(std::string_view s) noexcept {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view LTrimView(std::string_view s) noexcept {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::string_view AllTrimView(std::string_view s) noexcept { return LTrimView(RTrimView(s)); }
std::string AllTrim(std::string_view s) { return std::string(AllTrimView(s)); }
std::string RTrim(std::string_view s) { return std::string(RTrimView(s)); }
std::string LTrim(std::string_view s) { return std::string(LTrimView(s)); }

// A negative count becomes 0 and gives "", and a count beyond the end gives the whole text.
std::string Left(std::string_view s, int64_t n) { return std::string(s.substr(0, ClampCount(n))); }

std::string Right(std::string_view s, int64_t n) {
  // Limiting `k` to the length keeps the subtraction below from wrapping around.
  size_t k = std::min(ClampCount(n), s.size());
  return std::string(s.substr(s.size() - k));
}

// A positive start counts from the left, 0 acts as 1, and a negative start counts back from the
// end. A negative count means the rest of the text. For "abcdef" with start -3 and count 2, `from`
// is 6 - 3 = 3 and the result is "de". The view shares the storage of `s`.
std::string_view SubStrView(std::string_view s, int64_t start, int64_t count) noexcept {
  const int64_t len = static_cast<int64_t>(s.size());
  int64_t from;  // 0-based
  if (start > 0) {
    from = start - 1;
  } else if (start == 0) {
    from = 0;
  } else {
    // A start before the beginning is moved to the first character: -10 on "abc" gives max(-7, 0)
    // = 0.
    from = std::max<int64_t>(len + start, 0);
  }
  // Needed before the substr below, which throws for a position past the end and would terminate
  // the program in this noexcept function.
  if (from >= len) return {};
  std::string_view rest = s.substr(static_cast<size_t>(from));
  return count < 0 ? rest : rest.substr(0, static_cast<size_t>(count));
}

std::string SubStr(std::string_view s, int64_t start, int64_t count) {
  return std::string(SubStrView(s, start, count));
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = ToUpperAscii(c);
  return r;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = ToLowerAscii(c);
  return r;
}

// Returns the same value when it holds no lower-case letter, so text already in upper case costs a
// scan but no new string. A value that is not a string also comes back unchanged.
Usual UpperUsual(const Usual& u) {
  std::string_view s = u.AsString();
  if (!u.IsString() || std::none_of(s.begin(), s.end(), [](char c) { return IsLowerAscii(c); })) return u;
  return MakeStringUsual(s.size(), [s](char* out) {
    for (size_t i = 0; i < s.size(); ++i) out[i] = ToUpperAscii(s[i]);
  });
}

Usual LowerUsual(const Usual& u) {
  std::string_view s = u.AsString();
  if (!u.IsString() || std::none_of(s.begin(), s.end(), [](char c) { return IsUpperAscii(c); })) return u;
  return MakeStringUsual(s.size(), [s](char* out) {
    for (size_t i = 0; i < s.size(); ++i) out[i] = ToLowerAscii(s[i]);
  });
}

// An empty search gives 0, although find would report a match at the front. Otherwise the 0-based
// hit is moved up by one: "an" in "banana" is found at 1 and returned as 2.
int64_t At(std::string_view search, std::string_view target) noexcept {
  if (search.empty()) return 0;
  size_t p = target.find(search);
  return p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1;
}

// Searches from the right but still counts from the left: "a" in "banana" is found at 5 and
// returned as 6.
int64_t RAt(std::string_view search, std::string_view target) noexcept {
  if (search.empty()) return 0;
  size_t p = target.rfind(search);
  return p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1;
}

// Unlike At and RAt, this finds the empty string in every text, which matches the `$` operator; do
// not replace it by a test for At > 0.
bool InString(std::string_view search, std::string_view target) noexcept {
  return target.find(search) != std::string_view::npos;
}

std::string Replicate(std::string_view s, int64_t n) {
  size_t count = ClampCount(n);
  // Leaving early for empty text also avoids a long loop of empty appends when the count is large.
  if (count == 0 || s.empty()) return {};
  // The product saturates because a wrapped one could come out small and pass the limit. Once this
  // test has passed, the plain multiplication below cannot overflow.
  if (!FitsString(SaturatingProduct(count, s.size()), "Replicate")) return {};
  std::string r;
  r.reserve(count * s.size());
  for (size_t i = 0; i < count; ++i) r.append(s);
  return r;
}

std::string Space(int64_t n) {
  size_t count = ClampCount(n);
  if (!FitsString(count, "Space")) return {};
  return std::string(count, ' ');
}

std::string Stuff(std::string_view s, int64_t start, int64_t del, std::string_view insert) {
  // A start of 1 or less means the front, and one past the end is moved to the end, so the insert
  // is appended. Testing before subtracting keeps `start - 1` from going negative.
  size_t from = start <= 1 ? 0 : std::min(static_cast<size_t>(start - 1), s.size());
  // Cannot wrap, as `from` is at most the length. For "abcdef" with start 3, delete 2 and insert
  // "XY12", `from` and `cut` are both 2 and the result is "abXY12ef".
  size_t cut = std::min(ClampCount(del), s.size() - from);
  if (!FitsString(s.size() - cut + insert.size(), "Stuff")) return {};
  std::string r;
  r.reserve(s.size() - cut + insert.size());
  r.append(s.substr(0, from)).append(insert).append(s.substr(from + cut));
  return r;
}

std::string StrTran(std::string_view s, std::string_view search, std::string_view replace, int64_t first,
                    int64_t count) {
  // An empty search must leave here: it would match at every position without moving `pos`
  // forward, and the loop would not advance.
  if (search.empty() || count == 0) return std::string(s);
  if (first < 1) first = 1;
  std::string r;
  size_t pos = 0;
  // `seen` counts matches found and `done` those replaced. With "a-b-c-d", search "-", replace
  // "+", first 2 and count 1, the first match is copied as it is, the second is replaced, and the
  // loop ends: "a-b+c-d".
  int64_t seen = 0, done = 0;
  // A negative count sets no limit, so the loop then runs until no match is left.
  while (count < 0 || done < count) {
    size_t hit = s.find(search, pos);
    if (hit == std::string_view::npos) break;
    ++seen;
    if (seen >= first) {
      r.append(s.substr(pos, hit - pos)).append(replace);
      ++done;
    } else {
      r.append(s.substr(pos, hit - pos + search.size()));
    }
    // The search goes on behind the match in the source text. Matches therefore never overlap, and
    // replaced text is not searched again: "aa" to "b" in "aaa" gives "ba".
    pos = hit + search.size();
    // Stops growing the result as soon as it is over the limit. FitsString below still rejects it,
    // but the size it reports is then that of the partial result.
    if (r.size() > MaxStringLength()) break;
  }
  // Copies what follows the last match handled, or the whole text when there was none.
  r.append(s.substr(pos));
  if (!FitsString(r.size(), "StrTran")) return {};
  return r;
}

std::string LTOC(bool value) { return value ? "T" : "F"; }

std::string AsString(const Usual& u) {
  // Each kind returns from its own case, and with no default label a compiler can warn about a
  // kind that is added later.
  switch (u.Type()) {
    case UType::Nil: return "NIL";
    case UType::Long:
    case UType::Float: return NTrim(u);
    case UType::Date: return DToC(u.AsDate());
    case UType::String: return std::string(u.AsString());
    case UType::Logic: return u.AsLogic() ? ".T." : ".F.";
    case UType::Symbol: return u.AsSymbol().Name();
    case UType::Array:
      if (!u.AsArray()) return "NULL_ARRAY";
      // Shows only the size, not the elements: an array of three gives "{[3]}". This also keeps an
      // array that contains itself from recursing.
      return "{[" + std::to_string(u.AsArray()->Size()) + "]}";
    case UType::Object:
      if (!u.AsObject()) return "NULL_OBJECT";
      return ClassName(u).Name();
    case UType::CodeBlock: {
      std::string source = u.AsCodeBlock() ? u.AsCodeBlock()->Source() : std::string();
      // A null block and one without source text both get this placeholder.
      return source.empty() ? "{||...}" : source;
    }
    case UType::Ptr: {
      if (!u.AsPtr()) return "NULL_PTR";
      // Room for the prefix and two hex digits per byte of an address, so to_chars cannot run out
      // of space. No terminator is written; the string is built from the range up to `end`.
      char buffer[2 + 2 * sizeof(uintptr_t)] = {'0', 'x'};
      auto [end, ec] = std::to_chars(buffer + 2, buffer + sizeof buffer, reinterpret_cast<uintptr_t>(u.AsPtr()), 16);
      (void)ec;
      return std::string(buffer, end);
    }
  }
  return {};
}

namespace {

// Script functions. Each checks its arguments, then shares the argument
// string when the result is the same text.

Usual FnUpper(Args a) {
  if (!a[0].IsString()) return ArgError("Upper", 1, "STRING", a);
  return UpperUsual(a[0]);
}

Usual FnLower(Args a) {
  if (!a[0].IsString()) return ArgError("Lower", 1, "STRING", a);
  return LowerUsual(a[0]);
}

// The argument itself when `part` is all of it, else a new string.
Usual SameOrNew(const Usual& s, std::string_view part) { return part.size() == s.StringLength() ? s : Usual(part); }

Usual FnRTrim(Args a) {
  if (!a[0].IsString()) return ArgError("RTrim", 1, "STRING", a);
  // SameOrNew compares lengths only, which is enough because the part is cut from the argument:
  // equal length means nothing was removed.
  return SameOrNew(a[0], RTrimView(a[0].AsString()));
}

// Does the same as FnRTrim but stays separate so that an argument error names the function the
// script called.
Usual FnTrim(Args a) {
  if (!a[0].IsString()) return ArgError("Trim", 1, "STRING", a);
  return SameOrNew(a[0], RTrimView(a[0].AsString()));
}

Usual FnLTrim(Args a) {
  if (!a[0].IsString()) return ArgError("LTrim", 1, "STRING", a);
  return SameOrNew(a[0], LTrimView(a[0].AsString()));
}

Usual FnAllTrim(Args a) {
  if (!a[0].IsString()) return ArgError("AllTrim", 1, "STRING", a);
  return SameOrNew(a[0], AllTrimView(a[0].AsString()));
}

Usual FnLeft(Args a) {
  if (!a[0].IsString()) return ArgError("Left", 1, "STRING", a);
  if (!a[1].IsNumeric()) return ArgError("Left", 2, "numeric", a);
  std::string_view s = a[0].AsString();
  return SameOrNew(a[0], s.substr(0, ClampCount(ToInteger(a[1]))));
}

Usual FnRight(Args a) {
  if (!a[0].IsString()) return ArgError("Right", 1, "STRING", a);
  if (!a[1].IsNumeric()) return ArgError("Right", 2, "numeric", a);
  std::string_view s = a[0].AsString();
  size_t k = std::min(ClampCount(ToInteger(a[1])), s.size());
  return SameOrNew(a[0], s.substr(s.size() - k));
}

Usual FnSubStr(Args a) {
  if (!a[0].IsString()) return ArgError("SubStr", 1, "STRING", a);
  if (!a[1].IsNumeric()) return ArgError("SubStr", 2, "numeric", a);
  int64_t count = -1;
  if (!a[2].IsNil()) {
    if (!a[2].IsNumeric()) return ArgError("SubStr", 3, "numeric", a);
    count = ToInteger(a[2]);
    // SubStrView reads a negative count as "the rest", so a count the script gives as zero or less
    // must be answered here. SubStr("abc", 2) is "bc", while SubStr("abc", 2, -1) is "".
    if (count <= 0) return Usual("");
  }
  return SameOrNew(a[0], SubStrView(a[0].AsString(), ToInteger(a[1]), count));
}

Usual FnLen(Args a) {
  if (a[0].IsString()) return Usual::Integer(static_cast<int64_t>(a[0].StringLength()));
  // A null array has length 0 and is not an error.
  if (a[0].IsArray()) return Usual::Integer(a[0].AsArray() ? static_cast<int64_t>(a[0].AsArray()->Size()) : 0);
  return ArgError("Len", 1, "STRING or ARRAY", a);
}

Usual FnSLen(Args a) {
  if (!a[0].IsString()) return ArgError("SLen", 1, "STRING", a);
  return Usual::Integer(static_cast<int64_t>(a[0].StringLength()));
}

Usual FnAt(Args a) {
  if (!a[0].IsString()) return ArgError("At", 1, "STRING", a);
  if (!a[1].IsString()) return ArgError("At", 2, "STRING", a);
  return Usual::Integer(At(a[0].AsString(), a[1].AsString()));
}

Usual FnRAt(Args a) {
  if (!a[0].IsString()) return ArgError("RAt", 1, "STRING", a);
  if (!a[1].IsString()) return ArgError("RAt", 2, "STRING", a);
  return Usual::Integer(RAt(a[0].AsString(), a[1].AsString()));
}

Usual FnInString(Args a) {
  if (!a[0].IsString()) return ArgError("InString", 1, "STRING", a);
  if (!a[1].IsString()) return ArgError("InString", 2, "STRING", a);
  return Usual(InString(a[0].AsString(), a[1].AsString()));
}

Usual FnCharPos(Args a) {
  if (!a[0].IsString()) return ArgError("CharPos", 1, "STRING", a);
  if (!a[1].IsNumeric()) return ArgError("CharPos", 2, "numeric", a);
  std::string_view s = a[0].AsString();
  int64_t pos = ToInteger(a[1]);
  // The range is tested on the signed 64-bit value, before the cast to size_t could turn a
  // negative position into a huge one.
  if (pos < 1 || pos > static_cast<int64_t>(s.size())) return Usual("");
  return CharString(static_cast<unsigned char>(s[static_cast<size_t>(pos - 1)]));
}

Usual FnSpace(Args a) {
  if (!a[0].IsNumeric()) return ArgError("Space", 1, "numeric", a);
  size_t n = ClampCount(ToInteger(a[0]));
  // Passing the arguments puts them into the error, which Space itself cannot do; that is why the
  // steps are repeated here.
  if (!FitsString(n, "Space", a)) return Usual("");
  return MakeStringUsual(n, [n](char* out) { std::memset(out, ' ', n); });
}

Usual FnReplicate(Args a) {
  if (!a[0].IsString()) return ArgError("Replicate", 1, "STRING", a);
  if (!a[1].IsNumeric()) return ArgError("Replicate", 2, "numeric", a);
  std::string_view s = a[0].AsString();
  size_t n = ClampCount(ToInteger(a[1]));
  if (n == 0 || s.empty()) return Usual("");
  // Must come before the multiplication below, which relies on the product being within the limit.
  if (!FitsString(SaturatingProduct(n, s.size()), "Replicate", a)) return Usual("");
  // One repetition is the argument itself, so it is shared.
  if (n == 1) return a[0];
  return MakeStringUsual(n * s.size(), [s, n](char* out) {
    for (size_t i = 0; i < n; ++i) std::memcpy(out + i * s.size(), s.data(), s.size());
  });
}

// The text PadR/PadL/PadC pad: strings as they are, NIL as "", other values
// as AsString writes them.
std::string PadText(const Usual& u) { return u.IsNil() ? std::string() : AsString(u); }

enum class PadSide { kRight, kLeft, kCentre };

// Shared body of PadR, PadL and PadC; `name` is the function reported in errors. Unlike the C++
// versions it works out the offset first and writes the result once, but it cuts and centres by
// the same rules.
Usual Pad(const char* name, PadSide side, Args a) {
  if (!a[1].IsNumeric()) return ArgError(name, 2, "numeric", a);
  char fill = ' ';
  if (!a[2].IsNil()) {
    if (!a[2].IsString()) return ArgError(name, 3, "STRING", a);
    // Only the first character of the fill counts, and an empty fill string leaves the blank.
    if (a[2].StringLength() > 0) fill = a[2].AsString()[0];
  }
  size_t n = ClampCount(ToInteger(a[1]));
  if (!FitsString(n, name, a)) return Usual("");
  // Declared outside the branch because `s` may point into it until the result has been written.
  std::string converted;
  std::string_view s;
  if (a[0].IsString()) {
    s = a[0].AsString();
    // Text of the right length needs neither fill nor cut, whichever the side, so the argument is
    // shared.
    if (s.size() == n) return a[0];
  } else {
    converted = PadText(a[0]);
    s = converted;
  }
  // `keep` is how much of the text survives, taken from its left end. When the text is too long,
  // `keep` equals `n` and `left` stays 0 for every side.
  size_t keep = std::min(s.size(), n);
  size_t left = 0;
  if (side == PadSide::kLeft) left = n - keep;
  if (side == PadSide::kCentre) left = (n - keep) / 2;
  return MakeStringUsual(n, [&](char* out) {
    // Fills the whole result first and then lays the text over it. Padding "42" on the left to 5
    // with "0" has `keep` 2 and `left` 3, giving "00042".
    std::memset(out, fill, n);
    std::memcpy(out + left, s.data(), keep);
  });
}

Usual FnPadR(Args a) { return Pad("PadR", PadSide::kRight, a); }
Usual FnPadL(Args a) { return Pad("PadL", PadSide::kLeft, a); }
Usual FnPadC(Args a) { return Pad("PadC", PadSide::kCentre, a); }

Usual FnChr(Args a) {
  if (!a[0].IsNumeric()) return ArgError("Chr", 1, "numeric", a);
  // Only the low 8 bits count, so every code gives a character: 321 becomes 65, "A", and -1
  // becomes 255.
  return CharString(static_cast<unsigned char>(ToInteger(a[0]) & 0xFF));
}

Usual FnAsc(Args a) {
  if (!a[0].IsString()) return ArgError("Asc", 1, "STRING", a);
  std::string_view s = a[0].AsString();
  // The cast through unsigned char keeps codes from 128 up positive where char is signed. An empty
  // string gives 0, the same as one that starts with a zero byte.
  return Usual(s.empty() ? 0 : static_cast<int>(static_cast<unsigned char>(s[0])));
}

Usual FnCompString(Args a) {
  if (!a[0].IsString()) return ArgError("CompString", 1, "STRING", a);
  if (!a[1].IsString()) return ArgError("CompString", 2, "STRING", a);
  return Usual(CompString(a[0].AsString(), a[1].AsString()));
}

Usual FnStuff(Args a) {
  if (!a[0].IsString()) return ArgError("Stuff", 1, "STRING", a);
  if (!a[1].IsNumeric()) return ArgError("Stuff", 2, "numeric", a);
  if (!a[2].IsNumeric()) return ArgError("Stuff", 3, "numeric", a);
  // The insert may be NIL, while the position and the delete count must be given.
  if (!a[3].IsNil() && !a[3].IsString()) return ArgError("Stuff", 4, "STRING", a);
  return Usual(Stuff(a[0].AsString(), ToInteger(a[1]), ToInteger(a[2]), a[3].AsString()));
}

Usual FnStrTran(Args a) {
  if (!a[0].IsString()) return ArgError("StrTran", 1, "STRING", a);
  if (!a[1].IsString()) return ArgError("StrTran", 2, "STRING", a);
  if (!a[2].IsNil() && !a[2].IsString()) return ArgError("StrTran", 3, "STRING", a);
  if (!a[3].IsNil() && !a[3].IsNumeric()) return ArgError("StrTran", 4, "numeric", a);
  if (!a[4].IsNil() && !a[4].IsNumeric()) return ArgError("StrTran", 5, "numeric", a);
  int64_t first = a[3].IsNil() ? 1 : ToInteger(a[3]);
  // A count given as zero or less replaces nothing.
  int64_t count = a[4].IsNil() ? -1 : std::max<int64_t>(ToInteger(a[4]), 0);
  std::string_view s = a[0].AsString();
  // With nothing to replace, the argument is shared instead of copied. The count was raised to at
  // least 0 above when the script gave one, so -1, no limit, reaches StrTran only when it was left
  // out.
  if (a[1].StringLength() == 0 || count == 0 || s.find(a[1].AsString()) == std::string_view::npos) return a[0];
  return Usual(StrTran(s, a[1].AsString(), a[2].AsString(), first, count));
}

Usual FnAsString(Args a) {
  if (a[0].IsString()) return a[0];
  return Usual(AsString(a[0]));
}

Usual FnLTOC(Args a) {
  if (!a[0].IsLogic()) return ArgError("LTOC", 1, "LOGIC", a);
  return CharString(a[0].AsLogic() ? 'T' : 'F');
}

// Key expressions are made of these; none reads a setting.
const FunctionRegistrar pureRegistrar{
    {
        {"Upper", &FnUpper, {"Upper(cText)", "the text with its letters in upper case"}},
        {"Lower", &FnLower, {"Lower(cText)", "the text with its letters in lower case"}},
        {"Trim", &FnTrim, {"Trim(cText)", "the text without trailing blanks"}},
        {"RTrim", &FnRTrim, {"RTrim(cText)", "the text without trailing blanks"}},
        {"LTrim", &FnLTrim, {"LTrim(cText)", "the text without leading blanks"}},
        {"AllTrim", &FnAllTrim, {"AllTrim(cText)", "the text without leading and trailing blanks"}},
        {"Left", &FnLeft, {"Left(cText, nCount)", "the first characters"}},
        {"Right", &FnRight, {"Right(cText, nCount)", "the last characters"}},
        {"SubStr", &FnSubStr, {"SubStr(cText, nStart [, nCount])", "the characters from a position on"}},
    },
    Purity::kPure,
    "Strings"};

// Registered without the kPure mark. Before moving a function to the list above, check that
// neither it nor anything it calls reads a setting.
const FunctionRegistrar registrar{
    {
        {"Len", &FnLen, {"Len(uValue)", "the length of a string or an array"}},
        {"SLen", &FnSLen, {"SLen(cText)", "the length of a string"}},
        {"At", &FnAt, {"At(cSearch, cText)", "the position of the first occurrence; 0 when none"}},
        {"RAt", &FnRAt, {"RAt(cSearch, cText)", "the position of the last occurrence; 0 when none"}},
        {"InString", &FnInString, {"InString(cSearch, cText)", "TRUE when the search occurs in the text ($)"}},
        {"CharPos", &FnCharPos, {"CharPos(cText, nPosition)", "the character at a position"}},
        {"Space", &FnSpace, {"Space(nCount)", "a string of blanks"}},
        {"Replicate", &FnReplicate, {"Replicate(cText, nCount)", "the text repeated"}},
        {"PadR", &FnPadR, {"PadR(uValue, nLength [, cFill])", "the value as text, filled or cut on the right"}},
        {"PadL", &FnPadL, {"PadL(uValue, nLength [, cFill])", "the value as text, filled on the left"}},
        {"PadC", &FnPadC, {"PadC(uValue, nLength [, cFill])", "the value as text, centred"}},
        {"Chr", &FnChr, {"Chr(nCode)", "the character of a code"}},
        {"Asc", &FnAsc, {"Asc(cText)", "the code of the first character"}},
        {"CompString", &FnCompString, {"CompString(cA, cB)", "-1, 0 or 1 as the strings compare in the collation"}},
        {"Stuff", &FnStuff, {"Stuff(cText, nStart, nDelete, cInsert)", "the text with a part replaced"}},
        {"StrTran",
         &FnStrTran,
         {"StrTran(cText, cSearch [, cReplace [, nFirst [, nCount]]])", "the text with occurrences replaced"}},
        {"AsString", &FnAsString, {"AsString(uValue)", "any value as text"}},
        {"LTOC", &FnLTOC, {"LTOC(lValue)", "\"T\" or \"F\""}},
    },
    "Strings"};

}  // namespace
}  // namespace qds

QDS_REGISTRATION_ANCHOR(string_functions);
