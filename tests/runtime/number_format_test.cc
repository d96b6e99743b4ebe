/*
 * Checks how numbers become text and are read back, how they are rounded, and how the numeric
 * script functions answer. Tables of cases are run either straight against the C++ functions or
 * through Call and CallError, which look the function up by name first. Results that are values go
 * through ExpectSame, since a LONG 5 and a FLOAT 5.00 are equal in amount but print differently.
 * Formatting and parsing read the separator settings, which tests change, so the fixture resets
 * them around each test.
 */
#include "host/runtime/number_format.h"

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtime/function_call.h"

#include "host/runtime/date_functions.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"

namespace qds {
namespace {

// Same kind, same value and, for a FLOAT, the same decimals.
void ExpectSame(const Usual& got, const Usual& want, const std::string& what) {
  // The kind is compared apart from the value, so a FLOAT 3 where a LONG 3 is wanted is reported
  // as a wrong kind.
  EXPECT_EQ(got.TypeNumber(), want.TypeNumber()) << what;
  EXPECT_TRUE(ExactEquals(got, want)) << what << ": got " << AsString(got) << ", want " << AsString(want);
  if (want.IsFloat()) {
    EXPECT_EQ(got.FloatDecimals(), want.FloatDecimals()) << what;
  }
}

// A length of 0 means that the value carries no width of its own: F(1.5, 0, 2) prints in the
// default 13 columns, F(1.5, 6, 2) in 6.
Usual F(double v, int len, int dec) { return Usual::Float(v, len, dec); }

// Resetting in SetUp as well as TearDown keeps a test independent of separators set before it and
// stops its own from reaching later tests.
class NumberFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
};

// In the table, -1 stands for a length or decimals not given, so the value's own apply. Without a
// length the whole part gets ten columns and the decimals are added: 1.5 with 2 decimals takes 10
// + 1 + 2 = 13. A length without decimals rounds to a whole number, as 3.7 in 5 columns gives "
// 4". Text that does not fit becomes asterisks across the full width, and so do infinity and NaN.
TEST_F(NumberFormatTest, StrWidthsRoundingAndOverflow) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    // The ties are chosen with care: the double nearest 2.675 lies slightly below it, yet 2.68 is
    // wanted, so rounding must follow the decimal value and not the raw binary one. A result that
    // rounds to zero loses its sign, as -0.001 does.
    Usual n;
    int length, decimals;
    const char* want;
  } cases[] = {
      {Usual(123), -1, -1, "       123"},
      {Usual(-5), -1, -1, "        -5"},
      {Usual(INT_MIN), -1, -1, "-2147483648"},
      {F(1.5, 0, 2), -1, -1, "         1.50"},
      {F(1.5, 6, 2), -1, -1, "  1.50"},
      {F(123.456, 5, 2), -1, -1, "*****"},
      {F(1e15, 0, 0), -1, -1, "1000000000000000"},
      {F(3.7, 0, 1), 5, -1, "    4"},
      {F(-3.5, 0, 1), 5, -1, "   -4"},
      {F(2.5, 0, 1), 3, -1, "  3"},
      {F(2.675, 0, 3), 10, 2, "      2.68"},
      {F(1.005, 0, 3), 6, 2, "  1.01"},
      {F(-2.675, 0, 3), 7, 2, "  -2.68"},
      {F(-0.001, 0, 3), 6, 2, "  0.00"},
      {Usual(123456), 5, -1, "*****"},
      {Usual(-1234), 4, -1, "****"},
      {Usual(1234), 4, -1, "1234"},
      {F(0.5, 0, 1), 1, -1, "1"},
      {F(12.345, 0, 3), 6, 1, "  12.3"},
      {F(99.96, 0, 2), 5, 1, "100.0"},
      {F(99.96, 0, 2), 4, 1, "****"},
      {Usual(5), 8, 2, "    5.00"},
      {F(0.1 + 0.2, 0, 2), 5, 2, " 0.30"},
      {F(1.5, 0, 2), -1, 1, "         1.5"},
      {Usual(7), 0, -1, "         7"},
      {F(inf, 0, 0), -1, -1, "**********"},
      {F(std::nan(""), 6, 2), -1, -1, "******"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(c.n, c.length, c.decimals), c.want) << AsString(c.n) << " " << c.length << " " << c.decimals;
  }
}

