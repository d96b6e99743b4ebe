// Export of an in-memory table: 1,000,000 records {NAME C 10, NUM N 10 2,
// DATE D} copied by qArrayServer to a delimited file (CopyDelimited) and to a
// table file (CopyDB), each into a scratch folder. The SQLite companion
// (array_server_export_bench_sqlite.cc) times the sqlite3 shell writing the
// same rows as CSV (`.mode csv`, `.once`), so the figures compare in one run.
#include <benchmark/benchmark.h>

#include "arrayserver/array_server.h"
#include "bench/dbf_table_bench_data.h"

namespace qds::bench {
namespace {

Usual Structure() {
  auto row = [](const char* name, const char* type, int length, int decimals) {
    return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
  };
  return Usual(NewArray({row("NAME", "C", 10, 0), row("NUM", "N", 10, 2), row("DATE", "D", 8, 0)}));
}

qArrayServer& Source() {
  static Ref<qArrayServer> server = [] {
    Ref<Array> data = NewArray();
    data->items.reserve(kTableRows);
    for (uint32_t i = 0; i < kTableRows; ++i) {
      data->items.push_back(
          Usual(NewArray({Usual(TableRowName(i)), Usual::Float(TableRowNum(i), 10, 2), Usual::Date(TableRowDate(i))})));
    }
    return NewArrayServer(Structure(), Usual(data));
  }();
  return *server;
}

void PerRow(benchmark::State& state) {
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Export_Delimited_Qds(benchmark::State& state) {
  qArrayServer& server = Source();
  BenchFolder folder;
  const Usual target(folder.File("rows.csv"));
  for (auto _ : state) {
    if (!server.CopyDelimited(target, Usual(), Usual(), Usual(), Usual(), Usual())) {
      return state.SkipWithError("CopyDelimited failed");
    }
  }
  PerRow(state);
}
BENCHMARK(BM_Export_Delimited_Qds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Export_Table_Qds(benchmark::State& state) {
  qArrayServer& server = Source();
  BenchFolder folder;
  const Usual target(folder.File("rows.dbf"));
  for (auto _ : state) {
    if (!server.CopyDB(target, Usual(), Usual(), Usual(), Usual(), Usual(), Usual())) {
      return state.SkipWithError("CopyDB failed");
    }
  }
  PerRow(state);
}
BENCHMARK(BM_Export_Table_Qds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qds::bench
