/*
 * Checks how qArrayServer deals with failure: a filter block that raises makes a move return
 * false, the error is recorded on the server with a status label, and Error then hands it to a
 * client. The tests drive this path from GoTop first, then call Error, dd_CreateErrorInfo and
 * dd_CreateErrorObject directly to pin each stage. A shared recorder logs what the watched clients
 * receive, so clients have to be registered before the failing call. The last tests cover named
 * properties, Info codes and field validation, partly through late-bound sends.
 */
#include <string>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/string_functions.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::AsErrorObject;
using testing::RaisedBy;
using testing::StandardData;

class ArrayServerErrorsTest : public ArrayServerTest {
 protected:
  // A filter block that raises a data type error with `text`.
  static Usual FailingFilter(const std::string& text = "the filter failed") {
    // The text is captured by value because the block runs later, during a move, when the
    // parameter no longer exists.
    return MakeBlock([text](Args) -> Usual { return RaiseError(EG_DATATYPE, text, "FILTER"); });
  }

  // Reads the label through its late-bound instance variables, so the tests also fix the member
  // names that callers see.
  static std::string Text(const Usual& label, const char* member) {
    return IVarGet(label, Symbol(member)).ToStdString();
  }
};

// ---- The protocol end to end ----

TEST_F(ArrayServerErrorsTest, AFilterFailingInGoTopIsRecordedAndHandedToTheFirstClientOnce) {
  Ref<qArrayServer> s = Make(StandardData(3));
  Watch(s, "first", {}, true);
  Watch(s, "second", {}, true);
  s->uFilterBlock = FailingFilter();
  // The error raised in the filter does not escape the move; the caller learns of it from the
  // false result and the recorded state.
  EXPECT_FALSE(s->GoTop());
  EXPECT_TRUE(s->lErrorFlag);
  Usual info = s->ErrInfo();
  Error* e = AsErrorObject(info);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->genCode.AsLong(), EG_DATATYPE);
  EXPECT_EQ(e->description.AsString(), "the filter failed");
  // Subsystem and function symbol name the server and its operation, not the "FILTER" passed when
  // the block raised, because Error writes its own values into the object.
  EXPECT_EQ(e->subSystem.AsString(), "QARRAYSERVER");
  EXPECT_EQ(e->funcSym.AsSymbol(), Symbol("GOTOP"));
  std::vector<Usual> received = recorder->Errors("first");
  ASSERT_EQ(received.size(), 1u);
  // Compares object identity: the client gets the very object that ErrInfo returns, not a copy.
  EXPECT_EQ(received[0].AsObject(), info.AsObject());
  EXPECT_TRUE(recorder->Errors("second").empty());
  // The failed move sends no movement notification.
  EXPECT_EQ(recorder->Codes("first"), (std::vector<int>{NotifyIntentToMove}));
  ASSERT_TRUE(s->uStatusLabel.IsObject());
  // Recorded before Error names the operation: the label carries the code.
  EXPECT_EQ(Text(s->uStatusLabel, "Caption"), "33");
}

TEST_F(ArrayServerErrorsTest, ALaterSuccessfulGoTopClearsTheFlag) {
  Ref<qArrayServer> s = Make(StandardData(3));
  s->uFilterBlock = FailingFilter();
  EXPECT_FALSE(s->GoTop());
  ASSERT_TRUE(s->ErrInfo().AsObject());
  // Removing the block takes away the cause of the failure, so the next move can succeed and reset
  // the flag.
  s->uFilterBlock = Usual();
  EXPECT_TRUE(s->GoTop());
  EXPECT_FALSE(s->lErrorFlag);
  // With the flag down, ErrInfo answers a null object, not nil: IsObject is true while AsObject is
  // nullptr. Callers must test the pointer, not the type.
  Usual info = s->ErrInfo();
  EXPECT_TRUE(info.IsObject());
  EXPECT_EQ(info.AsObject(), nullptr);
  EXPECT_TRUE(s->oErrInfo.IsObject());  // the object stays until replaced
  // Late-bound access has to go through the same flag check; reading the stored oErrInfo directly
  // would still give the old error.
  EXPECT_EQ(IVarGet(Usual(s), Symbol("ErrInfo")).AsObject(), nullptr);
}

TEST_F(ArrayServerErrorsTest, WithoutClientsAnErrorIsOnlyRecorded) {
  Ref<qArrayServer> s = Make(StandardData(2));
  s->uFilterBlock = FailingFilter();
  EXPECT_FALSE(s->GoTop());
  EXPECT_NE(AsErrorObject(s->ErrInfo()), nullptr);
  EXPECT_TRUE(s->uStatusLabel.IsObject());
}

