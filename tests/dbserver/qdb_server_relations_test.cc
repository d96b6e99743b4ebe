// qDBServer: the Notify override, suspension passed to the children,
// relations to array-server and table children (both ways), selective
// children, the errors of SetRelation, and named properties.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "arrayserver/qdsselection.h"
#include "dbserver/qdb_server.h"
#include "host/framework/hyper_label.h"
#include "host/macro/macro.h"
#include "host/runtime/error.h"
#include "host/runtime/script_object.h"
#include "host/runtime/string_functions.h"
#include "tests/dbserver/qdb_server_test_support.h"

namespace qds {
namespace {

using testing::kRecords;
using testing::MakeClient;
using testing::QdbServerTest;
using testing::RaisedBy;
using testing::Veto;

// Wraps the items in one array value, so rows nest: a structure is a Row of field Rows and a data
// set is a Row of record Rows.
Usual Row(std::initializer_list<Usual> items) { return Usual(NewArray(items)); }

// A server that counts the flushes its Notify asks for.
class FlushCounting : public qDBServer {
 public:
  // Counts the request before passing it on, so a flush is counted whatever the base class
  // answers, and the record is still flushed as usual.
  bool RecordFlush() override {
    ++flushes;
    return qDBServer::RecordFlush();
  }
  int flushes = 0;
};

// The builders below give tables and in-memory servers with matching GRP keys, so the same parent
// and child roles can be tried with either kind. In the eight-record table, records 1 and 2 have
// A, 3 to 5 have B and 6 to 8 have C; most expected record numbers below follow from that.
class RelationsTest : public QdbServerTest {
 protected:
  // An in-memory child {GRP C 1, NAME C 8} ordered by GRP: A one, B two and
  // three, C four, D five (so no table record has D).
  static Ref<qArrayServer> Names() {
    // Each field is described by name, type, length and decimals.
    const Usual structure = Row({Row({"GRP", "C", 1, 0}), Row({"NAME", "C", 8, 0})});
    const Usual data =
        Row({Row({"A", "one"}), Row({"B", "two"}), Row({"B", "three"}), Row({"C", "four"}), Row({"D", "five"})});
    Ref<qArrayServer> names = NewArrayServer(structure, data);
    // A relation finds the child's row by seeking the parent's key, so the child needs an order on
    // GRP. B has two rows on purpose: a seek lands on the first, and a selective relation must
    // show both.
    EXPECT_TRUE(names->CreateOrder(Usual("GRP"), Usual(), Usual(), Usual(false), Usual(), Usual()));
    return names;
  }
  // An in-memory parent {GRP C 1} with the rows `groups`.
  static Ref<qArrayServer> Groups(const std::string& groups) {
    Ref<Array> data = NewArray();
    // One character makes one row, in the order given: "CAB" gives the rows C, A and B, and an
    // empty string gives none.
    for (char g : groups) data->items.push_back(Row({Usual(std::string(1, g))}));
    return NewArrayServer(Row({Row({"GRP", "C", 1, 0})}), Usual(data));
  }
  // The table of eight records ordered by GRP.
  Ref<qDBServer> OrderedByGroup() {
    Ref<qDBServer> table = Open();
    // The relation tests need this order for seeking. The order file goes into the test's own
    // directory, next to the table files.
    EXPECT_TRUE(table->CreateOrder(Usual("GRP"), Usual(dir.File("grp")), Usual("GRP"), Usual(), Usual()));
    return table;
  }
  // A second table {GRP C 1} with the rows `groups`.
  Ref<qDBServer> GroupTable(const std::string& groups) {
    // The file name is fixed, so a test can hold one such table at a time.
    const std::string file = dir.File("groups.dbf");
    EXPECT_TRUE(VODBCreate(file, Row({Row({"GRP", "C", 1, 0})}), "", true, "FILL", true));
    for (char g : groups) {
      VODBAppend(true);
      VODBFieldPut(1, Usual(std::string(1, g)));
    }
    // The rows are written through the work area that VODBCreate leaves open. It has to be closed
    // before the same file is opened again as a server.
    VODBCloseArea();
    return Open(file);
  }
  static std::string Name(qArrayServer& names) {
    // End of file gives an empty name, which the tests use as the sign that the parent's key was
    // not found. Trimming removes the padding of the eight-character NAME field.
    return names.EoF() ? "" : AllTrim(AsString(names.FieldGet(Usual(2))));
  }
  // The names a selective in-memory child shows from its top, in order.
  static std::vector<std::string> Shown(qArrayServer& names) {
    std::vector<std::string> out;
    names.GoTop();
    // The limit of ten is above the five rows of Names, so it never cuts a correct walk short; it
    // stops the loop if a Skip fails to reach end of file.
    for (int i = 0; i < 10 && !names.EoF(); ++i) {
      out.push_back(Name(names));
      names.Skip(Usual(1));
    }
    return out;
  }
  Ref<FlushCounting> OpenCounting() {
    auto server = MakeRef<FlushCounting>();
    const Usual file(path);
    server->Init(Args(&file, 1));
    EXPECT_TRUE(server->Used());
    // Without this reset the expected counts would include flushes made while opening.
    server->flushes = 0;  // Init's own move to the top
    return server;
  }
};

TEST_F(RelationsTest, IntentToMoveFlushesOnConsentUnlessAskedWithFalse) {
  // Each case pairs the description sent with the notification and a client's answer with the
  // flushes expected. A flush needs both consent and a description of NIL or true: a number such
  // as 1 does not count as true, and a veto stops the flush even when true is passed.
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
    // A fresh server for each case keeps the count and the registered client from carrying over to
    // the next one.
    Ref<FlushCounting> server = OpenCounting();
    server->RegisterClient(MakeClient(recorder, "c", c.veto ? testing::Answer(Veto) : testing::Answer()));
    // The notification is sent directly, without a move, so any flush counted comes from Notify
    // itself.
    const Usual consent = server->Notify(NotifyIntentToMove, c.description);
    EXPECT_EQ(consent.AsLogic(), !c.veto);
    EXPECT_EQ(server->flushes, c.flushes) << "description " << AsString(c.description) << " veto " << c.veto;
    server->Close();
  }
}

TEST_F(RelationsTest, AMoveFlushesTheRecordItLeavesOnce) {
  Ref<FlushCounting> server = OpenCounting();
  // The count of one covers the whole path of a real move: a flush asked for both by Skip and by
  // its notification would give two.
  ASSERT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->flushes, 1);
  server->Close();
}

