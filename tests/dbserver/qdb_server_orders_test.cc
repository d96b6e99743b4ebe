// qDBServer: the views of orders under a record filter, key numbers and
// counts in them, switching, opening and closing orders under a filter,
// the selective child in an order, and the order information functions.
#include <gtest/gtest.h>

#include "arrayserver/qdsselection.h"
#include "arrayserver/restore_select.h"
#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_server.h"
#include "host/runtime/script_object.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "tests/dbserver/qdb_server_test_support.h"

namespace qds {
namespace {

using testing::kRecords;
using testing::MakeClient;
using testing::QdbServerTest;
using testing::Veto;
using testing::WalkBackward;
using testing::WalkForward;

// Orders on the table of eight records (GRP "AABBBCCC"): 1 BYGRP on GRP,
// 2 BYN on N descending, 3 BYGRPD on GRP descending.
class OrderViewTest : public QdbServerTest {
 protected:
  // The order of these calls fixes the order numbers 1, 2 and 3 that the tests use. EXPECT is used
  // because a GoogleTest ASSERT cannot stand in a function that returns a value.
  Ref<qDBServer> OpenWithOrders() {
    Ref<qDBServer> server = Open();
    // The VODB functions work on the selected work area, so the server's area has to be selected
    // before orders are made in it.
    const SelectedArea area(server->wWorkArea);
    EXPECT_TRUE(VODBOrdCreate(dir.File("bygrp.ntx"), "BYGRP", "GRP", Usual(), false));
    EXPECT_TRUE(VODBOrdCreate(dir.File("byn.ntx"), "BYN", "N", Usual(), false, {}, Usual(), true));
    EXPECT_TRUE(VODBOrdCreate(dir.File("bygrpd.ntx"), "BYGRPD", "GRP", Usual(), false, {}, Usual(), true));
    return server;
  }
  // Switches the order in the work area without going through the server's SetOrder, so the server
  // is neither asked nor told. A view that this makes current has to be built by the next call
  // that needs it. Order 0 is natural order.
  static void Focus(qDBServer& server, uint32_t order) {
    const SelectedArea area(server.wWorkArea);
    VODBSetOrder(order);
  }
  // The view of order n as {record number, key} pairs.
  static std::vector<std::pair<int, std::string>> View(qDBServer& server, size_t n) {
    std::vector<std::pair<int, std::string>> out;
    const Array* views = server.aRecordFilterOrder.AsArray();
    // Orders are numbered from 1 and the array from 0, so n must be at least 1. No views, a number
    // beyond them or a null slot give an empty result instead of a failure.
    const Array* view = views && n <= views->Size() ? views->items[n - 1].AsArray() : nullptr;
    if (view)
      for (const Usual& pair : view->items)
        out.emplace_back(pair.AsArray()->items[0].AsLong(), pair.AsArray()->items[1].ToStdString());
    return out;
  }
};

TEST_F(OrderViewTest, AViewSortsTheListByKeyEqualKeysInListOrder) {
  Ref<qDBServer> server = OpenWithOrders();
  // Set before the filter so that the assignment finds its first record in the view of order 1 and
  // not in the list.
  Focus(*server, 1);
  // With sorting on, the list would become 1, 3, 5 and the order of equal keys could not be told
  // from record order.
  server->SetRecordFilterFlags(Usual(0));
  server->SetRecordFilter(List({5, 1, 3}));
  using Pairs = std::vector<std::pair<int, std::string>>;
  // 5 and 3 share key B and stay as listed; the index itself would hold 3 before 5.
  EXPECT_EQ(View(*server, 1), (Pairs{{1, "A"}, {5, "B"}, {3, "B"}}));
  EXPECT_EQ(server->RecNo(), 1) << "mode 0 starts on the view's first record";
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{1, 5, 3}));
  EXPECT_EQ(WalkBackward(*server), (std::vector<int>{3, 5, 1}));
  Focus(*server, 3);
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{5, 3, 1}));
  // Read after the walk, which has used the view and so made sure that it is built. Descending
  // order turns the keys round but not the entries within a key.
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
  // The view of BYGRP is 2 A, 4 B, 7 C, so record 4 has key number 2.
  server->SetRecordFilter(List({7, 2, 4}));
  EXPECT_EQ(server->RecordFilterOrderKeyCount(Usual(1), Usual()), 3);
  server->GoTo(Usual(4));
  EXPECT_EQ(server->RecordFilterOrderKeyNo(Usual(), Usual()), 2);
  {
    // The pointer is moved in the work area itself, because the server's own GoTo would lead from
    // an unlisted number to the phantom record.
    const SelectedArea area(server->wWorkArea);
    VODBGoto(Usual(6));
  }
  EXPECT_EQ(server->RecordFilterOrderKeyNo(Usual(), Usual()), 0) << "a record outside the view";
  EXPECT_EQ(server->RecordFilterOrderKeyNo(Usual(0), Usual()), 0) << "0 is empty: the current order";
  Focus(*server, 0);
  // Natural order has no view to look in, so even the unlisted record 6 gets its own number and
  // not 0.
  EXPECT_EQ(server->RecordFilterOrderKeyNo(Usual(), Usual()), 6) << "natural order: the record number";
  Focus(*server, 1);
  EXPECT_EQ(server->RecCount(), 3);
  SetDeleted(true);
  DeleteRecords(*server, {4});
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{2, 7}));
  EXPECT_EQ(server->RecCount(), 3) << "deleted records count";
  // Mode 1 follows the order itself and uses the list just to leave records out: eight records
  // without 2, 4 and 7. The deleted 4 is among those already hidden.
  server->SetRecordFilterMode(Usual(1));
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{1, 3, 5, 6, 8})) << "mode 1 walks the order, hiding the list";
}

