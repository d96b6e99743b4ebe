// DBServer: moves, their consent and notices, locate and the default scope,
// Eval, and notification suspension.
#include <gtest/gtest.h>

#include "host/framework/db_server.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "tests/framework/db_server_test_support.h"

namespace qds {
namespace {

using testing::DbServerTest;
using testing::MakeClient;
using testing::Veto;

// Drives an open table of five people through moves, searches and block evaluation, and checks the
// answer, the record reached and the notices sent to clients. The fixture's recorder collects what
// the clients hear, and is cleared before a step whose exact notices matter. Clients are asked for
// consent before a move and told of it afterwards; a refusal stops the move but is kept apart from
// an error. Position, default scope and suspend count carry over from one step to the next, so the
// order of steps within a test matters.
TEST_F(DbServerTest, MovesAskConsentThenNotifyTheirCode) {
  Ref<DBServer> server = Open();
  server->RegisterClient(MakeClient(recorder, "c"));
  struct Case {
    const char* what;
    std::function<bool()> move;
    int notice;
    int32_t recNo;
  };
  // The rows depend on their order. From record 1 a Skip of 2 gives 3, and from record 4 a Skip of
  // -3 gives 1. Append comes last because it adds record 6 and would change where GoBottom lands.
  const Case cases[] = {
      {"GoBottom", [&] { return server->GoBottom(); }, NotifyGoBottom, 5},
      {"GoTop", [&] { return server->GoTop(); }, NotifyGoTop, 1},
      {"Skip", [&] { return server->Skip(Usual(2)); }, NotifyRecordChange, 3},
      {"GoTo", [&] { return server->GoTo(Usual(4)); }, NotifyRecordChange, 4},
      {"Skip back", [&] { return server->Skip(Usual(-3)); }, NotifyRecordChange, 1},
      {"Locate", [&] { return server->Locate(Usual("AGE > 50"), Usual(), Usual()); }, NotifyRecordChange, 4},
      {"Append", [&] { return server->Append(Usual()); }, NotifyAppend, 6},
  };
  for (const Case& c : cases) {
    recorder->calls.clear();
    EXPECT_TRUE(c.move()) << c.what << ": " << Description(server->ErrInfo());
    EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, c.notice})) << c.what;
    EXPECT_EQ(server->RecNo(), c.recNo) << c.what;
  }
  recorder->calls.clear();
  server->GoTo(Usual(2));
  server->Skip(Usual());
  // GoTo and Skip each send a request and a notice, which makes four calls, and index 3 is the
  // notice of the Skip. The size is asserted first because the next line indexes without a check.
  ASSERT_EQ(recorder->calls.size(), 4u);
  EXPECT_EQ(recorder->calls[3].arg.AsLong(), 1) << "Skip tells the count it was asked for, NIL as 1";
}

TEST_F(DbServerTest, AVetoStopsEveryMoveWithNothingChanged) {
  Ref<DBServer> server = Open();
  // The server is moved before the refusing client is registered; afterwards this GoTo would be
  // refused as well.
  server->GoTo(Usual(3));
  server->RegisterClient(MakeClient(recorder, "first"));
  // Clients are asked in the order of registration, and the first refusal ends the asking, so the
  // third client hears nothing.
  server->RegisterClient(MakeClient(recorder, "refuses", Veto));
  server->RegisterClient(MakeClient(recorder, "never asked"));
  const std::function<bool()> moves[] = {
      [&] { return server->GoTop(); },         [&] { return server->GoBottom(); },
      [&] { return server->Skip(Usual(1)); },  [&] { return server->GoTo(Usual(1)); },
      [&] { return server->Append(Usual()); }, [&] { return server->Locate(Usual("AGE > 0"), Usual(), Usual()); },
      [&] { return server->Pack(); },          [&] { return server->Zap(); },
      [&] { return server->DeleteAll(); },
  };
  for (const auto& move : moves) EXPECT_FALSE(move());
  // Since each call was refused, the position and the record count show that even Append, Pack and
  // Zap did nothing.
  EXPECT_EQ(server->RecNo(), 3);
  EXPECT_EQ(server->LastRec(), 5);
  EXPECT_FALSE(server->lErrorFlag) << "a veto is no error";
  EXPECT_TRUE(recorder->Codes("never asked").empty());
  EXPECT_EQ(recorder->WhoGot(NotifyRecordChange).size(), 0u);
}