// ---- Navigation blocks ----

TEST_F(RelationsTest, ASkipBlockTextBecomesABlockOfServerAndSkipCount) {
  Ref<qDBServer> server = Open();
  // Set to true first, so that the check after the assign shows the assign clearing it.
  server->lSkipBlockBof = true;
  const Usual text("SkipCount * 10 + Server:RecNo");
  EXPECT_EQ(server->SetSkipBlock(text).ToStdString(), text.ToStdString()) << "the assign answers the text";
  EXPECT_FALSE(server->lSkipBlockBof);
  const Usual block = server->SkipBlock();
  ASSERT_TRUE(block.IsCodeBlock());
  // The server stands on record 1 and SkipCount is 2, so the text gives 2 * 10 + 1 = 21. Swapped
  // or missing parameters would not give that number.
  EXPECT_EQ(Eval(block, Usual(server), Usual(2)).AsLong(), 21) << "both parameters reach the expression";
  EXPECT_TRUE(IVarGet(Usual(server), Symbol("SkipBlock")).IsCodeBlock()) << "the access by name";
}

TEST_F(RelationsTest, NavigationBlockAssignsStoreBlocksTextsAndNil) {
  struct Case {
    // The assign and read pair lets one loop put all three blocks through the same checks.
    const char* what;
    std::function<Usual(qDBServer&, const Usual&)> assign;
    std::function<Usual(qDBServer&)> read;
  };
  const Case cases[] = {
      {"GoTopBlock", [](qDBServer& s, const Usual& u) { return s.SetGoTopBlock(u); },
       [](qDBServer& s) { return s.GoTopBlock(); }},
      {"GoBottomBlock", [](qDBServer& s, const Usual& u) { return s.SetGoBottomBlock(u); },
       [](qDBServer& s) { return s.GoBottomBlock(); }},
      {"SkipBlock", [](qDBServer& s, const Usual& u) { return s.SetSkipBlock(u); },
       [](qDBServer& s) { return s.SkipBlock(); }},
  };
  for (const Case& c : cases) {
    Ref<qDBServer> server = Open();
    // This block is never evaluated here; it is compared by object identity, which would fail if
    // the assign wrapped or copied it.
    const Usual block = MakeBlock([](Args) { return Usual(7); });
    c.assign(*server, block);
    EXPECT_EQ(c.read(*server).AsObject(), block.AsObject()) << c.what << ": a block is stored as it is";
    c.assign(*server, Usual("Server:RecNo + 1"));
    ASSERT_TRUE(c.read(*server).IsCodeBlock()) << c.what;
    // The server is on record 1, so the text gives 1 + 1 = 2. The second argument matters to a
    // skip block alone; this text does not use it.
    EXPECT_EQ(Eval(c.read(*server), Usual(server), Usual(1)).AsLong(), 2) << c.what << ": the server is the argument";
    // The trailing plus leaves the expression incomplete, so compiling fails inside the assign,
    // before anything is stored.
    const Ref<Error> raised = RaisedBy([&] { c.assign(*server, Usual("Server:RecNo +")); });
    ASSERT_TRUE(raised) << c.what << ": a text that does not compile raises";
    EXPECT_EQ(raised->genCode.AsLong(), EG_SYNTAX);
    // Still getting 2 shows that the block from the earlier valid text survived the failed assign.
    EXPECT_EQ(Eval(c.read(*server), Usual(server), Usual(1)).AsLong(), 2) << c.what << ": and stores nothing";
    c.assign(*server, Usual());
    EXPECT_TRUE(c.read(*server).IsNil()) << c.what << ": NIL switches the block off";
  }
}

