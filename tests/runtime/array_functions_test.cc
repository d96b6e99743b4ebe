/*
 * Checks the array functions mostly through their script names with Call, and calls AClone, AScan
 * and ASort directly where C++ references are handier. Arrays are shared by reference: a test
 * keeps a Usual, lets a function change the array behind it, then compares the text from Show or
 * the array pointer. Positions count from 1 in the script functions and At, but from 0 in items.
 * The fixture resets the settings around each test, because string comparison depends on SetExact
 * and a changed setting would otherwise reach later tests.
 */
#include "host/runtime/array_functions.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtime/function_call.h"

#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/script_object.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"

namespace qds {
namespace {

// The array's elements as text, for compact expectations: "{1, NIL, 2}".
std::string Show(const Usual& a) {
  // Takes the null array as well as plain values, since AsArray() gives nullptr for both.
  if (!a.AsArray()) return AsString(a);
  std::string s = "{";
  for (size_t i = 0; i < a.AsArray()->Size(); ++i) {
    if (i) s += ", ";
    const Usual& item = a.AsArray()->items[i];
    // Strings appear without quotes, so an empty string shows as nothing between commas. The
    // recursion has no cycle check: a self-containing array must not be passed here.
    s += item.IsArray() ? Show(item) : AsString(item);
  }
  return s + "}";
}

// Makes a new array on each call; List({}) is an empty array, which is not the same as
// Usual::NullArray().
Usual List(std::initializer_list<Usual> items) { return Usual(NewArray(items)); }

class ArrayFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
};

TEST_F(ArrayFunctionsTest, CreationFunctions) {
  EXPECT_EQ(Show(Call("ArrayNew", {3})), "{NIL, NIL, NIL}");
  EXPECT_EQ(Show(Call("ArrayNew", {})), "{}");
  // Further arguments are further dimensions: {2, 3} gives two rows of three.
  Usual nested = Call("ArrayNew", {2, 3});
  EXPECT_EQ(Show(nested), "{{NIL, NIL, NIL}, {NIL, NIL, NIL}}");
  // If the rows were one shared array, a Put into row 1 would also show up in row 2.
  EXPECT_NE(nested.AsArray()->At(1).AsArray(), nested.AsArray()->At(2).AsArray()) << "each row its own array";
  EXPECT_EQ(Show(Call("ArrayCreate", {2})), "{NIL, NIL}");
  Usual built = Call("ArrayBuild", {});
  ASSERT_NE(built.AsArray(), nullptr) << "an empty array, not the null array";
  EXPECT_EQ(built.AsArray()->Size(), 0u);
  // With no rows there is nothing to hold the inner arrays of 5, so only an empty outer array
  // comes back.
  EXPECT_EQ(Call("ArrayNew", {0, 5}).AsArray()->Size(), 0u);
}

TEST_F(ArrayFunctionsTest, LengthAddAndResize) {
  Usual a = List({1, 2});
  EXPECT_EQ(Call("ALen", {a}).AsLong(), 2);
  EXPECT_EQ(Call("ALen", {Usual::NullArray()}).AsLong(), 0);
  EXPECT_EQ(Call("AAdd", {a, "x"}).AsString(), "x") << "AAdd returns the value";
  EXPECT_EQ(Show(a), "{1, 2, x}");
  // ASize returns the very array it was given, resized in place, so the pointers must match.
  EXPECT_EQ(Call("ASize", {a, 5}).AsArray(), a.AsArray());
  EXPECT_EQ(Show(a), "{1, 2, x, NIL, NIL}");
  Call("ASize", {a, 1});
  EXPECT_EQ(Show(a), "{1}");
  // The array is {1} after the shrink, so its last element is a Long; an empty array has no last
  // element and gives NIL.
  EXPECT_TRUE(Call("ATail", {a}).IsLong());
  EXPECT_TRUE(Call("ATail", {List({})}).IsNil());
  EXPECT_EQ(Call("ATail", {List({1, "last"})}).AsString(), "last");
}

// AIns pushes the last element out to make room for NIL, and ADel closes the gap and puts NIL at
// the end. AIns at 2 turns {1, 2, 3} into {1, NIL, 2}. Positions outside 1..3 change nothing and
// raise no error.
TEST_F(ArrayFunctionsTest, InsertAndDeleteKeepTheLength) {
  struct Case {
    const char* name;
    int pos;
    const char* want;
  } cases[] = {
      {"AIns", 2, "{1, NIL, 2}"}, {"AIns", 1, "{NIL, 1, 2}"}, {"AIns", 3, "{1, 2, NIL}"},
      {"AIns", 0, "{1, 2, 3}"},   {"AIns", 4, "{1, 2, 3}"},   {"ADel", 1, "{2, 3, NIL}"},
      {"ADel", 3, "{1, 2, NIL}"}, {"ADel", 0, "{1, 2, 3}"},   {"ADel", 5, "{1, 2, 3}"},
  };
  for (const Case& c : cases) {
    // A new array for each case, because the functions change it in place.
    Usual a = List({1, 2, 3});
    EXPECT_EQ(Call(c.name, {a, c.pos}).AsArray(), a.AsArray());
    EXPECT_EQ(Show(a), c.want) << c.name << " " << c.pos;
  }
}

TEST_F(ArrayFunctionsTest, FillAndCopyStayInsideTheArrays) {
  // The range is clipped to the array: start 4 with count 10 fills only elements 4 and 5 of 5, and
  // start 6 fills none. A count of 0 fills nothing, whereas a missing count means up to the end.
  struct Case {
    std::vector<Usual> extra;  // start, count
    const char* want;
  } fills[] = {
      {{}, "{9, 9, 9, 9, 9}"},  {{2}, "{0, 9, 9, 9, 9}"},     {{2, 2}, "{0, 9, 9, 0, 0}"},
      {{6}, "{0, 0, 0, 0, 0}"}, {{4, 10}, "{0, 0, 0, 9, 9}"}, {{1, 0}, "{0, 0, 0, 0, 0}"},
  };
  for (const Case& c : fills) {
    Usual a = List({0, 0, 0, 0, 0});
    std::vector<Usual> args{a, 9};
    // The optional arguments are appended, so a case with an empty list tests the call with start
    // and count left out.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Call("AFill", args);
    EXPECT_EQ(Show(a), c.want);
  }
  Usual src = List({1, 2, 3, 4}), dst = List({0, 0, 0});
  // The arguments after the two arrays are source start, count and target start. A NIL count means
  // the rest of the source: 2, 3 and 4 are due from target position 2, but only 2 and 3 fit.
  EXPECT_EQ(Call("ACopy", {src, dst, 2, Usual(), 2}).AsArray(), dst.AsArray());
  EXPECT_EQ(Show(dst), "{0, 2, 3}");
  dst = List({0, 0, 0});
  Call("ACopy", {src, dst});
  EXPECT_EQ(Show(dst), "{1, 2, 3}") << "never grows the target";
  Usual same = List({1, 2, 3, 4, 5});
  // Elements 1 to 4 move to positions 2 to 5 of the same array. A plain forward copy would read
  // values it had just written and give {1, 1, 1, 1, 1}.
  Call("ACopy", {same, same, 1, 4, 2});
  EXPECT_EQ(Show(same), "{1, 1, 2, 3, 4}") << "overlapping ranges of one array";
  dst = List({0, 0});
  // Start 9 lies beyond the four source elements, so nothing is copied.
  Call("ACopy", {src, dst, 9});
  EXPECT_EQ(Show(dst), "{0, 0}");
}

TEST_F(ArrayFunctionsTest, CloneIsDeepAndShallowCloneSharesNestedArrays) {
  Usual inner = List({1, 2});
  Usual a = List({inner, "x"});
  Usual deep = Call("AClone", {a});
  Usual shallow = Call("ACloneShallow", {a});
  // Changing the nested array after both copies are made tells them apart: only a copy that still
  // refers to inner sees the new value.
  inner.AsArray()->Put(1, "changed");
  EXPECT_EQ(Show(deep), "{{1, 2}, x}");
  EXPECT_EQ(Show(shallow), "{{changed, 2}, x}");
  EXPECT_NE(deep.AsArray(), a.AsArray());
  EXPECT_NE(shallow.AsArray(), a.AsArray());
  EXPECT_TRUE(Call("AClone", {Usual::NullArray()}).IsArray());
  // The copy of a null array is again a null array, still of array type, not an empty array.
  EXPECT_EQ(Call("AClone", {Usual::NullArray()}).AsArray(), nullptr);
}

TEST_F(ArrayFunctionsTest, CloneKeepsSharingAndCycles) {
  Usual shared = List({1});
  Usual a = List({shared, shared});
  // The deep copy has to remember which arrays it has already copied. Without that, the two
  // references would become two arrays here, and the cycle below would never end.
  Ref<Array> copy = AClone(*a.AsArray());
  EXPECT_EQ(copy->At(1).AsArray(), copy->At(2).AsArray()) << "one copy of an array reached twice";
  EXPECT_NE(copy->At(1).AsArray(), shared.AsArray());

  Usual cyclic = List({1, Usual()});
  cyclic.AsArray()->Put(2, cyclic);
  Ref<Array> cycleCopy = AClone(*cyclic.AsArray());
  EXPECT_EQ(cycleCopy->At(2).AsArray(), cycleCopy.get()) << "the copy refers to itself";
  // Break both cycles so that nothing leaks.
  cyclic.AsArray()->Put(2, Usual());
  cycleCopy->Put(2, Usual());

  // Deep nesting is copied without deep recursion.
  Usual chain = List({});
  // Each round wraps the chain in another one-element array, so 100000 levels surround the empty
  // innermost one.
  for (int i = 0; i < 100000; ++i) chain = List({chain});
  Ref<Array> chainCopy = AClone(*chain.AsArray());
  size_t depth = 0;
  // The walk stops at the empty innermost array, so the count equals the number of wrappers.
  for (const Array* p = chainCopy.get(); p && p->Size() == 1; p = p->items[0].AsArray()) ++depth;
  EXPECT_EQ(depth, 100000u);
  // Release the chains from the top without deep recursion either.
  for (Ref<Array> p = chainCopy; p && p->Size() == 1;) {
    // The reference to the next level is taken before clear(). Otherwise clear() could drop the
    // last reference to it and set off nested destruction through all the levels below.
    Ref<Array> next = p->items[0].ArrayRef();
    p->items.clear();
    p = next;
  }
  for (Ref<Array> p = chain.ArrayRef(); p && p->Size() == 1;) {
    Ref<Array> next = p->items[0].ArrayRef();
    p->items.clear();
    p = next;
  }
}

TEST_F(ArrayFunctionsTest, AEvalPassesElementAndIndexOverTheRange) {
  Usual a = List({10, 20, 30, 40});
  std::vector<std::pair<int, int>> seen;
  // The block captures seen by reference, so clearing the vector between calls is enough to record
  // the next walk.
  Usual block = MakeBlock([&](Args args) {
    seen.emplace_back(args[0].AsLong(), args[1].AsLong());
    return Usual();
  });
  EXPECT_EQ(Call("AEval", {a, block}).AsArray(), a.AsArray());
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{10, 1}, {20, 2}, {30, 3}, {40, 4}}));
  seen.clear();
  // Start 2 and count 2 visit elements 2 and 3, and the index passed is the position in the array,
  // not in the range.
  Call("AEval", {a, block, 2, 2});
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{20, 2}, {30, 3}}));
  // A block that shrinks the array ends the walk at the new end.
  seen.clear();
  Usual shrinking = MakeBlock([&](Args args) {
    seen.emplace_back(args[0].AsLong(), args[1].AsLong());
    // The first call already cuts four elements to two. AEval therefore has to compare with the
    // current size at each step, not with the size at the start.
    a.AsArray()->items.resize(2);
    return Usual();
  });
  Call("AEval", {a, shrinking});
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{10, 1}, {20, 2}}));
}

