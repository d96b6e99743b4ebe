#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/error.h"
#include "host/workarea/dbf_table.h"
#include "tests/workarea/dbf_test_support.h"

namespace qds {
namespace {

using testing::ReadAll;
using testing::ScratchDir;
using testing::StorageCode;
using testing::WriteAll;

uint32_t Be32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 | static_cast<unsigned char>(s[at + 1]) << 16 |
         static_cast<unsigned char>(s[at + 2]) << 8 | static_cast<unsigned char>(s[at + 3]);
}
uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// Both layouts run the same cases; the layout-specific bytes are checked
// through `Layout`.
struct Layout {
  MemoKind kind;
  const char* ext;
  uint8_t version;
  uint32_t blockSize;
  uint32_t firstBlock;  // the first block a memo goes to
  uint32_t overhead;    // bytes a memo takes beside its text
};

class DbfMemoTest : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    DbfTable::Create(path, {{"ID", 'N', 4, 0}, {"NOTES", 'M', 10, 0}, {"MORE", 'M', 10, 0}}, GetParam().kind);
    table = DbfTable::Open(path, {});
  }
  std::string MemoPath() const { return dir.File(std::string("m") + GetParam().ext); }
  // Writes `text` into field `pos` of record `recno` (appended when new).
  void Put(uint32_t recno, uint32_t pos, const std::string& text) {
    if (recno > table->RecordCount()) {
      ASSERT_EQ(table->Append(), recno);
    }
    std::string rec(table->ReadRecord(recno));
    table->EncodeField(pos, Usual(text), rec);
    table->WriteRecord(recno, rec);
  }
  std::string Get(uint32_t recno, uint32_t pos) {
    return table->DecodeField(pos, table->ReadRecord(recno)).ToStdString();
  }
  std::string BlockField(uint32_t recno, uint32_t pos) {
    std::string_view rec = table->ReadRecord(recno);
    return std::string(rec.substr(table->Fields()[pos - 1].offset, 10));
  }
  static std::string Number(uint32_t block) {
    std::string s = std::to_string(block);
    return std::string(10 - s.size(), ' ') + s;
  }

  ScratchDir dir;
  std::string path = dir.File("m.dbf");
  std::unique_ptr<DbfTable> table;
};

TEST_P(DbfMemoTest, CreateWritesTheVersionAndAnEmptyMemoFile) {
  const Layout& l = GetParam();
  EXPECT_EQ(table->Version(), l.version);
  EXPECT_EQ(table->Memo(), l.kind);
  std::string m = ReadAll(MemoPath());
  ASSERT_GE(m.size(), 512u);
  if (l.kind == MemoKind::kFpt) {
    EXPECT_EQ(Be32(m, 0), 512u / 64) << "next free block";
    EXPECT_EQ(static_cast<unsigned char>(m[6]) << 8 | static_cast<unsigned char>(m[7]), 64);
  } else {
    EXPECT_EQ(Le32(m, 0), 1u);
    EXPECT_EQ(m[16], 0x03);
  }
}

TEST_P(DbfMemoTest, MemosGoToBlocksNamedInTheField) {
  const Layout& l = GetParam();
  Put(1, 2, "first memo");
  Put(1, 3, std::string(1000, 'x'));
  Put(2, 2, "");
  EXPECT_EQ(BlockField(1, 2), Number(l.firstBlock));
  uint32_t second = l.firstBlock + (10 + l.overhead + l.blockSize - 1) / l.blockSize;
  EXPECT_EQ(BlockField(1, 3), Number(second));
  EXPECT_EQ(BlockField(2, 2), std::string(10, ' ')) << "an empty memo takes no block";
  EXPECT_EQ(Get(1, 2), "first memo");
  EXPECT_EQ(Get(1, 3), std::string(1000, 'x'));
  EXPECT_EQ(Get(2, 2), "");

  std::string m = ReadAll(MemoPath());
  size_t at = size_t{l.firstBlock} * l.blockSize;
  uint32_t next = second + (1000 + l.overhead + l.blockSize - 1) / l.blockSize;
  if (l.kind == MemoKind::kFpt) {
    EXPECT_EQ(Be32(m, at), 1u) << "type text";
    EXPECT_EQ(Be32(m, at + 4), 10u);
    EXPECT_EQ(m.substr(at + 8, 10), "first memo");
    EXPECT_EQ(Be32(m, 0), next);
  } else {
    EXPECT_EQ(m.substr(at, 12), "first memo\x1A\x1A");
    EXPECT_EQ(Le32(m, 0), next);
  }

  // Reopened: the memos are still there.
  table.reset();
  table = DbfTable::Open(path, {});
  EXPECT_EQ(Get(1, 2), "first memo");
  EXPECT_EQ(Get(1, 3), std::string(1000, 'x'));
}

TEST_P(DbfMemoTest, RewritingReusesTheBlocksWhenTheTextFits) {
  const Layout& l = GetParam();
  Put(1, 2, std::string(700, 'a'));  // two or more blocks
  Put(1, 3, "after");
  std::string first = BlockField(1, 2);
  std::string after = BlockField(1, 3);
  Put(1, 2, std::string(700 - l.overhead, 'b'));  // the same blocks, to the byte
  EXPECT_EQ(BlockField(1, 2), first);
  Put(1, 2, "short");
  EXPECT_EQ(BlockField(1, 2), first);
  EXPECT_EQ(Get(1, 2), "short");
  EXPECT_EQ(Get(1, 3), "after") << "the neighbour is untouched";
  size_t before = ReadAll(MemoPath()).size();
  Put(1, 2, std::string(5000, 'c'));  // no longer fits: to the end
  EXPECT_NE(BlockField(1, 2), first);
  EXPECT_GT(ReadAll(MemoPath()).size(), before);
  EXPECT_EQ(Get(1, 2), std::string(5000, 'c'));
  EXPECT_EQ(Get(1, 3), "after");
  EXPECT_EQ(BlockField(1, 3), after);
  // NIL blanks the field.
  std::string rec(table->ReadRecord(1));
  table->EncodeField(2, Usual(), rec);
  table->WriteRecord(1, rec);
  EXPECT_EQ(Get(1, 2), "");
}