TEST_F(RelationsTest, NavigationBlocksFromTextsMoveTheServer) {
  Ref<qDBServer> server = Open();
  server->SetGoTopBlock(Usual("DbGoto(3)"));
  server->SetGoBottomBlock(Usual("DbGoto(6)"));
  // The text doubles whatever count it is handed, so the Skip of two records below moves four:
  // from record 3 to record 7.
  server->SetSkipBlock(Usual("DbSkip(SkipCount * 2)"));
  ASSERT_TRUE(server->GoTop());
  EXPECT_EQ(server->RecNo(), 3);
  ASSERT_TRUE(server->Skip(Usual(2)));
  EXPECT_EQ(server->RecNo(), 7) << "one block call per record, each moving two";
  ASSERT_TRUE(server->GoBottom());
  EXPECT_EQ(server->RecNo(), 6);
  // The move after this starts from record 6, where GoBottom's block left the server. A plain skip
  // of one gives 7; the doubling block would have given 8.
  server->SetSkipBlock(Usual());
  ASSERT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->RecNo(), 7) << "without the block the work area skips";
}

// ---- Suspension ----

TEST_F(RelationsTest, SuspensionReachesTheChildrenFirst) {
  Ref<qDBServer> parent = Open();
  Ref<qArrayServer> names = Names();
  ASSERT_TRUE(parent->SetRelation(Usual(names), Usual(Symbol("GRP")), Usual(), Usual()));
  // Suspensions nest: each call answers the new depth, and the child's count must match it, or the
  // child would stay silent after the parent resumes.
  EXPECT_EQ(parent->SuspendNotification(), 1);
  EXPECT_EQ(parent->SuspendNotification(), 2);
  EXPECT_EQ(names->SuspendNotificationCount(), 2);
  EXPECT_EQ(parent->ResetNotification(), 1);
  EXPECT_EQ(names->SuspendNotificationCount(), 1);
  // This last reset is sent by name, to show that a dynamic call reaches the same override and
  // also lowers the child's count.
  EXPECT_EQ(SendWith(Usual(parent), Symbol("ResetNotification")).AsLong(), 0);
  EXPECT_EQ(names->SuspendNotificationCount(), 0);
  parent->ClearRelation();
}

// ---- Relations to an in-memory child ----

