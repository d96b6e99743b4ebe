// Orders of work areas in both drivers: creating and reopening, navigation
// in key order with deleted and filtered records, seek, scopes, key counts
// and positions, key upkeep through every record change, unique,
// descending and FOR orders, errors, and a second process appending.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/macro/macro.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"
#include "host/workarea/vodb.h"
#include "tests/workarea/work_area_test_support.h"
#include <sys/wait.h>

namespace qds {
namespace {

using testing::LastFailure;

// Fixture run once for each driver name. A test makes its table with MakeNames, adds orders with
// Create, then compares record numbers from Walk with a list worked out by hand; Info, Count,
// Position and Problems ask about the orders that are open. They work on the current area and,
// unless told otherwise, the current order, so the calls depend on their sequence.
class OrdersTest : public testing::TableTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Both settings change what the tests see: SetDeleted hides deleted records and SetExact decides
  // whether a short seek key matches as a prefix. They are read before being turned off, so that
  // TearDown can put back what was there.
  void SetUp() override {
    TableTest::SetUp();
    savedDeleted_ = SetDeleted();
    savedExact_ = SetExact();
    SetDeleted(false);
    SetExact(false);
  }
  void TearDown() override {
    SetDeleted(savedDeleted_);
    SetExact(savedExact_);
    TableTest::TearDown();
  }

  std::string Driver() const { return GetParam(); }
  bool Cdx() const { return Driver() == "DBFCDX"; }

  // {NAME C 10, AGE N 3} with the names given, in record order; AGE = 10 * recno.
  void MakeNames(const std::vector<std::string>& names, const std::string& table = "names") {
    const Usual structure = Usual(NewArray({Field("NAME", "C", 10), Field("AGE", "N", 3), Field("BORN", "D", 8)}));
    ASSERT_TRUE(VODBCreate(Path(table), structure, Driver(), true, "", true)) << LastFailure();
    // The loop index is zero-based and record numbers start at 1, so names[0] becomes record 1
    // with AGE 10. AGE is three digits wide, which leaves room for 99 names at this step of 10.
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(VODBAppend(true)) << LastFailure();
      ASSERT_TRUE(VODBFieldPut(1, Usual(names[i])));
      ASSERT_TRUE(VODBFieldPut(2, Usual(static_cast<int>(10 * (i + 1)))));
      // The sign alternates so that dates do not follow record order: records 1 to 4 get 2451545,
      // 2451538, 2451567 and 2451524. The cast keeps the product signed for the negative steps.
      ASSERT_TRUE(VODBFieldPut(3, Usual::Date(2451545 + static_cast<int32_t>(i) * (i % 2 ? -7 : 11))));
    }
    ASSERT_TRUE(VODBCommit()) << LastFailure();
  }

  // The index file an order of these tests lives in: NTX one per order, CDX
  // the structural one ("").
  std::string Bag(const std::string& order) const { return Cdx() ? "" : order; }

  // The order just created becomes the current one, which is why tests can call Walk right after
  // it. A failed assertion here leaves only this helper, and the calling test goes on.
  void Create(const std::string& order, const std::string& key, bool unique = false, const std::string& forExpr = "",
              bool descending = false) {
    ASSERT_TRUE(VODBOrdCreate(Bag(order), order, key, Usual(), unique, forExpr, Usual(), descending)) << LastFailure();
  }

  // Record numbers from the top down (or the bottom up).
  static std::vector<uint32_t> Walk(bool forward = true) {
    std::vector<uint32_t> seen;
    EXPECT_TRUE(forward ? VODBGoTop() : VODBGoBottom()) << LastFailure();
    // A forward walk ends at end of file and a backward one at beginning of file. An order with no
    // visible keys gives an empty list either way.
    while (forward ? !VODBEof() : !VODBBof()) {
      seen.push_back(VODBRecno());
      EXPECT_TRUE(VODBSkip(forward ? 1 : -1)) << LastFailure();
      // Stops a walk that would never end, for instance if a broken order led back to a key
      // already passed. The tests that call Walk use far fewer records, 126 at most.
      if (seen.size() > 1000) break;
    }
    return seen;
  }

  static std::vector<uint32_t> Reversed(std::vector<uint32_t> v) { return {v.rbegin(), v.rend()}; }

