// qDBServer: construction, the record filter's assignment with its flags
// and modes, duplicates, Close and Destruct, and the overrides behaving as
// DBServer's while no record filter is installed.
#include <functional>

#include <gtest/gtest.h>

#include "dbserver/qdb_server.h"
#include "host/runtime/class.h"
#include "host/runtime/settings.h"
#include "tests/dbserver/qdb_server_test_support.h"

namespace qds {
namespace {

using testing::kRecords;
using testing::MakeClient;
using testing::QdbServerTest;

// The instance is made from its class symbol through the runtime, not by a C++ helper, so the path
// and the shared flag travel as an argument list before they show up in the DBServer part.
TEST_F(QdbServerTest, InitPassesTheArgumentsOnAndStartsWithoutAFilter) {
  const Usual server = CreateInstance(Symbol("QDBSERVER"), Args(std::vector<Usual>{Usual(path), Usual(true)}));
  // A borrowed pointer: server holds the reference, so q is valid only while server lives.
  auto* q = static_cast<qDBServer*>(server.AsObject());
  ASSERT_TRUE(q->Class().IsKindOf(DBServer::ClassInfo()));
  EXPECT_TRUE(q->Used());
  EXPECT_TRUE(q->lShared) << "the second argument reached DBServer:Init";
  EXPECT_EQ(q->RecNo(), 1);
  EXPECT_FALSE(q->InstalledFilter());
  // "No filter" is an array value with a null pointer inside. It has to stay distinct from an
  // empty array, which is an installed filter that lists no record.
  EXPECT_TRUE(q->RecordFilter().IsArray() && !q->RecordFilter().AsArray());
  EXPECT_EQ(q->RecordFilterMode().AsLong(), 0);
  // Flags start at 1, which sorts on assignment. A test that sets no flags therefore gets its list
  // in ascending order: {6, 2} is kept as 2, 6.
  EXPECT_EQ(q->RecordFilterFlags().AsLong(), 1);
  ASSERT_TRUE(q->aRecordBuffer);
  EXPECT_EQ(q->aRecordBuffer->Size(), 6u);
  EXPECT_FALSE(q->RecordInfo(Usual(6001), Usual(), Usual()).AsLogic()) << "no buffering";
  EXPECT_EQ(q->RecordInfo(Usual(6007), Usual(), Usual()).AsLong(), 0);
  EXPECT_EQ(q->aProperties->Size(), 0u);
  EXPECT_EQ(q->aChildRelations->Size(), 0u);
  q->Close();
}

TEST_F(QdbServerTest, FlagsSortAndRemoveDuplicatesOnAssignment) {
  struct Case {
    uint32_t flags;
    std::vector<int> list;
    std::vector<int> kept;
  };
  // Value 1 sorts; value 2 removes duplicates and keeps the last occurrence. With flags 2, {5, 1,
  // 5, 2, 1} keeps the 5 at position 3, the 2 at position 4 and the 1 at position 5. That case
  // tells removal from sorting, since {7, 3, 7} gives {3, 7} either way.
  const Case cases[] = {
      {0, {7, 3, 7}, {7, 3, 7}}, {1, {7, 3, 7}, {3, 7, 7}},       {3, {7, 3, 7}, {3, 7}},
      {2, {7, 3, 7}, {3, 7}},    {2, {5, 1, 5, 2, 1}, {5, 2, 1}},
  };
  Ref<qDBServer> server = Open();
  for (const Case& c : cases) {
    // The flags go in before the list because they act when a list is assigned. One server serves
    // the whole loop, so an assignment also has to replace the filter of the case before.
    server->SetRecordFilterFlags(Usual::Integer(c.flags));
    server->SetRecordFilter(List(c.list));
    EXPECT_EQ(Numbers(server->RecordFilter()), c.kept) << "flags " << c.flags;
    EXPECT_EQ(server->RecNo(), c.kept.front()) << "mode 0 starts on the first listed record";
  }
  // Flags 0 let the repeated 4s through the assignment, which leaves something for the explicit
  // call to remove. It also keeps last occurrences: 4, 2, 4, 4 becomes 2, 4 and not 4, 2.
  server->SetRecordFilterFlags(Usual(0));
  server->SetRecordFilter(List({4, 2, 4, 4}));
  EXPECT_TRUE(server->RecordFilterRemoveDuplicateRecNo());
  EXPECT_EQ(Numbers(server->RecordFilter()), (std::vector<int>{2, 4}));
  server->SetRecordFilter(Usual::NullArray());
  EXPECT_TRUE(server->RecordFilterRemoveDuplicateRecNo()) << "nothing to do without a filter";
}

TEST_F(QdbServerTest, RemovingTheFilterAsksConsentAndNotifiesWithoutMoving) {
  Ref<qDBServer> server = Open();
  server->RegisterClient(MakeClient(recorder, "c"));
  server->GoTo(Usual(4));
  recorder->calls.clear();
  server->SetRecordFilter(Usual::NullArray());
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyFileChange}))
      << "even when no filter was installed";
  // The default flags sort this to 2, 6, which is why the server starts on 2 although 6 is written
  // first.
  server->SetRecordFilter(List({6, 2}));
  EXPECT_EQ(server->RecNo(), 2);
  // Record 6 is neither the first listed record nor the top of the table, so a removal that
  // repositioned the server would show.
  server->GoTo(Usual(6));
  recorder->calls.clear();
  server->SetRecordFilter(Usual::NullArray());
  EXPECT_EQ(server->RecNo(), 6);
  EXPECT_EQ(server->nRecordFilterBofRecNo, 0);
  EXPECT_FALSE(server->aRecordFilterOrder.AsArray());
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyFileChange}));
}