// Decimals of few places (the common case, formatted without the general
// conversion) print exactly: n / 10^k written with k decimals is n's digits
// with the point k places from the right.
TEST_F(NumberFormatTest, StrPrintsShortDecimalsExactly) {
  // The fixed seed makes the 20000 cases the same on each run, so a failure can be repeated.
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The high bits are used because the low bits of such a generator repeat after short periods.
    return state >> 33;
  };
  static constexpr double kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  for (int i = 0; i < 20000; ++i) {
    // k runs from 0 to 6, matching the seven entries of kPow10.
    const int k = static_cast<int>(next() % 7);
    const int64_t n = static_cast<int64_t>(next() % 1000000000) - 500000000;
    std::string digits = std::to_string(n < 0 ? -n : n);
    // Zeros are added in front until one digit is left of the point. For n = 5 and k = 3, "5"
    // becomes "0005", which is then split into "0" and ".005".
    if (digits.size() <= static_cast<size_t>(k)) digits.insert(0, static_cast<size_t>(k) + 1 - digits.size(), '0');
    std::string expected = (n < 0 ? "-" : "") + digits.substr(0, digits.size() - static_cast<size_t>(k));
    if (k > 0) expected += "." + digits.substr(digits.size() - static_cast<size_t>(k));
    if (n == 0 || expected.find_first_not_of("-0.") == std::string::npos) continue;  // no negative zero
    // Both n and the power of ten are exact as doubles, so this single division gives the double
    // nearest to the decimal that is expected.
    const double v = static_cast<double>(n) / kPow10[k];
    // The longest expected text has a sign, nine digits and a point, 11 characters, so a width of
    // 30 cannot overflow into asterisks; AllTrim then removes the padding.
    EXPECT_EQ(AllTrim(Str(Usual(v), 30, k)), expected) << n << " / 10^" << k;
  }
}

TEST_F(NumberFormatTest, StrWritesTheDecimalSeparatorSetting) {
  SetDecimalSep(',');
  EXPECT_EQ(Str(F(1.5, 0, 2), 5, 2), " 1,50");
  EXPECT_EQ(NTrim(F(-0.25, 0, 2)), "-0,25");
}

// StrZero keeps the sign in the first column and counts it in the length, so -5 in 5 columns is
// "-0005" and not "000-5".
TEST_F(NumberFormatTest, NTrimAndStrZero) {
  EXPECT_EQ(NTrim(F(1.5, 0, 2)), "1.50");
  EXPECT_EQ(NTrim(Usual(42)), "42");
  EXPECT_EQ(NTrim(Usual(-7)), "-7");
  EXPECT_EQ(NTrim(F(0.25, 0, 2)), "0.25");
  EXPECT_EQ(StrZero(Usual(5), 4), "0005");
  EXPECT_EQ(StrZero(Usual(-5), 5), "-0005");
  EXPECT_EQ(StrZero(F(1.5, 0, 2), 6, 2), "001.50");
  EXPECT_EQ(StrZero(Usual(12345), 3), "***");
  EXPECT_EQ(StrZero(Usual(7)), "0000000007");
  EXPECT_EQ(StrZero(Usual(-12), 3), "-12");
}

// Reading skips leading blanks and tabs and stops at the first character that cannot continue the
// number, so "1e3" is 1. Digits after the point make a FLOAT with that many decimals, while "12."
// stays a LONG. A whole number too big for a LONG, such as 99999999999, becomes a FLOAT with no
// decimals.
TEST_F(NumberFormatTest, ValReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    Usual want;
  } cases[] = {
      {"12.50", F(12.5, 0, 2)},
      {"12", Usual(12)},
      {"  -3", Usual(-3)},
      {"+4", Usual(4)},
      {"12abc", Usual(12)},
      {"abc", Usual(0)},
      {"", Usual(0)},
      {".5", F(0.5, 0, 1)},
      {"1,5", Usual(1)},
      {"-", Usual(0)},
      {"1e3", Usual(1)},
      {"99999999999", F(99999999999.0, 0, 0)},
      {"-0.125x", F(-0.125, 0, 3)},
      {"\t7", Usual(7)},
      {"12.", Usual(12)},
  };
  for (const Case& c : cases) ExpectSame(Val(c.text), c.want, c.text);
}

