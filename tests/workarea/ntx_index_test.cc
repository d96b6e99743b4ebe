/*
 * Exercises an on-disk tree index through its public calls and, where those cannot reach, by
 * patching bytes of the closed file. Random growth and shrinking are compared with a model, while
 * smaller tests pin down key order, seeking, refusals, page reuse and sharing between processes.
 * The byte helpers bypass the index, so an index is destroyed before its file is patched and
 * opened again afterwards. They rely on one layout: the root's offset at byte 4, the first free
 * page at byte 8, and pages that start with an item count followed by 16-bit item offsets.
 */
#include "host/workarea/ntx_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "host/runtime/error.h"
#include "host/workarea/index_key.h"
#include "host/workarea/storage_error.h"
#include "tests/workarea/index_model.h"
#include <sys/wait.h>

namespace qds {
namespace {

using testing::DamageShows;
using testing::IndexModel;
using testing::InTwoProcesses;
using testing::ScratchPath;

// Puts the bytes together low byte first, whatever the machine's own order: 00 04 00 00 gives
// 1024. It reads the file itself, so changes still held in an index's page cache are not seen.
uint32_t Read32(const std::string& path, uint64_t offset) {
  uint8_t b[4] = {};
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_EQ(pread(fd, b, 4, static_cast<off_t>(offset)), 4);
  close(fd);
  return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
}

void Patch(const std::string& path, uint64_t offset, const void* bytes, size_t length) {
  int fd = open(path.c_str(), O_WRONLY);
  EXPECT_EQ(pwrite(fd, bytes, length, static_cast<off_t>(offset)), static_cast<ssize_t>(length));
  close(fd);
}

void Patch32(const std::string& path, uint64_t offset, uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 24)};
  Patch(path, offset, b, 4);
}

void Patch16(const std::string& path, uint64_t offset, uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  Patch(path, offset, b, 2);
}

std::string Key10(uint32_t n) { return StringKey(std::to_string(n), 10); }

IndexOpenOptions SmallCache() { return IndexOpenOptions{false, false, 8 * NtxIndex::kPageSize}; }

// The expressions are only carried along: the tests pass finished keys to Insert and Delete, and
// the model test reads the expressions back after reopening.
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
  // The model was bound to the index object destroyed above, so it must be pointed at the new one
  // before its next call.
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
  // The same key with the same record number is a duplicate even in an index that is not unique.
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
      {"ABC", false, true, 2},  {"ABC", true, true, 3}, {"AB", true, true, 4},  {"ABCA", false, false, 4},
      {"ABCA", true, false, 3}, {"A", false, true, 1},  {"C", false, false, 0}, {"0", true, false, 0},
      {"", false, true, 1},     {"", true, true, 5},
  };
  // The keys carry records 1 to 5 in order. AB as a last match gives 4, since ABD begins with it
  // too. ABCA matches nothing and sorts between the second ABC and ABD, because a space is lower
  // than A: the cursor rests on the next key, 4, or with `last` on the one before, 3. C and 0 have
  // no key on the side searched, so the cursor ends up not valid.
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
  // Emptying the tree must make its pages available again, not just remove the keys; otherwise the
  // second fill would lengthen the file.
  for (uint32_t i = 1; i <= 3000; ++i) ASSERT_TRUE(index->Delete(Key10(i), i));
  EXPECT_EQ(index->KeyCount(), 0u);
  EXPECT_TRUE(index->Verify().empty());
  fill();
  EXPECT_EQ(index->Cache().FileSize(), size);
  EXPECT_TRUE(index->Verify().empty());
}