TEST_F(OrderViewTest, OrderInformationOfTheSelectedArea) {
  Ref<qDBServer> server = OpenWithOrders();
  Focus(*server, 1);
  server->GoTo(Usual(3));
  // These functions take no server and answer for the selected work area, so the selection has to
  // last to the end of the test.
  const SelectedArea area(server->wWorkArea);
  EXPECT_EQ(dd_qdbOrderInfo(kOrderNumber).AsLong(), 1);
  EXPECT_EQ(dd_qdbOrderInfo(kOrderCount).AsLong(), 3);
  EXPECT_EQ(dd_qdbOrderInfo(kOrderKeyValue).ToStdString(), "B") << "the key expression evaluated on the record";
  // The order is given by number, so the answer is about BYGRPD although BYGRP is current.
  EXPECT_TRUE(dd_qdbOrderInfo(kOrderDescending, Usual(""), Usual(3)).AsLogic());
  EXPECT_EQ(dd_qdbOrderInfo(kOrderName, Usual(), Usual("")).ToStdString(), "BYGRP")
      << "an empty name is the current order";
  VODBGoto(Usual(1));
  VODBDelete();
  SetDeleted(true);
  EXPECT_EQ(qdbOrderInfo(kOrderKeyCount, Usual(""), Usual(1)).AsLong(), kRecords) << "deleted records are counted";
  // Counting deleted records must not leave the setting changed: it is still on after the call.
  EXPECT_TRUE(SetDeleted());
}

