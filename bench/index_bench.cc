// Index files: an order of 10-byte keys in the NTX and CDX layouts, beside
// SQLite doing the same work on a file (index_bench_sqlite.cc), for n = 10,000
// and 1,000,000 entries and both key sets of index_bench_data.h:
//   Insert   a new index file filled with n entries in random order, flushed
//   Seek     100,000 seeks of the keys of random records
//   Walk     First, then Next through every entry, reading key and record
//   Update   100,000 key changes (delete the old entry, insert the new one),
//            flushed
// Each reports ns per entry, seek or update as a counter ("ns_per_op").
#include <cstdio>
#include <functional>

#include <benchmark/benchmark.h>

#include "bench/index_bench_data.h"
#include "host/workarea/cdx_index.h"
#include "host/workarea/ntx_index.h"

namespace qds::bench {
namespace {

enum class Layout : int { kNtx, kCdx };
const char* LayoutName(Layout layout) { return layout == Layout::kNtx ? "NTX" : "CDX"; }

// One open order of either layout, and the key each record has now.
struct Order {
  std::unique_ptr<NtxIndex> ntx;
  std::unique_ptr<CdxFile> cdx;
  IndexOrder* order = nullptr;
  std::vector<std::string> current;
  size_t updates = 0;
};

std::unique_ptr<Order> Build(Layout layout, KeySet set, size_t n, const std::string& name) {
  auto built = std::make_unique<Order>();
  std::string path = ScratchDir() + "/" + name + (layout == Layout::kNtx ? ".ntx" : ".cdx");
  OrderSpec spec;
  spec.name = "KEY";
  spec.keyExpr = "KEY";
  spec.keyLength = 10;
  IndexOpenOptions options{false, false, kCacheBytes};
  if (layout == Layout::kNtx) {
    built->ntx = NtxIndex::Create(path, spec, options);
    built->order = built->ntx.get();
  } else {
    built->cdx = CdxFile::Create(path, options);
    built->order = &built->cdx->AddTag(spec);
  }
  const std::vector<std::string>& keys = Keys(set, n);
  for (uint32_t r : InsertOrder(n)) built->order->Insert(keys[r - 1], r);
  built->order->Flush();
  built->current = keys;
  return built;
}

Order& Built(Layout layout, KeySet set, size_t n) {
  static std::map<std::tuple<Layout, KeySet, size_t>, std::unique_ptr<Order>> cache;
  auto& slot = cache[{layout, set, n}];
  if (!slot) {
    slot = Build(layout, set, n,
                 std::string("built_") + LayoutName(layout) + "_" + KeySetName(set) + "_" + std::to_string(n));
  }
  return *slot;
}

void Insert(benchmark::State& state, Layout layout, KeySet set) {
  size_t n = static_cast<size_t>(state.range(0));
  Keys(set, n);
  InsertOrder(n);
  double seconds = 0;
  for (auto _ : state) {
    Stopwatch watch;
    auto built = Build(layout, set, n, "insert");
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
    state.counters["height"] = built->order->Height();
  }
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(n * state.iterations()));
}

void Seek(benchmark::State& state, Layout layout, KeySet set) {
  size_t n = static_cast<size_t>(state.range(0));
  Order& built = Built(layout, set, n);
  const std::vector<uint32_t>& visits = Visits(n);
  IndexCursor cursor;
  double seconds = 0;
  size_t found = 0;
  for (auto _ : state) {
    Stopwatch watch;
    for (uint32_t r : visits) found += built.order->Seek(cursor, built.current[r - 1]) ? 1 : 0;
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  if (found != visits.size() * state.iterations()) state.SkipWithError("a seek missed its key");
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(visits.size() * state.iterations()));
}

void Walk(benchmark::State& state, Layout layout, KeySet set) {
  size_t n = static_cast<size_t>(state.range(0));
  Order& built = Built(layout, set, n);
  double seconds = 0;
  size_t seen = 0;
  for (auto _ : state) {
    Stopwatch watch;
    IndexCursor cursor;
    for (bool ok = built.order->First(cursor); ok; ok = built.order->Next(cursor)) {
      benchmark::DoNotOptimize(cursor.Key().data());
      ++seen;
    }
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  if (seen != n * state.iterations()) state.SkipWithError("the walk missed entries");
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(n * state.iterations()));
}

void Update(benchmark::State& state, Layout layout, KeySet set) {
  size_t n = static_cast<size_t>(state.range(0));
  Order& built = Built(layout, set, n);
  const std::vector<uint32_t>& visits = Visits(n);
  double seconds = 0;
  for (auto _ : state) {
    Stopwatch watch;
    for (uint32_t r : visits) {
      std::string key = NewKey(set, n, built.updates++);
      if (!built.order->Delete(built.current[r - 1], r)) state.SkipWithError("an old key was missing");
      built.order->Insert(key, r);
      built.current[r - 1] = std::move(key);
    }
    built.order->Flush();
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(visits.size() * state.iterations()));
}

const int kRegistered = [] {
  using Work = void (*)(benchmark::State&, Layout, KeySet);
  const std::pair<const char*, Work> works[] = {{"Insert", Insert}, {"Seek", Seek}, {"Walk", Walk}, {"Update", Update}};
  for (auto [work, run] : works) {
    for (KeySet set : {KeySet::kEarly, KeySet::kLate}) {
      for (Layout layout : {Layout::kNtx, Layout::kCdx}) {
        std::string name = std::string("Index/") + work + "/" + KeySetName(set) + "/" + LayoutName(layout);
        benchmark::RegisterBenchmark(name.c_str(), run, layout, set)
            ->Arg(10000)
            ->Arg(1000000)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return 0;
}();

}  // namespace
}  // namespace qds::bench
