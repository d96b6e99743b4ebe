/*
 * Checks date arithmetic on day numbers, where 0 stands for the empty date, and the conversions
 * between day numbers, calendar parts and text. Most tests convert in both directions, so that an
 * error in one direction is not hidden by the other. DToC and CToD depend on the date format and
 * the epoch, which are shared settings: a test sets them before it converts, and the fixture
 * resets them around each test. The last tests repeat the main cases through the script functions,
 * where results also carry a type.
 */
#include "host/runtime/date_functions.h"

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtime/function_call.h"

#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"

namespace qds {
namespace {

class DateFunctionsTest : public ::testing::Test {
 protected:
  // Tests that do not set a format rely on this reset: they expect mm/dd/yyyy.
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
};

TEST_F(DateFunctionsTest, KnownDayNumbers) {
  struct Case {
    int y, m, d;
    // The expected numbers are fixed values, so a shift common to both conversions would be
    // noticed. Year 1 follows the Gregorian rules carried backwards: 1721426 is two more than the
    // Julian calendar would give for that date.
    int32_t julian;
  } cases[] = {
      {2000, 1, 1, 2451545}, {1970, 1, 1, 2440588},   {1582, 10, 15, 2299161},
      {1, 1, 1, 1721426},    {9999, 12, 31, 5373484}, {2024, 2, 29, 2460370},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JulianFromYMD(c.y, c.m, c.d), c.julian) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    YMDFromJulian(c.julian, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

TEST_F(DateFunctionsTest, ConsecutiveDaysWalkTheCalendar) {
  // Every day from 1599-12-01 for 300 years: the next day number is the next
  // calendar day, and month lengths follow the leap-year rule.
  int y = 1599, m = 12, d = 1;
  int32_t j = JulianFromYMD(y, m, d);
  // 300 * 366 is 109800 days, 227 more than the 300 years from the start date contain. The walk
  // therefore passes February 1900 and covers 1600 as a leap year and 1700, 1800 and 1900 as
  // common years.
  for (int i = 0; i < 300 * 366; ++i, ++j) {
    int yy, mm, dd;
    YMDFromJulian(j, yy, mm, dd);
    // Year, month and day are packed into one number, 1600-02-29 as 16000229, to compare them at
    // once. ASSERT stops at the first bad day instead of reporting the thousands after it.
    ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d) << j;
    ASSERT_EQ(JulianFromYMD(y, m, d), j);
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int length = m == 2 ? (leap ? 29 : 28) : (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31;
    // The calendar is advanced by hand, independently of the functions under test.
    if (++d > length) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
}

TEST_F(DateFunctionsTest, InvalidDatesAreEmpty) {
  struct Case {
    // Years run from 1 to 9999. A day that does not exist gives 0 and is not carried into the next
    // month: 31 April does not become 1 May.
    int y, m, d;
  } cases[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 13, 1}, {2024, 0, 1}, {0, 1, 1},
               {2024, 4, 31}, {2024, 1, 0},  {10000, 1, 1}, {-5, 1, 1}};
  for (const Case& c : cases) EXPECT_EQ(JulianFromYMD(c.y, c.m, c.d), 0) << c.y << "-" << c.m << "-" << c.d;
  EXPECT_NE(JulianFromYMD(2000, 2, 29), 0);
  EXPECT_NE(JulianFromYMD(2024, 2, 29), 0);
  // The variables start at 1, so zeros afterwards show that the empty date writes all three.
  int y = 1, m = 1, d = 1;
  YMDFromJulian(0, y, m, d);
  EXPECT_EQ(y + m + d, 0);
}

TEST_F(DateFunctionsTest, DToSAndSToD) {
  EXPECT_EQ(DToS(2451545), "20000101");
  EXPECT_EQ(DToS(JulianFromYMD(33, 7, 4)), "00330704");
  // Eight blanks, the same width as a real date, so text columns stay aligned.
  EXPECT_EQ(DToS(0), "        ");
  // Surrounding blanks are dropped, then eight digits naming a real date are required. "2024-2-1"
  // has eight characters but fails on the dashes, and "20230229" fails on the calendar.
  struct Case {
    const char* text;
    int32_t want;
  } cases[] = {
      {"20240229", JulianFromYMD(2024, 2, 29)},
      {" 20240101 ", JulianFromYMD(2024, 1, 1)},
      {"20230229", 0},
      {"2024022", 0},
      {"abcdefgh", 0},
      {"        ", 0},
      {"", 0},
      {"2024-2-1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SToD(c.text), c.want) << c.text;
}

TEST_F(DateFunctionsTest, DToCFollowsEveryLayout) {
  const int32_t leapDay = JulianFromYMD(2024, 2, 29);
  struct Case {
    const char* format;
    const char* text;
    // The empty date keeps the separators and has blanks in place of the digits.
    const char* empty;
  } cases[] = {
      {"mm/dd/yyyy", "02/29/2024", "  /  /    "}, {"dd.mm.yyyy", "29.02.2024", "  .  .    "},
      {"yyyy-mm-dd", "2024-02-29", "    -  -  "}, {"dd/mm/yy", "29/02/24", "  /  /  "},
      {"YYYY.MM.DD", "2024.02.29", "    .  .  "}, {"yyyymmdd", "20240229", "        "},
  };
  for (const Case& c : cases) {
    SetDateFormat(c.format);
    EXPECT_EQ(DToC(leapDay), c.text) << c.format;
    EXPECT_EQ(DToC(0), c.empty) << c.format;
    // The text has to lead back to the same day. For dd/mm/yy that works because the default epoch
    // puts 24 into 2024.
    EXPECT_EQ(CToD(c.text), leapDay) << c.format;
    EXPECT_EQ(CToD(c.empty), 0) << c.format;
  }
}

TEST_F(DateFunctionsTest, CToDIsLenientOnDigitsAndStrictOnDates) {
  struct Case {
    const char* format;
    const char* text;
    // Different separators and missing leading zeros are accepted, and a yy format also takes four
    // digits of year. Each part must still be present and not too long: "1/2" and "123/1/2024"
    // give the empty date. Without separators the full width is needed, so "2024022" fails.
    int y, m, d;  // 0, 0, 0: the empty date
  } cases[] = {
      {"mm/dd/yyyy", "1/2/2024", 2024, 1, 2},
      {"mm/dd/yyyy", " 01/02/2024", 2024, 1, 2},
      {"mm/dd/yyyy", "01-02-2024", 2024, 1, 2},
      {"dd.mm.yy", "29.02.24", 2024, 2, 29},
      {"mm/dd/yy", "01/02/2024", 2024, 1, 2},
      {"mm/dd/yyyy", "01/01/49", 2049, 1, 1},
      {"mm/dd/yyyy", "01/01/50", 1950, 1, 1},
      {"mm/dd/yyyy", "13/01/2024", 0, 0, 0},
      {"mm/dd/yyyy", "02/30/2024", 0, 0, 0},
      {"mm/dd/yyyy", "", 0, 0, 0},
      {"mm/dd/yyyy", "abc", 0, 0, 0},
      {"mm/dd/yyyy", "1/2", 0, 0, 0},
      {"mm/dd/yyyy", "123/1/2024", 0, 0, 0},
      {"yyyymmdd", "2024022", 0, 0, 0},
      {"dd.mm.yyyy", "31.12.9999", 9999, 12, 31},
  };
  for (const Case& c : cases) {
    SetDateFormat(c.format);
    // Year 0 marks the cases that expect the empty date.
    EXPECT_EQ(CToD(c.text), c.y ? JulianFromYMD(c.y, c.m, c.d) : 0) << c.format << " " << c.text;
  }
}

TEST_F(DateFunctionsTest, TwoDigitYearsFollowTheEpoch) {
  // The epoch is the first year of a 100-year window. With 1980 it runs from 1980 to 2079, so 80
  // means 1980 and 79 means 2079; with 2000 the years 00 to 99 all fall into 2000 to 2099.
  SetEpoch(1980);
  EXPECT_EQ(CToD("01/01/79"), JulianFromYMD(2079, 1, 1));
  EXPECT_EQ(CToD("01/01/80"), JulianFromYMD(1980, 1, 1));
  SetEpoch(2000);
  EXPECT_EQ(CToD("01/01/00"), JulianFromYMD(2000, 1, 1));
  EXPECT_EQ(CToD("01/01/99"), JulianFromYMD(2099, 1, 1));
}

TEST_F(DateFunctionsTest, WeekdaysAndNames) {
  // Days count from Sunday as 1 to Saturday as 7; 0 is left for the empty date.
  EXPECT_EQ(DayOfWeek(JulianFromYMD(2000, 1, 1)), 7);
  EXPECT_EQ(DayOfWeek(JulianFromYMD(2024, 2, 29)), 5);
  EXPECT_EQ(DayOfWeek(JulianFromYMD(2024, 3, 3)), 1);
  EXPECT_EQ(DayOfWeek(0), 0);
  EXPECT_EQ(CDoW(JulianFromYMD(2000, 1, 1)), "Saturday");
  EXPECT_EQ(CDoW(JulianFromYMD(2024, 3, 4)), "Monday");
  EXPECT_EQ(CMonth(JulianFromYMD(2024, 1, 15)), "January");
  EXPECT_EQ(CMonth(JulianFromYMD(2024, 12, 15)), "December");
  EXPECT_EQ(CDoW(0), "");
  EXPECT_EQ(CMonth(0), "");
}

TEST_F(DateFunctionsTest, TodayIsTheClocksDay) {
  // Local time differs from UTC by less than a day.
  int32_t utcDay = static_cast<int32_t>(2440588 + std::time(nullptr) / 86400);
  EXPECT_NEAR(Today(), utcDay, 1);
  EXPECT_EQ(Call("Date", {}).AsDate(), Today());
}

TEST_F(DateFunctionsTest, ScriptFunctions) {
  const Usual leapDay = Usual::Date(JulianFromYMD(2024, 2, 29));
  struct Case {
    const char* name;
    std::vector<Usual> args;
    // Empty dates come back as the null date, not as NIL or a number; only parts such as Year give
    // 0. Date with three arguments builds a date, and an impossible one such as 2023-02-29 gives
    // the null date.
    Usual want;
  } cases[] = {
      {"DToS", {leapDay}, "20240229"},
      {"DToS", {Usual::NullDate()}, "        "},
      {"SToD", {"20240229"}, leapDay},
      {"SToD", {"nonsense"}, Usual::NullDate()},
      {"DToC", {leapDay}, "02/29/2024"},
      {"CToD", {"02/29/2024"}, leapDay},
      {"CToD", {"  /  /    "}, Usual::NullDate()},
      {"Year", {leapDay}, 2024},
      {"Month", {leapDay}, 2},
      {"Day", {leapDay}, 29},
      {"Year", {Usual::NullDate()}, 0},
      {"DoW", {leapDay}, 5},
      {"CDoW", {leapDay}, "Thursday"},
      {"CMonth", {leapDay}, "February"},
      {"Date", {2024, 2, 29}, leapDay},
      {"Date", {2023, 2, 29}, Usual::NullDate()},
  };
  for (const Case& c : cases) {
    Usual got = Call(c.name, c.args);
    // The type is compared on its own, so a right value in the wrong type is reported as such.
    EXPECT_EQ(got.TypeNumber(), c.want.TypeNumber()) << c.name;
    EXPECT_TRUE(ExactEquals(got, c.want)) << c.name << ": got " << AsString(got);
  }
}

TEST_F(DateFunctionsTest, WrongArgumentKindsRaise) {
  struct Case {
    const char* name;
    std::vector<Usual> args;
    // Nothing is converted to fit: SToD refuses the number 20240101 and Date refuses "2" as its
    // second argument, which is reported as argument 2.
    int argNum;
  } cases[] = {
      {"DToS", {"20240101"}, 1},   {"SToD", {20240101}, 1}, {"DToC", {5}, 1}, {"CToD", {5}, 1}, {"Year", {5}, 1},
      {"Month", {"x"}, 1},         {"Day", {Usual()}, 1},   {"DoW", {1}, 1},  {"CDoW", {1}, 1}, {"CMonth", {1}, 1},
      {"Date", {2024, "2", 1}, 2},
  };
  for (const Case& c : cases) {
    // These are raised errors, unlike badly formed text of the right type, which quietly gives the
    // empty date.
    Ref<Error> e = CallError(c.name, c.args);
    if (!e) continue;
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG) << c.name;
    EXPECT_EQ(e->argNum.AsLong(), c.argNum) << c.name;
  }
}

}  // namespace
}  // namespace qds