TEST_F(ArrayServerErrorsTest, AFirstClientWithoutErrorMethodMeansNobodyIsTold) {
  Ref<qArrayServer> s = Make(StandardData(2));
  // Registered without an Error method. Since only the first client is considered, the server does
  // not go on to "handler", even though that one could take the error.
  Watch(s, "plain");
  Watch(s, "handler", {}, true);
  s->uFilterBlock = FailingFilter();
  EXPECT_FALSE(s->GoTop());
  EXPECT_TRUE(recorder->Errors("handler").empty());
  EXPECT_TRUE(s->lErrorFlag);
}

TEST_F(ArrayServerErrorsTest, ABreakValueInsteadOfAnErrorReachesTheClientAsAnErrorObject) {
  Ref<qArrayServer> s = Make(StandardData(2));
  Watch(s, "c", {}, true);
  s->uFilterBlock = MakeBlock([](Args) -> Usual { Break(Usual("stop")); });
  EXPECT_FALSE(s->GoTop());
  // The recorded value stays the raw break value "stop"; only the client's copy of the news is
  // wrapped in an error object, here with code 53.
  EXPECT_EQ(s->ErrInfo().AsString(), "stop");
  std::vector<Usual> received = recorder->Errors("c");
  ASSERT_EQ(received.size(), 1u);
  Error* e = AsErrorObject(received[0]);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->genCode.AsLong(), 53);
  EXPECT_EQ(e->funcSym.AsSymbol(), Symbol("GOTOP"));
}

// ---- Error ----

TEST_F(ArrayServerErrorsTest, ErrorReplacesAnArgumentThatIsNoErrorObject) {
  // The letter is the type of the rejected argument as it appears in the description, for example
  // 'N' for the number 7 and 'U' for nil.
  const struct {
    Usual argument;
    char letter;
  } cases[] = {{Usual("oops"), 'C'}, {Usual(7), 'N'}, {Usual(), 'U'}, {Arr({}), 'A'}, {Usual(true), 'L'}};
  for (const auto& c : cases) {
    Ref<qArrayServer> s = Make(StandardData(1));
    Watch(s, "c", {}, true);
    // Drops whatever was logged during setup, so the count below covers the Error call alone.
    recorder->calls.clear();
    EXPECT_EQ(s->Error(c.argument, Usual(Symbol("SEEK"))).AsObject(), s.get());
    std::vector<Usual> received = recorder->Errors("c");
    ASSERT_EQ(received.size(), 1u);
    Error* e = AsErrorObject(received[0]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->genCode.AsLong(), 53);
    EXPECT_EQ(e->description.AsString(),
              std::string("Fehler im ErrorHandler\r\nArgument: ") + c.letter + "\r\nErwartet: Error-Objekt");
    EXPECT_EQ(e->subSystem.AsString(), "QARRAYSERVER");
    EXPECT_EQ(e->funcSym.AsSymbol(), Symbol("SEEK"));
  }
}

TEST_F(ArrayServerErrorsTest, ErrorWithoutAMethodSymbolNamesUnknown) {
  Ref<qArrayServer> s = Make(StandardData(1));
  // Only a real symbol is accepted as the method. The string "GOTOP" is not converted, so it ends
  // as UNKNOWN just like nil and 3.
  for (const Usual& method : {Usual(), Usual("GOTOP"), Usual(3)}) {
    Ref<Error> error = MakeError(EG_ARG, "x");
    s->Error(Usual(error), method);
    // The caller's own error object is filled in place, which is why it can be inspected after the
    // call without any client.
    EXPECT_EQ(error->funcSym.AsSymbol(), Symbol("UNKNOWN"));
    EXPECT_EQ(error->subSystem.AsString(), "QARRAYSERVER");
  }
}

TEST_F(ArrayServerErrorsTest, TheClientSeesMethodSelfAndTheRecordedErrorDoesNotKeepTheServer) {
  Ref<qArrayServer> s = Make(StandardData(2));
  Object* seenSelf = nullptr;
  auto client = MakeRef<ScriptObject>();
  client->SetMethod(Symbol("Error"), MakeBlock([&seenSelf](Args a) -> Usual {
                      // The error is the argument at index 1. Its methodSelf must be read while
                      // the handler runs, because the server does not keep that reference
                      // afterwards.
                      if (Error* e = AsErrorObject(a[1])) seenSelf = e->methodSelf.AsObject();
                      return Usual();
                    }));
  s->RegisterClient(Usual(client));
  s->uFilterBlock = FailingFilter();
  EXPECT_FALSE(s->GoTop());
  EXPECT_EQ(seenSelf, s.get());
  // Only the local s may hold the server. If the recorded error still pointed back through
  // methodSelf, server and error would own each other and reference counting could never free
  // them.
  EXPECT_EQ(s->RefCount(), 1u);
}