// With a comma as the separator a point ends the number, so "1.5" reads as 1.
TEST_F(NumberFormatTest, ValHonoursTheDecimalSeparatorSetting) {
  SetDecimalSep(',');
  ExpectSame(Val("1,5"), F(1.5, 0, 1), "1,5");
  ExpectSame(Val("1.5"), Usual(1), "1.5");
}

TEST_F(NumberFormatTest, ValReadsBackWhatStrWrites) {
  for (double v : {0.0, 1.25, -3.5, 1234.5678, -0.0625}) {
    for (int dec : {0, 2, 4}) {
      // Rounding first makes n the value that Str prints, so the comparison afterwards measures
      // the round trip and not the digits dropped by formatting.
      Usual n = F(RoundHalfAway(v, dec), 0, dec);
      Usual back = Val(Str(n));
      EXPECT_DOUBLE_EQ(back.AsDouble(), n.AsDouble()) << v << " " << dec;
      // With no decimals the text has no point and Val answers a LONG; FloatDecimals has to give 0
      // for that kind as well.
      EXPECT_EQ(back.FloatDecimals(), dec) << v << " " << dec;
    }
  }
}

// Rounding to 0 decimals gives a LONG when the result fits, while 3e10 stays a FLOAT. Negative
// decimals round left of the point: -1250 at -2 is -12.5 hundreds, which goes away from zero to
// -1300.
TEST_F(NumberFormatTest, RoundHalfAwayFromZero) {
  struct Case {
    Usual n;
    int decimals;
    Usual want;
  } cases[] = {
      {F(2.5, 0, 1), 0, Usual(3)},        {F(-2.5, 0, 1), 0, Usual(-3)},         {F(2.675, 0, 3), 2, F(2.68, 0, 2)},
      {F(0.125, 0, 3), 2, F(0.13, 0, 2)}, {F(1.23456, 0, 5), 3, F(1.235, 0, 3)}, {Usual(1234), -2, Usual(1200)},
      {Usual(-1250), -2, Usual(-1300)},   {Usual(5), 2, F(5.0, 0, 2)},           {Usual(5), 0, Usual(5)},
      {F(3e10, 0, 0), 0, F(3e10, 0, 0)},  {F(1.5e-7, 0, 8), 6, F(0.0, 0, 6)},    {F(9.995, 0, 3), 2, F(10.0, 0, 2)},
  };
  for (const Case& c : cases) ExpectSame(Round(c.n, c.decimals), c.want, AsString(c.n));
  EXPECT_TRUE(std::isinf(RoundHalfAway(std::numeric_limits<double>::infinity(), 2)));
}

// The value itself stays 1.236; rounding to 1.24 happens when Str prints it. A length of -1 keeps
// the length the value already has, here 8.
TEST_F(NumberFormatTest, FloatFormatGivesLengthAndDecimalsWithoutRounding) {
  Usual f = FloatFormat(Usual(3), 10, 2);
  EXPECT_TRUE(f.IsFloat());
  EXPECT_EQ(f.FloatLength(), 10);
  EXPECT_EQ(f.FloatDecimals(), 2);
  EXPECT_EQ(Str(f), "      3.00");
  Usual g = FloatFormat(F(1.236, 0, 3), 5, 2);
  EXPECT_DOUBLE_EQ(g.AsDouble(), 1.236);
  EXPECT_EQ(Str(g), " 1.24");
  Usual kept = FloatFormat(F(1.5, 8, 3), -1, 1);
  EXPECT_EQ(kept.FloatLength(), 8);
  EXPECT_EQ(kept.FloatDecimals(), 1);
}