TEST_F(RelationsTest, AnArrayChildFollowsTheTableOnEveryMove) {
  Ref<qDBServer> parent = Open();
  Ref<qArrayServer> names = Names();
  ASSERT_TRUE(parent->SetRelation(Usual(names), Usual(Symbol("GRP")), Usual(), Usual()));
  // The parent is on record 1 with key A, so SetRelation itself has already sought the first row
  // of Names.
  EXPECT_EQ(Name(*names), "one") << "positioned at once";
  ASSERT_EQ(parent->aChildRelations->Size(), 1u);
  // A descriptor holds the child, the text of the relation and the block that computes the key, in
  // that order.
  const Array* descriptor = parent->aChildRelations->items[0].AsArray();
  EXPECT_EQ(descriptor->items[0].AsObject(), names.get());
  EXPECT_EQ(descriptor->items[1].ToStdString(), "GRP");
  EXPECT_TRUE(descriptor->items[2].IsCodeBlock());
  ASSERT_EQ(parent->aRelationChildren->Size(), 1u);
  EXPECT_TRUE(parent->lHasRelations);
  // Registered after the relation is set, so the recorder hears the moves below and not the first
  // positioning.
  names->RegisterClient(MakeClient(recorder, "names"));
  // The cases share one parent and depend on their order: the last one skips from the record
  // GoBottom reached. The records visited are 3, 6, 1, 8 and then end of file, where the blank key
  // matches no row.
  struct Case {
    const char* what;
    std::function<bool()> move;
    const char* name;  // "" for end of file
  } cases[] = {
      {"Skip to B", [&] { return parent->Skip(Usual(2)); }, "two"},
      {"GoTo C", [&] { return parent->GoTo(Usual(6)); }, "four"},
      {"GoTop", [&] { return parent->GoTop(); }, "one"},
      {"GoBottom", [&] { return parent->GoBottom(); }, "four"},
      {"past the end", [&] { return parent->Skip(Usual(1)); }, ""},
  };
  for (const Case& c : cases) {
    // Cleared before each move, so that a change heard earlier cannot satisfy the check for this
    // one.
    recorder->calls.clear();
    ASSERT_TRUE(c.move()) << c.what << AsString(IVarGet(parent->ErrInfo(), Symbol("Description")));
    EXPECT_EQ(Name(*names), c.name) << c.what;
    const std::vector<int> codes = recorder->Codes("names");
    // The code is searched for rather than compared with a full list, since the child's clients
    // may hear other notifications of the same move.
    EXPECT_NE(std::find(codes.begin(), codes.end(), NotifyRelationChange), codes.end())
        << c.what << ": the child's clients hear of the change";
  }
  parent->ClearRelation();
}

// Any object answering the messages can be a child: it hears the protocol
// of a relation child after every move of the parent.
TEST_F(RelationsTest, AnObjectChildHearsSuspendSeekResetAndTheRelationChange) {
  Ref<qDBServer> parent = Open();
  auto child = MakeRef<ScriptObject>();
  std::vector<std::string> heard;
  // Makes a method that logs its name and then answers true, so the child never refuses. When
  // arguments are passed, a[1] is the message's first one, such as the key in "Seek 10"; a message
  // without one is logged by name alone.
  auto record = [&heard](const std::string& what) {
    return MakeBlock([&heard, what](Args a) {
      heard.push_back(what + (a.PCount() > 1 ? " " + AsString(a[1]) : ""));
      return Usual(true);
    });
  };
  child->SetMethod(Symbol("Notify"), record("Notify"));
  child->SetMethod(Symbol("Seek"), record("Seek"));
  child->SetMethod(Symbol("SuspendNotification"), record("Suspend"));
  child->SetMethod(Symbol("ResetNotification"), record("Reset"));
  child->SetMethod(Symbol("Used"), record("Used"));
  // N is 1 on record 1 and 4 on record 4, so the keys sought are 10 and then 40.
  const Usual block = Evaluate("{|Server| Server:N * 10}");
  ASSERT_TRUE(parent->SetRelation(Usual(child), block, Usual("tens"), Usual()));
  EXPECT_EQ(heard, (std::vector<std::string>{"Notify 2", "Seek 10", "Notify 20"}));
  heard.clear();
  ASSERT_TRUE(parent->GoTo(Usual(4)));
  // A move differs from the first positioning: the child is asked whether it is in use, and the
  // seek lies between Suspend and Reset. The closing notification comes after Reset, when the
  // child can pass it on again.
  EXPECT_EQ(heard, (std::vector<std::string>{"Notify 2", "Used", "Suspend", "Seek 40", "Reset", "Notify 20"}));
  parent->ClearRelation();
}