// The guard is shared by all servers, not kept per server: while a's client handles an error, an
// error on b is dropped before it reaches b's client.
TEST_F(ArrayServerErrorsTest, ErrorsRaisedWhileAnErrorIsHandledAreDropped) {
  Ref<qArrayServer> a = Make(StandardData(1));
  Ref<qArrayServer> b = Make(StandardData(1));
  Watch(b, "b", {}, true);
  int handled = 0;
  auto client = MakeRef<ScriptObject>();
  Ref<qArrayServer> other = b;
  client->SetMethod(Symbol("Error"), MakeBlock([&handled, other](Args) -> Usual {
                      ++handled;
                      // Another server's error while this one is being shown.
                      other->Error(Usual(MakeError(EG_ARG, "nested")), Usual(Symbol("SKIP")));
                      return Usual();
                    }));
  a->RegisterClient(Usual(client));
  a->Error(Usual(MakeError(EG_ARG, "outer")), Usual(Symbol("GOTOP")));
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(recorder->Errors("b").empty());
  // The guard ends with the handler: the next error goes through.
  b->Error(Usual(MakeError(EG_ARG, "later")), Usual(Symbol("SKIP")));
  EXPECT_EQ(recorder->Errors("b").size(), 1u);
  // Replaces the block, which owns a counted reference to b through its captured Ref.
  client->SetMethod(Symbol("Error"), Usual());
}

