// DBServer as a base class: a subclass overrides the hooks and messages a
// later extension builds on, and both C++ and late-bound callers reach the
// overrides; the hooks are also reachable by name.
#include <gtest/gtest.h>

#include "host/framework/db_server.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/script_object.h"
#include "tests/framework/db_server_test_support.h"

namespace qds {
namespace {

using testing::DbServerTest;

// Checks that a server subclass's overrides are reached by C++ calls as well as by messages sent
// by name, and that the plain server answers the same hooks by name. The subclass notes a hook
// call and then forwards it to the base, so real moves take place while the tests read its
// counters. The counters are reset after the table is opened, which leaves only the tested steps
// in them. The last test puts a script object straight into the list of relation children in place
// of a second server.
class Extended : public DBServer {
 public:
  Extended() : DBServer(ClassInfo()) {}

  int concurrencyCalls = 0;
  bool refuseConcurrency = false;
  int bufferFlushes = 0;
  std::vector<int> notices;

  bool dd_ProcessConcurrency(const Usual& lRecord) override {
    ++concurrencyCalls;
    // The call is counted before the refusal is looked at, and a refusal skips the base check
    // altogether.
    return !refuseConcurrency && DBServer::dd_ProcessConcurrency(lRecord);
  }
  void dd_NotifyBufferFlush() override {
    ++bufferFlushes;
    DBServer::dd_NotifyBufferFlush();
  }
  Usual Notify(Args args) override {
    notices.push_back(args[0].AsLong());
    return DBServer::Notify(args);
  }
  // Field values upper-cased, as an extension with a buffer of its own
  // answers them.
  Usual FieldGet(const Usual& uField) override {
    // The base reads the field first; only text is changed, so numbers and logicals pass through
    // as they are and the padding of a name stays.
    Usual value = DBServer::FieldGet(uField);
    return value.IsString() ? Usual(AsciiUpper(value.AsString())) : value;
  }

  static const ClassDescriptor& ClassInfo() {
    // Built on the first call and never deleted, so the descriptor stays valid for as long as any
    // object may refer to it.
    static ClassDescriptor* cls = [] {
      auto* c = new ClassDescriptor("TestExtendedServer", &DBServer::ClassInfo(), &Construct<Extended>);
      return c;
    }();
    return *cls;
  }
};

TEST_F(DbServerTest, MovesGoThroughTheOverriddenHooks) {
  auto server = MakeRef<Extended>();
  const Usual self(server);
  server->Init(Args(std::vector<Usual>{Usual(path), Usual(true)}));
  ASSERT_TRUE(server->Used());
  // Opening the table may have called the hooks already; without this reset the exact lists and
  // counts below would include those calls.
  server->notices.clear();
  server->concurrencyCalls = 0;
  server->bufferFlushes = 0;
  EXPECT_TRUE(Send(self, Symbol("Skip"), Args()).AsLogic());
  EXPECT_EQ(server->notices, (std::vector<int>{NotifyIntentToMove, NotifyRecordChange}));
  EXPECT_EQ(server->concurrencyCalls, 1);
  EXPECT_EQ(server->bufferFlushes, 1);
  // The hook is asked after the record pointer has moved. The Skip ended at record 2, yet NAME
  // reads ADAMS below, because the refused GoTop had already reached record 1.
  server->refuseConcurrency = true;
  EXPECT_FALSE(server->GoTop()) << "a FALSE from __ProcessConcurrency fails the move";
  EXPECT_EQ(server->notices.back(), NotifyIntentToMove) << "and nothing is notified";
  server->refuseConcurrency = false;
  // Server:NAME, bare names and DbList-style FieldGet reach the override.
  EXPECT_EQ(IVarGet(self, Symbol("NAME")).ToStdString(), "ADAMS     ");
  EXPECT_EQ(Send(self, Symbol("FieldGet"), Args(std::vector<Usual>{Usual(1)})).ToStdString(), "ADAMS     ");
  EXPECT_EQ(server->bufferFlushes, 2) << "the refused move had left the record";
  EXPECT_TRUE(server->Commit());
  EXPECT_EQ(server->bufferFlushes, 3) << "a commit writes the buffer";
}

TEST_F(DbServerTest, TheHooksAnswerByName) {
  Ref<DBServer> server = Open(Usual(true));
  const Usual self(server);
  EXPECT_TRUE(SendWith(self, Symbol("__ProcessConcurrency"), false).AsLogic());
  server->FieldPut(Usual("AGE"), Usual(44));
  EXPECT_TRUE(server->lCCPendingChanges);
  // The FieldPut left a change pending; the flush has to clear that flag.
  EXPECT_TRUE(Send(self, Symbol("__OptimisticFlush"), Args()).IsNil()) << "by name the flush answers NIL";
  EXPECT_FALSE(server->lCCPendingChanges);
  const Usual status = SendWith(self, Symbol("__GenerateStatusHL"), Usual(MakeError(EG_LOCK, "held")));
  // The static_cast on the next line checks nothing, so the class must be established first.
  ASSERT_TRUE(IsInstanceOfUsual(status, Symbol("HYPERLABEL")));
  EXPECT_NE(static_cast<HyperLabel*>(status.AsObject())->Description().ToStdString().find("(41)"), std::string::npos);
  EXPECT_TRUE(server->Status().IsNil()) << "making a label does not record it";
  SendWith(self, Symbol("__SetStatusHL"), Usual(Symbol("Op")), Usual("7"), Usual("why"));
  EXPECT_EQ(static_cast<HyperLabel*>(server->Status().AsObject())->Caption().ToStdString(), "7");
  IVarPut(self, Symbol("ConcurrencyControl"), Usual(CCSTABLE));
  EXPECT_EQ(IVarGet(self, Symbol("ConcurrencyControl")).AsLong(), CCSTABLE);
  // Pointers are compared, not contents: a caller who changes the array changes the server's own
  // list.
  EXPECT_EQ(IVarGet(self, Symbol("__Clients")).AsArray(), server->aClients.get());
  EXPECT_EQ(IVarGet(self, Symbol("Children")).AsArray(), server->aRelationChildren.get())
      << "Children is the server's own list";
}

TEST_F(DbServerTest, ChildrenHearTheBufferFlushAndLeaveTheirRelations) {
  Ref<DBServer> server = Open(Usual(true));
  auto child = MakeRef<ScriptObject>();
  int flushes = 0;
  child->SetMethod(Symbol("__NotifyBufferFlush"), MakeBlock([&flushes](Args) {
                     ++flushes;
                     return Usual();
                   }));
  // The list and the flag are both set by hand here, and clearing the child by name must bring the
  // flag down again.
  server->aRelationChildren->items.push_back(Usual(child));
  server->lHasRelations = true;
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_TRUE(server->Commit());
  // One flush comes from the Skip and one from the Commit. After the relation is cleared, another
  // Commit must leave the count at 2.
  EXPECT_EQ(flushes, 2);
  SendWith(Usual(server), Symbol("__ClearChildRelation"), Usual(child));
  EXPECT_FALSE(server->lHasRelations);
  EXPECT_TRUE(server->Commit());
  EXPECT_EQ(flushes, 2);
}

}  // namespace
}  // namespace qds
