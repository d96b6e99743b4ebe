// DBServer: index files and orders, Seek (soft, last, its notices), order
// information, key counts, the checker, and their errors, on both drivers.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "host/framework/db_server.h"
#include "host/runtime/error.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"
#include "tests/framework/db_server_test_support.h"

namespace qds {
namespace {

using testing::DbServerTest;
using testing::MakeClient;

// Checks orders, seeks and index files twice, once with each driver named at the end, so both must
// give the same answers on the same five people. The fixture opens a server with the driver under
// test and builds orders, each in an index file of its own. A newly created order takes control at
// once, and the seeks that follow a creation rely on this. Results are read from the position, the
// found and end-of-file flags, the recorder and the recorded error.
class DbServerOrdersTest : public DbServerTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Uses EXPECT because ASSERT can't be used in a function that returns a value; after a failed
  // opening the server is still returned.
  Ref<DBServer> OpenWithDriver() {
    Ref<DBServer> server = NewDBServer(Usual(path), Usual(), Usual(), Usual(GetParam()));
    EXPECT_TRUE(server->Used()) << Description(server->uErrorInfo);
    return server;
  }
  // An order named `name` in the index file of that name, keyed by `key`.
  void Create(DBServer& server, const char* name, const char* key) {
    // A failing ASSERT leaves only this helper. The calling test is marked as failed but runs on.
    ASSERT_TRUE(server.CreateOrder(Usual(name), Usual(dir.File(name)), Usual(key), Usual(), Usual()))
        << Description(server.ErrInfo());
  }
  static Usual Kind(int kind) { return Usual(kind); }
};

TEST_P(DbServerOrdersTest, SeekExactSoftAndLast) {
  Ref<DBServer> server = OpenWithDriver();
  Create(*server, "byname", "NAME");
  struct Case {
    const char* key;
    Usual soft;
    bool found;
    bool eof;
    const char* name;
  } cases[] = {
      {"Clark", Usual(false), true, false, "Clark"},
      {"Cl", Usual(false), true, false, "Clark"},  // a shorter key finds the first that begins with it
      {"Ca", Usual(false), false, true, ""},
      {"Ca", Usual(true), false, false, "Clark"},
      {"Zz", Usual(true), false, true, ""},
  };
  // "Ca" falls between Baker and Clark: an exact seek ends at end of file, a soft one stops at
  // Clark, the next higher key, with Found still FALSE. "Zz" is above every name, so even a soft
  // seek has nowhere to stop. A missing key is an ordinary answer and sets no error.
  for (const Case& c : cases) {
    EXPECT_EQ(server->Seek(Usual(c.key), c.soft, Usual()), c.found) << c.key;
    EXPECT_EQ(server->Found(), c.found) << c.key;
    EXPECT_EQ(server->EoF(), c.eof) << c.key;
    EXPECT_EQ(Name(*server), c.name) << c.key;
    EXPECT_FALSE(server->lErrorFlag) << c.key << ": " << Description(server->ErrInfo());
  }
  // OK is TRUE for records 1, 3 and 4.
  Create(*server, "byok", "OK");
  EXPECT_TRUE(server->Seek(Usual(true), Usual(), Usual()));
  EXPECT_EQ(server->RecNo(), 1);
  // The third argument asks for the last of several equal keys. TRUE is held by records 1, 3 and
  // 4, so the plain seek gives 1 and this one 4; FALSE is held by 2 and 5, so its last is 5.
  EXPECT_TRUE(server->Seek(Usual(true), Usual(), Usual(true)));
  EXPECT_EQ(server->RecNo(), 4);
  EXPECT_TRUE(server->Seek(Usual(false), Usual(), Usual(true)));
  EXPECT_EQ(server->RecNo(), 5);
}

TEST_P(DbServerOrdersTest, SeekAsksConsentThenNotifiesARecordChange) {
  Ref<DBServer> server = OpenWithDriver();
  Create(*server, "byname", "NAME");
  server->RegisterClient(MakeClient(recorder, "c"));
  // One key exists and the other does not. The unsuccessful seek also moves, to end of file, so
  // the clients hear the same two codes.
  for (const char* key : {"Davis", "Nobody"}) {
    recorder->calls.clear();
    server->Seek(Usual(key), Usual(false), Usual());
    EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyRecordChange})) << key;
  }
  // This must come before the refusing client is registered. It sets the position, record 1, that
  // the refused seek has to keep.
  server->GoTop();
  server->RegisterClient(MakeClient(recorder, "refuses", testing::Veto));
  EXPECT_FALSE(server->Seek(Usual("Evans"), Usual(), Usual()));
  EXPECT_EQ(server->RecNo(), 1) << "a vetoed seek does not move";
  EXPECT_FALSE(server->lErrorFlag);
}