  // An empty list means that the check found nothing wrong; otherwise each entry is the text of
  // one problem.
  static std::vector<std::string> Problems() {
    Usual problems;
    EXPECT_TRUE(VODBOrdVerify(&problems)) << LastFailure();
    std::vector<std::string> texts;
    if (const Array* list = problems.AsArray())
      for (const Usual& p : list->items) texts.push_back(p.ToStdString());
    return texts;
  }

  // The value works in both directions: what is passed in is the new setting, if any, and what
  // comes back is the answer. A call that sets something answers with the earlier state, so
  // setting a first scope returns NIL. A NIL order stands for the current one.
  static Usual Info(uint32_t kind, const Usual& order = Usual(), Usual value = Usual()) {
    EXPECT_TRUE(VODBOrderInfo(kind, "", order, &value)) << LastFailure();
    return value;
  }
  static int64_t Count() { return ToInteger(Info(26)); }
  static int64_t Position() { return ToInteger(Info(3)); }

  // Takes the result of a call already made, checks that it failed, and reads the error kept from
  // it. It must therefore wrap the call directly, before another one can replace that error.
  // Without an error object it answers -1.
  static int FailureCode(bool result) {
    EXPECT_FALSE(result);
    EXPECT_TRUE(VODBFailed());
    const Ref<Error> e = VODBErrorInfo();
    return e ? e->genCode.AsLong() : -1;
  }

  bool savedDeleted_ = false;
  bool savedExact_ = false;
};

// Names in record order 1..6 and their key order.
const std::vector<std::string> kNames = {"delta", "alpha", "echo", "charlie", "bravo", "alpha"};
// Records 2 and 6 are both "alpha"; equal keys stand in record number order, so 2 comes before 6.
const std::vector<uint32_t> kByName = {2, 6, 5, 4, 1, 3};

TEST_P(OrdersTest, NavigationFollowsTheKeyBothWaysAndHidesDeletedAndFilteredRecords) {
  MakeNames(kNames);
  Create("BYNAME", "Upper(NAME)");
  EXPECT_EQ(Walk(true), kByName);
  EXPECT_EQ(Walk(false), Reversed(kByName));
  EXPECT_EQ(ToInteger(Info(6)), 1);
  EXPECT_EQ(Info(2).ToStdString(), "Upper(NAME)");
  EXPECT_EQ(Info(5).ToStdString(), "BYNAME");
  EXPECT_EQ(ToInteger(Info(25)), 10);
  EXPECT_EQ(ToInteger(Info(44)), 1);

  // Record 5 is about to be hidden by its deletion and record 3 by the filter, since its AGE is
  // 30. That takes bravo and echo out of 2, 6, 5, 4, 1, 3 and leaves 2, 6, 4, 1.
  ASSERT_TRUE(VODBGoto(Usual(5)));
  ASSERT_TRUE(VODBDelete());
  SetDeleted(true);
  ASSERT_TRUE(VODBSetFilter(Usual(Ref<Object>(CompileExpression("AGE <> 30"))), "AGE <> 30"));
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{2, 6, 4, 1}));
  EXPECT_EQ(Walk(false), (std::vector<uint32_t>{1, 4, 6, 2}));
  EXPECT_EQ(Count(), 4);
  ASSERT_TRUE(VODBGoto(Usual(4)));
  // Positions count visible keys only: record 4 is third after 2 and 6, and becomes fourth once
  // record 5 shows again.
  EXPECT_EQ(Position(), 3);
  SetDeleted(false);
  EXPECT_EQ(Count(), 5);  // the deleted record counts again; the filter still hides record 3
  EXPECT_EQ(Position(), 4);
  EXPECT_EQ(ToInteger(Info(48)), 6);                    // the raw count ignores both
  // The answer is the position held before the move, 4 for record 4. The move itself goes to the
  // fifth of 2, 6, 5, 4, 1, which is record 1.
  EXPECT_EQ(ToInteger(Info(3, Usual(), Usual(5))), 4);  // goes to the fifth key shown
  EXPECT_EQ(VODBRecno(), 1u);
  // Only five keys are visible, so asking for the ninth ends at end of file.
  Info(3, Usual(), Usual(9));
  EXPECT_TRUE(VODBEof());
  EXPECT_TRUE(Problems().empty());

  // Natural order again.
  ASSERT_TRUE(VODBClearFilter());
  ASSERT_TRUE(VODBSetOrder(0));
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Count(), 6);
}