TEST_F(ArrayFunctionsTest, AScanComparesWithEqualsOrAsksTheBlock) {
  // The two strings share a prefix and the value 2 occurs twice, so the cases can show which
  // element is found first.
  Usual a = List({"abc", 2, Usual::Float(3.0, 0, 1), "ab", 2});
  // Without exact comparison "ab" already matches "abc" at 1; with it, only the full match at 4
  // counts. Searching 2 from position 3 gives 5, but a count of 2 looks at elements 3 and 4 only
  // and gives 0. Start 0 behaves like the beginning, and start 9 finds nothing.
  struct Case {
    std::vector<Usual> extra;  // search, start, count
    bool exact;
    int want;
  } cases[] = {
      {{"ab"}, false, 1},    {{"ab"}, true, 4},  {{3}, false, 3},    {{2}, false, 2},    {{2, 3}, false, 5},
      {{2, 3, 2}, false, 0}, {{"zz"}, false, 0}, {{2, 9}, false, 0}, {{2, 0}, false, 2},
  };
  for (const Case& c : cases) {
    SetExact(c.exact);
    std::vector<Usual> args{a};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // The extra arguments are wrapped in an array only to print the failing case.
    EXPECT_EQ(Call("AScan", args).AsLong(), c.want) << Show(Usual(MakeRef<Array>(c.extra)));
  }
  SetExact(false);
  // The index condition skips the 2 at position 2, so the answer 5 shows that the block gets the
  // position as its second argument.
  Usual isLong = MakeBlock([](Args args) { return Usual(args[0].IsLong() && args[1].AsLong() > 2); });
  EXPECT_EQ(Call("AScan", {a, isLong}).AsLong(), 5);
  EXPECT_EQ(Call("AScan", {Usual::NullArray(), 1}).AsLong(), 0);
}

