// Interop with other xBase programs, run as black boxes: tables with memos
// written here are read back by Debian's python3-dbfread and python3-dbf and
// by Perl's XBase module, and tables python3-dbf writes (dBase III with a
// .dbt memo, FoxPro with a .fpt memo) are read here, every value compared.
// Both sides print values as 'recno|FIELD|value' lines in one canonical form
// (dump_table.py). The programs must be installed: a missing one fails.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/date_functions.h"
#include "host/workarea/dbf_table.h"
#include "tests/workarea/dbf_test_support.h"
#include <sys/wait.h>

namespace qds {
namespace {

using testing::ScratchDir;

const std::string kScripts = QDS_INTEROP_DIR;
// Debian's own interpreter: the Python modules are installed for it, and it
// need not be the first python3 on PATH.
const std::string kPython = "/usr/bin/python3";

// Runs `command`; answers its standard output. Fails the test when it exits
// with a status other than 0.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed:\n" << out;
  return out;
}

std::string Escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The canonical text of a value of field `f` (see dump_table.py).
std::string Canonical(const DbfField& f, const Usual& v) {
  char buf[64];
  switch (f.type) {
    case 'N':
    case 'F': std::snprintf(buf, sizeof buf, "%.4f", v.AsDouble()); return buf;
    case 'D': return v.AsDate() == 0 ? "" : DToS(v.AsDate());
    case 'L': return v.AsLogic() ? "T" : "F";
    default: {
      std::string_view s = v.AsString();
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      return Escaped(s);
    }
  }
}

std::string Line(uint32_t recno, const DbfField& f, const Usual& v) {
  return std::to_string(recno) + "|" + f.name + "|" + Canonical(f, v) + "\n";
}

// Every value of the table at `path`, as read here.
std::string DumpHere(const std::string& path) {
  auto t = DbfTable::Open(path, {.readOnly = true});
  std::string out;
  for (uint32_t r = 1; r <= t->RecordCount(); ++r) {
    std::string rec(t->ReadRecord(r));
    for (uint32_t f = 1; f <= t->FieldCount(); ++f) out += Line(r, t->Fields()[f - 1], t->DecodeField(f, rec));
  }
  return out;
}

std::string LongMemo() {
  std::string s;
  for (int i = 0; i < 60; ++i) s += "line " + std::to_string(i) + " of a memo that spans blocks\r\n";
  return s;
}

const std::vector<DbfField> kAllTypes = {{"NAME", 'C', 12, 0}, {"QTY", 'N', 10, 2}, {"COUNT", 'N', 6, 0},
                                         {"RATE", 'F', 12, 4}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0},
                                         {"NOTE", 'M', 10, 0}};

// The rows written here: one value per field of kAllTypes. The last memo has
// `lastMemo` bytes: 511 puts the .dbt terminator across a block boundary.
std::vector<std::vector<Usual>> OurRows(size_t lastMemo) {
  return {
      {Usual("Alpha"), Usual::Float(12.5, 10, 2), Usual(7), Usual::Float(1.0625, 12, 4),
       Usual::Date(JulianFromYMD(1999, 12, 31)), Usual(true), Usual("short memo")},
      {Usual("Beta with sp"), Usual::Float(-3.25, 10, 2), Usual(-42), Usual::Float(-2.125, 12, 4),
       Usual::Date(JulianFromYMD(2024, 2, 29)), Usual(false), Usual(LongMemo())},
      {Usual(""), Usual(0), Usual(0), Usual(0), Usual::NullDate(), Usual(false), Usual("")},
      {Usual("back\\slash"), Usual::Float(99999.99, 10, 2), Usual(123456), Usual::Float(1234567.5, 12, 4),
       Usual::Date(JulianFromYMD(1900, 1, 1)), Usual(true), Usual(std::string(lastMemo, 'x'))},
  };
}

