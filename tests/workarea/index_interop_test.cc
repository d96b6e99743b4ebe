// Index files shared with other programs. Orders made through the work area
// (VODBOrdCreate, kept up to date by record changes) are read by Perl's
// XBase (index_dump, from libdbd-xbase-perl), which must list the same keys
// and record numbers in the same order as our walk of each order; and CDX
// tags written without our key-kind byte, as other programs write them, read
// as the kind of their key expression.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/framework/info_kinds.h"
#include "host/runtime/date_functions.h"
#include "host/workarea/cdx_index.h"
#include "host/workarea/ntx_index.h"
#include "tests/workarea/work_area_test_support.h"

namespace qds {
namespace {

using testing::LastFailure;

constexpr const char* kIndexDump = "/usr/bin/index_dump";

struct Listed {
  std::string key;
  uint32_t recno;
};

std::string Trimmed(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return std::string(s.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", v);
  return buffer;
}

// index_dump's listing of `tag` in `path` read as keys of `type`: one line
// per entry, the key, a blank and the record number.
std::vector<Listed> Dump(const std::string& path, const std::string& tag, const std::string& type) {
  std::vector<Listed> listed;
  std::string errors = path + ".stderr";
  std::string command = std::string(kIndexDump) + " --type=" + type + " '" + path + "' " + tag + " 2>'" + errors + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return listed;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    size_t blank = text.rfind(' ');
    char* end = nullptr;
    unsigned long recno = blank == std::string::npos ? 0 : std::strtoul(text.c_str() + blank + 1, &end, 10);
    if (blank == std::string::npos || end == nullptr || *end != '\0' || recno == 0) {
      ADD_FAILURE() << command << " wrote: " << text;
      continue;
    }
    listed.push_back(Listed{text.substr(0, blank), static_cast<uint32_t>(recno)});
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  std::ifstream complaints(errors);
  std::string complaint;
  while (std::getline(complaints, complaint)) ADD_FAILURE() << command << " complained: " << complaint;
  return listed;
}

// Keys compared as text (trailing blanks aside) or as numbers.
void ExpectSameListing(const std::vector<Listed>& ours, const std::vector<Listed>& theirs, bool numeric) {
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    if (numeric) {
      double a = std::strtod(ours[i].key.c_str(), nullptr);
      double b = std::strtod(theirs[i].key.c_str(), nullptr);
      ASSERT_NEAR(a, b, 1e-6 * std::max(1.0, std::fabs(a))) << "entry " << i << ": " << theirs[i].key;
    } else {
      ASSERT_EQ(Trimmed(ours[i].key), Trimmed(theirs[i].key)) << "entry " << i;
    }
    ASSERT_EQ(ours[i].recno, theirs[i].recno) << "entry " << i;
  }
}

// The table of the tests: {NAME C 12, AMOUNT N 10 2, DAY D, PAID L}, with
// repeated names, negative amounts with decimals, and dates over two
// centuries; enough records for trees of three levels.
constexpr uint32_t kRecords = 4000;

class IndexInteropTest : public testing::TableTest {
 protected:
  void MakeTable(const std::string& driver) {
    const Usual structure = Usual(
        NewArray({Field("NAME", "C", 12), Field("AMOUNT", "N", 10, 2), Field("DAY", "D", 8), Field("PAID", "L", 1)}));
    ASSERT_TRUE(VODBCreate(Path("sales"), structure, driver, true, "", true)) << LastFailure();
    for (uint32_t n = 1; n <= kRecords; ++n) {
      ASSERT_TRUE(VODBAppend(true)) << LastFailure();
      ASSERT_NO_FATAL_FAILURE(Fill());
    }
    ASSERT_TRUE(VODBCommit()) << LastFailure();
  }

  // New values for the current record.
  void Fill() {
    static const char* const kNames[] = {"SMITH", "JONES", "ADAMS", "BAKER", "O'HARA", "NGUYEN", "MÜLLER", "LI"};
    const double amount = (static_cast<double>(rng_() % 2000001) - 1000000) / 100;
    const int32_t day = JulianFromYMD(1900 + static_cast<int>(rng_() % 200), 1, 1) + static_cast<int32_t>(rng_() % 365);
    ASSERT_TRUE(VODBFieldPut(1, Usual(kNames[rng_() % 8] + std::to_string(rng_() % 400)))) << LastFailure();
    ASSERT_TRUE(VODBFieldPut(2, Usual(amount))) << LastFailure();
    ASSERT_TRUE(VODBFieldPut(3, Usual::Date(day))) << LastFailure();
    ASSERT_TRUE(VODBFieldPut(4, Usual(amount > 0))) << LastFailure();
  }

