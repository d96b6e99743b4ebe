#include "host/workarea/cdx_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "host/runtime/error.h"
#include "host/workarea/index_key.h"
#include "host/workarea/storage_error.h"
#include "tests/workarea/index_model.h"

namespace qds {
namespace {

using testing::DamageShows;
using testing::IndexModel;
using testing::InTwoProcesses;
using testing::ScratchPath;

std::string Key10(uint32_t n) { return StringKey(std::to_string(n), 10); }

uint32_t Read32(const std::string& path, uint64_t offset, bool bigEndian = false) {
  uint8_t b[4] = {};
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_EQ(pread(fd, b, 4, static_cast<off_t>(offset)), 4);
  close(fd);
  return bigEndian ? static_cast<uint32_t>(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3])
                   : static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
}

void Patch(const std::string& path, uint64_t offset, std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> data(bytes);
  int fd = open(path.c_str(), O_WRONLY);
  EXPECT_EQ(pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(data.size()));
  close(fd);
}

void Patch32(const std::string& path, uint64_t offset, uint32_t v, bool bigEndian = false) {
  if (bigEndian) {
    Patch(path, offset, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  } else {
    Patch(path, offset, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
}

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

TEST(CdxIndexTest, SparseLeavesMergeAndTheirPagesAreReused) {
  auto file = CdxFile::Create(ScratchPath("merge.cdx"), SmallCache());
  CdxTag& tag = file->AddTag(Spec("KEYS", 10, false, false));
  for (uint32_t i = 1; i <= 5000; ++i) ASSERT_TRUE(tag.Insert(Key10(100000 + i), i));
  uint64_t size = file->Cache().FileSize();
  // Four of every five entries go: no leaf empties, every leaf thins out.
  for (uint32_t i = 1; i <= 5000; ++i) {
    if (i % 5 != 0) {
      ASSERT_TRUE(tag.Delete(Key10(100000 + i), i));
    }
  }
  EXPECT_EQ(tag.KeyCount(), 1000u);
  std::vector<std::string> problems = file->Verify();
  ASSERT_TRUE(problems.empty()) << problems.front();
  // The pages the merges freed hold as many new entries again.
  for (uint32_t i = 1; i <= 3500; ++i) ASSERT_TRUE(tag.Insert(Key10(900000 + i), 5000 + i));
  EXPECT_LE(file->Cache().FileSize(), size);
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

// Keys through the whole width that share their leading digits with their
// neighbours only: two fill a leaf when the keys are long.
std::string WideKey(uint32_t n, size_t width) {
  std::string key = std::to_string(100000000 + n);
  while (key.size() < width) key += static_cast<char>('a' + (n * 7 + key.size() * 13) % 26);
  return key;
}

enum class Arrival { kAscending, kDescending, kRandom };

struct ShapeCase {
  const char* name;
  uint16_t width;  // 159 and more: an interior page holds two entries
  Arrival arrival;
};

class CdxShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// However wide the keys and in whatever order they come, the tree stays
// logarithmic and finds every key: sorted keys make it as shallow as a binary
// tree over its entries (two more levels at most), random ones as shallow as a
// tree whose pages with one child each have a neighbour with two (log to the
// base of the golden ratio); deletes never make it deeper.
TEST_P(CdxShapeTest, HeightStaysLogarithmicThroughInsertsAndDeletes) {
  const ShapeCase& c = GetParam();
  constexpr uint32_t kCount = 3000;
  auto file = CdxFile::Create(ScratchPath("shape.cdx"), SmallCache());
  CdxTag& tag = file->AddTag(Spec("WIDE", c.width, false, false));
  IndexModel model(tag, 9);
  std::vector<uint32_t> order(kCount);
  for (uint32_t i = 0; i < kCount; ++i) order[i] = i + 1;
  if (c.arrival == Arrival::kDescending) std::reverse(order.begin(), order.end());
  if (c.arrival == Arrival::kRandom) std::shuffle(order.begin(), order.end(), std::mt19937(4));
  // Every entry of `live` (record numbers of keys in ascending order) found
  // where it belongs, in a sound tree of the height bound.
  auto expectShape = [&](const std::vector<uint32_t>& live) {
    EXPECT_EQ(tag.KeyCount(), live.size());
    IndexCursor cursor;
    for (size_t i = 0; i < live.size(); ++i) {
      ASSERT_TRUE(tag.Seek(cursor, WideKey(live[i], c.width))) << live[i];
      ASSERT_EQ(cursor.RecNo(), live[i]);
      if (i % 97 == 0) {
        ASSERT_EQ(tag.KeyPosition(cursor), i + 1);
      }
    }
    const std::vector<std::string> problems = tag.Verify();
    EXPECT_TRUE(problems.empty()) << problems.front();
  };
  for (uint32_t n : order) ASSERT_NO_FATAL_FAILURE(model.Insert(WideKey(n, c.width), n));
  ASSERT_NO_FATAL_FAILURE(model.CheckAll());
  std::vector<uint32_t> live(kCount);
  for (uint32_t i = 0; i < kCount; ++i) live[i] = i + 1;
  ASSERT_NO_FATAL_FAILURE(expectShape(live));
  const double base = c.arrival == Arrival::kRandom ? (1 + std::sqrt(5.0)) / 2 : 2;
  const int height = tag.Height();
  EXPECT_LE(height, 2 + std::log(static_cast<double>(kCount)) / std::log(base));
  // Two of every three go, in the order they came.
  for (uint32_t n : order) {
    if (n % 3 != 0) {
      ASSERT_TRUE(tag.Delete(WideKey(n, c.width), n)) << n;
    }
  }
  live.erase(std::remove_if(live.begin(), live.end(), [](uint32_t n) { return n % 3 != 0; }), live.end());
  ASSERT_NO_FATAL_FAILURE(expectShape(live));
  EXPECT_LE(tag.Height(), height);
}

INSTANTIATE_TEST_SUITE_P(Widths, CdxShapeTest,
                         ::testing::Values(ShapeCase{"w240_ascending", 240, Arrival::kAscending},
                                           ShapeCase{"w240_descending", 240, Arrival::kDescending},
                                           ShapeCase{"w240_random", 240, Arrival::kRandom},
                                           ShapeCase{"w159_ascending", 159, Arrival::kAscending},
                                           ShapeCase{"w159_descending", 159, Arrival::kDescending},
                                           ShapeCase{"w159_random", 159, Arrival::kRandom}),
                         [](const auto& info) { return std::string(info.param.name); });

// The free-bytes field of every leaf of the tree under `offset`.
void CollectLeafFree(const std::string& path, uint32_t offset, size_t width, std::vector<uint16_t>& free) {
  uint8_t page[CdxFile::kPageSize] = {};
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_EQ(pread(fd, page, sizeof page, static_cast<off_t>(offset)), static_cast<ssize_t>(sizeof page));
  close(fd);
  if ((page[0] & 0x02) != 0) {
    free.push_back(static_cast<uint16_t>(page[12] | page[13] << 8));
    return;
  }
  const int count = page[2] | page[3] << 8;
  for (int i = 0; i < count; ++i) {
    const uint32_t child = Read32(path, offset + 12 + i * (width + 8) + width + 4, true);
    ASSERT_NO_FATAL_FAILURE(CollectLeafFree(path, child, width, free));
  }
}

struct FullLeafCase {
  const char* name;
  uint16_t width;
  // Entries in the order they go in, whose compressed sizes add up to a leaf's room exactly.
  std::function<std::vector<std::pair<std::string, uint32_t>>()> entries;
};

class CdxFullLeafTest : public ::testing::TestWithParam<FullLeafCase> {
 protected:
  // The case's entries inserted into tag FULL of a fresh file, flushed; the
  // tag's header offset.
  uint32_t Build(const std::string& path) {
    auto file = CdxFile::Create(path, SmallCache());
    CdxTag& tag = file->AddTag(Spec("FULL", GetParam().width, false, false));
    for (const auto& [key, recno] : GetParam().entries()) EXPECT_TRUE(tag.Insert(key, recno));
    const std::vector<std::string> problems = tag.Verify();
    EXPECT_TRUE(problems.empty()) << problems.front();
    tag.Flush();
    return tag.HeaderOffset();
  }
};

// A leaf the entries would fill to its last byte splits instead: every leaf
// keeps a byte free.
TEST_P(CdxFullLeafTest, NoLeafIsLeftWithoutAFreeByte) {
  const std::string path = ScratchPath("full.cdx");
  const uint32_t header = Build(path);
  std::vector<uint16_t> free;
  ASSERT_NO_FATAL_FAILURE(CollectLeafFree(path, Read32(path, header), GetParam().width, free));
  ASSERT_FALSE(free.empty());
  for (uint16_t bytes : free) EXPECT_GT(bytes, 0u);
  auto file = CdxFile::Open(path, SmallCache());
  EXPECT_EQ(file->Tag("FULL")->KeyCount(), GetParam().entries().size());
}

// Perl's XBase lists the same entries without complaint.
TEST_P(CdxFullLeafTest, IndexDumpReadsTheLeaves) {
  constexpr const char* kIndexDump = "/usr/bin/index_dump";
  if (access(kIndexDump, X_OK) != 0) GTEST_SKIP() << "index_dump is not installed (Debian package libdbd-xbase-perl)";
  const std::string path = ScratchPath("dumped.cdx");
  Build(path);
  std::vector<std::pair<std::string, uint32_t>> expected = GetParam().entries();
  std::sort(expected.begin(), expected.end());
  const std::string errors = path + ".stderr";
  const std::string command = std::string(kIndexDump) + " --type=char '" + path + "' FULL 2>'" + errors + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << command;
  std::vector<std::pair<std::string, uint32_t>> listed;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    const size_t blank = text.rfind(' ');
    if (blank == std::string::npos) continue;
    std::string key = text.substr(0, blank);
    key.resize(GetParam().width, ' ');
    listed.emplace_back(key, static_cast<uint32_t>(std::strtoul(text.c_str() + blank + 1, nullptr, 10)));
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  std::ifstream complaints(errors);
  std::string complaint;
  while (std::getline(complaints, complaint)) ADD_FAILURE() << command << " complained: " << complaint;
  EXPECT_EQ(listed, expected);
}

std::string Filled(const std::string& head, char fill, size_t width) {
  std::string key = head;
  key.resize(width, fill);
  return key;
}

// Entry fields of 4 bytes for record numbers above 255 with 240-byte keys
// (3 bytes with 100-byte ones); 488 bytes of room in a leaf.
INSTANTIATE_TEST_SUITE_P(Cases, CdxFullLeafTest,
                         ::testing::Values(
                             // Two keys sharing nothing: 2 * (240 + 4).
                             FullLeafCase{"two_long_keys", 240,
                                          [] {
                                            return std::vector<std::pair<std::string, uint32_t>>{
                                                {Filled("A", 'A', 240), 300}, {Filled("B", 'B', 240), 301}};
                                          }},
                             // The last key goes between others and shares 27 bytes with the one
                             // before it: 4 * (100 + 3) + (73 + 3), in place in the leaf.
                             FullLeafCase{"inserted_in_the_middle", 100,
                                          [] {
                                            return std::vector<std::pair<std::string, uint32_t>>{
                                                {Filled("A", 'a', 100), 1},
                                                {Filled("B", 'a', 100), 2},
                                                {Filled("C", 'a', 100), 3},
                                                {Filled("E", 'a', 100), 5},
                                                {Filled(Filled("C", 'a', 27), 'b', 100), 4}};
                                          }},
                             // Sorted keys sharing nothing with their neighbours: every leaf of
                             // a tree of three levels would hold two and be full.
                             FullLeafCase{"sorted_long_keys", 240,
                                          [] {
                                            std::vector<std::pair<std::string, uint32_t>> entries;
                                            for (uint32_t i = 0; i < 60; ++i) {
                                              entries.emplace_back(
                                                  Filled(std::string(1, static_cast<char>('A' + i)), 'z', 240),
                                                  1000 + i);
                                            }
                                            return entries;
                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Other programs may fill a leaf to its last byte; such a leaf reads, checks
// sound and splits when it must take more. Made here from a leaf of ours with
// two 240-byte keys and 3-byte entry fields (2 bytes free), whose fields are
// widened to 4 bytes.
TEST(CdxIndexTest, ALeafWithoutAFreeByteFromAnotherProgramReads) {
  const std::string path = ScratchPath("brim.cdx");
  const std::string first = Filled("A", 'A', 240);
  const std::string second = Filled("B", 'B', 240);
  uint32_t header = 0;
  {
    auto file = CdxFile::Create(path, SmallCache());
    CdxTag& tag = file->AddTag(Spec("FULL", 240, false, false));
    ASSERT_TRUE(tag.Insert(first, 200));
    ASSERT_TRUE(tag.Insert(second, 201));
    header = tag.HeaderOffset();
  }
  const uint32_t leaf = Read32(path, header);
  ASSERT_EQ(Read32(path, leaf + 12) & 0xFFFF, 2u);
  Patch(path, leaf + 12, {0, 0});                        // no byte free
  Patch(path, leaf + 14, {0xFF, 0xFF, 0, 0});            // 16 bits of record number
  Patch(path, leaf + 20, {16, 8, 8, 4});                 // in entry fields of 4 bytes
  Patch(path, leaf + 24, {200, 0, 0, 0, 201, 0, 0, 0});  // the two entries
  auto file = CdxFile::Open(path, SmallCache());
  CdxTag& tag = *file->Tag("FULL");
  IndexCursor cursor;
  ASSERT_TRUE(tag.First(cursor));
  EXPECT_EQ(cursor.Key(), first);
  EXPECT_EQ(cursor.RecNo(), 200u);
  ASSERT_TRUE(tag.Next(cursor));
  EXPECT_EQ(cursor.Key(), second);
  EXPECT_EQ(cursor.RecNo(), 201u);
  EXPECT_FALSE(tag.Next(cursor));
  std::vector<std::string> problems = file->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_TRUE(tag.Insert(Filled("AB", 'C', 240), 202));
  EXPECT_EQ(tag.KeyCount(), 3u);
  EXPECT_EQ(tag.Height(), 2);
  problems = file->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// Where things are in the damaged file: the tag's header, its root (an
// interior page over interior pages over leaves) and its first leaf.
struct Layout {
  std::string path;
  uint32_t header;
  uint32_t Root() const { return Read32(path, header); }
  // The child of entry i of interior page `page` (keys of 10 bytes).
  uint32_t ChildAt(uint32_t page, int i) const { return Read32(path, page + 12 + i * 18 + 14, true); }
  uint32_t ChildSlot(uint32_t page, int i) const { return page + 12 + i * 18 + 14; }
  uint32_t FirstLeaf() const { return ChildAt(ChildAt(Root(), 0), 0); }
};

struct DamageCase {
  const char* name;
  std::function<void(const Layout&)> damage;
};

// A tag list's header written after the pages of a writer that was killed
// before it reached the disk can name, as the first free page, a page that
// writer took and filled: the list is dropped, never followed into a tree.
TEST(CdxIndexTest, AFreeListThatNamesAPageInUseIsDropped) {
  std::string path = ScratchPath("freelist.cdx");
  uint32_t header = 0;
  {
    auto file = CdxFile::Create(path, SmallCache());
    CdxTag& tag = file->AddTag(Spec("KEYS", 10, false, false));
    for (uint32_t i = 1; i <= 5000; ++i) ASSERT_TRUE(tag.Insert(Key10(100000 + i), i));
    for (uint32_t i = 1; i <= 2500; ++i) ASSERT_TRUE(tag.Delete(Key10(100000 + i), i));
    header = tag.HeaderOffset();
  }
  ASSERT_NE(Read32(path, 4), 0u);  // pages were freed
  Patch32(path, 4, Read32(path, header));
  auto file = CdxFile::Open(path, SmallCache());
  CdxTag& tag = *file->Tag("KEYS");
  for (uint32_t i = 5001; i <= 10000; ++i) ASSERT_TRUE(tag.Insert(Key10(100000 + i), i));
  EXPECT_EQ(tag.KeyCount(), 7500u);
  std::vector<std::string> problems = file->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
}

class CdxDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CdxDamageTest, ShowsAsAnErrorOrAProblem) {
  Layout layout{ScratchPath("damaged.cdx"), 0};
  {
    auto file = CdxFile::Create(layout.path);
    CdxTag& tag = file->AddTag(Spec("KEYS", 10, false, false));
    std::mt19937 rng(3);
    for (uint32_t i = 1; i <= 6000; ++i) ASSERT_TRUE(tag.Insert(Key10(rng() % 1000000), i));
    ASSERT_EQ(tag.Height(), 3);
    layout.header = tag.HeaderOffset();
  }
  GetParam().damage(layout);
  std::unique_ptr<CdxFile> file;
  CdxTag* tag = nullptr;
  try {
    file = CdxFile::Open(layout.path, SmallCache());
    tag = file->Tag("KEYS");
  } catch (const StorageError& e) {
    EXPECT_EQ(e.genCode, EG_CORRUPTION) << e.what();
    return;
  }
  bool fileProblems = false;
  try {
    fileProblems = !file->Verify().empty();
  } catch (const StorageError& e) {
    EXPECT_EQ(e.genCode, EG_CORRUPTION) << e.what();
    fileProblems = true;
  }
  if (tag == nullptr) {
    EXPECT_TRUE(fileProblems);  // the tag list lost the tag
    return;
  }
  EXPECT_TRUE(DamageShows(*tag));
  EXPECT_TRUE(fileProblems);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CdxDamageTest,
    ::testing::Values(
        DamageCase{"truncated_to_the_header", [](const Layout& l) { ASSERT_EQ(truncate(l.path.c_str(), 1000), 0); }},
        DamageCase{"truncated_in_the_tree", [](const Layout& l) { ASSERT_EQ(truncate(l.path.c_str(), 40 * 512), 0); }},
        DamageCase{"tag_list_root_unaligned", [](const Layout& l) { Patch32(l.path, 0, 12345); }},
        DamageCase{"tag_list_keys_too_wide",
                   [](const Layout& l) {
                     Patch(l.path, 12, {0x20, 0});
                   }},
        DamageCase{"tag_header_past_the_end",
                   [](const Layout& l) {
                     // the tag list's root leaf holds one entry: its record number is the header
                     uint32_t root = Read32(l.path, 0);
                     Patch(l.path, root + 24, {0xF0, 0xFF});
                   }},
        DamageCase{"root_past_the_end", [](const Layout& l) { Patch32(l.path, l.header, 512 * 900000); }},
        DamageCase{"child_past_the_end",
                   [](const Layout& l) { Patch32(l.path, l.ChildSlot(l.Root(), 0), 512 * 900000, true); }},
        DamageCase{"child_is_its_parent",
                   [](const Layout& l) { Patch32(l.path, l.ChildSlot(l.Root(), 1), l.Root(), true); }},
        DamageCase{"grandchild_is_the_root",
                   [](const Layout& l) { Patch32(l.path, l.ChildSlot(l.ChildAt(l.Root(), 0), 0), l.Root(), true); }},
        DamageCase{"leaf_links_to_itself", [](const Layout& l) { Patch32(l.path, l.FirstLeaf() + 8, l.FirstLeaf()); }},
        DamageCase{"leaf_links_back_to_the_first",
                   [](const Layout& l) {
                     uint32_t second = Read32(l.path, l.FirstLeaf() + 8);
                     Patch32(l.path, Read32(l.path, second + 8) + 8, l.FirstLeaf());
                   }},
        DamageCase{"leaf_entry_layout", [](const Layout& l) { Patch(l.path, l.FirstLeaf() + 23, {0}); }},
        DamageCase{"leaf_count_too_big",
                   [](const Layout& l) {
                     Patch(l.path, l.FirstLeaf() + 2, {0xFF, 0x01});
                   }},
        DamageCase{"leaf_keys_garbled",
                   [](const Layout& l) {
                     Patch(l.path, l.FirstLeaf() + 500, {'~', '~', '~', '~', '~', '~'});
                   }},
        DamageCase{"attributes",
                   [](const Layout& l) {
                     Patch(l.path, l.ChildAt(l.Root(), 1), {0x07, 0});
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CdxIndexTest, TwoProcessesWriteTwoTagsAndAReaderSeesTheirChanges) {
  std::string path = ScratchPath("shared.cdx");
  {
    auto file = CdxFile::Create(path);
    file->AddTag(Spec("UP", 10, false, false));
    file->AddTag(Spec("DOWN", 10, false, true));
  }
  IndexOpenOptions shared{true, false, 8 * CdxFile::kPageSize};
  auto reader = CdxFile::Open(path, shared);
  IndexCursor cursor;
  EXPECT_FALSE(reader->Tag("UP")->First(cursor));
  bool ok = InTwoProcesses([&](int process) {
    auto file = CdxFile::Open(path, shared);
    CdxTag* up = file->Tag("UP");
    CdxTag* down = file->Tag("DOWN");
    for (uint32_t i = 0; i < 1500; ++i) {
      uint32_t n = i * 2 + static_cast<uint32_t>(process);
      if (!up->Insert(Key10(n), n + 1) || !down->Insert(Key10(n), n + 1)) return false;
      if (n % 3 == 0 && !up->Delete(Key10(n), n + 1)) return false;
    }
    return true;
  });
  EXPECT_TRUE(ok);
  CdxTag* up = reader->Tag("UP");
  CdxTag* down = reader->Tag("DOWN");
  EXPECT_EQ(up->KeyCount(), 2000u);
  EXPECT_EQ(down->KeyCount(), 3000u);
  std::vector<std::string> expected;
  for (uint32_t n = 0; n < 3000; ++n) {
    if (n % 3 != 0) expected.push_back(Key10(n));
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> seen;
  for (bool more = up->First(cursor); more; more = up->Next(cursor)) seen.emplace_back(cursor.Key());
  EXPECT_EQ(seen, expected);
  ASSERT_TRUE(down->First(cursor));
  EXPECT_EQ(cursor.Key(), Key10(999));
  std::vector<std::string> problems = reader->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace qds