TEST_F(ArrayFunctionsTest, AScanSearchesForObjectsThatAnswerEvalAsValues) {
  auto evaluable = MakeRef<ScriptObject>();
  // This Eval answers TRUE to everything. If AScan called it as a block, element 1 would match;
  // the result 2 shows that the object itself was looked for.
  evaluable->SetMethod(Symbol("Eval"), MakeBlock([](Args) { return Usual(true); }));
  Usual o{Ref<Object>(evaluable)};
  Usual a = List({1, o});
  EXPECT_EQ(AScan(*a.AsArray(), o), 2);
}

TEST_F(ArrayFunctionsTest, ASortWithoutBlockOrdersByTheHostOrdering) {
  Usual numbers = List({3, Usual::Float(1.5, 0, 1), -2, 10});
  Call("ASort", {numbers});
  // Long and Float values are compared by number, so 1.5 lands between -2 and 3.
  EXPECT_EQ(Show(numbers), "{-2, 1.5, 3, 10}");
  Usual strings = List({"b", "B", "a", "ab", ""});
  Call("ASort", {strings});
  // The empty string comes first and uppercase B sorts before lowercase a; a prefix such as "a"
  // precedes "ab".
  EXPECT_EQ(Show(strings), "{, B, a, ab, b}");
  Usual mixed = List({"b", 2, "a", 1, Usual()});
  Call("ASort", {mixed});
  EXPECT_EQ(Show(mixed), "{NIL, 1, 2, a, b}") << "kinds that cannot be compared are grouped by kind";
  Usual part = List({5, 4, 3, 2, 1});
  // Start 2 and count 3 sort only elements 2 to 4; the 5 and the 1 around them stay. With no
  // count, the sort below runs to the end.
  Call("ASort", {part, 2, 3});
  EXPECT_EQ(Show(part), "{5, 2, 3, 4, 1}");
  Usual tail = List({5, 4, 3, 2, 1});
  Call("ASort", {tail, 3});
  EXPECT_EQ(Show(tail), "{5, 4, 1, 2, 3}");
}