TEST_P(OrdersTest, OrdersOpenAgainAfterTheTableCloses) {
  MakeNames(kNames);
  Create("BYNAME", "Upper(NAME)");
  Create("BYAGE", "AGE", false, "", true);
  ASSERT_TRUE(VODBCloseArea());
  ASSERT_TRUE(VODBUseArea(true, Driver(), Path("names"), "", false, false)) << LastFailure();
  if (Cdx()) {
    EXPECT_EQ(ToInteger(Info(44)), 2);  // the structural index opened with the table
    EXPECT_EQ(ToInteger(Info(6)), 0);
  } else {
    EXPECT_EQ(ToInteger(Info(44)), 0);
    // An index file can be named bare or with its full path and extension; one of each is used
    // here.
    ASSERT_TRUE(VODBOrdListAdd("BYNAME")) << LastFailure();
    ASSERT_TRUE(VODBOrdListAdd(Path("BYAGE.ntx"))) << LastFailure();
  }
  std::string previous;
  // Order names are found regardless of case. The third argument receives the name of the order
  // that had the focus before, which the next switch checks.
  ASSERT_TRUE(VODBOrdSetFocus(Usual("byname"), "", &previous)) << LastFailure();
  EXPECT_EQ(Walk(true), kByName);
  ASSERT_TRUE(VODBOrdSetFocus(Usual("BYAGE"), "", &previous)) << LastFailure();
  EXPECT_EQ(previous, "BYNAME");
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{6, 5, 4, 3, 2, 1}));
  EXPECT_TRUE(Info(22).AsLogic());
  EXPECT_TRUE(Problems().empty());
  ASSERT_TRUE(VODBOrdListClear());
  EXPECT_EQ(ToInteger(Info(44)), Cdx() ? 2 : 0);  // the structural index stays open
  EXPECT_EQ(ToInteger(Info(6)), 0);
  ASSERT_TRUE(VODBCloseArea());
  // The table's header flags a structural index (byte 28, bit 0) on DBFCDX only.
  std::ifstream table(Path("names.dbf"), std::ios::binary);
  char header[32] = {};
  table.read(header, sizeof header);
  EXPECT_EQ(header[28] & 0x01, Cdx() ? 1 : 0);
  // The flag makes the index a required part of the table, so removing the file turns the next
  // open into an EG_OPEN failure.
  if (Cdx()) {  // a flagged table whose index is gone does not open
    std::filesystem::remove(Path("names.cdx"));
    EXPECT_EQ(FailureCode(VODBUseArea(true, Driver(), Path("names"), "", false, false)), EG_OPEN);
  }
}

