// DBServer: relations to child servers. The people table is the parent; an
// items table {OWNER, ITEM} ordered by OWNER is its child, and a parts table
// {ITEM, PART} ordered by ITEM the child's child. Both drivers.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/framework/db_server.h"
#include "host/macro/macro.h"
#include "host/runtime/error.h"
#include "host/runtime/string_functions.h"
#include "tests/framework/db_server_test_support.h"

namespace qds {
namespace {

using testing::DbServerTest;
using testing::MakeClient;

// Builds small linked tables and checks that moving a parent positions its children, under both
// drivers. The people come from the fixture's file; the other tables are created, filled, closed
// and opened again through a server. After a move the relation's value is worked out on the
// parent, and the child seeks it in its order or, having none, goes to the record of that number.
// The list of children, their relation texts and the flag that tells of relations must agree,
// whether a relation is set, refused, cleared or ended by a closing child.
class DbServerRelationsTest : public DbServerTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // A table of two character fields with `rows`, opened through a server
  // with an order on its first field (none when `ordered` is FALSE).
  Ref<DBServer> Table(const char* name, const char* first, const char* second,
                      const std::vector<std::pair<const char*, const char*>>& rows, bool ordered = true) {
    // Both fields are text, ten characters wide, so the short values come back padded with blanks.
    auto row = [](const char* field) { return Usual(NewArray({Usual(field), Usual("C"), Usual(10), Usual(0)})); };
    const std::string file = dir.File(std::string(name) + ".dbf");
    // The calls that follow name no table: they work on the current area, which this one leaves
    // set to the new file.
    EXPECT_TRUE(VODBCreate(file, Usual(NewArray({row(first), row(second)})), GetParam(), true, "FILL", true));
    for (const auto& [a, b] : rows) {
      VODBAppend(true);
      VODBFieldPut(1, Usual(a));
      VODBFieldPut(2, Usual(b));
    }
    // The file is closed here because the server below opens it again for itself.
    VODBCloseArea();
    Ref<DBServer> server = NewDBServer(Usual(file), Usual(), Usual(), Usual(GetParam()));
    EXPECT_TRUE(server->Used()) << Description(server->ErrInfo());
    // The index file is named after both table and field, which keeps the files of different
    // tables apart in the shared directory.
    if (ordered) {
      EXPECT_TRUE(
          server->CreateOrder(Usual(first), Usual(dir.File(std::string(name) + first)), Usual(first), Usual(), Usual()))
          << Description(server->ErrInfo());
    }
    return server;
  }
  // Adams owns two items, Clark and Evans one each, Baker and Davis none. The tests use these gaps
  // to see a child end at end of file.
  Ref<DBServer> Items() {
    return Table("items", "OWNER", "ITEM", {{"Adams", "pen"}, {"Adams", "cup"}, {"Clark", "hat"}, {"Evans", "box"}});
  }
  // There is no part for "box", so a chain through Evans stops at the second level.
  Ref<DBServer> Parts() { return Table("parts", "ITEM", "PART", {{"pen", "ink"}, {"cup", "handle"}, {"hat", "brim"}}); }
  Ref<DBServer> People() {
    // No order is set on the people, so their moves follow the record numbers, 1 to 5.
    Ref<DBServer> server = NewDBServer(Usual(path), Usual(), Usual(), Usual(GetParam()));
    EXPECT_TRUE(server->Used());
    return server;
  }
  // The second field of the current record, trimmed ("" at end of file).
  static std::string Second(DBServer& server) { return AllTrim(AsString(server.FieldGet(Usual(2)))); }
};

TEST_P(DbServerRelationsTest, TheChildSeeksItsParentsValueAfterEveryMove) {
  Ref<DBServer> people = People();
  Ref<DBServer> items = Items();
  // Only a symbol is given. The server makes the text "Server:NAME" from it, and that is what
  // Relation answers, whether asked by number, counted from 1, or by child.
  ASSERT_TRUE(people->SetRelation(Usual(items), Usual(Symbol("NAME")), Usual(), Usual()))
      << Description(people->ErrInfo());
  EXPECT_TRUE(people->lHasRelations);
  ASSERT_EQ(people->aRelationChildren->Size(), 1u);
  EXPECT_EQ(people->Relation(Usual(1)).ToStdString(), "Server:NAME");
  EXPECT_EQ(people->Relation(Usual(items)).ToStdString(), "Server:NAME");
  EXPECT_EQ(Second(*items), "pen") << "positioned at once";
  // The rows run in order, each from where the one before ended: "past the end" needs the GoBottom
  // before it. Append comes last, and its new record has a blank name that matches no owner.
  struct Case {
    const char* what;
    std::function<bool()> move;
    const char* item;  // "" for end of file
  } cases[] = {
      {"Skip to Baker, who has none", [&] { return people->Skip(Usual(1)); }, ""},
      {"GoTo Clark", [&] { return people->GoTo(Usual(3)); }, "hat"},
      {"GoBottom", [&] { return people->GoBottom(); }, "box"},
      {"past the end", [&] { return people->Skip(Usual(1)); }, ""},
      {"GoTop", [&] { return people->GoTop(); }, "pen"},
      {"Append", [&] { return people->Append(Usual()); }, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.move()) << c.what;
    EXPECT_EQ(Second(*items), c.item) << c.what;
    EXPECT_EQ(items->EoF(), *c.item == '\0') << c.what;
  }
  // Suspended notifications silence clients, not relations.
  people->SuspendNotification();
  // The server was on the appended record, so "box" can only come from this move to Evans.
  people->GoTo(Usual(5));
  people->ResetNotification();
  EXPECT_EQ(Second(*items), "box");
}

TEST_P(DbServerRelationsTest, AChildInNaturalOrderGoesToTheRecordNumber) {
  Ref<DBServer> people = People();
  Ref<DBServer> other = Table("other", "A", "B", {{"1", "one"}, {"2", "two"}, {"3", "three"}}, false);
  // The block does the work and the text is kept as its description, which Relation answers. For
  // Adams the value is 41 - 39 = 2.
  ASSERT_TRUE(people->SetRelation(Usual(other), Evaluate("{|s| s:AGE - 39}"), Usual("AGE - 39"), Usual()));
  EXPECT_EQ(people->Relation(Usual(1)).ToStdString(), "AGE - 39");
  EXPECT_EQ(other->RecNo(), 2) << "Adams is 41";
  people->GoTo(Usual(3));  // Clark, 35: no record -4
  // A value that fits no record is not an error: the child goes to end of file and the parent's
  // move still succeeds.
  EXPECT_TRUE(other->EoF());
  people->GoTo(Usual(4));  // Davis, 52: record 13 is beyond the last
  EXPECT_TRUE(other->EoF());
}

TEST_P(DbServerRelationsTest, AChainFollowsItsTopDownEveryLevel) {
  Ref<DBServer> people = People();
  Ref<DBServer> items = Items();
  Ref<DBServer> parts = Parts();
  // Here only the text is given, so the server has to compile the relation from it.
  ASSERT_TRUE(people->SetRelation(Usual(items), Usual(), Usual("Server:NAME"), Usual()));
  ASSERT_TRUE(items->SetRelation(Usual(parts), Usual(Symbol("ITEM")), Usual(), Usual()));
  items->RegisterClient(MakeClient(recorder, "items' client"));
  const struct {
    int32_t person;
    const char* item;
    const char* part;
  } steps[] = {{3, "hat", "brim"}, {1, "pen", "ink"}, {5, "box", ""}, {2, "", ""}};
  // Baker has no item, which puts the second level at end of file; its blank ITEM then finds no
  // part either.
  for (const auto& s : steps) {
    recorder->calls.clear();
    ASSERT_TRUE(people->GoTo(Usual(s.person)));
    EXPECT_EQ(Second(*items), s.item) << s.person;
    EXPECT_EQ(Second(*parts), s.part) << s.person;
    // The client of the middle server hears exactly one record change for each move of the parent,
    // although that server has a child of its own to position.
    EXPECT_EQ(recorder->WhoGot(NotifyRecordChange), std::vector<std::string>{"items' client"}) << s.person;
  }
  // A cycle is refused.
  EXPECT_FALSE(parts->SetRelation(Usual(people), Usual(Symbol("NAME")), Usual(), Usual()));
  EXPECT_EQ(GenCode(parts->ErrInfo()), EG_ARG);
  EXPECT_FALSE(people->SetRelation(Usual(people), Usual(Symbol("NAME")), Usual(), Usual()));
  items->ClearRelation();
  people->ClearRelation();
}

TEST_P(DbServerRelationsTest, ASelectiveChildSeesOnlyItsParentsRecords) {
  Ref<DBServer> people = People();
  Ref<DBServer> items = Items();
  ASSERT_TRUE(people->SetSelectiveRelation(Usual(items), Usual(Symbol("NAME")), Usual()));
  // The walk moves the child itself and leaves it at end of file, so a later check of its position
  // needs a new move first.
  auto visible = [&] {
    std::vector<std::string> seen;
    for (items->GoTop(); !items->EoF(); items->Skip(Usual(1))) seen.push_back(Second(*items));
    return seen;
  };
  EXPECT_EQ(visible(), (std::vector<std::string>{"pen", "cup"}));
  // The key count follows the selection as well: 2 of the 4 items belong to Adams.
  EXPECT_TRUE(Equals(items->OrderKeyCount(Usual(), Usual()), Usual(2)));
  // The parent's move alone narrows the child to nothing; end of file is checked before the walk
  // could cause it.
  people->GoTo(Usual(2));  // Baker
  EXPECT_TRUE(items->EoF());
  EXPECT_TRUE(visible().empty());
  EXPECT_TRUE(items->BoF()) << "an empty selection is at both ends";
  people->GoTo(Usual(3));
  EXPECT_EQ(visible(), std::vector<std::string>{"hat"});
  // Ending the relation ends the selection.
  ASSERT_TRUE(people->ClearRelation());
  // All four items are back, in the order of their owners.
  EXPECT_EQ(visible(), (std::vector<std::string>{"pen", "cup", "hat", "box"}));
  // The child is placed on the item of Evans. A relation still alive would pull it back to "pen"
  // when the parent goes to Adams.
  items->GoTo(Usual(4));
  people->GoTo(Usual(1));
  EXPECT_EQ(Second(*items), "box") << "no longer related";
}

TEST_P(DbServerRelationsTest, ClearRelationEndsEveryRelation) {
  Ref<DBServer> people = People();
  Ref<DBServer> items = Items();
  Ref<DBServer> parts = Parts();
  ASSERT_TRUE(people->SetRelation(Usual(items), Usual(Symbol("NAME")), Usual(), Usual()));
  // The text is a constant, so this child seeks "hat" wherever the parent stands.
  ASSERT_TRUE(people->SetRelation(Usual(parts), Usual(), Usual("'hat'"), Usual()));
  EXPECT_EQ(Second(*parts), "brim");
  items->RegisterClient(MakeClient(recorder, "items"));
  ASSERT_TRUE(people->ClearRelation());
  EXPECT_FALSE(people->lHasRelations);
  EXPECT_EQ(people->aRelationChildren->Size(), 0u);
  EXPECT_EQ(people->Relation(Usual(1)).ToStdString(), "");
  // The child's client hears of the ending once and of no move: clearing leaves the child where it
  // is.
  EXPECT_EQ(recorder->Codes("items"), std::vector<int>{NotifyClearRelation});
  // The parent goes to Clark, whose item is "hat"; the child staying on "pen" shows that it no
  // longer follows.
  people->GoTo(Usual(3));
  EXPECT_EQ(Second(*items), "pen");
}

TEST_P(DbServerRelationsTest, AClosingChildLeavesItsParent) {
  Ref<DBServer> people = People();
  Ref<DBServer> items = Items();
  Ref<DBServer> parts = Parts();
  ASSERT_TRUE(people->SetRelation(Usual(items), Usual(Symbol("NAME")), Usual(), Usual()));
  ASSERT_TRUE(people->SetRelation(Usual(parts), Usual(), Usual("'pen'"), Usual()));
  // A child takes itself out of its parent's list on closing. If it stayed there, the parent's
  // next move would try to position a closed server.
  ASSERT_TRUE(items->Close());
  ASSERT_EQ(people->aRelationChildren->Size(), 1u);
  EXPECT_EQ(people->aRelationChildren->items[0].AsObject(), parts.get());
  // The second relation moves up to number 1 together with its text, so list and texts stay in
  // step.
  EXPECT_EQ(people->Relation(Usual(1)).ToStdString(), "'pen'");
  EXPECT_TRUE(people->GoTo(Usual(3)));
  EXPECT_TRUE(people->lHasRelations);
  ASSERT_TRUE(parts->Close());
  // The flag drops with the last child, not with the first one.
  EXPECT_FALSE(people->lHasRelations);
  EXPECT_TRUE(people->Skip(Usual(1)));
  // A parent dropped before its child leaves the child without a parent.
  Ref<DBServer> again = Items();
  ASSERT_TRUE(people->SetRelation(Usual(again), Usual(Symbol("NAME")), Usual(), Usual()));
  // The parent goes first this time. The child's Close must not reach for a parent that no longer
  // exists.
  people->Destruct();
  people = nullptr;
  EXPECT_TRUE(again->Close());
}

TEST_P(DbServerRelationsTest, BadRelationsAreRefusedWithNothingKept) {
  Ref<DBServer> people = People();
  Ref<DBServer> items = Items();
  struct Case {
    const char* what;
    Usual child;
    Usual relation;
    Usual text;
    int genCode;  // 0: a refusal, nothing recorded
  } cases[] = {
      {"no child", Usual(), Usual(Symbol("NAME")), Usual(), EG_ARG},
      {"a text that does not compile", Usual(items), Usual(), Usual("NAME +"), EG_SYNTAX},
      {"a block on a field there is not", Usual(items), Usual(), Usual("Server:NOSUCH"), EG_NOVAR},
      {"a value of no form", Usual(items), Usual(NewArray()), Usual(), EG_ARG},
  };
  // The text "Server:NOSUCH" compiles and fails only when it is evaluated for the parent's record.
  // Even a failure that late must leave no relation behind.
  for (const Case& c : cases) {
    EXPECT_FALSE(people->SetRelation(c.child, c.relation, c.text, Usual())) << c.what;
    EXPECT_TRUE(people->lErrorFlag) << c.what;
    EXPECT_NE(GenCode(people->ErrInfo()), 0) << c.what << ": " << Description(people->ErrInfo());
    EXPECT_FALSE(people->lHasRelations) << c.what;
  }
  // Setting a relation positions the child at once, so the child's clients are asked first. Their
  // refusal prevents the relation without recording an error.
  items->RegisterClient(MakeClient(recorder, "refuses", testing::Veto));
  EXPECT_FALSE(people->SetRelation(Usual(items), Usual(Symbol("NAME")), Usual(), Usual()));
  EXPECT_FALSE(people->lErrorFlag) << "a refusal is no error";
  EXPECT_FALSE(people->lHasRelations);
}

TEST_P(DbServerRelationsTest, RelationMessagesAreLateBound) {
  Ref<DBServer> people = People();
  Ref<DBServer> items = Items();
  const Usual self(people);
  // The server and the symbol are passed as they are, and the trailing text argument is left off.
  EXPECT_TRUE(SendWith(self, Symbol("SetSelectiveRelation"), items, Symbol("NAME")).AsLogic());
  EXPECT_EQ(IVarGet(self, Symbol("Children")).AsArray()->Size(), 1u);
  EXPECT_EQ(SendWith(self, Symbol("Relation"), 1).ToStdString(), "Server:NAME");
  EXPECT_TRUE(SendWith(self, Symbol("ClearRelation")).AsLogic());
  // The list is fetched again by name after the clearing, so the empty size is what a script would
  // see.
  EXPECT_EQ(IVarGet(self, Symbol("Children")).AsArray()->Size(), 0u);
}

// The driver name reaches the tests through GetParam, and the tables are created and opened with
// the same one.
INSTANTIATE_TEST_SUITE_P(Drivers, DbServerRelationsTest, ::testing::Values("DBFNTX", "DBFCDX"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace qds
