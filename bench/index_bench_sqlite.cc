// The index benchmarks' work done by SQLite on a file in the same scratch
// folder: a table WITHOUT ROWID whose primary key is (key, record number), so
// that SQLite keeps exactly one B-tree of the same entries as an index file.
// Same cache size; the file held exclusively (as an index opened exclusively
// is: no lock per statement), no journal on disk and no syncs (the index
// files do not sync either); the inserts and the updates of one run are one
// transaction.
//   Insert   the entries in the same random order
//   Seek     SELECT r FROM idx WHERE k >= ? ORDER BY k LIMIT 1, prepared once
//   Walk     SELECT k, r FROM idx ORDER BY k
//   Update   DELETE of the old entry and INSERT of the new one, prepared once
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "bench/index_bench_data.h"
#include <sqlite3.h>

namespace qds::bench {
namespace {

class Db {
 public:
  explicit Db(const std::string& path) {
    std::remove(path.c_str());
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("open");
    Exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
         std::to_string(kCacheBytes / 1024));
    Exec("CREATE TABLE idx(k TEXT NOT NULL, r INTEGER NOT NULL, PRIMARY KEY(k, r)) WITHOUT ROWID");
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), message != nullptr ? message : "?");
      std::abort();
    }
  }
  [[noreturn]] void Fail(const char* what) const {
    std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db_));
    std::abort();
  }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(const Db& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt_, nullptr) != SQLITE_OK) db.Fail(sql);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  void Text(int i, const std::string& s) {
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  }
  void Int(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) db_.Fail(sqlite3_sql(stmt_));
    return false;
  }
  void Reset() { sqlite3_reset(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  const Db& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

struct Table {
  std::unique_ptr<Db> db;
  std::vector<std::string> current;
  size_t updates = 0;
};

std::unique_ptr<Table> Build(KeySet set, size_t n, const std::string& name) {
  auto table = std::make_unique<Table>();
  table->db = std::make_unique<Db>(ScratchDir() + "/" + name + ".sqlite");
  const std::vector<std::string>& keys = Keys(set, n);
  table->db->Exec("BEGIN");
  {
    Statement insert(*table->db, "INSERT INTO idx VALUES(?, ?)");
    for (uint32_t r : InsertOrder(n)) {
      insert.Text(1, keys[r - 1]);
      insert.Int(2, r);
      insert.Step();
      insert.Reset();
    }
  }
  table->db->Exec("COMMIT");
  table->current = keys;
  return table;
}

Table& Built(KeySet set, size_t n) {
  static std::map<std::pair<KeySet, size_t>, std::unique_ptr<Table>> cache;
  auto& slot = cache[{set, n}];
  if (!slot) slot = Build(set, n, std::string("built_sqlite_") + KeySetName(set) + "_" + std::to_string(n));
  return *slot;
}

void Insert(benchmark::State& state, KeySet set) {
  size_t n = static_cast<size_t>(state.range(0));
  Keys(set, n);
  InsertOrder(n);
  double seconds = 0;
  for (auto _ : state) {
    Stopwatch watch;
    auto table = Build(set, n, "insert");
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(n * state.iterations()));
}

void Seek(benchmark::State& state, KeySet set) {
  size_t n = static_cast<size_t>(state.range(0));
  Table& table = Built(set, n);
  Statement seek(*table.db, "SELECT r FROM idx WHERE k >= ? ORDER BY k LIMIT 1");
  const std::vector<uint32_t>& visits = Visits(n);
  double seconds = 0;
  size_t found = 0;
  for (auto _ : state) {
    Stopwatch watch;
    for (uint32_t r : visits) {
      seek.Text(1, table.current[r - 1]);
      if (seek.Step()) ++found;
      seek.Reset();
    }
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  if (found != visits.size() * state.iterations()) state.SkipWithError("a seek missed its key");
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(visits.size() * state.iterations()));
}

void Walk(benchmark::State& state, KeySet set) {
  size_t n = static_cast<size_t>(state.range(0));
  Table& table = Built(set, n);
  Statement walk(*table.db, "SELECT k, r FROM idx ORDER BY k");
  double seconds = 0;
  size_t seen = 0;
  for (auto _ : state) {
    Stopwatch watch;
    while (walk.Step()) {
      benchmark::DoNotOptimize(sqlite3_column_text(walk.get(), 0));
      benchmark::DoNotOptimize(sqlite3_column_int64(walk.get(), 1));
      ++seen;
    }
    walk.Reset();
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  if (seen != n * state.iterations()) state.SkipWithError("the walk missed entries");
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(n * state.iterations()));
}

void Update(benchmark::State& state, KeySet set) {
  size_t n = static_cast<size_t>(state.range(0));
  Table& table = Built(set, n);
  Statement erase(*table.db, "DELETE FROM idx WHERE k = ? AND r = ?");
  Statement insert(*table.db, "INSERT INTO idx VALUES(?, ?)");
  const std::vector<uint32_t>& visits = Visits(n);
  double seconds = 0;
  for (auto _ : state) {
    Stopwatch watch;
    table.db->Exec("BEGIN");
    for (uint32_t r : visits) {
      std::string key = NewKey(set, n, table.updates++);
      erase.Text(1, table.current[r - 1]);
      erase.Int(2, r);
      erase.Step();
      erase.Reset();
      insert.Text(1, key);
      insert.Int(2, r);
      insert.Step();
      insert.Reset();
      table.current[r - 1] = std::move(key);
    }
    table.db->Exec("COMMIT");
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(visits.size() * state.iterations()));
}

const int kRegistered = [] {
  using Work = void (*)(benchmark::State&, KeySet);
  const std::pair<const char*, Work> works[] = {{"Insert", Insert}, {"Seek", Seek}, {"Walk", Walk}, {"Update", Update}};
  for (auto [work, run] : works) {
    for (KeySet set : {KeySet::kEarly, KeySet::kLate}) {
      std::string name = std::string("Index/") + work + "/" + KeySetName(set) + "/SQLite";
      benchmark::RegisterBenchmark(name.c_str(), run, set)
          ->Arg(10000)
          ->Arg(1000000)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace qds::bench
