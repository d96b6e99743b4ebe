// DBServer: appending, deleting, recalling, Pack, Zap, Commit, Refresh and
// memo fields.
#include <gtest/gtest.h>

#include "host/framework/db_server.h"
#include "host/runtime/settings.h"
#include "tests/framework/db_server_test_support.h"

namespace qds {
namespace {

using testing::DbServerTest;
using testing::MakeClient;

TEST_F(DbServerTest, AppendGoesToANewBlankRecordThatKeepsItsValues) {
  Ref<DBServer> server = Open();
  server->RegisterClient(MakeClient(recorder, "c"));
  ASSERT_TRUE(server->Append(Usual()));
  // The table starts with five records, so the new one is number 6.
  EXPECT_EQ(server->RecNo(), 6);
  EXPECT_EQ(server->LastRec(), 6);
  EXPECT_FALSE(server->EoF());
  EXPECT_EQ(server->FieldGet(Usual("NAME")).ToStdString(), std::string(10, ' '));
  // Clients are asked before the append and told after it, so a refusal can still prevent the new
  // record.
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyAppend}));
  server->FieldPut(Usual("NAME"), Usual("Fox"));
  server->FieldPut(Usual("NOTE"), Usual(std::string(2000, 'm')));
  // Leaving the record and coming back shows that the values were stored with it. Closing and
  // opening the table again below shows the same for the memo in the files.
  ASSERT_TRUE(server->GoTop());
  ASSERT_TRUE(server->GoBottom());
  EXPECT_EQ(Name(*server), "Fox");
  EXPECT_EQ(server->FieldGet(Usual("NOTE")).ToStdString(), std::string(2000, 'm'));
  ASSERT_TRUE(server->Close());
  Ref<DBServer> again = Open();
  again->GoBottom();
  EXPECT_EQ(again->RecNo(), 6);
  EXPECT_EQ(again->FieldGet(Usual("NOTE")).ToStdString(), std::string(2000, 'm'));
}

TEST_F(DbServerTest, DeleteAndRecallTheCurrentRecord) {
  Ref<DBServer> server = Open();
  server->GoTo(Usual(3));
  server->RegisterClient(MakeClient(recorder, "c"));
  // With all three arguments NIL only the current record is deleted. The server does not leave it,
  // so clients get no intent to move, just the notice of the deletion.
  EXPECT_TRUE(server->Delete(Usual(), Usual(), Usual()));
  EXPECT_TRUE(server->Deleted());
  EXPECT_TRUE(server->Recall(Usual(), Usual(), Usual()));
  EXPECT_FALSE(server->Deleted());
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyDelete, NotifyRecordChange}));
  EXPECT_EQ(server->RecNo(), 3);
}

TEST_F(DbServerTest, DeleteAndRecallOverAScope) {
  Ref<DBServer> server = Open();
  server->GoTo(Usual(2));
  server->RegisterClient(MakeClient(recorder, "c"));
  EXPECT_TRUE(server->Delete(Usual("AGE > 30"), Usual(), Usual()));
  // A condition makes the server walk the table, so it first asks to move. One file notice then
  // stands for all the records changed, however many there are.
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyFileChange}));
  EXPECT_EQ(server->RecNo(), 2) << "back where it started";
  // Collecting the numbers leaves the server on the last record, so a later step that depends on
  // the position needs its own GoTo first.
  auto deleted = [&] {
    std::vector<int32_t> numbers;
    for (int32_t n = 1; n <= server->LastRec(); ++n) {
      server->GoTo(Usual(n));
      if (server->Deleted()) numbers.push_back(n);
    }
    return numbers;
  };
  EXPECT_EQ(deleted(), (std::vector<int32_t>{1, 3, 4}));
  server->GoTo(Usual(3));
  EXPECT_TRUE(server->Recall(Usual(), Usual(), Usual(1)));  // NEXT 1: record 3 only
  EXPECT_EQ(deleted(), (std::vector<int32_t>{1, 4}));
  EXPECT_TRUE(server->DeleteAll());
  EXPECT_EQ(deleted(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(server->RecallAll());
  EXPECT_TRUE(deleted().empty());
  // A condition that does not compile makes the call return FALSE with a syntax error.
  EXPECT_FALSE(server->Delete(Usual("AGE +"), Usual(), Usual()));
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_SYNTAX);
}

TEST_F(DbServerTest, PackRemovesDeletedRecordsAndZapAllOfThem) {
  Ref<DBServer> server = Open();
  // Deleted before the client is registered, so that the recorder holds only the notices of Pack.
  // Records 2, 3 and 5 match, which leaves Adams and Davis.
  server->Delete(Usual("AGE < 36"), Usual(), Usual());
  server->RegisterClient(MakeClient(recorder, "c"));
  EXPECT_TRUE(server->Pack());
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyFileChange}));
  EXPECT_EQ(server->LastRec(), 2);
  EXPECT_EQ(server->RecNo(), 1);
  EXPECT_EQ(Name(*server), "Adams");
  // Davis was record 4 and is now record 2: Pack renumbers, so record numbers kept from before it
  // no longer hold.
  server->Skip(Usual(1));
  EXPECT_EQ(Name(*server), "Davis");
  EXPECT_EQ(server->FieldGet(Usual("NOTE")).ToStdString(), "note of Davis") << "memos follow their records";
  EXPECT_TRUE(server->Zap());
  EXPECT_EQ(server->LastRec(), 0);
  // An empty table is at both ends at once.
  EXPECT_TRUE(server->EoF());
  EXPECT_TRUE(server->BoF());
}

