/*
 * Checks that index keys built from numbers, dates, strings and logicals sort bytewise in the
 * order of their values, and that number keys decode again. Number and date tests feed ascending
 * lists to ExpectOrdered, which encodes neighbours and compares the two keys. Literal keys then
 * pin the exact bytes, which ordering alone would not fix.
 */
#include "host/workarea/index_key.h"

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/date_functions.h"

namespace qds {
namespace {

// Ascending values, equal neighbours allowed: negative, zero, fractions, large.
const std::vector<double> kNumbers = {-99999.99, -1000.5, -1000, -999.99, -12.5, -1,   -0.5, -0.01, -0.0,     0,
                                      0.01,      0.5,     1,     9.99,    10,    12.5, 99.5, 1000,  65536.25, 99999.99};

// The encodings of `values` sort as the values do, byte by byte.
void ExpectOrdered(const std::vector<double>& values, const std::function<std::string(double)>& encode) {
  for (size_t i = 1; i < values.size(); ++i) {
    std::string a = encode(values[i - 1]);
    std::string b = encode(values[i]);
    // -0.0 and 0 compare equal as doubles, so they must share one key although their bits differ.
    if (values[i - 1] == values[i]) {
      EXPECT_EQ(a, b) << values[i - 1] << " and " << values[i];
    } else {
      // std::string compares bytes as unsigned, so a key byte such as 0xBF ranks above 0x40.
      EXPECT_LT(a, b) << values[i - 1] << " and " << values[i];
    }
  }
}

TEST(IndexKeyTest, NtxNumbersSortAsNumbersAndReadBack) {
  ExpectOrdered(kNumbers, [](double v) { return NtxNumberKey(v, 10, 2); });
  for (double v : kNumbers) {
    std::string key = NtxNumberKey(v, 10, 2);
    EXPECT_EQ(key.size(), 10u);
    EXPECT_DOUBLE_EQ(NtxKeyNumber(key), v) << key;
  }
  // In a negative key each digit byte c becomes 0x5C - c: '1' (0x31) turns into '+' (0x2B), '9'
  // into '#', while '.' maps to itself. Larger magnitudes thus sort lower, and below '0'. A value
  // too wide for the length is held at nines, and -0.004 rounds to the plain zero key.
  struct Case {
    double value;
    int length;
    int decimals;
    const char* key;
  } cases[] = {
      {12.5, 7, 2, "0012.50"}, {-12.5, 7, 2, ",,+*.',"}, {0, 4, 0, "0000"},      {-0.0, 4, 0, "0000"},
      {7, 3, 0, "007"},        {-7, 3, 0, ",,%"},        {123456, 4, 0, "9999"}, {-123456, 4, 0, "####"},
      {0.004, 5, 2, "00.00"},  {-0.004, 5, 2, "00.00"},  {2.345, 5, 1, "002.3"},
  };
  for (const Case& c : cases) EXPECT_EQ(NtxNumberKey(c.value, c.length, c.decimals), c.key) << c.value;
}

TEST(IndexKeyTest, CdxNumbersSortAsNumbersAndReadBack) {
  std::vector<double> values = kNumbers;
  // These magnitudes suit only the CDX test: in a 10-byte NTX key 1e20 and 1e300 would both become
  // nines and tie.
  values.insert(values.begin(), {-1e300, -1e20});
  values.insert(values.end(), {1e20, 1e300});
  ExpectOrdered(values, CdxNumberKey);
  for (double v : values) {
    std::string key = CdxNumberKey(v);
    EXPECT_EQ(key.size(), 8u);
    // Equality is exact here because the 8 bytes hold the whole double, with no rounding to
    // decimals.
    EXPECT_EQ(CdxKeyNumber(key), v == 0 ? 0.0 : v);
  }
  EXPECT_EQ(CdxNumberKey(-0.0), CdxNumberKey(0.0));
  // 1.0 is 3F F0 and six zero bytes, high byte first; setting the top bit gives BF. The explicit
  // length 8 keeps the embedded zeros.
  EXPECT_EQ(CdxNumberKey(1.0), std::string("\xBF\xF0\0\0\0\0\0\0", 8));
}

TEST(IndexKeyTest, DatesSortAsDaysAndTheEmptyDateFirst) {
  std::vector<double> days = {0,
                              static_cast<double>(JulianFromYMD(1, 1, 1)),
                              static_cast<double>(JulianFromYMD(1899, 12, 31)),
                              static_cast<double>(JulianFromYMD(2000, 1, 1)),
                              static_cast<double>(JulianFromYMD(2000, 1, 2)),
                              static_cast<double>(JulianFromYMD(9999, 12, 31))};
  // Day 0 becomes eight blanks, and a blank (0x20) sorts below any digit.
  ExpectOrdered(days, [](double d) { return NtxDateKey(static_cast<int32_t>(d)); });
  ExpectOrdered(days, [](double d) { return CdxDateKey(static_cast<int32_t>(d)); });
  EXPECT_EQ(NtxDateKey(JulianFromYMD(2024, 2, 29)), "20240229");
  EXPECT_EQ(NtxDateKey(0), "        ");
  // A CDX date key is decoded as a number key, giving back the day number.
  EXPECT_EQ(CdxKeyNumber(CdxDateKey(2451545)), 2451545.0);
}

TEST(IndexKeyTest, StringsArePaddedOrCutAndLogicalsAreLetters) {
  EXPECT_EQ(StringKey("AB", 5), "AB   ");
  EXPECT_EQ(StringKey("ABCDEFG", 5), "ABCDE");
  EXPECT_EQ(StringKey("", 3), "   ");
  EXPECT_LT(StringKey("AB", 4), StringKey("AB!", 4));  // a blank sorts below every printable byte
  EXPECT_LT(LogicalKey(false), LogicalKey(true));
  EXPECT_EQ(LogicalKey(true), "T");
}

}  // namespace
}  // namespace qds
