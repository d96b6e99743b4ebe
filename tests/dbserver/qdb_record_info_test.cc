// qDBServer: the record-buffer state kinds of RecordInfo for a server that
// does not buffer, and what BoF, EoF, LastRec and RecCount take from them.
#include <gtest/gtest.h>

#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_server.h"
#include "tests/dbserver/qdb_server_test_support.h"

namespace qds {
namespace {

using testing::kRecords;
using testing::QdbServerTest;

Usual Info(qDBServer& s, int kind, const Usual& rec = Usual(), const Usual& value = Usual()) {
  return s.RecordInfo(Usual(kind), rec, value);
}

TEST_F(QdbServerTest, AnAppendedRecordIsNeitherAtTheBeginningNorAtTheEnd) {
  Ref<qDBServer> server = Open();
  server->GoTop();
  server->Skip(Usual(-1));
  ASSERT_TRUE(server->BoF());
  EXPECT_FALSE(Info(*server, 6005, Usual(), Usual(true)).AsLogic()) << "not listed before";
  EXPECT_TRUE(Info(*server, 6005).AsLogic());
  EXPECT_FALSE(server->BoF());
  EXPECT_FALSE(server->EoF());
  EXPECT_FALSE(Info(*server, 6005, Usual(3)).AsLogic()) << "another record is not listed";
  EXPECT_TRUE(Info(*server, 6005, Usual(), Usual(false)).AsLogic());
  EXPECT_TRUE(server->BoF());
  EXPECT_EQ(Info(*server, 6007).AsLong(), 0) << "only a buffering server appends virtually";
  EXPECT_EQ(server->LastRec(), kRecords);
  EXPECT_EQ(server->RecCount(), kRecords);
}

TEST_F(QdbServerTest, TheChangedFlagAndTheBufferingSwitch) {
  Ref<qDBServer> server = Open();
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

TEST_F(QdbServerTest, NaturalOrderInformation) {
  Ref<qDBServer> server = Open();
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
  SetDeleted(true);
  EXPECT_EQ(qdbOrderInfo(kOrderNumber).AsLong(), 0);
  EXPECT_EQ(qdbOrderInfo(kOrderCount, Usual(12)).AsLong(), 0) << "an index file that is no name counts as none";
  qdbOrderInfo(kOrderKeyCount);
  EXPECT_TRUE(SetDeleted()) << "the setting is back after a count";
  dd_DBSSetSelect(previous);
}

}  // namespace
}  // namespace qds
