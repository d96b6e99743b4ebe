// Orders of work areas built from every record (VODBOrdCreate on a full
// table, VODBOrdListRebuild, Pack) against the same orders kept up record by
// record while the table was filled: the same records in the same key order
// with the same keys, and OrdVerify sound, for both drivers, with unique,
// descending and FOR orders, character, numeric and date keys, and an empty
// table; and the same after later changes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"
#include "host/workarea/vodb.h"
#include "tests/workarea/work_area_test_support.h"

namespace qds {
namespace {

using testing::LastFailure;

struct OrderCase {
  const char* name;
  const char* key;
  const char* forExpr;
  bool unique;
  bool descending;
};

const OrderCase kOrders[] = {
    {"BYNAME", "Upper(NAME)", "", false, false},
    {"UNIQ", "Left(NAME, 2)", "", true, false},
    {"DESC", "NAME", "", false, true},
    {"UNIQDESC", "Left(NAME, 3)", "", true, true},
    {"ODD", "NAME", "AGE % 2 = 1", false, false},
    {"BYAGE", "AGE", "", false, false},
    {"BYBORN", "BORN", "AGE > 20", false, true},
};

class OrderBuildTest : public testing::TableTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    savedDeleted_ = SetDeleted();
    SetDeleted(false);
  }
  void TearDown() override {
    SetDeleted(savedDeleted_);
    TableTest::TearDown();
  }

  std::string Bag(const std::string& name) const {
    return Path(name + (std::string(GetParam()) == "DBFCDX" ? ".cdx" : ".ntx"));
  }

  void CreateOrders(const std::string& prefix) {
    for (const OrderCase& o : kOrders) {
      ASSERT_TRUE(
          VODBOrdCreate(Bag(prefix + o.name), o.name, o.key, Usual(), o.unique, o.forExpr, Usual(), o.descending))
          << o.name << ": " << LastFailure();
    }
  }

  // {NAME C 10, AGE N 4, BORN D} with `rows` records of names that repeat
  // and share their first letters, in a new area.
  void MakeTable(const std::string& name) {
    const Usual structure = Usual(NewArray({Field("NAME", "C", 10), Field("AGE", "N", 4), Field("BORN", "D", 8)}));
    ASSERT_TRUE(VODBCreate(Path(name), structure, GetParam(), true, "", true)) << LastFailure();
  }
  void Fill(uint32_t rows) {
    for (uint32_t n = 1; n <= rows; ++n) {
      ASSERT_TRUE(VODBAppend(true)) << LastFailure();
      ASSERT_TRUE(VODBFieldPut(1, Usual(std::string("ab").substr(0, 1 + n % 2) + std::to_string(n * 7919 % 613))));
      ASSERT_TRUE(VODBFieldPut(2, Usual(static_cast<int>((n * 31) % 97) - 40)));
      ASSERT_TRUE(VODBFieldPut(3, Usual::Date(2451545 + static_cast<int32_t>((n * 13) % 400))));
    }
    ASSERT_TRUE(VODBCommit()) << LastFailure();
  }

  // Every order's records and keys in order: {recno, key value} per record.
  static std::vector<std::vector<std::string>> Orders() {
    std::vector<std::vector<std::string>> all;
    for (uint32_t order = 1; order <= std::size(kOrders); ++order) {
      EXPECT_TRUE(VODBSetOrder(order)) << LastFailure();
      std::vector<std::string> seen;
      EXPECT_TRUE(VODBGoTop()) << LastFailure();
      while (!VODBEof()) {
        Usual key;
        EXPECT_TRUE(VODBOrderInfo(38, "", Usual(), &key)) << LastFailure();
        seen.push_back(std::to_string(VODBRecno()) + ":" + AsString(key));
        EXPECT_TRUE(VODBSkip(1)) << LastFailure();
      }
      all.push_back(std::move(seen));
    }
    return all;
  }

