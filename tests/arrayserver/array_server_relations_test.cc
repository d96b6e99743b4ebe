/*
 * Checks relations between array servers: a parent moves, and each related child seeks the key
 * computed from the parent's new record. Tests build small servers over customers, orders and
 * order lines, relate them, move the parent and compare each child's position with one found by
 * scanning the raw data. A move first asks for consent down the chain, then positions the
 * children, then tells the clients; a recorder keeps the codes each watched client received.
 * Faster ways of keeping a child in step are held to the result of the ordinary evaluation and
 * seek. Servers are shut down explicitly, because parents and children refer to each other.
 */
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "arrayserver/qdsselection.h"
#include "host/framework/hyper_label.h"
#include "host/macro/macro.h"
#include "host/macro/qcodeblock.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/string_functions.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::RaisedBy;
using testing::Veto;

// Customers {ID, NAME}, orders {CUST, NO} ordered by CUST, order lines
// {NO, ITEM} ordered by NO. Customer D has no orders; order 12 has no lines.
Usual CustomerData() {
  return Arr({Arr({"A", "Alpha"}), Arr({"B", "Beta"}), Arr({"C", "Gamma"}), Arr({"D", "Delta"})});
}
// In order of CUST the records run 2, 4, 6 for A, 1 for B, then 3 and 5 for C. A seek for C
// therefore lands on record 3, whose number 12 is the one without lines.
Usual OrderData() {
  return Arr({Arr({"B", 10}), Arr({"A", 11}), Arr({"C", 12}), Arr({"A", 13}), Arr({"C", 14}), Arr({"A", 15})});
}
Usual LineData() {
  return Arr({Arr({11, "a11"}), Arr({13, "a13"}), Arr({10, "b10"}), Arr({15, "a15"}), Arr({14, "c14"})});
}

Ref<qArrayServer> Customers() {
  return NewArrayServer(Arr({Arr({"ID", "C", 1, 0}), Arr({"NAME", "C", 8, 0})}), CustomerData());
}
Ref<qArrayServer> Ordered(const Usual& structure, const Usual& data, const char* key) {
  Ref<qArrayServer> s = NewArrayServer(structure, data);
  // The order is ascending, so among equal keys the lowest record number comes first. The
  // positions expected by FirstWith depend on that.
  EXPECT_TRUE(s->CreateOrder(Usual(key), Usual(), Usual(), Usual(false), Usual(), Usual()));
  return s;
}
Ref<qArrayServer> Orders() {
  return Ordered(Arr({Arr({"CUST", "C", 1, 0}), Arr({"NO", "N", 4, 0})}), OrderData(), "CUST");
}
Ref<qArrayServer> Lines() { return Ordered(Arr({Arr({"NO", "N", 4, 0}), Arr({"ITEM", "C", 5, 0})}), LineData(), "NO"); }

Usual Self(const Ref<qArrayServer>& s) { return Usual(s); }

// The first record of `data` whose field `field` equals `value`, or 0 (the
// order keys keep equal keys in record order, so this is where a seek lands).
uint32_t FirstWith(const Usual& data, size_t field, const Usual& value) {
  // Scans the rows in physical order and uses no server, so the expected position does not come
  // from the code under test. For CUST equal to C in the order data it gives 3. Field numbers
  // count from 1.
  const Array* rows = data.AsArray();
  for (size_t i = 0; i < rows->Size(); ++i)
    if (ExactEquals(rows->items[i].AsArray()->items[field - 1], value)) return static_cast<uint32_t>(i + 1);
  return 0;
}

// Where a child stands: its record number, or 0 at end of file.
uint32_t Where(const Ref<qArrayServer>& s) { return s->EoF() ? 0 : s->nRecNo; }

// The child of a server's first relation.
qArrayServer* FirstChild(const qArrayServer& s) {
  // A relation is held as an array: index 0 is the child, 2 the block that computes the key, and 3
  // the flag for closing the child. The tests below rely on these places. The cast is unchecked,
  // so the child must be a qArrayServer.
  return static_cast<qArrayServer*>(s.aRelations->items[0].AsArray()->items[0].AsObject());
}

class RelationsTest : public ArrayServerTest {};

// ---- SetRelation forms ----

