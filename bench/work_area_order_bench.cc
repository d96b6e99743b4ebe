// Orders of a work area through the work-area functions, as a C++ caller of
// the library uses them, on tables in a scratch folder (QDS_BENCH_DIR, else
// /tmp/qds_index_bench) of n = 10,000 and 1,000,000 records {NAME C 10,
// NUM N 10 2} (work_area_order_bench_data.h), for DBFNTX and DBFCDX and both
// key sets:
//   Create   VODBOrdCreate of an order on Upper(NAME) over the n records
//   Append   n records appended (VODBAppend, two VODBFieldPut) into a new
//            table with two orders open, Upper(NAME) and NUM; VODBCommit
//   Seek     1,000,000 soft VODBSeek of the names of random records
//   Walk     VODBGoTop, then VODBFieldGet of NAME and VODBSkip(1) to the end
//   Update   100,000 VODBGoto of a random record and VODBFieldPut of a new
//            NAME (its key changes); VODBCommit
// and, through a DBServer on the same table and order (its consent, notices
// and error recording around each call), ServerSeek (Seek with the soft
// flag) and ServerWalk (GoTop, then FieldGet of NAME and Skip to the end).
// Exclusive tables, the default caches. Each reports ns per record, seek or
// update as the counter "ns_per_op"; work_area_order_bench_sqlite.cc does the
// same work with SQLite on a file.
#include <cstdio>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "bench/work_area_order_bench_data.h"
#include "host/framework/db_server.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"

namespace qds::bench {
namespace {

const char* const kDrivers[] = {"DBFNTX", "DBFCDX"};

Usual Structure() {
  auto row = [](const char* name, const char* type, int length, int decimals) {
    return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
  };
  return Usual(NewArray({row("NAME", "C", 10, 0), row("NUM", "N", 10, 2)}));
}

std::string Extension(const std::string& driver) { return driver == "DBFNTX" ? ".ntx" : ".cdx"; }

[[noreturn]] void Fail(const char* what) {
  const Ref<Error> e = VODBErrorInfo();
  std::fprintf(stderr, "%s failed: %s\n", what, e ? e->description.ToStdString().c_str() : "?");
  std::abort();
}
void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Appends the n records of `set` to the table open in the selected area.
void AppendRecords(KeySet set, size_t n) {
  const std::vector<Usual> names = AsUsuals(Names(set, n));
  for (size_t i = 0; i < n; ++i) {
    Check(VODBAppend(false), "VODBAppend");
    Check(VODBFieldPut(1, names[i]), "VODBFieldPut");
    Check(VODBFieldPut(2, Usual::Float(RowNum(i), 10, 2)), "VODBFieldPut");
  }
  Check(VODBCommit(), "VODBCommit");
}

// Opens `table` in a new area (and `bag` when not ""), closing it on destruction.
class OpenTable {
 public:
  OpenTable(const std::string& driver, const std::string& table, const std::string& bag = {}) {
    Check(VODBUseArea(true, driver, table, "", false, false), "VODBUseArea");
    if (!bag.empty()) Check(VODBOrdListAdd(bag), "VODBOrdListAdd");
  }
  ~OpenTable() { VODBCloseArea(); }
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;
};

std::string FileName(const char* what, const std::string& driver, KeySet set, size_t n) {
  return ScratchDir() + "/wao_" + what + "_" + driver + "_" + KeySetName(set) + "_" + std::to_string(n);
}

// The table of `set` and n records, without orders; made once per process.
const std::string& Table(const std::string& driver, KeySet set, size_t n) {
  static std::map<std::tuple<std::string, KeySet, size_t>, std::string> made;
  std::string& path = made[{driver, set, n}];
  if (path.empty()) {
    path = FileName("table", driver, set, n) + ".dbf";
    Check(VODBCreate(path, Structure(), driver, true, "", true), "VODBCreate");
    AppendRecords(set, n);
    Check(VODBCloseArea(), "VODBCloseArea");
  }
  return path;
}

// The index file with the order NAMEU on Upper(NAME) of that table; made once.
const std::string& NameOrder(const std::string& driver, KeySet set, size_t n) {
  static std::map<std::tuple<std::string, KeySet, size_t>, std::string> made;
  std::string& bag = made[{driver, set, n}];
  if (bag.empty()) {
    const std::string path = FileName("names", driver, set, n) + Extension(driver);
    OpenTable open(driver, Table(driver, set, n));
    Check(VODBOrdCreate(path, "NAMEU", "Upper(NAME)", Usual(), false), "VODBOrdCreate");
    bag = path;
  }
  return bag;
}

void Create(benchmark::State& state, std::string driver, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string& table = Table(driver, set, n);
  const std::string bag = FileName("create", driver, set, n) + Extension(driver);
  double seconds = 0;
  for (auto _ : state) {
    std::filesystem::remove(bag);
    OpenTable open(driver, table);
    Stopwatch watch;
    Check(VODBOrdCreate(bag, "NAMEU", "Upper(NAME)", Usual(), false), "VODBOrdCreate");
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(n * state.iterations()));
}

void Append(benchmark::State& state, std::string driver, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  Names(set, n);
  const std::string table = FileName("append", driver, set, n) + ".dbf";
  const bool ntx = driver == "DBFNTX";
  const std::string names = FileName("append_names", driver, set, n) + Extension(driver);
  const std::string nums = ntx ? FileName("append_nums", driver, set, n) + ".ntx" : names;
  double seconds = 0;
  for (auto _ : state) {
    for (const std::string& file : {table, names, nums}) std::filesystem::remove(file);
    Check(VODBCreate(table, Structure(), driver, true, "", true), "VODBCreate");
    Check(VODBOrdCreate(names, "NAMEU", "Upper(NAME)", Usual(), false), "VODBOrdCreate");
    Check(VODBOrdCreate(nums, "NUM", "NUM", Usual(), false), "VODBOrdCreate");
    Stopwatch watch;
    AppendRecords(set, n);
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
    Check(VODBCloseArea(), "VODBCloseArea");
  }
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(n * state.iterations()));
}

void Seek(benchmark::State& state, std::string driver, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  OpenTable open(driver, Table(driver, set, n), NameOrder(driver, set, n));
  const std::vector<Usual> names = AsUsuals(SeekNames(set, n));
  double seconds = 0;
  size_t found = 0;
  for (auto _ : state) {
    Stopwatch watch;
    for (const Usual& name : names) found += VODBSeek(name, true) ? 1 : 0;
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  if (found != names.size() * state.iterations()) state.SkipWithError("a seek missed its key");
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(names.size() * state.iterations()));
}

void Walk(benchmark::State& state, std::string driver, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  OpenTable open(driver, Table(driver, set, n), NameOrder(driver, set, n));
  double seconds = 0;
  size_t seen = 0;
  for (auto _ : state) {
    Stopwatch watch;
    Usual name;
    for (VODBGoTop(); !VODBEof(); VODBSkip(1)) {
      VODBFieldGet(1, &name);
      benchmark::DoNotOptimize(name);
      ++seen;
    }
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  if (seen != n * state.iterations()) state.SkipWithError("the walk missed records");
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(n * state.iterations()));
}

// A DBServer on the table with its order on NAME, closed on destruction.
class OpenServer {
 public:
  OpenServer(const std::string& driver, const std::string& table, const std::string& bag)
      : server_(NewDBServer(Usual(table), Usual(false), Usual(false), Usual(driver))) {
    if (server_->lErrorFlag || !server_->SetIndex(Usual(bag))) Fail("DBServer:SetIndex");
  }
  ~OpenServer() { server_->Close(); }
  OpenServer(const OpenServer&) = delete;
  OpenServer& operator=(const OpenServer&) = delete;
  DBServer& operator*() const { return *server_; }

