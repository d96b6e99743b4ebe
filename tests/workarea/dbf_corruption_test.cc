#include <functional>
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

// The table the damage is done to: {NAME C 6, QTY N 4, NOTE M}, three
// records, each with a memo. Header 32 + 3 * 32 + 1 = 129 bytes, records of
// 21 bytes.
constexpr size_t kHeader = 129;
constexpr size_t kRecord = 21;

void Put16(std::string& f, size_t at, uint32_t v) {
  f[at] = static_cast<char>(v & 0xFF);
  f[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& f, size_t at, uint32_t v) {
  Put16(f, at, v & 0xFFFF);
  Put16(f, at + 2, v >> 16);
}

class DbfCorruptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DbfTable::Create(path, {{"NAME", 'C', 6, 0}, {"QTY", 'N', 4, 0}, {"NOTE", 'M', 10, 0}}, MemoKind::kDbt);
    auto t = DbfTable::Open(path, {});
    for (int i = 1; i <= 3; ++i) {
      uint32_t r = t->Append();
      std::string rec = t->BlankRecord();
      t->EncodeField(1, Usual("rec" + std::to_string(i)), rec);
      t->EncodeField(2, Usual(i), rec);
      t->EncodeField(3, Usual("memo " + std::to_string(i)), rec);
      t->WriteRecord(r, rec);
    }
    t.reset();
    good = ReadAll(path);
    ASSERT_EQ(good.size(), kHeader + 3 * kRecord + 1);
  }
  // Every record and field read; answers how many records were read whole.
  static uint32_t ReadEverything(DbfTable& t) {
    uint32_t n = 0;
    for (uint32_t r = 1; r <= t.RecordCount(); ++r) {
      std::string rec(t.ReadRecord(r));
      for (uint32_t f = 1; f <= t.FieldCount(); ++f) t.DecodeField(f, rec);
      ++n;
    }
    return n;
  }
  ScratchDir dir;
  std::string path = dir.File("c.dbf");
  std::string memoPath = dir.File("c.dbt");
  std::string good;
};

// Damage that makes the table unopenable: the error and its code.
TEST_F(DbfCorruptionTest, DamagedHeadersAndDescriptorsGiveAClearError) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    int code;
  };
  const std::vector<Case> cases = {
      {"empty file", [](std::string& f) { f.clear(); }, EG_CORRUPTION},
      {"header cut at 20 bytes", [](std::string& f) { f.resize(20); }, EG_CORRUPTION},
      {"descriptors cut", [](std::string& f) { f.resize(80); }, EG_CORRUPTION},
      {"unknown version", [](std::string& f) { f[0] = '\x99'; }, EG_CORRUPTION},
      {"header length below one descriptor", [](std::string& f) { Put16(f, 8, 32); }, EG_CORRUPTION},
      {"header length past the file", [](std::string& f) { Put16(f, 8, 60000); }, EG_CORRUPTION},
      {"record length 0", [](std::string& f) { Put16(f, 10, 0); }, EG_CORRUPTION},
      {"record length shorter than the fields", [](std::string& f) { Put16(f, 10, 12); }, EG_CORRUPTION},
      {"no terminator", [](std::string& f) { f[kHeader - 1] = 'X'; }, EG_CORRUPTION},
      {"descriptors past the header length", [](std::string& f) { Put16(f, 8, 80); }, EG_CORRUPTION},
      {"no fields", [](std::string& f) { f[32] = 0x0D; }, EG_CORRUPTION},
      {"nameless field", [](std::string& f) { f[64] = '\0'; }, EG_CORRUPTION},
      {"C of length 0", [](std::string& f) { f[32 + 16] = 0; }, EG_CORRUPTION},
      {"N of length 40", [](std::string& f) { f[64 + 16] = 40; }, EG_CORRUPTION},
      {"N with decimals beyond its length", [](std::string& f) { f[64 + 17] = 9; }, EG_CORRUPTION},
      {"M of length 4 in a dBase table", [](std::string& f) { f[96 + 16] = 4; }, EG_CORRUPTION},
      {"D of length 4", [](std::string& f) { f[64 + 11] = 'D'; }, EG_CORRUPTION},
      {"unknown type", [](std::string& f) { f[64 + 11] = 'Q'; }, EG_DATATYPE},
      {"type byte 0", [](std::string& f) { f[64 + 11] = '\0'; }, EG_DATATYPE},
  };
  for (const Case& c : cases) {
    std::string f = good;
    c.damage(f);
    WriteAll(path, f);
    for (bool shared : {false, true}) {
      EXPECT_EQ(StorageCode([&] { DbfTable::Open(path, {.shared = shared}); }), c.code) << c.what;
    }
    EXPECT_EQ(ReadAll(path), f) << c.what << ": a failed open leaves the file alone";
  }
  std::string f = good;
  f[64 + 11] = 'Q';
  WriteAll(path, f);
  try {
    DbfTable::Open(path, {});
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("\"Q\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("QTY"), std::string::npos) << e.what();
  }
}

