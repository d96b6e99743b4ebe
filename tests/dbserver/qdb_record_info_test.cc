// qDBServer: the record-buffer state kinds of RecordInfo, the aRecordBuffer
// array they keep, and what BoF, EoF, LastRec and RecCount take from them.
#include <gtest/gtest.h>

#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_server.h"
#include "tests/dbserver/qdb_server_test_support.h"

namespace qds {
namespace {

using testing::kRecords;
using testing::QdbServerTest;

// Omitted arguments go through as NIL. In these tests a call without a value only asks, while a
// call with one sets the state and answers what held before, so a setting call is followed by a
// plain one to read the new state.
Usual Info(qDBServer& s, int kind, const Usual& rec = Usual(), const Usual& value = Usual()) {
  return s.RecordInfo(Usual(kind), rec, value);
}

TEST_F(QdbServerTest, AnAppendedRecordIsNeitherAtTheBeginningNorAtTheEnd) {
  Ref<qDBServer> server = Open();
  server->GoTop();
  server->Skip(Usual(-1));
  // The server stands at the beginning before record 1 is listed as appended, so the false answer
  // from BoF below can only come from the listing and not from a move.
  ASSERT_TRUE(server->BoF());
  EXPECT_FALSE(Info(*server, 6005, Usual(), Usual(true)).AsLogic()) << "not listed before";
  EXPECT_TRUE(Info(*server, 6005).AsLogic());
  EXPECT_FALSE(server->BoF());
  EXPECT_FALSE(server->EoF());
  EXPECT_FALSE(Info(*server, 6005, Usual(3)).AsLogic()) << "another record is not listed";
  // Taking the record off the list answers true because it was listed. BoF is true again at once,
  // without a move: the listing only covered the work area's flag and did not change it.
  EXPECT_TRUE(Info(*server, 6005, Usual(), Usual(false)).AsLogic());
  EXPECT_TRUE(server->BoF());
  EXPECT_EQ(Info(*server, 6007).AsLong(), 0) << "only a buffering server appends virtually";
  EXPECT_EQ(server->LastRec(), kRecords);
  EXPECT_EQ(server->RecCount(), kRecords);
}

TEST_F(QdbServerTest, TheChangedFlagAndTheBufferingSwitch) {
  Ref<qDBServer> server = Open();
  // The answer is false because the flag was still clear before this call. The next line reads the
  // value just set.
  EXPECT_FALSE(Info(*server, 6003, Usual(), Usual(true)).AsLogic());
  EXPECT_TRUE(Info(*server, 6003).AsLogic());
  EXPECT_TRUE(server->RecordFlush());
  EXPECT_FALSE(Info(*server, 6003).AsLogic()) << "a flush clears the flag";
  EXPECT_FALSE(Info(*server, 6001, Usual(), Usual(true)).AsLogic());
  EXPECT_TRUE(Info(*server, 6001).AsLogic());
  Info(*server, 16008);
  EXPECT_TRUE(Info(*server, 6001).AsLogic()) << "a reset keeps the switch";
  EXPECT_FALSE(Info(*server, 6003).AsLogic()) << "a buffering server reports its own values, of which there are none";
  EXPECT_FALSE(Info(*server, 6006).AsLogic());
  EXPECT_TRUE(Info(*server, 6001, Usual(), Usual(false)).AsLogic());
  EXPECT_FALSE(Info(*server, 6001).AsLogic());
  EXPECT_EQ(Info(*server, 4).AsLong(), 1) << "other kinds are DBServer's";
}

TEST_F(QdbServerTest, TheStateIsTheSixElementArray) {
  Ref<qDBServer> server = Open();
  const Array* state = server->aRecordBuffer.get();
  ASSERT_EQ(state->Size(), 6u);
  // The type is checked along with the value, so an element that is no logic at all fails here.
  EXPECT_TRUE(state->items[0].IsLogic() && !state->items[0].AsLogic());
  for (size_t i : {1, 2, 3}) {
    ASSERT_TRUE(state->items[i].AsArray()) << i;
    EXPECT_EQ(state->items[i].AsArray()->Size(), 0u) << i;
  }
  EXPECT_TRUE(state->items[4].IsLogic() && !state->items[4].AsLogic());
  EXPECT_TRUE(state->items[5].IsNil());

  // One call fills each part of the state: element 0 takes the switch, element 1 gets {record,
  // values}, element 2 gets {record, snapshot count}, and element 3 gets the bare number of an
  // appended record.
  Info(*server, 6001, Usual(), Usual(true));
  Info(*server, 6002, Usual(3), Usual(true));
  Info(*server, 6004, Usual(3), Usual(true));
  Info(*server, 6005, Usual(9), Usual(true));
  const Array* values = state->items[1].AsArray();
  ASSERT_EQ(values->Size(), 1u);
  const Array* entry = values->items[0].AsArray();
  EXPECT_EQ(entry->items[0].AsLong(), 3);
  ASSERT_TRUE(entry->items[1].AsArray());
  EXPECT_EQ(entry->items[1].AsArray()->Size(), 2u) << "one element per field";
  EXPECT_EQ(state->items[2].AsArray()->items[0].AsArray()->items[1].AsLong(), 1);
  EXPECT_EQ(state->items[3].AsArray()->items[0].AsLong(), 9);
  // Only the address serves for the comparison after the reset. The lists are fetched from the
  // state again there, because the reset puts other arrays in their place.
  const Array* before = state->items[1].AsArray();
  Info(*server, 16008);
  EXPECT_NE(state->items[1].AsArray(), before) << "new lists";
  EXPECT_EQ(state->items[1].AsArray()->Size() + state->items[2].AsArray()->Size() + state->items[3].AsArray()->Size(),
            0u);
  EXPECT_TRUE(state->items[0].AsLogic()) << "the switch stays";
}

TEST_F(QdbServerTest, TheValuesKind) {
  Ref<qDBServer> server = Open();
  Info(*server, 6001, Usual(), Usual(true));
  const Usual none = Info(*server, 6002, Usual(2));
  EXPECT_TRUE(none.IsArray() && none.AsArray() == nullptr) << "the null array for none";
  const Usual made = Info(*server, 6002, Usual(2), Usual(true));
  ASSERT_TRUE(made.AsArray());
  EXPECT_EQ(made.AsArray()->Size(), 2u);
  EXPECT_TRUE(made.AsArray()->items[0].IsNil());
  EXPECT_EQ(Info(*server, 6002, Usual(2), Usual(true)).AsArray(), made.AsArray()) << "made once";
  EXPECT_FALSE(Info(*server, 6003, Usual(2)).AsLogic()) << "all NIL: nothing assigned";
  // Field 1 has a value and field 2 is NIL, so one array shows both cases once the server is on
  // record 2: FieldGet answers 7 for the first and falls through to the table's "A" for the
  // second.
  const Usual given(NewArray({Usual(7), Usual()}));
  EXPECT_EQ(Info(*server, 6002, Usual(2), given).AsArray(), made.AsArray()) << "the values before";
  EXPECT_EQ(Info(*server, 6002, Usual(2)).AsArray(), given.AsArray());
  EXPECT_TRUE(Info(*server, 6003, Usual(2)).AsLogic());
  EXPECT_EQ(server->FieldGet(Usual(1)).AsLong(), 1) << "record 1 has none of record 2's";
  server->GoTo(Usual(2));
  EXPECT_EQ(server->FieldGet(Usual(1)).AsLong(), 7);
  EXPECT_EQ(server->FieldGet(Usual(2)).ToStdString(), "A") << "NIL: the work area's value";
  Info(*server, 6002, Usual(5), given);
  EXPECT_EQ(Info(*server, 6002, Usual(5)).AsArray(), given.AsArray()) << "added for another record";
  // An empty array and the null array both mean "drop". Each round first stores {1} for the
  // current record, gets it back as the answer of the dropping call, and then finds nothing left.
  for (const Usual& drop : {Usual(NewArray()), Usual::NullArray()}) {
    Info(*server, 6002, Usual(), Usual(NewArray({Usual(1)})));
    EXPECT_TRUE(Info(*server, 6002, Usual(), drop).AsArray() != nullptr);
    EXPECT_EQ(Info(*server, 6002).AsArray(), nullptr);
  }
  // The number 12 is neither a logic nor an array, so the call only answers the values that record
  // 5 already has.
  EXPECT_EQ(Info(*server, 6002, Usual(5), Usual(12)).AsArray(), given.AsArray()) << "another value changes nothing";
  EXPECT_EQ(Info(*server, 6002, Usual(5)).AsArray(), given.AsArray());
}

TEST_F(QdbServerTest, SnapshotCountsAndVirtualRecords) {
  Ref<qDBServer> server = Open();
  struct Step {
    bool more;
    bool before;  // the answer: a count existed before the call
  };
  // The count runs 0, 1, 2, 1, 0 and stays at 0. The answer tells whether it was above 0 before
  // the step, so the first call answers false, the next three true, and the last false since there
  // is nothing left to give back.
  for (const Step& step :
       {Step{true, false}, Step{true, true}, Step{false, true}, Step{false, true}, Step{false, false}}) {
    EXPECT_EQ(Info(*server, 6004, Usual(4), Usual(step.more)).AsLogic(), step.before);
  }
  EXPECT_FALSE(Info(*server, 6004, Usual(4)).AsLogic());
  EXPECT_EQ(server->aRecordBuffer->items[2].AsArray()->Size(), 0u) << "the entry went at 0";

  // A virtual record needs three things: it is listed as appended, it has buffered values, and
  // buffering is on. Record 9 gets the first two here, and turning the switch on below is enough
  // to make it count.
  Info(*server, 6005, Usual(9), Usual(true));
  Info(*server, 6002, Usual(9), Usual(true));
  EXPECT_FALSE(Info(*server, 6006, Usual(9)).AsLogic()) << "not while buffering is off";
  EXPECT_EQ(Info(*server, 6007).AsLong(), 0);
  Info(*server, 6001, Usual(), Usual(true));
  EXPECT_TRUE(Info(*server, 6006, Usual(9)).AsLogic());
  EXPECT_EQ(Info(*server, 6007).AsLong(), 1);
  EXPECT_EQ(server->LastRec(), kRecords + 1);
  // Record 10 is listed but has no values, so the virtual count stays at 1 and LastRec would not
  // rise for it.
  Info(*server, 6005, Usual(10), Usual(true));
  EXPECT_EQ(Info(*server, 6007).AsLong(), 1) << "listed without values: not virtual";
  EXPECT_FALSE(Info(*server, 6006, Usual(10)).AsLogic());
  // The switch takes the values of record 9 away but not its listing. Turning buffering on again
  // would therefore not make it virtual until it has values.
  Info(*server, 6001, Usual(), Usual(false));
  EXPECT_EQ(Info(*server, 6002, Usual(9)).AsArray(), nullptr) << "switching off drops the values";
  EXPECT_TRUE(Info(*server, 6005, Usual(9)).AsLogic()) << "the appended list stays";
}

TEST_F(QdbServerTest, NaturalOrderInformation) {
  Ref<qDBServer> server = Open();
  // dd_qdbOrderInfo takes no server and works on the selected area, so the server's area is
  // selected for the calls and the earlier selection is put back at the end.
  const uint32_t previous = VODBGetSelect();
  VODBSelect(server->wWorkArea, nullptr);
  EXPECT_EQ(dd_qdbOrderInfo(kOrderNumber).AsLong(), 0);
  EXPECT_TRUE(dd_qdbOrderInfo(kOrderNumber).IsNumeric());
  EXPECT_EQ(dd_qdbOrderInfo(kOrderCount).AsLong(), 0);
  EXPECT_TRUE(dd_qdbOrderInfo(kOrderKeyValue).IsNil()) << "natural order has no key";
  EXPECT_TRUE(dd_qdbOrderInfo(kOrderKeyValue, Usual(3), Usual("")).IsNil());
  dd_DBSSetSelect(previous);
}

}  // namespace
}  // namespace qds

