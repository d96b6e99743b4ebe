/*
 * Checks the numbered work areas: opening them under an alias, closing them, selecting one by
 * number, letter or alias, and the end flags each reports. Areas and selection outlive a single
 * call and belong to no object here, so the fixture closes every area before and after each test.
 * Tests that begin with OpenThree count on its result: area 3 selected and area 2 the lowest free
 * number. A refused call shows up either as a raised error, caught by RaisedBy and told apart by
 * its genCode, or as an answer of 0 or false.
 */
#include "host/workarea/work_area_selection.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/macro/macro.h"
#include "host/runtime/error.h"
#include "tests/framework/client_test_support.h"

namespace qds {
namespace {

using testing::RaisedBy;

class WorkAreaSelectionTest : public testing::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    CloseAllWorkAreas();
  }
  void TearDown() override {
    // Runs before the base teardown, so the areas are closed while what the base fixture set up is
    // still there.
    CloseAllWorkAreas();
    HostTest::TearDown();
  }
  // Areas 1 CUST, 3 ORDERS, 12 ITEMS; area 3 selected.
  void OpenThree() {
    // ASSERT macros return from the enclosing function without a value, so this helper has to stay
    // void.
    ASSERT_EQ(OpenWorkArea(1, Symbol("cust"), "DBFNTX"), 1u);
    ASSERT_EQ(OpenWorkArea(3, Symbol("Orders"), "DBFCDX"), 3u);
    // Opened without a driver, which reads back as "". Its two-digit number also matters: the
    // string "12" must fail as an alias even though area 12 is open.
    ASSERT_EQ(OpenWorkArea(12, Symbol("ITEMS")), 12u);
    ASSERT_EQ(VODBSetSelect(3), 3u);
  }
};

TEST_F(WorkAreaSelectionTest, AreaOneIsSelectedAtStartAndAreasStartFree) {
  EXPECT_EQ(VODBGetSelect(), 1u);
  for (uint32_t area : {1u, 2u, kMaxWorkAreas}) {
    EXPECT_FALSE(WorkAreaUsed(area));
    EXPECT_TRUE(WorkAreaAlias(area).IsNull());
    EXPECT_EQ(WorkAreaDriver(area), "");
  }
  // Numbers outside 1 to kMaxWorkAreas are answered with false here, while opening or selecting
  // kMaxWorkAreas + 1 raises EG_BOUND.
  EXPECT_FALSE(WorkAreaUsed(0));
  EXPECT_FALSE(WorkAreaUsed(kMaxWorkAreas + 1));
}

TEST_F(WorkAreaSelectionTest, OpenedAreasCarryAliasAndDriver) {
  OpenThree();
  EXPECT_EQ(WorkAreaAlias(1).Name(), "CUST");
  EXPECT_EQ(WorkAreaDriver(3), "DBFCDX");
  EXPECT_EQ(WorkAreaDriver(12), "");
  // Opened as "Orders" and found as "orders": lookup ignores case. No area has the number 0, so 0
  // can stand for an unknown alias.
  EXPECT_EQ(WorkAreaOfAlias(Symbol("orders")), 3u);
  EXPECT_EQ(WorkAreaOfAlias(Symbol("NOSUCH")), 0u);
  EXPECT_EQ(VODBGetSelect(), 3u) << "opening does not select";
  // Area 0: the lowest free one.
  EXPECT_EQ(OpenWorkArea(0, Symbol("FOURTH")), 2u);
}

// Selecting by any value: the number selected afterwards and what the call
// answers (0: nothing selected, the selection stays on area 3).
TEST_F(WorkAreaSelectionTest, SelectByNumberLetterOrAlias) {
  struct Case {
    const char* what;
    Usual value;
    uint32_t answer;
    uint32_t selected;
  };
  // The numbers follow from areas 1, 3 and 12 being open: 2 is the lowest free one, so both "0"
  // and 0 select it. Letters count from A as 1, which makes "c" 3 and "J" 10. A free area can be
  // selected too, as 5, 7 and 10 show.
  const std::vector<Case> cases = {
      {"NIL stays", Usual(), 3, 3},
      {"symbol alias", Usual(Symbol("ITEMS")), 12, 12},
      {"string alias, any case, blanks", Usual(" items  "), 12, 12},
      {"digit", Usual("1"), 1, 1},
      {"digit of a free area", Usual("7"), 7, 7},
      {"0 is the lowest free area", Usual("0"), 2, 2},
      {"letter", Usual("c"), 3, 3},
      {"last letter", Usual("J"), 10, 10},
      {"letter beyond J is an alias", Usual("K"), 0, 3},
      {"two digits are an alias", Usual("12"), 0, 3},
      {"unknown alias", Usual("NOSUCH"), 0, 3},
      {"LONG", Usual(5), 5, 5},
      {"FLOAT truncated", Usual(7.9), 7, 7},
      {"number 0 is the lowest free area", Usual(0), 2, 2},
  };
  OpenThree();
  for (const Case& c : cases) {
    // Every row starts from area 3; otherwise a failed row's unchanged selection would depend on
    // the row before it.
    VODBSetSelect(3);
    EXPECT_EQ(SelectWorkArea(c.value), c.answer) << c.what;
    EXPECT_EQ(VODBGetSelect(), c.selected) << c.what;
  }
}

