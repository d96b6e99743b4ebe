// The array server's order operations on a table of {NAME "C" 10, NUM "N"
// 10 2} with NAME a random 10-digit string, in the order Upper(Server:NAME):
//   CreateOrder                      building the order over the whole table
//   Seek                             random soft seeks (one per iteration)
//   OrderedScan                      GoTop, then Skip(1) to the end reading
//                                    NAME by symbol at each record
//   OrderedSkip / NaturalSkip        the same walk without the read, in the
//                                    order and in natural order
//   GoTo                             random records, the order current
//   KeyChange                        GoTo a random record and FieldPut a new
//                                    NAME (the key moves in the order; the
//                                    next GoTo commits it)
// at 1,000,000 records, and Seek and KeyChange also at 10,000 to show how
// they grow. array_server_orders_bench_sqlite.cc does the same work in
// SQLite in memory, on the same rows and the same probes.
//
// The BM_Orders_Keys_* benchmarks do CreateOrder, Seek and KeyChange on
// 1,000,000 records whose NAME values look as the keys of real tables do
// (kKeySets): random digits, codes grouped by a leading number, right-aligned
// numbers, and codes sharing a long prefix. The time of a seek should not
// depend much on how the keys look.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "arrayserver/array_server.h"
#include "bench/array_server_bench_data.h"
#include "bench/array_server_walk.h"