TEST_F(DbServerTest, ARelationChildIsAskedAfterTheClients) {
  Ref<DBServer> server = Open(Usual(true));
  Ref<DBServer> child = Open(Usual(true));
  server->aRelationChildren->items.push_back(Usual(child));
  server->lHasRelations = true;
  server->RegisterClient(MakeClient(recorder, "client"));
  // The refusal comes from a client of the child. The parent asks the child, and the child passes
  // the question on to its own clients.
  child->RegisterClient(MakeClient(recorder, "child's", Veto));
  EXPECT_FALSE(server->Skip(Usual(1)));
  EXPECT_EQ(recorder->WhoGot(NotifyIntentToMove), (std::vector<std::string>{"client", "child's"}));
  EXPECT_EQ(server->RecNo(), 1);
  // Once the child is out of the list its client has no say, and the same Skip goes through.
  server->dd_ClearChildRelation(Usual(child));
  EXPECT_FALSE(server->lHasRelations);
  EXPECT_TRUE(server->Skip(Usual(1)));
}

TEST_F(DbServerTest, ThePhantomRecordBeginningAndEnd) {
  Ref<DBServer> server = Open();
  EXPECT_TRUE(server->GoBottom());
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_TRUE(server->EoF());
  // The phantom record is numbered one past the last, 5 + 1 = 6, and its fields read as blanks of
  // full width or as zero.
  EXPECT_EQ(server->RecNo(), 6);
  EXPECT_EQ(server->FieldGet(Usual("NAME")).ToStdString(), std::string(10, ' '));
  EXPECT_EQ(server->FieldGet(Usual("AGE")).AsLong(), 0);
  EXPECT_TRUE(server->GoTop());
  // Skipping back from the first record succeeds: the server stays at record 1 and only the
  // beginning-of-file flag tells that there was nothing before it.
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_TRUE(server->BoF());
  EXPECT_EQ(server->RecNo(), 1);
  // A number beyond the table is no error; it leads to the phantom record, which does not count as
  // deleted.
  EXPECT_TRUE(server->GoTo(Usual(99)));
  EXPECT_TRUE(server->EoF());
  EXPECT_FALSE(server->Deleted());
  EXPECT_FALSE(server->Skip(Usual("x")));
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_ARG);
  // NIL is an argument error for GoTo, whereas Skip takes NIL as 1.
  EXPECT_FALSE(server->GoTo(Usual()));
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_ARG);
}

TEST_F(DbServerTest, DeletedRecordsHideWhileSetDeletedIsOn) {
  Ref<DBServer> server = Open();
  server->GoTo(Usual(2));
  ASSERT_TRUE(server->Delete(Usual(), Usual(), Usual()));
  EXPECT_TRUE(server->Deleted());
  // The setting lies outside the server and takes effect on later moves. With record 2 deleted,
  // Skip goes from 1 to 3 and back from 3 to 1; once it is off, record 2 is reached again.
  SetDeleted(true);
  server->GoTop();
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->RecNo(), 3);
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_EQ(server->RecNo(), 1);
  SetDeleted(false);
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->RecNo(), 2);
}

TEST_F(DbServerTest, LocateWithArgumentsOrTheDefaultScope) {
  Ref<DBServer> server = Open();
  const Usual self(server);
  // A block given the server, a text, and a WHILE that ends the search.
  EXPECT_TRUE(server->Locate(Evaluate("{|s| s:AGE < 30}"), Usual(), Usual()));
  EXPECT_EQ(server->RecNo(), 2);
  EXPECT_TRUE(server->Found());
  // Continue takes up the last condition after the current record: Clark (35) and Davis (52) fail,
  // Evans passes. The next Continue finds no more and ends at end of file.
  EXPECT_TRUE(server->Continue());
  EXPECT_EQ(server->RecNo(), 5);
  EXPECT_FALSE(server->Continue());
  EXPECT_TRUE(server->EoF());
  server->GoTop();
  // Adams (41) meets the WHILE but not the FOR; Baker (29) breaks the WHILE, so Davis (52) is
  // never reached although he would match.
  EXPECT_FALSE(server->Locate(Usual("AGE > 50"), Usual("AGE > 30"), Usual()));
  EXPECT_EQ(server->RecNo(), 2) << "the WHILE stopped at Baker";
  // NEXT 2 from Clark covers Clark and Davis.
  server->GoTo(Usual(3));
  EXPECT_TRUE(server->Locate(Usual("AGE > 50"), Usual(), Usual(2)));
  EXPECT_EQ(server->RecNo(), 4);
  // The previous Locate left the server at Davis, so it has to go back to Clark for NEXT 2 to
  // cover the same two records.
  server->GoTo(Usual(3));
  EXPECT_FALSE(server->Locate(Usual("AGE < 20"), Usual(), Usual(2)));
  // The default scope: FOR and REST from the current record.
  server->SetForBlock(Usual("AGE > 40"));
  server->SetScope(Usual(true));
  EXPECT_TRUE(server->lScopeActive);
  EXPECT_TRUE(server->lScopeRest);
  // REST counts from here: Baker (29) and Clark (35) fail the stored FOR, and Davis (52) is the
  // first match.
  server->GoTo(Usual(2));
  EXPECT_TRUE(server->Locate(Usual(), Usual(), Usual()));
  EXPECT_EQ(server->RecNo(), 4) << "Adams comes before the current record";
  EXPECT_TRUE(IVarGet(self, Symbol("Scope")).AsLogic());
  server->ClearScope();
  EXPECT_FALSE(server->lScopeActive);
  EXPECT_TRUE(server->uScopeFor.IsNil());
  // With no scope, WHILE or NEXT the search starts at the top, so from Davis it still finds Adams
  // at record 1.
  EXPECT_TRUE(server->Locate(Usual("AGE > 40"), Usual(), Usual()));
  EXPECT_EQ(server->RecNo(), 1);
}

