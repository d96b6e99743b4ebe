/*
 * Checks objects whose methods and properties are added while the program runs. Tests create such
 * an object by class name, attach blocks by sending it SetMethod, and then send the new message or
 * assign instance variables. RecordingBlock exposes what a block receives, and ErrorOf turns a
 * raised error into a value to inspect. The last tests cover lifetime: an attached block must not
 * keep its object alive by itself, yet object and block must both survive a call that detaches
 * them.
 */
#include "host/runtime/script_object.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"

namespace qds {
namespace {

// Going through CreateInstance with the class name also tests that the class is registered.
Usual NewScriptObject() { return CreateInstance(Symbol("ScriptObject"), Args()); }

// Runs `body` and returns the error it raised through the default error block.
template <class F>
Ref<Error> ErrorOf(F&& body) {
  // This relies on an error block that throws HostError. A body that completes gives a null
  // reference, which is why callers assert on the result before they read it; other exception
  // types pass through.
  try {
    body();
  } catch (const HostError& e) {
    return e.GetError();
  }
  return Ref<Error>();
}

// A block that records the arguments it receives and answers `answer`.
Usual RecordingBlock(std::vector<std::vector<Usual>>* calls, Usual answer) {
  // The block holds a plain pointer to `calls`, so that vector must outlive each call of the
  // block, while `answer` is kept as a copy. Arguments are copied into a vector of their own and
  // can be examined after the call has ended.
  return MakeBlock([calls, answer](Args args) {
    calls->emplace_back(args.begin(), args.end());
    return answer;
  });
}

// The class name reads back in capitals and matches in lower case, since symbols ignore case.
TEST(ScriptObjectTest, CreatedByNameAsAnInstanceOfItsClass) {
  Usual o = NewScriptObject();
  ASSERT_TRUE(o.IsObject());
  EXPECT_EQ(ClassName(o).Name(), "SCRIPTOBJECT");
  EXPECT_TRUE(IsInstanceOfUsual(o, Symbol("scriptobject")));
  EXPECT_TRUE(IsMethodOf(o, Symbol("SetMethod")));
}

TEST(ScriptObjectTest, MethodGetsTheObjectThenTheMessageArguments) {
  Usual o = NewScriptObject();
  std::vector<std::vector<Usual>> calls;
  SendWith(o, Symbol("SetMethod"), Symbol("Notify"), RecordingBlock(&calls, Usual(false)));

  Usual result = SendWith(o, Symbol("notify"), 2, "arg");
  EXPECT_TRUE(result.IsLogic());
  EXPECT_FALSE(result.AsLogic());
  ASSERT_EQ(calls.size(), 1u);
  // Two arguments were sent, and the receiver comes in front of them, which makes three.
  ASSERT_EQ(calls[0].size(), 3u);
  EXPECT_EQ(calls[0][0].AsObject(), o.AsObject());
  EXPECT_EQ(calls[0][1].AsLong(), 2);
  EXPECT_EQ(calls[0][2].AsString(), "arg");
}

// The block can tell the two calls apart by the number of arguments alone: the object by itself is
// 1, the object and an explicit NIL are 2.
TEST(ScriptObjectTest, PassedNilDiffersFromNothingPassed) {
  Usual o = NewScriptObject();
  std::vector<std::vector<Usual>> calls;
  SendWith(o, Symbol("SetMethod"), "Count", RecordingBlock(&calls, Usual()));
  Send(o, Symbol("Count"), Args());
  SendWith(o, Symbol("Count"), Usual());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].size(), 1u);
  EXPECT_EQ(calls[1].size(), 2u);
}

TEST(ScriptObjectTest, ManyArgumentsReachTheBlock) {
  Usual o = NewScriptObject();
  std::vector<std::vector<Usual>> calls;
  SendWith(o, Symbol("SetMethod"), Symbol("Many"), RecordingBlock(&calls, Usual()));
  std::vector<Usual> args;
  for (int i = 1; i <= 12; ++i) args.emplace_back(i);
  Send(o, Symbol("Many"), Args(args));
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 13u);
  // Slot 0 holds the object, so argument i is found at index i without an offset.
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(calls[0][i].AsLong(), i);
}