// A plain picture lets a literal take the place of a character, so "abcde" through "XX-XX" loses
// its c; with @R literals are inserted and nothing is lost. The sign of a number needs a column:
// -123 fits "9,999" because the comma's place is free, but -1234 does not. On overflow a comma
// turns into an asterisk while the decimal point stays.
TEST_F(NumberFormatTest, TransformPictures) {
  struct Case {
    Usual value;
    const char* picture;
    const char* want;
  } cases[] = {
      {Usual("abc"), "@!", "ABC"},
      {Usual("abcd"), "!X!X", "AbCd"},
      {Usual("ab"), "XXXX", "ab  "},
      {Usual("abcdef"), "XXX", "abc"},
      {Usual("abc"), "@! XX", "AB"},
      {Usual("1234567890"), "@R (999) 999-9999", "(123) 456-7890"},
      {Usual("abcde"), "XX-XX", "ab-de"},
      {Usual("abc"), "", "abc"},
      {F(1234.5, 0, 1), "9,999.99", "1,234.50"},
      {Usual(5), "9,999", "    5"},
      {Usual(-5), "999", " -5"},
      {Usual(-123), "999", "***"},
      {Usual(-123), "9,999", " -123"},
      {Usual(-1234), "99,999", "-1,234"},
      {Usual(-1234), "9,999", "*****"},
      {Usual(12345), "999", "***"},
      {F(1234.5, 0, 1), "99.99", "**.**"},
      {Usual(0), "@Z 999", "   "},
      {Usual(7), "@Z 999", "  7"},
      {F(1.5, 0, 1), "99.9", " 1.5"},
      {F(0.5, 0, 1), ".99", ".50"},
      {F(2.675, 0, 3), "9.99", "2.68"},
      {Usual(42), "@B 9999", "42  "},
      {Usual(42), "", "        42"},
      {Usual(true), "L", "T"},
      {Usual(false), "Y", "N"},
      {Usual(true), "", "T"},
      {Usual(), "XX", ""},
      {Usual::Date(JulianFromYMD(2024, 2, 29)), "", "02/29/2024"},
      {Usual::Date(JulianFromYMD(2024, 2, 29)), "@D", "02/29/2024"},
  };
  for (const Case& c : cases) EXPECT_EQ(Transform(c.value, c.picture), c.want) << AsString(c.value) << " " << c.picture;
}

// In the picture the comma and point keep their fixed roles; the settings decide just what is
// written in their places.
TEST_F(NumberFormatTest, TransformUsesTheSeparatorSettings) {
  SetDecimalSep(',');
  SetThousandSep('.');
  EXPECT_EQ(Transform(F(1234.5, 0, 1), "9,999.99"), "1.234,50");
}

// Mod takes the sign of the divisor: -1 by 3 is 2, and 1 by -3 is -2. Int cuts toward zero, so
// -3.7 gives -3. Abs of INT_MIN is 2147483648, one more than a LONG holds, so it answers a FLOAT.
TEST_F(NumberFormatTest, NumericScriptFunctions) {
  Usual d1 = Usual::Date(JulianFromYMD(2024, 1, 1)), d2 = Usual::Date(JulianFromYMD(2024, 6, 1));
  struct Case {
    const char* name;
    std::vector<Usual> args;
    Usual want;
  } cases[] = {
      {"Str", {123, 5}, "  123"},
      {"Str", {F(2.5, 0, 1), 5, 1}, "  2.5"},
      {"Str", {5, 4, -1}, "   5"},
      {"StrZero", {5, 3}, "005"},
      {"NTrim", {F(1.5, 0, 2)}, "1.50"},
      {"Val", {"3.25"}, F(3.25, 0, 2)},
      {"Transform", {"ab", "@!"}, "AB"},
      {"Transform", {12, Usual()}, "        12"},
      {"Int", {F(3.7, 0, 1)}, Usual(3)},
      {"Int", {F(-3.7, 0, 1)}, Usual(-3)},
      {"Int", {F(5e10, 0, 0)}, F(5e10, 0, 0)},
      {"Int", {9}, Usual(9)},
      {"Abs", {-5}, Usual(5)},
      {"Abs", {INT_MIN}, F(2147483648.0, 0, 0)},
      {"Abs", {F(-1.5, 6, 2)}, F(1.5, 6, 2)},
      {"Round", {F(2.345, 0, 3), 2}, F(2.35, 0, 2)},
      {"Round", {F(2.5, 0, 1)}, Usual(3)},
      {"Frac", {F(3.25, 0, 2)}, F(0.25, 0, 2)},
      {"Frac", {F(-3.25, 0, 2)}, F(-0.25, 0, 2)},
      {"Frac", {7}, F(0.0, 0, 0)},
      {"Min", {3, 5}, Usual(3)},
      {"Max", {3, F(5.5, 0, 1)}, F(5.5, 0, 1)},
      {"Min", {"b", "a"}, "a"},
      {"Max", {d1, d2}, d2},
      {"Min", {d1, d2}, d1},
      {"Mod", {7, 3}, Usual(1)},
      {"Mod", {-1, 3}, Usual(2)},
      {"Mod", {1, -3}, Usual(-2)},
      {"Mod", {6, 3}, Usual(0)},
      {"Mod", {F(7.5, 0, 1), 2}, F(1.5, 0, 1)},
      {"Mod", {F(-7.5, 0, 1), 2}, F(0.5, 0, 1)},
      {"Sqrt", {16}, F(4.0, 0, 2)},
      {"Sqrt", {-4}, F(0.0, 0, 2)},
      {"Exp", {0}, F(1.0, 0, 2)},
      {"POW", {2, 10}, F(1024.0, 0, 2)},
      {"FloatFormat", {3, 8, 3}, F(3.0, 8, 3)},
  };
  for (const Case& c : cases) ExpectSame(Call(c.name, c.args), c.want, c.name);
  EXPECT_NEAR(Call("Log", {Call("Exp", {1})}).AsDouble(), 1.0, 1e-12);
  EXPECT_EQ(Call("FloatFormat", {F(2.0, 9, 4)}).FloatLength(), 9);
}

