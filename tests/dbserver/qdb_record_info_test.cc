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