// Writes OurRows to a new table at `path` with `memo`; answers the expected dump.
std::string WriteOurs(const std::string& path, MemoKind memo, size_t lastMemo) {
  DbfTable::Create(path, kAllTypes, memo);
  auto t = DbfTable::Open(path, {});
  std::string expect;
  uint32_t recno = 0;
  for (const std::vector<Usual>& row : OurRows(lastMemo)) {
    recno = t->Append();
    std::string rec = t->BlankRecord();
    for (uint32_t f = 1; f <= row.size(); ++f) {
      t->EncodeField(f, row[f - 1], rec);
      expect += Line(recno, kAllTypes[f - 1], row[f - 1]);
    }
    t->WriteRecord(recno, rec);
  }
  // A memo rewritten in place and one moved to a new block read back too.
  std::string rec(t->ReadRecord(1));
  t->EncodeField(7, Usual("short"), rec);
  t->EncodeField(7, Usual(std::string(3000, 'y')), rec);
  t->WriteRecord(1, rec);
  size_t at = expect.find("1|NOTE|short memo\n");
  expect.replace(at, 18, "1|NOTE|" + std::string(3000, 'y') + "\n");
  t->Commit();
  return expect;
}

struct Reader {
  const char* name;
  MemoKind memo;
  std::string command;  // followed by the table's path
  // Perl's XBase reads a .dbt memo up to a terminator within one block, so
  // it is given none that a block boundary splits.
  size_t lastMemo = 511;
};

class DbfInteropTest : public ::testing::TestWithParam<Reader> {};

TEST_P(DbfInteropTest, OurTablesReadBackThereWithEveryValue) {
  ScratchDir dir;
  std::string path = dir.File("ours.dbf");
  std::string expect = WriteOurs(path, GetParam().memo, GetParam().lastMemo);
  EXPECT_EQ(RunCommand(GetParam().command + " '" + path + "'"), expect);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, DbfInteropTest,
    ::testing::Values(Reader{"dbfread_dbt", MemoKind::kDbt, kPython + " '" + kScripts + "/dump_table.py' dbfread"},
                      Reader{"dbfread_fpt", MemoKind::kFpt, kPython + " '" + kScripts + "/dump_table.py' dbfread"},
                      Reader{"dbf_dbt", MemoKind::kDbt, kPython + " '" + kScripts + "/dump_table.py' dbf"},
                      Reader{"dbf_fpt", MemoKind::kFpt, kPython + " '" + kScripts + "/dump_table.py' dbf"},
                      Reader{"perl_xbase_dbt", MemoKind::kDbt, "perl '" + kScripts + "/dump_table.pl'", 510},
                      Reader{"perl_xbase_fpt", MemoKind::kFpt, "perl '" + kScripts + "/dump_table.pl'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DbfInterop, TablesPythonDbfWritesOpenHereWithEveryValue) {
  ScratchDir dir;
  std::string manifest = RunCommand("cd '" + kScripts + "' && " + kPython + " write_tables.py '" + dir.File("") + "'");
  // The manifest, split by table.
  std::map<std::string, std::string> expect;
  size_t pos = 0;
  while (pos < manifest.size()) {
    size_t bar = manifest.find('|', pos), end = manifest.find('\n', pos);
    ASSERT_NE(bar, std::string::npos) << manifest;
    expect[manifest.substr(pos, bar - pos)] += manifest.substr(bar + 1, end - bar);
    pos = end + 1;
  }
  ASSERT_EQ(expect.size(), 2u) << manifest;
  struct Case {
    const char* table;
    uint8_t version;
    MemoKind memo;
  };
  for (const Case& c : {Case{"d3", 0x83, MemoKind::kDbt}, Case{"fp", 0xF5, MemoKind::kFpt}}) {
    SCOPED_TRACE(c.table);
    std::string path = dir.File(std::string(c.table) + ".dbf");
    {
      auto t = DbfTable::Open(path, {});
      EXPECT_EQ(t->Version(), c.version);
      EXPECT_EQ(t->Memo(), c.memo);
    }
    EXPECT_EQ(DumpHere(path), expect[c.table]);
  }
}

}  // namespace
}  // namespace qds
