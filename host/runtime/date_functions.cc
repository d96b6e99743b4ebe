/*
 * Converts dates between day numbers, calendar fields and text, and offers the conversions to
 * scripts. The day number is the common form: input is split into year, month and day and goes
 * through JulianFromYMD, which turns impossible dates into 0, while calendar output starts from
 * YMDFromJulian. DToC and CToD parse the current date format anew rather than keeping it, so a
 * changed setting takes effect at once. The Fn functions check argument types before they call the
 * plain C++ functions.
 */
#include "host/runtime/date_functions.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "host/runtime/function_table.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"
#include "host/runtime/usual.h"

namespace qds {
namespace {

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool IsLeap(int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Writes `value` as exactly `width` digits (the low ones) into `out`.
void PutDigits(std::string& out, int64_t value, int width) {
  std::string digits(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10)
    digits[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
  out += digits;
}

// One element of a date layout: a field ('d', 'm', 'y' with its digit
// count) or a literal separator character (kind 0).
struct DateToken {
  char kind;
  int width;
  char literal;
};

// A run of one field letter becomes one token, while each other character becomes a token of its
// own. "mm/dd/yyyy" gives m2, '/', d2, '/', y4.
std::vector<DateToken> ParseLayout(std::string_view format) {
  std::vector<DateToken> tokens;
  for (size_t i = 0; i < format.size();) {
    char c = format[i];
    char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == 'd' || lower == 'm' || lower == 'y') {
      size_t run = 0;
      while (i < format.size() && (format[i] == lower || format[i] == lower - 'a' + 'A')) {
        ++i;
        ++run;
      }
      int width = lower == 'y' && run > 2 ? 4 : 2;
      tokens.push_back({lower, width, 0});
    } else {
      tokens.push_back({0, 0, c});
      ++i;
    }
  }
  return tokens;
}

constexpr const char* kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

}  // namespace

int32_t JulianFromYMD(int y, int m, int d) noexcept {
  // The month test must come before DaysInMonth, which uses the month as a table index without
  // checking it.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return 0;
  // Fliegel and Van Flandern's day number of a Gregorian date.
  int64_t a = (m - 14) / 12;
  // Here a is -1 for January and February and 0 otherwise, so these months count at the end of the
  // previous year and the leap day falls last. For 1 January 2000: 2483334 + 336 - 51 + 1 - 32075
  // = 2451545.
  int64_t jd =
      (1461 * (y + 4800 + a)) / 4 + (367 * (m - 2 - 12 * a)) / 12 - (3 * ((y + 4900 + a) / 100)) / 4 + d - 32075;
  return static_cast<int32_t>(jd);
}

// Undoes JulianFromYMD in integer steps that rely on truncation, so the order of multiplying and
// dividing must stay. There is no upper limit: later day numbers give years above 9999.
void YMDFromJulian(int32_t j, int& y, int& m, int& d) noexcept {
  if (j <= 0) {
    y = m = d = 0;
    return;
  }
  int64_t l = static_cast<int64_t>(j) + 68569;
  // 146097 days make 400 years, so n counts centuries and l keeps the days left within one. Day
  // 2451545 gives n = 68 and l = 36465.
  int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  // k counts months with March as 1, so January and February are 11 and 12; l = k / 11 then
  // carries them into the next year. In the example k = 11 gives month 11 + 2 - 12 = 1 and year
  // 1900 + 99 + 1 = 2000.
  int64_t k = 80 * l / 2447;
  d = static_cast<int>(l - 2447 * k / 80);
  l = k / 11;
  m = static_cast<int>(k + 2 - 12 * l);
  y = static_cast<int>(100 * (n - 49) + i + l);
}

int32_t Today() noexcept {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return JulianFromYMD(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string DToS(int32_t julian) {
  if (julian <= 0) return std::string(8, ' ');
  int y, m, d;
  YMDFromJulian(julian, y, m, d);
  std::string out;
  // A year above 9999 gets a fifth digit, since PutDigits would otherwise drop its leading one.
  PutDigits(out, y, y > 9999 ? 5 : 4);
  PutDigits(out, m, 2);
  PutDigits(out, d, 2);
  return out;
}

int32_t SToD(std::string_view s) noexcept {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.size() != 8) return 0;
  int v[8];
  for (size_t i = 0; i < 8; ++i) {
    if (!IsDigit(s[i])) return 0;
    v[i] = s[i] - '0';
  }
  // Eight digits alone do not make a date: "20230229" passes the checks above, and JulianFromYMD
  // turns it into 0.
  return JulianFromYMD(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

std::string DToC(int32_t julian) {
  int y = 0, m = 0, d = 0;
  YMDFromJulian(julian, y, m, d);
  std::string out;
  for (const DateToken& t : ParseLayout(SetDateFormat())) {
    if (t.kind == 0) {
      out += t.literal;
    } else if (julian <= 0) {
      out.append(static_cast<size_t>(t.width), ' ');
    } else {
      int64_t value = t.kind == 'd' ? d : t.kind == 'm' ? m : (t.width == 2 ? y % 100 : y);
      PutDigits(out, value, t.kind == 'y' && y > 9999 && t.width == 4 ? 5 : t.width);
    }
  }
  return out;
}

int32_t CToD(std::string_view s) {
  bool anyDigit = false;
  for (char c : s) anyDigit = anyDigit || IsDigit(c);
  if (!anyDigit) return 0;
  std::vector<DateToken> tokens = ParseLayout(SetDateFormat());
  // -1 marks a field not read yet; a layout without a day, month or year leaves it there, and the
  // result is then 0.
  int y = -1, m = -1, d = -1, yearDigits = 0;
  size_t pos = 0;
  for (size_t t = 0; t < tokens.size(); ++t) {
    const DateToken& tok = tokens[t];
    if (tok.kind == 0) {
      // Any run of non-digits stands for a separator.
      size_t start = pos;
      while (pos < s.size() && !IsDigit(s[pos])) ++pos;
      if (pos == start && pos < s.size()) return 0;
      continue;
    }
    while (pos < s.size() && s[pos] == ' ') ++pos;
    // A field that touches another field (followed by one, or last right
    // after one) takes exactly its width; one set off by a separator may be
    // shorter.
    bool packed = t + 1 < tokens.size() ? tokens[t + 1].kind != 0 : t > 0 && tokens[t - 1].kind != 0;
    // A separated year may have four digits even under "yy", so "1/2/2024" is read in full and the
    // epoch is not applied. In "yyyymmdd" the widths 4, 2 and 2 split "20240229".
    int maxDigits = packed ? tok.width : (tok.kind == 'y' ? 4 : 2);
    int value = 0, digits = 0;
    while (digits < maxDigits && pos < s.size() && IsDigit(s[pos])) {
      value = value * 10 + (s[pos++] - '0');
      ++digits;
    }
    if (digits == 0 || (packed && digits < tok.width)) return 0;
    if (tok.kind == 'd') d = value;
    if (tok.kind == 'm') m = value;
    if (tok.kind == 'y') {
      y = value;
      yearDigits = digits;
    }
  }
  if (y < 0 || m < 0 || d < 0) return 0;
  if (yearDigits <= 2) {
    // Two-digit years fall in the hundred years from SetEpoch().
    int epoch = SetEpoch();
    // With an epoch of 1950, 50 becomes 1950, while 49 becomes 1949, lies before the epoch and
    // moves to 2049.
    y += epoch / 100 * 100;
    if (y < epoch) y += 100;
  }
  return JulianFromYMD(y, m, d);
}

// Day 2451545 gives 2451546 % 7 = 6, and adding 1 makes 7, a Saturday.
int DayOfWeek(int32_t julian) noexcept { return julian <= 0 ? 0 : static_cast<int>((julian + 1) % 7) + 1; }

std::string CDoW(int32_t julian) { return julian <= 0 ? std::string() : kDayNames[DayOfWeek(julian) - 1]; }

std::string CMonth(int32_t julian) {
  if (julian <= 0) return {};
  int y, m, d;
  YMDFromJulian(julian, y, m, d);
  return kMonthNames[m - 1];
}

namespace {

Usual FnDate(Args a) {
  if (a.PCount() == 0) return Usual::Date(Today());
  // Date(y, m, d) builds a date; an impossible one is the empty date.
  for (uint32_t i = 0; i < 3; ++i)
    if (!a[i].IsNumeric()) return ArgError("Date", i + 1, "numeric", a);
  // Clamping to -1..1048576 before narrowing keeps a huge number from wrapping into a valid field:
  // 4294969320 would otherwise become 2024. Both limits lie outside the valid ranges, so such
  // input yields the empty date.
  auto part = [&](uint32_t i) {
    return static_cast<int>(std::max<int64_t>(std::min<int64_t>(ToInteger(a[i]), 1 << 20), -1));
  };
  return Usual::Date(JulianFromYMD(part(0), part(1), part(2)));
}

Usual FnDToS(Args a) {
  if (!a[0].IsDate()) return ArgError("DToS", 1, "DATE", a);
  return Usual(DToS(a[0].AsDate()));
}

Usual FnSToD(Args a) {
  if (!a[0].IsString()) return ArgError("SToD", 1, "STRING", a);
  return Usual::Date(SToD(a[0].AsString()));
}

Usual FnDToC(Args a) {
  if (!a[0].IsDate()) return ArgError("DToC", 1, "DATE", a);
  return Usual(DToC(a[0].AsDate()));
}

Usual FnCToD(Args a) {
  if (!a[0].IsString()) return ArgError("CToD", 1, "STRING", a);
  return Usual::Date(CToD(a[0].AsString()));
}

// Part picks the element of the year, month, day triple; the empty date gives 0 for each.
template <int Part>
Usual DatePart(const char* name, Args a) {
  if (!a[0].IsDate()) return ArgError(name, 1, "DATE", a);
  int ymd[3];
  YMDFromJulian(a[0].AsDate(), ymd[0], ymd[1], ymd[2]);
  return Usual(ymd[Part]);
}

Usual FnYear(Args a) { return DatePart<0>("Year", a); }
Usual FnMonth(Args a) { return DatePart<1>("Month", a); }
Usual FnDay(Args a) { return DatePart<2>("Day", a); }

Usual FnDoW(Args a) {
  if (!a[0].IsDate()) return ArgError("DoW", 1, "DATE", a);
  return Usual(DayOfWeek(a[0].AsDate()));
}

Usual FnCDoW(Args a) {
  if (!a[0].IsDate()) return ArgError("CDoW", 1, "DATE", a);
  return Usual(CDoW(a[0].AsDate()));
}

Usual FnCMonth(Args a) {
  if (!a[0].IsDate()) return ArgError("CMonth", 1, "DATE", a);
  return Usual(CMonth(a[0].AsDate()));
}

// DToS depends on its argument alone, whereas DToC reads the date format and Date the clock.
const FunctionRegistrar pureRegistrar{
    {{"DToS", &FnDToS, {"DToS(dDate)", "the date as \"yyyymmdd\""}}}, Purity::kPure, "Dates"};

const FunctionRegistrar registrar{
    {
        {"Date", &FnDate, {"Date([nYear, nMonth, nDay])", "today, or the date of a year, month and day"}},
        {"SToD", &FnSToD, {"SToD(cYyyymmdd)", "the date of a \"yyyymmdd\" text"}},
        {"DToC", &FnDToC, {"DToC(dDate)", "the date as text in the date format"}},
        {"CToD", &FnCToD, {"CToD(cDate)", "the date of a text in the date format"}},
        {"Year", &FnYear, {"Year(dDate)", "the year"}},
        {"Month", &FnMonth, {"Month(dDate)", "the month, 1 to 12"}},
        {"Day", &FnDay, {"Day(dDate)", "the day of the month"}},
        {"DoW", &FnDoW, {"DoW(dDate)", "the day of the week, 1 (Sunday) to 7"}},
        {"CDoW", &FnCDoW, {"CDoW(dDate)", "the name of the day of the week"}},
        {"CMonth", &FnCMonth, {"CMonth(dDate)", "the name of the month"}},
    },
    "Dates"};

}  // namespace
}  // namespace qds

QDS_REGISTRATION_ANCHOR(date_functions);