TEST_P(DbServerOrdersTest, OrderInformationAndKeyCounts) {
  Ref<DBServer> server = OpenWithDriver();
  Create(*server, "byname", "NAME");
  Create(*server, "byage", "AGE");
  // The order on AGE was created last and is in control, so control goes back to the names before
  // the seek by name.
  ASSERT_TRUE(server->SetOrder(Usual("byname"), Usual()));
  ASSERT_TRUE(server->Seek(Usual("Davis"), Usual(), Usual()));
  // A NIL order asks about the order in control, and a name asks about another one in any letter
  // case. Asking does not switch control: rows with NIL after one for "byage" still answer for the
  // names.
  struct Case {
    int kind;
    Usual order;
    Usual expected;
  } cases[] = {
      {2, Usual(), Usual("NAME")},   {2, Usual("byage"), Usual("AGE")},  {6, Usual("BYNAME"), Usual(1)},
      {6, Usual(), Usual(1)},        {6, Usual("byage"), Usual(2)},      {3, Usual(), Usual(4)},
      {3, Usual("byage"), Usual(5)}, {38, Usual(), Usual("Davis     ")}, {44, Usual(), Usual(2)},
      {26, Usual(), Usual(5)},       {22, Usual(), Usual(false)},        {43, Usual(), Usual(false)},
  };
  // Davis is the fourth name and the fifth age.
  for (const Case& c : cases) {
    const Usual value = server->OrderInfo(Kind(c.kind), Usual(), c.order, Usual());
    EXPECT_TRUE(Equals(value, c.expected))
        << "kind " << c.kind << " order " << AsString(c.order) << ": " << AsString(value);
  }
  // The order's name as the driver keeps it (any case).
  EXPECT_EQ(Upper(AsString(server->OrderInfo(Kind(5), Usual(), Usual(), Usual()))), "BYNAME");
  EXPECT_TRUE(Equals(server->OrderKeyCount(Usual(), Usual()), Usual(5)));
  EXPECT_TRUE(Equals(server->OrderKeyNo(Usual(), Usual()), Usual(4)));
  // A scope narrows the key count: names from B to D.
  server->OrderInfo(Kind(39), Usual(), Usual(), Usual("B"));
  // The upper bound takes in keys that begin with it, so Davis counts under "D": Baker, Clark and
  // Davis make 3.
  server->OrderInfo(Kind(40), Usual(), Usual(), Usual("D"));
  EXPECT_TRUE(Equals(server->OrderKeyCount(Usual(), Usual()), Usual(3)));
  // Natural order: key count is LastRec, the position the record number.
  ASSERT_TRUE(server->SetOrder(Usual(0), Usual()));
  EXPECT_TRUE(Equals(server->OrderInfo(Kind(6), Usual(), Usual(), Usual()), Usual(0)));
  EXPECT_TRUE(Equals(server->OrderKeyNo(Usual(), Usual()), Usual(4)));
}

