/*
 * Tests a code block object that is built from a text, keeps that text and evaluates it with the
 * arguments of each call. The text is compiled when the object is initialised, so syntax errors
 * appear there and not at Eval. During evaluation the first argument is known as Server, and if it
 * is a data server its fields can be read and written by bare name.
 */
#include "host/macro/qcodeblock.h"

#include <gtest/gtest.h>

#include "host/runtime/codeblock.h"
#include "macro_test_support.h"

namespace qds::testing {
namespace {

using QCodeBlockTest = MacroTest;

TEST_F(QCodeBlockTest, MadeInAScriptItCarriesItsTextAndEvaluatesWithTheServer) {
  Usual server = MakeServer({{"NAME", Usual("john")}});
  // Puts the server in a memvar so that the script texts below can pass it; q stays behind the
  // same way for the later texts.
  SetMemvar(Symbol("srv"), server);
  Usual q = Value("q := qCodeBlock{'Server:NAME + \"!\"'}");
  ASSERT_TRUE(q.IsObject());
  EXPECT_EQ(ClassName(q), Symbol("QCODEBLOCK"));
  EXPECT_TRUE(IsInstanceOfUsual(q, Symbol("qCodeBlock")));
  EXPECT_EQ(Value("q:EXPRESSION").AsString(), "Server:NAME + \"!\"");
  EXPECT_EQ(Value("q:Eval(srv)").AsString(), "john!");
  EXPECT_EQ(Value("Eval(q, srv)").AsString(), "john!");
  EXPECT_TRUE(IsEvaluable(q));
  EXPECT_EQ(EvalBlock(q, Args(&server, 1)).AsString(), "john!");
}

TEST_F(QCodeBlockTest, BareNamesSeeTheServerFields) {
  Usual server = MakeServer({{"AGE", Usual(41)}});
  auto q = MakeRef<QCodeBlock>("AGE + 1");
  EXPECT_EQ(q->ExpressionText(), "AGE + 1");
  EXPECT_EQ(q->Eval(Args(&server, 1)).AsLong(), 42);
  // Assignments write the field, as in any block over a server.
  auto w = MakeRef<QCodeBlock>("AGE := AGE * 2");
  w->Eval(Args(&server, 1));
  EXPECT_EQ(ServerOf(server).Value("AGE").AsLong(), 82);
}

// PCount sees all three arguments, while Server is the first of them, or NIL when the call has
// none.
TEST_F(QCodeBlockTest, TheArgumentsAreThoseOfTheCall) {
  auto q = MakeRef<QCodeBlock>("PCount()");
  Usual three[3] = {Usual(1), Usual(2), Usual(3)};
  EXPECT_EQ(q->Eval(Args(three, 3)).AsLong(), 3);
  auto s = MakeRef<QCodeBlock>("Server");
  EXPECT_EQ(s->Eval(Args(three, 3)).AsLong(), 1);
  EXPECT_TRUE(s->Eval(Args()).IsNil());
}

TEST_F(QCodeBlockTest, TheTextIsCompiledOnce) {
  auto q = MakeRef<QCodeBlock>("TestTouch(Server) * 2");
  Usual v(5);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(q->Eval(Args(&v, 1)).AsLong(), 10);
  // Ten touches for ten calls: each Eval runs the expression once, and creating the object runs it
  // not at all.
  EXPECT_EQ(g_touches, 10);
  // Re-initialising replaces the text and the block.
  Usual text("Server + 1");
  q->Init(Args(&text, 1));
  EXPECT_EQ(q->Eval(Args(&v, 1)).AsLong(), 6);
  EXPECT_EQ(q->ExpressionText(), "Server + 1");
}

TEST_F(QCodeBlockTest, ABadTextRaisesTheSyntaxErrorAtInit) {
  Outcome o = RunText("qCodeBlock{'1 +'}");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.genCode, EG_SYNTAX);
  EXPECT_EQ(o.description, "Syntax error at column 4: expected expression");
  EXPECT_EQ(o.operation, "1 +");

  Usual recovered;
  EXPECT_FALSE(Recover([] { MakeRef<QCodeBlock>("(1"); }, &recovered));
  EXPECT_EQ(IVarGet(recovered, Symbol("GenCode")).AsLong(), EG_SYNTAX);

  Outcome notText = RunText("qCodeBlock{42}");
  EXPECT_EQ(notText.genCode, EG_ARG);
  EXPECT_EQ(notText.description, "Argument error: qCodeBlock:Init argument 1 must be STRING, got LONG");
}

// The text survives a failed compilation, but there is no block to run, so a later Eval raises an
// argument error.
TEST_F(QCodeBlockTest, WhenTheHandlerReturnsTheObjectKeepsItsTextButCannotEvaluate) {
  SetErrorBlock(MakeBlock([](Args) -> Usual { return Usual(); }));
  auto q = MakeRef<QCodeBlock>("1 +");
  EXPECT_EQ(q->ExpressionText(), "1 +");
  // The handler has to go first; if it stayed, it would answer the error from Eval and Recover
  // would not see it.
  SetErrorBlock(Usual());
  Usual recovered;
  EXPECT_FALSE(Recover([&] { q->Eval(Args()); }, &recovered));
  EXPECT_EQ(IVarGet(recovered, Symbol("GenCode")).AsLong(), EG_ARG);
}

// An empty text is accepted here, although Evaluate treats one as a syntax error.
TEST_F(QCodeBlockTest, AnEmptyTextEvaluatesToNil) {
  auto q = MakeRef<QCodeBlock>("");
  EXPECT_TRUE(q->Eval(Args()).IsNil());
}

}  // namespace
}  // namespace qds::testing