TEST_F(RelationsTest, EveryFormOfTheRelationPositionsTheChildAndKeepsItsText) {
  // Each case relates the same pair in another way and names the text the relation must report. A
  // text given by the caller wins; otherwise a QCodeBlock supplies its own source and a field name
  // is turned into Server:NAME form. A plain block has no text, so the answer is empty.
  struct Case {
    const char* what;
    std::function<bool(const Ref<qArrayServer>&, const Ref<qArrayServer>&)> relate;
    std::string text;
  };
  // Reads the key from the server handed in, not from a captured one, because each case makes a
  // new parent.
  const Usual readId =
      MakeBlock([](Args a) { return static_cast<qArrayServer*>(a[0].AsObject())->FieldGet(Usual("ID")); });
  const std::vector<Case> cases = {
      {"text", [](auto& p, auto& c) { return p->SetRelation(Self(c), Usual(), Usual("ID"), Usual(), Usual()); }, "ID"},
      {"text with a message",
       [](auto& p, auto& c) { return p->SetRelation(Self(c), Usual(""), Usual("Upper(Server:ID)"), Usual(), Usual()); },
       "Upper(Server:ID)"},
      {"block and text",
       [&](auto& p, auto& c) { return p->SetRelation(Self(c), readId, Usual("ID"), Usual(), Usual()); }, "ID"},
      {"block alone", [&](auto& p, auto& c) { return p->SetRelation(Self(c), readId, Usual(), Usual(), Usual()); }, ""},
      {"compiled block",
       [](auto& p, auto& c) {
         return p->SetRelation(Self(c), Evaluate("{|Server| Server:ID}"), Usual(), Usual(), Usual());
       },
       ""},
      {"qCodeBlock",
       [](auto& p, auto& c) {
         return p->SetRelation(Self(c), Usual(MakeRef<QCodeBlock>("Server:ID")), Usual(), Usual(), Usual());
       },
       "Server:ID"},
      {"qCodeBlock and text",
       [](auto& p, auto& c) {
         return p->SetRelation(Self(c), Usual(MakeRef<QCodeBlock>("Server:ID")), Usual("mine"), Usual(), Usual());
       },
       "mine"},
      {"field name", [](auto& p, auto& c) { return p->SetRelation(Self(c), Usual("ID"), Usual(), Usual(), Usual()); },
       "Server:ID"},
      {"field symbol",
       [](auto& p, auto& c) { return p->SetRelation(Self(c), Usual(Symbol("Id")), Usual(), Usual(), Usual()); },
       "Server:ID"},
      {"list of one", [](auto& p, auto& c) { return p->SetRelation(Self(c), Arr({"ID"}), Usual(), Usual(), Usual()); },
       "Server:ID"},
      {"late-bound",
       [](auto& p, auto& c) { return SendWith(Self(p), Symbol("SetRelation"), Self(c), Usual(), "ID").AsLogic(); },
       "ID"},
  };
  for (const Case& c : cases) {
    Ref<qArrayServer> parent = Customers();
    Ref<qArrayServer> child = Orders();
    // The parent stands on C before the relation exists, so the first check on the child proves
    // that setting a relation already positions it, without waiting for a move.
    ASSERT_TRUE(parent->GoTo(Usual(3)));  // customer C
    ASSERT_TRUE(c.relate(parent, child)) << c.what;
    EXPECT_EQ(parent->nRelationCount, 1u) << c.what;
    EXPECT_EQ(parent->Relation(Usual(1)).AsString(), c.text) << c.what;
    // A relation can be looked up by its number or by its child, and both must find the same text.
    EXPECT_EQ(parent->Relation(Self(child)).AsString(), c.text) << c.what;
    EXPECT_EQ(Where(child), FirstWith(OrderData(), 1, Usual("C"))) << c.what;
    // The relation follows the parent.
    ASSERT_TRUE(parent->GoTo(Usual(2)));
    // The only order of B is record 1.
    EXPECT_EQ(Where(child), FirstWith(OrderData(), 1, Usual("B"))) << c.what;
    parent->Destruct();
    child->Destruct();
  }
}

TEST_F(RelationsTest, AListOfNamesJoinsTheFieldValues) {
  Ref<qArrayServer> parent = Customers();
  Ref<qArrayServer> child = Orders();
  parent->GoTo(Usual(2));
  ASSERT_TRUE(parent->SetRelation(Self(child), Arr({"ID", Usual(Symbol("NAME"))}), Usual(), Usual(), Usual()));
  EXPECT_EQ(parent->Relation(Usual(1)).AsString(), "Server:ID+Server:NAME");
  // Takes the stored block itself, so that the key it computes can be checked apart from the seek.
  const Usual block = parent->aRelations->items[0].AsArray()->items[2];
  // The expected key is joined from what FieldGet returns, so any padding of the fields is part of
  // it.
  const std::string expected =
      std::string(parent->FieldGet(Usual("ID")).AsString()) + std::string(parent->FieldGet(Usual("NAME")).AsString());
  EXPECT_EQ(Eval(block, Self(parent)).AsString(), expected);
  EXPECT_TRUE(child->EoF()) << "no order carries the joined key";
  parent->Destruct();
  child->Destruct();
}

// The field-list form has no text: its third and fourth parameters are
// lCloseChild and lSelective. Flags count only when they are the LOGIC TRUE.
TEST_F(RelationsTest, ParametersMoveUpInTheFieldListForm) {
  // The columns are named by place, since their meaning depends on uRelation. With a field name
  // given, third is the close flag and fourth the selective flag; with NIL there, third is the
  // text and the two flags follow it.
  struct Case {
    const char* what;
    Usual uRelation, third, fourth, fifth;
    bool closeChild, selective;
  };
  // In the second case the text in third place is neither used as a text nor counted as a flag, so
  // the child is not closed, while fourth still makes the relation selective. In the last case
  // both flags are the number 1, which does not count as TRUE.
  const std::vector<Case> cases = {
      {"names: close, selective", Usual("ID"), Usual(true), Usual(true), Usual(), true, true},
      {"names: a text in third place is no flag", Usual("ID"), Usual("NAME"), Usual(true), Usual(), false, true},
      {"names: fifth ignored", Usual("ID"), Usual(false), Usual(false), Usual(true), false, false},
      {"text: not shifted", Usual(), Usual("ID"), Usual(true), Usual(true), true, true},
      {"text: 1 is no TRUE", Usual(), Usual("ID"), Usual(1), Usual(1), false, false},
  };
  for (const Case& c : cases) {
    Ref<qArrayServer> parent = Customers();
    Ref<qArrayServer> child = Orders();
    ASSERT_TRUE(parent->SetRelation(Self(child), c.uRelation, c.third, c.fourth, c.fifth)) << c.what;
    const Usual closeChild = parent->aRelations->items[0].AsArray()->items[3];
    ASSERT_TRUE(closeChild.IsLogic()) << c.what;
    EXPECT_EQ(closeChild.AsLogic(), c.closeChild) << c.what;
    // A selective relation shows itself on the child, which then carries a selection object.
    EXPECT_EQ(!IsEmpty(child->oSelection), c.selective) << c.what;
    child->Destruct();
    parent->Destruct();
  }
}

