/*
 * Checks that a unique alias is the upper-cased prefix followed by the lowest number not in use,
 * both through the C++ function and through the function registered for programs. Open work areas
 * are shared state, so the fixture closes them all before and after each test.
 */
#include "host/workarea/unique_alias.h"

#include <gtest/gtest.h>

#include "host/workarea/work_area_selection.h"
#include "tests/runtime/function_call.h"

namespace qds {
namespace {

class UniqueAliasTest : public ::testing::Test {
 protected:
  void SetUp() override { CloseAllWorkAreas(); }
  void TearDown() override { CloseAllWorkAreas(); }
};

TEST_F(UniqueAliasTest, TakesTheLowestNumberNoAreaCarries) {
  EXPECT_EQ(dd_ConstructUniqueAlias("_QASCS_"), "_QASCS_1");
  ASSERT_NE(OpenWorkArea(0, Symbol("_QASCS_1")), 0u);
  ASSERT_NE(OpenWorkArea(0, Symbol("_qascs_2")), 0u);  // aliases compare upper-cased
  ASSERT_NE(OpenWorkArea(0, Symbol("_QASCS_4")), 0u);
  // 1, 2 and 4 are taken, so the gap at 3 is filled instead of going on to 5.
  EXPECT_EQ(dd_ConstructUniqueAlias("_QASCS_"), "_QASCS_3");
  EXPECT_EQ(Call("__ConstructUniqueAlias", {Usual("_qascs_")}).AsString(), "_qascs_3");
  EXPECT_EQ(Call("__ConstructUniqueAlias", {Usual(Symbol("other"))}).AsString(), "OTHER1");
  ASSERT_TRUE(CloseWorkArea(WorkAreaOfAlias(Symbol("_QASCS_1"))));
  EXPECT_EQ(dd_ConstructUniqueAlias("_QASCS_"), "_QASCS_1");
}

TEST_F(UniqueAliasTest, APrefixThatIsNoTextRaises) {
  Ref<Error> e = CallError("__ConstructUniqueAlias", {Usual(7)});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
}

}  // namespace
}  // namespace qds
