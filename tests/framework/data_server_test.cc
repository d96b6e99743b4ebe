/*
 * Exercises the base data server without any table behind it: its list of clients, the notices it
 * sends them, and its field descriptions. Recording clients are registered on the server, a notice
 * is sent, and the shared recorder then shows who was told and in what order. An intent to move is
 * a question that a client can refuse, while the other notices are plain announcements. Tests that
 * need fields add them by hand, because a new server has none.
 */
#include "host/framework/data_server.h"

#include <memory>

#include <gtest/gtest.h>

#include "host/runtime/codeblock.h"
#include "tests/framework/client_test_support.h"

namespace qds {
namespace {

using testing::HostTest;
using testing::MakeClient;
using testing::RaisedBy;
using testing::Recorder;
using testing::Veto;

class DataServerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    server = MakeRef<DataServer>();
    // Init has to run before a test uses the server, since the tests rely on the empty lists and
    // zero field count it leaves.
    server->Init(Args());
    recorder = std::make_shared<Recorder>();
  }

  // Gives the server the fields {NAME C 5}, {QTY N 3 0}.
  void AddFields() {
    server->aDataFields->items.push_back(
        Usual(MakeDataField(Usual("Name"), MakeFieldSpec(Usual("Name"), Usual("C"), Usual(5)))));
    server->aDataFields->items.push_back(
        Usual(MakeDataField(Usual("Qty"), MakeFieldSpec(Usual("Qty"), Usual("N"), Usual(3), Usual(0)))));
    // The fields were pushed straight into the array, so the count has to be set to match;
    // positions 1 and 2 are then valid.
    server->nFieldCount = 2;
  }

  Usual Self() { return Usual(server); }

  Ref<DataServer> server;
  std::shared_ptr<Recorder> recorder;
};

TEST_F(DataServerTest, InitStartsEmpty) {
  EXPECT_TRUE(server->oHyperLabel.IsObject());
  // The label is an OBJECT value holding a null pointer, which differs from the NIL in
  // uStatusLabel. Code that tests only IsObject must still check the pointer.
  EXPECT_EQ(server->oHyperLabel.AsObject(), nullptr);
  EXPECT_TRUE(server->uStatusLabel.IsNil());
  EXPECT_EQ(server->nFieldCount, 0u);
  EXPECT_EQ(server->aDataFields->Size(), 0u);
  EXPECT_EQ(server->aClients->Size(), 0u);
  EXPECT_EQ(IVarGet(Self(), Symbol("FCount")).AsLong(), 0);
}

TEST_F(DataServerTest, ClientsKeepRegistrationOrder) {
  Usual a = MakeClient(recorder, "a"), b = MakeClient(recorder, "b"), c = MakeClient(recorder, "c");
  EXPECT_TRUE(server->RegisterClient(a));
  EXPECT_TRUE(server->RegisterClient(b));
  EXPECT_TRUE(server->RegisterClient(c));
  EXPECT_TRUE(server->RegisterClient(b));  // registered already: stays where it is
  // A value that is not an object is refused without disturbing the list, which still has three
  // entries.
  EXPECT_FALSE(server->RegisterClient(Usual("not an object")));
  ASSERT_EQ(server->aClients->Size(), 3u);

  EXPECT_TRUE(server->UnRegisterClient(b));
  // The second removal finds nothing and answers FALSE. The remaining clients close up in their
  // old order, a then c.
  EXPECT_FALSE(server->UnRegisterClient(b));
  ASSERT_EQ(server->aClients->Size(), 2u);
  EXPECT_EQ(server->aClients->items[0].AsObject(), a.AsObject());
  EXPECT_EQ(server->aClients->items[1].AsObject(), c.AsObject());

  server->Notify(NotifyRecordChange);
  EXPECT_EQ(recorder->WhoGot(NotifyRecordChange), (std::vector<std::string>{"a", "c"}));
}

TEST_F(DataServerTest, IntentToMoveStopsAtTheFirstVeto) {
  server->RegisterClient(MakeClient(recorder, "first"));
  server->RegisterClient(MakeClient(recorder, "refuses", Veto));
  server->RegisterClient(MakeClient(recorder, "last"));
  EXPECT_FALSE(server->Notify(NotifyIntentToMove).AsLogic());
  // "last" is missing because the round ends at the first FALSE. "first" has been asked by then
  // and is not told that the move was refused.
  EXPECT_EQ(recorder->WhoGot(NotifyIntentToMove), (std::vector<std::string>{"first", "refuses"}));
}

