// DbfTable on a file in a scratch folder, 1,000,000 records {NAME C 10,
// NUM N 10 2, DATE D}: append them (one Commit at the end), update every
// record (NUM rewritten), read every record in natural order (all three
// fields decoded), and open the full table beside a 10-record one. Exclusive
// tables, the default 256 KiB record cache. The read reports the growth of
// resident memory over the walk (rss_growth_kib); the SQLite side
// (dbf_table_bench_sqlite.cc) does the same rows on a file.
#include <benchmark/benchmark.h>

#include "bench/dbf_table_bench_data.h"
#include "host/workarea/dbf_table.h"

namespace qds::bench {
namespace {

const std::vector<DbfField> kBenchFields = {{"NAME", 'C', 10, 0}, {"NUM", 'N', 10, 2}, {"DATE", 'D', 8, 0}};

void Fill(DbfTable& t, uint32_t rows) {
  for (uint32_t i = 0; i < rows; ++i) {
    uint32_t r = t.Append();
    std::string rec = t.BlankRecord();
    t.EncodeField(1, Usual(TableRowName(i)), rec);
    t.EncodeField(2, Usual::Float(TableRowNum(i), 10, 2), rec);
    t.EncodeField(3, Usual::Date(TableRowDate(i)), rec);
    t.WriteRecord(r, rec);
  }
  t.Commit();
}

// The full table, built once for the update, read and open benchmarks.
const std::string& FullTable() {
  static BenchFolder folder;
  static const std::string path = [] {
    std::string p = folder.File("full.dbf");
    DbfTable::Create(p, kBenchFields, MemoKind::kNone);
    Fill(*DbfTable::Open(p, {}), kTableRows);
    return p;
  }();
  return path;
}

void BM_Dbf_Append(benchmark::State& state) {
  BenchFolder folder;
  for (auto _ : state) {
    std::string path = folder.File("append.dbf");
    DbfTable::Create(path, kBenchFields, MemoKind::kNone);
    auto t = DbfTable::Open(path, {});
    Fill(*t, kTableRows);
    if (t->RecordCount() != kTableRows) return state.SkipWithError("records lost");
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Dbf_Append)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Dbf_UpdateAll(benchmark::State& state) {
  const std::string& path = FullTable();
  for (auto _ : state) {
    auto t = DbfTable::Open(path, {});
    for (uint32_t r = 1; r <= t->RecordCount(); ++r) {
      std::string rec(t->ReadRecord(r));
      t->EncodeField(2, Usual::Float(TableRowNum(r) + 1, 10, 2), rec);
      t->WriteRecord(r, rec);
    }
    t->Commit();
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Dbf_UpdateAll)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Dbf_ReadAll(benchmark::State& state) {
  const std::string& path = FullTable();
  long growth = 0;
  for (auto _ : state) {
    auto t = DbfTable::Open(path, {});
    long before = ResidentKiB();
    double sum = 0;
    for (uint32_t r = 1; r <= t->RecordCount(); ++r) {
      std::string_view rec = t->ReadRecord(r);
      Usual name = t->DecodeField(1, rec);
      sum += t->DecodeField(2, rec).AsDouble() + t->DecodeField(3, rec).AsDate() + name.StringLength();
    }
    benchmark::DoNotOptimize(sum);
    growth = std::max(growth, ResidentKiB() - before);
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["rss_growth_kib"] = static_cast<double>(growth);
}
BENCHMARK(BM_Dbf_ReadAll)->Iterations(3)->Unit(benchmark::kMillisecond);

// Opening reads the header and descriptors only: the same for any size.
void BM_Dbf_Open(benchmark::State& state) {
  static BenchFolder folder;
  std::string path = FullTable();
  if (state.range(0) == 10) {
    path = folder.File("small.dbf");
    DbfTable::Create(path, kBenchFields, MemoKind::kNone);
    Fill(*DbfTable::Open(path, {}), 10);
  }
  for (auto _ : state) {
    auto t = DbfTable::Open(path, {});
    benchmark::DoNotOptimize(t->RecordCount());
  }
}
BENCHMARK(BM_Dbf_Open)->Arg(10)->Arg(kTableRows)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qds::bench
