// The editing benchmarks' load done by SQLite in memory, in the same
// process: the same 1,000,000 rows inserted into t(name, num) with two
// indexes, on upper(name) and on num, like the array server's two orders.
// One prepared INSERT, all rows in one transaction (SQLite's fastest load);
// one iteration is the whole load, counter ns_per_row. Remove deletes rows by
// rowid from a loaded table, beside the array server's Remove.
#include <benchmark/benchmark.h>

#include "bench/array_server_bench_data.h"
#include "bench/sqlite_bench_db.h"

namespace qds::bench {
namespace {

constexpr uint32_t kLoadRows = 1000000;
constexpr size_t kEdits = 10000;

void CreateIndexedTable(Db& db) {
  db.Exec("CREATE TABLE t(name TEXT, num REAL)");
  db.Exec("CREATE INDEX t_upper_name ON t(upper(name))");
  db.Exec("CREATE INDEX t_num ON t(num)");
}

int64_t RowCount(Db& db) {
  Statement count(db, "SELECT count(*) FROM t");
  return count.Step() ? sqlite3_column_int64(count.get(), 0) : -1;
}

void BM_Editing_Insert_SQLite(benchmark::State& state) {
  const std::vector<std::string>& names = RowNames(kLoadRows);
  double seconds = 0;
  for (auto _ : state) {
    Db db;
    CreateIndexedTable(db);
    {
      Statement insert(db, "INSERT INTO t(name, num) VALUES(?1, ?2)");
      Stopwatch watch;
      db.Exec("BEGIN");
      for (uint32_t i = 0; i < kLoadRows; ++i) {
        insert.BindText(1, names[i]);
        insert.BindDouble(2, RowNum(i));
        insert.Step();
        insert.Reset();
      }
      db.Exec("COMMIT");
      const double elapsed = watch.Seconds();
      state.SetIterationTime(elapsed);
      seconds += elapsed;
    }
    if (RowCount(db) != kLoadRows) return state.SkipWithError("the load lost rows");
  }
  SetNanosPer(state, "ns_per_row", seconds, static_cast<double>(kLoadRows) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Editing_Insert_SQLite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Editing_Remove_SQLite(benchmark::State& state) {
  Db db;
  CreateNameNumTable(db, kLoadRows);
  db.Exec("CREATE INDEX t_upper_name ON t(upper(name))");
  db.Exec("CREATE INDEX t_num ON t(num)");
  Statement remove(db, "DELETE FROM t WHERE rowid = ?1");
  db.Exec("BEGIN");
  size_t i = 0;
  int64_t removed = 0;
  for (auto _ : state) {
    // Distinct rowids spread over the table (99991 is prime to the row count).
    remove.BindInt(1, static_cast<int64_t>(i * 99991 % kLoadRows + 1));
    remove.Step();
    remove.Reset();
    removed += sqlite3_changes(db.get());
    ++i;
  }
  db.Exec("COMMIT");
  if (RowCount(db) != kLoadRows - removed) state.SkipWithError("the deletes lost rows");
}
BENCHMARK(BM_Editing_Remove_SQLite)->Iterations(kEdits)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qds::bench
