// An interrupt inside the array server's record loops (seen where they
// evaluate blocks, and at each record of a key build): the guarded operation
// records it and answers FALSE, and the request stays for the caller's loop
// to see.

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/macro/macro.h"
#include "host/runtime/interrupt.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::ArrayServerTest;
using testing::StandardData;

class ArrayServerInterruptTest : public ArrayServerTest {
 protected:
  void TearDown() override {
    ClearInterrupt();
    ArrayServerTest::TearDown();
  }
  static std::string ErrorText(const Ref<qArrayServer>& s) {
    return std::string(IVarGet(s->ErrInfo(), Symbol("Description")).AsString());
  }
};

TEST_F(ArrayServerInterruptTest, AFilteredSkipStopsAtTheFilter) {
  Ref<qArrayServer> s = Make(StandardData(100));
  const Usual filter = Evaluate("{|s| s:RecNo == 1 .OR. s:RecNo == 100}");
  ASSERT_TRUE(s->SetFilter(Args(&filter, 1)));
  ASSERT_TRUE(s->GoTop());
  ASSERT_EQ(s->RecNo(), 1);
  RequestInterrupt();
  EXPECT_FALSE(s->Skip(Usual(1)));
  EXPECT_EQ(ErrorText(s), "Interrupted");
  // The request stays for the caller's own loop.
  EXPECT_TRUE(InterruptRequested());
  ClearInterrupt();
  ASSERT_TRUE(s->GoTop());
  EXPECT_TRUE(s->Skip(Usual(1)));
  EXPECT_EQ(s->RecNo(), 100);
}

TEST_F(ArrayServerInterruptTest, AKeyBuildStops) {
  Ref<qArrayServer> s = Make(StandardData(100));
  // Made first: turning a text into a block is an evaluation of its own.
  const Usual key = Evaluate("{|s| s:RecNo}");
  RequestInterrupt();
  EXPECT_FALSE(s->CreateOrder(key, Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_EQ(ErrorText(s), "Interrupted");
  ClearInterrupt();
  Ref<qArrayServer> again = Make(StandardData(100));
  EXPECT_TRUE(again->CreateOrder(key, Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_EQ(again->OrderKeyCount(Usual()).AsLong(), 100);
}

}  // namespace
}  // namespace qds