TEST_F(RelationsTest, SetSelectiveRelationPassesItsFlagsInTheRightPlace) {
  // Here the close flag keeps its place after cRelation whichever form is used. The method has to
  // move it up itself when the field-name form is passed on to SetRelation.
  struct Case {
    const char* what;
    Usual uRelation, cRelation, lCloseChild;
    std::string text;
    bool closeChild;
  };
  const std::vector<Case> cases = {
      {"names", Usual("ID"), Usual("ignored"), Usual(true), "Server:ID", true},
      {"text", Usual(), Usual("ID"), Usual(true), "ID", true},
      {"qCodeBlock", Usual(MakeRef<QCodeBlock>("Server:ID")), Usual(), Usual(false), "Server:ID", false},
  };
  for (const Case& c : cases) {
    Ref<qArrayServer> parent = Customers();
    Ref<qArrayServer> child = Orders();
    // The call is made by name, the way a program without the static type would make it.
    ASSERT_TRUE(
        SendWith(Self(parent), Symbol("SetSelectiveRelation"), Self(child), c.uRelation, c.cRelation, c.lCloseChild)
            .AsLogic())
        << c.what;
    EXPECT_EQ(parent->Relation(Usual(1)).AsString(), c.text) << c.what;
    EXPECT_EQ(parent->aRelations->items[0].AsArray()->items[3].AsLogic(), c.closeChild) << c.what;
    ASSERT_FALSE(IsEmpty(child->oSelection)) << c.what;
    child->Close();
    parent->Close();
  }
}

TEST_F(RelationsTest, TheSameChildMayBeRelatedTwice) {
  Ref<qArrayServer> parent = Customers();
  Ref<qArrayServer> child = Orders();
  ASSERT_TRUE(parent->SetRelation(Self(child), Usual(), Usual("ID"), Usual(), Usual()));
  // The second relation has another key, so the pair is not a duplicate that could be merged. A
  // lookup by child stops at the first match, and the second is reachable by its number.
  ASSERT_TRUE(parent->SetRelation(Self(child), Usual(), Usual("Lower(ID)"), Usual(), Usual()));
  EXPECT_EQ(parent->nRelationCount, 2u);
  EXPECT_EQ(parent->Relation(Self(child)).AsString(), "ID") << "the first relation of the child";
  parent->Destruct();
  child->Destruct();
}

TEST_F(RelationsTest, AChildThatDoesNotConsentIsNotRelated) {
  struct Case {
    const char* what;
    Usual answer;  // the child's client's answer to NotifyIntentToMove
  };
  for (const Case& c : std::vector<Case>{{"FALSE", Usual(false)}}) {
    Ref<qArrayServer> parent = Customers();
    Ref<qArrayServer> child = Orders();
    // In order of CUST the bottom is record 5, the second of C. A seek lands on the first record
    // of a key, so it would leave this place and be noticed.
    child->GoBottom();
    const uint32_t before = child->nRecNo;
    // The client refuses only the request to move and answers NIL to the rest. NIL from a client
    // is no objection.
    Watch(child, "child", [&](int code) { return code == NotifyIntentToMove ? c.answer : Usual(); });
    recorder->calls.clear();
    EXPECT_FALSE(parent->SetRelation(Self(child), Usual(), Usual("ID"), Usual(), Usual())) << c.what;
    EXPECT_EQ(parent->nRelationCount, 0u);
    EXPECT_EQ(parent->aRelations->Size(), 0u);
    EXPECT_EQ(child->nRecNo, before) << "not moved";
    // The single notice shows that the refusal ended the attempt before the child moved or
    // announced anything.
    EXPECT_EQ(recorder->Codes("child"), (std::vector<int>{NotifyIntentToMove}));
    parent->Destruct();
    child->Destruct();
  }
  // A child whose Notify answers anything but TRUE does not consent either.
  Ref<qArrayServer> parent = Customers();
  // This child is no server at all, just an object with a Notify method. For the child itself,
  // unlike for a client of it, NIL is not consent: SetRelation wants TRUE.
  auto quiet = MakeRef<ScriptObject>();
  quiet->SetMethod(Symbol("Notify"), MakeBlock([](Args) { return Usual(); }));
  EXPECT_FALSE(parent->SetRelation(Usual(quiet), Usual(), Usual("ID"), Usual(), Usual()));
  EXPECT_EQ(parent->nRelationCount, 0u);
  parent->Destruct();
}

// Each bad value is tried twice, once with the error raised to the caller and once with an error
// block that returns. In both cases no descriptor may be left behind, since a half-made relation
// would be followed at the next move.
TEST_F(RelationsTest, BadRelationValuesRaiseAndStoreNothing) {
  struct Case {
    const char* what;
    Usual uRelation, cRelation;
    int genCode;
  };
  // A list is refused as a whole if one element is no name, as in {"ID", 3}. Bad arguments give
  // EG_ARG, and a text that is well placed but does not compile gives EG_SYNTAX.
  const std::vector<Case> cases = {
      {"nothing at all", Usual(), Usual(), EG_ARG},
      {"no text, a number", Usual(), Usual(5), EG_ARG},
      {"empty list, no text", Arr({}), Usual(), EG_ARG},
      {"a number in the list", Arr({"ID", 3}), Usual(), EG_ARG},
      {"a blank name", Usual("  "), Usual(), EG_ARG},
      {"an object that does not evaluate", Usual(MakeHyperLabel(Usual("X"))), Usual(), EG_ARG},
      {"a text that does not compile", Usual(), Usual("ID +"), EG_SYNTAX},
  };
  for (const Case& c : cases) {
    Ref<qArrayServer> parent = Customers();
    Ref<qArrayServer> child = Orders();
    Ref<Error> e = RaisedBy([&] { parent->SetRelation(Self(child), c.uRelation, c.cRelation, Usual(), Usual()); });
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->genCode.AsLong(), c.genCode) << c.what;
    EXPECT_EQ(parent->aRelations->Size(), 0u) << c.what;
    // A handler that returns: the call answers FALSE.
    SetErrorBlock(MakeBlock([](Args) { return Usual(); }));
    EXPECT_FALSE(parent->SetRelation(Self(child), c.uRelation, c.cRelation, Usual(), Usual())) << c.what;
    EXPECT_EQ(parent->nRelationCount, 0u) << c.what;
    // Removes the returning handler, so that the next case starts with errors raised again.
    SetErrorBlock(Usual());
    parent->Destruct();
    child->Destruct();
  }
}

// ---- Chains ----