namespace qds {
namespace {

using testing::MakeClient;
using testing::QdbServerTest;

TEST_F(QdbServerTest, KeyNumbersInNaturalOrder) {
  Ref<qDBServer> server = Open();
  server->SetRecordFilterFlags(Usual(0));
  server->SetRecordFilter(List({6, 2, 4}));
  server->Skip(Usual(1));
  EXPECT_EQ(server->RecNo(), 2);
  EXPECT_EQ(server->RecordFilterOrderKeyNo(Usual(), Usual()), 2)
      << "natural order reports the record number, not the position";
  EXPECT_EQ(server->RecordFilterOrderKeyCount(Usual(0), Usual()), 3);
  // An empty array still counts as a filter: the count is 0, not the number of records in the
  // table.
  server->SetRecordFilter(Usual(NewArray()));
  EXPECT_EQ(server->RecordFilterOrderKeyCount(Usual(0), Usual()), 0);
  server->RegisterClient(MakeClient(recorder, "c"));
  EXPECT_TRUE(server->RecordFilterOrderUpdate(Usual()));
  EXPECT_TRUE(recorder->calls.empty()) << "nothing pending, nothing told";
}

TEST_F(QdbServerTest, TheExportedOrderInformationCountsInTheSelectedArea) {
  Ref<qDBServer> server = Open();
  const uint32_t previous = VODBGetSelect();
  VODBSelect(server->wWorkArea, nullptr);
  // The setting is turned on before the key count, so the check below would see a count that
  // changed it and did not put it back. The count itself is not looked at.
  SetDeleted(true);
  EXPECT_EQ(qdbOrderInfo(kOrderNumber).AsLong(), 0);
  EXPECT_EQ(qdbOrderInfo(kOrderCount, Usual(12)).AsLong(), 0) << "an index file that is no name counts as none";
  qdbOrderInfo(kOrderKeyCount);
  EXPECT_TRUE(SetDeleted()) << "the setting is back after a count";
  dd_DBSSetSelect(previous);
}

}  // namespace
}  // namespace qds
