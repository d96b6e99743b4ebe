// Damaged index files at the work-area level: an order whose header reads
// but whose tree does not opens for a rebuild only (OrdListAdd answers
// EG_CORRUPTION, the order stays open but not controlling, navigation
// refuses it, key upkeep leaves it alone, OrdVerify reports it), and
// OrdListRebuild makes it sound; a header that cannot be read leaves the
// file closed with EG_CORRUPTION.
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "host/framework/info_kinds.h"
#include "host/workarea/cdx_index.h"
#include "tests/workarea/work_area_test_support.h"

namespace qds {
namespace {

using testing::LastFailure;

// Writes `value` as 4 little-endian bytes (or 2 when `width` is 2) at `offset`.
void Patch(const std::string& path, uint64_t offset, uint32_t value, int width = 4) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  for (int i = 0; i < width; ++i) file.put(static_cast<char>(value >> (8 * i)));
  ASSERT_TRUE(file.good()) << path;
}

uint32_t TagHeader(const std::string& path) { return CdxFile::Open(path)->Tag("BYNAME")->HeaderOffset(); }

long GenCode() { return VODBErrorInfo() ? VODBErrorInfo()->genCode.AsLong() : 0; }

long OrderCount() {
  Usual count;
  EXPECT_TRUE(VODBOrderInfo(DBOI_ORDERCOUNT, "", Usual(), &count)) << LastFailure();
  return count.AsLong();
}

Usual Problems() {
  Usual problems;
  EXPECT_TRUE(VODBOrdVerify(&problems)) << LastFailure();
  return problems;
}

struct Damage {
  const char* name;
  const char* driver;
  const char* bag;
  bool headerReads;  // the order opens for a rebuild
  std::function<void(const std::string& path)> apply;
};

class IndexRepairTest : public testing::TableTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(IndexRepairTest, DamagedOrdersOpenForARebuildOrNotAtAll) {
  const Damage& damage = GetParam();
  MakePeople(20, {}, "people", damage.driver);
  const std::string bag = Path(damage.bag);
  ASSERT_TRUE(VODBOrdCreate(bag, "BYNAME", "NAME", Usual(), false)) << LastFailure();
  ASSERT_TRUE(VODBCloseAll());
  ASSERT_NO_FATAL_FAILURE(damage.apply(bag));
  ASSERT_TRUE(VODBUseArea(true, damage.driver, Path("people"), "", false, false)) << LastFailure();

  EXPECT_FALSE(VODBOrdListAdd(bag));
  EXPECT_EQ(GenCode(), EG_CORRUPTION) << LastFailure();
  EXPECT_NE(LastFailure().find(damage.bag), std::string::npos) << LastFailure();
  if (!damage.headerReads) {
    EXPECT_EQ(OrderCount(), 0);
    return;
  }
  EXPECT_NE(LastFailure().find("OrdListRebuild"), std::string::npos) << LastFailure();
  EXPECT_EQ(OrderCount(), 1);
  std::string controlling = "?";
  ASSERT_TRUE(VODBOrdSetFocus(Usual(), "", &controlling));
  EXPECT_EQ(controlling, "");
  const Usual found = Problems();
  ASSERT_EQ(found.AsArray()->Size(), 1u);
  EXPECT_NE(found.AsArray()->items[0].ToStdString().find("BYNAME"), std::string::npos);
  // Navigation refuses the order; a record change leaves it alone.
  ASSERT_TRUE(VODBSetOrder(1)) << LastFailure();
  EXPECT_FALSE(VODBGoTop());
  EXPECT_EQ(GenCode(), EG_CORRUPTION) << LastFailure();
  ASSERT_TRUE(VODBSetOrder(0)) << LastFailure();
  ASSERT_TRUE(VODBAppend(true)) << LastFailure();
  ASSERT_TRUE(VODBFieldPut(1, Usual("P99"))) << LastFailure();
  ASSERT_TRUE(VODBCommit()) << LastFailure();

  ASSERT_TRUE(VODBOrdListRebuild()) << LastFailure();
  EXPECT_EQ(Problems().AsArray()->Size(), 0u);
  ASSERT_TRUE(VODBSetOrder(1)) << LastFailure();
  EXPECT_TRUE(VODBSeek(Usual("P99"), false)) << LastFailure();
  EXPECT_EQ(VODBRecno(), 21u);
  EXPECT_TRUE(VODBSeek(Usual("P3"), false)) << LastFailure();
  EXPECT_EQ(VODBRecno(), 3u);
  Usual count;
  ASSERT_TRUE(VODBOrderInfo(DBOI_KEYCOUNT, "", Usual(), &count)) << LastFailure();
  EXPECT_EQ(count.AsLong(), 21);
  // The repaired file opens again as it should.
  ASSERT_TRUE(VODBCloseAll());
  ASSERT_TRUE(VODBUseArea(true, damage.driver, Path("people"), "", false, false)) << LastFailure();
  ASSERT_TRUE(VODBOrdListAdd(bag)) << LastFailure();
  EXPECT_EQ(Problems().AsArray()->Size(), 0u);
}

constexpr uint32_t kFar = 64 * 1024 * 1024;  // a page offset far past the end of the file

INSTANTIATE_TEST_SUITE_P(
    Damages, IndexRepairTest,
    ::testing::Values(
        // NTX header: root at 4; the root page starts with its item count.
        Damage{"ntx_root_past_the_end", "DBFNTX", "byname.ntx", true,
               [](const std::string& path) { Patch(path, 4, kFar); }},
        Damage{"ntx_root_overfull", "DBFNTX", "byname.ntx", true,
               [](const std::string& path) { Patch(path, 1024, 0xFFFF, 2); }},
        Damage{"ntx_signature", "DBFNTX", "byname.ntx", false,
               [](const std::string& path) { Patch(path, 0, 0x4242, 2); }},
        Damage{"ntx_key_length", "DBFNTX", "byname.ntx", false, [](const std::string& path) { Patch(path, 14, 0, 2); }},
        // CDX tag header: root at 0; the tag list's header is the file's first page.
        Damage{"cdx_tag_root_past_the_end", "DBFCDX", "byname.cdx", true,
               [](const std::string& path) { Patch(path, TagHeader(path), kFar); }},
        Damage{"cdx_tag_root_attributes", "DBFCDX", "byname.cdx", true,
               [](const std::string& path) {
                 std::fstream file(path, std::ios::binary | std::ios::in);
                 file.seekg(TagHeader(path));
                 unsigned char root[4] = {};
                 file.read(reinterpret_cast<char*>(root), 4);
                 Patch(path, root[0] | root[1] << 8 | root[2] << 16 | static_cast<uint32_t>(root[3]) << 24, 0x4800, 2);
               }},
        Damage{"cdx_tag_list_key_length", "DBFCDX", "byname.cdx", false,
               [](const std::string& path) { Patch(path, 12, 0, 2); }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qds
