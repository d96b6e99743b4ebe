#include "arrayserver/qascan.h"

#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "tests/framework/client_test_support.h"

namespace qds {
namespace {

using testing::HostTest;

class QAScanTest : public HostTest {
 protected:
  // {10, 20, ..., n*10}
  static Usual Tens(int n) {
    Ref<Array> a = NewArray();
    for (int i = 1; i <= n; ++i) a->items.push_back(Usual(i * 10));
    return Usual(a);
  }

  // A block that records every element it sees and matches `wanted`.
  Usual Spy(int wanted) {
    return MakeBlock([this, wanted](Args a) -> Usual {
      seen.push_back(a[0].AsLong() / 10);
      return Usual(a[0].AsLong() == wanted);
    });
  }

  std::vector<int> seen;  // positions examined (element / 10)
};

TEST_F(QAScanTest, TargetsThatAreNoArrayOrEmptyGiveZeroWithoutEvaluating) {
  for (const Usual& target : {Usual(), Usual("abc"), Usual::NullArray(), Usual(NewArray())}) {
    EXPECT_EQ(qAScan(target, Spy(10)), 0);
  }
  EXPECT_TRUE(seen.empty());
}

TEST_F(QAScanTest, RangesAndDirections) {
  const struct {
    Usual start, count;
    int wanted;
    int expected;
    std::vector<int> examined;
  } cases[] = {
      // Only target and search: 1 to the length, first match.
      {Usual(), Usual(), 30, 3, {1, 2, 3}},
      {Usual(), Usual(), 99, 0, {1, 2, 3, 4, 5, 6}},
      // A count of 0 examines nothing.
      {Usual(), Usual(0), 10, 0, {}},
      {Usual(2), Usual(0), 20, 0, {}},
      // Start 3, count -2: positions 3 and 2, in that order.
      {Usual(3), Usual(-2), 99, 0, {3, 2}},
      {Usual(3), Usual(-2), 20, 2, {3, 2}},
      // Count -1 without a start: only the last element.
      {Usual(), Usual(-1), 99, 0, {6}},
      // A start beyond the length gives 0, also backwards.
      {Usual(7), Usual(), 10, 0, {}},
      {Usual(7), Usual(-3), 60, 0, {}},
      // From 4 with count 10 on 6 elements: 4, 5, 6 and stop.
      {Usual(4), Usual(10), 99, 0, {4, 5, 6}},
      // A start equal to the end examines that element alone.
      {Usual(6), Usual(3), 60, 6, {6}},
      {Usual(1), Usual(-5), 99, 0, {1}},
      // Backwards without a start begins at the last element.
      {Usual(), Usual(-6), 20, 2, {6, 5, 4, 3, 2}},
      // Numbers that are FLOATs count by their integer part.
      {Usual(2.9), Usual(2.5), 99, 0, {2, 3}},
      // A start below 1 finds nothing.
      {Usual(0), Usual(), 10, 0, {}},
      // A start or count that is not numeric takes its default.
      {Usual("2"), Usual("x"), 99, 0, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    seen.clear();
    EXPECT_EQ(qAScan(Tens(6), Spy(c.wanted), c.start, c.count), c.expected);
    EXPECT_EQ(seen, c.examined);
  }
}

TEST_F(QAScanTest, ValuesCompareUnderTheExactSetting) {
  Usual names(NewArray({Usual("Miller"), Usual("Meyer"), Usual("Me"), Usual("Mayer")}));
  SetExact(false);
  EXPECT_EQ(qAScan(names, Usual("Me")), 2);  // the first element that begins with "Me"
  EXPECT_EQ(qAScan(names, Usual("")), 1);    // an empty search matches the first element
  EXPECT_EQ(qAScan(names, Usual("May")), 4);
  EXPECT_EQ(qAScan(names, Usual("Mex")), 0);
  SetExact(true);
  EXPECT_EQ(qAScan(names, Usual("Me")), 3);  // only an element equal in full
  EXPECT_EQ(qAScan(names, Usual("")), 0);
}

TEST_F(QAScanTest, TheElementIsTheLeftOperand) {
  // "Me" = "Meyer" is FALSE: the shorter element does not begin with the longer search.
  Usual names(NewArray({Usual("Me"), Usual("Meyer")}));
  EXPECT_EQ(qAScan(names, Usual("Meyer")), 2);
}

TEST_F(QAScanTest, OtherKindsCompareByValue) {
  Usual mixed(NewArray({Usual("1"), Usual(1.0), Usual(Symbol("A")), Usual::Date(5), Usual(true), Usual()}));
  EXPECT_EQ(qAScan(mixed, Usual(1)), 2);
  EXPECT_EQ(qAScan(mixed, Usual(Symbol("a"))), 3);
  EXPECT_EQ(qAScan(mixed, Usual::Date(5)), 4);
  EXPECT_EQ(qAScan(mixed, Usual(true)), 5);
  EXPECT_EQ(qAScan(mixed, Usual()), 6);
  Ref<Array> inner = NewArray({Usual(1)});
  Usual withArray(NewArray({Usual(NewArray({Usual(1)})), Usual(inner)}));
  EXPECT_EQ(qAScan(withArray, Usual(inner)), 2);  // arrays by identity
}

TEST_F(QAScanTest, BlockSeesOnlyTheElementAndNeedsLogicTrue) {
  std::vector<uint32_t> counts;
  Usual block = MakeBlock([&](Args a) -> Usual {
    counts.push_back(a.PCount());
    return a[0].AsLong() == 20 ? Usual(1) : Usual(a[0].AsLong() == 30);
  });
  EXPECT_EQ(qAScan(Tens(4), block), 3);
  EXPECT_EQ(counts, (std::vector<uint32_t>{1, 1, 1}));
}

TEST_F(QAScanTest, ArrayShrinkingUnderTheScanEndsIt) {
  Usual target = Tens(5);
  Array* a = target.AsArray();
  Usual block = MakeBlock([a](Args) -> Usual {
    a->items.resize(2);
    return Usual(false);
  });
  EXPECT_EQ(qAScan(target, block), 0);
}

TEST_F(QAScanTest, PredicateForm) {
  Usual target = Tens(5);
  EXPECT_EQ(qAScanIf(target, [](const Usual& e) { return e.AsLong() > 25; }), 3);
  EXPECT_EQ(qAScanIf(
                target, [](const Usual& e) { return e.AsLong() > 25; }, Usual(), Usual(-1)),
            5);
  EXPECT_EQ(qAScanIf(target, [](const Usual& e) { return e.AsLong() > 99; }), 0);
}

}  // namespace
}  // namespace qds
