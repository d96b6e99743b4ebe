// qDBServer: the Notify override, suspension passed to the children,
// relations to array-server and table children (both ways), selective
// children, the errors of SetRelation, and named properties.
#include <gtest/gtest.h>

#include "dbserver/qdb_server.h"
#include "host/runtime/script_object.h"
#include "host/runtime/string_functions.h"
#include "tests/dbserver/qdb_server_test_support.h"

namespace qds {
namespace {

using testing::MakeClient;
using testing::QdbServerTest;
using testing::Veto;

// A server that counts the flushes its Notify asks for.
class FlushCounting : public qDBServer {
 public:
  bool RecordFlush() override {
    ++flushes;
    return qDBServer::RecordFlush();
  }
  int flushes = 0;
};

class RelationsTest : public QdbServerTest {
 protected:
  Ref<FlushCounting> OpenCounting() {
    auto server = MakeRef<FlushCounting>();
    const Usual file(path);
    server->Init(Args(&file, 1));
    EXPECT_TRUE(server->Used());
    server->flushes = 0;  // Init's own move to the top
    return server;
  }
};

TEST_F(RelationsTest, IntentToMoveFlushesOnConsentUnlessAskedWithFalse) {
  struct Case {
    Usual description;
    bool veto;
    int flushes;
  };
  const Case cases[] = {
      {Usual(), false, 1},  {Usual(true), false, 1}, {Usual(false), false, 0},
      {Usual(1), false, 0}, {Usual(), true, 0},      {Usual(true), true, 0},
  };
  for (const Case& c : cases) {
    Ref<FlushCounting> server = OpenCounting();
    server->RegisterClient(MakeClient(recorder, "c", c.veto ? testing::Answer(Veto) : testing::Answer()));
    const Usual consent = server->Notify(NotifyIntentToMove, c.description);
    EXPECT_EQ(consent.AsLogic(), !c.veto);
    EXPECT_EQ(server->flushes, c.flushes) << "description " << AsString(c.description) << " veto " << c.veto;
    server->Close();
  }
}

TEST_F(RelationsTest, AMoveFlushesTheRecordItLeavesOnce) {
  Ref<FlushCounting> server = OpenCounting();
  ASSERT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->flushes, 1);
  server->Close();
}

}  // namespace
}  // namespace qds