// Damage to the records: the table opens with the whole records it has.
TEST_F(DbfCorruptionTest, CountsThatDisagreeWithTheFileOpenWithTheWholeRecords) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    uint32_t records;
    bool readOnly;     // forced read-only
    size_t sizeAfter;  // the file after an exclusive, writable open
  };
  const size_t whole = kHeader + 3 * kRecord + 1;
  const std::vector<Case> cases = {
      {"count beyond the file", [](std::string& f) { Put32(f, 4, 10); }, 3, true, whole},
      {"count at its maximum", [](std::string& f) { Put32(f, 4, 0xFFFFFFFF); }, 3, true, whole},
      {"last record cut in half", [](std::string& f) { f.resize(kHeader + 2 * kRecord + 10); }, 2, true,
       kHeader + 2 * kRecord + 10},
      {"no records at all", [](std::string& f) { f.resize(kHeader); }, 0, true, kHeader},
      {"records beyond the count", [](std::string& f) { Put32(f, 4, 1); }, 1, false, kHeader + kRecord + 1},
      {"half a record beyond the count", [](std::string& f) { f.resize(kHeader + 2 * kRecord + 10), Put32(f, 4, 2); },
       2, false, kHeader + 2 * kRecord + 1},
      {"end mark missing", [](std::string& f) { f.pop_back(); }, 3, false, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string f = good;
    c.damage(f);
    // Shared and read-only openings never change the file.
    for (DbfOpenOptions o : {DbfOpenOptions{.shared = true}, DbfOpenOptions{.readOnly = true}}) {
      WriteAll(path, f);
      auto t = DbfTable::Open(path, o);
      EXPECT_EQ(t->RecordCount(), c.records);
      EXPECT_EQ(ReadEverything(*t), c.records);
      t.reset();
      EXPECT_EQ(ReadAll(path), f);
    }
    WriteAll(path, f);
    auto t = DbfTable::Open(path, {});
    EXPECT_EQ(t->RecordCount(), c.records);
    EXPECT_EQ(t->ReadOnly(), c.readOnly);
    EXPECT_EQ(ReadEverything(*t), c.records);
    if (c.readOnly) {
      EXPECT_EQ(StorageCode([&] { t->Append(); }), EG_READONLY);
    }
    t.reset();
    std::string after = ReadAll(path);
    EXPECT_EQ(after.size(), c.sizeAfter);
    if (!c.readOnly) {
      EXPECT_EQ(after.back(), '\x1A');
    }
  }
}

TEST_F(DbfCorruptionTest, DamagedMemosFailAloneAndTheRestOfTheRecordReads) {
  struct Case {
    const char* what;
    std::function<void(std::string& table, std::string& memo)> damage;
    int openCode;  // -1: opens
    int readCode;  // reading record 2's memo
  };
  const std::vector<Case> cases = {
      {"block past the memo file",
       [](std::string& t, std::string&) { t.replace(kHeader + kRecord + 11, 10, "      9999"); }, -1, EG_CORRUPTION},
      {"block 4000000000", [](std::string& t, std::string&) { t.replace(kHeader + kRecord + 11, 10, "4000000000"); },
       -1, EG_CORRUPTION},
      {"block number of letters",
       [](std::string& t, std::string&) { t.replace(kHeader + kRecord + 11, 10, "    12abcd"); }, -1, EG_CORRUPTION},
      {"block number too big",
       [](std::string& t, std::string&) { t.replace(kHeader + kRecord + 11, 10, "9999999999"); }, -1, EG_CORRUPTION},
      {"memo file cut before record 2's memo", [](std::string&, std::string& m) { m.resize(600); }, -1, EG_CORRUPTION},
      {"memo file cut to 2 bytes", [](std::string&, std::string& m) { m.resize(2); }, EG_CORRUPTION, -1},
  };
  std::string goodMemo = ReadAll(memoPath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string t = good, m = goodMemo;
    c.damage(t, m);
    WriteAll(path, t);
    WriteAll(memoPath, m);
    if (c.openCode != -1) {
      EXPECT_EQ(StorageCode([&] { DbfTable::Open(path, {}); }), c.openCode);
      continue;
    }
    auto table = DbfTable::Open(path, {});
    std::string rec(table->ReadRecord(2));
    EXPECT_EQ(StorageCode([&] { table->DecodeField(3, rec); }), c.readCode);
    EXPECT_EQ(table->DecodeField(1, rec).AsString(), "rec2  ");
    EXPECT_EQ(table->DecodeField(2, rec).AsLong(), 2);
    EXPECT_EQ(table->DecodeField(3, table->ReadRecord(1)).AsString(), "memo 1");
    // A new memo over a damaged one goes to a fresh block.
    table->EncodeField(3, Usual("fresh"), rec);
    table->WriteRecord(2, rec);
    EXPECT_EQ(table->DecodeField(3, table->ReadRecord(2)).AsString(), "fresh");
    EXPECT_EQ(table->DecodeField(3, table->ReadRecord(1)).AsString(), "memo 1");
  }
}

TEST(DbfCorruption, FptMemoHeadersAndLengthsAreChecked) {
  ScratchDir dir;
  std::string path = dir.File("f.dbf"), memo = dir.File("f.fpt");
  DbfTable::Create(path, {{"NOTE", 'M', 10, 0}}, MemoKind::kFpt);
  {
    auto t = DbfTable::Open(path, {});
    t->Append();
    std::string rec = t->BlankRecord();
    t->EncodeField(1, Usual("text"), rec);
    t->WriteRecord(1, rec);
  }
  std::string good = ReadAll(memo);
  std::string m = good;
  m[8 * 64 + 4] = '\x7F';  // a length running past the file
  WriteAll(memo, m);
  {
    auto t = DbfTable::Open(path, {});
    EXPECT_EQ(StorageCode([&] { t->DecodeField(1, t->ReadRecord(1)); }), EG_CORRUPTION);
  }
  m = good;
  m[6] = m[7] = '\0';  // block size 0
  WriteAll(memo, m);
  EXPECT_EQ(StorageCode([&] { DbfTable::Open(path, {}); }), EG_CORRUPTION);
  WriteAll(memo, good.substr(0, 5));
  EXPECT_EQ(StorageCode([&] { DbfTable::Open(path, {}); }), EG_CORRUPTION);
}

}  // namespace
}  // namespace qds