TEST_F(QdbServerTest, ModeAssignNotifiesOnlyForANonEmptyFilter) {
  Ref<qDBServer> server = Open();
  server->RegisterClient(MakeClient(recorder, "c"));
  // An empty array, not the null array: a filter is installed, yet a mode change has no listed
  // record to treat differently and stays silent.
  server->SetRecordFilter(Usual(NewArray()));
  recorder->calls.clear();
  server->SetRecordFilterMode(Usual(1));
  EXPECT_TRUE(recorder->Codes("c").empty());
  server->SetRecordFilter(List({3}));
  // Record 5 is visible in mode 1 but not listed, so the switch to mode 0 leaves the pointer on a
  // record outside the virtual table. No consent is asked because nothing moves.
  server->GoTo(Usual(5));
  recorder->calls.clear();
  server->SetRecordFilterMode(Usual(0));
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyFileChange}));
  EXPECT_EQ(server->RecNo(), 5);
  EXPECT_EQ(server->nRecordFilterBofRecNo, 0);
}

TEST_F(QdbServerTest, CloseKeepsTheFilterDestructDropsEverything) {
  Ref<qDBServer> server = Open();
  server->SetRecordFilter(List({2, 3}));
  EXPECT_TRUE(server->Close());
  EXPECT_FALSE(server->Used());
  EXPECT_EQ(Numbers(server->RecordFilter()), (std::vector<int>{2, 3}));
  // Destruct runs here on a server that is already closed, so its cleanup cannot count on an open
  // work area.
  server->Destruct();
  EXPECT_FALSE(server->RecordFilter().AsArray());
  EXPECT_FALSE(server->aRecordBuffer);
  EXPECT_FALSE(server->aProperties);
}

TEST_F(QdbServerTest, AxitClosesTheTable) {
  Ref<qDBServer> server = Open();
  // The area number is copied out first, so that the check below can look at the work area itself
  // and not just at what the server reports.
  const uint32_t area = server->wWorkArea;
  Send(Usual(server), Symbol("Axit"), Args());
  EXPECT_FALSE(server->Used());
  EXPECT_EQ(WorkAreaAlias(area), Symbol());
}