// Covers the forms a relation can take. A symbol keeps its bare name as text, names in an array
// are each prefixed with Server: and joined with a plus, and a block has no text unless one is
// passed along.
TEST_F(RelationsTest, RelationFormsGiveTextAndBlock) {
  struct Case {
    const char* what;
    Usual uRelation;
    Usual cRelation;
    const char* text;
  };
  const Usual block = Evaluate("{|Server| Server:GRP}");
  const Case cases[] = {
      {"symbol", Usual(Symbol("GRP")), Usual(), "GRP"},
      {"text", Usual("Server:GRP"), Usual(), "Server:GRP"},
      {"one name", Row({"GRP"}), Usual(), "Server:GRP"},
      {"two names", Row({"GRP", Usual(Symbol("GRP"))}), Usual(), "Server:GRP+Server:GRP"},
      {"block with text", block, Usual("by group"), "by group"},
      {"block alone", block, Usual(), ""},
  };
  for (const Case& c : cases) {
    Ref<qDBServer> parent = Open();
    // Record 3 has key B, whose first row is "two". That is not the first row of Names, so the
    // expected name shows that a seek took place.
    ASSERT_TRUE(parent->GoTo(Usual(3)));
    Ref<qArrayServer> names = Names();
    ASSERT_TRUE(parent->SetRelation(Usual(names), c.uRelation, c.cRelation, Usual())) << c.what;
    const Array* descriptor = parent->aChildRelations->items[0].AsArray();
    EXPECT_EQ(descriptor->items[1].ToStdString(), c.text) << c.what;
    // Two names join the key with itself: B + B gives "BB", which matches none of the
    // one-character keys, so the child ends at end of file.
    EXPECT_EQ(Name(*names), std::string(c.what) == "two names" ? "" : "two") << c.what;
    parent->ClearRelation();
  }
}

TEST_F(RelationsTest, RelatingTheSameChildAgainReplacesItsRelation) {
  Ref<qDBServer> parent = Open();
  Ref<qArrayServer> names = Names();
  ASSERT_TRUE(parent->SetRelation(Usual(names), Usual(Symbol("GRP")), Usual(), Usual()));
  // A constant key tells the two relations apart. After the Skip to record 2 the old one would
  // seek A and give "one", while the new one gives "four".
  ASSERT_TRUE(parent->SetRelation(Usual(names), Usual("'C'"), Usual(), Usual()));
  ASSERT_EQ(parent->aChildRelations->Size(), 1u);
  EXPECT_EQ(parent->aRelationChildren->Size(), 1u);
  EXPECT_EQ(parent->aChildRelations->items[0].AsArray()->items[1].ToStdString(), "'C'");
  ASSERT_TRUE(parent->Skip(Usual(1)));
  EXPECT_EQ(Name(*names), "four");
  parent->ClearRelation();
}

TEST_F(RelationsTest, ASelectiveArrayChildShowsOnlyTheParentsKey) {
  Ref<qDBServer> parent = Open();
  Ref<qArrayServer> names = Names();
  // The fourth argument asks for a selective relation: the child gets a selection limited to the
  // parent's current key instead of being merely positioned on it.
  ASSERT_TRUE(parent->SetRelation(Usual(names), Usual(Symbol("GRP")), Usual(), Usual(true)));
  ASSERT_TRUE(names->oSelection.AsObject()) << "the child has a selection";
  EXPECT_EQ(Shown(*names), (std::vector<std::string>{"one"}));
  ASSERT_TRUE(parent->GoTo(Usual(4)));
  // Checked before Shown, which goes to the top itself and would hide a child that the parent's
  // move had left in the wrong place.
  EXPECT_EQ(Name(*names), "two");
  EXPECT_EQ(Shown(*names), (std::vector<std::string>{"two", "three"}));
  ASSERT_TRUE(parent->Skip(Usual(2)));
  EXPECT_EQ(Shown(*names), (std::vector<std::string>{"four"}));
  names->GoBottom();
  EXPECT_EQ(Name(*names), "four");
  // The skip succeeds although it leaves the selection: Names still has a D row after C, but the
  // selection hides it and reports end of file.
  EXPECT_TRUE(names->Skip(Usual(1)));
  EXPECT_TRUE(names->EoF()) << "a skip past the key's last record ends the file";
  ASSERT_TRUE(parent->ClearRelation());
  EXPECT_FALSE(names->oSelection.AsObject()) << "clearing the relation ends the selection";
  EXPECT_EQ(parent->aChildRelations->Size(), 0u);
  EXPECT_EQ(parent->aRelationChildren->Size(), 0u);
}

