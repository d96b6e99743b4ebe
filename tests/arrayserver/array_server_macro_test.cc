// Expression texts naming a server's fields, compiled by the macro compiler
// the way key, filter and relation texts are: "{|Server| " + text + "}".
#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/memvar.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::ArrayServerTest;
using testing::AsErrorObject;
using testing::RaisedBy;
using testing::StandardData;

// Block texts are compiled with Evaluate and run by Eval with a server as their argument, so both
// Server:NAME and a bare NAME have to reach the fields of the record the server stands on. Values
// are checked for reads, expressions and assignments, and the last two tests put a compiled block
// into uFilterBlock and let GoTop evaluate it. Variables set with SetMemvar do not belong to a
// server, so they are cleared after each test.
class ArrayServerMacroTest : public ArrayServerTest {
 protected:
  void TearDown() override {
    ClearMemvars();
    ArrayServerTest::TearDown();
  }
};

TEST_F(ArrayServerMacroTest, FieldsByMessageAndByBareName) {
  // Field mode 1 reads a value filled to the field's width, so "N2" comes back as five characters.
  Ref<qArrayServer> s = Make(StandardData(3), Usual(), Usual(1));
  s->dd_GoTo(Usual(2));
  for (const char* text : {"{|Server| Server:NAME}", "{|Server| NAME}", "{|Server| name}", "{|Server| Server:Name}"}) {
    Usual block = Evaluate(text);
    ASSERT_TRUE(block.IsCodeBlock()) << text;
    EXPECT_EQ(Eval(block, Usual(s)).AsString(), "N2   ") << text;
  }
  Usual price = Eval(Evaluate("{|Server| PRICE}"), Usual(s));
  EXPECT_EQ(price.AsDouble(), 3.0);
  EXPECT_EQ(price.FloatDecimals(), 2);
}

TEST_F(ArrayServerMacroTest, ExpressionsOverFieldsAndMessages) {
  Ref<qArrayServer> s = Make(StandardData(4));
  s->dd_GoTo(Usual(3));
  // Record 3 holds 3 in Qty, so the sum is 3 * 2 + 3 = 9. It mixes both ways of naming the same
  // field.
  EXPECT_EQ(Eval(Evaluate("{|Server| Server:Qty * 2 + QTY}"), Usual(s)).AsLong(), 9);
  EXPECT_EQ(Eval(Evaluate("{|Server| Server:FieldGet(1) + \"-\" + Upper(Name)}"), Usual(s)).AsString(), "N3-N3");
  EXPECT_TRUE(Eval(Evaluate("{|Server| Ok .AND. Server:RecNo == 3}"), Usual(s)).AsLogic());
}

TEST_F(ArrayServerMacroTest, AssignmentsWriteTheFields) {
  Ref<qArrayServer> s = Make(StandardData(2));
  Eval(Evaluate("{|Server| Server:NAME := \"abc\"}"), Usual(s));
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "abc");
  Eval(Evaluate("{|Server| QTY := 17}"), Usual(s));
  EXPECT_EQ(s->FieldGet(Usual(3)).AsLong(), 17);
  // The values read back come from the changed buffer, as nothing was committed.
  EXPECT_TRUE(s->lBufferChanged);
}

TEST_F(ArrayServerMacroTest, FieldsComeBeforeVariablesAndUnknownNamesFail) {
  Ref<qArrayServer> s = Make(StandardData(2));
  SetMemvar(Symbol("QTY"), Usual(1000));
  SetMemvar(Symbol("LIMIT"), Usual(1));
  // Qty is 1 on the first record, so an answer of 1000 would mean that the variable had won. LIMIT
  // is no field and falls through to its variable, which makes the next test 1 >= 1.
  EXPECT_EQ(Eval(Evaluate("{|Server| QTY}"), Usual(s)).AsLong(), 1);
  EXPECT_TRUE(Eval(Evaluate("{|Server| QTY >= LIMIT}"), Usual(s)).AsLogic());
  Ref<Error> e = RaisedBy([&] { Eval(Evaluate("{|Server| Server:NOFIELD}"), Usual(s)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_NOVARMETHOD);
}

TEST_F(ArrayServerMacroTest, ACompiledFilterTextDrivesGoTop) {
  Ref<qArrayServer> s = Make(StandardData(5));
  s->cFilter = Usual("Qty > 3");
  s->uFilterBlock = Evaluate("{|Server| " + s->cFilter.ToStdString() + "}");
  EXPECT_TRUE(s->GoTop());
  EXPECT_EQ(s->RecNo(), 4);
}

TEST_F(ArrayServerMacroTest, AFilterTextThatFailsIsReportedByGoTop) {
  Ref<qArrayServer> s = Make(StandardData(3));
  Watch(s, "c", {}, true);
  s->uFilterBlock = Evaluate("{|Server| Server:NOFIELD > 1}");
  EXPECT_FALSE(s->GoTop());
  Error* e = AsErrorObject(s->ErrInfo());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->genCode.AsLong(), EG_NOVARMETHOD);
  // The error is raised inside the block but recorded under the name of the operation that
  // evaluated it.
  EXPECT_EQ(e->funcSym.AsSymbol(), Symbol("GOTOP"));
  EXPECT_EQ(recorder->Errors("c").size(), 1u);
}

}  // namespace
}  // namespace qds
