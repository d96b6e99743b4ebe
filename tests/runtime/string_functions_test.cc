/*
 * Checks the string functions twice, first as C++ calls and then by name through the function
 * table, as scripts reach them. The two layers differ in places, for instance in what a negative
 * count means, so agreement in one does not prove the other. Later tests look at what surrounds a
 * result: whether an unchanged string is shared, what an argument error records, how an error
 * block can supply the answer, and what happens above the length limit. The fixture resets the
 * settings around each test, because AsString of a date depends on them.
 */
#include "host/runtime/string_functions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtime/function_call.h"

#include "host/runtime/codeblock.h"
#include "host/runtime/date_functions.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/operators.h"
#include "host/runtime/settings.h"

namespace qds {
namespace {

// AsStringOfEveryKind changes the date format and does not put it back itself; the reset in
// TearDown does that.
class StringFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
};

// Text that is too long loses its right end in all three functions, PadL included. When PadC has
// an odd number of blanks to share, the extra one goes to the right: "ab" in 5 gets one before and
// two after.
TEST_F(StringFunctionsTest, PaddingPadsOrCutsToTheLength) {
  EXPECT_EQ(PadR("ab", 4), "ab  ");
  EXPECT_EQ(PadR("abcdef", 3), "abc");
  EXPECT_EQ(PadR("", 2, '.'), "..");
  EXPECT_EQ(PadL("ab", 4, '*'), "**ab");
  EXPECT_EQ(PadL("abcdef", 3), "abc");
  EXPECT_EQ(PadC("ab", 5), " ab  ");
  EXPECT_EQ(PadC("abc", 7, '-'), "--abc--");
  EXPECT_EQ(PadC("abcdef", 2), "ab");
  EXPECT_EQ(PadR("abc", 0), "");
}

// A tab is not a blank here: it stays, and it also protects the blanks on its inner side.
TEST_F(StringFunctionsTest, TrimsRemoveBlanksOnly) {
  EXPECT_EQ(AllTrim("  a b  "), "a b");
  EXPECT_EQ(RTrim("  a b  "), "  a b");
  EXPECT_EQ(LTrim("  a b  "), "a b  ");
  EXPECT_EQ(RTrim("\ta\t "), "\ta\t");
  EXPECT_EQ(AllTrim("    "), "");
  EXPECT_EQ(AllTrimView("x").size(), 1u);
}

// Positions count from 1, and a start of 0 acts as 1. A negative start counts from the end, so -3
// in "hello" is position 3 and gives "llo"; one that reaches before the string, such as -10,
// begins at the first character. A count of -1 takes the rest.
TEST_F(StringFunctionsTest, LeftRightAndSubStrFollowTheHostBounds) {
  struct Case {
    int64_t start, count;
    const char* want;
  } cases[] = {
      {2, 3, "ell"}, {0, -1, "hello"}, {-3, -1, "llo"}, {-10, 2, "he"}, {6, -1, ""},
      {5, 10, "o"},  {2, -1, "ello"},  {1, 0, ""},      {-1, 1, "o"},
  };
  for (const Case& c : cases) EXPECT_EQ(SubStr("hello", c.start, c.count), c.want) << c.start << "," << c.count;
  EXPECT_EQ(Left("hello", 2), "he");
  EXPECT_EQ(Left("hello", -1), "");
  EXPECT_EQ(Left("hello", 10), "hello");
  EXPECT_EQ(Right("hello", 2), "lo");
  EXPECT_EQ(Right("hello", 0), "");
  EXPECT_EQ(Right("hello", 99), "hello");
}

TEST_F(StringFunctionsTest, CaseMappingIsAsciiOnly) {
  // A hex escape takes in as many hex digits as follow it, so the letter after \xe9 must not be
  // one from a to f; z ends the escape.
  EXPECT_EQ(Upper("ab\xe9z1"), "AB\xe9Z1");
  EXPECT_EQ(Lower("AB\xc9Z1"), "ab\xc9z1");
  Usual already("ABC 1");
  // Equal data pointers show that a string already in capitals is handed back without a new
  // buffer.
  EXPECT_EQ(UpperUsual(already).AsString().data(), already.AsString().data()) << "shared, not copied";
  Usual lower("abc");
  EXPECT_EQ(UpperUsual(lower).AsString(), "ABC");
  EXPECT_EQ(LowerUsual(Usual("ABC")).AsString(), "abc");
  EXPECT_EQ(UpperUsual(Usual(5)).AsLong(), 5) << "other kinds pass unchanged";
}

// Positions count from 1 and 0 means not found. The empty string shows where the functions part:
// At and RAt answer 0, but InString answers true.
TEST_F(StringFunctionsTest, SearchFunctions) {
  EXPECT_EQ(At("lo", "hello lo"), 4);
  EXPECT_EQ(At("", "abc"), 0);
  EXPECT_EQ(At("x", "abc"), 0);
  EXPECT_EQ(RAt("lo", "hello lo"), 7);
  EXPECT_EQ(RAt("", "abc"), 0);
  EXPECT_TRUE(InString("ell", "hello"));
  EXPECT_TRUE(InString("", "abc"));
  EXPECT_FALSE(InString("z", "abc"));
  EXPECT_FALSE(InString("abcd", "abc"));
}

// Stuff removes characters from a position and puts the new text there: from "abcdef", 3
// characters at 2 are "bcd", which leaves "aXYef". A start beyond the end appends, and a negative
// count removes nothing.
TEST_F(StringFunctionsTest, BuildingFunctions) {
  EXPECT_EQ(Replicate("ab", 3), "ababab");
  EXPECT_EQ(Replicate("ab", -1), "");
  EXPECT_EQ(Space(3), "   ");
  EXPECT_EQ(Space(-2), "");
  EXPECT_EQ(Stuff("abcdef", 2, 3, "XY"), "aXYef");
  EXPECT_EQ(Stuff("abc", 0, 0, "X"), "Xabc");
  EXPECT_EQ(Stuff("abc", 10, 5, "X"), "abcX");
  EXPECT_EQ(Stuff("abc", 2, 99, ""), "a");
  EXPECT_EQ(Stuff("abc", 2, -1, "-"), "a-bc");
  EXPECT_EQ(LTOC(true), "T");
  EXPECT_EQ(LTOC(false), "F");
}

// `first` is the number of the first occurrence to replace and `count` how many, with -1 for the
// rest. Matches do not overlap: in "aaa" the first two letters become "b" and the last is left
// over, giving "ba". An empty search text changes nothing.
TEST_F(StringFunctionsTest, StrTranReplacesFromAnOccurrenceOn) {
  struct Case {
    const char *s, *search, *replace;
    int64_t first, count;
    const char* want;
  } cases[] = {
      {"aXbXc", "X", "-", 1, -1, "a-b-c"},  {"aXbXc", "X", "", 1, -1, "abc"}, {"aXbXc", "X", "-", 2, -1, "aXb-c"},
      {"aXbXcX", "X", "-", 2, 1, "aXb-cX"}, {"abc", "", "-", 1, -1, "abc"},   {"aaa", "aa", "b", 1, -1, "ba"},
      {"abc", "X", "-", 1, -1, "abc"},      {"aXb", "X", "-", 0, -1, "a-b"},  {"aXbX", "X", "--", 1, 0, "aXbX"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StrTran(c.s, c.search, c.replace, c.first, c.count), c.want) << c.s << " " << c.first << " " << c.count;
}

TEST_F(StringFunctionsTest, AsStringOfEveryKind) {
  SetDateFormat("dd.mm.yyyy");
  Usual sub(NewArray(3));
  struct Case {
    Usual value;
    const char* want;
  } cases[] = {
      {Usual(), "NIL"},
      {Usual(12), "12"},
      {Usual(-3), "-3"},
      {Usual::Float(1.5, 0, 2), "1.50"},
      {Usual::Float(2.0, 10, 0), "2"},
      {Usual::Date(JulianFromYMD(2024, 2, 1)), "01.02.2024"},
      {Usual::Date(0), "  .  .    "},
      {Usual(true), ".T."},
      {Usual(false), ".F."},
      {Usual(Symbol("abc")), "ABC"},
      {sub, "{[3]}"},
      {Usual::NullArray(), "NULL_ARRAY"},
      {Usual::NullObject(), "NULL_OBJECT"},
      {Usual(Ref<Object>(MakeError(EG_ARG, "x"))), "ERROR"},
      {MakeBlock([](Args) { return Usual(); }), "{||...}"},
      {Usual::Ptr(nullptr), "NULL_PTR"},
      {Usual("text"), "text"},
  };
  for (const Case& c : cases) EXPECT_EQ(AsString(c.value), c.want);
  EXPECT_EQ(AsString(Usual::Ptr(reinterpret_cast<void*>(0x1f0))), "0x1f0");
}

TEST_F(StringFunctionsTest, RegisteredUnderEveryCase) {
  EXPECT_NE(FindFunction(Symbol("Upper")), nullptr);
  // Both spellings have to find the same function, not merely some function each.
  EXPECT_EQ(FindFunction(Symbol("upper")), FindFunction(Symbol("UPPER")));
  for (const char* name :
       {"Upper", "Lower", "Trim", "RTrim", "LTrim",      "AllTrim", "Left",    "Right",     "SubStr",
        "Len",   "SLen",  "At",   "RAt",   "InString",   "CharPos", "Space",   "Replicate", "PadR",
        "PadL",  "PadC",  "Chr",  "Asc",   "CompString", "Stuff",   "StrTran", "AsString",  "LTOC"}) {
    EXPECT_NE(FindFunction(Symbol(name)), nullptr) << name;
  }
}

// A count of -1 passed to SubStr by a script gives an empty string, while in the C++ function it
// means the rest; scripts get the rest by leaving the count out or passing NIL. Chr uses the low
// byte, so 65 + 256 = 321 is "A" again. The Pad functions accept other kinds: a number is padded
// as its trimmed text and NIL as empty text. Just the first fill character counts, and an empty
// fill means blanks.
TEST_F(StringFunctionsTest, ScriptFunctionsGiveTheHostResults) {
  Usual pair(NewArray(2));
  struct Case {
    const char* name;
    std::vector<Usual> args;
    Usual want;
  } cases[] = {
      {"Upper", {"abc"}, "ABC"},
      {"Lower", {"AbC"}, "abc"},
      {"Trim", {"ab  "}, "ab"},
      {"RTrim", {" ab "}, " ab"},
      {"LTrim", {" ab "}, "ab "},
      {"AllTrim", {" ab "}, "ab"},
      {"Left", {"hello", 2}, "he"},
      {"Right", {"hello", 3.9}, "llo"},
      {"SubStr", {"hello", 2}, "ello"},
      {"SubStr", {"hello", 2, Usual()}, "ello"},
      {"SubStr", {"hello", 2, -1}, ""},
      {"SubStr", {"hello", 9, 2}, ""},
      {"Len", {"abc"}, 3},
      {"Len", {pair}, 2},
      {"Len", {Usual::NullArray()}, 0},
      {"Len", {Usual::NullString()}, 0},
      {"SLen", {"abcd"}, 4},
      {"At", {"c", "abc"}, 3},
      {"RAt", {"a", "abca"}, 4},
      {"InString", {"b", "abc"}, true},
      {"CharPos", {"abc", 2}, "b"},
      {"CharPos", {"abc", 4}, ""},
      {"CharPos", {"abc", 0}, ""},
      {"Space", {2}, "  "},
      {"Space", {-2}, ""},
      {"Replicate", {"xy", 2}, "xyxy"},
      {"Replicate", {"xy", 0}, ""},
      {"PadR", {"abc", 5}, "abc  "},
      {"PadR", {"abc", 5, "*x"}, "abc**"},
      {"PadR", {"abc", 5, ""}, "abc  "},
      {"PadR", {123, 5}, "123  "},
      {"PadR", {Usual(), 2}, "  "},
      {"PadR", {"abc", -1}, ""},
      {"PadL", {123, 5}, "  123"},
      {"PadL", {"abcdef", 3}, "abc"},
      {"PadC", {"ab", 6, "."}, "..ab.."},
      {"Chr", {65}, "A"},
      {"Chr", {65 + 256}, "A"},
      {"Asc", {"A"}, 65},
      {"Asc", {""}, 0},
      {"Asc", {"\xff"}, 255},
      {"CompString", {"a", "b"}, -1},
      {"CompString", {"b", "a"}, 1},
      {"CompString", {"a", "a"}, 0},
      {"CompString", {"a", "ab"}, -1},
      {"Stuff", {"abc", 2, 1, "XY"}, "aXYc"},
      {"Stuff", {"abc", 2, 1}, "ac"},
      {"StrTran", {"a.b.c", "."}, "abc"},
      {"StrTran", {"a.b.c", ".", "-", 2}, "a.b-c"},
      {"StrTran", {"a.b.c", ".", "-", 1, 0}, "a.b.c"},
      {"AsString", {12}, "12"},
      {"LTOC", {true}, "T"},
  };
  for (const Case& c : cases) {
    Usual got = Call(c.name, c.args);
    EXPECT_EQ(got.TypeNumber(), c.want.TypeNumber()) << c.name;
    EXPECT_TRUE(ExactEquals(got, c.want)) << c.name << ": got " << AsString(got) << ", want " << AsString(c.want);
  }
}

// Building the argument list copies the Usual `s`, so equal pointers show that such a copy shares
// the characters and that the function returned them untouched.
TEST_F(StringFunctionsTest, ResultsEqualToTheArgumentShareIt) {
  Usual s("ABC");
  for (const char* name : {"Trim", "AllTrim", "Upper", "AsString"})
    EXPECT_EQ(Call(name, {s}).AsString().data(), s.AsString().data()) << name;
  EXPECT_EQ(Call("Left", {s, 5}).AsString().data(), s.AsString().data());
  EXPECT_EQ(Call("SubStr", {s, 1}).AsString().data(), s.AsString().data());
  EXPECT_EQ(Call("PadR", {s, 3}).AsString().data(), s.AsString().data());
  EXPECT_EQ(Call("Replicate", {s, 1}).AsString().data(), s.AsString().data());
}

// `argNum` counts from 1 and names the argument at fault. One that is missing is reported like one
// of the wrong kind: Right with a single argument blames number 2.
TEST_F(StringFunctionsTest, WrongArgumentKindsRaiseArgumentErrors) {
  struct Case {
    const char* name;
    std::vector<Usual> args;
    int argNum;
  } cases[] = {
      {"Upper", {5}, 1},
      {"Lower", {Usual()}, 1},
      {"Trim", {1}, 1},
      {"AllTrim", {true}, 1},
      {"Left", {"a", "b"}, 2},
      {"Left", {1, 1}, 1},
      {"Right", {"a"}, 2},
      {"SubStr", {5, 1}, 1},
      {"SubStr", {"a", "1"}, 2},
      {"SubStr", {"a", 1, "x"}, 3},
      {"Len", {5}, 1},
      {"SLen", {NewArray(1)}, 1},
      {"At", {1, "a"}, 1},
      {"RAt", {"a", 1}, 2},
      {"InString", {"a"}, 2},
      {"CharPos", {"a", "b"}, 2},
      {"Space", {"3"}, 1},
      {"Replicate", {"a", "b"}, 2},
      {"PadR", {"a"}, 2},
      {"PadL", {"a", 3, 1}, 3},
      {"Chr", {"A"}, 1},
      {"Asc", {65}, 1},
      {"CompString", {"a", 1}, 2},
      {"Stuff", {"a", 1, "x"}, 3},
      {"StrTran", {"a", 1}, 2},
      {"StrTran", {"a", "b", 1}, 3},
      {"LTOC", {1}, 1},
  };
  for (const Case& c : cases) {
    Ref<Error> e = CallError(c.name, c.args);
    // CallError has already recorded the failure, and reading through a null reference must be
    // avoided.
    if (!e) continue;
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG) << c.name;
    EXPECT_EQ(e->argNum.AsLong(), c.argNum) << c.name;
    EXPECT_EQ(e->funcSym.AsSymbol(), Symbol(c.name)) << c.name;
    std::string description(e->description.AsString());
    EXPECT_NE(description.find(std::string(c.name) + " argument " + std::to_string(c.argNum)), std::string::npos)
        << description;
    // This one is fatal because the next line reads through the pointer.
    ASSERT_NE(e->args.AsArray(), nullptr) << c.name;
    // The error carries the full argument list as passed, not just the argument at fault.
    EXPECT_EQ(e->args.AsArray()->Size(), c.args.size()) << c.name;
  }
  Ref<Error> e = CallError("SubStr", {5, 1});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description.AsString(), "Argument error: SubStr argument 1 must be STRING, got LONG");
  // Host arrays count from 1, so At(1) is the 5 passed first.
  EXPECT_EQ(e->args.AsArray()->At(1).AsLong(), 5);
}