// A wrong kind or a missing argument gives EG_ARG, a zero divisor EG_ZERODIV, and a number outside
// the function's domain EG_NUMERR.
TEST_F(NumberFormatTest, BadNumericInputRaises) {
  struct Case {
    const char* name;
    std::vector<Usual> args;
    int genCode;
  } cases[] = {
      {"Str", {"1"}, EG_ARG},
      {"Str", {1, "5"}, EG_ARG},
      {"Str", {1, 5, true}, EG_ARG},
      {"StrZero", {Usual()}, EG_ARG},
      {"NTrim", {"1"}, EG_ARG},
      {"Val", {12}, EG_ARG},
      {"Transform", {1, 2}, EG_ARG},
      {"Int", {"1"}, EG_ARG},
      {"Abs", {Usual()}, EG_ARG},
      {"Round", {"1", 2}, EG_ARG},
      {"Round", {1, "2"}, EG_ARG},
      {"Frac", {true}, EG_ARG},
      {"Min", {1, "a"}, EG_ARG},
      {"Max", {NewArray(1), 1}, EG_ARG},
      {"Max", {1}, EG_ARG},
      {"Mod", {5, 0}, EG_ZERODIV},
      {"Mod", {"5", 2}, EG_ARG},
      {"Sqrt", {"4"}, EG_ARG},
      {"Log", {0}, EG_NUMERR},
      {"Log", {-1}, EG_NUMERR},
      {"POW", {-8, F(0.5, 0, 1)}, EG_NUMERR},
      {"POW", {2}, EG_ARG},
      {"FloatFormat", {"1", 2, 1}, EG_ARG},
      {"Exp", {"1"}, EG_ARG},
  };
  for (const Case& c : cases) {
    Ref<Error> e = CallError(c.name, c.args);
    // CallError has already recorded a failure when it returns null, so the loop just goes on to
    // the next case.
    if (e) {
      EXPECT_EQ(e->genCode.AsLong(), c.genCode) << c.name;
    }
  }
  Usual recovered;
  EXPECT_FALSE(Recover([] { Round(Usual("x"), 2); }, &recovered)) << "the C++ entry checks too";
  EXPECT_FALSE(Recover([] { Str(Usual("x")); }, &recovered));
}

TEST_F(NumberFormatTest, RegisteredNames) {
  for (const char* name : {"Str", "NTrim", "StrZero", "Val", "Transform", "Int", "Abs", "Round", "Frac", "Min", "Max",
                           "Mod", "Sqrt", "Exp", "Log", "POW", "FloatFormat"}) {
    EXPECT_NE(FindFunction(Symbol(name)), nullptr) << name;
  }
}

}  // namespace
}  // namespace qds