class ChainTest : public RelationsTest {
 protected:
  // Builds three levels: customers lead orders by ID, and orders lead lines by NO. The base
  // fixture comes first and each link is asserted, because the tests below mean nothing on a
  // broken chain.
  void SetUp() override {
    RelationsTest::SetUp();
    top = Customers();
    middle = Orders();
    last = Lines();
    ASSERT_TRUE(top->SetRelation(Self(middle), Usual(), Usual("ID"), Usual(), Usual()));
    // The key is numeric, like the NO keys of the lines' order, so the two can be compared.
    ASSERT_TRUE(middle->SetRelation(Self(last), Usual("NO"), Usual(), Usual(), Usual()));
  }
  // Shuts the servers down from the top, and before the base fixture is torn down.
  void TearDown() override {
    top->Destruct();
    middle->Destruct();
    last->Destruct();
    RelationsTest::TearDown();
  }
  // Where the middle and the last level must stand for the top's record.
  void ExpectFollowing(const std::string& what) {
    // Works out each level from the one above it: the middle from the top's ID, the last from the
    // middle's NO. Once a level is at end of file it has no key to offer, so all below it must be
    // there too. For customer C the middle stands on order 12 and the last level is at end of
    // file.
    if (top->EoF()) {
      EXPECT_TRUE(middle->EoF()) << what;
      EXPECT_TRUE(last->EoF()) << what;
      return;
    }
    EXPECT_EQ(Where(middle), FirstWith(OrderData(), 1, top->FieldGet(Usual("ID")))) << what;
    if (middle->EoF()) {
      EXPECT_TRUE(last->EoF()) << what;
    } else {
      EXPECT_EQ(Where(last), FirstWith(LineData(), 1, middle->FieldGet(Usual("NO")))) << what;
    }
  }
  Ref<qArrayServer> top, middle, last;
};

TEST_F(ChainTest, MovingTheTopMovesTheLastLevel) {
  struct Step {
    const char* what;
    std::function<bool()> move;
  };
  // The steps run in sequence and each starts where the one before ended: A, B, C, D, end of file,
  // D, B, A, end of file, D. Skip with NIL moves by one, like Skip(1). Record 5 is the phantom
  // behind the four customers.
  const std::vector<Step> steps = {
      {"GoTop", [&] { return top->GoTop(); }},
      {"Skip to B", [&] { return top->Skip(Usual(1)); }},
      {"Skip to C (an order without lines)", [&] { return top->Skip(Usual()); }},
      {"Skip to D (no orders)", [&] { return top->Skip(Usual(1)); }},
      {"Skip past the end", [&] { return top->Skip(Usual(1)); }},
      {"GoBottom", [&] { return top->GoBottom(); }},
      {"Skip back", [&] { return top->Skip(Usual(-2)); }},
      {"GoTo 1", [&] { return top->GoTo(Usual(1)); }},
      {"GoTo the phantom",
       [&] {
         top->GoTo(Usual(5));
         return true;
       }},
      {"late-bound Skip", [&] { return SendWith(Self(top), Symbol("Skip"), -1).AsLogic(); }},
  };
  // These flags guard the table itself. Without them, a changed step could leave one of the three
  // end-of-file situations untested while the test still passed.
  bool sawEof = false, sawEmptyMiddle = false, sawEmptyLast = false;
  for (const Step& s : steps) {
    s.move();
    ExpectFollowing(s.what);
    sawEof |= top->EoF();
    sawEmptyMiddle |= !top->EoF() && middle->EoF();
    sawEmptyLast |= !middle->EoF() && last->EoF();
  }
  EXPECT_TRUE(sawEof && sawEmptyMiddle && sawEmptyLast) << "the steps cover every end of a chain";
}

TEST_F(ChainTest, AtEndOfFileEveryLevelIsAtEndOfFile) {
  top->GoTop();
  // Makes sure that the last level starts on a record, so that its end of file below is a result
  // of the move.
  ASSERT_FALSE(last->EoF());
  top->GoBottom();
  top->Skip(Usual(1));
  ASSERT_TRUE(top->EoF());
  EXPECT_TRUE(middle->EoF());
  EXPECT_TRUE(last->EoF());
  // End of file is more than a flag: the record number is one past the last record at each level.
  EXPECT_EQ(middle->nRecNo, middle->nLastRec + 1);
  EXPECT_EQ(last->nRecNo, last->nLastRec + 1);
}