TEST_P(DbServerOrdersTest, IndexFilesCloseAndOpenAgain) {
  Ref<DBServer> server = OpenWithDriver();
  Create(*server, "byname", "NAME");
  ASSERT_TRUE(server->ClearIndex(Usual(), Usual()));
  EXPECT_TRUE(Equals(server->OrderInfo(Kind(44), Usual(), Usual(), Usual()), Usual(0)));
  // The server is put at the far end first, so that finding it on Adams later proves that SetIndex
  // itself went to the top. The client is registered after this move to keep its notices out of
  // the list.
  server->GoBottom();
  server->RegisterClient(MakeClient(recorder, "c"));
  ASSERT_TRUE(server->SetIndex(Usual(dir.File("byname")))) << Description(server->ErrInfo());
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyGoTop}));
  EXPECT_EQ(Name(*server), "Adams");
  EXPECT_TRUE(Equals(server->OrderInfo(Kind(44), Usual(), Usual(), Usual()), Usual(1)));
  // Every change reaches the order: a renamed record is found by its new name.
  server->GoTo(Usual(5));
  // The change is made while the order is open. "Aaron" sorts before "Adams", so GoTop now lands
  // on record 5.
  server->FieldPut(Usual("NAME"), Usual("Aaron"));
  server->GoTop();
  EXPECT_EQ(server->RecNo(), 5);
  const Usual problems = server->OrdVerify();
  // A failed check would not give an array, so this is asserted before the size is read. An empty
  // array means that no problem was found.
  ASSERT_TRUE(problems.IsArray()) << Description(server->ErrInfo());
  EXPECT_EQ(problems.AsArray()->Size(), 0u);
  // SetIndex(NIL) closes the index files as ClearIndex does.
  ASSERT_TRUE(server->SetIndex(Usual()));
  EXPECT_TRUE(Equals(server->OrderInfo(Kind(44), Usual(), Usual(), Usual()), Usual(0)));
}

TEST_P(DbServerOrdersTest, FailuresAreRecorded) {
  Ref<DBServer> server = OpenWithDriver();
  // Each call must come out FALSE. OrderInfo returns a value and not a logical, so its row turns
  // NIL, the answer on failure, into FALSE.
  struct Case {
    const char* what;
    std::function<bool()> call;
    int genCode;
  } cases[] = {
      {"seek in natural order", [&] { return server->Seek(Usual("Adams"), Usual(), Usual()); }, EG_NOORDER},
      {"unknown order", [&] { return server->SetOrder(Usual("NOSUCH"), Usual()); }, EG_NOORDER},
      {"missing index file", [&] { return server->SetIndex(Usual(dir.File("missing"))); }, EG_OPEN},
      {"index file of no type", [&] { return server->SetIndex(Usual(3)); }, EG_ARG},
      {"key that does not compile",
       [&] { return server->CreateOrder(Usual("bad"), Usual(dir.File("bad")), Usual("NAME +"), Usual(), Usual()); },
       EG_SYNTAX},
      {"key text missing",
       [&] { return server->CreateOrder(Usual("bad"), Usual(dir.File("bad")), Usual(), Usual(), Usual()); }, EG_ARG},
      {"order info kind", [&] { return !server->OrderInfo(Usual("x"), Usual(), Usual(), Usual()).IsNil(); }, EG_ARG},
  };
  // All rows share one server. The first needs a server with no order open, and the check after
  // the loop shows that none of the failures closed the table.
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_TRUE(server->lErrorFlag) << c.what;
    EXPECT_EQ(GenCode(server->ErrInfo()), c.genCode) << c.what << ": " << Description(server->ErrInfo());
  }
  EXPECT_TRUE(server->Used());
}

TEST_P(DbServerOrdersTest, OrderMessagesAreLateBound) {
  Ref<DBServer> server = OpenWithDriver();
  const Usual self(server);
  // Arguments at the end are simply left off here, where the C++ calls pass NIL for them.
  EXPECT_TRUE(IsTrue(SendWith(self, Symbol("CreateOrder"), "byname", dir.File("byname"), "NAME")));
  EXPECT_TRUE(IsTrue(SendWith(self, Symbol("Seek"), "Baker")));
  EXPECT_EQ(server->RecNo(), 2);
  EXPECT_TRUE(Equals(SendWith(self, Symbol("OrderKeyCount")), Usual(5)));
  EXPECT_TRUE(Equals(SendWith(self, Symbol("OrderInfo"), 2), Usual("NAME")));
}

// The lambda names each run after its driver. Test names may hold only letters, digits and
// underscores, which both driver names respect.
INSTANTIATE_TEST_SUITE_P(Drivers, DbServerOrdersTest, ::testing::Values("DBFNTX", "DBFCDX"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace qds