TEST_F(DbServerTest, PackAndZapNeedTheTableExclusively) {
  Ref<DBServer> server = Open(Usual(true));
  // Both calls fail before touching any data: the table still has its five records afterwards.
  EXPECT_FALSE(server->Pack());
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_SHARED) << Description(server->ErrInfo());
  EXPECT_FALSE(server->Zap());
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_SHARED);
  EXPECT_EQ(server->LastRec(), 5);
}

TEST_F(DbServerTest, HeldEditsReadBackAsStoredAndRefreshGivesThemUp) {
  Ref<DBServer> server = Open(Usual(true));
  // A second server on the same table has its own work area, so it shows what is in the file and
  // not the first server's held edits.
  Ref<DBServer> other = Open(Usual(true));
  ASSERT_EQ(server->nCCMode, CCOPTIMISTIC);
  // The values are fitted to their fields although nothing is written yet: "Ng" is padded to 10
  // characters, 3.14159 becomes 3.14 with two decimals, and 7.6 is rounded to 8 in a field without
  // decimals.
  server->FieldPut(Usual("NAME"), Usual("Ng"));
  server->FieldPut(Usual("SALARY"), Usual(3.14159));
  server->FieldPut(Usual("AGE"), Usual(7.6));
  EXPECT_TRUE(server->lCCPendingChanges);
  EXPECT_EQ(server->FieldGet(Usual("NAME")).ToStdString(), "Ng        ");
  EXPECT_DOUBLE_EQ(server->FieldGet(Usual("SALARY")).AsDouble(), 3.14);
  EXPECT_EQ(server->FieldGet(Usual("SALARY")).FloatDecimals(), 2);
  EXPECT_EQ(server->FieldGet(Usual("AGE")).AsLong(), 8);
  EXPECT_EQ(Name(*other), "Adams") << "another area sees the file";
  server->RegisterClient(MakeClient(recorder, "c"));
  EXPECT_TRUE(server->Refresh());
  EXPECT_FALSE(server->lCCPendingChanges);
  EXPECT_EQ(Name(*server), "Adams");
  // Giving up edits changes what the current record shows without moving, so clients hear only of
  // a record change.
  EXPECT_EQ(recorder->Codes("c"), std::vector<int>{NotifyRecordChange});

  server->FieldPut(Usual("NAME"), Usual("Ng"));
  EXPECT_TRUE(server->Commit());
  EXPECT_FALSE(server->lCCPendingChanges);
  // Skipping by 0 stays on the record but lets the other area pick up the committed value.
  other->Skip(Usual(0));
  EXPECT_EQ(Name(*other), "Ng");
  EXPECT_FALSE(server->RecordInfo(Usual(static_cast<int>(DBRI_LOCKED)), Usual(), Usual()).AsLogic())
      << "the lock taken to write is released";
}

TEST_F(DbServerTest, HeldEditsGoToTheirRecordWhenOtherCodeMovedTheArea) {
  Ref<DBServer> server = Open(Usual(true));
  server->FieldPut(Usual("AGE"), Usual(1));
  VODBSelect(server->wWorkArea, nullptr);
  VODBGoto(Usual(4));  // the script moves the area behind the server's back
  EXPECT_EQ(server->FieldGet(Usual("AGE")).AsLong(), 52) << "the held edit is record 1's";
  // This second edit belongs to record 4 and must not replace the one made on record 1. Going back
  // to each record shows its own value, 1 and 4.
  server->FieldPut(Usual("AGE"), Usual(4));
  EXPECT_EQ(server->FieldGet(Usual("AGE")).AsLong(), 4);
  server->GoTo(Usual(1));
  EXPECT_EQ(server->FieldGet(Usual("AGE")).AsLong(), 1);
  server->GoTo(Usual(4));
  EXPECT_EQ(server->FieldGet(Usual("AGE")).AsLong(), 4);
}

TEST_F(DbServerTest, TheOtherModesWriteThroughToTheArea) {
  Ref<DBServer> server = Open();
  // The mode may be given by its symbol as well as by its number. The table is open exclusively
  // here, so the write below needs no record lock, unlike one in a shared table.
  server->SetConcurrencyControl(Usual(Symbol("CCNONE")));
  EXPECT_EQ(server->nCCMode, CCNONE);
  server->FieldPut(Usual("AGE"), Usual(3));
  EXPECT_FALSE(server->lCCPendingChanges);
  EXPECT_TRUE(server->RecordInfo(Usual(static_cast<int>(DBRI_UPDATED)), Usual(), Usual()).AsLogic())
      << "the area's buffer holds it";
  // 9 is no mode: the call reports an argument error and the mode set before stays in force.
  server->SetConcurrencyControl(Usual(9));
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_ARG);
  EXPECT_EQ(server->nCCMode, CCNONE);
}

}  // namespace
}  // namespace qds
