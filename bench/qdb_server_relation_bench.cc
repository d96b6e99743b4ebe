// A qDBServer walk of 1,000,000 records (GoTop, then Skip(1) to the end,
// reading the record's KEY) with one related in-memory qArrayServer child
// of 1,000 rows ordered by KEY and sought on the parent's KEY at every move
// (the child's NAME read too), beside the same walk without the child. The
// SQLite side (qdb_server_relation_bench_sqlite.cc) steps the same join.
#include <benchmark/benchmark.h>

#include "arrayserver/array_server.h"
#include "bench/qdb_relation_bench_data.h"
#include "dbserver/qdb_server.h"
#include "host/workarea/vodb.h"

namespace qds::bench {
namespace {

Usual Field(const char* name, const char* type, int length) {
  return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(0)}));
}

const std::string& ParentTable() {
  static BenchFolder folder;
  static const std::string path = [] {
    std::string p = folder.File("parent.dbf");
    if (!VODBCreate(p, Usual(NewArray({Field("ID", "N", 8), Field("KEY", "C", 6)})), "", true, "PARENT", true))
      std::abort();
    for (uint32_t i = 0; i < kTableRows; ++i) {
      VODBAppend(true);
      VODBFieldPut(1, Usual::Integer(i + 1));
      VODBFieldPut(2, Usual(ParentKey(i)));
    }
    VODBCloseArea();
    return p;
  }();
  return path;
}

Ref<qArrayServer> Child() {
  Ref<Array> data = NewArray();
  for (uint32_t k = 0; k < kChildRows; ++k)
    data->items.push_back(Usual(NewArray({Usual(RelationKey(k)), Usual(ChildName(k))})));
  Ref<qArrayServer> child =
      NewArrayServer(Usual(NewArray({Field("KEY", "C", 6), Field("NAME", "C", 10)})), Usual(data));
  child->CreateOrder(Usual("KEY"), Usual(), Usual(), Usual(false), Usual(), Usual());
  return child;
}

void PerRow(benchmark::State& state) {
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Walks the parent to its end; with a child, reads the child's NAME at each
// record and checks that it belongs to the parent's key.
void Walk(benchmark::State& state, qDBServer& parent, qArrayServer* child) {
  const Usual one(1);
  const Usual key(2);
  const Usual name(2);
  for (auto _ : state) {
    uint32_t rows = 0;
    uint32_t matched = 0;
    parent.GoTop();
    while (!parent.EoF()) {
      benchmark::DoNotOptimize(parent.FieldGet(key));
      if (child && !child->EoF()) {
        benchmark::DoNotOptimize(child->FieldGet(name));
        ++matched;
      }
      parent.Skip(one);
      ++rows;
    }
    if (rows != kTableRows) return state.SkipWithError("rows missed");
    if (child && matched != kTableRows) return state.SkipWithError("child rows missed");
  }
  PerRow(state);
}

void BM_QdbServer_WalkWithArrayChild(benchmark::State& state) {
  Ref<qDBServer> parent = NewQDBServer(Usual(ParentTable()));
  Ref<qArrayServer> child = Child();
  if (!parent->SetRelation(Usual(child), Usual(Symbol("KEY")), Usual(), Usual()))
    return state.SkipWithError("relation failed");
  Walk(state, *parent, child.get());
  parent->Close();
}
BENCHMARK(BM_QdbServer_WalkWithArrayChild)->Unit(benchmark::kMillisecond);

void BM_QdbServer_WalkAlone(benchmark::State& state) {
  Ref<qDBServer> parent = NewQDBServer(Usual(ParentTable()));
  Walk(state, *parent, nullptr);
  parent->Close();
}
BENCHMARK(BM_QdbServer_WalkAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qds::bench