TEST_F(DataServerTest, AnswersThatAreNotLogicCountAsConsent) {
  // Only a logic FALSE refuses. NIL, the number 0, a string and even the symbol FALSE let the
  // round go on, so the second client "y" is asked too.
  const Usual answers[] = {Usual(), Usual(0), Usual("no"), Usual(true), Usual(Symbol("FALSE"))};
  for (const Usual& answer : answers) {
    auto r = std::make_shared<Recorder>();
    auto s = MakeRef<DataServer>();
    s->Init(Args());
    s->RegisterClient(MakeClient(r, "x", [answer](int) { return answer; }));
    s->RegisterClient(MakeClient(r, "y"));
    EXPECT_TRUE(s->Notify(NotifyIntentToMove).AsLogic());
    EXPECT_EQ(r->WhoGot(NotifyIntentToMove).size(), 2u);
  }
}

// A server told of its own notices, directly or through other servers'
// clients, would pass each notice round for ever.
TEST_F(DataServerTest, ClientsThatWouldCloseACycleAreRefused) {
  EXPECT_FALSE(server->RegisterClient(Self()));
  Ref<DataServer> middle = MakeRef<DataServer>();
  middle->Init(Args());
  Ref<DataServer> last = MakeRef<DataServer>();
  last->Init(Args());
  ASSERT_TRUE(server->RegisterClient(Usual(middle)));
  // The chain is now server, middle, last. Registering the server on last would close it over
  // three links and on middle over two, so the search has to follow clients of clients.
  ASSERT_TRUE(middle->RegisterClient(Usual(last)));
  EXPECT_FALSE(last->RegisterClient(Self()));
  EXPECT_FALSE(middle->RegisterClient(Self()));
  EXPECT_EQ(last->aClients->Size(), 0u);
  // Not a cycle: two servers with a client in common, which hears a notice
  // directly and through the chain.
  Usual shared = MakeClient(recorder, "shared");
  EXPECT_TRUE(server->RegisterClient(shared));
  EXPECT_TRUE(last->RegisterClient(shared));
  server->Notify(NotifyRecordChange);
  EXPECT_EQ(recorder->WhoGot(NotifyRecordChange), (std::vector<std::string>{"shared", "shared"}));
  server->aClients = NewArray();
  middle->aClients = NewArray();
}

