// The bulk build of orders: IndexBulkBuild's sort against a sorted model,
// then in both layouts an order written page by page beside the same
// entries inserted one at a time: the same entries in the same sequence,
// sound pages (Verify), the same after reopening and after further changes,
// with unique and descending orders, no entries, one page, and trees of many
// levels (wide keys make small pages).
#include "host/workarea/index_bulk_build.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/workarea/cdx_index.h"
#include "host/workarea/ntx_index.h"
#include "tests/workarea/index_model.h"

namespace qds {
namespace {

using testing::ScratchPath;

struct Entry {
  std::string key;
  uint32_t recno;
  bool operator==(const Entry& other) const { return key == other.key && recno == other.recno; }
};

// `count` entries for records 1..count in record order, keys of `width`
// bytes from few letters: up to 6 of them and then blanks (keys repeat,
// share their leading bytes and trail blanks), or letters through the whole
// width when `full` (keys that compress little).
std::vector<Entry> RandomEntries(size_t count, uint16_t width, uint32_t seed, bool full = false) {
  std::mt19937 rng(seed);
  std::vector<Entry> entries;
  for (size_t i = 0; i < count; ++i) {
    std::string key(full ? width : 1 + rng() % std::min<size_t>(width, 6), ' ');
    for (char& c : key) c = "ABC"[rng() % 3];
    key.resize(width, ' ');
    entries.push_back({key, static_cast<uint32_t>(i + 1)});
  }
  return entries;
}

std::vector<Entry> Walk(IndexOrder& order) {
  std::vector<Entry> seen;
  IndexCursor cursor;
  for (bool ok = order.First(cursor); ok; ok = order.Next(cursor))
    seen.push_back({std::string(cursor.Key()), cursor.RecNo()});
  return seen;
}

TEST(IndexBulkBuildTest, SortsInTheOrdersSequenceAndKeepsTheFirstRecordOfAUniqueKey) {
  struct Case {
    bool descending;
    bool unique;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    // Keys of 12 bytes: the sort compares 8 leading bytes as a number, then the rest.
    std::vector<Entry> entries = RandomEntries(3000, 12, 7);
    std::shuffle(entries.begin(), entries.end(), std::mt19937(9));
    IndexBulkBuild build(12, c.descending, c.unique);
    for (const Entry& e : entries) build.Add(e.key, e.recno);
    build.Sort();
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      if (a.key != b.key) return c.descending ? a.key > b.key : a.key < b.key;
      return a.recno < b.recno;
    });
    if (c.unique) {
      entries.erase(
          std::unique(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key == b.key; }),
          entries.end());
    }
    ASSERT_EQ(build.Size(), entries.size()) << c.descending << c.unique;
    for (size_t i = 0; i < entries.size(); ++i) {
      ASSERT_EQ(build.KeyView(i), entries[i].key) << i;
      ASSERT_EQ(build.RecNo(i), entries[i].recno) << i;
    }
  }
}

enum class Layout { kNtx, kCdx };

// An order of either layout in its own file.
struct OpenOrder {
  std::unique_ptr<NtxIndex> ntx;
  std::unique_ptr<CdxFile> cdx;
  IndexOrder* order = nullptr;
};

OrderSpec Spec(uint16_t width, bool unique, bool descending) {
  OrderSpec spec;
  spec.name = "KEYS";
  spec.keyExpr = "KEY";
  spec.keyLength = width;
  spec.unique = unique;
  spec.descending = descending;
  return spec;
}

IndexOpenOptions SmallCache() { return IndexOpenOptions{false, false, 16 * NtxIndex::kPageSize}; }

OpenOrder Create(Layout layout, const std::string& path, const OrderSpec& spec) {
  OpenOrder o;
  if (layout == Layout::kNtx) {
    o.ntx = NtxIndex::Create(path, spec, SmallCache());
    o.order = o.ntx.get();
  } else {
    o.cdx = CdxFile::Create(path, SmallCache());
    o.order = &o.cdx->AddTag(spec);
  }
  return o;
}

OpenOrder Reopen(Layout layout, OpenOrder& open, const std::string& path) {
  open.order->Flush();
  open = OpenOrder();
  OpenOrder o;
  if (layout == Layout::kNtx) {
    o.ntx = NtxIndex::Open(path, SmallCache());
    o.order = o.ntx.get();
  } else {
    o.cdx = CdxFile::Open(path, SmallCache());
    o.order = o.cdx->Tag("KEYS");
  }
  return o;
}

struct BulkCase {
  const char* name;
  Layout layout;
  uint16_t width;
  size_t count;
  bool unique;
  bool descending;
  int minHeight;      // the least height the tree must reach
  bool full = false;  // keys through the whole width
};

class BulkLoadTest : public ::testing::TestWithParam<BulkCase> {};