// An error block that returns makes its answer the result of the failed call, so the caller sees
// an ordinary value and no exception.
TEST_F(StringFunctionsTest, ASubstitutingHandlerSuppliesTheResult) {
  Usual previous = SetErrorBlock(MakeBlock([](Args) { return Usual("substitute"); }));
  Usual got = Call("SubStr", {5, 1});
  // Restoring the previous block before the check keeps the substitute from answering errors
  // raised later.
  SetErrorBlock(previous);
  EXPECT_EQ(got.AsString(), "substitute");
}

TEST_F(StringFunctionsTest, OverlongResultsRaiseStringOverflow) {
  // A limit of 100 lets short strings reach the overflow, and the old limit is kept to be put back
  // at the end.
  size_t saved = SetMaxStringLength(100);
  struct Case {
    const char* name;
    std::vector<Usual> args;
  } cases[] = {
      {"Space", {101}},
      {"Replicate", {"ab", 51}},
      {"Replicate", {"ab", 2000000000}},
      {"PadR", {"a", 1000}},
      {"PadL", {"a", 101}},
      {"Stuff", {std::string(60, 'a'), 1, 0, std::string(60, 'b')}},
      {"StrTran", {std::string(60, 'a'), "a", "xx"}},
  };
  for (const Case& c : cases) {
    Ref<Error> e = CallError(c.name, c.args);
    if (e) {
      EXPECT_EQ(e->genCode.AsLong(), EG_STROVERFLOW) << c.name;
    }
  }
  // The limit itself is allowed: 100 blanks succeed where 101 raised the error above.
  EXPECT_EQ(Call("Space", {100}).StringLength(), 100u);
  SetMaxStringLength(saved);
}

}  // namespace
}  // namespace qds
