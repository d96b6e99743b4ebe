// The table-file benchmarks' work done by SQLite on a file in the same
// process: the same 1,000,000 rows inserted into t(name, num, date) in one
// transaction with one prepared INSERT, every row's num updated in one
// transaction, every row read in rowid order. Default settings of the
// library (journal on, synchronous FULL at each COMMIT).
#include <benchmark/benchmark.h>

#include "bench/dbf_table_bench_data.h"
#include <sqlite3.h>

namespace qds::bench {
namespace {

// A connection to a database file; aborts on any failure.
class FileDb {
 public:
  // Fail can still read a message after a failed open, because sqlite3_open normally hands back a
  // handle even then.
  explicit FileDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("open");
  }
  // sqlite3_close refuses to close a connection that still has unfinalized statements, so whatever
  // Prepare returned must be finalized before the FileDb goes out of scope.
  ~FileDb() { sqlite3_close(db_); }
  FileDb(const FileDb&) = delete;
  FileDb& operator=(const FileDb&) = delete;
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) Fail(sql);
    return s;
  }
  // Abort runs no destructors, so a failure leaves the scratch folder and its database file
  // behind.
  [[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db_));
    std::abort();
  }

 private:
  sqlite3* db_ = nullptr;
};

// Needs a database without a table t: CREATE TABLE fails on a second call for the same file, and
// Exec then aborts.
void Fill(FileDb& db) {
  db.Exec("CREATE TABLE t(name TEXT, num REAL, date INTEGER)");
  db.Exec("BEGIN");
  sqlite3_stmt* insert = db.Prepare("INSERT INTO t(name, num, date) VALUES(?1, ?2, ?3)");
  for (uint32_t i = 0; i < kTableRows; ++i) {
    std::string name = TableRowName(i);
    // SQLITE_TRANSIENT makes SQLite copy the text, since name is destroyed at the end of each
    // pass.
    sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 2, TableRowNum(i));
    sqlite3_bind_int(insert, 3, TableRowDate(i));
    if (sqlite3_step(insert) != SQLITE_DONE) db.Fail("insert");
    // A stepped statement takes new bindings only after a reset.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  db.Exec("COMMIT");
}

const std::string& FullDb() {
  static BenchFolder folder;
  // The inner db is closed before path is set, so callers open a committed file. The folder is
  // declared first and so is destroyed after path at exit.
  static const std::string path = [] {
    std::string p = folder.File("full.sqlite");
    FileDb db(p);
    Fill(db);
    return p;
  }();
  return path;
}

void BM_Dbf_Append_SQLite(benchmark::State& state) {
  BenchFolder folder;
  for (auto _ : state) {
    FileDb db(folder.File("append.sqlite"));
    Fill(db);
  }
  // Rows times iterations over the elapsed time, inverted, gives time per row whatever the
  // iteration count.
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The folder outlives the loop, so a second iteration would reopen append.sqlite and find t
// already there.
BENCHMARK(BM_Dbf_Append_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Dbf_UpdateAll_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    FileDb db(FullDb());
    db.Exec("BEGIN");
    sqlite3_stmt* update = db.Prepare("UPDATE t SET num = ?1 WHERE rowid = ?2");
    // Rows inserted into an empty table get rowids from 1, so rowid r holds row r - 1. Rowid 1
    // goes from 0.00 to TableRowNum(1) + 1 = 1.01.
    for (uint32_t r = 1; r <= kTableRows; ++r) {
      sqlite3_bind_double(update, 1, TableRowNum(r) + 1);
      sqlite3_bind_int(update, 2, static_cast<int>(r));
      if (sqlite3_step(update) != SQLITE_DONE) db.Fail("update");
      sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    db.Exec("COMMIT");
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Dbf_UpdateAll_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Dbf_ReadAll_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    FileDb db(FullDb());
    sqlite3_stmt* select = db.Prepare("SELECT name, num, date FROM t ORDER BY rowid");
    double sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      // Adding the name's length to the sum makes the loop touch all three columns, as the
      // DbfTable read does.
      sum += sqlite3_column_double(select, 1) + sqlite3_column_int(select, 2) + sqlite3_column_bytes(select, 0);
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(kTableRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Dbf_ReadAll_SQLite)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qds::bench
