/*
 * Checks the Usual value type together with the symbols, errors and arrays it can hold. The cases
 * build values directly and compare their tags, emptiness and equality, then follow errors through
 * the error block and release a very long chain of arrays. There is no fixture here, so a test
 * that changes SetExact or the error block has to put it back itself.
 */
#include "host/runtime/usual.h"

#include <gtest/gtest.h>

#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/settings.h"

namespace qds {
namespace {

TEST(UsualTest, TagsAreTheHostNumbers) {
  struct Case {
    Usual value;
    int tag;
    char letter;
  } cases[] = {
      {Usual(), 0, 'U'},
      {Usual(7), 1, 'N'},
      {Usual::Date(2451545), 2, 'D'},
      {Usual(1.5), 3, 'N'},
      {Usual(NewArray(2)), 5, 'A'},
      {Usual::NullObject(), 6, 'O'},
      {Usual("abc"), 7, 'C'},
      {Usual(true), 8, 'L'},
      {MakeBlock([](Args) { return Usual(); }), 9, 'B'},
      {Usual(Symbol("name")), 10, '#'},
      {Usual::Ptr(nullptr), 18, 'P'},
  };
  // Both are checked because the letter alone is ambiguous: tags 1 and 3 share N.
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.TypeNumber(), c.tag);
    EXPECT_EQ(ValTypeLetter(c.value), c.letter) << c.tag;
  }
}

TEST(UsualTest, EmptyCoversEveryNoneValue) {
  EXPECT_TRUE(IsEmpty(Usual()));
  EXPECT_TRUE(IsEmpty(Usual(0)));
  EXPECT_TRUE(IsEmpty(Usual(0.0)));
  EXPECT_TRUE(IsEmpty(Usual("   ")));
  EXPECT_TRUE(IsEmpty(Usual("")));
  EXPECT_TRUE(IsEmpty(Usual::NullDate()));
  EXPECT_TRUE(IsEmpty(Usual(false)));
  EXPECT_TRUE(IsEmpty(Usual(NewArray())));
  EXPECT_TRUE(IsEmpty(Usual::NullArray()));
  EXPECT_TRUE(IsEmpty(Usual::NullObject()));
  EXPECT_TRUE(IsEmpty(Usual::NullSymbol()));
  EXPECT_FALSE(IsEmpty(Usual(" a")));
  // The length decides: one element makes the array non-empty, even though nothing was stored in
  // it.
  EXPECT_FALSE(IsEmpty(Usual(NewArray(1))));
  EXPECT_FALSE(IsEmpty(Usual(Symbol("X"))));
}

// A null array still has the array tag but no array behind it, so code must test the pointer and
// not only IsArray.
TEST(UsualTest, NullArrayDiffersFromEmptyArray) {
  Usual null = Usual::NullArray(), empty(NewArray());
  EXPECT_TRUE(null.IsArray());
  EXPECT_EQ(null.AsArray(), nullptr);
  EXPECT_NE(empty.AsArray(), nullptr);
  EXPECT_FALSE(ExactEquals(null, empty));
}

TEST(UsualTest, StringEqualityFollowsSetExact) {
  struct Case {
    const char* left;
    const char* right;
    bool inexact;
    bool exact;
  } cases[] = {
      {"abc", "ab", true, false},  {"ab", "abc", false, false}, {"abc", "", true, false},
      {"abc  ", "abc", true, true}, {"abc", "abc  ", false, true}, {"", "", true, true},
  };
  // Inexact, the right side only has to begin the left: "abc" equals "ab", but "ab" does not equal
  // "abc". Exact, trailing blanks are ignored on either side. ExactEquals compares every
  // character, so "abc  " and "abc" differ there; it is checked while SetExact is on.
  for (const Case& c : cases) {
    SetExact(false);
    EXPECT_EQ(Equals(c.left, c.right), c.inexact) << c.left << "=" << c.right;
    SetExact(true);
    EXPECT_EQ(Equals(c.left, c.right), c.exact) << c.left << "=" << c.right;
    EXPECT_EQ(ExactEquals(c.left, c.right), std::string(c.left) == c.right);
  }
  SetExact(false);
}

TEST(UsualTest, SymbolsAreInternedUpperCase) {
  EXPECT_EQ(Symbol("name"), Symbol("NAME"));
  EXPECT_EQ(Symbol("name").Name(), "NAME");
  EXPECT_TRUE(Symbol("").IsNull());
}

TEST(ErrorTest, DefaultBlockThrowsAndRecoverCatches) {
  Usual recovered;
  bool completed = Recover([] { RaiseError(EG_ZERODIV, "Zero divisor", "/"); }, &recovered);
  EXPECT_FALSE(completed);
  ASSERT_TRUE(recovered.IsObject());
  EXPECT_EQ(IVarGet(recovered, Symbol("GenCode")).AsLong(), EG_ZERODIV);
  // Outside Recover the error reaches the caller as a C++ exception.
  EXPECT_THROW(RaiseError(EG_ARG, "bad"), HostError);
}

TEST(ErrorTest, BlockReturningAValueLetsTheRaiserGoOn) {
  Usual previous = SetErrorBlock(MakeBlock([](Args) { return Usual(42); }));
  EXPECT_EQ(RaiseError(EG_ARG, "bad").AsLong(), 42);
  SetErrorBlock(previous);
}

}  // namespace
}  // namespace qds

namespace qds {
namespace {

TEST(ArrayTest, ReleasingADeeplyNestedChainDoesNotRecurse) {
  Usual chain(NewArray());
  // Each new array holds the previous one as its only element, and reassigning chain leaves that
  // element as the sole reference to it.
  for (int i = 0; i < 1000000; ++i) chain = Usual(NewArray({chain}));
  Usual probe = chain;
  // The two references are chain and probe, both to the outermost array.
  EXPECT_EQ(probe.AsArray()->RefCount(), 2u);
  // Leaves probe as the last owner, so the next assignment sets off the whole release.
  chain = Usual();
  probe = Usual();  // frees a million arrays; must not overflow the stack
  SUCCEED();
}

}  // namespace
}  // namespace qds