TEST_P(OrdersTest, SeekFindsExactPrefixSoftAndLastMatches) {
  MakeNames(kNames);
  Create("BYNAME", "Upper(NAME)");
  struct Case {
    const char* key;
    bool soft;
    bool last;
    bool found;
    uint32_t recno;  // 0: end of file
  };
  // BZ falls between BRAVO and CHARLIE: a plain seek misses and goes to end of file, while a soft
  // one stops on CHARLIE, record 4, still reporting not found. AL is a prefix of both ALPHA keys,
  // so the last flag chooses between records 2 and 6. ZULU lies past every key, and even a soft
  // seek has nowhere to land.
  const std::vector<Case> cases = {
      {"ALPHA", false, false, true, 2}, {"ALPHA", false, true, true, 6}, {"AL", false, false, true, 2},
      {"AL", false, true, true, 6},     {"C", false, false, true, 4},    {"BZ", false, false, false, 0},
      {"BZ", true, false, false, 4},    {"ZULU", true, false, false, 0}, {"ECHO", false, false, true, 3},
      {"A", true, true, true, 6},       {"", false, false, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.soft ? " soft" : "") + (c.last ? " last" : ""));
    EXPECT_EQ(VODBSeek(Usual(c.key), c.soft, c.last), c.found) << LastFailure();
    EXPECT_EQ(VODBFound(), c.found);
    if (c.recno == 0) {
      EXPECT_TRUE(VODBEof());
    } else {
      EXPECT_FALSE(VODBEof());
      EXPECT_EQ(VODBRecno(), c.recno);
    }
  }
  // With SetExact() a shorter key is padded, so it must match in full.
  SetExact(true);
  EXPECT_FALSE(VODBSeek(Usual("AL"), false));
  EXPECT_TRUE(VODBSeek(Usual("ALPHA"), false));
  SetExact(false);
  // A hidden match is skipped.
  ASSERT_TRUE(VODBGoto(Usual(2)));
  ASSERT_TRUE(VODBDelete());
  SetDeleted(true);
  EXPECT_TRUE(VODBSeek(Usual("ALPHA"), false));
  EXPECT_EQ(VODBRecno(), 6u);
  ASSERT_TRUE(VODBGoto(Usual(6)));
  ASSERT_TRUE(VODBDelete());
  EXPECT_FALSE(VODBSeek(Usual("ALPHA"), false));
  EXPECT_TRUE(VODBEof());
  // With both ALPHA records deleted, neither the soft nor the last flag may stop on them; the seek
  // carries on to BRAVO.
  EXPECT_FALSE(VODBSeek(Usual("ALPHA"), true, true));
  EXPECT_EQ(VODBRecno(), 5u);  // soft: the next visible key
}

TEST_P(OrdersTest, SetScopeWithOnlyLastMakesTheNextSeekLandOnTheLastMatchOnCdx) {
  MakeNames(kNames);
  Create("BYNAME", "Upper(NAME)");
  DbScope scope;
  // The flag is left in the area for a later seek that does not ask for the last match itself.
  // DBFCDX uses it up on one seek, landing on record 6 and then on 2 again; DBFNTX lands on record
  // 2 both times.
  scope.lLast = true;
  ASSERT_TRUE(VODBSetScope(scope));
  EXPECT_TRUE(VODBSeek(Usual("ALPHA"), false));
  EXPECT_EQ(VODBRecno(), Cdx() ? 6u : 2u);
  EXPECT_TRUE(VODBSeek(Usual("ALPHA"), false));  // only the next seek
  EXPECT_EQ(VODBRecno(), 2u);
}

TEST_P(OrdersTest, ScopesBoundNavigationCountsAndSeeks) {
  MakeNames(kNames);
  Create("BYNAME", "Upper(NAME)");
  EXPECT_TRUE(Info(39, Usual(), Usual("B")).IsNil());
  // A bound is compared as a prefix, so an upper bound of D still takes in DELTA. The scope from B
  // to D holds BRAVO, CHARLIE and DELTA, records 5, 4 and 1.
  EXPECT_TRUE(Info(40, Usual(), Usual("D")).IsNil());
  EXPECT_EQ(Info(39).ToStdString(), "B");
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{5, 4, 1}));
  EXPECT_EQ(Walk(false), (std::vector<uint32_t>{1, 4, 5}));
  EXPECT_EQ(Count(), 3);
  ASSERT_TRUE(VODBGoto(Usual(4)));
  EXPECT_EQ(Position(), 2);
  // ECHO exists in the table but lies above the scope, so it counts as missing.
  EXPECT_FALSE(VODBSeek(Usual("ECHO"), false));
  EXPECT_TRUE(VODBEof());
  EXPECT_FALSE(VODBSeek(Usual("ALPHA"), true));  // below the scope: soft lands on its first key
  EXPECT_EQ(VODBRecno(), 5u);
  EXPECT_FALSE(VODBSeek(Usual("ALPHA"), false));
  EXPECT_TRUE(VODBEof());
  EXPECT_FALSE(VODBSeek(Usual("ECHO"), false, true));  // above it: nothing matches
  EXPECT_TRUE(VODBEof());
  // Each of these two calls returns a bound and removes it, as the full walk afterwards shows.
  EXPECT_EQ(Info(41).ToStdString(), "B");
  EXPECT_EQ(Info(42).ToStdString(), "D");
  EXPECT_EQ(Walk(true), kByName);
}