// A refusal anywhere in the chain stops the top's move with nothing changed;
// the clients are asked before the children, level by level.
TEST_F(ChainTest, AVetoAnywhereStopsTheMove) {
  // The list of those asked ends with the one who refuses, since nobody further down needs asking
  // then. With "middle" refusing, the last level is never consulted.
  struct Case {
    const char* vetoer;
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases = {
      {"top", {"top"}},
      {"middle", {"top", "middle"}},
      {"last", {"top", "middle", "last"}},
      {"nobody", {"top", "middle", "last"}},
  };
  for (const Case& c : cases) {
    // Fresh client lists drop the watchers of the previous case. This has to come before the GoTo,
    // which the earlier refuser would otherwise stop.
    top->aClients = NewArray();
    middle->aClients = NewArray();
    last->aClients = NewArray();
    top->GoTo(Usual(1));
    const std::vector<uint32_t> before = {top->nRecNo, middle->nRecNo, last->nRecNo};
    const std::string vetoer = c.vetoer;
    // The answer is bound to a name, and only the client whose name matches the vetoer refuses;
    // the others answer NIL. The name is copied into the closure.
    auto answer = [vetoer](const std::string& who) {
      return [vetoer, who](int code) { return who == vetoer ? Veto(code) : Usual(); };
    };
    Watch(top, "top", answer("top"));
    Watch(middle, "middle", answer("middle"));
    Watch(last, "last", answer("last"));
    recorder->calls.clear();
    const bool moved = top->Skip(Usual(1));
    EXPECT_EQ(recorder->WhoGot(NotifyIntentToMove), c.asked) << c.vetoer;
    if (vetoer == "nobody") {
      EXPECT_TRUE(moved);
      EXPECT_EQ(top->nRecNo, 2u);
      ExpectFollowing("after the move");
      // The case without a refuser is the control: the same move succeeds and the chain follows,
      // so the failures of the other cases come from the veto alone.
      continue;
    }
    EXPECT_FALSE(moved) << c.vetoer;
    EXPECT_FALSE(top->lErrorFlag) << "a refusal is no error";
    EXPECT_EQ((std::vector<uint32_t>{top->nRecNo, middle->nRecNo, last->nRecNo}), before) << c.vetoer;
    // Consent comes before movement, so a refused move sends no record change to anyone.
    EXPECT_TRUE(recorder->WhoGot(NotifyRecordChange).empty()) << c.vetoer;
  }
}

TEST_F(ChainTest, SuspensionSilencesClientsDownTheChainButRelationsFollow) {
  // This client would refuse any request, so a move that succeeds below proves that it was not
  // asked.
  Watch(middle, "middle", Veto);
  // The call answers the new count and passes the suspension on to the children, where each level
  // counts it too. The reset must undo it at every level.
  EXPECT_EQ(top->SuspendNotification(), 1);
  EXPECT_EQ(middle->SuspendNotificationCount(), 1);
  EXPECT_EQ(last->SuspendNotificationCount(), 1);
  recorder->calls.clear();
  EXPECT_TRUE(top->GoTo(Usual(3))) << "consent is granted without asking";
  ExpectFollowing("suspended");
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_EQ(top->ResetNotification(), 0);
  EXPECT_EQ(middle->SuspendNotificationCount(), 0);
  EXPECT_EQ(last->SuspendNotificationCount(), 0);
  EXPECT_FALSE(top->GoTo(Usual(1))) << "the middle's client is asked again";
}

// A movement syncs the children in its worker and again when it notifies;
// the second sync finds the child untouched and does not seek again. A sync
// after anything touched the child seeks it anew.
TEST_F(RelationsTest, AMovementSeeksEachChildOnceAndAForcedSyncSeeksAgain) {
  Ref<qArrayServer> parent = Customers();
  Ref<qArrayServer> child = Orders();
  int evaluations = 0;
  // The block counts how often the key is computed, which stands for the number of seeks. It
  // refers to a local variable, so the relation must not be used after this test.
  const Usual counted = MakeBlock([&evaluations](Args a) {
    ++evaluations;
    return static_cast<qArrayServer*>(a[0].AsObject())->FieldGet(Usual("ID"));
  });
  ASSERT_TRUE(parent->SetRelation(Self(child), counted, Usual(), Usual(), Usual()));
  parent->GoTop();
  // Setting the relation and going to the top have already evaluated the block; only the Skip is
  // to be counted.
  evaluations = 0;
  ASSERT_TRUE(parent->Skip(Usual(1)));
  EXPECT_EQ(evaluations, 1);
  const uint32_t where = Where(child);
  EXPECT_EQ(where, FirstWith(OrderData(), 1, parent->FieldGet(Usual("ID"))));
  // The worker's sync, then the notification, with the child touched in
  // between or not.
  struct Case {
    const char* what;
    std::function<void()> touch;
    int evaluations;
  };
  // Each case changes something the second sync has to notice: the child's position, even when its
  // field is assigned directly, a setting that affects which records are visible, or a notice sent
  // in between. With nothing touched, the count stays at 0.
  const std::vector<Case> cases = {
      {"nothing", [] {}, 0},
      {"the child moved", [&] { child->GoBottom(); }, 1},
      {"the child's record pointer changed", [&] { child->nRecNo = 6; }, 1},
      {"the deleted setting changed", [] { SetDeleted(!SetDeleted()); }, 1},
      {"the parent told of a change in between", [&] { parent->Notify(NotifyFieldChange, Usual(Symbol("ID"))); }, 1},
  };
  for (const Case& c : cases) {
    parent->GoTo(Usual(1));
    // Moves the parent by its worker alone, which positions the child but does not notify. The
    // notification is then sent by hand, leaving room between the two for the touch.
    parent->dd_Skip(Usual(1));
    ASSERT_EQ(Where(child), where) << c.what;
    c.touch();
    // Zeroed after the touch, because the touch itself may evaluate the block; what counts is the
    // sync that follows.
    evaluations = 0;
    parent->Notify(NotifyRecordChange);
    EXPECT_EQ(evaluations, c.evaluations) << c.what;
    EXPECT_EQ(Where(child), where) << c.what;
  }
  parent->Destruct();
  child->Destruct();
}

// A child with no clients, relations, selection or filter of its own is kept
// in step by a lighter seek; what a program can see of the child stays that
// of its Seek.
TEST_F(RelationsTest, ALoneChildIsSoughtAsItsSeekWouldDo) {
  Ref<qArrayServer> parent = Customers();
  Ref<qArrayServer> child = Orders();
  ASSERT_TRUE(parent->SetRelation(Self(child), Usual("ID"), Usual(), Usual(), Usual()));
  parent->GoTo(Usual(1));  // A
  ASSERT_EQ(Where(child), FirstWith(OrderData(), 1, Usual("A")));

  // A buffered edit of the child is committed before it moves.
  child->FieldPut(Usual("NO"), Usual(99));
  // The edit was made on the child's record 2, the first order of A. The move to B takes the child
  // off that record, so the edit must reach the data first or be lost.
  ASSERT_TRUE(parent->Skip(Usual(1)));  // B
  EXPECT_FALSE(child->lBufferChanged);
  // OrderData builds new rows at each call, so it still gives the original count and positions. An
  // equal size shows that the commit changed a record and appended none.
  EXPECT_EQ(OrderData().AsArray()->Size(), child->aData->Size());
  EXPECT_EQ(child->aData->items[FirstWith(OrderData(), 1, Usual("A")) - 1].AsArray()->items[1].AsLong(), 99);
  EXPECT_EQ(Where(child), FirstWith(OrderData(), 1, Usual("B")));

  // The child's error flag is cleared by its seek, and a key the child's
  // order cannot compare is recorded on the child, not on the parent.
  child->lErrorFlag = true;
  ASSERT_TRUE(parent->Skip(Usual(1)));  // C
  EXPECT_FALSE(child->lErrorFlag);
  // Setting the relation succeeds although 42 cannot be compared with the string keys of the
  // child's order. A failing seek is an error of the child, not of the relation.
  ASSERT_TRUE(parent->SetRelation(Self(child), MakeBlock([](Args) { return Usual(42); }), Usual(), Usual(), Usual()));
  parent->Skip(Usual(1));
  EXPECT_TRUE(child->lErrorFlag);
  // The error names SEEK, as it would after a direct call, so a program cannot tell that the
  // relation took another way.
  EXPECT_EQ(IVarGet(child->ErrInfo(), Symbol("FuncSym")).AsSymbol(), Symbol("SEEK"));
  EXPECT_FALSE(parent->lErrorFlag);
  parent->Destruct();
  child->Destruct();
}

// A relation given as field names reads the parent's fields without
// evaluating its block, and a child nobody listens to is repositioned
// without its notices. What a program sees must be what the block and the
// child's Seek give: the same moves are made on a pair related by the field
// name and on a pair related by a block that reads the field, and both
// children are compared after every move. A client on the parent looks at
// its child at every record change.
TEST_F(RelationsTest, AFieldListRelationMovesTheChildAsItsBlockWould) {
  // Parent and child are both made from the order data, but each server gets its own copy, so
  // edits and deletions in one pair cannot reach the other.
  struct Pair {
    Ref<qArrayServer> parent, child;
    std::vector<uint32_t> seenAtRecordChange;
  };
  auto make = [&](bool byName) {
    Pair p{Ordered(Arr({Arr({"CUST", "C", 1, 0}), Arr({"NO", "N", 4, 0})}), OrderData(), "NO"), Orders(), {}};
    // Creating the order on NO made it current. The moves begin in natural order, and a later step
    // switches to order 1.
    p.parent->SetOrder(Usual(0));
    const Usual readCust =
        MakeBlock([](Args a) { return static_cast<qArrayServer*>(a[0].AsObject())->FieldGet(Usual("CUST")); });
    EXPECT_TRUE(byName ? p.parent->SetRelation(Self(p.child), Usual(Symbol("CUST")), Usual(), Usual(), Usual())
                       : p.parent->SetRelation(Self(p.child), readCust, Usual(), Usual(), Usual()));
    return p;
  };
  Pair byName = make(true);
  Pair byBlock = make(false);
  // The watchers are attached after both pairs have their final place, because the closure keeps
  // the address of the pair's vector. Taken inside make, it could point to a local that is gone
  // after the return.
  for (Pair* p : {&byName, &byBlock}) {
    qArrayServer* child = p->child.get();
    std::vector<uint32_t>* seen = &p->seenAtRecordChange;
    Watch(p->parent, "parent", [child, seen](int code) {
      // Notes where the child stands at the very moment the parent's client is told, which a
      // comparison after the move could not show. A child positioned too late would make the two
      // lists differ.
      if (code == NotifyRecordChange) seen->push_back(Where(Ref<qArrayServer>(child)));
      return Usual();
    });
  }
  struct Step {
    const char* what;
    std::function<void(qArrayServer&)> move;
  };
  // State carries over from step to step, so their order matters: the order, the deleted mark, the
  // scope and the filter set in one step still hold in the next until something undoes them. Each
  // step runs on both pairs before anything is compared.
  const std::vector<Step> steps = {
      {"GoTop", [](qArrayServer& s) { s.GoTop(); }},
      {"Skip", [](qArrayServer& s) { s.Skip(Usual(1)); }},
      {"Skip 3", [](qArrayServer& s) { s.Skip(Usual(3)); }},
      {"Skip back", [](qArrayServer& s) { s.Skip(Usual(-1)); }},
      {"Skip back before the top, which syncs nothing on the way", [](qArrayServer& s) { s.Skip(Usual(-9)); }},
      {"Skip", [](qArrayServer& s) { s.Skip(Usual(1)); }},
      {"Skip past the end", [](qArrayServer& s) { s.Skip(Usual(5)); }},
      {"Skip back from the end", [](qArrayServer& s) { s.Skip(Usual(-1)); }},
      {"Skip before the top", [](qArrayServer& s) { s.Skip(Usual(-9)); }},
      {"Skip 0", [](qArrayServer& s) { s.Skip(Usual(0)); }},
      {"GoTo 3", [](qArrayServer& s) { s.GoTo(Usual(3)); }},
      {"GoBottom", [](qArrayServer& s) { s.GoBottom(); }},
      {"in the order on NO",
       [](qArrayServer& s) {
         s.SetOrder(Usual(1));
         s.GoTop();
         s.Skip(Usual(2));
       }},
      {"Seek", [](qArrayServer& s) { s.Seek(Usual(14), Usual(), Usual()); }},
      {"deleted records hidden",
       [](qArrayServer& s) {
         // Record 2 is deleted and then hidden, so a Skip from record 1 has to pass over it and
         // end on record 3. SetDeleted is a runtime setting, not one of the server, and so applies
         // to parents and children of both pairs.
         s.SetOrder(Usual(0));
         s.GoTo(Usual(2));
         s.Delete(Usual(false));
         s.GoTo(Usual(1));
         SetDeleted(true);
         s.Skip(Usual(1));
       }},
      {"in the order with deleted records hidden",
       [](qArrayServer& s) {
         s.SetOrder(Usual(1));
         s.GoTop();
         s.Skip(Usual(1));
         s.Skip(Usual(1));
       }},
      {"past the bottom scope with deleted records hidden, which ends without a sync",
       [](qArrayServer& s) {
         // Numbers 10 to 13 lie within the scope. Five steps from the top run past 13, so the
         // parent ends at end of file although records follow.
         s.SetOrderBottomScope(Usual(13));
         s.GoTop();
         s.Skip(Usual(5));
       }},
      {"a filter on the parent",
       [](qArrayServer& s) {
         s.ClearOrderScope();
         SetDeleted(false);
         s.SetFilter(Args(std::array<Usual, 1>{Usual("Server:CUST != 'A'")}.data(), 1));
         s.Skip(Usual(1));
       }},
      {"the filter cleared",
       [](qArrayServer& s) {
         s.ClearFilter();
         s.Skip(Usual(1));
       }},
      {"an edit of the child before the move",
       [](qArrayServer& s) {
         // Edits the child directly, leaving a buffered change that the parent's next move has to
         // commit before the child leaves its record.
         qArrayServer* child = FirstChild(s);
         child->FieldPut(Usual("NO"), Usual(77));
         s.Skip(Usual(-1));
       }},
      {"the child's error flag before the move",
       [](qArrayServer& s) {
         FirstChild(s)->lErrorFlag = true;
         s.Skip(Usual(1));
       }},
  };
  for (const Step& step : steps) {
    for (Pair* p : {&byName, &byBlock}) step.move(*p->parent);
    const qArrayServer& a = *byName.child;
    const qArrayServer& b = *byBlock.child;
    // Asserted rather than expected: with the parents on different records, comparing the children
    // would say nothing.
    ASSERT_EQ(byName.parent->nRecNo, byBlock.parent->nRecNo) << step.what;
    EXPECT_EQ(a.nRecNo, b.nRecNo) << step.what;
    EXPECT_EQ(a.lEof, b.lEof) << step.what;
    EXPECT_EQ(a.lBof, b.lBof) << step.what;
    EXPECT_EQ(a.lErrorFlag, b.lErrorFlag) << step.what;
    EXPECT_EQ(a.lBufferChanged, b.lBufferChanged) << step.what;
    // Repositioning a child without notices must not leave its notifications suspended.
    EXPECT_EQ(a.SuspendNotificationCount(), 0) << step.what;
    // The place within the order is compared as well as the record number, since a later Skip of
    // the child depends on it.
    EXPECT_EQ(a.CurrentOrder().KeyPosition(), b.CurrentOrder().KeyPosition()) << step.what;
    EXPECT_EQ(byName.seenAtRecordChange, byBlock.seenAtRecordChange) << step.what;
    if (!byName.parent->EoF()) {
      // The comparisons above would also pass if both children were wrong in the same way. This
      // ties the position to the data, read from the child as it is after the edit.
      EXPECT_EQ(Where(byName.child), FirstWith(Usual(a.aData), 1, byName.parent->FieldGet(Usual("CUST")))) << step.what;
    }
  }
  EXPECT_EQ(Usual(byName.child->aData).AsArray()->items[0].AsArray()->items[1].AsLong(),
            Usual(byBlock.child->aData).AsArray()->items[0].AsArray()->items[1].AsLong())
      << "the child's edit was committed in both";
  for (Pair* p : {&byName, &byBlock}) {
    p->parent->Destruct();
    p->child->Destruct();
  }
}

// Server:NAME answers the server's access NAME when there is one, and the
// field NAME only otherwise; a relation on field names reads what the block
// reads, also after its descriptor's block was replaced.
TEST_F(RelationsTest, AFieldListRelationReadsWhatItsBlockReads) {
  // The parent's field RECNO is shadowed by the access RecNo.
  Ref<qArrayServer> parent = NewArrayServer(Arr({Arr({"RECNO", "N", 4, 0}), Arr({"CUST", "C", 1, 0})}),
                                            Arr({Arr({13, "A"}), Arr({11, "B"}), Arr({10, "C"}), Arr({14, "D"})}));
  Ref<qArrayServer> child = Lines();
  ASSERT_TRUE(parent->SetRelation(Self(child), Usual(Symbol("RECNO")), Usual(), Usual(), Usual()));
  parent->GoTop();
  // The access gives the key 1, which no line has. The field's value in the same record is 13 and
  // would have found line record 2, so end of file proves that the access was read.
  EXPECT_TRUE(child->EoF()) << "no line has the number 1";
  const Usual readNo =
      MakeBlock([](Args a) { return Usual(10 + static_cast<qArrayServer*>(a[0].AsObject())->RecNo()); });
  // Replaces the block inside the descriptor, bypassing SetRelation. A relation that went on using
  // the field names it was set with would miss the change.
  parent->aRelations->items[0].AsArray()->items[2] = readNo;
  parent->Skip(Usual(1));
  // Record 2 gives 10 + 2 = 12, which no line has, so both sides are 0. Its field RECNO holds 11
  // and would have found a line.
  EXPECT_EQ(Where(child), FirstWith(LineData(), 1, Usual(12))) << "the replaced block is evaluated";
  parent->Skip(Usual(1));
  // Record 3 gives 13, which is line record 2. The plain access would give 3 and find nothing, so
  // this step proves that the new block is the one in use.
  EXPECT_EQ(Where(child), FirstWith(LineData(), 1, Usual(13)));

  // Cleared and set again on a field that is no access: the field's value.
  ASSERT_TRUE(parent->ClearRelation(Usual()));
  Ref<qArrayServer> orders = Orders();
  ASSERT_TRUE(parent->SetRelation(Self(orders), Usual("Cust"), Usual(), Usual(), Usual()));
  // Customer D is among the rows, so the loop covers a key without orders too; both sides are then
  // 0. It leaves the parent at end of file, where the child has to follow.
  for (parent->GoTop(); !parent->EoF(); parent->Skip(Usual(1))) {
    EXPECT_EQ(Where(orders), FirstWith(OrderData(), 1, parent->FieldGet(Usual("CUST"))));
  }
  EXPECT_TRUE(orders->EoF());
  parent->Destruct();
  child->Destruct();
  orders->Destruct();
}

TEST_F(ChainTest, ChildrenOfEachLevel) {
  // Reads Children by name at run time; the later calls use the method directly.
  const Usual topChildren = IVarGet(Self(top), Symbol("Children"));
  ASSERT_EQ(topChildren.AsArray()->Size(), 1u);
  EXPECT_TRUE(ExactEquals(topChildren.AsArray()->items[0], Self(middle)));
  // A server without relations answers an empty array, not NIL, so a caller can walk the result
  // without a test.
  EXPECT_EQ(last->Children().AsArray()->Size(), 0u);
  // A new array each time.
  EXPECT_NE(top->Children().AsArray(), topChildren.AsArray());
  // Sent to the level without children, the message has nothing to pass on and answers the server
  // itself.
  EXPECT_TRUE(ExactEquals(Send(Self(last), Symbol("__NotifyBufferFlush"), Args()), Self(last)));
}

// ---- ClearRelation ----

class ClearRelationTest : public RelationsTest {
 protected:
  // Gives one parent three children, watched as c1, c2 and c3. The texts differ so that a relation
  // can be recognised after the others have moved, and all but the third are set to close their
  // child when cleared.
  void SetUp() override {
    RelationsTest::SetUp();
    parent = Customers();
    const char* texts[] = {"ID", "Lower(ID)", "ID+''"};
    for (int i = 0; i < 3; ++i) {
      children.push_back(Orders());
      Watch(children.back(), "c" + std::to_string(i + 1));
      ASSERT_TRUE(parent->SetRelation(Self(children.back()), Usual(), Usual(texts[i]), Usual(i != 2), Usual()));
    }
    // Setting the relations has sent notices already; the tests expect exact lists of what
    // follows.
    recorder->calls.clear();
  }
  void TearDown() override {
    parent->Destruct();
    // A child may have been closed by the test by now; it is destructed all the same.
    for (auto& c : children) c->Destruct();
    RelationsTest::TearDown();
  }
  Ref<qArrayServer> parent;
  std::vector<Ref<qArrayServer>> children;
};

TEST_F(ClearRelationTest, ByNumberTheLaterOnesMoveDown) {
  EXPECT_TRUE(parent->ClearRelation(Usual(2)));
  EXPECT_EQ(parent->nRelationCount, 2u);
  // The third relation now answers to number 2, so numbers held by a caller are out of date after
  // a clear. Number 3 names nothing and gives an empty text.
  EXPECT_EQ(parent->Relation(Usual(2)).AsString(), "ID+''");
  EXPECT_EQ(parent->Relation(Usual(3)).AsString(), "");
  EXPECT_EQ(parent->Relation(Self(children[1])).AsString(), "");
  EXPECT_EQ(recorder->Codes("c2"), (std::vector<int>{NotifyIntentToMove, NotifyClearRelation, NotifyClose}))
      << "asked, told, then closed (its relation says so)";
  EXPECT_FALSE(children[1]->Used());
  const Usual left = parent->Children();
  ASSERT_EQ(left.AsArray()->Size(), 2u);
  EXPECT_TRUE(ExactEquals(left.AsArray()->items[1], Self(children[2])));
}

TEST_F(ClearRelationTest, ByChildServer) {
  EXPECT_TRUE(parent->ClearRelation(Self(children[2])));
  EXPECT_EQ(parent->nRelationCount, 2u);
  EXPECT_TRUE(children[2]->Used()) << "its relation does not close it";
  // Without the close flag the notices stop after the relation is cleared, and the child can go on
  // being used alone.
  EXPECT_EQ(recorder->Codes("c3"), (std::vector<int>{NotifyIntentToMove, NotifyClearRelation}));
}

TEST_F(ClearRelationTest, WhatNamesNoRelationIsRefused) {
  Ref<qArrayServer> stranger = Orders();
  // Six values that match nothing: numbers below and above the range, a server that is no child,
  // and a text and a symbol. "ID" is the text of the first relation, but relations are not looked
  // up by text.
  for (const Usual& u : {Usual(0), Usual(4), Usual(-1), Usual(Self(stranger)), Usual("ID"), Usual(Symbol("ID"))}) {
    EXPECT_FALSE(parent->ClearRelation(u)) << AsString(u);
    EXPECT_EQ(parent->Relation(u).AsString(), "") << AsString(u);
  }
  EXPECT_EQ(parent->nRelationCount, 3u);
  // Each call asks for consent first; nobody is told more.
  for (const char* who : {"c1", "c2", "c3"})
    EXPECT_EQ(recorder->Codes(who), std::vector<int>(6, NotifyIntentToMove)) << who;
  stranger->Destruct();
}

TEST_F(ClearRelationTest, AllClosesOnlyTheChildrenInUse) {
  children[1]->Close();  // c2: its relation would close it, but it is closed already
  // Closing the child by hand sent its own notices, which are not part of the clearing.
  recorder->calls.clear();
  EXPECT_TRUE(parent->ClearRelation(Usual()));
  EXPECT_EQ(parent->nRelationCount, 0u);
  EXPECT_EQ(parent->Children().AsArray()->Size(), 0u);
  EXPECT_FALSE(children[0]->Used());
  EXPECT_TRUE(children[2]->Used());
  EXPECT_EQ(recorder->Codes("c1"), (std::vector<int>{NotifyIntentToMove, NotifyClearRelation, NotifyClose}));
  // Consent is asked of each child, in use or not; telling and closing are left to those still
  // open.
  EXPECT_EQ(recorder->Codes("c2"), (std::vector<int>{NotifyIntentToMove})) << "not in use: not told";
  EXPECT_EQ(recorder->Codes("c3"), (std::vector<int>{NotifyIntentToMove, NotifyClearRelation}));
  // From the last to the first.
  EXPECT_EQ(recorder->WhoGot(NotifyClearRelation), (std::vector<std::string>{"c3", "c1"}));
}

TEST_F(ClearRelationTest, AVetoKeepsEveryRelation) {
  // A second client on the third child, beside its recorder; one refusal among several clients is
  // enough.
  Watch(children[2], "refuser", Veto);
  EXPECT_FALSE(parent->ClearRelation(Usual()));
  // Refused although relation 1 belongs to another child: consent is needed from all children,
  // even to clear a single relation.
  EXPECT_FALSE(parent->ClearRelation(Usual(1)));
  EXPECT_EQ(parent->nRelationCount, 3u);
  // Clearing runs from the last relation to the first, so a veto found on the way could leave some
  // cleared. No child was told anything, which shows that all are asked beforehand.
  EXPECT_TRUE(recorder->WhoGot(NotifyClearRelation).empty());
}

}  // namespace
}  // namespace qds