 private:
  Ref<DBServer> server_;
};

void ServerSeek(benchmark::State& state, std::string driver, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  OpenServer server(driver, Table(driver, set, n), NameOrder(driver, set, n));
  const std::vector<Usual> names = AsUsuals(SeekNames(set, n));
  const Usual soft(true);
  double seconds = 0;
  size_t found = 0;
  for (auto _ : state) {
    Stopwatch watch;
    for (const Usual& name : names) found += (*server).Seek(name, soft, Usual()) ? 1 : 0;
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  if (found != names.size() * state.iterations()) state.SkipWithError("a seek missed its key");
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(names.size() * state.iterations()));
}

void ServerWalk(benchmark::State& state, std::string driver, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  OpenServer server(driver, Table(driver, set, n), NameOrder(driver, set, n));
  const Usual one(1);
  double seconds = 0;
  size_t seen = 0;
  for (auto _ : state) {
    Stopwatch watch;
    for ((*server).GoTop(); !(*server).EoF(); (*server).Skip(one)) {
      benchmark::DoNotOptimize((*server).FieldGet(one));
      ++seen;
    }
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  if (seen != n * state.iterations()) state.SkipWithError("the walk missed records");
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(n * state.iterations()));
}

// Runs after the seeks and walks of the same table (registered last): the
// names it writes are not the ones they look for.
void Update(benchmark::State& state, std::string driver, KeySet set) {
  const size_t n = static_cast<size_t>(state.range(0));
  OpenTable open(driver, Table(driver, set, n), NameOrder(driver, set, n));
  std::vector<Usual> updated;
  for (size_t i = 0; i < kOrderUpdates; ++i) updated.emplace_back(UpdatedName(set, n, i));
  std::vector<Usual> records;
  for (size_t i = 0; i < kOrderUpdates; ++i) records.push_back(Usual::Integer(UpdateRecord(n, i)));
  double seconds = 0;
  for (auto _ : state) {
    Stopwatch watch;
    for (size_t i = 0; i < kOrderUpdates; ++i) {
      Check(VODBGoto(records[i]), "VODBGoto");
      Check(VODBFieldPut(1, updated[i]), "VODBFieldPut");
    }
    Check(VODBCommit(), "VODBCommit");
    seconds += watch.Seconds();
    state.SetIterationTime(watch.Seconds());
  }
  SetNanosPer(state, "ns_per_op", seconds, static_cast<double>(kOrderUpdates * state.iterations()));
}

const int kRegistered = [] {
  using Work = void (*)(benchmark::State&, std::string, KeySet);
  const std::pair<const char*, Work> works[] = {
      {"Create", Create},         {"Append", Append},         {"Seek", Seek},    {"Walk", Walk},
      {"ServerSeek", ServerSeek}, {"ServerWalk", ServerWalk}, {"Update", Update}};
  for (auto [work, run] : works) {
    for (KeySet set : {KeySet::kEarly, KeySet::kLate}) {
      for (const char* driver : kDrivers) {
        const std::string name = std::string("WorkAreaOrder/") + work + "/" + KeySetName(set) + "/" + driver;
        benchmark::RegisterBenchmark(name.c_str(), run, std::string(driver), set)
            ->Arg(kSmallTable)
            ->Arg(kLargeTable)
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