// Setting NIL as the block removes the method, and sending the message afterwards fails just as
// for a name that was never set.
TEST(ScriptObjectTest, IsMethodOfFollowsSetMethodAndRemoval) {
  Usual o = NewScriptObject();
  Symbol notify("Notify");
  EXPECT_FALSE(IsMethodOf(o, notify));
  SendWith(o, Symbol("SetMethod"), notify, MakeBlock([](Args) { return Usual(1); }));
  EXPECT_TRUE(IsMethodOf(o, notify));
  SendWith(o, Symbol("SetMethod"), notify, Usual());
  EXPECT_FALSE(IsMethodOf(o, notify));
  Ref<Error> e = ErrorOf([&] { Send(o, notify, Args()); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_NOMETHOD);
}

TEST(ScriptObjectTest, ReplacingAMethodUsesTheNewBlock) {
  Usual o = NewScriptObject();
  Symbol m("Answer");
  SendWith(o, Symbol("SetMethod"), m, MakeBlock([](Args) { return Usual(1); }));
  SendWith(o, Symbol("SetMethod"), m, MakeBlock([](Args) { return Usual(2); }));
  EXPECT_EQ(Send(o, m, Args()).AsLong(), 2);
}

TEST(ScriptObjectTest, MethodsBelongToOneInstance) {
  Usual a = NewScriptObject(), b = NewScriptObject();
  SendWith(a, Symbol("SetMethod"), Symbol("Only"), MakeBlock([](Args) { return Usual(1); }));
  EXPECT_TRUE(IsMethodOf(a, Symbol("Only")));
  EXPECT_FALSE(IsMethodOf(b, Symbol("Only")));
  IVarPut(a, Symbol("Log"), Usual(5));
  // The cast is valid because `b` was made by NewScriptObject. HasProperty answers without
  // raising, unlike reading a property that was never assigned.
  EXPECT_FALSE(static_cast<ScriptObject*>(b.AsObject())->HasProperty(Symbol("Log")));
}

TEST(ScriptObjectTest, UnknownMessageRaisesNoExportedMethod) {
  Usual o = NewScriptObject();
  Ref<Error> e = ErrorOf([&] { Send(o, Symbol("Missing"), Args()); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_NOMETHOD);
  // Searching backwards from position 0 can match just at the start, so this tests the beginning
  // of the text and leaves the rest free.
  EXPECT_EQ(std::string(e->description.AsString()).rfind("No exported method", 0), 0u);
}

TEST(ScriptObjectTest, AssignedPropertyReadsBack) {
  Usual o = NewScriptObject();
  Symbol log("Log");
  Usual list(NewArray());
  IVarPut(o, log, list);
  // Comparing the array pointers shows that the property refers to the same array and not to a
  // copy.
  EXPECT_EQ(IVarGet(o, Symbol("LOG")).AsArray(), list.AsArray());
  IVarPut(o, log, Usual("text"));
  EXPECT_EQ(IVarGet(o, log).AsString(), "text");
  IVarPut(o, log, Usual());
  EXPECT_TRUE(IVarGet(o, log).IsNil());  // assigned NIL is still a property
}

TEST(ScriptObjectTest, NeverAssignedPropertyRaisesNoExportedVariable) {
  Usual o = NewScriptObject();
  Ref<Error> e = ErrorOf([&] { IVarGet(o, Symbol("Nothing")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_NOVARMETHOD);
  EXPECT_EQ(std::string(e->description.AsString()).rfind("No exported variable", 0), 0u);
}

// One name can serve in both roles without a clash: assigning a property does not make it
// callable, and a method cannot be read as a variable.
TEST(ScriptObjectTest, PropertiesAndMethodsAreSeparate) {
  Usual o = NewScriptObject();
  IVarPut(o, Symbol("Notify"), Usual(1));
  EXPECT_FALSE(IsMethodOf(o, Symbol("Notify")));
  SendWith(o, Symbol("SetMethod"), Symbol("Run"), MakeBlock([](Args) { return Usual(); }));
  Ref<Error> e = ErrorOf([&] { IVarGet(o, Symbol("Run")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_NOVARMETHOD);
}

// Besides wrong kinds, a null symbol is refused, and so is the name SetMethod itself, which a
// block may not replace.
TEST(ScriptObjectTest, BadSetMethodArgumentsRaiseArgumentErrors) {
  struct Case {
    Usual name;
    Usual block;
  } cases[] = {
      {Usual(12), MakeBlock([](Args) { return Usual(); })},
      {Usual(), MakeBlock([](Args) { return Usual(); })},
      {Usual::NullSymbol(), MakeBlock([](Args) { return Usual(); })},
      {Usual(Symbol("Notify")), Usual("not a block")},
      {Usual(Symbol("Notify")), Usual(NewArray())},
      {Usual(Symbol("SetMethod")), MakeBlock([](Args) { return Usual(); })},
  };
  for (const Case& c : cases) {
    Usual o = NewScriptObject();
    Ref<Error> e = ErrorOf([&] { SendWith(o, Symbol("SetMethod"), c.name, c.block); });
    ASSERT_TRUE(e) << ValTypeLetter(c.name) << ValTypeLetter(c.block);
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
    EXPECT_FALSE(IsMethodOf(o, Symbol("Notify")));
  }
}

// When the error block returns, SetMethod goes on to answer the receiver as it does on success,
// but it must not have stored the bad value.
TEST(ScriptObjectTest, ReturningErrorHandlerLeavesTheObjectUnchanged) {
  Usual o = NewScriptObject();
  int raised = 0;
  Usual previous = SetErrorBlock(MakeBlock([&raised](Args) {
    ++raised;
    return Usual();
  }));
  Usual result = SendWith(o, Symbol("SetMethod"), Symbol("Notify"), Usual(3));
  // The previous block goes back before the checks, because the handler refers to the local
  // `raised`.
  SetErrorBlock(previous);
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(result.AsObject(), o.AsObject());
  EXPECT_FALSE(IsMethodOf(o, Symbol("Notify")));
}

TEST(ScriptObjectTest, AttachingAndCallingMethodsCreatesNoCycle) {
  Usual o = NewScriptObject();
  SendWith(o, Symbol("SetMethod"), Symbol("Self"), MakeBlock([](Args args) { return args[0]; }));
  Usual back = Send(o, Symbol("Self"), Args());
  EXPECT_EQ(back.AsObject(), o.AsObject());
  // `back` is a second reference to the object; once it is dropped, a count of 1 proves that
  // neither the method table nor the finished call still holds one.
  back = Usual();
  EXPECT_EQ(o.AsObject()->RefCount(), 1u);
}

// The object holds the block, the block holds `holder`, and `holder` holds the object; emptying
// `holder` breaks that ring.
TEST(ScriptObjectTest, MethodMayRemoveItselfAndDropItsObjectWhileRunning) {
  auto holder = std::make_shared<Usual>(NewScriptObject());
  Symbol m("Once");
  SendWith(*holder, Symbol("SetMethod"), m, MakeBlock([holder, m](Args args) {
    // Removing the method drops the object's hold on the running block, yet the next line still
    // reads the captured `holder`. The call therefore has to keep the block alive until it
    // returns.
    SendWith(args[0], Symbol("SetMethod"), m, Usual());
    *holder = Usual();  // the receiver's only reference outside this call
    IVarPut(args[0], Symbol("After"), Usual(7));
    return IVarGet(args[0], Symbol("After"));
  }));
  // Send is given the same Usual that the block empties, so the receiver must be kept alive by the
  // call itself for the property access that follows.
  Usual result = Send(*holder, m, Args());
  EXPECT_EQ(result.AsLong(), 7);
  EXPECT_TRUE(holder->IsNil());
}

}  // namespace
}  // namespace qds