TEST_P(OrdersTest, EveryRecordChangeKeepsTheOrdersRight) {
  MakeNames(kNames);
  Create("BYNAME", "Upper(NAME)");
  Create("BYAGE", "AGE");
  // Creating BYAGE made it the current order, so BYNAME has to be chosen again.
  ASSERT_TRUE(VODBSetOrder(1));
  // A field write moves the record in the order.
  ASSERT_TRUE(VODBGoto(Usual(3)));
  ASSERT_TRUE(VODBFieldPut(1, Usual("aardvark")));
  ASSERT_TRUE(VODBFieldPut(2, Usual(5)));
  // The changed key must be in the order before the step is taken. AARDVARK now comes first, so
  // the next record is 2; from the old place of ECHO, the last key, the step would have reached
  // the end.
  ASSERT_TRUE(VODBSkip(1));
  EXPECT_EQ(VODBRecno(), 2u);  // the step goes from the record's new place
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{3, 2, 6, 5, 4, 1}));
  // An append gets its key.
  ASSERT_TRUE(VODBAppend(true));
  ASSERT_TRUE(VODBFieldPut(1, Usual("bob")));
  ASSERT_TRUE(VODBFieldPut(2, Usual(1)));
  ASSERT_TRUE(VODBCommit());
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{3, 2, 6, 7, 5, 4, 1}));
  ASSERT_TRUE(VODBSetOrder(2));
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{7, 3, 1, 2, 4, 5, 6}));
  EXPECT_TRUE(Problems().empty());
  // Pack renumbers: every order is rebuilt.
  ASSERT_TRUE(VODBGoto(Usual(2)));
  ASSERT_TRUE(VODBDelete());
  ASSERT_TRUE(VODBGoto(Usual(4)));
  ASSERT_TRUE(VODBDelete());
  ASSERT_TRUE(VODBPack()) << LastFailure();
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{5, 2, 1, 3, 4}));
  ASSERT_TRUE(VODBSetOrder(1));
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{2, 4, 5, 3, 1}));
  EXPECT_TRUE(Problems().empty());
  // Emptying the table keeps the orders open, now with no keys.
  ASSERT_TRUE(VODBZap());
  EXPECT_EQ(Walk(true), std::vector<uint32_t>{});
  EXPECT_EQ(Count(), 0);
  EXPECT_TRUE(Problems().empty());
}

TEST_P(OrdersTest, ManyChangesOnDeepTreesLeaveTheOrdersSound) {
  MakeNames({});
  Create("BYNAME", "Upper(NAME)");
  Create("BYAGE", "AGE", false, "", true);
  // A fixed seed makes every run perform the same changes, so a failure can be repeated.
  std::mt19937 rng(7);
  // Names come from 5000 possibilities, so 3000 records can share some of them and the trees must
  // cope with duplicate keys while they grow and change.
  auto name = [&rng] { return "n" + std::to_string(rng() % 5000); };
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(VODBAppend(true));
    ASSERT_TRUE(VODBFieldPut(1, Usual(name())));
    ASSERT_TRUE(VODBFieldPut(2, Usual(static_cast<int>(rng() % 1000))));
  }
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(VODBGoto(Usual(static_cast<int>(rng() % 3000 + 1))));
    ASSERT_TRUE(VODBFieldPut(1, Usual(name())));
    // Every second change also deletes the record. Its key stays in the order until Pack, because
    // SetDeleted is off and deletion only marks the record.
    if (i % 2) {
      ASSERT_TRUE(VODBDelete());
    }
  }
  ASSERT_TRUE(VODBCommit());
  EXPECT_TRUE(Problems().empty());
  ASSERT_TRUE(VODBPack());
  EXPECT_TRUE(Problems().empty());
  // The walk in key order is sorted and visits every record once.
  ASSERT_TRUE(VODBSetOrder(1));
  std::vector<std::string> keys;
  ASSERT_TRUE(VODBGoTop());
  while (!VODBEof()) {
    // The names are lower case throughout, so comparing the raw field gives the same sequence as
    // the Upper(NAME) key. Equal neighbours still count as sorted.
    keys.push_back(Get(1).ToStdString());
    ASSERT_TRUE(VODBSkip(1));
  }
  EXPECT_EQ(keys.size(), VODBLastRec());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(Count(), static_cast<int64_t>(VODBLastRec()));
  ASSERT_TRUE(VODBGoBottom());
  EXPECT_EQ(Position(), Count());
}