TEST_F(RelationsTest, ClearChildRelationDropsOneChild) {
  Ref<qDBServer> parent = Open();
  Ref<qArrayServer> first = Names();
  Ref<qArrayServer> second = Names();
  ASSERT_TRUE(parent->SetRelation(Usual(first), Usual(Symbol("GRP")), Usual(), Usual()));
  ASSERT_TRUE(parent->SetRelation(Usual(second), Usual(Symbol("GRP")), Usual(), Usual()));
  // Sent by name here and called as dd_ClearChildRelation below; both ways must remove the
  // descriptor of the given child and leave the others alone.
  SendWith(Usual(parent), Symbol("__ClearChildRelation"), Usual(first));
  ASSERT_EQ(parent->aChildRelations->Size(), 1u);
  EXPECT_EQ(parent->aChildRelations->items[0].AsArray()->items[0].AsObject(), second.get());
  ASSERT_TRUE(parent->GoTo(Usual(6)));
  EXPECT_EQ(Name(*second), "four");
  EXPECT_EQ(Name(*first), "one") << "the dropped child no longer follows";
  parent->dd_ClearChildRelation(Usual(second));
  // The flag falls with the last relation, not with the first one dropped.
  EXPECT_FALSE(parent->lHasRelations);
  EXPECT_EQ(parent->aChildRelations->Size(), 0u);
}

// ---- Relations to table children ----

TEST_F(RelationsTest, ATableChildGoesToDBServerUnchanged) {
  // The parent's rows B and C lead to the first child record of each key, 3 and 6. The symbol is
  // reported back as "Server:GRP", unlike the bare "GRP" kept for an array child.
  Ref<qDBServer> parent = GroupTable("BC");
  Ref<qDBServer> child = OrderedByGroup();
  ASSERT_TRUE(parent->SetRelation(Usual(child), Usual(Symbol("GRP")), Usual(), Usual()));
  EXPECT_EQ(parent->aChildRelations->Size(), 0u) << "DBServer keeps the relation";
  EXPECT_EQ(parent->Relation(Usual(1)).ToStdString(), "Server:GRP");
  EXPECT_EQ(child->RecNo(), 3);
  ASSERT_TRUE(parent->Skip(Usual(1)));
  EXPECT_EQ(child->RecNo(), 6);
  parent->ClearRelation();
}