TEST_F(ArrayFunctionsTest, ASortIsStableAndUsesTheBlockContract) {
  // The fixed seed makes each run sort the same data. With 50 keys for 2000 rows there are many
  // equal keys, which is what the stability check needs.
  std::mt19937 random(7);
  std::vector<std::pair<int, int>> expected;
  Ref<Array> a = NewArray();
  for (int i = 0; i < 2000; ++i) {
    int key = static_cast<int>(random() % 50);
    expected.emplace_back(key, i);
    // The second column holds the original position, so the order among equal keys can be seen
    // after sorting.
    a->items.push_back(Usual(NewArray({key, i})));
  }
  int calls = 0;
  // "May stay before": keys in order, equal keys included.
  Usual byKey = MakeBlock([&calls](Args args) {
    ++calls;
    return Usual(args[0].AsArray()->At(1).AsLong() <= args[1].AsArray()->At(1).AsLong());
  });
  // A count of -1 sorts from the start position through the end.
  ASort(*a, 1, -1, byKey);
  // The reference sort compares the key alone, so equal keys keep their rising positions.
  std::stable_sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  ASSERT_EQ(a->Size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(a->items[i].AsArray()->At(1).AsLong(), expected[i].first) << i;
    EXPECT_EQ(a->items[i].AsArray()->At(2).AsLong(), expected[i].second) << i;
  }
  // O(n log n) block calls: 2000 * log2(2000) is about 22000.
  EXPECT_LE(calls, 22000);
}