TEST_F(WorkAreaSelectionTest, BadSelectionsRaiseAndKeepTheSelection) {
  OpenThree();
  struct Case {
    const char* what;
    std::function<void()> call;
    int genCode;
  };
  // A value of an unusable kind, such as a date, gives EG_ARG; a number outside the range gives
  // EG_BOUND. The row with 5000 holds as long as kMaxWorkAreas is below that.
  const std::vector<Case> cases = {
      {"number too large", [] { VODBSetSelect(kMaxWorkAreas + 1); }, EG_BOUND},
      {"negative", [] { VODBSetSelect(-1); }, EG_BOUND},
      {"value of another kind", [] { SelectWorkArea(Usual::Date(2451545)); }, EG_ARG},
      {"number too large by value", [] { SelectWorkArea(Usual(5000)); }, EG_BOUND},
      {"VODBSelect out of range", [] { VODBSelect(kMaxWorkAreas + 7, nullptr); }, EG_BOUND},
  };
  for (const Case& c : cases) {
    Ref<Error> e = RaisedBy(c.call);
    // A null result means that nothing was raised, so the test stops before e is dereferenced.
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->genCode.AsLong(), c.genCode) << c.what;
    // The selection is not reset between rows, so this also secures the starting point of the next
    // one.
    EXPECT_EQ(VODBGetSelect(), 3u) << c.what;
  }
}

TEST_F(WorkAreaSelectionTest, VODBSelectHandsBackThePreviousNumber) {
  OpenThree();
  uint32_t previous = 0;
  EXPECT_TRUE(VODBSelect(12, &previous));
  EXPECT_EQ(previous, 3u);
  EXPECT_EQ(VODBGetSelect(), 12u);
  // With 1, 3 and 12 open, 0 selects area 2, and the number handed back is the 12 selected just
  // before.
  EXPECT_TRUE(VODBSelect(0, &previous));
  EXPECT_EQ(previous, 12u);
  EXPECT_EQ(VODBGetSelect(), 2u);
}

TEST_F(WorkAreaSelectionTest, SymSelectOfAnUnknownAliasSelectsNothing) {
  OpenThree();
  EXPECT_EQ(VODBSymSelect(Symbol("CUST")), 1u);
  EXPECT_EQ(VODBGetSelect(), 1u);
  // An unknown alias is no error, and its answer of 0 is not taken as a request for the lowest
  // free area: the selection stays on 1.
  EXPECT_EQ(VODBSymSelect(Symbol("GONE")), 0u);
  EXPECT_EQ(VODBGetSelect(), 1u);
  // A closed area's alias is gone with it.
  EXPECT_TRUE(CloseWorkArea(1));
  // Closing an area that is already free answers false and raises nothing.
  EXPECT_FALSE(CloseWorkArea(1));
  EXPECT_EQ(VODBSymSelect(Symbol("CUST")), 0u);
  EXPECT_EQ(VODBGetSelect(), 1u) << "closing does not move the selection";
}

TEST_F(WorkAreaSelectionTest, OpeningRefusesBadAreasAndAliases) {
  OpenThree();
  struct Case {
    const char* what;
    uint32_t area;
    Symbol alias;
    int genCode;
  };
  // Area 2 is free after OpenThree, so the first two rows can fail on the alias alone: CUST
  // belongs to area 1, and an empty symbol is no alias.
  const std::vector<Case> cases = {
      {"alias of another area", 2, Symbol("CUST"), EG_DUPALIAS},
      {"no alias", 2, Symbol(), EG_BADALIAS},
      {"area out of range", kMaxWorkAreas + 1, Symbol("X"), EG_BOUND},
  };
  for (const Case& c : cases) {
    Ref<Error> e = RaisedBy([&] { OpenWorkArea(c.area, c.alias); });
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->genCode.AsLong(), c.genCode) << c.what;
    // A refused open must not leave the area half taken.
    EXPECT_FALSE(WorkAreaUsed(2)) << c.what;
  }
  // Reopening an area under its own alias replaces what it held.
  EXPECT_EQ(OpenWorkArea(3, Symbol("ORDERS"), "DBFNTX"), 3u);
  EXPECT_EQ(WorkAreaDriver(3), "DBFNTX");
  // Reopening it under another alias frees the old one.
  EXPECT_EQ(OpenWorkArea(3, Symbol("LINES")), 3u);
  EXPECT_EQ(WorkAreaOfAlias(Symbol("ORDERS")), 0u);
  EXPECT_EQ(WorkAreaOfAlias(Symbol("LINES")), 3u);
}