TEST_F(OrderViewTest, OrderKeyNoCountsDeletedRecordsOrReadsTheView) {
  Ref<qDBServer> server = OpenWithOrders();
  Focus(*server, 2);  // N descending
  DeleteRecords(*server, {8});
  SetDeleted(true);
  server->GoTo(Usual(6));
  // The keys run 8, 7, 6, so record 6 is third. If the hidden record 8 were left out it would be
  // second.
  EXPECT_EQ(server->OrderKeyNo().AsLong(), 3) << "the deleted record 8 still holds the first key";
  EXPECT_TRUE(SetDeleted());
  Focus(*server, 0);
  EXPECT_EQ(server->OrderKeyNo().AsLong(), 6);
  Focus(*server, 2);
  // The key number now counts within the view: record 4 is second of 6, 4, 2, where the whole
  // order would make it fifth.
  server->SetRecordFilter(List({2, 6, 4}));
  server->GoTo(Usual(4));
  EXPECT_EQ(server->OrderKeyNo().AsLong(), 2) << "the place in the view: 6, 4, 2";
  // The same value read as a property by name, the way a script reaches it.
  EXPECT_EQ(IVarGet(Usual(server), Symbol("OrderKeyNo")).AsLong(), 2);
}

TEST_F(OrderViewTest, SetOrderRepositionsOnlyWhenTheOrderChanges) {
  Ref<qDBServer> server = OpenWithOrders();
  server->SetRecordFilter(List({6, 2, 4}));  // sorted: 2, 4, 6
  server->RegisterClient(MakeClient(recorder, "c"));
  ASSERT_TRUE(server->GoTo(Usual(6)));
  recorder->calls.clear();
  // Record 6 is in both lists of records, so the switch keeps it. It goes from last place to first
  // without moving.
  EXPECT_TRUE(server->SetOrder(Usual(2), Usual()));
  EXPECT_EQ(server->RecNo(), 6) << "a record of the new view stays";
  EXPECT_FALSE(server->BoF());
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyFileChange}));
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{6, 4, 2})) << "N descending";

  recorder->calls.clear();
  // BYN is order 2, which is already current. Consent is asked before that is known, so the
  // question is recorded but no change follows.
  EXPECT_TRUE(server->SetOrder(Usual("BYN"), Usual()));
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove})) << "the same order: no change";

  struct Case {
    int from;      // where the work area stands
    Usual order;   // the order switched to
    int expected;  // where the server stands afterwards
  };
  // The cases build on each other: a switch starts from the order the case before left, beginning
  // with BYN, so they cannot be reordered freely.
  const Case cases[] = {
      {3, Usual("BYGRP"), 2},  // not in the view of BYGRP (2 A, 4 B, 6 C): its first record
      {4, Usual(3), 4},        // in the view of BYGRPD: stays
      {5, Usual(0), 2},        // natural order, not listed: the list's first record
      {6, Usual(1), 6},
  };
  for (const Case& c : cases) {
    {
      // The inner block ends the selection before SetOrder runs. Moving the area directly allows
      // starting points such as 3 and 5, which are not listed.
      const SelectedArea area(server->wWorkArea);
      VODBGoto(Usual(c.from));
    }
    EXPECT_TRUE(server->SetOrder(c.order, Usual()));
    EXPECT_EQ(server->RecNo(), c.expected) << "from " << c.from;
  }

  server->RegisterClient(MakeClient(recorder, "no", Veto));
  EXPECT_FALSE(server->SetOrder(Usual(2), Usual()));
  // The last case left order 1 current, and the refused switch to 2 must not show.
  EXPECT_EQ(server->OrderInfo(Usual(6), Usual(), Usual(), Usual()).AsLong(), 1) << "a veto leaves the order";
  EXPECT_FALSE(server->lErrorFlag);
}