TEST_P(DbfMemoTest, MemosOfSharedTablesTakeDistinctBlocks) {
  table->Append();
  table->Append();
  table.reset();
  auto a = DbfTable::Open(path, {.shared = true});
  auto b = DbfTable::Open(path, {.shared = true});
  for (int i = 0; i < 5; ++i) {
    for (auto* t : {a.get(), b.get()}) {
      uint32_t recno = t == a.get() ? 1 : 2;
      std::string rec(t->ReadRecord(recno));
      t->EncodeField(2, Usual(std::string(100 * (i + 1), t == a.get() ? 'a' : 'b')), rec);
      t->WriteRecord(recno, rec);
    }
  }
  EXPECT_EQ(b->DecodeField(2, b->ReadRecord(1)).ToStdString(), std::string(500, 'a'));
  EXPECT_EQ(a->DecodeField(2, a->ReadRecord(2)).ToStdString(), std::string(500, 'b'));
}

TEST_P(DbfMemoTest, BadMemoPointersAndMissingFilesAreReported) {
  Put(1, 2, "x");
  std::string rec(table->ReadRecord(1));
  rec.replace(table->Fields()[1].offset, 10, "     99999");
  table->WriteRecord(1, rec);
  EXPECT_EQ(StorageCode([&] { Get(1, 2); }), EG_CORRUPTION);
  EXPECT_EQ(table->DecodeField(1, table->ReadRecord(1)).AsLong(), 0) << "the rest of the record reads";
  rec.replace(table->Fields()[1].offset, 10, "      12ab");
  table->WriteRecord(1, rec);
  EXPECT_EQ(StorageCode([&] { Get(1, 2); }), EG_CORRUPTION);
  table.reset();
  std::remove(MemoPath().c_str());
  EXPECT_EQ(StorageCode([&] { DbfTable::Open(path, {}); }), EG_OPEN);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DbfMemoTest,
                         ::testing::Values(Layout{MemoKind::kDbt, ".dbt", 0x83, 512, 1, 2},
                                           Layout{MemoKind::kFpt, ".fpt", 0xF5, 64, 8, 8}),
                         [](const auto& info) { return std::string(info.param.ext + 1); });

TEST(DbfMemo, DbtMemosCannotHoldTheirTerminator) {
  ScratchDir dir;
  std::string path = dir.File("t.dbf");
  DbfTable::Create(path, {{"NOTES", 'M', 10, 0}}, MemoKind::kDbt);
  auto t = DbfTable::Open(path, {});
  std::string rec = t->BlankRecord();
  EXPECT_EQ(StorageCode([&] {
              t->EncodeField(1,
                             Usual("a\x1A"
                                   "b"),
                             rec);
            }),
            EG_DATATYPE);
  EXPECT_EQ(StorageCode([&] { t->EncodeField(1, Usual(5), rec); }), EG_DATATYPE);
}

TEST(DbfMemo, APlainVersionWithMemoFieldsTakesTheDriversLayout) {
  ScratchDir dir;
  std::string path = dir.File("t.dbf");
  DbfTable::Create(path, {{"NOTES", 'M', 10, 0}}, MemoKind::kFpt);
  std::string f = ReadAll(path);
  f[0] = 0x03;
  WriteAll(path, f);
  auto t = DbfTable::Open(path, {.memo = MemoKind::kFpt});
  EXPECT_EQ(t->Memo(), MemoKind::kFpt);
}

// The later FoxPro layout keeps a memo's block number in 4 binary bytes.
TEST(DbfMemo, FoxProTablesHoldBinaryBlockNumbers) {
  ScratchDir dir;
  std::string path = dir.File("t.dbf");
  DbfTable::Create(path, {{"X", 'C', 1, 0}}, MemoKind::kNone);
  MemoFile::Create(dir.File("t.fpt"), MemoKind::kFpt);
  std::string h(32, '\0');
  h[0] = 0x30;
  uint16_t headerLength = 32 + 32 + 1 + 263;
  h[8] = static_cast<char>(headerLength & 0xFF);
  h[9] = static_cast<char>(headerLength >> 8);
  h[10] = 5;
  std::string d(32, '\0');
  std::memcpy(d.data(), "NOTE", 4);
  d[11] = 'M';
  d[16] = 4;
  WriteAll(path, h + d + "\x0D" + std::string(263, '\0') + "\x1A");
  auto t = DbfTable::Open(path, {});
  ASSERT_EQ(t->Memo(), MemoKind::kFpt);
  uint32_t recno = t->Append();
  std::string rec(t->ReadRecord(recno));
  t->EncodeField(1, Usual(std::string("binary block")), rec);
  EXPECT_EQ(rec.substr(1, 4), std::string("\x08\0\0\0", 4));
  t->WriteRecord(recno, rec);
  t.reset();
  t = DbfTable::Open(path, {});
  EXPECT_EQ(t->DecodeField(1, t->ReadRecord(1)).ToStdString(), "binary block");
  rec = t->BlankRecord();
  rec.replace(1, 4, std::string(4, '\0'));
  EXPECT_EQ(t->DecodeField(1, rec).ToStdString(), "") << "block 0 is no memo";
}

}  // namespace
}  // namespace qds
