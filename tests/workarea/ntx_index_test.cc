#include "host/workarea/ntx_index.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "host/runtime/error.h"
#include "host/workarea/dbf_table.h"
#include "host/workarea/index_key.h"
#include "tests/workarea/index_model.h"

namespace qds {
namespace {

using testing::IndexModel;
using testing::ScratchPath;

std::string Key10(uint32_t n) { return StringKey(std::to_string(n), 10); }

IndexOpenOptions SmallCache() { return IndexOpenOptions{false, false, 8 * NtxIndex::kPageSize}; }

OrderSpec Spec(uint16_t width, bool unique, bool descending) {
  OrderSpec spec;
  spec.name = "NAMES";
  spec.keyExpr = "UPPER(NAME)";
  spec.forExpr = "!DELETED()";
  spec.keyLength = width;
  spec.unique = unique;
  spec.descending = descending;
  return spec;
}

struct ModelCase {
  const char* name;
  bool unique;
  bool descending;
};

class NtxModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(NtxModelTest, MatchesTheModelThroughGrowthReopenAndShrinking) {
  const ModelCase& c = GetParam();
  std::string path = ScratchPath("model.ntx");
  auto index = NtxIndex::Create(path, Spec(20, c.unique, c.descending), SmallCache());
  IndexModel model(*index, 12345);
  for (int i = 0; i < 40000; ++i) {
    ASSERT_NO_FATAL_FAILURE(model.Step());
    if (i % 10000 == 9999) {
      ASSERT_NO_FATAL_FAILURE(model.CheckAll());
    }
  }
  EXPECT_GE(index->Height(), 3);
  EXPECT_GT(index->Cache().Writes(), 0u);  // the cache of 8 pages evicted
  index.reset();

  index = NtxIndex::Open(path, SmallCache());
  EXPECT_EQ(index->Spec().keyExpr, "UPPER(NAME)");
  EXPECT_EQ(index->Spec().forExpr, "!DELETED()");
  EXPECT_EQ(index->Spec().name, "NAMES");
  EXPECT_EQ(index->Spec().unique, c.unique);
  EXPECT_EQ(index->Spec().descending, c.descending);
  model.Rebind(*index);
  ASSERT_NO_FATAL_FAILURE(model.CheckAll());
  while (model.Size() > 100) ASSERT_NO_FATAL_FAILURE(model.EraseRandom());
  ASSERT_NO_FATAL_FAILURE(model.CheckAll());
  EXPECT_LE(index->Height(), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NtxModelTest,
                         ::testing::Values(ModelCase{"plain", false, false}, ModelCase{"unique", true, false},
                                           ModelCase{"descending", false, true},
                                           ModelCase{"unique_descending", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NtxIndexTest, EqualKeysFollowRecordNumbersAndUniqueKeepsTheFirst) {
  std::string path = ScratchPath("equal.ntx");
  auto plain = NtxIndex::Create(path, Spec(4, false, false));
  for (uint32_t recno : {5u, 2u, 9u}) EXPECT_TRUE(plain->Insert("SAME", recno));
  EXPECT_FALSE(plain->Insert("SAME", 2));
  IndexCursor cursor;
  std::vector<uint32_t> order;
  for (bool ok = plain->First(cursor); ok; ok = plain->Next(cursor)) order.push_back(cursor.RecNo());
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 5, 9}));

  auto unique = NtxIndex::Create(ScratchPath("unique.ntx"), Spec(4, true, false));
  EXPECT_TRUE(unique->Insert("SAME", 7));
  EXPECT_FALSE(unique->Insert("SAME", 3));
  ASSERT_TRUE(unique->Seek(cursor, "SAME"));
  EXPECT_EQ(cursor.RecNo(), 7u);
  EXPECT_EQ(unique->KeyCount(), 1u);
}

TEST(NtxIndexTest, SeekFindsPrefixesAndTheLastMatch) {
  auto index = NtxIndex::Create(ScratchPath("seek.ntx"), Spec(5, false, false));
  const char* keys[] = {"AB   ", "ABC  ", "ABC  ", "ABD  ", "B    "};
  uint32_t recno = 1;
  for (const char* key : keys) index->Insert(key, recno++);
  struct Case {
    const char* prefix;
    bool last;
    bool found;
    uint32_t recno;  // 0: off the end
  } cases[] = {
      {"ABC", false, true, 2}, {"ABC", true, true, 3}, {"AB", true, true, 4}, {"ABCA", false, false, 4},
      {"ABCA", true, false, 3}, {"A", false, true, 1},  {"C", false, false, 0}, {"0", true, false, 0},
      {"", false, true, 1},    {"", true, true, 5},
  };
  for (const Case& c : cases) {
    IndexCursor cursor;
    EXPECT_EQ(index->Seek(cursor, c.prefix, c.last), c.found) << c.prefix << " " << c.last;
    EXPECT_EQ(cursor.Valid() ? cursor.RecNo() : 0, c.recno) << c.prefix << " " << c.last;
  }
}

TEST(NtxIndexTest, BadArgumentsAndReadOnlyAreRefused) {
  std::string path = ScratchPath("args.ntx");
  auto index = NtxIndex::Create(path, Spec(6, false, false));
  try {
    index->Insert("short", 1);
    FAIL() << "no error";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.genCode, EG_ARG);
  }
  EXPECT_THROW(NtxIndex::Create(ScratchPath("wide.ntx"), Spec(300, false, false)), StorageError);
  index->Insert("ABCDEF", 1);
  index.reset();
  auto readOnly = NtxIndex::Open(path, IndexOpenOptions{false, true, 64 * 1024});
  try {
    readOnly->Insert("ABCDEF", 2);
    FAIL() << "no error";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.genCode, EG_READONLY);
  }
  EXPECT_EQ(readOnly->KeyCount(), 1u);
}

TEST(NtxIndexTest, FreedPagesAreReused) {
  std::string path = ScratchPath("reuse.ntx");
  auto index = NtxIndex::Create(path, Spec(10, false, false), SmallCache());
  auto fill = [&] {
    for (uint32_t i = 1; i <= 3000; ++i) ASSERT_TRUE(index->Insert(Key10(i), i));
  };
  fill();
  uint64_t size = index->Cache().FileSize();
  for (uint32_t i = 1; i <= 3000; ++i) ASSERT_TRUE(index->Delete(Key10(i), i));
  EXPECT_EQ(index->KeyCount(), 0u);
  EXPECT_TRUE(index->Verify().empty());
  fill();
  EXPECT_EQ(index->Cache().FileSize(), size);
  EXPECT_TRUE(index->Verify().empty());
}

}  // namespace
}  // namespace qds
