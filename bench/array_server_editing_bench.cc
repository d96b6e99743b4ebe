// Editing an array server of {NAME "C" 10, NUM "N" 10 2} rows that keeps two
// orders, Upper(Server:NAME) and Server:NUM:
//   Append        1,000,000 rows into an empty server: Append, FieldPut of
//                 NAME and NUM (the next Append commits); one iteration is
//                 the whole load, counter ns_per_row
//   AppendRecordPut  the same rows, each written by one RecordPut
//   Insert        Append(nPosition) at a random position of a 1,000,000-row
//                 server plus the two FieldPuts (one per iteration; 10,000
//                 edits cost 10,000 times the time shown)
//   Remove        GoTo a random record and Delete(TRUE) it (one per
//                 iteration; the later records and keys move down)
//   Pack          a tenth of the records flagged, then Pack, at 1,000,000
//                 and 100,000 records (linearity: ns_per_record should stay)
// array_server_editing_bench_sqlite.cc loads the same rows into a SQLite
// table with the same two indexes.
#include <algorithm>
#include <numeric>
#include <random>

#include <benchmark/benchmark.h>

#include "arrayserver/array_server.h"
#include "bench/array_server_bench_data.h"

namespace qds::bench {
namespace {

constexpr uint32_t kLoadRows = 1000000;
constexpr size_t kEdits = 10000;
// Positional inserts and removals renumber every later record in both orders,
// O(n) each at this size; a run times a tenth of the edits, the cost per edit
// is the same (the table stays near 1,000,000 records).
constexpr size_t kTimedEdits = kEdits / 10;

const Usual kName(Symbol("NAME"));
const Usual kNum(Symbol("NUM"));
const Usual kNil;

// Adds the two orders; the first becomes current.
bool CreateTwoOrders(qArrayServer& server) {
  return server.CreateOrder(Usual("Upper(Server:NAME)"), kNil, kNil, kNil, kNil, kNil) &&
         server.CreateOrder(Usual("Server:NUM"), kNil, kNil, kNil, kNil, kNil);
}

// The order's key count, for the checks after a benchmark.
int32_t KeyCount(qArrayServer& server, uint32_t order) { return server.KeyCountOf(server.OrderAt(order)).AsLong(); }

bool KeysMatchRecords(qArrayServer& server) {
  return KeyCount(server, 1) == server.LastRec() && KeyCount(server, 2) == server.LastRec();
}

// Loads kLoadRows rows into an empty server with the two orders, Append
// then `write(server, i)` for row i, and reports ns_per_row.
template <class Write>
void LoadRows(benchmark::State& state, Write write) {
  double seconds = 0;
  for (auto _ : state) {
    Ref<qArrayServer> server = NewArrayServer(NameNumStructure(), Usual(NewArray()));
    if (!CreateTwoOrders(*server)) return state.SkipWithError("CreateOrder failed");
    Stopwatch watch;
    for (uint32_t i = 0; i < kLoadRows; ++i) {
      server->Append(kNil);
      write(*server, i);
    }
    server->Commit();
    const double elapsed = watch.Seconds();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    if (server->LastRec() != static_cast<int32_t>(kLoadRows) || !KeysMatchRecords(*server)) {
      return state.SkipWithError("the load lost rows or keys");
    }
  }
  SetNanosPer(state, "ns_per_row", seconds, static_cast<double>(kLoadRows) * static_cast<double>(state.iterations()));
}

void BM_Editing_Append_Qds(benchmark::State& state) {
  const std::vector<Usual> names = AsUsuals(RowNames(kLoadRows));
  std::vector<Usual> nums;
  nums.reserve(kLoadRows);
  for (uint32_t i = 0; i < kLoadRows; ++i) nums.push_back(Usual::Float(RowNum(i), 10, 2));
  LoadRows(state, [&](qArrayServer& server, uint32_t i) {
    server.FieldPut(kName, names[i]);
    server.FieldPut(kNum, nums[i]);
  });
}
BENCHMARK(BM_Editing_Append_Qds)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same load writing each row with one RecordPut instead of two FieldPuts
// (the orders are brought up to date once per row instead of once per field).
void BM_Editing_AppendRecordPut_Qds(benchmark::State& state) {
  const std::vector<Usual> names = AsUsuals(RowNames(kLoadRows));
  std::vector<Usual> rows;
  rows.reserve(kLoadRows);
  for (uint32_t i = 0; i < kLoadRows; ++i) rows.emplace_back(NewArray({names[i], Usual::Float(RowNum(i), 10, 2)}));
  const Usual updateOrders(true);
  LoadRows(state, [&](qArrayServer& server, uint32_t i) { server.RecordPut(rows[i], updateOrders); });
}
BENCHMARK(BM_Editing_AppendRecordPut_Qds)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A server of 1,000,000 rows with the two orders, for the random inserts and
// removals; built on first use.
qArrayServer& EditedServer() {
  static Ref<qArrayServer> server = [] {
    Ref<qArrayServer> s = NewArrayServer(NameNumStructure(), Usual(NameNumRecords(kLoadRows)));
    CreateTwoOrders(*s);
    return s;
  }();
  return *server;
}

void BM_Editing_Insert_Qds(benchmark::State& state) {
  qArrayServer& server = EditedServer();
  if (server.nOrderCount != 2) return state.SkipWithError("CreateOrder failed");
  const std::vector<Usual> names = AsUsuals(Probes(kEdits));
  const std::vector<uint32_t>& positions = RandomRecords(kEdits, kLoadRows);
  const int32_t before = server.LastRec();
  size_t i = 0;
  for (auto _ : state) {
    server.Append(Usual(static_cast<int>(positions[i])));
    server.FieldPut(kName, names[i]);
    server.FieldPut(kNum, Usual::Float(-1.0, 10, 2));
    if (++i == kEdits) i = 0;
  }
  server.Commit();
  if (server.LastRec() != before + static_cast<int32_t>(state.iterations()) || !KeysMatchRecords(server)) {
    state.SkipWithError("the inserts lost rows or keys");
  }
}
BENCHMARK(BM_Editing_Insert_Qds)->Iterations(kTimedEdits)->Unit(benchmark::kMicrosecond);

void BM_Editing_Remove_Qds(benchmark::State& state) {
  qArrayServer& server = EditedServer();
  if (server.nOrderCount != 2) return state.SkipWithError("CreateOrder failed");
  const std::vector<uint32_t>& positions = RandomRecords(kEdits, kLoadRows);
  const Usual remove(true);
  const int32_t before = server.LastRec();
  size_t i = 0;
  for (auto _ : state) {
    server.GoTo(Usual(static_cast<int>(positions[i])));
    server.Delete(remove);
    if (++i == kEdits) i = 0;
  }
  if (server.LastRec() != before - static_cast<int32_t>(state.iterations()) || !KeysMatchRecords(server)) {
    state.SkipWithError("the removals lost rows or keys");
  }
}
BENCHMARK(BM_Editing_Remove_Qds)->Iterations(kTimedEdits)->Unit(benchmark::kMicrosecond);

void BM_Editing_Pack_Qds(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const Ref<Array> master = NameNumRecords(n);
  // A tenth of the records, distinct, in random order.
  std::vector<uint32_t> flagged(n);
  std::iota(flagged.begin(), flagged.end(), 1u);
  std::shuffle(flagged.begin(), flagged.end(), std::mt19937(kRecordSeed));
  flagged.resize(n / 10);
  const Usual flag(false);
  double seconds = 0;
  for (auto _ : state) {
    // Pack removes records from the data array: each run gets its own copy
    // of the array (the records themselves are shared and left alone).
    Ref<Array> data = NewArray();
    data->items = master->items;
    Ref<qArrayServer> server = NewArrayServer(NameNumStructure(), Usual(data));
    if (!CreateTwoOrders(*server)) return state.SkipWithError("CreateOrder failed");
    for (uint32_t record : flagged) {
      server->GoTo(Usual(static_cast<int>(record)));
      server->Delete(flag);
    }
    const int32_t deleted = static_cast<int32_t>(flagged.size());
    Stopwatch watch;
    const bool ok = server->Pack();
    const double elapsed = watch.Seconds();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    if (!ok || server->LastRec() != static_cast<int32_t>(n) - deleted || !KeysMatchRecords(*server)) {
      return state.SkipWithError("Pack lost rows or keys");
    }
    state.counters["removed"] = deleted;
  }
  SetNanosPer(state, "ns_per_record", seconds, static_cast<double>(n) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Editing_Pack_Qds)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qds::bench