TEST_F(ArrayServerErrorsTest, AHandlerThatRaisesDoesNotLeaveTheGuardSet) {
  Ref<qArrayServer> a = Make(StandardData(1));
  auto client = MakeRef<ScriptObject>();
  client->SetMethod(Symbol("Error"), MakeBlock([](Args) -> Usual { return RaiseError(EG_ARG, "handler fails"); }));
  a->RegisterClient(Usual(client));
  // An error raised inside the handler travels out through Error to its caller, so the guard has
  // to be released on that exit as well.
  Ref<Error> raised = RaisedBy([&] { a->Error(Usual(MakeError(EG_ARG, "first")), Usual(Symbol("GOTOP"))); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->description.AsString(), "handler fails");
  // A second server is enough to test this because the guard is shared; were it still set, b's
  // client would receive nothing.
  Ref<qArrayServer> b = Make(StandardData(1));
  Watch(b, "b", {}, true);
  b->Error(Usual(MakeError(EG_ARG, "second")), Usual(Symbol("GOTOP")));
  EXPECT_EQ(recorder->Errors("b").size(), 1u);
}

// ---- __CreateErrorInfo ----

TEST_F(ArrayServerErrorsTest, CreateErrorInfoBuildsTheStatusText) {
  // Each part of the tail appears only when it applies: a general code other than 0, an OS code
  // other than 0, and a message that is a string. Codes 33 and 2 with "details" give all three
  // parts in that order, while the number 12 as message adds nothing.
  const struct {
    int genCode, osCode;
    Usual message;
    std::string tail;
  } cases[] = {
      {0, 0, Usual(), ""},
      {EG_DATATYPE, 0, Usual(), "\\n- " + ErrString(EG_DATATYPE) + " (33)"},
      {0, 5, Usual(), "\\n- " + DosErrString(5) + " (5)"},
      {EG_DATATYPE, 2, Usual("details"),
       "\\n- " + ErrString(EG_DATATYPE) + " (33)\\n- " + DosErrString(2) + " (2)\\n\\ndetails"},
      {0, 0, Usual(12), ""},
  };
  for (const auto& c : cases) {
    Ref<qArrayServer> s = Make(StandardData(1));
    // Both name and description are set to show that the description wins: the status text says
    // "Customer table", not "Customers".
    s->oHyperLabel = Usual(MakeHyperLabel(Usual("Customers"), Usual("Customer table")));
    Ref<Error> error = MakeError(c.genCode, "d");
    error->osCode = Usual(c.osCode);
    error->funcSym = Usual(Symbol("SETFILTER"));
    EXPECT_EQ(s->dd_CreateErrorInfo(Usual(error), c.message).AsObject(), s.get());
    EXPECT_TRUE(s->lErrorFlag);
    EXPECT_EQ(s->ErrInfo().AsObject(), error.get());
    const std::string description = Text(s->uStatusLabel, "Description");
    EXPECT_EQ(description, "QARRAYSERVER: Customer table" + c.tail);
    EXPECT_EQ(description.find('\n'), std::string::npos);  // backslash and n, not a line break
    EXPECT_EQ(IVarGet(s->uStatusLabel, Symbol("NameSym")).AsSymbol(), Symbol("SETFILTER"));
    // Unlike the description, the caption also shows a zero code, as "0".
    EXPECT_EQ(Text(s->uStatusLabel, "Caption"), std::to_string(c.genCode));
  }
}

TEST_F(ArrayServerErrorsTest, CreateErrorInfoWithoutAnErrorNamesItUnknown) {
  Ref<qArrayServer> s = Make(StandardData(1));
  s->dd_CreateErrorInfo(Usual(), Usual("what happened"));
  EXPECT_TRUE(s->lErrorFlag);
  EXPECT_EQ(Text(s->uStatusLabel, "Name"), "Unknown");
  EXPECT_EQ(Text(s->uStatusLabel, "Caption"), "");
  EXPECT_EQ(Text(s->uStatusLabel, "Description"), "QARRAYSERVER: QARRAYSERVER\\n\\nwhat happened");
  // A null object counts as no error, just as nil does. The description is built anew on each
  // call, so the earlier message is gone.
  s->dd_CreateErrorInfo(Usual::NullObject(), Usual());
  EXPECT_EQ(Text(s->uStatusLabel, "Description"), "QARRAYSERVER: QARRAYSERVER");
}

TEST_F(ArrayServerErrorsTest, TheServerNameFallsBackToTheLabelNameThenToNothing) {
  Ref<qArrayServer> s = Make(StandardData(1));
  s->oHyperLabel = Usual(MakeHyperLabel(Usual("Stock"), Usual("")));
  s->dd_CreateErrorInfo(Usual(), Usual());
  EXPECT_EQ(Text(s->uStatusLabel, "Description"), "QARRAYSERVER: Stock");
  // Without a label the server name is left out, but the prefix with its colon and space remains.
  s->oHyperLabel = Usual::NullObject();
  s->dd_CreateErrorInfo(Usual(), Usual());
  EXPECT_EQ(Text(s->uStatusLabel, "Description"), "QARRAYSERVER: ");
}

TEST_F(ArrayServerErrorsTest, CreateErrorObjectFillsWhatItIsGiven) {
  Ref<qArrayServer> s = Make(StandardData(1));
  Usual e1 = s->dd_CreateErrorObject(Usual(Symbol("CONVERTFIELDNAME")), Usual(Symbol("COPYSTRUCTURE")),
                                     Usual("Field name could not be converted into an unique name"));
  Error* first = AsErrorObject(e1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->methodSelf.AsObject(), s.get());
  EXPECT_EQ(first->funcSym.AsSymbol(), Symbol("CONVERTFIELDNAME"));
  EXPECT_EQ(first->callFuncSym.AsSymbol(), Symbol("COPYSTRUCTURE"));
  EXPECT_EQ(first->description.AsString(), "Field name could not be converted into an unique name");
  EXPECT_EQ(first->osCode.AsLong(), 0);

  // The late-bound name starts with two underscores where the C++ method has dd_. The string
  // "notasymbol" is not converted and leaves a null symbol, and the fourth argument, 5, lands in
  // osCode.
  Usual e2 = SendWith(Usual(s), Symbol("__CreateErrorObject"), Usual("notasymbol"), Usual(), 5);
  Error* second = AsErrorObject(e2);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->funcSym.AsSymbol().IsNull());
  EXPECT_TRUE(second->callFuncSym.AsSymbol().IsNull());
  EXPECT_EQ(second->osCode.AsLong(), 5);
  EXPECT_EQ(second->description.AsString(), "");
  // Each error refers to the server through methodSelf; clearing it drops that reference before
  // the locals go away.
  second->methodSelf = Usual();
  first->methodSelf = Usual();
}

// ---- Properties ----

