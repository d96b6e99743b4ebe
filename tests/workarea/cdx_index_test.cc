#include "host/workarea/cdx_index.h"

#include <gtest/gtest.h>

#include "host/runtime/error.h"
#include "host/workarea/dbf_table.h"
#include "host/workarea/index_key.h"
#include "tests/workarea/index_model.h"

namespace qds {
namespace {

using testing::IndexModel;
using testing::ScratchPath;

IndexOpenOptions SmallCache() { return IndexOpenOptions{false, false, 8 * CdxFile::kPageSize}; }

OrderSpec Spec(const char* name, uint16_t width, bool unique, bool descending, char type = 'C') {
  OrderSpec spec;
  spec.name = name;
  spec.keyExpr = std::string("UPPER(") + name + ")";
  spec.keyLength = width;
  spec.keyType = type;
  spec.unique = unique;
  spec.descending = descending;
  return spec;
}

struct ModelCase {
  const char* name;
  bool unique;
  bool descending;
};

class CdxModelTest : public ::testing::TestWithParam<ModelCase> {};

// Two tags of one file change side by side, one of the case's kind and a
// plain one, so that their pages mix in the file and in the cache.
TEST_P(CdxModelTest, TwoTagsMatchTheirModelsThroughGrowthReopenAndShrinking) {
  const ModelCase& c = GetParam();
  std::string path = ScratchPath("model.cdx");
  auto file = CdxFile::Create(path, SmallCache());
  CdxTag& first = file->AddTag(Spec("first", 12, c.unique, c.descending));
  first.Flush();
  CdxTag& second = file->AddTag(Spec("Second", 7, false, false));
  IndexModel a(first, 777);
  IndexModel b(second, 778);
  for (int i = 0; i < 40000; ++i) {
    ASSERT_NO_FATAL_FAILURE(a.Step());
    ASSERT_NO_FATAL_FAILURE(b.Step());
    if (i % 10000 == 9999) {
      ASSERT_NO_FATAL_FAILURE(a.CheckAll());
      ASSERT_NO_FATAL_FAILURE(b.CheckAll());
    }
  }
  EXPECT_GE(first.Height(), 3);
  EXPECT_GT(file->Cache().Writes(), 0u);
  std::vector<std::string> problems = file->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
  file.reset();

  file = CdxFile::Open(path, SmallCache());
  EXPECT_EQ(file->TagNames(), (std::vector<std::string>{"FIRST", "SECOND"}));
  CdxTag* reopened = file->Tag("First");
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->Spec().name, "FIRST");
  EXPECT_EQ(reopened->Spec().keyExpr, "UPPER(first)");
  EXPECT_EQ(reopened->Spec().unique, c.unique);
  EXPECT_EQ(reopened->Spec().descending, c.descending);
  EXPECT_EQ(reopened->KeyLength(), 12);
  a.Rebind(*reopened);
  b.Rebind(*file->Tag("SECOND"));
  ASSERT_NO_FATAL_FAILURE(a.CheckAll());
  ASSERT_NO_FATAL_FAILURE(b.CheckAll());
  while (a.Size() > 50) ASSERT_NO_FATAL_FAILURE(a.EraseRandom());
  ASSERT_NO_FATAL_FAILURE(a.CheckAll());
  ASSERT_NO_FATAL_FAILURE(b.CheckAll());
  EXPECT_LE(reopened->Height(), 2);
  problems = file->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
}

INSTANTIATE_TEST_SUITE_P(Kinds, CdxModelTest,
                         ::testing::Values(ModelCase{"plain", false, false}, ModelCase{"unique", true, false},
                                           ModelCase{"descending", false, true},
                                           ModelCase{"unique_descending", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CdxIndexTest, NumericKeysKeepTheirOrderThroughTrailingZeros) {
  auto file = CdxFile::Create(ScratchPath("num.cdx"), SmallCache());
  CdxTag& tag = file->AddTag(Spec("NUM", 8, false, false, 'N'));
  std::vector<double> values = {-1e9, -2.5, -1, -0.25, 0, 0.25, 1, 2, 2.5, 1024, 1e12};
  for (size_t i = 0; i < 2000; ++i) {
    ASSERT_TRUE(tag.Insert(CdxNumberKey(values[i % values.size()]), static_cast<uint32_t>(i + 1)));
  }
  IndexCursor cursor;
  double previous = -1e300;
  uint64_t n = 0;
  for (bool ok = tag.First(cursor); ok; ok = tag.Next(cursor), ++n) {
    double v = CdxKeyNumber(cursor.Key());
    EXPECT_LE(previous, v);
    previous = v;
  }
  EXPECT_EQ(n, 2000u);
  EXPECT_TRUE(file->Verify().empty());
}

TEST(CdxIndexTest, TagsAreAddedFoundAndDeleted) {
  std::string path = ScratchPath("tags.cdx");
  auto file = CdxFile::Create(path);
  EXPECT_TRUE(file->TagNames().empty());
  for (const char* name : {"ZETA", "alpha", "Mid_1"}) {
    CdxTag& tag = file->AddTag(Spec(name, 10, false, false));
    for (uint32_t i = 1; i <= 500; ++i) tag.Insert(StringKey(std::to_string(i * 7919 % 1000), 10), i);
  }
  EXPECT_EQ(file->TagNames(), (std::vector<std::string>{"ALPHA", "MID_1", "ZETA"}));
  EXPECT_THROW(file->AddTag(Spec("Alpha", 10, false, false)), StorageError);
  EXPECT_THROW(file->AddTag(Spec("bad name", 10, false, false)), StorageError);
  EXPECT_THROW(file->AddTag(Spec("LONGERTHAN10", 10, false, false)), StorageError);
  EXPECT_THROW(file->AddTag(Spec("WIDE", 241, false, false)), StorageError);
  EXPECT_EQ(file->Tag("nosuch"), nullptr);
  uint64_t size = file->Cache().FileSize();
  EXPECT_TRUE(file->DeleteTag("mid_1"));
  EXPECT_FALSE(file->DeleteTag("mid_1"));
  EXPECT_EQ(file->TagNames(), (std::vector<std::string>{"ALPHA", "ZETA"}));
  std::vector<std::string> problems = file->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
  // The freed pages take the next tag's entries before the file grows.
  CdxTag& again = file->AddTag(Spec("AGAIN", 10, false, false));
  for (uint32_t i = 1; i <= 400; ++i) again.Insert(StringKey(std::to_string(i), 10), i);
  EXPECT_LE(file->Cache().FileSize(), size + 2 * CdxFile::kPageSize);
  file.reset();
  file = CdxFile::Open(path);
  EXPECT_EQ(file->TagNames(), (std::vector<std::string>{"AGAIN", "ALPHA", "ZETA"}));
  ASSERT_NE(file->Tag("ZETA"), nullptr);
  EXPECT_EQ(file->Tag("ZETA")->KeyCount(), 500u);
  EXPECT_EQ(file->Tag("again")->KeyCount(), 400u);
  problems = file->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(CdxIndexTest, LongKeysAndBigRecordNumbersFitTheirLeaves) {
  auto file = CdxFile::Create(ScratchPath("long.cdx"), SmallCache());
  CdxTag& tag = file->AddTag(Spec("LONG", 240, false, false));
  std::mt19937 rng(5);
  for (uint32_t i = 0; i < 300; ++i) {
    std::string key(240, ' ');
    for (char& c : key) c = static_cast<char>('A' + rng() % 26);
    ASSERT_TRUE(tag.Insert(key, 0xFFFFFFF0u - i));
  }
  EXPECT_EQ(tag.KeyCount(), 300u);
  std::vector<std::string> problems = file->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace qds
