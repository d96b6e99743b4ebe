/*
 * Checks DbfTable from two sides: through its own calls, and against the raw bytes that ReadAll
 * takes from the file. The fixture creates a table in a scratch folder; records then travel as
 * strings, read by number, changed field by field with EncodeField and put back with WriteRecord.
 * Later tests close and reopen the same path to see what reached the disk. Failures are compared
 * by the code StorageCode returns. Field positions and record numbers count from 1, while Fields()
 * is indexed from 0.
 */
#include "host/workarea/dbf_table.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/date_functions.h"
#include "host/runtime/error.h"
#include "host/runtime/settings.h"
#include "tests/workarea/dbf_test_support.h"

namespace qds {
namespace {

using testing::ReadAll;
using testing::ScratchDir;
using testing::StorageCode;
using testing::WriteAll;

// Byte 0 of a record is the deletion flag, so the fields start at offsets 1, 11, 21, 26, 34 and 42
// and a record takes 43 bytes. The tests address these fields by position and some offsets by
// number, so reordering or resizing them breaks expectations further down.
const std::vector<DbfField> kFields = {
    {"name", 'C', 10, 0}, {"num", 'N', 10, 2}, {"count", 'N', 5, 0},
    {"rate", 'F', 8, 3},  {"born", 'D', 8, 0}, {"ok", 'L', 1, 0},
};

// Each byte passes through unsigned char because a plain char may be signed and would spread its
// sign over the higher bytes. The top byte is widened to uint32_t before the shift so that values
// from 0x80 do not run into an int's sign bit. Bytes 04 01 00 00 give 260.
uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
// Low byte first: E1 00 gives 225, the header length of a kFields table.
uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

class DbfTableTest : public ::testing::Test {
 protected:
  // Creates the file, then opens it separately, so the table returned has taken its structure from
  // the header on disk. Make().reset() leaves a closed, empty table behind for tests that open it
  // with other options.
  std::unique_ptr<DbfTable> Make(const std::vector<DbfField>& fields = kFields, DbfOpenOptions options = {}) {
    DbfTable::Create(path, fields, MemoKind::kNone);
    return DbfTable::Open(path, options);
  }
  // Appends a record with NAME = name and NUM = num.
  static void Add(DbfTable& t, const std::string& name, double num) {
    // Append comes first because it yields the record number. The bytes are then copied into a
    // string, edited there and written back whole. Fields 1 and 2 must accept text and a number;
    // on a shared table the callers hold the header lock around this call.
    uint32_t recno = t.Append();
    std::string rec(t.ReadRecord(recno));
    t.EncodeField(1, Usual(name), rec);
    t.EncodeField(2, Usual::Float(num, 10, 2), rec);
    t.WriteRecord(recno, rec);
  }
  // Must stay ahead of path, whose initializer calls it: members are initialized in the order they
  // are declared.
  ScratchDir dir;
  std::string path = dir.File("t.dbf");
};

TEST_F(DbfTableTest, CreateWritesTheDbaseLayout) {
  DbfTable::Create(path, kFields, MemoKind::kNone);
  std::string f = ReadAll(path);
  uint32_t headerLength = 32 + 32 * 6 + 1;
  // An ASSERT, since the checks below index into the string. The header takes 32 + 192 + 1 = 225
  // bytes and the end mark makes 226.
  ASSERT_EQ(f.size(), headerLength + 1);
  EXPECT_EQ(static_cast<unsigned char>(f[0]), 0x03);
  int y, m, d;
  YMDFromJulian(Today(), y, m, d);
  // The year is stored in one byte as years since 1900, so 2024 is 124; the cast keeps that right
  // from 128 on.
  EXPECT_EQ(static_cast<unsigned char>(f[1]), y - 1900);
  EXPECT_EQ(f[2], m);
  EXPECT_EQ(f[3], d);
  EXPECT_EQ(Le32(f, 4), 0u);
  EXPECT_EQ(Le16(f, 8), headerLength);
  // The leading 1 is the deletion flag; the sum is 43.
  EXPECT_EQ(Le16(f, 10), 1 + 10 + 10 + 5 + 8 + 8 + 1);
  // Second descriptor: NUM, N 10 2, NUL-padded name.
  EXPECT_EQ(std::string(f.data() + 64, 11), std::string("NUM\0\0\0\0\0\0\0\0", 11));
  // Descriptors take 32 bytes each after the 32-byte start of the header, so the second begins at
  // 64. The type is at its byte 11, the length at 16 and the decimals at 17.
  EXPECT_EQ(f[64 + 11], 'N');
  EXPECT_EQ(f[64 + 16], 10);
  EXPECT_EQ(f[64 + 17], 2);
  EXPECT_EQ(f[headerLength - 1], 0x0D);
  EXPECT_EQ(f[headerLength], 0x1A);

  auto t = DbfTable::Open(path, {});
  ASSERT_EQ(t->FieldCount(), 6u);
  EXPECT_EQ(t->Fields()[0].name, "NAME");
  EXPECT_EQ(t->Fields()[3].type, 'F');
  EXPECT_EQ(t->Fields()[1].offset, 11u);
  // The lookup ignores case and counts from 1, which leaves 0 free to mean that there is no such
  // field.
  EXPECT_EQ(t->FieldPos("Born"), 5u);
  EXPECT_EQ(t->FieldPos("nosuch"), 0u);
  EXPECT_EQ(t->RecordCount(), 0u);
  EXPECT_EQ(t->LastUpdate(), Today());
  EXPECT_EQ(t->Memo(), MemoKind::kNone);
}

TEST_F(DbfTableTest, FieldsRoundTripThroughTheirBytes) {
  auto t = Make();
  struct Case {
    uint32_t pos;
    Usual value;
    std::string bytes;
    Usual read;  // NIL: reads back as `value`
  };
  // Text is padded or cut to the width; numbers are right-aligned with the field's decimals. NIL
  // blanks the field, and a blank number reads back as zero, so those cases need their own
  // expected value.
  const std::vector<Case> cases = {
      {1, Usual("abc"), "abc       ", Usual("abc       ")},
      {1, Usual("longer than ten"), "longer tha", Usual("longer tha")},
      {1, Usual(), "          ", Usual("          ")},
      {2, Usual::Float(3.14159, 10, 2), "      3.14", Usual::Float(3.14, 10, 2)},
      {2, Usual(-5), "     -5.00", Usual::Float(-5, 10, 2)},
      {2, Usual(), "          ", Usual::Float(0, 10, 2)},
      {3, Usual(12345), "12345", Usual()},
      {3, Usual(-42), "  -42", Usual()},
      {3, Usual(), "     ", Usual(0)},
      {4, Usual::Float(2.5, 8, 3), "   2.500", Usual::Float(2.5, 8, 3)},
      {5, Usual::Date(JulianFromYMD(2024, 2, 29)), "20240229", Usual()},
      {5, Usual::NullDate(), "        ", Usual()},
      {6, Usual(true), "T", Usual()},
      {6, Usual(false), "F", Usual()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string rec = t->BlankRecord();
    t->EncodeField(c.pos, c.value, rec);
    const DbfField& f = t->Fields()[c.pos - 1];
    EXPECT_EQ(rec.substr(f.offset, f.length), c.bytes);
    Usual back = t->DecodeField(c.pos, rec);
    const Usual& want = c.read.IsNil() ? c.value : c.read;
    EXPECT_EQ(back.Type(), want.Type());
    switch (want.Type()) {
      case UType::String: EXPECT_EQ(back.AsString(), want.AsString()); break;
      case UType::Float:
        // A decoded Float carries the field's width and decimals, not those of the value encoded:
        // -5 goes into NUM as a whole number and returns as a Float of 10 and 2.
        EXPECT_DOUBLE_EQ(back.AsDouble(), want.AsDouble());
        EXPECT_EQ(back.FloatLength(), f.length);
        EXPECT_EQ(back.FloatDecimals(), f.decimals);
        break;
      case UType::Long: EXPECT_EQ(back.AsLong(), want.AsLong()); break;
      case UType::Date: EXPECT_EQ(back.AsDate(), want.AsDate()); break;
      case UType::Logic: EXPECT_EQ(back.AsLogic(), want.AsLogic()); break;
      // Keeps a new case of another type from passing with its value unchecked.
      default: ADD_FAILURE() << "unexpected type";
    }
  }
}

TEST_F(DbfTableTest, BytesOfOtherWritersReadAsValues) {
  auto t = Make();
  struct Case {
    uint32_t pos;
    std::string bytes;
    double number;  // numbers
    bool logic;     // L
  };
  // Numbers may have a plus sign, trailing blanks or no digit before the point, and a field full
  // of asterisks reads as 0. Each byte string must be exactly as long as its field, or the replace
  // below would shift the fields after it.
  const std::vector<Case> cases = {
      {3, "  +17", 17, false}, {3, "   7 ", 7, false}, {3, "*****", 0, false}, {2, "-.5       ", -0.5, false},
      {6, "t", 0, true},       {6, "Y", 0, true},      {6, "y", 0, true},      {6, "N", 0, false},
      {6, "?", 0, false},      {6, " ", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string rec = t->BlankRecord();
    const DbfField& f = t->Fields()[c.pos - 1];
    rec.replace(f.offset, f.length, c.bytes);
    Usual v = t->DecodeField(c.pos, rec);
    if (f.type == 'L') {
      EXPECT_EQ(v.AsLogic(), c.logic);
    } else {
      EXPECT_DOUBLE_EQ(v.AsDouble(), c.number);
    }
  }
  std::string rec = t->BlankRecord();
  // Eight digits, but month 13 and day 45.
  rec.replace(t->Fields()[4].offset, 8, "20231345");
  EXPECT_EQ(t->DecodeField(5, rec).AsDate(), 0) << "no such day reads as the empty date";
}

TEST_F(DbfTableTest, NumbersAreWrittenWithAPointWhateverTheDecimalSeparator) {
  auto t = Make();
  int old = SetDecimalSep(',');
  std::string rec = t->BlankRecord();
  t->EncodeField(2, Usual::Float(1234.5, 10, 2), rec);
  // The separator is a setting outside the table, so the old one goes back before anything is
  // checked.
  SetDecimalSep(old);
  EXPECT_EQ(rec.substr(11, 10), "   1234.50");
}

TEST_F(DbfTableTest, EncodeRefusesValuesOfTheWrongKindOrWidth) {
  auto t = Make();
  struct Case {
    uint32_t pos;
    Usual value;
    int code;
  };
  // Unlike text, a number that does not fit is refused, not cut. 12345678.00 needs 11 characters
  // where NUM has 10, and the sign makes -12345 six characters where COUNT has 5. Infinity counts
  // as too wide, and positions 0 and 7 lie just outside 1 to 6.
  const std::vector<Case> cases = {
      {1, Usual(5), EG_DATATYPE},
      {2, Usual("5"), EG_DATATYPE},
      {5, Usual("20240101"), EG_DATATYPE},
      {6, Usual(1), EG_DATATYPE},
      {2, Usual::Float(12345678.0, 0, 0), EG_DATAWIDTH},
      {3, Usual(123456), EG_DATAWIDTH},
      {3, Usual(-12345), EG_DATAWIDTH},
      {2, Usual::Float(1.0 / 0.0, 0, 0), EG_DATAWIDTH},
      {7, Usual(1), EG_BOUND},
      {0, Usual(1), EG_BOUND},
  };
  for (const Case& c : cases) {
    std::string rec = t->BlankRecord();
    EXPECT_EQ(StorageCode([&] { t->EncodeField(c.pos, c.value, rec); }), c.code) << "field " << c.pos;
    EXPECT_EQ(rec, t->BlankRecord()) << "a refused value leaves the record alone";
  }
  std::string shortRecord = "x";
  // Position and value are valid here, which leaves the record's length as the reason for the
  // refusal.
  EXPECT_EQ(StorageCode([&] { t->EncodeField(1, Usual("a"), shortRecord); }), EG_ARG);
  EXPECT_EQ(StorageCode([&] { t->DecodeField(1, shortRecord); }), EG_ARG);
}

TEST_F(DbfTableTest, CreateRefusesBadStructures) {
  struct Case {
    const char* what;
    std::vector<DbfField> fields;
    MemoKind memo;
  };
  // Each structure breaks one rule. Names have at most 10 characters and are compared without
  // case, so A and a collide; N 5 5 fails because decimals must stay below the length. The M 4
  // case asks for a memo file so that its length is what is refused, and the last case has a good
  // length but no memo file.
  const std::vector<Case> cases = {
      {"no fields", {}, MemoKind::kNone},
      {"empty name", {{"", 'C', 1, 0}}, MemoKind::kNone},
      {"long name", {{"ELEVENCHARS", 'C', 1, 0}}, MemoKind::kNone},
      {"bad character", {{"A-B", 'C', 1, 0}}, MemoKind::kNone},
      {"twice", {{"A", 'C', 1, 0}, {"a", 'N', 2, 0}}, MemoKind::kNone},
      {"unknown type", {{"A", 'X', 1, 0}}, MemoKind::kNone},
      {"C 0", {{"A", 'C', 0, 0}}, MemoKind::kNone},
      {"N 21", {{"A", 'N', 21, 0}}, MemoKind::kNone},
      {"N 5 5", {{"A", 'N', 5, 5}}, MemoKind::kNone},
      {"N 0", {{"A", 'N', 0, 0}}, MemoKind::kNone},
      {"F 21", {{"A", 'F', 21, 0}}, MemoKind::kNone},
      {"C 255", {{"A", 'C', 255, 0}}, MemoKind::kNone},
      {"D 7", {{"A", 'D', 7, 0}}, MemoKind::kNone},
      {"L 2", {{"A", 'L', 2, 0}}, MemoKind::kNone},
      {"M 4", {{"A", 'M', 4, 0}}, MemoKind::kDbt},
      {"M without memo", {{"A", 'M', 10, 0}}, MemoKind::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StorageCode([&] { DbfTable::Create(path, c.fields, c.memo); }), EG_ARG) << c.what;
  }
  // Names are trimmed and upper-cased; decimals only need to be below the length.
  DbfTable::Create(path, {{" id ", 'n', 5, 4}}, MemoKind::kNone);
  auto t = DbfTable::Open(path, {});
  EXPECT_EQ(t->Fields()[0].name, "ID");
  EXPECT_EQ(t->Fields()[0].type, 'N');
  EXPECT_EQ(t->Fields()[0].decimals, 4);
  t.reset();
  // The structure is valid, so the code comes from the missing folder; Create and Open report a
  // file failure with different codes.
  EXPECT_EQ(StorageCode([&] { DbfTable::Create(dir.File("no/such/dir.dbf"), kFields, MemoKind::kNone); }), EG_CREATE);
  EXPECT_EQ(StorageCode([&] { DbfTable::Open(dir.File("missing.dbf"), {}); }), EG_OPEN);
}

TEST_F(DbfTableTest, RecordsPersistAndTheCountIsWrittenAtCommit) {
  {
    auto t = Make();
    for (int i = 1; i <= 3; ++i) Add(*t, "r" + std::to_string(i), i * 1.5);
    EXPECT_EQ(t->RecordCount(), 3u);
    EXPECT_EQ(Le32(ReadAll(path), 4), 0u) << "the header counts what was committed";
    t->Commit();
    std::string f = ReadAll(path);
    EXPECT_EQ(Le32(f, 4), 3u);
    // With three records this is 225 + 3 * 43 + 1 = 355 bytes, the last being the end mark.
    EXPECT_EQ(f.size(), t->HeaderLength() + 3u * t->RecordLength() + 1);
    EXPECT_EQ(f.back(), 0x1A);
    // Added after the commit, so its place in the count depends on the close alone. The value 6 is
    // 4 * 1.5, which lets the loop below check it like the others.
    Add(*t, "r4", 6);
  }  // closing commits
  auto t = DbfTable::Open(path, {});
  ASSERT_EQ(t->RecordCount(), 4u);
  for (uint32_t r = 1; r <= 4; ++r) {
    std::string rec(t->ReadRecord(r));
    EXPECT_EQ(rec[0], ' ');
    EXPECT_EQ(t->DecodeField(1, rec).AsString(), "r" + std::to_string(r) + "        ");
    EXPECT_DOUBLE_EQ(t->DecodeField(2, rec).AsDouble(), r * 1.5);
  }
  EXPECT_EQ(StorageCode([&] { t->ReadRecord(0); }), EG_BOUND);
  EXPECT_EQ(StorageCode([&] { t->ReadRecord(5); }), EG_BOUND);
  EXPECT_EQ(StorageCode([&] { t->WriteRecord(5, t->BlankRecord()); }), EG_BOUND);
  EXPECT_EQ(StorageCode([&] { t->WriteRecord(1, "short"); }), EG_ARG);
  // A deletion flag is a byte like the others.
  std::string rec(t->ReadRecord(2));
  rec[0] = '*';
  t->WriteRecord(2, rec);
  EXPECT_EQ(t->ReadRecord(2)[0], '*');
}

TEST_F(DbfTableTest, ACacheSmallerThanTheTableServesEveryRecordRight) {
  DbfOpenOptions small;
  // At 43 bytes a record, 200 bytes hold four whole records, while the table below grows to 500,
  // about 21,500 bytes.
  small.cacheBytes = 200;  // a few records per page, a few pages
  const uint32_t n = 500;
  {
    auto t = Make(kFields, small);
    for (uint32_t i = 1; i <= n; ++i) Add(*t, "n" + std::to_string(i), i);
    // Appended records, read before they are written out.
    EXPECT_DOUBLE_EQ(t->DecodeField(2, t->ReadRecord(n)).AsDouble(), n);
  }
  auto t = DbfTable::Open(path, small);
  // The fixed seed repeats the same sequence on every run. The vector mirrors NUM by record
  // number, its slot 0 unused.
  std::mt19937 rng(7);
  std::vector<double> expect(n + 1);
  for (uint32_t i = 1; i <= n; ++i) expect[i] = i;
  for (int k = 0; k < 3000; ++k) {
    uint32_t r = rng() % n + 1;
    // Every fifth step writes, 600 in all, and each step reads. Changed records therefore have to
    // survive being pushed out of the cache and come back with their latest value.
    if (k % 5 == 0) {
      std::string rec(t->ReadRecord(r));
      expect[r] = k;
      t->EncodeField(2, Usual(k), rec);
      t->WriteRecord(r, rec);
    }
    ASSERT_DOUBLE_EQ(t->DecodeField(2, t->ReadRecord(r)).AsDouble(), expect[r]) << "record " << r;
  }
  t.reset();
  // Shared reads go to the file, so this pass shows that the changes were written out and not just
  // held in the cache.
  t = DbfTable::Open(path, {.shared = true});
  for (uint32_t r = 1; r <= n; ++r) ASSERT_DOUBLE_EQ(t->DecodeField(2, t->ReadRecord(r)).AsDouble(), expect[r]);
}

TEST_F(DbfTableTest, TruncateCutsTheFileAndItsCount) {
  auto t = Make();
  for (int i = 0; i < 10; ++i) Add(*t, "x", i);
  t->Commit();
  t->Truncate(4);
  EXPECT_EQ(t->RecordCount(), 4u);
  EXPECT_EQ(StorageCode([&] { t->ReadRecord(5); }), EG_BOUND);
  std::string f = ReadAll(path);
  // Checked without a Commit: Truncate itself shortens the file, here to 225 + 4 * 43 + 1 = 398
  // bytes, and updates the count in the header.
  EXPECT_EQ(f.size(), t->HeaderLength() + 4u * t->RecordLength() + 1);
  EXPECT_EQ(Le32(f, 4), 4u);
  // Truncate cannot lengthen a table: 5 is more than the 4 records left.
  EXPECT_EQ(StorageCode([&] { t->Truncate(5); }), EG_BOUND);
  Add(*t, "after", 99);
  EXPECT_EQ(t->RecordCount(), 5u);
  t->Truncate(0);
  t.reset();
  t = DbfTable::Open(path, {});
  EXPECT_EQ(t->RecordCount(), 0u);
  EXPECT_EQ(ReadAll(path).size(), t->HeaderLength() + 1u);
}

TEST_F(DbfTableTest, ReadOnlyTablesRefuseEveryWrite) {
  Make().reset();
  auto t = DbfTable::Open(path, {.readOnly = true});
  EXPECT_TRUE(t->ReadOnly());
  EXPECT_EQ(StorageCode([&] { t->Append(); }), EG_READONLY);
  EXPECT_EQ(StorageCode([&] { t->Truncate(0); }), EG_READONLY);
  std::string before = ReadAll(path);
  // Commit and close are accepted on a read-only table but must leave every byte as it was, the
  // update date in the header included.
  t->Commit();
  t.reset();
  EXPECT_EQ(ReadAll(path), before);
}

TEST_F(DbfTableTest, SharedTablesSeeEachOthersAppendsAndWrites) {
  Make().reset();
  DbfOpenOptions shared{.shared = true};
  auto a = DbfTable::Open(path, shared);
  auto b = DbfTable::Open(path, shared);
  // Cutting the file needs exclusive use.
  EXPECT_EQ(StorageCode([&] { a->Truncate(0); }), EG_SHARED);
  ASSERT_TRUE(a->LockHeader());
  Add(*a, "from a", 1);
  a->UnlockHeader();
  // Each open table keeps its own count, so b still reports 0 until RefreshCount picks up the
  // record a appended. Refreshing under the header lock or before it matters for appends by
  // several users.
  EXPECT_EQ(b->RecordCount(), 0u);
  EXPECT_EQ(b->RefreshCount(), 1u);
  ASSERT_TRUE(b->LockHeader());
  Add(*b, "from b", 2);
  b->UnlockHeader();
  EXPECT_EQ(a->RefreshCount(), 2u) << "b appended after a's record, not over it";
  EXPECT_EQ(a->DecodeField(1, a->ReadRecord(2)).AsString(), "from b    ");
  std::string rec(b->ReadRecord(1));
  b->EncodeField(1, Usual("changed"), rec);
  b->WriteRecord(1, rec);
  EXPECT_EQ(a->DecodeField(1, a->ReadRecord(1)).AsString(), "changed   ") << "shared reads go to the file";
  a->Commit();
  b->Commit();
  a.reset();
  b.reset();
  EXPECT_EQ(Le32(ReadAll(path), 4), 2u);
}

// A table in the later FoxPro layout, built by hand: version 0x30, the
// 263-byte backlink after the terminator.
TEST_F(DbfTableTest, FoxProTablesWithABacklinkOpenForReadingAndWriting) {
  std::string h(32, '\0');
  h[0] = 0x30;
  h[4] = 1;  // one record
  // 32 + 64 + 1 + 263 = 360, or 0x0168, stored below as 0x68 and then 0x01.
  uint16_t headerLength = 32 + 2 * 32 + 1 + 263;
  h[8] = static_cast<char>(headerLength & 0xFF);
  h[9] = static_cast<char>(headerLength >> 8);
  h[10] = 1 + 4 + 3;
  h[29] = 0x03;
  // Fills in the name, type and length only. The other bytes stay zero, so the table has to work
  // out field offsets from the lengths.
  auto descriptor = [](const char* name, char type, int length) {
    std::string d(32, '\0');
    std::memcpy(d.data(), name, std::strlen(name));
    d[11] = type;
    d[16] = static_cast<char>(length);
    return d;
  };
  std::string bytes = h + descriptor("CODE", 'C', 4) + descriptor("QTY", 'N', 3) + "\x0D" + std::string(263, '\0') +
                      " abcd 12" + "\x1A";
  WriteAll(path, bytes);
  auto t = DbfTable::Open(path, {});
  EXPECT_EQ(t->Version(), 0x30);
  EXPECT_EQ(t->CodePage(), 0x03);
  EXPECT_EQ(t->HeaderLength(), headerLength);
  ASSERT_EQ(t->RecordCount(), 1u);
  EXPECT_EQ(t->DecodeField(1, t->ReadRecord(1)).AsString(), "abcd");
  EXPECT_EQ(t->DecodeField(2, t->ReadRecord(1)).AsLong(), 12);
  // Add encodes a Float with two decimals, but QTY is N 3 without decimals and the field decides:
  // the bytes are two blanks and a 0.
  Add(*t, "wxyz", 0);
  t.reset();
  std::string f = ReadAll(path);
  EXPECT_EQ(f.substr(0, 1), "\x30");
  EXPECT_EQ(f.substr(32 + 64 + 1, 263), std::string(263, '\0')) << "the backlink is kept";
  // The second record starts 8 bytes after the header, where the old end mark stood; the ninth
  // byte compared is the new end mark.
  EXPECT_EQ(f.substr(headerLength + 8, 9), " wxyz  0\x1A");
}

}  // namespace
}  // namespace qds