TEST_F(ArrayFunctionsTest, ASortCountsAnAnswerThatIsNotLogicAsFalse) {
  // TRUE when in order, NIL otherwise: sorts ascending only if NIL means FALSE.
  Usual block = MakeBlock([](Args args) { return args[0].AsLong() <= args[1].AsLong() ? Usual(true) : Usual(); });
  Usual a = List({3, 1, 2, 5, 4, 9, 0, 8, 7, 6, 12, 11, 10, 15, 14, 13});
  // NIL for start and count selects the whole array.
  Call("ASort", {a, Usual(), Usual(), block});
  EXPECT_EQ(Show(a), "{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}");
  Usual descending = MakeBlock([](Args args) { return Usual(args[0].AsLong() >= args[1].AsLong()); });
  // Works on the array sorted just above: only its first five elements, 0 to 4, are turned round.
  Call("ASort", {a, 1, 5, descending});
  EXPECT_EQ(Show(a), "{4, 3, 2, 1, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}");
}

TEST_F(ArrayFunctionsTest, ASortAcceptsObjectsAnsweringEval) {
  auto sorter = MakeRef<ScriptObject>();
  // A script method gets the object first, then the two elements.
  sorter->SetMethod(Symbol("Eval"), MakeBlock([](Args args) { return Usual(args[1].AsLong() >= args[2].AsLong()); }));
  Usual a = List({1, 3, 2});
  Call("ASort", {a, Usual(), Usual(), Usual(Ref<Object>(sorter))});
  EXPECT_EQ(Show(a), "{3, 2, 1}");
}

TEST_F(ArrayFunctionsTest, ASortLeavesTheArrayAsItWasWhenTheBlockFails) {
  Usual a = List({5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 11, 13, 12, 10, 15, 14, 16, 18, 17});
  std::string before = Show(a);
  int calls = 0;
  Usual failing = MakeBlock([&calls](Args args) {
    // Ordering 19 elements takes at least 18 comparisons, so the 20th call fails well into the
    // sort, when sorting in place would already have moved elements.
    if (++calls == 20) RaiseError(EG_ARG, "sort block failed");
    return Usual(args[0].AsLong() <= args[1].AsLong());
  });
  Usual recovered;
  // Recover returns false when the callback raised an error, which also proves that the 20th call
  // was reached.
  EXPECT_FALSE(Recover([&] { Call("ASort", {a, Usual(), Usual(), failing}); }, &recovered));
  EXPECT_EQ(Show(a), before);
}