namespace qds::bench {
namespace {

constexpr const char* kKey = "Upper(Server:NAME)";
constexpr size_t kProbeCount = 100000;

bool CreateKeyOrder(qArrayServer& server) {
  return server.CreateOrder(Usual(kKey), Usual(), Usual(), Usual(), Usual(), Usual());
}

// A server of n records in the order, with the probes and records the
// benchmarks use, built on first use and kept for the process.
struct OrderedTable {
  explicit OrderedTable(uint32_t n) : OrderedTable(NameNumRecords(n), AsUsuals(Probes(kProbeCount)), n) {}
  OrderedTable(Ref<Array> rows, std::vector<Usual> values, uint32_t n)
      : data(std::move(rows)),
        server(NewArrayServer(NameNumStructure(), Usual(data))),
        probes(std::move(values)),
        records(RandomRecords(kProbeCount, n)) {
    ok = CreateKeyOrder(*server);
  }
  Ref<Array> data;
  Ref<qArrayServer> server;
  std::vector<Usual> probes;
  const std::vector<uint32_t>& records;
  bool ok = false;
};

OrderedTable& Table(int64_t n) {
  static std::map<int64_t, std::unique_ptr<OrderedTable>> tables;
  auto& slot = tables[n];
  if (!slot) slot = std::make_unique<OrderedTable>(static_cast<uint32_t>(n));
  return *slot;
}

const Usual kName(Symbol("NAME"));
const Usual kTrue(true);
const Usual kNil;

// Times CreateOrder over the records of `table`.
void TimeCreateOrder(benchmark::State& state, const OrderedTable& table) {
  for (auto _ : state) {
    // A second server over the same records: only the order is built here.
    Ref<qArrayServer> server = NewArrayServer(NameNumStructure(), Usual(table.data));
    Stopwatch watch;
    const bool ok = CreateKeyOrder(*server);
    state.SetIterationTime(watch.Seconds());
    if (!ok) return state.SkipWithError("CreateOrder failed");
  }
  state.counters["records"] = static_cast<double>(table.data->items.size());
}

void BM_Orders_CreateOrder_Qds(benchmark::State& state) { TimeCreateOrder(state, Table(state.range(0))); }
BENCHMARK(BM_Orders_CreateOrder_Qds)->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Soft seeks of the probes of `table`, one per iteration.
void TimeSeeks(benchmark::State& state, OrderedTable& table) {
  if (!table.ok) return state.SkipWithError("CreateOrder failed");
  qArrayServer& server = *table.server;
  size_t i = 0;
  int64_t landed = 0;
  for (auto _ : state) {
    server.Seek(table.probes[i], kTrue, kNil);
    // A soft seek stays on the first key past the value unless it ran past the last key.
    landed += !server.lEof;
    if (++i == table.probes.size()) i = 0;
  }
  if (landed == 0) state.SkipWithError("no seek landed on a record");
}

void BM_Orders_Seek_Qds(benchmark::State& state) { TimeSeeks(state, Table(state.range(0))); }
BENCHMARK(BM_Orders_Seek_Qds)->Arg(10000)->Arg(1000000)->Iterations(kProbeCount);

// Walks the whole table in the current order (or natural order), reading
// NAME at each record when `read` is set; one iteration is one walk.
void Walk(benchmark::State& state, uint32_t order, bool read) {
  OrderedTable& table = Table(state.range(0));
  if (!table.ok) return state.SkipWithError("CreateOrder failed");
  qArrayServer& server = *table.server;
  server.SetOrder(Usual(static_cast<int>(order)));
  int64_t rows = 0;
  size_t bytes = 0;
  const double seconds = TimeWalks(
      state, server,
      [&] {
        if (read) bytes += server.FieldGet(kName).StringLength();
      },
      &rows);
  server.SetOrder(Usual(1));
  benchmark::DoNotOptimize(bytes);
  if (rows != state.range(0) * static_cast<int64_t>(state.iterations())) {
    return state.SkipWithError("the walk did not visit every record once");
  }
  SetNanosPer(state, "ns_per_row", seconds, static_cast<double>(rows));
}

void BM_Orders_OrderedScan_Qds(benchmark::State& state) { Walk(state, 1, true); }
BENCHMARK(BM_Orders_OrderedScan_Qds)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_Orders_OrderedSkip_Qds(benchmark::State& state) { Walk(state, 1, false); }
BENCHMARK(BM_Orders_OrderedSkip_Qds)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_Orders_NaturalSkip_Qds(benchmark::State& state) { Walk(state, 0, false); }
BENCHMARK(BM_Orders_NaturalSkip_Qds)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_Orders_GoTo_Qds(benchmark::State& state) {
  OrderedTable& table = Table(state.range(0));
  if (!table.ok) return state.SkipWithError("CreateOrder failed");
  qArrayServer& server = *table.server;
  size_t i = 0;
  uint32_t last = 0;
  for (auto _ : state) {
    last = table.records[i];
    server.GoTo(Usual(static_cast<int>(last)));
    if (++i == table.records.size()) i = 0;
  }
  if (server.RecNo() != static_cast<int32_t>(last)) state.SkipWithError("GoTo did not reach its record");
}
BENCHMARK(BM_Orders_GoTo_Qds)->Arg(1000000)->Iterations(kProbeCount);

// Last of the order benchmarks of a table: it changes the keys.
void TimeKeyChanges(benchmark::State& state, OrderedTable& table) {
  if (!table.ok) return state.SkipWithError("CreateOrder failed");
  qArrayServer& server = *table.server;
  size_t i = 0;
  for (auto _ : state) {
    server.GoTo(Usual(static_cast<int>(table.records[i])));
    // Each record gets a name no other write gives it, so every write moves its key.
    server.FieldPut(kName, table.probes[table.probes.size() - 1 - i]);
    if (++i == table.records.size()) i = 0;
  }
  server.Commit();
  if (server.KeyCountOf(server.CurrentOrder()).AsLong() != static_cast<int32_t>(table.data->items.size())) {
    state.SkipWithError("the order lost or gained keys");
  }
}

void BM_Orders_KeyChange_Qds(benchmark::State& state) { TimeKeyChanges(state, Table(state.range(0))); }
BENCHMARK(BM_Orders_KeyChange_Qds)->Arg(10000)->Arg(1000000)->Iterations(kProbeCount);

// ---- Key sets ----

std::string Zeros(uint64_t x, int width) {  // StrZero(x, width)
  char text[24];
  std::snprintf(text, sizeof text, "%0*llu", width, static_cast<unsigned long long>(x));
  return text;
}

std::string Blanks(uint64_t x, int width) {  // Str(x, width)
  char text[24];
  std::snprintf(text, sizeof text, "%*llu", width, static_cast<unsigned long long>(x));
  return text;
}

// How the NAME values of a table look, each made from a number x: row i
// (1-based) of the table from x = (i * 7919) % 1000003, probe j from
// x = (j * j * 104729) % 1000003. 1000003 is prime, so the rows are distinct,
// and the probes are distinct and name rows of the table. The probes do not
// step through x evenly: keys in the order of x (right-aligned numbers, codes)
// would then be sought at evenly spaced places of the tree, whose nodes
// compete for the same cache sets. With the expressions given, the same
// tables and probes can be made in qsh.
struct KeySet {
  const char* name;
  const char* expression;  // of x, in the host language
  std::string (*of)(uint64_t x);
};
constexpr KeySet kKeySets[] = {
    {"random_digits", "StrZero((x * 7919 * 7919) % 9999999967, 10)",
     [](uint64_t x) { return Zeros(x * 7919 * 7919 % 9999999967, 10); }},
    {"grouped", "StrZero(x % 997, 3) + StrZero(x, 7)", [](uint64_t x) { return Zeros(x % 997, 3) + Zeros(x, 7); }},
    {"right_aligned", "Str(x, 10)", [](uint64_t x) { return Blanks(x, 10); }},
    {"shared_prefix", "\"CUST\" + StrZero(x % 1000000, 6)", [](uint64_t x) { return "CUST" + Zeros(x % 1000000, 6); }},
};
constexpr uint32_t kKeySetRows = 1000000;

Ref<Array> KeySetRecords(const KeySet& set, uint32_t n) {
  Ref<Array> data = NewArray();
  data->items.reserve(n);
  for (uint64_t i = 1; i <= n; ++i)
    data->items.emplace_back(NewArray({Usual(set.of(i * 7919 % 1000003)), Usual::Float(RowNum(i - 1), 10, 2)}));
  return data;
}

std::vector<Usual> KeySetProbes(const KeySet& set) {
  std::vector<Usual> probes;
  probes.reserve(kProbeCount);
  for (uint64_t j = 1; j <= kProbeCount; ++j) probes.emplace_back(set.of(j * j * 104729 % 1000003));
  return probes;
}

// The table of a key set, built on first use; the last benchmark of the set
// drops it, so that one such table is held at a time.
std::unique_ptr<OrderedTable>& KeySetTableSlot(size_t set) {
  static std::unique_ptr<OrderedTable> tables[std::size(kKeySets)];
  return tables[set];
}

OrderedTable& KeySetTable(size_t set) {
  std::unique_ptr<OrderedTable>& slot = KeySetTableSlot(set);
  if (!slot)
    slot = std::make_unique<OrderedTable>(KeySetRecords(kKeySets[set], kKeySetRows), KeySetProbes(kKeySets[set]),
                                          kKeySetRows);
  return *slot;
}

// For each key set: CreateOrder, Seek, then KeyChange, which changes the
// keys and drops the table. Each is labelled with the set's expression.
template <class Time>
benchmark::internal::Benchmark* RegisterKeySet(const char* what, size_t set, Time time) {
  const std::string name = std::string("BM_Orders_Keys_") + what + "_Qds/" + kKeySets[set].name;
  return benchmark::RegisterBenchmark(name.c_str(), [set, time](benchmark::State& state) {
    state.SetLabel(kKeySets[set].expression);
    time(state, KeySetTable(set));
  });
}

const bool kKeySetsRegistered = [] {
  for (size_t set = 0; set < std::size(kKeySets); ++set) {
    RegisterKeySet("CreateOrder", set, TimeCreateOrder)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    RegisterKeySet("Seek", set, TimeSeeks)->Iterations(kProbeCount);
    RegisterKeySet("KeyChange", set, [set](benchmark::State& state, OrderedTable& table) {
      TimeKeyChanges(state, table);
      KeySetTableSlot(set).reset();
    })->Iterations(kProbeCount);
  }
  return true;
}();

}  // namespace
}  // namespace qds::bench
