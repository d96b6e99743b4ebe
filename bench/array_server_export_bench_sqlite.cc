// The SQLite side of the export benchmark: the same rows in a database file,
// written out as CSV by the sqlite3 shell (`.mode csv`, `.once FILE`, one
// SELECT), timed as a whole run of the shell. The shell is started without a
// command interpreter, its arguments passed as they are.
#include <spawn.h>

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/dbf_table_bench_data.h"
#include <sqlite3.h>
#include <sys/wait.h>

extern char** environ;

namespace qds::bench {
namespace {

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The database file with the benchmark's rows, made once per process.
const std::string& Database(const BenchFolder& folder) {
  static const std::string path = [&] {
    std::string p = folder.File("rows.sqlite");
    sqlite3* db = nullptr;
    if (sqlite3_open(p.c_str(), &db) != SQLITE_OK) std::abort();
    if (!Exec(db, "CREATE TABLE t(name TEXT, num REAL, date TEXT)") || !Exec(db, "BEGIN")) std::abort();
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (uint32_t i = 0; i < kTableRows; ++i) {
      const std::string name = TableRowName(i);
      char date[16];
      const int32_t jd = TableRowDate(i);
      std::snprintf(date, sizeof date, "%d", jd);  // a fixed-width text of the same length class as DToS
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 2, TableRowNum(i));
      sqlite3_bind_text(insert, 3, date, -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (!Exec(db, "COMMIT")) std::abort();
    sqlite3_close(db);
    return p;
  }();
  return path;
}

void BM_Export_Csv_SQLiteShell(benchmark::State& state) {
  static BenchFolder folder;
  const std::string& db = Database(folder);
  const std::string once = ".once " + folder.File("rows.csv");
  const char* argv[] = {"sqlite3", "-cmd", ".mode csv", "-cmd", once.c_str(), db.c_str(), "SELECT * FROM t", nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sqlite3", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      return state.SkipWithError("sqlite3 shell not found");
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return state.SkipWithError("sqlite3 shell failed");
    }
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Export_Csv_SQLiteShell)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qds::bench
