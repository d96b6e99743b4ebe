// The order benchmarks' work done by SQLite in memory, in the same process,
// on the same rows and probes (array_server_bench_data.h):
//   CreateIndex   CREATE INDEX on upper(name)
//   Seek          SELECT rowid FROM t WHERE upper(name) >= ? ORDER BY
//                 upper(name) LIMIT 1, prepared once (one per iteration)
//   OrderedScan   SELECT name FROM t ORDER BY upper(name), reading name
//   KeyChange     UPDATE t SET name = ? WHERE rowid = ?, prepared once
// The updates run inside one transaction per benchmark run, which is
// SQLite's fastest way to make many small changes.
#include <map>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/array_server_bench_data.h"
#include "bench/sqlite_bench_db.h"

namespace qds::bench {
namespace {

constexpr size_t kProbeCount = 100000;

// The table of n rows with its index on upper(name), built on first use.
struct IndexedTable {
  explicit IndexedTable(uint32_t n) : records(RandomRecords(kProbeCount, n)) {
    CreateNameNumTable(db, n);
    db.Exec("CREATE INDEX t_upper_name ON t(upper(name))");
  }
  Db db;
  const std::vector<std::string>& probes = Probes(kProbeCount);
  const std::vector<uint32_t>& records;
};

IndexedTable& Table(int64_t n) {
  static std::map<int64_t, std::unique_ptr<IndexedTable>> tables;
  auto& slot = tables[n];
  if (!slot) slot = std::make_unique<IndexedTable>(static_cast<uint32_t>(n));
  return *slot;
}

void BM_Orders_CreateIndex_SQLite(benchmark::State& state) {
  IndexedTable& table = Table(state.range(0));
  for (auto _ : state) {
    Stopwatch watch;
    table.db.Exec("CREATE INDEX t_upper_name_2 ON t(upper(name))");
    state.SetIterationTime(watch.Seconds());
    table.db.Exec("DROP INDEX t_upper_name_2");
  }
  state.counters["records"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Orders_CreateIndex_SQLite)->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Orders_Seek_SQLite(benchmark::State& state) {
  IndexedTable& table = Table(state.range(0));
  Statement seek(table.db, "SELECT rowid FROM t WHERE upper(name) >= ?1 ORDER BY upper(name) LIMIT 1");
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    seek.BindText(1, table.probes[i]);
    if (seek.Step()) found += sqlite3_column_int64(seek.get(), 0) > 0;
    seek.Reset();
    if (++i == table.probes.size()) i = 0;
  }
  if (found == 0) state.SkipWithError("no seek found a row");
}
BENCHMARK(BM_Orders_Seek_SQLite)->Arg(10000)->Arg(1000000)->Iterations(kProbeCount);

void BM_Orders_OrderedScan_SQLite(benchmark::State& state) {
  IndexedTable& table = Table(state.range(0));
  Statement scan(table.db, "SELECT name FROM t ORDER BY upper(name)");
  int64_t rows = 0;
  size_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    Stopwatch watch;
    while (scan.Step()) {
      bytes += static_cast<size_t>(sqlite3_column_bytes(scan.get(), 0));
      benchmark::DoNotOptimize(sqlite3_column_text(scan.get(), 0));
      ++rows;
    }
    scan.Reset();
    seconds += watch.Seconds();
  }
  benchmark::DoNotOptimize(bytes);
  if (rows != state.range(0) * static_cast<int64_t>(state.iterations())) {
    return state.SkipWithError("the scan did not return every row once");
  }
  SetNanosPer(state, "ns_per_row", seconds, static_cast<double>(rows));
}
BENCHMARK(BM_Orders_OrderedScan_SQLite)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Last of the SQLite order benchmarks of a table: it changes the keys.
void BM_Orders_KeyChange_SQLite(benchmark::State& state) {
  IndexedTable& table = Table(state.range(0));
  Statement update(table.db, "UPDATE t SET name = ?1 WHERE rowid = ?2");
  table.db.Exec("BEGIN");
  size_t i = 0;
  int64_t changed = 0;
  for (auto _ : state) {
    update.BindText(1, table.probes[table.probes.size() - 1 - i]);
    update.BindInt(2, table.records[i]);
    update.Step();
    update.Reset();
    changed += sqlite3_changes(table.db.get());
    if (++i == table.records.size()) i = 0;
  }
  table.db.Exec("COMMIT");
  if (changed != static_cast<int64_t>(state.iterations())) state.SkipWithError("an update changed no row");
}
BENCHMARK(BM_Orders_KeyChange_SQLite)->Arg(10000)->Arg(1000000)->Iterations(kProbeCount);

}  // namespace
}  // namespace qds::bench
