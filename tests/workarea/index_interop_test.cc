// Files written here, read by another program: Perl's XBase (index_dump,
// from libdbd-xbase-perl) must list the same keys and record numbers in the
// same order as our own walk of the order.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/date_functions.h"
#include "host/workarea/cdx_index.h"
#include "host/workarea/index_bulk_build.h"
#include "host/workarea/index_key.h"
#include "host/workarea/ntx_index.h"
#include "tests/workarea/index_model.h"

namespace qds {
namespace {

using testing::ScratchPath;

struct Listed {
  std::string key;
  uint32_t recno;
};

std::string Trimmed(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return std::string(s.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// index_dump's listing of `tag` in `path` read as keys of `type`: one line
// per entry, the key, a blank and the record number.
std::vector<Listed> Dump(const std::string& path, const std::string& tag, const std::string& type) {
  std::vector<Listed> listed;
  if (access("/usr/bin/index_dump", X_OK) != 0) {
    ADD_FAILURE() << "index_dump is not installed (Debian package libdbd-xbase-perl)";
    return listed;
  }
  std::string errors = path + ".stderr";
  std::string command = "index_dump --type=" + type + " '" + path + "' " + tag + " 2>'" + errors + "'";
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

// Our own walk of `order`, each key shown as `show` makes it readable.
std::vector<Listed> Walk(IndexOrder& order, const std::function<std::string(std::string_view)>& show) {
  std::vector<Listed> walked;
  IndexCursor cursor;
  for (bool ok = order.First(cursor); ok; ok = order.Next(cursor)) {
    walked.push_back(Listed{show(cursor.Key()), cursor.RecNo()});
  }
  return walked;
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

std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", v);
  return buffer;
}

// Enough entries for trees of three levels, with repeated keys.
constexpr uint32_t kEntries = 4000;

std::string Name(std::mt19937& rng) {
  static const char* const kNames[] = {"SMITH", "JONES", "ADAMS", "BAKER", "O'HARA", "NGUYEN", "MÜLLER", "LI"};
  return kNames[rng() % 8] + std::to_string(rng() % 400);
}
double Amount(std::mt19937& rng) { return (static_cast<double>(rng() % 2000001) - 1000000) / 100; }
int32_t Day(std::mt19937& rng) { return JulianFromYMD(1900 + static_cast<int>(rng() % 200), 1, 1) + rng() % 365; }

OrderSpec Spec(const char* name, uint16_t width, uint16_t decimals, char type, bool descending = false) {
  OrderSpec spec;
  spec.name = name;
  spec.keyExpr = name;
  spec.keyLength = width;
  spec.keyDecimals = decimals;
  spec.keyType = type;
  spec.descending = descending;
  return spec;
}

TEST(IndexInteropTest, IndexDumpReadsOurNtxFiles) {
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    OrderSpec spec;
    std::function<std::string()> key;
    const char* type;
    std::function<std::string(std::string_view)> show;
    bool numeric;
  } cases[] = {
      {"names", Spec("NAME", 12, 0, 'C'), [&] { return StringKey(Name(rng), 12); }, "char",
       [](std::string_view k) { return std::string(k); }, false},
      {"names_down", Spec("NAME", 12, 0, 'C', true), [&] { return StringKey(Name(rng), 12); }, "char",
       [](std::string_view k) { return std::string(k); }, false},
      {"amounts", Spec("AMOUNT", 10, 2, 'N'), [&] { return NtxNumberKey(Amount(rng), 10, 2); }, "num",
       [](std::string_view k) { return Number(NtxKeyNumber(k)); }, true},
      {"days", Spec("DAY", 8, 0, 'D'), [&] { return NtxDateKey(Day(rng)); }, "date",
       [](std::string_view k) { return std::string(k); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = ScratchPath(std::string(c.name) + ".ntx");
    auto index = NtxIndex::Create(path, c.spec);
    for (uint32_t recno = 1; recno <= kEntries; ++recno) ASSERT_TRUE(index->Insert(c.key(), recno));
    for (uint32_t recno = 1; recno <= kEntries; recno += 5) {
      IndexCursor cursor;  // delete some entries again, so that pages merge
      if (index->First(cursor)) index->Delete(std::string(cursor.Key()), cursor.RecNo());
    }
    ASSERT_GE(index->Height(), 3);
    index->Flush();
    std::vector<Listed> ours = Walk(*index, c.show);
    ASSERT_NO_FATAL_FAILURE(ExpectSameListing(ours, Dump(path, "X", c.type), c.numeric));
  }
}

TEST(IndexInteropTest, IndexDumpReadsTheTagsOfOurCdxFiles) {
  std::mt19937 rng(12);
  std::string path = ScratchPath("tags.cdx");
  auto file = CdxFile::Create(path);
  CdxTag& names = file->AddTag(Spec("NAME", 12, 0, 'C'));
  CdxTag& down = file->AddTag(Spec("NAMEDOWN", 12, 0, 'C', true));
  CdxTag& amounts = file->AddTag(Spec("AMOUNT", 8, 0, 'N'));
  CdxTag& days = file->AddTag(Spec("DAY", 8, 0, 'D'));
  for (uint32_t recno = 1; recno <= kEntries; ++recno) {
    std::string name = StringKey(Name(rng), 12);
    ASSERT_TRUE(names.Insert(name, recno));
    ASSERT_TRUE(down.Insert(name, recno));
    ASSERT_TRUE(amounts.Insert(CdxNumberKey(Amount(rng)), recno));
    ASSERT_TRUE(days.Insert(CdxDateKey(Day(rng)), recno));
  }
  for (uint32_t recno = 1; recno <= kEntries; recno += 5) {
    IndexCursor cursor;
    if (names.Last(cursor)) names.Delete(std::string(cursor.Key()), cursor.RecNo());
  }
  ASSERT_GE(names.Height(), 3);
  file->Flush();
  auto text = [](std::string_view k) { return std::string(k); };
  auto number = [](std::string_view k) { return Number(CdxKeyNumber(k)); };
  ExpectSameListing(Walk(names, text), Dump(path, "NAME", "char"), false);
  ExpectSameListing(Walk(down, text), Dump(path, "NAMEDOWN", "char"), false);
  ExpectSameListing(Walk(amounts, number), Dump(path, "AMOUNT", "num"), true);
  // index_dump reads date tags of CDX files as the numbers they are: day numbers.
  ExpectSameListing(Walk(days, number), Dump(path, "DAY", "num"), true);
}

// Orders written page by page from sorted entries (IndexOrder::BulkLoad):
// character keys ascending and descending, numeric and date keys, deep
// enough for three levels, in both layouts.
TEST(IndexInteropTest, IndexDumpReadsOrdersBuiltInBulk) {
  struct Case {
    const char* name;
    char type;
    bool descending;
    const char* dumpType;
  };
  const Case cases[] = {{"NAME", 'C', false, "char"},
                        {"NAMEDOWN", 'C', true, "char"},
                        {"AMOUNT", 'N', false, "num"},
                        {"DAY", 'D', false, "date"}};
  for (bool cdx : {false, true}) {
    std::mt19937 rng(13);
    const std::string cdxPath = ScratchPath("bulk.cdx");
    std::unique_ptr<CdxFile> file = cdx ? CdxFile::Create(cdxPath) : nullptr;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (cdx ? " CDX" : " NTX"));
      const bool number = c.type == 'N';
      const uint16_t width = c.type == 'C' ? 12 : cdx || c.type == 'D' ? 8 : 10;
      const OrderSpec spec = Spec(c.name, width, number && !cdx ? 2 : 0, c.type, c.descending);
      const std::string ntxPath = ScratchPath(std::string(c.name) + ".ntx");
      std::unique_ptr<NtxIndex> ntx = cdx ? nullptr : NtxIndex::Create(ntxPath, spec);
      IndexOrder& order = cdx ? static_cast<IndexOrder&>(file->AddTag(spec)) : *ntx;
      IndexBulkBuild build(width, c.descending, false);
      for (uint32_t recno = 1; recno <= 3 * kEntries; ++recno) {
        std::string key = c.type == 'C' ? StringKey(Name(rng), 12)
                          : number      ? (cdx ? CdxNumberKey(Amount(rng)) : NtxNumberKey(Amount(rng), 10, 2))
                                        : (cdx ? CdxDateKey(Day(rng)) : NtxDateKey(Day(rng)));
        build.Add(key, recno);
      }
      build.Sort();
      order.BulkLoad(build);
      ASSERT_GE(order.Height(), 3);
      order.Flush();
      auto show = [&](std::string_view k) {
        if (number || (cdx && c.type == 'D')) return Number(cdx ? CdxKeyNumber(k) : NtxKeyNumber(k));
        return std::string(k);
      };
      // index_dump reads date tags of CDX files as the numbers they are: day numbers.
      const char* type = cdx && c.type == 'D' ? "num" : c.dumpType;
      ExpectSameListing(Walk(order, show), Dump(cdx ? cdxPath : ntxPath, cdx ? c.name : "X", type),
                        number || (cdx && c.type == 'D'));
    }
  }
}

}  // namespace
}  // namespace qds