  // Changes every fifth record, so that the open orders split, borrow and
  // merge pages on the way.
  void ChangeSome() {
    for (uint32_t recno = 1; recno <= kRecords; recno += 5) {
      ASSERT_TRUE(VODBGoto(Usual::Integer(recno))) << LastFailure();
      ASSERT_NO_FATAL_FAILURE(Fill());
    }
    ASSERT_TRUE(VODBCommit()) << LastFailure();
  }

  // Our walk of the order `name` through the work area, each key shown as
  // index_dump shows keys of its type.
  static std::vector<Listed> Walk(const std::string& name, bool cdx) {
    std::vector<Listed> walked;
    EXPECT_TRUE(VODBOrdSetFocus(Usual(name), "", nullptr)) << LastFailure();
    EXPECT_TRUE(VODBGoTop()) << LastFailure();
    while (!VODBEof()) {
      Usual key;
      EXPECT_TRUE(VODBOrderInfo(DBOI_KEYVAL, "", Usual(), &key)) << LastFailure();
      std::string shown = key.IsNumeric() ? Number(key.AsDouble())
                          : key.IsDate()  ? (cdx ? Number(key.AsDate()) : DToS(key.AsDate()))
                                          : key.ToStdString();
      walked.push_back(Listed{shown, VODBRecno()});
      if (!VODBSkip(1)) {
        ADD_FAILURE() << LastFailure();
        break;
      }
    }
    return walked;
  }

