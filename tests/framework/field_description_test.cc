/*
 * Checks how a FieldSpec stores and defaults its type, length and decimals, how Transform turns a
 * value into text, and which values Validate accepts. Validate returns a yes or no and leaves the
 * reason for a refusal in Status(), which is Nil again after a value is accepted. Bad constructor
 * arguments raise an error instead. The rules are laid out as tables of cases, and for numbers a
 * sweep ties Validate to Str, so the two must change together.
 */
#include "host/framework/field_description.h"

#include <gtest/gtest.h>

#include "host/runtime/date_functions.h"
#include "host/runtime/number_format.h"
#include "tests/framework/client_test_support.h"

namespace qds {
namespace {

using testing::HostTest;
using testing::RaisedBy;

class FieldSpecTest : public HostTest {};

TEST_F(FieldSpecTest, InitKeepsTypeLengthDecimalsAndLabel) {
  // The type is stored in upper case. The label keeps "Price" as its caption and derives the
  // upper-case symbol from it.
  Ref<FieldSpec> spec = MakeFieldSpec(Usual("Price"), Usual("n"), Usual(10), Usual(2));
  EXPECT_EQ(spec->ValType().AsString(), "N");
  EXPECT_EQ(spec->Length(), 10);
  EXPECT_EQ(spec->Decimals(), 2);
  ASSERT_TRUE(spec->HyperLabel());
  EXPECT_EQ(spec->HyperLabel()->NameSym(), Symbol("PRICE"));
  EXPECT_EQ(spec->HyperLabel()->Caption().AsString(), "Price");
}

TEST_F(FieldSpecTest, DefaultLengthsByType) {
  const struct {
    const char* type;
    // Dates, logicals and memos have a usual length of their own. For C, N and a type it does not
    // know, such as Q, the length stays 0 until it is given; the unknown type is kept and not
    // refused.
    int length;
  } cases[] = {{"D", 8}, {"L", 1}, {"M", 10}, {"C", 0}, {"N", 0}, {"Q", 0}};
  for (const auto& c : cases) {
    Ref<FieldSpec> spec = MakeFieldSpec(Usual("f"), Usual(c.type));
    EXPECT_EQ(spec->Length(), c.length) << c.type;
    EXPECT_EQ(spec->Decimals(), 0) << c.type;
    EXPECT_EQ(spec->ValType().AsString(), c.type);
  }
}

TEST_F(FieldSpecTest, BadArgumentsRaise) {
  const struct {
    // Each row has one bad argument: an empty type, a type that is no string, a negative length, a
    // length given as text, and negative decimals.
    Usual type, length, decimals;
  } cases[] = {
      {Usual(""), Usual(5), Usual(0)},    {Usual(3), Usual(5), Usual(0)},    {Usual("C"), Usual(-1), Usual(0)},
      {Usual("C"), Usual("5"), Usual(0)}, {Usual("N"), Usual(5), Usual(-2)},
  };
  for (const auto& c : cases) {
    Ref<Error> e = RaisedBy([&] { MakeFieldSpec(Usual("f"), c.type, c.length, c.decimals); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
  }
}

TEST_F(FieldSpecTest, TransformByTypeLengthAndDecimals) {
  const int32_t day = JulianFromYMD(2024, 12, 31);
  // Strings are padded or cut to the length, but a number in a C field is printed as it is, so 12
  // in width 4 stays "12". Memo text is never cut. Nil prints as the type's empty value: blanks, 0
  // or F. A number that does not fit gives asterisks: 123456 with one decimal needs eight places
  // and has five. Dates print in ten places although their length is 8.
  const struct {
    const char* type;
    int length, decimals;
    Usual value;
    std::string expected;
  } cases[] = {
      {"C", 5, 0, Usual("ab"), "ab   "},
      {"C", 3, 0, Usual("abcdef"), "abc"},
      {"C", 4, 0, Usual(), "    "},
      {"C", 4, 0, Usual(12), "12"},
      {"M", 10, 0, Usual("a memo longer than ten"), "a memo longer than ten"},
      {"N", 8, 2, Usual(3.14159), "    3.14"},
      {"N", 6, 1, Usual(-2.5), "  -2.5"},
      {"N", 5, 1, Usual(123456), "*****"},
      {"N", 6, 0, Usual(), "     0"},
      {"D", 8, 0, Usual::Date(day), "12/31/2024"},
      {"D", 8, 0, Usual::NullDate(), "  /  /    "},
      {"L", 1, 0, Usual(true), "T"},
      {"L", 1, 0, Usual(), "F"},
      {"X", 3, 0, Usual("xyz"), "xyz"},
  };
  for (const auto& c : cases) {
    Ref<FieldSpec> spec = MakeFieldSpec(Usual("f"), Usual(c.type), Usual(c.length), Usual(c.decimals));
    Usual text = spec->Transform(c.value);
    ASSERT_TRUE(text.IsString()) << c.type;
    EXPECT_EQ(text.AsString(), c.expected) << c.type << " " << c.length;
  }
}

TEST_F(FieldSpecTest, ValidateRefusesWrongKindsAndWidths) {
  // The sign and the decimal point count towards a number's width: -12.5 fills N 5,1 exactly,
  // while 1234.5 needs six places. Kinds are not converted, so "12" is no number, 0 is no logical
  // and "20240101" is no date. Memos and unknown types accept values of another kind and of any
  // length shown here.
  const struct {
    const char* type;
    int length, decimals;
    Usual value;
    bool accepted;
  } cases[] = {
      {"C", 5, 0, Usual("abcde"), true},
      {"C", 5, 0, Usual("abcdef"), false},
      {"C", 5, 0, Usual(5), false},
      {"C", 5, 0, Usual(), true},
      {"N", 5, 1, Usual(123.4), true},
      {"N", 5, 1, Usual(-12.5), true},
      {"N", 5, 1, Usual(1234.5), false},
      {"N", 3, 0, Usual(999), true},
      {"N", 3, 0, Usual(1000), false},
      {"N", 5, 0, Usual("12"), false},
      {"D", 8, 0, Usual::Date(2460000), true},
      {"D", 8, 0, Usual("20240101"), false},
      {"L", 1, 0, Usual(false), true},
      {"L", 1, 0, Usual(0), false},
      {"M", 10, 0, Usual(3), true},
      {"M", 10, 0, Usual("longer than the memo width"), true},
      {"X", 1, 0, Usual(3.5), true},
  };
  for (const auto& c : cases) {
    Ref<FieldSpec> spec = MakeFieldSpec(Usual("f"), Usual(c.type), Usual(c.length), Usual(c.decimals));
    EXPECT_EQ(spec->Validate(c.value), c.accepted) << c.type << " " << c.length << "," << c.decimals;
    if (c.accepted) {
      EXPECT_TRUE(spec->Status().IsNil());
    } else {
      ASSERT_TRUE(spec->Status().IsObject());
      EXPECT_FALSE(IVarGet(spec->Status(), Symbol("Description")).AsString().empty());
    }
  }
}

// A number fits exactly when Str at the field's width and decimals prints
// no asterisks, also at the edges where rounding adds a digit or a sign
// takes the last place.
TEST_F(FieldSpecTest, NumberFitsExactlyWhenStrPrintsNoAsterisks) {
  // Many of these sit where rounding changes the width. With no decimals 9.5 becomes 10 and needs
  // two places, and -9 needs a second place for its sign.
  const double values[] = {0,     0.004,  0.005, 0.5,   -0.5,    1,       9,       9.4,      9.5,    -9,
                           -9.5,  9.94,   9.95,  9.995, 99,      99.5,    -99,     99.9949,  99.995, 100,
                           999.9, 999.95, 1e4,   -1e4,  12345.6, -1234.5, 99999.5, 123456.7, 1e9,    -1e12};
  // The sweep includes widths too small for their decimals, such as length 2 with 4 decimals,
  // where Validate must still agree with Str.
  for (int length = 1; length <= 12; ++length) {
    for (int decimals = 0; decimals <= 4; ++decimals) {
      Ref<FieldSpec> spec = MakeFieldSpec(Usual("f"), Usual("N"), Usual(length), Usual(decimals));
      for (double v : values) {
        const bool fits = Str(Usual(v), length, decimals).find('*') == std::string::npos;
        EXPECT_EQ(spec->Validate(Usual(v)), fits) << v << " in " << length << "," << decimals;
      }
      // The values above are all doubles; this one is an integer, which has to follow the same
      // rule.
      EXPECT_EQ(spec->Validate(Usual(7)), Str(Usual(7), length, decimals).find('*') == std::string::npos);
    }
  }
}

TEST_F(FieldSpecTest, AcceptanceClearsAnEarlierRefusal) {
  Ref<FieldSpec> spec = MakeFieldSpec(Usual("f"), Usual("C"), Usual(2));
  // Both calls use the same object, because the point is that Status() does not carry the old
  // refusal over.
  EXPECT_FALSE(spec->Validate(Usual("abc")));
  EXPECT_FALSE(spec->Status().IsNil());
  EXPECT_TRUE(spec->Validate(Usual("ab")));
  EXPECT_TRUE(spec->Status().IsNil());
}

TEST_F(FieldSpecTest, LateBoundMessages) {
  // The arguments go in the order name, type, length, decimals, the same as for MakeFieldSpec.
  Usual args[4] = {Usual("Qty"), Usual("N"), Usual(4), Usual(0)};
  Usual spec = CreateInstance(Symbol("FieldSpec"), Args(args, 4));
  EXPECT_EQ(IVarGet(spec, Symbol("ValType")).AsString(), "N");
  EXPECT_EQ(IVarGet(spec, Symbol("Length")).AsLong(), 4);
  EXPECT_EQ(IVarGet(spec, Symbol("Decimals")).AsLong(), 0);
  EXPECT_EQ(SendWith(spec, Symbol("Transform"), 7).AsString(), "   7");
  // Five digits do not fit a length of 4. The refusal comes back as a logical value and does not
  // raise.
  EXPECT_FALSE(SendWith(spec, Symbol("Validate"), 12345).AsLogic());
  EXPECT_EQ(IVarGet(IVarGet(spec, Symbol("HyperLabel")), Symbol("NameSym")).AsSymbol(), Symbol("QTY"));
}

}  // namespace
}  // namespace qds