TEST_P(OrdersTest, UniqueDescendingAndForOrders) {
  MakeNames(kNames);
  Create("UNI", "Upper(NAME)", true);
  // Record 6 is absent because record 2 already holds the key ALPHA; a unique order keeps one
  // record for each key.
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{2, 5, 4, 1, 3}));
  EXPECT_TRUE(Info(43).AsLogic());
  EXPECT_TRUE(Problems().empty());
  Create("DESC", "Upper(NAME)", false, "", true);
  // Not a plain reversal of kByName: keys run downwards, but the two ALPHA records still stand in
  // record number order, 2 before 6.
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{3, 1, 4, 5, 2, 6}));
  EXPECT_TRUE(VODBSeek(Usual("C"), false));
  EXPECT_EQ(VODBRecno(), 4u);
  // CZ sorts above CHARLIE and below DELTA. Going downwards the next key is CHARLIE, record 4,
  // where an ascending order would have given DELTA.
  EXPECT_FALSE(VODBSeek(Usual("CZ"), true));  // soft: the next key in the order's sense
  EXPECT_EQ(VODBRecno(), 4u);
  Info(39, Usual(), Usual("D"));  // scopes in the order's sense: from D down to B
  Info(40, Usual(), Usual("B"));
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{1, 4, 5}));
  EXPECT_EQ(Walk(false), (std::vector<uint32_t>{5, 4, 1}));
  EXPECT_EQ(Count(), 3);
  Info(41);
  Info(42);
  // The condition admits the ages 30 to 60, that is records 3 to 6.
  Create("OLD", "NAME", false, "AGE > 25");
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{6, 5, 4, 3}));
  EXPECT_EQ(Info(1).ToStdString(), "AGE > 25");
  // A write that makes a record fail FOR takes it out.
  ASSERT_TRUE(VODBGoto(Usual(4)));
  ASSERT_TRUE(VODBFieldPut(2, Usual(1)));
  // The opposite case: AGE 99 makes record 1 satisfy the condition, so it enters the order and
  // DELTA takes its place between BRAVO and ECHO.
  ASSERT_TRUE(VODBGoto(Usual(1)));
  ASSERT_TRUE(VODBFieldPut(2, Usual(99)));
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{6, 5, 1, 3}));
  EXPECT_EQ(Count(), 4);
  ASSERT_TRUE(VODBGoto(Usual(4)));  // outside the order: no position
  EXPECT_EQ(Position(), 0);
  EXPECT_TRUE(Info(38).IsNil());
  ASSERT_TRUE(VODBGoto(Usual(1)));
  EXPECT_EQ(Position(), 3);
  // The key comes back at the full width of NAME, 10 characters with trailing blanks, and in lower
  // case because this order's key is the bare field.
  EXPECT_EQ(Info(38).ToStdString(), "delta     ");
  EXPECT_TRUE(Problems().empty());
}