TEST_F(OrderViewTest, SetOrderInModeOneAndWithAnEmptyFilter) {
  Ref<qDBServer> server = OpenWithOrders();
  server->SetRecordFilterMode(Usual(1));
  server->SetRecordFilter(List({5, 4}));
  // GoTo is the one way onto a hidden record in mode 1; from there the switch has to find a
  // visible one.
  ASSERT_TRUE(server->GoTo(Usual(5)));  // a hidden record, reached by GoTo
  EXPECT_TRUE(server->SetOrder(Usual("BYN"), Usual()));
  // Descending N runs 5, 4, 3 from here, so the first record that is not hidden is 3. Forward
  // follows the new order, not the record numbers.
  EXPECT_EQ(server->RecNo(), 3) << "forward in N descending past the hidden 5 and 4";
  EXPECT_FALSE(server->SetOrder(Usual("NOPE"), Usual()));
  EXPECT_TRUE(server->lErrorFlag) << "an unknown order is recorded";
  EXPECT_EQ(server->OrderInfo(Usual(6), Usual(), Usual(), Usual()).AsLong(), 2);
  EXPECT_EQ(server->RecNo(), 3);

  server->SetRecordFilterMode(Usual(0));
  // An empty array, so a filter is in force that lists nothing.
  server->SetRecordFilter(List({}));
  EXPECT_TRUE(server->EoF());
  EXPECT_TRUE(server->SetOrder(Usual(0), Usual()));
  EXPECT_TRUE(server->EoF()) << "an empty filter in natural order: the phantom record";
  EXPECT_TRUE(server->SetOrder(Usual(1), Usual()));
  EXPECT_TRUE(server->EoF()) << "an empty view leaves the pointer";
  // An empty filter gives 0 keys in an order, whereas RecCount falls back to the table's count for
  // an empty list.
  EXPECT_EQ(server->OrderKeyCount(Usual(), Usual()).AsLong(), 0);
}

TEST_F(OrderViewTest, ClearIndexAndSetIndexSizeTheViews) {
  Ref<qDBServer> server = OpenWithOrders();
  Focus(*server, 1);
  server->SetRecordFilter(List({2, 4, 6}));
  // Asking for a count builds that order's view, so ClearIndex has a second view to drop as well.
  EXPECT_EQ(server->RecordFilterOrderKeyCount(Usual(2), Usual()), 3);  // builds the view of BYN
  ASSERT_TRUE(server->GoTo(Usual(4)));
  server->RegisterClient(MakeClient(recorder, "c"));
  EXPECT_TRUE(server->ClearIndex(Usual(), Usual()));
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyFileChange}));
  // The views become an empty array and not the null array, because the filter itself is still
  // installed.
  ASSERT_NE(server->aRecordFilterOrder.AsArray(), nullptr);
  EXPECT_EQ(server->aRecordFilterOrder.AsArray()->Size(), 0u) << "no order left: no views";
  EXPECT_EQ(server->RecNo(), 4) << "a listed record stays in natural order";
  EXPECT_TRUE(server->BoF()) << "the pointer did not move";

  recorder->calls.clear();
  EXPECT_TRUE(server->SetIndex(Usual(dir.File("byn.ntx"))));
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyFileChange}))
      << "DBServer's own move is not told";
  // One open order means one place for a view; the number of places follows the number of orders.
  EXPECT_EQ(server->aRecordFilterOrder.AsArray()->Size(), 1u);
  EXPECT_EQ(server->OrderInfo(Usual(6), Usual(), Usual(), Usual()).AsLong(), 1);
  EXPECT_EQ(server->RecNo(), 6) << "DBServer went to the table's top, 8, which is not listed: the view's first";
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{6, 4, 2}));
  // The new order is added behind BYN, so BYN stays order 1 and its view need not move.
  EXPECT_TRUE(server->SetIndex(Usual(dir.File("bygrp.ntx"))));
  EXPECT_EQ(server->aRecordFilterOrder.AsArray()->Size(), 2u);
  EXPECT_EQ(View(*server, 1).size(), 3u) << "the view of the order that stayed keeps its place";

  // The orders already open must still match their views after a failed opening, so neither may
  // change.
  EXPECT_FALSE(server->SetIndex(Usual(dir.File("missing.ntx"))));
  EXPECT_TRUE(server->lErrorFlag);
  EXPECT_EQ(server->aRecordFilterOrder.AsArray()->Size(), 2u) << "a failure leaves the views";

  // Mode 1: the pointer passes forward over hidden records.
  server->SetRecordFilterMode(Usual(1));
  server->SetRecordFilter(List({1, 2}));
  // Closing the orders first makes BYGRP the only one, so SetIndex goes to its top and has to pass
  // records 1 and 2.
  EXPECT_TRUE(server->ClearIndex(Usual(), Usual()));
  EXPECT_TRUE(server->SetIndex(Usual(dir.File("bygrp.ntx"))));
  EXPECT_EQ(server->RecNo(), 3) << "the top of BYGRP is 1, hidden with 2";
}