TEST_F(RelationsTest, ASelectiveTableChildCountsAndMovesInsideTheKey) {
  Ref<qDBServer> parent = GroupTable("ABC");
  Ref<qDBServer> child = OrderedByGroup();
  // The parent starts on A, so the child is cut down to records 1 and 2, and RecCount counts
  // inside the key rather than in the whole table.
  ASSERT_TRUE(parent->SetSelectiveRelation(Usual(child), Usual(Symbol("GRP")), Usual()));
  ASSERT_TRUE(child->oSelection.AsObject());
  EXPECT_EQ(testing::WalkForward(*child), (std::vector<int>{1, 2}));
  EXPECT_EQ(child->RecCount(), 2);
  ASSERT_TRUE(parent->Skip(Usual(1)));
  // Read before the walks, which move the child themselves: the parent's Skip alone must have
  // placed it on the first B record.
  EXPECT_EQ(child->RecNo(), 3);
  EXPECT_EQ(testing::WalkForward(*child), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(testing::WalkBackward(*child), (std::vector<int>{5, 4, 3}));
  EXPECT_EQ(child->RecCount(), 3);
  ASSERT_TRUE(parent->GoBottom());
  EXPECT_EQ(testing::WalkForward(*child), (std::vector<int>{6, 7, 8}));
  ASSERT_TRUE(parent->ClearRelation());
  EXPECT_FALSE(child->oSelection.AsObject());
  // With the selection gone, the count covers the whole table again.
  EXPECT_EQ(child->RecCount(), kRecords);
}

TEST_F(RelationsTest, ATableChildFollowsAnArrayParent) {
  // The rows are deliberately not in key order. The parent moves from C to A, so the child has to
  // go back from record 6 to record 1, which a seek does and a forward search would not.
  Ref<qArrayServer> parent = Groups("CAB");
  Ref<qDBServer> child = OrderedByGroup();
  ASSERT_TRUE(parent->SetRelation(Usual(child), Usual("GRP"), Usual(), Usual(), Usual()));
  EXPECT_EQ(child->RecNo(), 6);
  ASSERT_TRUE(parent->Skip(Usual(1)));
  EXPECT_EQ(child->RecNo(), 1);
  // The first parent lets go of the child before a second one takes it, so that a single relation
  // positions the child from here on.
  parent->ClearRelation(Usual());
  Ref<qArrayServer> selecting = Groups("CAB");
  ASSERT_TRUE(selecting->SetSelectiveRelation(Usual(child), Usual("GRP"), Usual(), Usual()));
  ASSERT_TRUE(child->oSelection.AsObject());
  EXPECT_EQ(testing::WalkForward(*child), (std::vector<int>{6, 7, 8}));
  EXPECT_EQ(child->RecCount(), 3);
  // Skipping two rows from C reaches B, so the selection changes from records 6 to 8 to records 3
  // to 5 and the child lands on 3.
  ASSERT_TRUE(selecting->Skip(Usual(2)));
  EXPECT_EQ(child->RecNo(), 3);
  EXPECT_EQ(testing::WalkForward(*child), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(child->RecCount(), 3);
  selecting->ClearRelation(Usual());
  EXPECT_FALSE(child->oSelection.AsObject());
}

// ---- Ends of relations ----

// The parent and a selective child refer to each other (the child's
// selection holds the parent): closing either side breaks the cycle.
TEST_F(RelationsTest, ClosingEitherSideEndsASelectiveRelation) {
  {
    // First the parent closes: it must end the array child's selection and empty its own list,
    // since no ClearRelation is called.
    Ref<qDBServer> parent = Open();
    Ref<qArrayServer> names = Names();
    ASSERT_TRUE(parent->SetRelation(Usual(names), Usual(Symbol("GRP")), Usual(), Usual(true)));
    ASSERT_TRUE(parent->Close());
    EXPECT_FALSE(names->oSelection.AsObject());
    EXPECT_EQ(parent->aChildRelations->Size(), 0u);
    EXPECT_FALSE(parent->lHasRelations);
  }
  Ref<qDBServer> parent = GroupTable("ABC");
  Ref<qDBServer> child = OrderedByGroup();
  ASSERT_TRUE(parent->SetSelectiveRelation(Usual(child), Usual(Symbol("GRP")), Usual()));
  // Now the child closes while its parent stays open. It has to end its own selection and also
  // remove itself from the parent's list, or the parent would keep a reference to a closed server.
  ASSERT_TRUE(child->Close());
  EXPECT_FALSE(child->oSelection.AsObject());
  EXPECT_EQ(parent->aRelationChildren->Size(), 0u) << "the closing child left its parent";
}

// ---- Failures of SetRelation ----

TEST_F(RelationsTest, ABlockThatRaisesGivesFalseWithTheErrorRecorded) {
  Ref<qDBServer> parent = Open();
  Ref<qArrayServer> names = Names();
  // Adding a number to the text in GRP raises when the block is evaluated. The other case, 42,
  // fails earlier in kind: a number is no symbol, text, array or block.
  const Usual raising = Evaluate("{|Server| Server:GRP + 1}");
  struct Case {
    const char* what;
    Usual uRelation;
  };
  const Case cases[] = {
      {"block", raising},
      {"no form", Usual(42)},
  };
  for (const Case& c : cases) {
    // The failure reaches the caller as a false result rather than as a raised error; the details
    // are read from the flag, ErrInfo and Status.
    EXPECT_FALSE(parent->SetRelation(Usual(names), c.uRelation, Usual(), Usual())) << c.what;
    EXPECT_TRUE(parent->lErrorFlag) << c.what;
    EXPECT_TRUE(testing::AsErrorObject(parent->ErrInfo())) << c.what;
    EXPECT_TRUE(parent->Status().AsObject()) << c.what << ": a status label";
  }
  ASSERT_TRUE(parent->SetRelation(Usual(names), Usual(Symbol("GRP")), Usual(), Usual()));
  EXPECT_FALSE(parent->lErrorFlag) << "the next relation clears the record";
  // Either NIL or an empty object reference counts as no error, so the check does not depend on
  // which of them the server keeps.
  EXPECT_TRUE(parent->ErrInfo().IsNil() || !parent->ErrInfo().AsObject());
  parent->ClearRelation();
}

TEST_F(RelationsTest, AChildThatRefusesGivesFalseWithNothingRecordedOrKept) {
  Ref<qDBServer> parent = Open();
  Ref<qArrayServer> names = Names();
  // The veto comes from a client of the child, so the child itself declines. That is an answer,
  // not an error: SetRelation gives false as in the test above, but the error flag stays down.
  names->RegisterClient(MakeClient(recorder, "names", Veto));
  EXPECT_FALSE(parent->SetRelation(Usual(names), Usual(Symbol("GRP")), Usual(), Usual()));
  EXPECT_FALSE(parent->lErrorFlag);
  EXPECT_EQ(parent->aChildRelations->Size(), 0u);
  EXPECT_FALSE(parent->lHasRelations);
}

TEST_F(RelationsTest, ARelationThatWouldCloseACycleIsRefused) {
  Ref<qDBServer> table = Open();
  Ref<qArrayServer> names = Names();
  // With the table already following names, a relation back would make each move of one trigger a
  // move of the other without end. Unlike a veto, this refusal is recorded as an error.
  ASSERT_TRUE(names->SetRelation(Usual(table), Usual("GRP"), Usual(), Usual(), Usual()));
  EXPECT_FALSE(table->SetRelation(Usual(names), Usual(Symbol("GRP")), Usual(), Usual()));
  EXPECT_TRUE(table->lErrorFlag);
  EXPECT_EQ(table->aChildRelations->Size(), 0u);
  EXPECT_FALSE(table->SetRelation(Usual(table), Usual(Symbol("GRP")), Usual(), Usual())) << "nor to itself";
  names->ClearRelation(Usual());
}

// ---- Properties ----

TEST_F(RelationsTest, PropertiesArePairsFoundByName) {
  Ref<qDBServer> server = Open();
  const Usual name(Symbol("COLOUR"));
  // The second argument is the value to answer when the name is absent; passing NIL there gives
  // NIL back.
  EXPECT_EQ(server->PropertyGet(name, Usual("none")).ToStdString(), "none");
  EXPECT_TRUE(server->PropertyGet(name, Usual()).IsNil());
  EXPECT_TRUE(server->PropertyPut(name, Usual("red")));
  // A second put under the same name replaces the value in the existing pair instead of adding
  // another.
  EXPECT_TRUE(server->PropertyPut(name, Usual("blue")));
  EXPECT_EQ(server->aProperties->Size(), 1u) << "one pair per name";
  EXPECT_EQ(server->PropertyGet(name, Usual("none")).ToStdString(), "blue");
  EXPECT_TRUE(server->PropertyExist(name));
  EXPECT_TRUE(SendWith(Usual(server), Symbol("PropertyExist"), "COLOUR").AsLogic()) << "by name, a text names it";
  // SIZE is added after COLOUR, so deleting COLOUR leaves a gap at the front. The array must
  // shrink to one element with SIZE still found in it.
  EXPECT_TRUE(server->PropertyPut(Usual(Symbol("SIZE")), Usual(3)));
  EXPECT_TRUE(server->PropertyDelete(name));
  EXPECT_FALSE(server->PropertyExist(name));
  // Deleting a name that is no longer there answers false and leaves the remaining pair untouched.
  EXPECT_FALSE(server->PropertyDelete(name));
  ASSERT_EQ(server->aProperties->Size(), 1u) << "the later pair moved up";
  EXPECT_EQ(SendWith(Usual(server), Symbol("PropertyGet"), Symbol("SIZE")).AsLong(), 3);
}

}  // namespace
}  // namespace qds