TEST_P(BulkLoadTest, EqualsTheOrderInsertsBuildAndStaysSoundUnderChanges) {
  const BulkCase& c = GetParam();
  const std::string suffix = c.layout == Layout::kNtx ? ".ntx" : ".cdx";
  const OrderSpec spec = Spec(c.width, c.unique, c.descending);
  const std::vector<Entry> entries = RandomEntries(c.count, c.width, 42, c.full);
  OpenOrder inserted = Create(c.layout, ScratchPath("inserted" + suffix), spec);
  for (const Entry& e : entries) inserted.order->Insert(e.key, e.recno);
  const std::string path = ScratchPath("bulk" + suffix);
  OpenOrder bulk = Create(c.layout, path, spec);
  IndexBulkBuild build(c.width, c.descending, c.unique);
  for (const Entry& e : entries) build.Add(e.key, e.recno);
  build.Sort();
  const uint32_t counter = bulk.order->UpdateCounter();
  bulk.order->BulkLoad(build);
  EXPECT_EQ(bulk.order->UpdateCounter(), counter + (c.count > 0 ? 1 : 0));

  const std::vector<Entry> expected = Walk(*inserted.order);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "as loaded" : "reopened");
    EXPECT_EQ(Walk(*bulk.order), expected);
    EXPECT_EQ(bulk.order->KeyCount(), expected.size());
    EXPECT_GE(bulk.order->Height(), c.minHeight);
    const std::vector<std::string> problems = bulk.order->Verify();
    EXPECT_TRUE(problems.empty()) << problems.front();
    if (!expected.empty()) {
      IndexCursor cursor;
      const Entry& middle = expected[expected.size() / 2];
      ASSERT_TRUE(bulk.order->Seek(cursor, middle.key));
      EXPECT_EQ(cursor.Key(), middle.key);
      EXPECT_EQ(bulk.order->KeyPosition(cursor),
                static_cast<uint64_t>(std::find_if(expected.begin(), expected.end(),
                                                   [&](const Entry& e) { return e.key == middle.key; }) -
                                      expected.begin()) +
                    1);
    }
    if (round == 0) bulk = Reopen(c.layout, bulk, path);
  }

  // The same changes to both: splits and merges of the loaded pages.
  std::mt19937 rng(5);
  std::vector<Entry> more = RandomEntries(c.count / 2 + 50, c.width, 43, c.full);
  for (size_t i = 0; i < more.size(); ++i) {
    const Entry e{more[i].key, static_cast<uint32_t>(c.count + 1 + i)};
    ASSERT_EQ(bulk.order->Insert(e.key, e.recno), inserted.order->Insert(e.key, e.recno));
    if (!expected.empty() && rng() % 2 == 0) {
      const Entry& gone = expected[rng() % expected.size()];
      ASSERT_EQ(bulk.order->Delete(gone.key, gone.recno), inserted.order->Delete(gone.key, gone.recno));
    }
  }
  EXPECT_EQ(Walk(*bulk.order), Walk(*inserted.order));
  const std::vector<std::string> problems = bulk.order->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST_P(BulkLoadTest, IntoAnOrderWithEntriesInsertsThem) {
  const BulkCase& c = GetParam();
  const std::string suffix = c.layout == Layout::kNtx ? ".ntx" : ".cdx";
  const OrderSpec spec = Spec(c.width, c.unique, c.descending);
  const std::vector<Entry> entries = RandomEntries(c.count + 2, c.width, 44, c.full);
  OpenOrder inserted = Create(c.layout, ScratchPath("inserted" + suffix), spec);
  OpenOrder loaded = Create(c.layout, ScratchPath("loaded" + suffix), spec);
  for (size_t i = 0; i < 2; ++i) {
    inserted.order->Insert(entries[i].key, entries[i].recno);
    loaded.order->Insert(entries[i].key, entries[i].recno);
  }
  IndexBulkBuild build(c.width, c.descending, c.unique);
  for (size_t i = 2; i < entries.size(); ++i) {
    inserted.order->Insert(entries[i].key, entries[i].recno);
    build.Add(entries[i].key, entries[i].recno);
  }
  build.Sort();
  loaded.order->BulkLoad(build);
  EXPECT_EQ(Walk(*loaded.order), Walk(*inserted.order));
  const std::vector<std::string> problems = loaded.order->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// NTX pages hold (1022 / (width + 10)) - 1 items, even: 50 for 10-byte keys, 2 for
// 256-byte ones. CDX interior pages hold 500 / (width + 8) entries, 2 for 240-byte
// keys, and a leaf two such keys when they compress little.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BulkLoadTest,
    ::testing::Values(BulkCase{"NtxEmpty", Layout::kNtx, 10, 0, false, false, 1},
                      BulkCase{"NtxOnePage", Layout::kNtx, 10, 30, false, false, 1},
                      BulkCase{"NtxTwoLevels", Layout::kNtx, 10, 2000, false, false, 2},
                      BulkCase{"NtxUnique", Layout::kNtx, 10, 5000, true, false, 2},
                      BulkCase{"NtxDescending", Layout::kNtx, 10, 5000, false, true, 2},
                      BulkCase{"NtxUniqueDescending", Layout::kNtx, 4, 3000, true, true, 1},
                      BulkCase{"NtxManyLevels", Layout::kNtx, 256, 700, false, false, 6, true},
                      BulkCase{"NtxManyLevelsDescending", Layout::kNtx, 256, 333, false, true, 6, true},
                      BulkCase{"CdxEmpty", Layout::kCdx, 10, 0, false, false, 1},
                      BulkCase{"CdxOnePage", Layout::kCdx, 10, 30, false, false, 1},
                      BulkCase{"CdxThreeLevels", Layout::kCdx, 10, 30000, false, false, 3},
                      BulkCase{"CdxUnique", Layout::kCdx, 10, 5000, true, false, 2},
                      BulkCase{"CdxDescending", Layout::kCdx, 10, 5000, false, true, 2},
                      BulkCase{"CdxUniqueDescending", Layout::kCdx, 4, 3000, true, true, 1},
                      BulkCase{"CdxManyLevels", Layout::kCdx, 240, 700, false, false, 8, true},
                      BulkCase{"CdxManyLevelsDescending", Layout::kCdx, 240, 333, false, true, 7, true}),
    [](const ::testing::TestParamInfo<BulkCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qds