TEST_F(WorkAreaSelectionTest, NoFreeAreaLeft) {
  // Each area needs an alias of its own ("A1", "A2" and so on), since one held by another area is
  // refused with EG_DUPALIAS.
  for (uint32_t i = 1; i <= kMaxWorkAreas; ++i)
    ASSERT_EQ(OpenWorkArea(i, Symbol("A" + std::to_string(i))), i);
  // The unary plus turns each lambda into a plain function pointer. Without it the two have
  // different types and the braced list has no common element type.
  for (auto call : {+[] { OpenWorkArea(0, Symbol("MORE")); }, +[] { VODBSetSelect(0); }}) {
    Ref<Error> e = RaisedBy(call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->genCode.AsLong(), EG_LIMIT);
  }
  // Opening every area left the selection on 1, and so did the refused VODBSetSelect(0).
  EXPECT_EQ(VODBGetSelect(), 1u);
}

struct FakeCursor : WorkAreaCursor {
  bool eof = false;
  bool bof = false;
  bool Eof() override { return eof; }
  bool Bof() override { return bof; }
};

TEST_F(WorkAreaSelectionTest, PositionFlagsComeFromTheCursor) {
  // The test keeps its own handle to the cursor the area is given, so flags set here show through
  // the area.
  auto cursor = std::make_shared<FakeCursor>();
  OpenWorkArea(4, Symbol("T"), "DBFNTX", cursor);
  OpenWorkArea(5, Symbol("EMPTY"));
  EXPECT_FALSE(WorkAreaEof(4));
  cursor->eof = true;
  cursor->bof = true;
  EXPECT_TRUE(WorkAreaEof(4));
  EXPECT_TRUE(WorkAreaBof(4));
  // Going back to false shows that the flag is asked of the cursor at each call and not remembered
  // from an earlier one.
  cursor->eof = false;
  EXPECT_FALSE(WorkAreaEof(4));
  // Without a cursor, or free: no records, at both ends.
  for (uint32_t area : {5u, 6u}) {
    EXPECT_TRUE(WorkAreaEof(area));
    EXPECT_TRUE(WorkAreaBof(area));
  }
}

TEST_F(WorkAreaSelectionTest, RegisteredFunctions) {
  OpenThree();
  struct Case {
    const char* text;
    int answer;
    uint32_t selected;
  };
  // VODBSelect answers the number selected before the call, the other functions the one selected
  // after it, or 0 for an unknown alias. VODBSymSelect takes a symbol or a string.
  const std::vector<Case> cases = {
      {"VODBGetSelect()", 3, 3},
      {"VODBSelect(12)", 3, 12},  // the previous number
      {"VODBSetSelect(1)", 1, 1},
      {"VODBSetSelect(0)", 2, 2},
      {"VODBSymSelect(#ORDERS)", 3, 3},
      {"VODBSymSelect('items')", 12, 12},
      {"VODBSymSelect(#NONE)", 0, 3},
      {"__DBSSetSelect(12)", 12, 12},
      {"__DBSSetSelect(0)", 2, 2},
  };
  for (const Case& c : cases) {
    VODBSetSelect(3);
    const Usual result = Evaluate(c.text);
    EXPECT_EQ(result.AsLong(), c.answer) << c.text;
    EXPECT_EQ(VODBGetSelect(), c.selected) << c.text;
  }
  // Each text passes an argument of the wrong kind or out of range. Either error code will do, as
  // long as the call raises and area 3 stays selected.
  for (const char* text : {"VODBSelect('x')", "VODBSetSelect(NIL)", "VODBSymSelect(3)", "__DBSSetSelect(-1)"}) {
    VODBSetSelect(3);
    Ref<Error> e = RaisedBy([&] { Evaluate(text); });
    ASSERT_TRUE(e) << text;
    EXPECT_TRUE(e->genCode.AsLong() == EG_ARG || e->genCode.AsLong() == EG_BOUND) << text;
    EXPECT_EQ(VODBGetSelect(), 3u) << text;
  }
}

}  // namespace
}  // namespace qds
