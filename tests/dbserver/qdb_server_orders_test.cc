// qDBServer: the views of orders under a record filter, key numbers and
// counts in them, the selective child in an order, and the order
// information functions.
#include <gtest/gtest.h>

#include "arrayserver/qdsselection.h"
#include "arrayserver/restore_select.h"
#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_server.h"
#include "host/runtime/script_object.h"
#include "host/runtime/settings.h"
#include "tests/dbserver/qdb_server_test_support.h"

namespace qds {
namespace {

using testing::kRecords;
using testing::QdbServerTest;
using testing::WalkBackward;
using testing::WalkForward;

// Orders on the table of eight records (GRP "AABBBCCC"): 1 BYGRP on GRP,
// 2 BYN on N descending, 3 BYGRPD on GRP descending.
class OrderViewTest : public QdbServerTest {
 protected:
  Ref<qDBServer> OpenWithOrders() {
    Ref<qDBServer> server = Open();
    const SelectedArea area(server->wWorkArea);
    EXPECT_TRUE(VODBOrdCreate(dir.File("bygrp.ntx"), "BYGRP", "GRP", Usual(), false));
    EXPECT_TRUE(VODBOrdCreate(dir.File("byn.ntx"), "BYN", "N", Usual(), false, {}, Usual(), true));
    EXPECT_TRUE(VODBOrdCreate(dir.File("bygrpd.ntx"), "BYGRPD", "GRP", Usual(), false, {}, Usual(), true));
    return server;
  }
  static void Focus(qDBServer& server, uint32_t order) {
    const SelectedArea area(server.wWorkArea);
    VODBSetOrder(order);
  }
  // The view of order n as {record number, key} pairs.
  static std::vector<std::pair<int, std::string>> View(qDBServer& server, size_t n) {
    std::vector<std::pair<int, std::string>> out;
    const Array* views = server.aRecordFilterOrder.AsArray();
    const Array* view = views && n <= views->Size() ? views->items[n - 1].AsArray() : nullptr;
    if (view)
      for (const Usual& pair : view->items)
        out.emplace_back(pair.AsArray()->items[0].AsLong(), pair.AsArray()->items[1].ToStdString());
    return out;
  }
};

TEST_F(OrderViewTest, AViewSortsTheListByKeyEqualKeysInListOrder) {
  Ref<qDBServer> server = OpenWithOrders();
  Focus(*server, 1);
  server->SetRecordFilterFlags(Usual(0));
  server->SetRecordFilter(List({5, 1, 3}));
  using Pairs = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(View(*server, 1), (Pairs{{1, "A"}, {5, "B"}, {3, "B"}}));
  EXPECT_EQ(server->RecNo(), 1) << "mode 0 starts on the view's first record";
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{1, 5, 3}));
  EXPECT_EQ(WalkBackward(*server), (std::vector<int>{3, 5, 1}));
  Focus(*server, 3);
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{5, 3, 1}));
  EXPECT_EQ(View(*server, 3), (Pairs{{5, "B"}, {3, "B"}, {1, "A"}}));
  Focus(*server, 2);
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{5, 3, 1})) << "descending N";
  Focus(*server, 0);
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{5, 1, 3})) << "natural order walks the list";
}

TEST_F(OrderViewTest, KeyNumbersAndCountsComeFromTheView) {
  Ref<qDBServer> server = OpenWithOrders();
  Focus(*server, 1);
  server->SetRecordFilterFlags(Usual(0));
  server->SetRecordFilter(List({7, 2, 4}));
  EXPECT_EQ(server->RecordFilterOrderKeyCount(Usual(1), Usual()), 3);
  server->GoTo(Usual(4));
  EXPECT_EQ(server->RecordFilterOrderKeyNo(Usual(), Usual()), 2);
  {
    const SelectedArea area(server->wWorkArea);
    VODBGoto(Usual(6));
  }
  EXPECT_EQ(server->RecordFilterOrderKeyNo(Usual(), Usual()), 0) << "a record outside the view";
  EXPECT_EQ(server->RecordFilterOrderKeyNo(Usual(0), Usual()), 0) << "0 is empty: the current order";
  Focus(*server, 0);
  EXPECT_EQ(server->RecordFilterOrderKeyNo(Usual(), Usual()), 6) << "natural order: the record number";
  Focus(*server, 1);
  EXPECT_EQ(server->RecCount(), 3);
  SetDeleted(true);
  DeleteRecords(*server, {4});
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{2, 7}));
  EXPECT_EQ(server->RecCount(), 3) << "deleted records count";
  server->SetRecordFilterMode(Usual(1));
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{1, 3, 5, 6, 8})) << "mode 1 walks the order, hiding the list";
}

