// Interrupt requests: raised at the checks, through the error block, and
// ending the work even when the block returns.

#include "host/runtime/interrupt.h"

#include <gtest/gtest.h>

#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/script_object.h"

namespace qds {
namespace {

class InterruptTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearInterrupt();
    SetErrorBlock(Usual());
  }
  void TearDown() override {
    ClearInterrupt();
    SetErrorBlock(Usual());
  }
};

std::string DescriptionOf(const Usual& error) { return std::string(IVarGet(error, Symbol("Description")).AsString()); }

TEST_F(InterruptTest, ACheckCostsNothingUntilOneIsRequested) {
  EXPECT_FALSE(InterruptRequested());
  EXPECT_NO_THROW(CheckInterrupt());
  RequestInterrupt();
  EXPECT_TRUE(InterruptRequested());
  ClearInterrupt();
  EXPECT_NO_THROW(CheckInterrupt());
}

TEST_F(InterruptTest, EveryCheckRaisesUntilTheRequestIsCleared) {
  RequestInterrupt();
  for (int i = 0; i < 3; ++i) {
    Usual recovered;
    // A recover region takes the error, as a guarded operation does...
    EXPECT_FALSE(Recover([] { CheckInterrupt(); }, &recovered));
    EXPECT_EQ(DescriptionOf(recovered), "Interrupted");
  }
  // ...and the request stays, so that the loop around it stops too.
  EXPECT_TRUE(InterruptRequested());
  ClearInterrupt();
  EXPECT_TRUE(Recover([] { CheckInterrupt(); }, nullptr));
}

TEST_F(InterruptTest, AnErrorBlockThatReturnsDoesNotResumeTheWork) {
  int handled = 0;
  Usual blockRan;
  SetErrorBlock(MakeBlock([&](Args args) -> Usual {
    ++handled;
    // The handler itself may evaluate blocks: checks do not raise meanwhile.
    blockRan = Eval(MakeBlock([](Args) { return Usual(7); }));
    CheckInterrupt();
    EXPECT_EQ(DescriptionOf(args[0]), "Interrupted");
    return Usual(true);
  }));
  RequestInterrupt();
  bool resumed = false;
  EXPECT_THROW(
      {
        CheckInterrupt();
        resumed = true;
      },
      HostError);
  EXPECT_FALSE(resumed);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(blockRan.AsLong(), 7);
}

TEST_F(InterruptTest, EvaluatingAnObjectThatAnswersEvalChecks) {
  Ref<ScriptObject> o = MakeRef<ScriptObject>();
  const Usual object{Ref<Object>(o)};
  o->SetMethod(Symbol("Eval"), MakeBlock([](Args) { return Usual(1); }));
  EXPECT_EQ(EvalBlock(object, Args()).AsLong(), 1);
  RequestInterrupt();
  Usual recovered;
  EXPECT_FALSE(Recover([&] { EvalBlock(object, Args()); }, &recovered));
  EXPECT_EQ(DescriptionOf(recovered), "Interrupted");
}

}  // namespace
}  // namespace qds
