/*
 * Checks how an array server finds and visits records: Seek through an order, Locate by condition,
 * filters, and EvalRecords. A test builds a small server with Make or Ordered, moves it, then
 * checks the return value together with RecNo, because a search that fails still decides where the
 * server stands. Record numbers start at 1, and a server that runs out of records stands one past
 * the last with EoF true. Where notifications or errors matter, Watch registers a client before
 * the step under test, and its calls land in the fixture's recorder.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::StandardData;
using testing::Veto;

// Gives StandardData's record shape with chosen names, so the values must stay in the field order
// of StandardStruct. The second name, for example, gets Price 3.0, Qty 2, NIL, false, NIL.
Usual Names(std::initializer_list<const char*> names) {
  Ref<Array> data = NewArray();
  int k = 0;
  for (const char* n : names) {
    ++k;
    data->items.push_back(Arr({Usual(n), Usual(k * 1.5), Usual(k), Usual(), Usual(k % 2 == 1), Usual()}));
  }
  return Usual(data);
}

class ArrayServerSeekTest : public ArrayServerTest {
 protected:
  // The new order controls the server at once; callers seek without calling SetOrder. The check is
  // an EXPECT because gtest's ASSERT macros need a function returning void.
  Ref<qArrayServer> Ordered(const Usual& data, bool descending = false) {
    Ref<qArrayServer> s = Make(data);
    EXPECT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(descending), Usual(), Usual()));
    return s;
  }
};

// Ascending, the records run Anna 1, Bert 2, Bo 5, Bob 3, Carl 4; descending is the reverse. A
// soft seek for "Bc" descending passes Carl, Bob, Bo and Bert, all greater, and stops on Anna,
// record 1.
TEST_F(ArrayServerSeekTest, SeekCases) {
  // Records: 1 "Anna", 2 "Bert", 3 "Bob", 4 "Carl", 5 "Bo"
  const struct {
    const char* key;
    bool exact, soft, last, descending;
    bool found;
    int recNo;  // 6 = phantom
  } cases[] = {
      {"Bo", false, false, false, false, true, 5},   // prefix: "Bo" before "Bob"
      {"Bo", false, false, true, false, true, 3},    // last of the run
      {"B", false, false, true, false, true, 3},
      {"Bo", true, false, false, false, true, 5},    // exact: only "Bo"
      {"Bo  ", true, false, false, false, true, 5},  // trailing blanks ignored
      {"Bp", false, false, false, false, false, 6},
      {"Bp", false, true, false, false, false, 4},   // soft: the next greater key
      {"Zed", false, true, false, false, false, 6},  // beyond every key
      {"", false, false, false, false, true, 1},     // "" matches everything
      {"Bo", false, false, false, true, true, 3},    // descending: Bob, Bo, Bert
      {"Bo", false, false, true, true, true, 5},
      {"Bc", false, true, false, true, false, 1},    // descending soft: first key below ("Anna")
      {"Ab", false, false, false, true, false, 6},
  };
  for (const auto& c : cases) {
    // The exact setting decides whether "Bo" also matches "Bob". A new server for each case keeps
    // the position left by one seek out of the next.
    SetExact(c.exact);
    Ref<qArrayServer> s = Ordered(Names({"Anna", "Bert", "Bob", "Carl", "Bo"}), c.descending);
    EXPECT_EQ(s->Seek(Usual(c.key), Usual(c.soft), Usual(c.last)), c.found) << c.key << c.descending;
    EXPECT_EQ(s->RecNo(), c.recNo) << c.key << c.descending;
    EXPECT_EQ(s->EoF(), c.recNo == 6);
    EXPECT_FALSE(s->BoF());
    // The key number is a place in the order, not a record number: ascending, record 5 ("Bo") is
    // third. On the phantom both are 6.
    EXPECT_EQ(s->OrderKeyNo(Usual()).AsLong(), c.recNo == 6 ? 6 : s->OrderKeyNoToRecord(Usual(1), Usual(c.recNo)));
  }
}

TEST_F(ArrayServerSeekTest, SoftSeekSettingIsTheDefault) {
  Ref<qArrayServer> s = Ordered(Names({"a", "c"}));
  // A NIL soft argument falls back to this setting: "b" stops on "c" while it is on and runs to
  // EoF while it is off. Seek returns false both times, as the key itself is missing.
  SetSoftSeek(true);
  EXPECT_FALSE(s->Seek(Usual("b"), Usual(), Usual()));
  EXPECT_EQ(s->RecNo(), 2);
  SetSoftSeek(false);
  EXPECT_FALSE(s->Seek(Usual("b"), Usual(), Usual()));
  EXPECT_TRUE(s->EoF());
}

TEST_F(ArrayServerSeekTest, HiddenRecordsArePassedOver) {
  Ref<qArrayServer> s = Ordered(Names({"x", "x", "x", "y"}), false);
  s->nDeletedScope = 2;
  // aDeleted counts from 0, so index 2 is record 3. The run of "x" is records 1 to 3, and its last
  // visible one becomes 2.
  s->aDeleted[2] = 1;  // the last "x" is deleted
  EXPECT_TRUE(s->Seek(Usual("x"), Usual(false), Usual(true)));
  EXPECT_EQ(s->RecNo(), 2);
  s->aDeleted[0] = 1;
  EXPECT_TRUE(s->Seek(Usual("x"), Usual(false), Usual(false)));
  EXPECT_EQ(s->RecNo(), 2);
  // A filter hiding record 2 too: no visible "x"; soft lands on "y".
  s->SetFilter(Args(std::array<Usual, 1>{MakeBlock([](Args a) {
                      // The filter block gets the server as its first argument and judges the
                      // record the server stands on at that moment.
                      return Usual(static_cast<qArrayServer*>(a[0].AsObject())->RecNo() != 2);
                    })}.data(), 1));
  EXPECT_FALSE(s->Seek(Usual("x"), Usual(true), Usual(false)));
  EXPECT_EQ(s->RecNo(), 4);
}

TEST_F(ArrayServerSeekTest, ScopesBoundTheSearch) {
  Ref<qArrayServer> s = Ordered(Names({"a", "b", "c", "d", "e"}));
  // Only records 2 to 4 stay in reach. A soft seek before the range lands on its first record, and
  // one past it on its last, unlike "Zed" in SeekCases, which ends at EoF.
  s->SetOrderTopScope(Usual("b"));
  s->SetOrderBottomScope(Usual("d"));
  const struct {
    const char* key;
    bool soft;
    bool found;
    int recNo;
  } cases[] = {{"a", false, false, 6}, {"a", true, false, 2}, {"c", false, true, 3},
               {"e", false, false, 6}, {"e", true, false, 4},  // past the bottom scope: the last inside
               {"cc", true, false, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(s->Seek(Usual(c.key), Usual(c.soft), Usual()), c.found) << c.key;
    EXPECT_EQ(s->RecNo(), c.recNo) << c.key << c.soft;
  }
}

TEST_F(ArrayServerSeekTest, NumericDateAndLogicKeys) {
  Ref<qArrayServer> s = Make(StandardData(5));
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Qty"), Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_TRUE(s->Seek(Usual(3.0), Usual(false), Usual()));  // FLOAT against LONG keys, by value
  EXPECT_EQ(s->RecNo(), 3);
  // 3.5 lies between keys 3 and 4, so the soft seek takes the greater one.
  EXPECT_FALSE(s->Seek(Usual(3.5), Usual(true), Usual()));
  EXPECT_EQ(s->RecNo(), 4);
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Ok"), Usual(), Usual(), Usual(), Usual(), Usual()));
  // Qty is still the controlling order, so the second one must be selected. Ok is true for records
  // 1, 3 and 5, which makes 5 the last true and 2 the first false.
  s->SetOrder(Usual(2));
  EXPECT_TRUE(s->Seek(Usual(true), Usual(false), Usual(true)));
  EXPECT_EQ(s->RecNo(), 5);
  EXPECT_TRUE(s->Seek(Usual(false), Usual(false), Usual(false)));
  EXPECT_EQ(s->RecNo(), 2);
}

TEST_F(ArrayServerSeekTest, MismatchedKindIsARecordedError) {
  Ref<qArrayServer> s = Ordered(Names({"a", "b"}));
  // With handlesErrors set, the client receives the error and the test can count it.
  Watch(s, "c", {}, true);
  EXPECT_FALSE(s->Seek(Usual(1), Usual(), Usual()));
  EXPECT_TRUE(s->lErrorFlag);
  ASSERT_EQ(recorder->Errors("c").size(), 1u);
  EXPECT_TRUE(s->Seek(Usual("a"), Usual(), Usual()));
  // The next successful seek clears the flag left by the failed one.
  EXPECT_FALSE(s->lErrorFlag);
}

TEST_F(ArrayServerSeekTest, NaturalOrderAndVeto) {
  Ref<qArrayServer> s = Make(Names({"a", "b"}));
  s->dd_GoTo(Usual(2));
  Watch(s, "c");
  // With no order there are no keys to search: the result is false and the server stays on record
  // 2, yet clients still hear both notifications.
  EXPECT_FALSE(s->Seek(Usual("a"), Usual(), Usual()));
  EXPECT_EQ(s->RecNo(), 2);
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyRecordChange}));
  Watch(s, "v", Veto);
  EXPECT_FALSE(s->Seek(Usual("a"), Usual(), Usual()));
}

TEST_F(ArrayServerSeekTest, Locate) {
  Ref<qArrayServer> s = Make(StandardData(5));
  EXPECT_TRUE(s->Locate(Usual("Server:Qty = 3"), Usual(), Usual()));
  EXPECT_EQ(s->RecNo(), 3);
  EXPECT_FALSE(s->Locate(Usual("Server:Qty = 3"), Usual(), Usual(true)));  // rest: after the current one
  EXPECT_TRUE(s->EoF());
  s->GoTop();
  EXPECT_TRUE(s->Locate(Usual("Server:Qty > 1"), Usual("Server:Qty < 3"), Usual()));
  EXPECT_EQ(s->RecNo(), 2);
  // True does not mean a match here, since no Qty is 9. The count ran out before the records did.
  EXPECT_TRUE(s->Locate(Usual("Server:Qty = 9"), Usual(), Usual(2)));  // NEXT 2 ends short of EOF
  EXPECT_EQ(s->RecNo(), 2);
}

TEST_F(ArrayServerSeekTest, FilterSetAndClear) {
  Ref<qArrayServer> s = Make(StandardData(5));
  Watch(s, "c");
  // With no filter set, clearing returns false and notifies nobody.
  EXPECT_FALSE(s->ClearFilter());
  EXPECT_TRUE(recorder->calls.empty());
  // The temporary array lives until the end of the full expression, so the pointer given to Args
  // holds during the call.
  EXPECT_TRUE(s->SetFilter(Args(std::array<Usual, 1>{Usual("Server:Qty > 2")}.data(), 1)));
  EXPECT_EQ(s->RecNo(), 3);
  EXPECT_EQ(s->Filter().AsString(), "Server:Qty > 2");
  // The values after the text reach the block behind the server: a[1] is 0 and a[2] is 3.
  // FieldGet(3) reads Qty, so only record 4 passes.
  Usual block = MakeBlock([](Args a) { return Usual(Send(a[0], Symbol("FieldGet"), Args(&a[2], 1)).AsLong() == 4 || a[1].AsLong() == 7); });
  std::array<Usual, 4> both{block, Usual("shown"), Usual(0), Usual(3)};
  EXPECT_TRUE(s->SetFilter(Args(both.data(), 4)));
  EXPECT_EQ(s->RecNo(), 4);
  EXPECT_EQ(s->Filter().AsString(), "shown");
  EXPECT_TRUE(s->ClearFilter());
  EXPECT_EQ(s->RecNo(), 1);
  Watch(s, "e", {}, true);
  // Text that does not compile leaves no filter at all, rather than a half-set one.
  EXPECT_FALSE(s->SetFilter(Args(std::array<Usual, 1>{Usual("Server:Qty >")}.data(), 1)));
  EXPECT_FALSE(s->HasFilter());
  EXPECT_EQ(s->Filter().AsString(), "");
  EXPECT_TRUE(s->lErrorFlag);
}

TEST_F(ArrayServerSeekTest, EvalRestoresAndStops) {
  Ref<qArrayServer> s = Make(StandardData(5));
  s->dd_GoTo(Usual(2));
  std::vector<int> seen;
  Usual block = MakeBlock([&](Args a) {
    const int r = static_cast<qArrayServer*>(a[0].AsObject())->RecNo();
    seen.push_back(r);
    // Returning false stops the walk, so records 4 and 5 are not visited.
    return Usual(r != 3);
  });
  EXPECT_FALSE(s->EvalRecords(block, Usual(), Usual(), Usual()));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s->RecNo(), 2);
  seen.clear();
  Usual count = MakeBlock([&](Args a) {
    seen.push_back(static_cast<qArrayServer*>(a[0].AsObject())->RecNo());
    // A result that is not a logic value, such as 7, does not stop the walk.
    return Usual(7);
  });
  EXPECT_TRUE(s->EvalRecords(count, Usual("Server:Qty <> 2"), Usual(), Usual()));
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 5}));
  seen.clear();
  EXPECT_TRUE(s->EvalRecords(count, Usual(), Usual(), Usual(2)));  // NEXT 2 from the top
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  Watch(s, "e", {}, true);
  Usual failing = MakeBlock([](Args) -> Usual { return RaiseError(EG_ARG, "boom", "X"); });
  EXPECT_FALSE(s->EvalRecords(failing, Usual(), Usual(), Usual()));
  EXPECT_TRUE(s->lErrorFlag);
  EXPECT_EQ(s->RecNo(), 2);
  // The error path must also undo the suspended notifications and return to record 2.
  EXPECT_EQ(s->SuspendNotificationCount(), 0);
  // A block given as text that cannot be compiled raises to the caller, even with an
  // error-handling client registered.
  EXPECT_TRUE(testing::RaisedBy([&] { s->EvalRecords(Usual("1 +"), Usual(), Usual(), Usual()); }));
}

}  // namespace
}  // namespace qds