TEST_F(OrderViewTest, OrderInformationOfTheSelectedArea) {
  Ref<qDBServer> server = OpenWithOrders();
  Focus(*server, 1);
  server->GoTo(Usual(3));
  const SelectedArea area(server->wWorkArea);
  EXPECT_EQ(dd_qdbOrderInfo(kOrderNumber).AsLong(), 1);
  EXPECT_EQ(dd_qdbOrderInfo(kOrderCount).AsLong(), 3);
  EXPECT_EQ(dd_qdbOrderInfo(kOrderKeyValue).ToStdString(), "B") << "the key expression evaluated on the record";
  EXPECT_TRUE(dd_qdbOrderInfo(kOrderDescending, Usual(""), Usual(3)).AsLogic());
  EXPECT_EQ(dd_qdbOrderInfo(kOrderName, Usual(), Usual("")).ToStdString(), "BYGRP")
      << "an empty name is the current order";
  VODBGoto(Usual(1));
  VODBDelete();
  SetDeleted(true);
  EXPECT_EQ(qdbOrderInfo(kOrderKeyCount, Usual(""), Usual(1)).AsLong(), kRecords) << "deleted records are counted";
  EXPECT_TRUE(SetDeleted());
}

TEST_F(OrderViewTest, OrderKeyNoCountsDeletedRecordsOrReadsTheView) {
  Ref<qDBServer> server = OpenWithOrders();
  Focus(*server, 2);  // N descending
  DeleteRecords(*server, {8});
  SetDeleted(true);
  server->GoTo(Usual(6));
  EXPECT_EQ(server->OrderKeyNo().AsLong(), 3) << "the deleted record 8 still holds the first key";
  EXPECT_TRUE(SetDeleted());
  Focus(*server, 0);
  EXPECT_EQ(server->OrderKeyNo().AsLong(), 6);
  Focus(*server, 2);
  server->SetRecordFilter(List({2, 6, 4}));
  server->GoTo(Usual(4));
  EXPECT_EQ(server->OrderKeyNo().AsLong(), 2) << "the place in the view: 6, 4, 2";
  EXPECT_EQ(IVarGet(Usual(server), Symbol("OrderKeyNo")).AsLong(), 2);
}

class OrderedSelectionTest : public OrderViewTest {
 protected:
  void TearDown() override {
    if (Object* o = selection.AsObject()) static_cast<qDSSelection*>(o)->Destruct();
    OrderViewTest::TearDown();
  }
  Usual selection;
};

TEST_F(OrderedSelectionTest, TheSelectionsEndsAndCount) {
  Ref<qDBServer> child = OpenWithOrders();
  Focus(*child, 1);
  const Usual parent(MakeRef<ScriptObject>());
  Ref<qDSSelection> sel = NewSelection(Usual(child), Usual("Server:GRP"), parent, Usual("'B'"));
  sel->Update(Usual(true), Usual(true));
  selection = Usual(sel);
  child->oSelection = selection;
  EXPECT_TRUE(child->GoTop());
  EXPECT_EQ(child->RecNo(), 3);
  EXPECT_TRUE(child->GoBottom());
  EXPECT_EQ(child->RecNo(), 5);
  EXPECT_EQ(child->RecCount(), 3);
  EXPECT_TRUE(child->Skip(Usual(1)));
  EXPECT_TRUE(child->EoF());
  EXPECT_TRUE(child->Skip(Usual(-1)));
  EXPECT_EQ(child->RecNo(), 5) << "back from the end onto the selection's last record";
  child->oSelection = Usual::NullObject();
}

}  // namespace
}  // namespace qds