TEST_P(OrdersTest, NumericAndDateKeysSortAsValues) {
  const Usual structure = Usual(NewArray({Field("N", "N", 8, 2), Field("D", "D", 8), Field("F", "L", 1)}));
  ASSERT_TRUE(VODBCreate(Path("nums"), structure, Driver(), true, "", true)) << LastFailure();
  // Negative numbers, zero and fractions show that keys sort by value: -12.25 comes before -0.5,
  // and 100 after 7, where a comparison of plain digits would put 100 first.
  const std::vector<double> values = {3.5, -12.25, 0, 100, -0.5, 7};
  // Day 0 is the empty date, which sorts before every real one. Three others are consecutive days,
  // so a key that is off by one would be noticed.
  const std::vector<int32_t> days = {2451545, 2440000, 0, 2460000, 2451544, 2451546};
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_TRUE(VODBAppend(true));
    ASSERT_TRUE(VODBFieldPut(1, Usual::Float(values[i], 8, 2)));
    ASSERT_TRUE(VODBFieldPut(2, Usual::Date(days[i])));
    ASSERT_TRUE(VODBFieldPut(3, Usual(i % 3 == 0)));
  }
  Create("BYN", "N");
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{2, 5, 3, 1, 6, 4}));
  EXPECT_TRUE(VODBSeek(Usual(7), false));
  EXPECT_EQ(VODBRecno(), 6u);
  EXPECT_FALSE(VODBSeek(Usual(8), true));
  EXPECT_EQ(VODBRecno(), 4u);
  // The character "7" is not converted to match a numeric order; the seek fails instead of
  // reporting a miss.
  EXPECT_EQ(FailureCode(VODBSeek(Usual("7"), false)), EG_DATATYPE);
  Create("BYD", "D");
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{3, 2, 5, 1, 6, 4}));
  EXPECT_TRUE(VODBSeek(Usual::Date(2451544), false));
  EXPECT_EQ(VODBRecno(), 5u);
  Create("BYF", "F");
  // False sorts before true. Records 1 and 4 are true, and within each value the record numbers
  // rise.
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{2, 3, 5, 6, 1, 4}));
  EXPECT_TRUE(VODBSeek(Usual(true), false));
  EXPECT_EQ(VODBRecno(), 1u);
  EXPECT_TRUE(Problems().empty());
}

TEST_P(OrdersTest, ErrorsAreKeptFailures) {
  MakeNames(kNames);
  // The table has no order yet, so there is nothing to seek in.
  EXPECT_EQ(FailureCode(VODBSeek(Usual("A"), false)), EG_NOORDER);
  EXPECT_EQ(FailureCode(VODBOrdCreate(Bag("BAD"), "BAD", "Upper(NAME", Usual(), false)), EG_SYNTAX);
  // The expression compiles, but its value is an array, which cannot serve as a key. The failure
  // is thus one of type and not of syntax.
  EXPECT_EQ(FailureCode(VODBOrdCreate(Bag("BAD"), "BAD", "{1}", Usual(), false)), EG_DATATYPE);
  EXPECT_EQ(FailureCode(VODBOrdCreate(Bag("BAD"), "BAD", "", Usual(), false)), EG_ARG);
  EXPECT_EQ(FailureCode(VODBOrdCreate(Bag("BAD"), "BAD", "NAME", Usual(), false, "AGE >")), EG_SYNTAX);
  EXPECT_EQ(FailureCode(VODBOrdListAdd("missing")), EG_OPEN);
  std::string previous;
  EXPECT_EQ(FailureCode(VODBOrdSetFocus(Usual("NOSUCH"), "", &previous)), EG_NOORDER);
  EXPECT_EQ(FailureCode(VODBOrdSetFocus(Usual(3), "", &previous)), EG_NOORDER);
  Usual value;
  EXPECT_EQ(FailureCode(VODBOrderInfo(2, "", Usual("NOSUCH"), &value)), EG_NOORDER);
  // Nothing was left open by the failures.
  EXPECT_EQ(ToInteger(Info(44)), 0);
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_P(OrdersTest, ADamagedIndexIsReportedAndARebuildRepairsIt) {
  MakeNames(kNames);
  // Uses an index file of its own instead of Bag(), because the structural index of DBFCDX stays
  // open when the list is cleared and would then follow the write below.
  ASSERT_TRUE(VODBOrdCreate("named", "BYNAME", "Upper(NAME)", Usual(), false)) << LastFailure();
  // Change a key behind the order's back: write the table with the order closed.
  ASSERT_TRUE(VODBOrdListClear());
  ASSERT_TRUE(VODBGoto(Usual(1)));
  ASSERT_TRUE(VODBFieldPut(1, Usual("zed")));
  ASSERT_TRUE(VODBCommit());
  ASSERT_TRUE(VODBOrdListAdd("named")) << LastFailure();
  EXPECT_EQ(ToInteger(Info(6)), 1);
  // The index still files record 1 under DELTA while the table now says zed, and that is the
  // single mismatch expected.
  const std::vector<std::string> problems = Problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("record 1"), std::string::npos) << problems[0];
  ASSERT_TRUE(VODBOrdListRebuild()) << LastFailure();
  EXPECT_TRUE(Problems().empty());
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{2, 6, 5, 4, 3, 1}));
}