  static void ExpectSound() {
    Usual problems;
    ASSERT_TRUE(VODBOrdVerify(&problems)) << LastFailure();
    ASSERT_EQ(problems.AsArray()->Size(), 0u) << AsString(problems.AsArray()->items[0]);
  }

 private:
  bool savedDeleted_ = false;
};

TEST_P(OrderBuildTest, OrdersBuiltFromAFullTableEqualOrdersKeptUpRecordByRecord) {
  for (uint32_t rows : {0u, 1u, 700u, 3000u}) {
    SCOPED_TRACE(rows);
    MakeTable("kept");
    CreateOrders("kept");
    Fill(rows);
    const std::vector<std::vector<std::string>> kept = Orders();
    ASSERT_TRUE(VODBCloseArea());
    MakeTable("built");
    Fill(rows);
    CreateOrders("built");
    EXPECT_EQ(Orders(), kept);
    ExpectSound();
    // Rebuilding, and a Pack (which rebuilds), give the same again.
    ASSERT_TRUE(VODBOrdListRebuild()) << LastFailure();
    EXPECT_EQ(Orders(), kept);
    ASSERT_TRUE(VODBPack()) << LastFailure();
    EXPECT_EQ(Orders(), kept);
    ExpectSound();
    ASSERT_TRUE(VODBCloseArea());
  }
}

// Key changes and appends after the build: a unique order then lacks the keys
// of records whose key another record held first, kept or built alike.
TEST_P(OrderBuildTest, ABuiltOrderTakesLaterChangesAsAKeptOneDoes) {
  auto change = [] {
    for (uint32_t n = 1; n <= 2000; n += 7) {
      ASSERT_TRUE(VODBGoto(Usual(static_cast<int>(n))));
      ASSERT_TRUE(VODBFieldPut(1, Usual("z" + std::to_string(n))));
      ASSERT_TRUE(VODBFieldPut(2, Usual(static_cast<int>(n % 50))));
    }
  };
  MakeTable("kept");
  CreateOrders("kept");
  Fill(2000);
  change();
  Fill(500);
  const std::vector<std::vector<std::string>> kept = Orders();
  ASSERT_TRUE(VODBCloseArea());
  MakeTable("built");
  Fill(2000);
  CreateOrders("built");
  change();
  Fill(500);
  EXPECT_EQ(Orders(), kept);
}

// The keys of an appended record go in when its buffer is written, or as
// soon as anything reads the orders before that.
TEST_P(OrderBuildTest, AnAppendedRecordIsInEveryOrderBeforeAndAfterItsBufferIsWritten) {
  MakeTable("appended");
  Fill(50);
  CreateOrders("appended");
  auto info = [](uint32_t kind) {
    Usual value;
    EXPECT_TRUE(VODBOrderInfo(kind, "", Usual(), &value)) << LastFailure();
    return ToInteger(value);
  };
  ASSERT_TRUE(VODBSetOrder(1));
  const int64_t count = info(26);
  ASSERT_TRUE(VODBAppend(true)) << LastFailure();
  EXPECT_EQ(info(26), count + 1);
  EXPECT_EQ(info(3), 1);  // a blank name sorts first
  ASSERT_TRUE(VODBFieldPut(1, Usual("zzz")));
  ASSERT_TRUE(VODBAppend(true)) << LastFailure();  // writes the first one's buffer
  ASSERT_TRUE(VODBFieldPut(1, Usual("a")));
  ASSERT_TRUE(VODBGoBottom());
  EXPECT_EQ(VODBRecno(), 51u);
  ASSERT_TRUE(VODBAppend(true)) << LastFailure();
  ASSERT_TRUE(VODBGoTop());  // the blank record, never written
  EXPECT_EQ(VODBRecno(), 53u);
  ASSERT_TRUE(VODBSkip(1));
  EXPECT_EQ(VODBRecno(), 52u);
  EXPECT_EQ(info(26), count + 3);
  ExpectSound();
}

INSTANTIATE_TEST_SUITE_P(Drivers, OrderBuildTest, ::testing::Values("DBFNTX", "DBFCDX"));

}  // namespace
}  // namespace qds
