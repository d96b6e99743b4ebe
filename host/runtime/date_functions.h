// Dates of the host language.
//
// A DATE is a Julian day number (day 2451545 is 1 January 2000) on the
// proleptic Gregorian calendar; 0 is the empty date. Valid dates run from
// 1 January 1 to 31 December 9999. DToC and CToD follow SetDateFormat(): a
// layout of "dd", "mm" and "yy" or "yyyy" (any case) and separators, such as
// "mm/dd/yyyy", "dd.mm.yyyy" or "yyyy-mm-dd". Two-digit years read by CToD
// fall in the hundred years starting at SetEpoch().
//
// The same file registers Date, DToS, SToD, DToC, CToD, Year, Month, Day, DoW,
// CDoW and CMonth. Date() is today; Date(y, m, d) builds a date (the empty
// date when there is no such day).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qds {

// Day number of a calendar date; 0 (the empty date) when it is not a valid
// date in years 1..9999.
int32_t JulianFromYMD(int y, int m, int d) noexcept;
// Calendar date of a day number; 0, 0, 0 for the empty date (or below).
void YMDFromJulian(int32_t j, int& y, int& m, int& d) noexcept;

// Today's date on the local clock.
int32_t Today() noexcept;

// "yyyymmdd"; 8 blanks for the empty date.
std::string DToS(int32_t julian);
// The date of an 8-digit "yyyymmdd" text (leading and trailing blanks
// allowed); the empty date for anything else.
int32_t SToD(std::string_view s) noexcept;

// The date in the SetDateFormat() layout; for the empty date the layout with
// blanks for the digits ("  /  /    ").
std::string DToC(int32_t julian);
// The date written in the SetDateFormat() layout. Fields may have fewer
// digits than the layout when a separator follows them ("1/2/2024"); a year
// of one or two digits follows SetEpoch(). A text that is blank, malformed or
// names no real date gives the empty date.
int32_t CToD(std::string_view s);

// 1 (Sunday) to 7 (Saturday); 0 for the empty date.
int DayOfWeek(int32_t julian) noexcept;
// English day and month names ("Monday", "January"); "" for the empty date.
std::string CDoW(int32_t julian);
std::string CMonth(int32_t julian);

}  // namespace qds