TEST_F(ArrayServerErrorsTest, PropertiesArePairsInCreationOrder) {
  Ref<qArrayServer> s = Make(StandardData(1));
  const Usual color(Symbol("COLOR")), size(Symbol("SIZE"));
  EXPECT_TRUE(s->PropertyPut(color, Usual("red")));
  EXPECT_TRUE(s->PropertyPut(size, Usual(3)));
  // Putting an existing name replaces the value in its pair, so the size stays 2 and COLOR keeps
  // index 0.
  EXPECT_TRUE(s->PropertyPut(color, Usual("blue")));
  ASSERT_EQ(s->aProperties->Size(), 2u);
  EXPECT_EQ(s->aProperties->items[0].AsArray()->items[0].AsSymbol(), Symbol("COLOR"));
  EXPECT_EQ(s->PropertyGet(color, Usual()).AsString(), "blue");
  // The second argument is the answer for an unknown name; when it is nil, a missing property
  // cannot be told from a nil one, which is what PropertyExist is for.
  EXPECT_EQ(s->PropertyGet(Usual(Symbol("WEIGHT")), Usual(99)).AsLong(), 99);
  EXPECT_TRUE(s->PropertyGet(Usual(Symbol("WEIGHT")), Usual()).IsNil());
  EXPECT_FALSE(s->PropertyDelete(Usual(Symbol("WEIGHT"))));
  EXPECT_TRUE(s->PropertyDelete(color));
  // Deleting shrinks the array instead of leaving an empty slot.
  ASSERT_EQ(s->aProperties->Size(), 1u);
  EXPECT_FALSE(s->PropertyExist(color));
  EXPECT_TRUE(s->PropertyExist(Usual("size")));  // converted to a symbol first
  EXPECT_TRUE(s->PropertyExist(size));
}

TEST_F(ArrayServerErrorsTest, PropertiesLateBound) {
  Usual s(Make(StandardData(1)));
  // Goes through method lookup by symbol, so it checks that the property methods are registered
  // and pass arguments and defaults on as the direct calls do.
  EXPECT_TRUE(SendWith(s, Symbol("PropertyPut"), Usual(Symbol("A")), 1).AsLogic());
  EXPECT_EQ(SendWith(s, Symbol("PropertyGet"), Usual(Symbol("A"))).AsLong(), 1);
  EXPECT_EQ(SendWith(s, Symbol("PropertyGet"), Usual(Symbol("B")), "dflt").AsString(), "dflt");
  EXPECT_TRUE(SendWith(s, Symbol("PropertyExist"), "a").AsLogic());
  EXPECT_TRUE(SendWith(s, Symbol("PropertyDelete"), Usual(Symbol("A"))).AsLogic());
  EXPECT_FALSE(SendWith(s, Symbol("PropertyExist"), Usual(Symbol("A"))).AsLogic());
}

// ---- Info and FieldValidate ----

TEST_F(ArrayServerErrorsTest, InfoCodes) {
  Ref<qArrayServer> s = Make(StandardData(2));
  s->cFilter = Usual("Qty > 1");
  s->dd_GoTo(Usual(9));
  // Code 28 returns the filter text set above. Codes without an answer, such as 29 and 0, give
  // nil, and so does the string "25", since codes are not converted from text.
  const struct {
    Usual code;
    Usual expected;
  } cases[] = {{Usual(25), Usual(true)},      {Usual(26), Usual(false)}, {Usual(27), Usual(true)},
               {Usual(28), Usual("Qty > 1")}, {Usual(30), Usual(6)},     {Usual(29), Usual()},
               {Usual(0), Usual()},           {Usual("25"), Usual()}};
  for (const auto& c : cases) {
    Usual got = s->Info(c.code);
    // The type is compared on its own so that a nil in place of false, or the reverse, shows up
    // clearly in the failure output.
    EXPECT_EQ(got.Type(), c.expected.Type()) << AsString(c.code);
    EXPECT_TRUE(ExactEquals(got, c.expected)) << AsString(c.code);
  }
}

TEST_F(ArrayServerErrorsTest, FieldValidateLetsMemoFieldsHoldArrays) {
  Ref<qArrayServer> s = Make(StandardData(1));
  // Fields may be given by name or by position counted from 1. An array is accepted for "memo" but
  // refused for "name"; an unknown name and position 0 are refused whatever the value.
  const struct {
    Usual field, value;
    bool accepted;
  } cases[] = {
      {Usual("memo"), Arr({1, 2}), true}, {Usual("name"), Arr({1}), false}, {Usual("none"), Usual("x"), false},
      {Usual(0), Usual(), false},         {Usual(1), Usual("abc"), true},   {Usual(6), Usual(5), true},
  };
  for (const auto& c : cases) EXPECT_EQ(s->FieldValidate(c.field, c.value), c.accepted);
  Usual memo = Arr({Usual("line")});
  s->FieldPut(Usual("memo"), memo);
  // The same array comes back, not a copy, so a later change to memo would also show in the field.
  EXPECT_EQ(s->FieldGet(Usual("memo")).AsArray(), memo.AsArray());
}

}  // namespace
}  // namespace qds