// An append that waits while the other process holds the header lock.
bool AppendWaiting() {
  // The tries are limited so that a lock never released fails the test instead of hanging it:
  // 10000 pauses of at least 100 microseconds make a second or more.
  for (int tries = 0; tries < 10000; ++tries) {
    if (VODBAppend(true)) return true;
    const Ref<Error> e = VODBErrorInfo();
    // Only a refused append lock is worth waiting for; other errors end the attempt at once.
    if (!e || e->genCode.AsLong() != EG_APPENDLOCK) return false;
    usleep(100);
  }
  return false;
}

// Appends `count` records named after `who` and rewrites the key fields of
// some records already there, holding each record's lock.
bool Write(const std::string& who, int count, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    // The commit comes before the unlock, so the record is written by the time another process can
    // lock it. With nine possible names for each writer, duplicate keys are frequent.
    if (!AppendWaiting() || !VODBFieldPut(1, Usual(who + std::to_string(rng() % 9))) ||
        !VODBFieldPut(2, Usual(static_cast<int>(rng() % 500))) || !VODBCommit() || !VODBUnlock(Usual()))
      return false;
    // The append above guarantees at least one record, so the remainder is defined and the result
    // lies between 1 and the last record.
    const uint32_t other = 1 + rng() % VODBLastRec();
    if (!VODBGoto(Usual(static_cast<int>(other)))) return false;
    // A lock held by another process is normal here, and the rewrite is simply skipped. The number
    // of rewrites can vary between runs, but the number of appends does not.
    if (VODBRlock(Usual())) {
      if (!VODBFieldPut(2, Usual(static_cast<int>(rng() % 500))) || !VODBCommit() || !VODBUnlock(Usual())) return false;
    }
  }
  return true;
}

TEST_P(OrdersTest, FourProcessesWritingWithTwoOrdersOpenLeaveThemSound) {
  MakeNames(kNames);
  Create("BYNAME", "Upper(NAME)");
  Create("BYAGE", "AGE");
  ASSERT_TRUE(VODBCloseArea());
  // Leaves both drivers with BYNAME as order 1 and BYAGE as order 2. DBFCDX opens them with the
  // table and needs only the focus, while DBFNTX has to add its files in that sequence.
  auto open = [&] {
    if (!VODBUseArea(true, Driver(), Path("names"), "", true, false)) return false;
    return Cdx() ? VODBSetOrder(1) : VODBOrdListAdd("BYNAME") && VODBOrdListAdd("BYAGE");
  };
  constexpr int kChildren = 3;
  constexpr int kEach = 30;
  std::vector<pid_t> children;
  // Empties the stdio buffers first, so that no child starts with a copy of pending output.
  fflush(nullptr);
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = fork();  // before anyone opens: no open file is shared
    if (pid == 0) {
      // A child reports through its exit status, since a test assertion failing there would not
      // reach the parent. Each child has its own seed and name prefix.
      const bool ok = open() && Write("child" + std::to_string(c), kEach, 100 + c) && VODBCloseAll();
      if (!ok) fprintf(stderr, "child %d: %s\n", c, LastFailure().c_str());
      // Leaves at once, without the exit handlers or the fixture's TearDown, which belong to the
      // parent while the table is still in use.
      _exit(ok ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  ASSERT_TRUE(open()) << LastFailure();
  EXPECT_TRUE(Write("parent", kEach, 7)) << LastFailure();
  // Every child must have finished before the totals are checked, or records could still be on
  // their way.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 6 records to begin with and 30 from each of four writers make 126. Neither order is unique or
  // has a condition, so both must hold exactly that many keys.
  const uint32_t total = kNames.size() + (kChildren + 1) * kEach;
  EXPECT_EQ(VODBLastRec(), total);
  EXPECT_EQ(Count(), total);
  EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
  EXPECT_EQ(Walk(true).size(), total);
  ASSERT_TRUE(VODBSetOrder(2));
  EXPECT_EQ(Walk(false).size(), total);
}

// The name function puts the driver's name into the test's name in place of a number, so a failure
// shows which driver it concerns.
INSTANTIATE_TEST_SUITE_P(Drivers, OrdersTest, ::testing::Values("DBFNTX", "DBFCDX"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace qds