TEST_F(DataServerTest, OtherCodesReachEveryClientWhateverTheyAnswer) {
  server->RegisterClient(MakeClient(recorder, "a", [](int) { return Usual(false); }));
  server->RegisterClient(MakeClient(recorder, "b"));
  // The first client answers FALSE, yet the second is still told: for a code other than the intent
  // to move, answers are dropped and Notify returns NIL.
  EXPECT_TRUE(server->Notify(NotifyFieldChange, Usual(Symbol("NAME"))).IsNil());
  EXPECT_EQ(recorder->WhoGot(NotifyFieldChange), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(recorder->calls[0].arg.AsSymbol(), Symbol("NAME"));
  // The count covers the code and its argument; the recorder has already taken off the receiving
  // object itself.
  EXPECT_EQ(recorder->calls[0].pcount, 2u);
}

TEST_F(DataServerTest, ClientWithoutNotifyIsPassedOver) {
  // A script object with no Notify method may be registered. It raises no error, counts as consent
  // and does not stop the client behind it from being told.
  server->RegisterClient(Usual(MakeRef<ScriptObject>()));
  server->RegisterClient(MakeClient(recorder, "b"));
  EXPECT_TRUE(server->Notify(NotifyIntentToMove).AsLogic());
  server->Notify(NotifyClose);
  EXPECT_EQ(recorder->Codes("b"), (std::vector<int>{NotifyIntentToMove, NotifyClose}));
}

TEST_F(DataServerTest, ClientLeavingDuringNotifyDoesNotMakeOthersMissIt) {
  auto leaver = MakeRef<ScriptObject>();
  Ref<DataServer> s = server;
  leaver->SetMethod(Symbol("Notify"), MakeBlock([s](Args a) -> Usual {
                      // The client in a[0] is the receiver itself, so the list shrinks while the
                      // notice is going round. A loop that indexed the live list would then step
                      // over "after", which has moved into the freed place.
                      s->UnRegisterClient(a[0]);
                      return Usual();
                    }));
  server->RegisterClient(Usual(leaver));
  server->RegisterClient(MakeClient(recorder, "after"));
  server->Notify(NotifyFileChange);
  EXPECT_EQ(recorder->WhoGot(NotifyFileChange), (std::vector<std::string>{"after"}));
  EXPECT_EQ(server->aClients->Size(), 1u);
  leaver->SetMethod(Symbol("Notify"), Usual());  // the block holds the server
}

TEST_F(DataServerTest, LateBoundNotifyAndRegistration) {
  Usual client = MakeClient(recorder, "c", Veto);
  EXPECT_TRUE(SendWith(Self(), Symbol("RegisterClient"), client).AsLogic());
  EXPECT_FALSE(SendWith(Self(), Symbol("Notify"), NotifyIntentToMove).AsLogic());
  EXPECT_TRUE(SendWith(Self(), Symbol("UnRegisterClient"), client).AsLogic());
  // With the refusing client gone nobody is left to object, so the same question now gets TRUE.
  EXPECT_TRUE(SendWith(Self(), Symbol("Notify"), NotifyIntentToMove).AsLogic());
}

TEST_F(DataServerTest, FieldValidateByPositionAndName) {
  AddFields();
  // NAME holds 5 characters, so "abc" fits and "abcdef" does not, and the number 5 has the wrong
  // type. QTY holds 3 digits, so 12 fits and 1000 does not. Positions 0 and 3 lie outside 1 to 2
  // and NOPE names no field; these give FALSE rather than an error.
  const struct {
    Usual field, value;
    bool accepted;
  } cases[] = {
      {Usual(1), Usual("abc"), true},          {Usual(1), Usual("abcdef"), false}, {Usual("name"), Usual(5), false},
      {Usual(Symbol("QTY")), Usual(12), true}, {Usual(2), Usual(1000), false},     {Usual(3), Usual("x"), false},
      {Usual(0), Usual("x"), false},           {Usual("NOPE"), Usual("x"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(server->FieldValidate(c.field, c.value), c.accepted);
}

TEST_F(DataServerTest, RefusalLeavesAStatusLabel) {
  AddFields();
  EXPECT_FALSE(server->FieldValidate(Usual(1), Usual(42)));
  ASSERT_TRUE(server->uStatusLabel.IsObject());
  // The status label carries the name of the field that refused, so a caller can tell which one it
  // was.
  EXPECT_EQ(IVarGet(server->uStatusLabel, Symbol("NameSym")).AsSymbol(), Symbol("NAME"));
}

TEST_F(DataServerTest, DataFieldByPositionOrNameAndBadPosition) {
  AddFields();
  EXPECT_EQ(server->FCount(), 2);
  Usual second = server->DataField(Usual(2));
  EXPECT_EQ(IVarGet(second, Symbol("NameSym")).AsSymbol(), Symbol("QTY"));
  EXPECT_EQ(server->DataField(Usual("qty")).AsObject(), second.AsObject());
  // Unlike FieldValidate, which answers FALSE for an unknown field, DataField raises a bounds
  // error for a bad position, an unknown name and NIL.
  for (const Usual& bad : {Usual(0), Usual(3), Usual("none"), Usual()}) {
    Ref<Error> e = RaisedBy([&] { server->DataField(bad); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->genCode.AsLong(), EG_BOUND);
  }
}

TEST_F(DataServerTest, FieldNamesResolveThroughTheProvider) {
  AddFields();
  FieldProvider* provider = server->AsFieldProvider();
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->FieldPosOf(Symbol("QTY")), 2u);
  // Positions start at 1, which leaves 0 free to mean that no field has this name.
  EXPECT_EQ(provider->FieldPosOf(Symbol("PRICE")), 0u);
  // The base class has no storage: reading a field needs a FieldGet method.
  Ref<Error> e = RaisedBy([&] { provider->FieldGetAt(1); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_NOMETHOD);
}

TEST_F(DataServerTest, HyperLabelAssignAndName) {
  // Assigning a string makes a label of that name, while assigning a label object stores that very
  // object.
  IVarPut(Self(), Symbol("HyperLabel"), Usual("Customers"));
  EXPECT_EQ(IVarGet(IVarGet(Self(), Symbol("HyperLabel")), Symbol("Name")).AsString(), "Customers");
  Ref<HyperLabel> label = MakeHyperLabel(Usual(Symbol("ORDERS")));
  IVarPut(Self(), Symbol("HyperLabel"), Usual(label));
  EXPECT_EQ(server->oHyperLabel.AsObject(), label.get());
}

}  // namespace
}  // namespace qds
