// The work-area order benchmarks' work done by SQLite on a file in the same
// scratch folder: t(name TEXT, num REAL) with the rows of the table, the
// order on Upper(NAME) an index on upper(name). The file is held exclusively
// (as the tables are opened: no lock per statement), its journal in memory
// and no syncs (the table and index files do not sync either), the default
// page cache; the inserts and the updates of one run are one transaction.
//   Create   CREATE INDEX ON t(upper(name))
//   Append   the rows inserted into a new t with indexes on upper(name) and num
//   Seek     SELECT rowid, name ... WHERE upper(name) >= ? ORDER BY upper(name)
//            LIMIT 1, prepared once
//   Walk     SELECT name FROM t ORDER BY upper(name)
//   Update   UPDATE t SET name = ? WHERE rowid = ?, prepared once
#include <benchmark/benchmark.h>

#include "bench/sqlite_bench_db.h"
#include "bench/work_area_order_bench_data.h"

namespace qds::bench {
namespace {

std::string FileName(const char* what, KeySet set, size_t n) {
  return ScratchDir() + "/wao_" + what + "_sqlite_" + KeySetName(set) + "_" + std::to_string(n) + ".sqlite";
}

std::unique_ptr<Db> NewDb(const std::string& path) {
  auto db = std::make_unique<Db>(path);
  db->Exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF");
  db->Exec("CREATE TABLE t(name TEXT, num REAL)");
  return db;
}

void InsertRows(Db& db, KeySet set, size_t n) {
  const std::vector<std::string>& names = Names(set, n);
  db.Exec("BEGIN");
  {
    Statement insert(db, "INSERT INTO t(name, num) VALUES(?1, ?2)");
    for (size_t i = 0; i < n; ++i) {
      insert.BindText(1, names[i]);
      insert.BindDouble(2, RowNum(i));
      insert.Step();
      insert.Reset();
    }
  }
  db.Exec("COMMIT");
}

// The table of `set` and n rows with the index on upper(name), made once per
// process and kept open.
Db& Indexed(KeySet set, size_t n) {
  static std::map<std::pair<KeySet, size_t>, std::unique_ptr<Db>> made;
  std::unique_ptr<Db>& db = made[{set, n}];
  if (!db) {
    db = NewDb(FileName("table", set, n));
    InsertRows(*db, set, n);
    db->Exec("CREATE INDEX tu ON t(upper(name))");
  }
  return *db;
}

void Create(benchmark::State& state, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  Names(set, n);
  double seconds = 0;
  for (auto _ : state) {
    std::unique_ptr<Db> db = NewDb(FileName("create", set, n));
    InsertRows(*db, set, n);
    Stopwatch watch;
    db->Exec("CREATE INDEX tu ON t(upper(name))");
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(n * state.iterations()));
}

void Append(benchmark::State& state, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  Names(set, n);
  double seconds = 0;
  for (auto _ : state) {
    std::unique_ptr<Db> db = NewDb(FileName("append", set, n));
    db->Exec("CREATE INDEX tu ON t(upper(name)); CREATE INDEX tn ON t(num)");
    Stopwatch watch;
    InsertRows(*db, set, n);
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(n * state.iterations()));
}

void Seek(benchmark::State& state, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<std::string>& names = SeekNames(set, n);
  Db& db = Indexed(set, n);
  Statement seek(db, "SELECT rowid, name FROM t WHERE upper(name) >= ?1 ORDER BY upper(name) LIMIT 1");
  double seconds = 0;
  size_t found = 0;
  for (auto _ : state) {
    Stopwatch watch;
    for (const std::string& name : names) {
      seek.BindText(1, name);
      if (seek.Step() && static_cast<size_t>(sqlite3_column_bytes(seek.get(), 1)) == name.size() &&
          name.compare(0, name.size(), reinterpret_cast<const char*>(sqlite3_column_text(seek.get(), 1))) == 0)
        ++found;
      seek.Reset();
    }
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  if (found != names.size() * state.iterations()) state.SkipWithError("a seek missed its key");
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(names.size() * state.iterations()));
}

void Walk(benchmark::State& state, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  Db& db = Indexed(set, n);
  Statement walk(db, "SELECT name FROM t ORDER BY upper(name)");
  double seconds = 0;
  size_t seen = 0;
  for (auto _ : state) {
    Stopwatch watch;
    while (walk.Step()) {
      benchmark::DoNotOptimize(sqlite3_column_text(walk.get(), 0));
      ++seen;
    }
    walk.Reset();
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  if (seen != n * state.iterations()) state.SkipWithError("the walk missed rows");
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(n * state.iterations()));
}

void Update(benchmark::State& state, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  Db& db = Indexed(set, n);
  std::vector<std::string> updated;
  for (size_t i = 0; i < kOrderUpdates; ++i) updated.push_back(UpdatedName(set, n, i));
  Statement update(db, "UPDATE t SET name = ?1 WHERE rowid = ?2");
  double seconds = 0;
  for (auto _ : state) {
    Stopwatch watch;
    db.Exec("BEGIN");
    for (size_t i = 0; i < kOrderUpdates; ++i) {
      update.BindText(1, updated[i]);
      update.BindInt(2, UpdateRecord(n, i));
      update.Step();
      update.Reset();
    }
    db.Exec("COMMIT");
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(kOrderUpdates * state.iterations()));
}

const int kRegistered = [] {
  using Work = void (*)(benchmark::State&, KeySet);
  const std::pair<const char*, Work> works[] = {
      {"Create", Create}, {"Append", Append}, {"Seek", Seek}, {"Walk", Walk}, {"Update", Update}};
  for (auto [work, run] : works) {
    for (KeySet set : {KeySet::kEarly, KeySet::kLate}) {
      const std::string name = std::string("WorkAreaOrder/") + work + "/" + KeySetName(set) + "/SQLite";
      benchmark::RegisterBenchmark(name.c_str(), run, set)
          ->Arg(kSmallTable)
          ->Arg(kLargeTable)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace qds::bench