  std::mt19937 rng_{11};
};

// The orders of both layouts: character, descending, numeric, date and
// with a FOR condition; index_dump's type for reading each.
struct Made {
  const char* name;
  const char* key;
  const char* forExpr;
  bool descending;
  const char* ntxType;
  const char* cdxType;  // CDX dates are day numbers in the numbers' form
};
constexpr Made kOrders[] = {
    {"BYNAME", "NAME", "", false, "char", "char"},       {"BYNAMEDN", "NAME", "", true, "char", "char"},
    {"BYAMOUNT", "AMOUNT", "", false, "num", "num"},     {"BYDAY", "DAY", "", false, "date", "num"},
    {"PAIDNAME", "NAME", "PAID", false, "char", "char"},
};

TEST_F(IndexInteropTest, IndexDumpReadsTheOrdersWeMake) {
  if (access(kIndexDump, X_OK) != 0) GTEST_SKIP() << "index_dump is not installed (Debian package libdbd-xbase-perl)";
  for (const char* driver : {"DBFNTX", "DBFCDX"}) {
    SCOPED_TRACE(driver);
    const bool cdx = std::string(driver) == "DBFCDX";
    ASSERT_NO_FATAL_FAILURE(MakeTable(driver));
    auto bag = [&](const Made& o) { return Path(cdx ? "sales_orders.cdx" : std::string(o.name) + ".ntx"); };
    for (const Made& o : kOrders)
      ASSERT_TRUE(VODBOrdCreate(bag(o), o.name, o.key, Usual(), false, o.forExpr, Usual(), o.descending))
          << LastFailure();
    ASSERT_NO_FATAL_FAILURE(ChangeSome());
    std::vector<std::vector<Listed>> ours;
    for (const Made& o : kOrders) ours.push_back(Walk(o.name, cdx));
    ASSERT_TRUE(VODBCloseArea()) << LastFailure();
    for (size_t i = 0; i < std::size(kOrders); ++i) {
      const Made& o = kOrders[i];
      SCOPED_TRACE(o.name);
      // Trees of three levels, so that interior pages are read too.
      if (cdx) {
        auto file = CdxFile::Open(bag(o));
        ASSERT_GE(file->Tag(o.name)->Height(), std::string(o.forExpr).empty() ? 3 : 2);
      } else {
        ASSERT_GE(NtxIndex::Open(bag(o))->Height(), std::string(o.forExpr).empty() ? 3 : 2);
      }
      const std::string type = cdx ? o.cdxType : o.ntxType;
      ASSERT_NO_FATAL_FAILURE(ExpectSameListing(ours[i], Dump(bag(o), cdx ? o.name : "X", type), type == "num"));
      if (o.forExpr[0] != 0) {
        EXPECT_LT(ours[i].size(), kRecords);
      }
    }
  }
}

// A tag whose header lacks the key-kind byte takes the kind of its key
// expression's value: numbers and dates as ordered doubles, logicals.
TEST_F(IndexInteropTest, CdxTagsWithoutTheKeyKindTakeItFromTheirExpression) {
  ASSERT_NO_FATAL_FAILURE(MakeTable("DBFCDX"));
  const std::string path = Path("foreign.cdx");
  const char* const names[] = {"BYAMOUNT", "BYDAY", "BYPAID", "BYNAME"};
  const char* const keys[] = {"AMOUNT", "DAY", "PAID", "Upper(NAME)"};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(VODBOrdCreate(path, names[i], keys[i], Usual(), false)) << LastFailure();
  ASSERT_TRUE(VODBCloseArea()) << LastFailure();
  {
    std::vector<uint32_t> headers;
    {
      auto file = CdxFile::Open(path);
      for (const char* name : names) headers.push_back(file->Tag(name)->HeaderOffset());
    }
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (uint32_t header : headers) {
      out.seekp(header + 16);
      out.put('\0');
    }
    ASSERT_TRUE(out.good());
    auto file = CdxFile::Open(path);
    ASSERT_FALSE(file->Tag("BYAMOUNT")->KeyTypeStored());
  }
  ASSERT_TRUE(VODBUseArea(true, "DBFCDX", Path("sales"), "", false, false)) << LastFailure();
  ASSERT_TRUE(VODBOrdListAdd(path)) << LastFailure();
  // Each order's walk gives its field's values ascending, of the field's type.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_TRUE(VODBOrdSetFocus(Usual(names[i]), "", nullptr)) << LastFailure();
    ASSERT_TRUE(VODBGoTop()) << LastFailure();
    Usual previous;
    uint32_t seen = 0;
    for (; !VODBEof(); ++seen) {
      Usual key;
      ASSERT_TRUE(VODBOrderInfo(DBOI_KEYVAL, "", Usual(), &key)) << LastFailure();
      const Usual field = Get(i == 3 ? 1 : static_cast<uint32_t>(i + 2));
      ASSERT_EQ(ValTypeLetter(key), ValTypeLetter(field));
      if (i != 3) {
        ASSERT_EQ(CompareValues(key, field), 0);
      }
      if (!previous.IsNil()) {
        ASSERT_LE(CompareValues(previous, key), 0);
      }
      previous = key;
      ASSERT_TRUE(VODBSkip(1)) << LastFailure();
    }
    EXPECT_EQ(seen, kRecords);
  }
  // Seeks with values of the key's kind: a negative amount, a date, a logical.
  ASSERT_TRUE(VODBGoto(Usual::Integer(7)));
  const Usual amount = Get(2), day = Get(3), paid = Get(4);
  for (auto [name, value] : {std::pair{"BYAMOUNT", amount}, std::pair{"BYDAY", day}, std::pair{"BYPAID", paid}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(VODBOrdSetFocus(Usual(name), "", nullptr)) << LastFailure();
    EXPECT_TRUE(VODBSeek(value, false)) << LastFailure();
  }
  ASSERT_TRUE(VODBOrdSetFocus(Usual("BYAMOUNT"), "", nullptr)) << LastFailure();
  EXPECT_FALSE(VODBSeek(Usual(-20000.0), true));
  EXPECT_FALSE(VODBEof()) << LastFailure();  // the least amount is above -10000
  EXPECT_LT(Get(2).AsDouble(), 0);
  Usual problems;
  ASSERT_TRUE(VODBOrdVerify(&problems)) << LastFailure();
  EXPECT_EQ(problems.AsArray()->Size(), 0u) << problems.AsArray()->items[0].ToStdString();
}

}  // namespace
}  // namespace qds