// On DBFCDX the structural index stays open when ClearIndex closes the
// others: the views of its orders stay with them.
TEST_F(OrderViewTest, ClearIndexKeepsTheViewsOfTheOrdersThatStay) {
  Ref<qDBServer> server = NewQDBServer(Usual(path), Usual(), Usual(), Usual("DBFCDX"));
  ASSERT_TRUE(server->Used());
  {
    const SelectedArea area(server->wWorkArea);
    // An empty file name puts the order into the structural index; the third order goes into a
    // file of its own, which ClearIndex can close.
    ASSERT_TRUE(VODBOrdCreate("", "BYGRP", "GRP", Usual(), false));
    ASSERT_TRUE(VODBOrdCreate("", "BYN", "N", Usual(), false, {}, Usual(), true));
    ASSERT_TRUE(VODBOrdCreate(dir.File("extra.cdx"), "BYGRPD", "GRP", Usual(), false, {}, Usual(), true));
  }
  Focus(*server, 3);
  server->SetRecordFilter(List({2, 4, 6}));
  // Views are built on demand, so asking each of the three orders for its count makes sure there
  // is something to keep or drop.
  for (int order = 1; order <= 3; ++order) server->RecordFilterOrderKeyCount(Usual(order), Usual());
  // Kept for comparison: after ClearIndex the view has to be the same pairs in the same place, 2.
  const auto byN = View(*server, 2);
  ASSERT_TRUE(server->GoTo(Usual(2)));
  EXPECT_TRUE(server->ClearIndex(Usual(), Usual()));
  ASSERT_EQ(server->aRecordFilterOrder.AsArray()->Size(), 2u);
  EXPECT_EQ(View(*server, 2), byN);
  EXPECT_EQ(View(*server, 1).front().second, "A");
  // Order 3 was current and has gone, but record 2 is listed, so there is no need to move.
  EXPECT_EQ(server->RecNo(), 2);
}

