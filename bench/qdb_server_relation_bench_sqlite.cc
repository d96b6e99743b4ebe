// The relation walk done by SQLite in the same process: parent(id INTEGER
// PRIMARY KEY, key TEXT) with the same 1,000,000 rows, child(key TEXT
// PRIMARY KEY, name TEXT) with the same 1,000, one statement stepping the
// parent in id order with its child row looked up by key, both columns read.
#include <benchmark/benchmark.h>

#include "bench/qdb_relation_bench_data.h"
#include "bench/sqlite_bench_db.h"

namespace qds::bench {
namespace {

Db& Joined() {
  static Db db;
  static const bool filled = [] {
    db.Exec("CREATE TABLE parent(id INTEGER PRIMARY KEY, key TEXT)");
    db.Exec("CREATE TABLE child(key TEXT PRIMARY KEY, name TEXT)");
    db.Exec("BEGIN");
    {
      Statement insert(db, "INSERT INTO parent(id, key) VALUES(?1, ?2)");
      for (uint32_t i = 0; i < kTableRows; ++i) {
        const std::string key = ParentKey(i);
        insert.BindInt(1, i + 1);
        insert.BindText(2, key);
        insert.Step();
        insert.Reset();
      }
      Statement child(db, "INSERT INTO child(key, name) VALUES(?1, ?2)");
      for (uint32_t k = 0; k < kChildRows; ++k) {
        const std::string key = RelationKey(k);
        const std::string name = ChildName(k);
        child.BindText(1, key);
        child.BindText(2, name);
        child.Step();
        child.Reset();
      }
    }
    db.Exec("COMMIT");
    return true;
  }();
  (void)filled;
  return db;
}

void BM_Sqlite_WalkWithChildByKey(benchmark::State& state) {
  Db& db = Joined();
  Statement walk(db, "SELECT p.key, c.name FROM parent p LEFT JOIN child c ON c.key = p.key ORDER BY p.id");
  for (auto _ : state) {
    uint32_t rows = 0;
    while (walk.Step()) {
      benchmark::DoNotOptimize(sqlite3_column_text(walk.get(), 0));
      benchmark::DoNotOptimize(sqlite3_column_text(walk.get(), 1));
      ++rows;
    }
    walk.Reset();
    if (rows != kTableRows) return state.SkipWithError("rows missed");
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Sqlite_WalkWithChildByKey)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qds::bench
