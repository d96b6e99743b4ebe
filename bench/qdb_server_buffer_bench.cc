// qDBServer's record buffer on a table of 1,000,000 records {NAME C 10, NUM
// N 10 2} in a scratch folder: every record's NUM changed with FieldPut and
// the record left with Skip(1), once with buffering on (the value waits in
// the buffer and the move's flush writes it under the record lock) and once
// without (DBServer writes it at once; the move clears the buffer state).
// The two side by side show what buffering costs per edited record.
// Exclusive table, natural order, the default (optimistic) mode.
#include <benchmark/benchmark.h>

#include "bench/dbf_table_bench_data.h"
#include "dbserver/qdb_server.h"
#include "host/workarea/vodb.h"

namespace qds::bench {
namespace {

Usual Structure() {
  auto row = [](const char* name, const char* type, int length, int decimals) {
    return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
  };
  return Usual(NewArray({row("NAME", "C", 10, 0), row("NUM", "N", 10, 2)}));
}

const std::string& Table() {
  static BenchFolder folder;
  static const std::string path = [] {
    std::string p = folder.File("buffer.dbf");
    if (!VODBCreate(p, Structure(), "", true, "BUFFER", true)) std::abort();
    for (uint32_t i = 0; i < kTableRows; ++i) {
      if (!VODBAppend(true) || !VODBFieldPut(1, Usual(TableRowName(i))) ||
          !VODBFieldPut(2, Usual::Float(TableRowNum(i), 10, 2)))
        std::abort();
    }
    if (!VODBCloseArea()) std::abort();
    return p;
  }();
  return path;
}

// FieldPut of NUM and Skip(1) over every record, buffered or not.
void EditEveryRecord(benchmark::State& state, bool buffered) {
  Ref<qDBServer> server = NewQDBServer(Usual(Table()));
  if (!server->Used()) return state.SkipWithError("open failed");
  server->RecordInfo(Usual(6001), Usual(), Usual(buffered));
  const Usual one(1);
  const Usual num(2);
  double step = 0;
  for (auto _ : state) {
    step += 1;
    uint32_t rows = 0;
    server->GoTop();
    while (!server->EoF()) {
      server->FieldPut(num, Usual::Float(step + rows % 1000, 10, 2));
      server->Skip(one);
      ++rows;
    }
    if (rows != kTableRows) return state.SkipWithError("rows missed");
  }
  if (!server->Close() || server->RecordInfo(Usual(6003), Usual(), Usual()).AsLogic())
    state.SkipWithError("an edit was left behind");
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_QdbServer_BufferedEdit(benchmark::State& state) { EditEveryRecord(state, true); }
BENCHMARK(BM_QdbServer_BufferedEdit)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QdbServer_UnbufferedEdit(benchmark::State& state) { EditEveryRecord(state, false); }
BENCHMARK(BM_QdbServer_UnbufferedEdit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace qds::bench
