// Shared pieces of the work-area tests: a fixture with a scratch folder that
// closes every area around each test, a table of people made and opened in
// one call, and the text of the last kept failure for messages.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "host/workarea/vodb.h"
#include "tests/framework/client_test_support.h"
#include "tests/workarea/dbf_test_support.h"

namespace qds::testing {

// The kept failure's text, for assertion messages.
inline std::string LastFailure() {
  const Ref<Error> e = VODBErrorInfo();
  return e ? e->Message() : std::string("(none)");
}

class TableTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    VODBCloseAll();
  }
  void TearDown() override {
    VODBCloseAll();
    HostTest::TearDown();
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }

  // {NAME C 10, AGE N 3, BORN D, OK L, NOTE M} in `name` (".dbf" added) with
  // `rows` records: NAME "P<n>", AGE 10 * n, OK TRUE for even n; `deleted`
  // marked deleted. Opened in a new area, at the top.
  void MakePeople(uint32_t rows, const std::set<uint32_t>& deleted = {}, const std::string& name = "people",
                  const std::string& driver = "DBFNTX") {
    const Usual structure = Usual(NewArray({Field("NAME", "C", 10), Field("AGE", "N", 3), Field("BORN", "D", 8),
                                            Field("OK", "L", 1), Field("NOTE", "M", 10)}));
    ASSERT_TRUE(VODBCreate(Path(name), structure, driver, true, "", true)) << LastFailure();
    for (uint32_t n = 1; n <= rows; ++n) {
      ASSERT_TRUE(VODBAppend(true)) << LastFailure();
      ASSERT_TRUE(VODBFieldPut(1, Usual("P" + std::to_string(n))));
      ASSERT_TRUE(VODBFieldPut(2, Usual(static_cast<int>(10 * n))));
      ASSERT_TRUE(VODBFieldPut(4, Usual(n % 2 == 0)));
      if (deleted.count(n)) {
        ASSERT_TRUE(VODBDelete());
      }
    }
    ASSERT_TRUE(VODBCommit());
    ASSERT_TRUE(VODBGoTop());
  }

  static Usual Field(const char* name, const char* type, int length, int decimals = 0) {
    return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
  }

  // The value of field `pos` of the current record.
  static Usual Get(uint32_t pos) {
    Usual value;
    EXPECT_TRUE(VODBFieldGet(pos, &value)) << LastFailure();
    return value;
  }

  ScratchDir dir_;
};

}  // namespace qds::testing