TEST_F(OrderViewTest, KeyCountsAndPositionsWithAndWithoutAFilter) {
  Ref<qDBServer> server = OpenWithOrders();
  Focus(*server, 1);
  DeleteRecords(*server, {3});
  SetDeleted(true);
  ASSERT_TRUE(server->GoTo(Usual(4)));
  EXPECT_EQ(server->OrderKeyCount(Usual(), Usual()).AsLong(), kRecords) << "deleted records count";
  EXPECT_EQ(server->OrderInfo(Usual(26), Usual(), Usual(), Usual()).AsLong(), kRecords);
  // Kind 3 gives the place in the order. Records 1 to 4 come first in BYGRP, and the deleted 3 is
  // counted, so record 4 is fourth and not third.
  EXPECT_EQ(server->OrderInfo(Usual(3), Usual(), Usual(), Usual()).AsLong(), 4);
  EXPECT_EQ(server->OrderInfo(Usual(5), Usual(), Usual(2), Usual()).ToStdString(), "BYN");
  EXPECT_TRUE(SetDeleted()) << "the setting comes back";

  server->SetRecordFilter(List({7, 2, 4}));
  ASSERT_TRUE(server->GoTo(Usual(4)));
  struct Case {
    int kind;
    Usual order;
    int64_t expected;
  };
  // Kind 26 gives the number of keys and kind 3 the place of the current record, 4. An order named
  // here is looked up in its own view even while BYGRP stays current.
  const Case cases[] = {
      {26, Usual(), 3},        {26, Usual("BYN"), 3}, {3, Usual(), 2},  // BYGRP: 2 A, 4 B, 7 C
      {3, Usual("BYN"), 2},                                             // BYN: 7, 4, 2
      {3, Usual("BYGRPD"), 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(server->OrderInfo(Usual(c.kind), Usual(), c.order, Usual()).AsLong(), c.expected)
        << "kind " << c.kind << " order " << AsString(c.order);
  EXPECT_EQ(server->OrderKeyCount(Usual(2), Usual()).AsLong(), 3);
  Focus(*server, 0);
  EXPECT_EQ(server->OrderInfo(Usual(3), Usual(), Usual(), Usual()).AsLong(), 4) << "natural order: the record number";
  // With no order there is no view, so the count is taken from the list, 3, while the key number
  // above is the record number.
  EXPECT_EQ(server->OrderKeyCount(Usual(), Usual()).AsLong(), 3) << "natural order: the list's length";

  // A bad kind gives NIL, not 0, so the caller can tell it from a real answer.
  EXPECT_TRUE(server->OrderInfo(Usual("x"), Usual(), Usual(), Usual()).IsNil());
  EXPECT_TRUE(server->lErrorFlag) << "DBServer refuses a kind that is not a number";
  // The filter goes first so that the bad index file is handled by the path without a filter.
  server->SetRecordFilter(Usual::NullArray());
  EXPECT_EQ(server->OrderKeyCount(Usual(), Usual(42)).AsLong(), 0) << "a bad index file: 0, the error recorded";
  EXPECT_TRUE(server->lErrorFlag);
}

// A view built on first use (the order switched beside the server) does
// not move the record a step or a key number starts from.
TEST_F(OrderViewTest, BuildingAViewOnFirstUseKeepsTheCurrentRecord) {
  Ref<qDBServer> server = OpenWithOrders();
  Focus(*server, 0);
  server->SetRecordFilter(List({1, 3, 6, 8}));
  ASSERT_TRUE(server->GoTo(Usual(3)));
  Focus(*server, 2);  // N descending: 8, 6, 3, 1
  // This is the first use of the BYN view. The place has to be found for record 3, whatever
  // records were needed to build the view.
  EXPECT_EQ(server->OrderKeyNo().AsLong(), 3);
  Focus(*server, 3);  // GRP descending: 6 C, 8 C, 3 B, 1 A
  // The step builds the BYGRPD view and then counts from 3 to 1. Had the pointer been left on 8,
  // the last list entry, the step would have landed on 3.
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->RecNo(), 1);
}

TEST_F(OrderViewTest, KeyNumbersFollowTheListWhenItChangesInPlace) {
  Ref<qDBServer> server = OpenWithOrders();
  Focus(*server, 0);
  server->SetRecordFilterFlags(Usual(0));
  server->SetRecordFilter(List({5, 9, 5, 3}));  // 9 is beyond the table
  // 5 is listed at positions 1 and 3. GoTo takes the first, so the next step meets 9 at position
  // 2.
  ASSERT_TRUE(server->GoTo(Usual(5)));
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_TRUE(server->EoF()) << "9 is not in the table";
  ASSERT_TRUE(server->GoTo(Usual(3)));
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_EQ(server->RecNo(), 5) << "position 3";
  // From the phantom record alone the place in the list cannot be told; the position reached by
  // stepping is what leads here.
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_TRUE(server->EoF()) << "position 2 holds 9, beyond the table";
  ASSERT_TRUE(server->GoTo(Usual(5)));
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_EQ(server->RecNo(), 5) << "GoTo lands on the first occurrence of 5, at the top";
  EXPECT_TRUE(server->BoF());

  // Changed through the array the access hands out, after it was let go.
  server->RecordFilter().AsArray()->items[1] = Usual(3);  // 5, 3, 5, 3
  ASSERT_TRUE(server->GoTo(Usual(3)));
  EXPECT_EQ(server->OrderKeyNo().AsLong(), 3) << "natural order: the record number";
  // 3 stands at positions 2 and 4 now. Stepping from 2 gives 5; stepping from 4 would have left
  // the list.
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->RecNo(), 5) << "from the first 3, at position 2";
  // Changed while it is held.
  Usual held = server->RecordFilter();
  // From position 3 to position 4, the second 3. The server now stands on a number whose first
  // entry is elsewhere.
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->RecNo(), 3);
  held.AsArray()->items[0] = Usual(3);  // 3, 3, 5, 3
  // The pointer is already on record 3, so only the position changes: GoTo has to look through the
  // changed list and find the new first entry.
  ASSERT_TRUE(server->GoTo(Usual(3)));
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->RecNo(), 3) << "3 is now first: from position 1 on to position 2";
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->RecNo(), 5) << "and from there on to position 3";
  // Letting go of the array must not lose the change made through it: 3, 3, 5, 3 stays in force.
  held = Usual();
  ASSERT_TRUE(server->GoTo(Usual(5)));
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_EQ(server->RecNo(), 3);
  EXPECT_FALSE(server->BoF()) << "from position 3 to position 2";

  // The four entries share key B, so the view keeps list order and repeats record 3 as the list
  // does.
  Focus(*server, 1);  // BYGRP: 3 B, 3 B, 5 B, 3 B
  ASSERT_TRUE(server->GoTo(Usual(5)));
  EXPECT_EQ(server->OrderKeyNo().AsLong(), 3);
  ASSERT_TRUE(server->GoTo(Usual(3)));
  EXPECT_EQ(server->OrderKeyNo().AsLong(), 1) << "the first pair of record 3";
}

