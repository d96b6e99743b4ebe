// Compiled blocks check for an interrupt each time they are evaluated, so
// that loops of evaluations (AEval, recursion) stop with "Interrupted".

#include "host/macro/compiled_block.h"

#include <gtest/gtest.h>

#include "host/runtime/interrupt.h"
#include "macro_test_support.h"

namespace qds::testing {
namespace {

// Requests an interrupt on its call number args[0].
int g_calls = 0;
Usual TestInterruptAt(Args args) {
  if (++g_calls == args[0].AsLong()) RequestInterrupt();
  return Usual(g_calls);
}

class CompiledBlockInterruptTest : public MacroTest {
 protected:
  void SetUp() override {
    MacroTest::SetUp();
    RegisterFunction("TestInterruptAt", &TestInterruptAt);
    g_calls = 0;
  }
  void TearDown() override {
    ClearInterrupt();
    MacroTest::TearDown();
  }
};

TEST_F(CompiledBlockInterruptTest, AnAEvalStopsAtTheNextBlockEvaluation) {
  Outcome o = RunText("AEval(ArrayNew(1000), {|x, i| TestInterruptAt(50)})");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.description, "Interrupted");
  EXPECT_EQ(g_calls, 50);
}

TEST_F(CompiledBlockInterruptTest, ARecursionStops) {
  Outcome o = RunText("f := {|n| TestInterruptAt(10), Eval(f, n + 1)}, Eval(f, 1)");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.description, "Interrupted");
  EXPECT_EQ(g_calls, 10);
}

TEST_F(CompiledBlockInterruptTest, OnceClearedBlocksRunAgain) {
  RequestInterrupt();
  EXPECT_FALSE(RunText("Eval({|| 1})").ok);
  ClearInterrupt();
  EXPECT_EQ(Value("Eval({|| 1})").AsLong(), 1);
}

}  // namespace
}  // namespace qds::testing