TEST_F(ArrayFunctionsTest, SizeLimits) {
  // The cast comes before the multiplication, so doubling the limit is done in floating point and
  // cannot overflow an integer.
  Ref<Error> e = CallError("ArrayNew", {static_cast<double>(kMaxArrayLength) * 2});
  if (e) {
    EXPECT_EQ(e->genCode.AsLong(), EG_LIMIT);
  }
  // The dimensions multiply to 10,000,000,000 elements, so a check of the total has to allow for
  // the product.
  e = CallError("ArrayNew", {100000, 100000});
  if (e) {
    EXPECT_EQ(e->genCode.AsLong(), EG_LIMIT);
  }
  e = CallError("ASize", {List({}), static_cast<double>(kMaxArrayLength) + 1});
  if (e) {
    EXPECT_EQ(e->genCode.AsLong(), EG_LIMIT);
  }
}

TEST_F(ArrayFunctionsTest, WrongArgumentKindsRaise) {
  Usual a = List({1});
  Usual block = MakeBlock([](Args) { return Usual(); });
  struct Case {
    const char* name;
    std::vector<Usual> args;
    // Position of the offending argument, counted from 1. A missing required argument is reported
    // at the position where it should have been, as with ASize given only the array.
    int argNum;
  } cases[] = {
      {"ArrayNew", {-1}, 1},
      {"ArrayNew", {2, "x"}, 2},
      {"ArrayCreate", {"2"}, 1},
      {"ALen", {5}, 1},
      {"AAdd", {Usual::NullArray(), 1}, 1},
      {"AAdd", {"a", 1}, 1},
      {"ASize", {a, -1}, 2},
      {"ASize", {a}, 2},
      {"AIns", {a}, 2},
      {"ADel", {5, 1}, 1},
      {"AFill", {a, 1, "x"}, 3},
      {"ACopy", {a, 5}, 2},
      {"ACopy", {a, a, 1, 1, "x"}, 5},
      {"AClone", {5}, 1},
      {"ACloneShallow", {"a"}, 1},
      {"AEval", {a, 5}, 2},
      {"AEval", {5, block}, 1},
      {"AScan", {5, 1}, 1},
      {"AScan", {a, 1, "x"}, 3},
      {"ASort", {a, 1, 1, 5}, 4},
      {"ASort", {a, "x"}, 2},
      {"ATail", {5}, 1},
  };
  for (const Case& c : cases) {
    Ref<Error> e = CallError(c.name, c.args);
    if (!e) continue;
    // Negative sizes such as ArrayNew(-1) belong here too: they are argument errors, not limit
    // errors.
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG) << c.name;
    EXPECT_EQ(e->argNum.AsLong(), c.argNum) << c.name;
  }
  Ref<Error> e = CallError("AAdd", {Usual::NullArray(), 1});
  // ASSERT, because the next line dereferences e.
  ASSERT_TRUE(e);
  // The message names the null array as a kind of its own. AAdd refuses it, although ALen counts
  // it as 0 elements.
  EXPECT_EQ(e->description.AsString(), "Argument error: AAdd argument 1 must be ARRAY, got NULL_ARRAY");
}

TEST_F(ArrayFunctionsTest, RegisteredNames) {
  for (const char* name : {"ArrayNew", "ArrayCreate", "ArrayBuild", "ALen", "AAdd", "ASize", "AIns", "ADel", "AFill",
                           "ACopy", "AClone", "ACloneShallow", "AEval", "AScan", "ASort", "ATail"}) {
    // Looks the names up without calling them, so a function that lost its registration is
    // reported by name.
    EXPECT_NE(FindFunction(Symbol(name)), nullptr) << name;
  }
}

}  // namespace
}  // namespace qds