class OrderedSelectionTest : public OrderViewTest {
 protected:
  // The selection is destructed before the base fixture cleans up. The null check covers a test
  // that stopped before it stored one.
  void TearDown() override {
    if (Object* o = selection.AsObject()) static_cast<qDSSelection*>(o)->Destruct();
    OrderViewTest::TearDown();
  }
  // Kept in the fixture rather than in the test, so that it is still cleaned up when an ASSERT
  // leaves the test early.
  Usual selection;
};

TEST_F(OrderedSelectionTest, TheSelectionsEndsAndCount) {
  Ref<qDBServer> child = OpenWithOrders();
  Focus(*child, 1);
  const Usual parent(MakeRef<ScriptObject>());
  // The selection narrows the child to GRP equal to B, which is records 3, 4 and 5 in BYGRP.
  Ref<qDSSelection> sel = NewSelection(Usual(child), Usual("Server:GRP"), parent, Usual("'B'"));
  sel->Update(Usual(true), Usual(true));
  selection = Usual(sel);
  // The child and the selection now refer to each other; the child's moves and counts go by the
  // selection from here on.
  child->oSelection = selection;
  EXPECT_TRUE(child->GoTop());
  EXPECT_EQ(child->RecNo(), 3);
  EXPECT_TRUE(child->GoBottom());
  EXPECT_EQ(child->RecNo(), 5);
  EXPECT_EQ(child->RecCount(), 3);
  EXPECT_EQ(child->OrderKeyCount(Usual(), Usual()).AsLong(), 3) << "the selection's keys";
  DeleteRecords(*child, {4});
  SetDeleted(true);
  EXPECT_EQ(child->OrderKeyCount(Usual(), Usual()).AsLong(), 3) << "deleted records keep their keys";
  // Turned off again before the moves below, so record 4 is hidden just for the count.
  SetDeleted(false);
  ASSERT_TRUE(child->GoBottom());
  // Record 6 follows in the index, but its key is C, so the step past 5 ends the selection.
  EXPECT_TRUE(child->Skip(Usual(1)));
  EXPECT_TRUE(child->EoF());
  EXPECT_TRUE(child->Skip(Usual(-1)));
  EXPECT_EQ(child->RecNo(), 5) << "back from the end onto the selection's last record";
  // The child drops its side of the mutual reference before the fixture destructs the selection.
  child->oSelection = Usual::NullObject();
}

}  // namespace
}  // namespace qds
