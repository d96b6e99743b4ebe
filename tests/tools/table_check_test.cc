// The table checker of `qsh --check`: a sound table and its orders, an
// order that no longer matches its table, an index whose tree is damaged,
// an index that cannot be opened, and an index file of garbage.
#include "tools/qsh/table_check.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/workarea/work_area_test_support.h"

namespace qds {
namespace {

using testing::LastFailure;

class TableCheckTest : public testing::TableTest {
 protected:
  // people.dbf with an order on NAME in `bag` through `driver`, closed.
  void MakeIndexed(const std::string& driver, const std::string& bag) {
    MakePeople(5, {}, "people", driver);
    ASSERT_TRUE(VODBOrdCreate(bag, "BYNAME", "NAME", Usual(), false)) << LastFailure();
    ASSERT_TRUE(VODBCloseAll());
  }
  int Check(const std::vector<std::string>& indexes) {
    out_.str("");
    err_.str("");
    return qsh::CheckTable(Path("people.dbf"), indexes, out_, err_);
  }
  std::ostringstream out_, err_;
};

TEST_F(TableCheckTest, SoundTablesAndOrdersPassInBothLayouts) {
  MakeIndexed("DBFCDX", "");  // the structural index: found through the table's header
  EXPECT_EQ(Check({}), 0) << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("5 records, 1 orders, sound"), std::string::npos) << out_.str();
  VODBCloseAll();
  MakeIndexed("DBFNTX", "byname");
  EXPECT_EQ(Check({Path("byname.ntx")}), 0) << out_.str() << err_.str();
}

TEST_F(TableCheckTest, AnOrderOutOfStepWithItsTableIsReported) {
  MakeIndexed("DBFNTX", "byname");
  ASSERT_TRUE(VODBUseArea(true, "DBFNTX", Path("people"), "", false, false));  // without the order
  ASSERT_TRUE(VODBGoto(Usual(2)));
  ASSERT_TRUE(VODBFieldPut(1, Usual("changed")));
  ASSERT_TRUE(VODBCloseAll());
  EXPECT_EQ(Check({Path("byname.ntx")}), 1);
  EXPECT_NE(out_.str().find("record 2"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("1 problems"), std::string::npos) << out_.str();
}

TEST_F(TableCheckTest, ADamagedRecordIsReported) {
  MakeIndexed("DBFNTX", "byname");
  // Record 3's deletion flag becomes a byte no writer puts there.
  std::fstream table(Path("people.dbf"), std::ios::in | std::ios::out | std::ios::binary);
  unsigned char header[12] = {};
  table.read(reinterpret_cast<char*>(header), sizeof header);
  const uint32_t headerLength = header[8] | (header[9] << 8);
  const uint32_t recordLength = header[10] | (header[11] << 8);
  table.seekp(headerLength + 2 * recordLength);
  table.put('X');
  table.close();
  EXPECT_EQ(Check({Path("byname.ntx")}), 1);
  EXPECT_NE(out_.str().find("record 3 has the deletion flag 88"), std::string::npos) << out_.str();
}

TEST_F(TableCheckTest, AnIndexWhoseTreeIsDamagedIsReported) {
  MakeIndexed("DBFNTX", "byname");
  std::fstream index(Path("byname.ntx"), std::ios::in | std::ios::out | std::ios::binary);
  index.seekp(4);  // the root page's offset, far past the end of the file
  index.write("\0\0\0\x40", 4);
  index.close();
  EXPECT_EQ(Check({Path("byname.ntx")}), 1) << err_.str();
  EXPECT_NE(out_.str().find("order BYNAME: "), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("1 orders, 1 problems"), std::string::npos) << out_.str();
}

TEST_F(TableCheckTest, IndexesThatCannotBeReadAreErrorsNotCrashes) {
  MakeIndexed("DBFNTX", "byname");
  EXPECT_EQ(Check({Path("missing.ntx")}), 2);
  EXPECT_NE(err_.str().find("missing.ntx"), std::string::npos) << err_.str();
  std::ofstream(Path("junk.ntx"), std::ios::binary) << std::string(3000, '\x5a');
  EXPECT_EQ(Check({Path("junk.ntx")}), 2);
  EXPECT_NE(err_.str().find("junk.ntx"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace qds
