/*
 * Checks how a server spreads notification codes to its clients and to related child servers, and
 * how relations are cleared. Consent requests go to the clients first and then to the children,
 * and a refusal stops the round. Movement codes also reposition each child in use from the
 * parent's current record. A suspension count silences all this until it is back at zero. Children
 * are mostly script objects that log the messages they get, so a test can compare exact sequences,
 * while a recorder does the same for clients.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/runtime/codeblock.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::StandardData;
using testing::Veto;

// A stand-in child server that logs the messages a parent sends it.
struct ChildLog {
  // One entry for each message, with the first argument in brackets if there is one, such as
  // "Notify(2)" or "Close".
  std::vector<std::string> messages;
};

// The used flag is what the child answers to Used, and notifyAnswer is its reply to Notify, where
// FALSE refuses consent and the default NIL does not.
Usual MakeLoggingChild(const std::shared_ptr<ChildLog>& log, bool used = true, Usual notifyAnswer = Usual()) {
  auto child = MakeRef<ScriptObject>();
  // The blocks hold the log weakly, so a message that arrives after the log is gone is dropped.
  std::weak_ptr<ChildLog> weak = log;
  auto logged = [weak](std::string name, Usual answer = Usual()) {
    return MakeBlock([weak, name, answer](Args a) -> Usual {
      if (auto l = weak.lock()) {
        std::string entry = name;
        // Argument 0 is the receiving object, so a count above 1 means a real argument. It is
        // logged as a whole number, which requires a numeric one.
        if (a.PCount() > 1) entry += "(" + std::to_string(a[1].AsLong()) + ")";
        l->messages.push_back(entry);
      }
      return answer;
    });
  };
  child->SetMethod(Symbol("Notify"), logged("Notify", notifyAnswer));
  child->SetMethod(Symbol("Seek"), logged("Seek"));
  child->SetMethod(Symbol("GoBottom"), logged("GoBottom"));
  child->SetMethod(Symbol("Skip"), logged("Skip"));
  child->SetMethod(Symbol("Close"), logged("Close"));
  child->SetMethod(Symbol("SuspendNotification"), logged("Suspend"));
  child->SetMethod(Symbol("ResetNotification"), logged("Reset"));
  // Not logged, so the parent's checks for use do not appear in the expected sequences.
  child->SetMethod(Symbol("Used"), MakeBlock([used](Args) { return Usual(used); }));
  return Usual(child);
}

class ArrayServerNotifyTest : public ArrayServerTest {
 protected:
  // Relates `child` to `parent` with a block giving the parent's Qty.
  static void Relate(const Ref<qArrayServer>& parent, const Usual& child, bool closeChild = false,
                     const char* text = "Server:Qty") {
    // The parent arrives as argument 0, and its field 3 becomes the value the child is asked to
    // seek.
    Usual block = MakeBlock([](Args a) { return static_cast<qArrayServer*>(a[0].AsObject())->FieldGet(Usual(3)); });
    // A relation is an array of child, expression text, key block and close flag. Adding it
    // directly avoids the notifications that setting a relation could send.
    parent->aRelations->items.push_back(Arr({child, text, block, closeChild}));
    // The count is kept beside the array and must match its size after each direct change.
    parent->nRelationCount = static_cast<uint32_t>(parent->aRelations->Size());
  }
};

TEST_F(ArrayServerNotifyTest, SuspendedConsentAsksNobody) {
  Ref<qArrayServer> s = Make(StandardData(2));
  Watch(s, "refuser", Veto);
  EXPECT_EQ(s->SuspendNotification(), 1);
  EXPECT_EQ(s->SuspendNotification(), 2);
  // While suspended, consent is granted without asking, even though the watching client would
  // refuse.
  EXPECT_TRUE(s->Notify(NotifyIntentToMove).AsLogic());
  s->Notify(NotifyRecordChange);
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_EQ(s->ResetNotification(), 1);
  // One reset takes the count from 2 to 1, which still suspends. The second brings it to 0, and
  // the refusal is heard.
  EXPECT_TRUE(s->Notify(NotifyIntentToMove).AsLogic());
  EXPECT_EQ(s->ResetNotification(), 0);
  EXPECT_FALSE(s->Notify(NotifyIntentToMove).AsLogic());
  EXPECT_EQ(recorder->Codes("refuser"), (std::vector<int>{NotifyIntentToMove}));
}

TEST_F(ArrayServerNotifyTest, AnUnmatchedResetDoesNotSilenceTheClients) {
  Ref<qArrayServer> s = Make(StandardData(1));
  Watch(s, "c");
  // The count stops at 0 instead of going to -1, so the next code still gets through.
  EXPECT_EQ(s->ResetNotification(), 0);
  s->Notify(NotifyDelete);
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyDelete}));
  EXPECT_EQ(IVarGet(Usual(s), Symbol("SuspendNotificationCount")).AsLong(), 0);
}

TEST_F(ArrayServerNotifyTest, ConsentOfClientsThenChildren) {
  auto log = std::make_shared<ChildLog>();
  Ref<qArrayServer> s = Make(StandardData(2));
  Watch(s, "nil-answer");  // answers NIL: no veto
  // The client has no objection, but the child's FALSE is enough to refuse the move.
  Relate(s, MakeLoggingChild(log, true, Usual(false)));
  EXPECT_FALSE(s->Notify(NotifyIntentToMove).AsLogic());
  EXPECT_EQ(recorder->Codes("nil-answer"), (std::vector<int>{NotifyIntentToMove}));
  EXPECT_EQ(log->messages, (std::vector<std::string>{"Notify(2)"}));

  // A client's veto means the children are not asked.
  log->messages.clear();
  Watch(s, "refuser", Veto);
  EXPECT_FALSE(s->Notify(NotifyIntentToMove).AsLogic());
  EXPECT_TRUE(log->messages.empty());
}

TEST_F(ArrayServerNotifyTest, RelationChangeReachesClientsAsFileChangeThenRelationChange) {
  Ref<qArrayServer> s = Make(StandardData(1));
  Watch(s, "c");
  s->Notify(NotifyRelationChange);
  // One call delivers two codes, in this order, and suspension holds back both.
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyFileChange, NotifyRelationChange}));
  recorder->calls.clear();
  s->SuspendNotification();
  s->Notify(NotifyRelationChange);
  EXPECT_TRUE(recorder->calls.empty());
  s->ResetNotification();
}

TEST_F(ArrayServerNotifyTest, MovementCodesPositionTheChildrenAroundTheClients) {
  auto log = std::make_shared<ChildLog>();
  Ref<qArrayServer> s = Make(StandardData(3));
  Relate(s, MakeLoggingChild(log));
  // Quantities equal record numbers in this data, so standing on record 2 makes the children seek
  // 2.
  s->dd_GoTo(Usual(2));
  for (int code : {NotifyRecordChange, NotifyGoTop, NotifyGoBottom}) {
    log->messages.clear();
    s->Notify(code);
    // The child is silenced while it is positioned and told once afterwards. Its own seek
    // therefore notifies nobody halfway, and the child receives the same code 20 for all three
    // parent codes.
    EXPECT_EQ(log->messages, (std::vector<std::string>{"Suspend", "Seek(2)", "Reset", "Notify(20)"})) << code;
  }
  // Append and file change tell the children twice.
  log->messages.clear();
  s->Notify(NotifyFileChange);
  EXPECT_EQ(log->messages, (std::vector<std::string>{"Notify(20)", "Suspend", "Seek(2)", "Reset", "Notify(20)"}));
  // Other codes leave the children alone.
  log->messages.clear();
  s->Notify(NotifyDelete);
  s->Notify(NotifyFieldChange, Usual(Symbol("QTY")));
  EXPECT_TRUE(log->messages.empty());
}

TEST_F(ArrayServerNotifyTest, OnThePhantomRecordChildrenGoToTheirEndOfFile) {
  auto log = std::make_shared<ChildLog>();
  auto idle = std::make_shared<ChildLog>();
  Ref<qArrayServer> s = Make(StandardData(2));
  Relate(s, MakeLoggingChild(log));
  Relate(s, MakeLoggingChild(idle, false));
  // Position 3 of 2 records is past the end, where there is no key to seek. The child is sent to
  // its last record and one further, which is its own end of file.
  s->dd_GoTo(Usual(3));
  s->dd_UpdateRelations(Usual(Symbol("SYNCHRONIZE")));
  EXPECT_EQ(log->messages, (std::vector<std::string>{"Suspend", "GoBottom", "Skip(1)", "Reset"}));
  EXPECT_TRUE(idle->messages.empty());  // a child not in use is not positioned
  log->messages.clear();
  s->dd_UpdateRelations(Usual(Symbol("OTHER")));
  EXPECT_TRUE(log->messages.empty());
  // NIL works like SYNCHRONIZE and gives the same four messages, while an unknown symbol positions
  // nothing.
  EXPECT_TRUE(s->dd_UpdateRelations(Usual()).AsLogic());
  EXPECT_EQ(log->messages.size(), 4u);
}

TEST_F(ArrayServerNotifyTest, SuspensionTravelsDownTheRelations) {
  auto log = std::make_shared<ChildLog>();
  Ref<qArrayServer> s = Make(StandardData(1));
  Relate(s, MakeLoggingChild(log));
  s->SuspendNotification();
  s->ResetNotification();
  // Both calls are forwarded, so a child is suspended exactly as often as its parent and the
  // counts stay balanced.
  EXPECT_EQ(log->messages, (std::vector<std::string>{"Suspend", "Reset"}));
}

TEST_F(ArrayServerNotifyTest, ClearRelationNotificationEndsTheSelection) {
  Ref<qArrayServer> s = Make(StandardData(1));
  Watch(s, "c");
  int destructed = 0;
  auto selection = MakeRef<ScriptObject>();
  selection->SetMethod(Symbol("Destruct"), MakeBlock([&destructed](Args) -> Usual {
                         ++destructed;
                         return Usual();
                       }));
  // Clearing the relation must destruct the selection once and detach it, and the clients still
  // receive the code.
  s->oSelection = Usual(selection);
  s->Notify(NotifyClearRelation);
  EXPECT_EQ(destructed, 1);
  EXPECT_EQ(s->oSelection.AsObject(), nullptr);
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyClearRelation}));
}

TEST_F(ArrayServerNotifyTest, TheSelectionDecidesBoFAndEoF) {
  Ref<qArrayServer> s = Make(StandardData(2));
  auto selection = MakeRef<ScriptObject>();
  s->oSelection = Usual(selection);
  // With a selection attached, its Status replaces the server's own flags: -1 is BoF, 1 is EoF, -2
  // is both and 0 is neither.
  const struct {
    int status;
    bool bof, eof;
  } cases[] = {{0, false, false}, {-1, true, false}, {1, false, true}, {-2, true, true}};
  for (const auto& c : cases) {
    IVarPut(s->oSelection, Symbol("Status"), Usual(c.status));
    EXPECT_EQ(s->BoF(), c.bof) << c.status;
    EXPECT_EQ(s->EoF(), c.eof) << c.status;
  }
  // The stub selection has no methods, so it is taken off before the server is torn down.
  s->oSelection = Usual::NullObject();
}

TEST_F(ArrayServerNotifyTest, ClearRelationByNumberChildOrAll) {
  auto a = std::make_shared<ChildLog>(), b = std::make_shared<ChildLog>(), c = std::make_shared<ChildLog>();
  Ref<qArrayServer> s = Make(StandardData(1));
  Relate(s, MakeLoggingChild(a), true, "A");
  Relate(s, MakeLoggingChild(b, true), false, "B");
  Relate(s, MakeLoggingChild(c, false), true, "C");
  // Every clearing asks for consent first, children included (Notify(2)).
  EXPECT_TRUE(s->ClearRelation(Usual(2)));
  EXPECT_EQ(s->nRelationCount, 2u);
  // Numbers given to ClearRelation count from 1. Removing the second relation moves C from index 2
  // to index 1.
  EXPECT_EQ(s->aRelations->items[1].AsArray()->items[1].AsString(), "C");
  // The child is asked for consent, then told with code 25. There is no Close because its close
  // flag is false.
  EXPECT_EQ(b->messages, (std::vector<std::string>{"Notify(2)", "Notify(25)"}));
  // A number out of range, a server that is not related and an expression text all answer FALSE
  // and leave the relations as they were.
  EXPECT_FALSE(s->ClearRelation(Usual(5)));
  Ref<qArrayServer> stranger = Make(StandardData(1));
  EXPECT_FALSE(s->ClearRelation(Usual(stranger)));
  EXPECT_FALSE(s->ClearRelation(Usual("A")));
  EXPECT_EQ(s->nRelationCount, 2u);

  // The earlier clearing also asked these children for consent, so their logs are emptied before
  // the next one.
  a->messages.clear();
  c->messages.clear();
  EXPECT_TRUE(s->ClearRelation(Usual()));
  EXPECT_EQ(s->nRelationCount, 0u);
  EXPECT_EQ(s->aRelations->Size(), 0u);
  // NIL clears every relation. This child's close flag is true, so it is closed after being told.
  EXPECT_EQ(a->messages, (std::vector<std::string>{"Notify(2)", "Notify(25)", "Close"}));
  // Not in use: asked for consent, but neither told nor closed.
  EXPECT_EQ(c->messages, (std::vector<std::string>{"Notify(2)"}));
}

TEST_F(ArrayServerNotifyTest, ClearRelationOfAChildServerAndChildren) {
  Ref<qArrayServer> s = Make(StandardData(1));
  Ref<qArrayServer> child = Make(StandardData(1));
  Relate(s, Usual(child), true);
  // A relation without a child object is left out of Children, which therefore lists one server.
  Relate(s, Usual::NullObject());
  Usual children = s->Children();
  ASSERT_EQ(children.AsArray()->Size(), 1u);
  EXPECT_EQ(children.AsArray()->items[0].AsObject(), child.get());
  EXPECT_TRUE(s->ClearRelation(Usual(child)));
  // The close flag given to Relate makes ClearRelation close the real child too.
  EXPECT_FALSE(child->Used());
  EXPECT_EQ(IVarGet(Usual(s), Symbol("Children")).AsArray()->Size(), 0u);
}

TEST_F(ArrayServerNotifyTest, ClearRelationAsksForConsent) {
  Ref<qArrayServer> s = Make(StandardData(1));
  Relate(s, Usual(Make(StandardData(1))));
  Watch(s, "refuser", Veto);
  // A refusing client leaves the relation in place.
  EXPECT_FALSE(s->ClearRelation(Usual()));
  EXPECT_EQ(s->nRelationCount, 1u);
}

TEST_F(ArrayServerNotifyTest, CloseClearsTheRelationsAndEndsTheSelection) {
  Ref<qArrayServer> parent = Make(StandardData(1));
  Ref<qArrayServer> s = Make(StandardData(2));
  Ref<qArrayServer> grandChild = Make(StandardData(1));
  Relate(s, Usual(grandChild), true);
  // A selection whose parent clears the relation to this server.
  std::vector<std::string> calls;
  auto selection = MakeRef<ScriptObject>();
  selection->SetMethod(Symbol("Destruct"), MakeBlock([&calls](Args) -> Usual {
                         calls.push_back("Destruct");
                         return Usual();
                       }));
  IVarPut(Usual(selection), Symbol("SelectionServer"), Usual(parent));
  // Closing must also cut the link from above, so the parent named by the selection gets a
  // relation to this server.
  parent->aRelations->items.push_back(Arr({Usual(s), "", Usual(), false}));
  parent->nRelationCount = 1;
  s->oSelection = Usual(selection);
  // Close works in both directions: the parent loses its relation to this server, the selection is
  // destructed and detached, and this server's own relation is cleared, which closes the
  // grandchild through its close flag.
  EXPECT_TRUE(s->Close());
  EXPECT_EQ(parent->nRelationCount, 0u);
  EXPECT_FALSE(calls.empty());
  EXPECT_EQ(s->oSelection.AsObject(), nullptr);
  EXPECT_EQ(s->nRelationCount, 0u);
  EXPECT_FALSE(grandChild->Used());
  // Clears the stub's link to the parent before the locals are destroyed.
  IVarPut(Usual(selection), Symbol("SelectionServer"), Usual());
}

}  // namespace
}  // namespace qds
