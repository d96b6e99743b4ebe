// qDBServer's record filter over a table file in a scratch folder:
// 1,000,000 records {NAME C 10, NUM N 10 2} with two orders (BYNAME on
// NAME, BYNUM on NUM), and record filters of record numbers drawn at random
// (with repetitions) from the whole table.
//
// - assignment with flags 3 (sort and remove duplicates), 10,000 and
//   100,000 numbers: should grow as n log n;
// - Skip(1) through a filter of 100,000 numbers, in natural order and in
//   BYNAME (its view built), beside a plain DBServer's Skip(1) on the same
//   table in the same orders: the filter's step should cost at most twice
//   the plain one;
// - building the view of BYNAME, 10,000 and 100,000 numbers: n log n;
// - OrderKeyNo at random records of the filter in BYNAME's view, 10,000
//   and 100,000 numbers: log n (beside the VODBGoto each one needs first);
// - the work area's VODBGoto through the list and VODBSkip(1), which the
//   two natural-order walks stand on.
#include <algorithm>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "arrayserver/restore_select.h"
#include "bench/dbf_table_bench_data.h"
#include "dbserver/qdb_server.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"

namespace qds::bench {
namespace {

Usual Structure() {
  auto row = [](const char* name, const char* type, int length, int decimals) {
    return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
  };
  return Usual(NewArray({row("NAME", "C", 10, 0), row("NUM", "N", 10, 2)}));
}

struct Table {
  std::string path;
  std::string byName;
  std::string byNum;
};

// The table and its two index files, written once per process.
const Table& FullTable() {
  static BenchFolder folder;
  static const Table table = [] {
    Table t{folder.File("filter.dbf"), folder.File("byname.ntx"), folder.File("bynum.ntx")};
    if (!VODBCreate(t.path, Structure(), "", true, "FILL", true)) std::abort();
    for (uint32_t i = 0; i < kTableRows; ++i) {
      // Names out of record order, so that the order's view is a real sort.
      const uint32_t shuffled = (i * 7919u) % kTableRows;
      if (!VODBAppend(true) || !VODBFieldPut(1, Usual(TableRowName(shuffled))) ||
          !VODBFieldPut(2, Usual::Float(TableRowNum(i), 10, 2)))
        std::abort();
    }
    if (!VODBOrdCreate(t.byName, "BYNAME", "NAME", Usual(), false) ||
        !VODBOrdCreate(t.byNum, "BYNUM", "NUM", Usual(), false) || !VODBCloseArea())
      std::abort();
    return t;
  }();
  return table;
}

// `n` record numbers drawn from the table, about one in twenty twice.
Usual RandomList(size_t n) {
  std::mt19937 random(static_cast<uint32_t>(n));
  std::uniform_int_distribution<uint32_t> recNo(1, kTableRows);
  Ref<Array> list = NewArray();
  list->items.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t r = recNo(random);
    list->items.push_back(Usual::Integer(r));
    if (i % 20 == 0 && i + 1 < n) {
      list->items.push_back(Usual::Integer(r));
      ++i;
    }
  }
  return Usual(list);
}

// A server on the table with both orders open, in `order` (0: natural).
template <class Server>
Ref<Server> OpenServer(Ref<Server> server, uint32_t order) {
  const Table& t = FullTable();
  if (!server->Used() || !server->SetIndex(Usual(t.byName)) || !server->SetIndex(Usual(t.byNum)) ||
      !server->SetOrder(Usual::Integer(order), Usual()))
    std::abort();
  return server;
}

Ref<qDBServer> FilteredServer(size_t n, uint32_t order) {
  Ref<qDBServer> server = OpenServer(NewQDBServer(Usual(FullTable().path)), 0);
  server->SetRecordFilterFlags(Usual(3));
  server->SetRecordFilter(RandomList(n));
  if (order != 0 && !server->SetOrder(Usual::Integer(order), Usual())) std::abort();
  return server;
}

void PerElement(benchmark::State& state) {
  state.counters["ns_per_element"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_QdbFilter_AssignSortedUnique(benchmark::State& state) {
  Ref<qDBServer> server = OpenServer(NewQDBServer(Usual(FullTable().path)), 0);
  server->SetRecordFilterFlags(Usual(3));
  const Usual list = RandomList(static_cast<size_t>(state.range(0)));
  for (auto _ : state) server->SetRecordFilter(list);
  server->Close();
  PerElement(state);
}
BENCHMARK(BM_QdbFilter_AssignSortedUnique)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Skip(1) from the first record to the last and GoTop again, one move an
// iteration (the GoTop once in RecCount moves). EoF is not asked, so that
// only the moves are timed; the walk must end on the last record.
template <class Server>
void StepThrough(benchmark::State& state, Server& server) {
  const Usual one(1);
  const int32_t steps = server.RecCount() - 1;
  server.GoTop();
  int32_t left = steps;
  for (auto _ : state) {
    if (left-- == 0) {
      if (server.EoF()) return state.SkipWithError("the walk went beyond the last record");
      server.GoTop();
      left = steps;
    } else {
      server.Skip(one);
    }
  }
}

void BM_QdbFilter_Skip(benchmark::State& state) {
  Ref<qDBServer> server = FilteredServer(100000, static_cast<uint32_t>(state.range(0)));
  StepThrough(state, *server);
  server->Close();
}
BENCHMARK(BM_QdbFilter_Skip)->ArgName("order")->Arg(0)->Arg(1);

void BM_DBServer_Skip(benchmark::State& state) {
  Ref<DBServer> server = OpenServer(NewDBServer(Usual(FullTable().path)), static_cast<uint32_t>(state.range(0)));
  StepThrough(state, *server);
  server->Close();
}
BENCHMARK(BM_DBServer_Skip)->ArgName("order")->Arg(0)->Arg(1);

void BM_QdbFilter_ViewBuild(benchmark::State& state) {
  Ref<qDBServer> server = FilteredServer(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) server->RecordFilterOrderBuild(Usual(1), Usual(false));
  server->Close();
  PerElement(state);
}
BENCHMARK(BM_QdbFilter_ViewBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// 256 records of the filter, drawn at random (few enough that their pages
// stay in the table's cache, so that the key number's share shows).
std::vector<Usual> RandomTargets(qDBServer& server) {
  const Array* list = server.RecordFilter().AsArray();
  std::vector<Usual> targets;
  std::mt19937 random(7);
  for (int i = 0; i < 256; ++i) targets.push_back(list->items[random() % list->Size()]);
  return targets;
}

// The key number in BYNAME's view (built) of a record reached by VODBGoto
// in natural order, where VODBGoto is cheap (in an order it also places the
// index: some microseconds); the Goto alone beside it tells its share.
void BM_QdbFilter_OrderKeyNo(benchmark::State& state) {
  Ref<qDBServer> server = FilteredServer(static_cast<size_t>(state.range(0)), 1);
  server->SetOrder(Usual(0), Usual());
  const std::vector<Usual> targets = RandomTargets(*server);
  const SelectedArea area(server->wWorkArea);
  const bool keyNo = state.range(1) != 0;
  size_t i = 0;
  for (auto _ : state) {
    VODBGoto(targets[i++ & 255]);
    if (keyNo) benchmark::DoNotOptimize(server->RecordFilterOrderKeyNo(Usual(1), Usual(true)));
  }
}
BENCHMARK(BM_QdbFilter_OrderKeyNo)->ArgNames({"n", "keyno"})->Args({10000, 1})->Args({100000, 1})->Args({100000, 0});

// The work area's own moves the two natural-order walks stand on: VODBGoto
// through the sorted list (a mode-0 step) and VODBSkip(1) (DBServer's step).
void BM_WorkArea_GotoListed(benchmark::State& state) {
  Ref<qDBServer> server = FilteredServer(100000, 0);
  const Array* list = server->RecordFilter().AsArray();
  const SelectedArea area(server->wWorkArea);
  size_t i = 0;
  for (auto _ : state) {
    VODBGoto(list->items[i]);
    if (++i == list->Size()) i = 0;
  }
}
BENCHMARK(BM_WorkArea_GotoListed);

void BM_WorkArea_Skip(benchmark::State& state) {
  Ref<qDBServer> server = FilteredServer(100000, 0);
  const SelectedArea area(server->wWorkArea);
  VODBGoTop();
  for (auto _ : state) {
    VODBSkip(1);
    if (VODBEof()) VODBGoTop();
  }
}
BENCHMARK(BM_WorkArea_Skip);

}  // namespace
}  // namespace qds::bench
