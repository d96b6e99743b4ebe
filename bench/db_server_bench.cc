// DBServer over a table file in a scratch folder, 1,000,000 records {NAME C
// 10, NUM N 10 2, DATE D}: append them through the server, walk them (all
// three fields read, Skip(1) to the end) through the server and through the
// work-area functions it stands on, and update every record's NUM through
// the server. The walk side by side shows what the server's consent,
// notices, error recording and area selection cost per record. Exclusive
// tables in the default (optimistic) mode.
#include <benchmark/benchmark.h>

#include "bench/dbf_table_bench_data.h"
#include "host/framework/db_server.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"

namespace qds::bench {
namespace {

Usual Structure() {
  auto row = [](const char* name, const char* type, int length, int decimals) {
    return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
  };
  return Usual(NewArray({row("NAME", "C", 10, 0), row("NUM", "N", 10, 2), row("DATE", "D", 8, 0)}));
}

// Creates `path` and appends the rows through a DBServer.
bool FillThroughServer(const std::string& path) {
  if (!VODBCreate(path, Structure(), "", false, "", false)) return false;
  Ref<DBServer> server = NewDBServer(Usual(path));
  for (uint32_t i = 0; i < kTableRows; ++i) {
    server->Append(Usual());
    server->FieldPut(Usual(1), Usual(TableRowName(i)));
    server->FieldPut(Usual(2), Usual::Float(TableRowNum(i), 10, 2));
    server->FieldPut(Usual(3), Usual::Date(TableRowDate(i)));
  }
  return server->Close() && !server->lErrorFlag;
}

const std::string& FullTable() {
  static BenchFolder folder;
  static const std::string path = [] {
    std::string p = folder.File("full.dbf");
    if (!FillThroughServer(p)) std::abort();
    return p;
  }();
  return path;
}

void PerRow(benchmark::State& state) {
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DBServer_Append(benchmark::State& state) {
  BenchFolder folder;
  for (auto _ : state) {
    if (!FillThroughServer(folder.File("append.dbf"))) return state.SkipWithError("append failed");
  }
  PerRow(state);
}
BENCHMARK(BM_DBServer_Append)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DBServer_Walk(benchmark::State& state) {
  Ref<DBServer> server = NewDBServer(Usual(FullTable()));
  const Usual one(1);
  for (auto _ : state) {
    double sum = 0;
    uint32_t rows = 0;
    server->GoTop();
    while (!server->EoF()) {
      benchmark::DoNotOptimize(server->FieldGet(Usual(1)));
      sum += server->FieldGet(Usual(2)).AsDouble();
      benchmark::DoNotOptimize(server->FieldGet(Usual(3)));
      server->Skip(one);
      ++rows;
    }
    if (rows != kTableRows) return state.SkipWithError("rows missed");
    benchmark::DoNotOptimize(sum);
  }
  server->Close();
  PerRow(state);
}
BENCHMARK(BM_DBServer_Walk)->Unit(benchmark::kMillisecond);

void BM_DBServer_WalkOfTheWorkArea(benchmark::State& state) {
  if (!VODBUseArea(true, "", FullTable(), "WALK", false, false)) return state.SkipWithError("open failed");
  for (auto _ : state) {
    double sum = 0;
    uint32_t rows = 0;
    Usual value;
    VODBGoTop();
    while (!VODBEof()) {
      VODBFieldGet(1, &value);
      VODBFieldGet(2, &value);
      sum += value.AsDouble();
      VODBFieldGet(3, &value);
      VODBSkip(1);
      ++rows;
    }
    if (rows != kTableRows) return state.SkipWithError("rows missed");
    benchmark::DoNotOptimize(sum);
  }
  VODBCloseArea();
  PerRow(state);
}
BENCHMARK(BM_DBServer_WalkOfTheWorkArea)->Unit(benchmark::kMillisecond);

void BM_DBServer_UpdateAll(benchmark::State& state) {
  Ref<DBServer> server = NewDBServer(Usual(FullTable()));
  const Usual one(1);
  for (auto _ : state) {
    server->GoTop();
    while (!server->EoF()) {
      server->FieldPut(Usual(2), Usual::Float(server->FieldGet(Usual(2)).AsDouble() + 1, 10, 2));
      server->Skip(one);
    }
    server->Commit();
  }
  server->Close();
  PerRow(state);
}
BENCHMARK(BM_DBServer_UpdateAll)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qds::bench