// One script of moves and reads, run against DBServer and qDBServer without
// a record filter: every answer and every notice is the same.
TEST_F(QdbServerTest, WithoutAFilterEveryOverrideActsAsDBServer) {
  using Step = std::function<Usual(DBServer&)>;
  // The steps capture this by reference, so the script is built once and picks up whichever file
  // name is set before a run.
  std::string index;  // the index file of the server the script runs on
  // Makes one step per kind. The kind is captured by value because the returned step outlives the
  // call that made it.
  auto info = [](int kind) {
    return [kind](DBServer& s) { return s.OrderInfo(Usual(kind), Usual(), Usual(), Usual()); };
  };
  // State carries over from step to step: orders, position, the deleted setting and the table's
  // contents. Moving or inserting a step changes the answers after it. The steps take a DBServer
  // reference, so the same calls reach the overrides when a qDBServer is passed.
  const std::vector<std::pair<const char*, Step>> script = {
      {"GoBottom", [](DBServer& s) { return Usual(s.GoBottom()); }},
      {"Skip 1", [](DBServer& s) { return Usual(s.Skip(Usual(1))); }},
      {"EoF", [](DBServer& s) { return Usual(s.EoF()); }},
      {"Skip -20", [](DBServer& s) { return Usual(s.Skip(Usual(-20))); }},
      {"BoF", [](DBServer& s) { return Usual(s.BoF()); }},
      {"GoTo 4", [](DBServer& s) { return Usual(s.GoTo(Usual(4))); }},
      {"GoTo 40", [](DBServer& s) { return Usual(s.GoTo(Usual(40))); }},
      {"GoTo x", [](DBServer& s) { return Usual(s.GoTo(Usual("x"))); }},
      {"Skip x", [](DBServer& s) { return Usual(s.Skip(Usual("x"))); }},
      {"Skip NIL", [](DBServer& s) { return Usual(s.Skip(Usual())); }},
      {"GoTop", [](DBServer& s) { return Usual(s.GoTop()); }},
      {"Skip 0", [](DBServer& s) { return Usual(s.Skip(Usual(0))); }},
      {"RecCount", [](DBServer& s) { return Usual(s.RecCount()); }},
      {"LastRec", [](DBServer& s) { return Usual(s.LastRec()); }},
      {"CreateOrder",
       [&index](DBServer& s) {
         // The later SetIndex steps open the file that is written here, so this step has to come
         // before them.
         return Usual(s.CreateOrder(Usual("BYGRP"), Usual(index), Usual("GRP"), Usual(), Usual()));
       }},
      {"GoTo 5 ordered", [](DBServer& s) { return Usual(s.GoTo(Usual(5))); }},
      {"OrderKeyCount", [](DBServer& s) { return s.OrderKeyCount(Usual(), Usual()); }},
      {"OrderKeyCount bad", [](DBServer& s) { return s.OrderKeyCount(Usual(), Usual(42)); }},
      {"OrderInfo 3", info(3)},
      {"OrderInfo 26", info(26)},
      {"OrderInfo 6", info(6)},
      {"SetOrder 0", [](DBServer& s) { return Usual(s.SetOrder(Usual(0), Usual())); }},
      {"OrderInfo 6 natural", info(6)},
      {"SetOrder name", [](DBServer& s) { return Usual(s.SetOrder(Usual("BYGRP"), Usual())); }},
      {"SetOrder nope", [](DBServer& s) { return Usual(s.SetOrder(Usual("NOPE"), Usual())); }},
      {"ClearIndex", [](DBServer& s) { return Usual(s.ClearIndex(Usual(), Usual())); }},
      {"OrderInfo 44", info(44)},
      {"SetIndex", [&index](DBServer& s) { return Usual(s.SetIndex(Usual(index))); }},
      {"SetIndex missing", [](DBServer& s) { return Usual(s.SetIndex(Usual("missing.ntx"))); }},
      {"SetIndex bad", [](DBServer& s) { return Usual(s.SetIndex(Usual(7))); }},
      {"Skip ordered", [](DBServer& s) { return Usual(s.Skip(Usual(3))); }},
      {"SetIndex NIL", [](DBServer& s) { return Usual(s.SetIndex(Usual())); }},
      {"Delete", [](DBServer& s) { return Usual(s.Delete(Usual(), Usual(), Usual())); }},
      {"SetDeleted", [](DBServer&) { return Usual(SetDeleted(true)); }},
      {"GoTop hiding", [](DBServer& s) { return Usual(s.GoTop()); }},
      {"Skip -1 at top", [](DBServer& s) { return Usual(s.Skip(Usual(-1))); }},
      {"BoF at top", [](DBServer& s) { return Usual(s.BoF()); }},
      {"Append", [](DBServer& s) { return Usual(s.Append(Usual())); }},
      {"RecCount after", [](DBServer& s) { return Usual(s.RecCount()); }},
  };
  // The label who separates the two servers' notices in the shared recorder, which allows them to
  // be compared after both runs.
  auto run = [&](DBServer& server, const char* who) {
    std::vector<std::string> trace;
    server.RegisterClient(MakeClient(recorder, who));
    for (const auto& [what, step] : script) {
      const Usual answer = step(server);
      // Answer, record number, BoF, EoF and error flag are joined into one line per step, so a
      // difference shows at the step where it starts. A logic answer is written as 1 or 0.
      trace.push_back(std::string(what) + " " + std::to_string(answer.IsLogic() ? answer.AsLogic() : answer.AsLong()) +
                      " rec " + std::to_string(server.RecNo()) + " bof " + std::to_string(server.BoF()) + " eof " +
                      std::to_string(server.EoF()) + " err " + std::to_string(server.lErrorFlag));
    }
    server.Close();
    // The script turned this setting on; it goes back so that the second run begins as the first
    // did.
    SetDeleted(false);
    return trace;
  };
  Ref<DBServer> base = NewDBServer(Usual(path));
  index = dir.File("base.ntx");
  const std::vector<std::string> expected = run(*base, "base");
  const std::string twin = dir.File("twin.dbf");
  // The script deletes and appends records, so the second server needs a new table instead of the
  // one the first run changed.
  CreateTable(twin);
  Ref<qDBServer> extended = Open(twin);
  index = dir.File("twin.ntx");
  EXPECT_EQ(run(*extended, "ext"), expected);
  EXPECT_EQ(recorder->Codes("ext"), recorder->Codes("base"));
}

}  // namespace
}  // namespace qds