TEST_F(DbServerTest, ErrorsInConditionsAreRecordedAndHandedToTheFirstClient) {
  Ref<DBServer> server = Open();
  server->RegisterClient(MakeClient(recorder, "c", {}, true));
  // This text compiles and fails only when it is evaluated on a record, adding text to a number.
  // The later "AGE >" fails at compilation, hence the different code.
  EXPECT_FALSE(server->Locate(Usual("AGE + 'x'"), Usual(), Usual()));
  EXPECT_TRUE(server->lErrorFlag);
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_ARG) << Description(server->ErrInfo());
  ASSERT_EQ(recorder->Errors("c").size(), 1u);
  // The client receives the very error object that the server keeps, not a second one.
  EXPECT_EQ(recorder->Errors("c")[0].AsObject(), server->ErrInfo().AsObject());
  const auto* status = static_cast<const HyperLabel*>(server->Status().AsObject());
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->Description().ToStdString().find("DBSERVER: PEOPLE"), std::string::npos)
      << status->Description().ToStdString();
  EXPECT_FALSE(server->Locate(Usual("AGE >"), Usual(), Usual()));
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_SYNTAX);
  // A successful move wipes the error flag and the status that the earlier failure left behind.
  EXPECT_TRUE(server->GoTop());
  EXPECT_FALSE(server->lErrorFlag);
  EXPECT_TRUE(server->Status().IsNil());
}

TEST_F(DbServerTest, EvalVisitsTheScopeAndGoesBack) {
  Ref<DBServer> server = Open();
  server->GoTo(Usual(2));
  int total = 0;
  // The block reads AGE from its argument, so the server must pass itself and stand on the record
  // being visited.
  const Usual block = MakeBlock([&total](Args a) {
    total += IVarGet(a[0], Symbol("AGE")).AsLong();
    return Usual();
  });
  // Without WHILE or NEXT the whole table is visited although the server stands at record 2:
  // Adams, Clark and Davis give 41 + 35 + 52 = 128.
  EXPECT_TRUE(server->EvalRecords(block, Usual("AGE > 30"), Usual(), Usual()));
  EXPECT_EQ(total, 41 + 35 + 52);
  EXPECT_EQ(server->RecNo(), 2);
  total = 0;
  // NEXT 2 starts at the current record, so this sum relies on the first Eval having returned to
  // Baker: 29 + 35 = 64.
  EXPECT_TRUE(server->EvalRecords(block, Usual(), Usual(), Usual(2)));
  EXPECT_EQ(total, 29 + 35);
  EXPECT_TRUE(Send(Usual(server), Symbol("Eval"), Args(std::vector<Usual>{Usual("AGE")})).AsLogic());
  // A block or a text can be evaluated; a number is neither and is recorded as an argument error.
  EXPECT_FALSE(server->EvalRecords(Usual(3), Usual(), Usual(), Usual()));
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_ARG);
}

TEST_F(DbServerTest, SuspendedNotificationsGrantConsentAndTellNobody) {
  Ref<DBServer> server = Open();
  server->RegisterClient(MakeClient(recorder, "refuses", Veto));
  // Suspensions nest: two calls need two resets, so the Skip after the first reset is still not
  // put to the refusing client.
  EXPECT_EQ(server->SuspendNotification(), 1);
  EXPECT_EQ(server->SuspendNotification(), 2);
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_EQ(server->ResetNotification(), 1);
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->ResetNotification(), 0);
  EXPECT_FALSE(server->Skip(Usual(1)));
  // A single request is on record, from the Skip after the second reset; the two suspended moves
  // left no trace.
  EXPECT_EQ(recorder->Codes("refuses"), std::vector<int>{NotifyIntentToMove});
  EXPECT_EQ(server->ResetNotification(), 0) << "the counter stops at 0";
  EXPECT_FALSE(server->Skip(Usual(1)));
  // 16 bits: the counter stops at its top instead of wrapping to 0.
  server->nSuspendCount = 65534;
  EXPECT_EQ(server->SuspendNotification(), 65535);
  EXPECT_EQ(server->SuspendNotification(), 65535);
  // Had the counter wrapped to 0, the refusing client would have been asked and this Skip would
  // fail.
  EXPECT_TRUE(server->Skip(Usual(1)));
}

}  // namespace
}  // namespace qds