// A header written after the pages of a writer that was killed before its
// own header reached the disk can name, as the first free page, a page that
// writer took and filled: the list is dropped, never followed into the tree.
TEST(NtxIndexTest, AFreeListThatNamesAPageInUseIsDropped) {
  std::string path = ScratchPath("freelist.ntx");
  {
    // The enclosing block ends this index's life before the header is read and patched; an index
    // still open could write its own header over the patch.
    auto index = NtxIndex::Create(path, Spec(10, false, false), SmallCache());
    for (uint32_t i = 1; i <= 3000; ++i) ASSERT_TRUE(index->Insert(Key10(i), i));
    for (uint32_t i = 1; i <= 1500; ++i) ASSERT_TRUE(index->Delete(Key10(i), i));
  }
  ASSERT_NE(Read32(path, 8), 0u);  // pages were freed
  // Makes the root, a page in use, the head of the free list. Taking it for new keys would
  // overwrite the top of the tree, and the 3000 insertions below need new pages.
  Patch32(path, 8, Read32(path, 4));
  auto index = NtxIndex::Open(path, SmallCache());
  for (uint32_t i = 3001; i <= 6000; ++i) ASSERT_TRUE(index->Insert(Key10(i), i));
  EXPECT_EQ(index->KeyCount(), 4500u);
  std::vector<std::string> problems = index->Verify();
  // The message is built only when the assertion fails, so front() is not called on an empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// The offset of item k of the page at `page`.
uint32_t ItemAt(const std::string& path, uint32_t page, int k) {
  // The entry for item k is 16 bits wide and sits after the page's count, at page + 2 + 2k: for
  // item 3 that is page + 8. Four bytes are read, so the mask drops the two that are not part of
  // it.
  return page + (Read32(path, page + 2 + 2 * k) & 0xFFFF);
}

// The damage is done to a closed file between two openings. The helpers it uses follow offsets
// without checking them, so a case looks up its places while the tree is still intact.
struct DamageCase {
  const char* name;
  std::function<void(const std::string& path)> damage;
};

class NtxDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(NtxDamageTest, ShowsAsAnErrorOrAProblem) {
  std::string path = ScratchPath("damaged.ntx");
  {
    auto index = NtxIndex::Create(path, Spec(10, false, false));
    // 7 and 3001 share no factor, so this gives every number from 1 to 3000 once, in scattered
    // order: 7, 14 and so on to 2996 for i = 428, then 2 for i = 429.
    for (uint32_t i = 1; i <= 3000; ++i) ASSERT_TRUE(index->Insert(Key10(i * 7 % 3001), i));
    // The cases that go two children down from the root expect to land on a leaf, which needs
    // exactly three levels.
    ASSERT_EQ(index->Height(), 3);
  }
  GetParam().damage(path);
  std::unique_ptr<NtxIndex> index;
  try {
    index = NtxIndex::Open(path, IndexOpenOptions{false, false, 8 * NtxIndex::kPageSize});
  } catch (const StorageError& e) {
    EXPECT_EQ(e.genCode, EG_CORRUPTION) << e.what();
    return;
  }
  EXPECT_TRUE(DamageShows(*index));
}

uint32_t Root(const std::string& path) { return Read32(path, 4); }
uint32_t FirstChild(const std::string& path, uint32_t page) { return Read32(path, ItemAt(path, page, 0)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, NtxDamageTest,
    ::testing::Values(
        DamageCase{"truncated_to_the_header", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 1500), 0); }},
        DamageCase{"truncated_in_the_tree",
                   [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 40 * 1024 + 300), 0); }},
        DamageCase{"not_an_index", [](const std::string& p) { Patch16(p, 0, 0x4242); }},
        DamageCase{"root_unaligned", [](const std::string& p) { Patch32(p, 4, 12345); }},
        DamageCase{"root_past_the_end", [](const std::string& p) { Patch32(p, 4, 1024 * 100000); }},
        DamageCase{"child_past_the_end", [](const std::string& p) { Patch32(p, ItemAt(p, Root(p), 0), 1024 * 50000); }},
        DamageCase{"child_is_its_parent", [](const std::string& p) { Patch32(p, ItemAt(p, Root(p), 1), Root(p)); }},
        DamageCase{"grandchild_is_the_root",
                   [](const std::string& p) {
                     uint32_t child = FirstChild(p, Root(p));
                     // A loop over two levels, which comparing a child with its direct parent
                     // alone would not notice.
                     Patch32(p, ItemAt(p, child, 0), Root(p));
                   }},
        DamageCase{"leaf_points_down",
                   [](const std::string& p) {
                     uint32_t leaf = FirstChild(p, FirstChild(p, Root(p)));
                     Patch32(p, ItemAt(p, leaf, 2), FirstChild(p, Root(p)));
                   }},
        DamageCase{"count_too_big", [](const std::string& p) { Patch16(p, Root(p), 999); }},
        DamageCase{"item_offset_outside", [](const std::string& p) { Patch16(p, Root(p) + 2, 1020); }},
        DamageCase{"keys_out_of_order",
                   [](const std::string& p) {
                     uint32_t leaf = FirstChild(p, FirstChild(p, Root(p)));
                     // The key starts 8 bytes into the item. The tilde sorts above digits and
                     // spaces, so item 3 becomes greater than the keys that follow it.
                     Patch(p, ItemAt(p, leaf, 3) + 8, "~~~~~~~~~~", 10);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NtxIndexTest, TwoProcessesWriteOneIndexAndAReaderSeesTheirChanges) {
  std::string path = ScratchPath("shared.ntx");
  NtxIndex::Create(path, Spec(10, false, false)).reset();
  IndexOpenOptions shared{true, false, 8 * NtxIndex::kPageSize};
  // Opened while the index is empty and asked for its first key before the writers start, so the
  // checks at the end show that it does not go on answering from what it read then.
  auto reader = NtxIndex::Open(path, shared);
  IndexCursor cursor;
  EXPECT_FALSE(reader->First(cursor));
  uint32_t counter = reader->UpdateCounter();
  bool ok = InTwoProcesses([&](int process) {
    auto index = NtxIndex::Open(path, shared);
    for (uint32_t i = 0; i < 1500; ++i) {
      // Process 0 takes the even numbers and process 1 the odd ones, so they never insert the same
      // key but work in the same key range. Record numbers start at 1, hence n + 1.
      uint32_t n = i * 2 + static_cast<uint32_t>(process);
      if (!index->Insert(Key10(n), n + 1)) return false;
      if (n % 3 == 0 && !index->Delete(Key10(n), n + 1)) return false;
    }
    return true;
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(reader->KeyCount(), 2000u);
  EXPECT_NE(reader->UpdateCounter(), counter);
  std::vector<std::string> expected;
  for (uint32_t n = 0; n < 3000; ++n) {
    if (n % 3 != 0) expected.push_back(Key10(n));
  }
  // Index order is the order of the key text, which need not be the order of n.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> seen;
  for (bool more = reader->First(cursor); more; more = reader->Next(cursor)) seen.emplace_back(cursor.Key());
  EXPECT_EQ(seen, expected);
  std::vector<std::string> problems = reader->Verify();
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace qds
