// qDBServer's Seek inside a record filter beside DBServer's plain Seek, on a
// table file of 1,000,000 records {NAME C 10, NUM N 10 2} in a scratch
// folder with an order on NAME (an NTX file). The names are a permutation of
// the rows' (record i carries TableRowName(i * 7919 mod 1,000,000)), so key
// order and record order differ. The record filter lists every tenth record
// (100,000) and its view of the order is in place before the clock runs; both
// sides seek the same names, all of listed records, in a scattered order.
// The filtered seek halves the view ({record number, key} pairs sorted by
// key) and goes to the record; the plain one descends the index file.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/dbf_table_bench_data.h"
#include "dbserver/qdb_server.h"
#include "host/framework/db_server.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"

namespace qds::bench {
namespace {

constexpr uint32_t kEvery = 10;  // the filter lists records 10, 20, ...
constexpr uint32_t kKeys = 4096;

std::string NameOf(uint32_t recNo) {
  return TableRowName(static_cast<uint32_t>((uint64_t{recNo} * 7919) % kTableRows));
}

struct Table {
  std::string dbf;
  std::string ntx;
};

const Table& SeekTable() {
  static BenchFolder folder;
  static const Table table = [] {
    Table t{folder.File("seek.dbf"), folder.File("byname.ntx")};
    auto row = [](const char* name, const char* type, int length, int decimals) {
      return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
    };
    const Usual structure(NewArray({row("NAME", "C", 10, 0), row("NUM", "N", 10, 2)}));
    if (!VODBCreate(t.dbf, structure, "", true, "SEEKFILL", true)) std::abort();
    for (uint32_t i = 1; i <= kTableRows; ++i) {
      VODBAppend(true);
      VODBFieldPut(1, Usual(NameOf(i)));
      VODBFieldPut(2, Usual::Float(TableRowNum(i), 10, 2));
    }
    if (!VODBOrdCreate(t.ntx, "BYNAME", "NAME", Usual(), false) || !VODBCloseArea()) std::abort();
    return t;
  }();
  return table;
}

// The names sought: listed records, scattered over the table.
std::vector<Usual> SoughtNames() {
  std::vector<Usual> names;
  names.reserve(kKeys);
  for (uint32_t k = 0; k < kKeys; ++k) {
    const uint32_t listed = static_cast<uint32_t>((uint64_t{k} * 104729) % (kTableRows / kEvery)) + 1;
    names.emplace_back(NameOf(listed * kEvery));
  }
  return names;
}

template <class Server>
void SeekAll(benchmark::State& state, Server& server) {
  const std::vector<Usual> names = SoughtNames();
  const Usual no(false);
  size_t k = 0;
  for (auto _ : state) {
    if (!server.Seek(names[k], no, no)) return state.SkipWithError("a listed name was not found");
    k = (k + 1) % names.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DBServer_Seek(benchmark::State& state) {
  Ref<DBServer> server = NewDBServer(Usual(SeekTable().dbf));
  if (!server->SetIndex(Usual(SeekTable().ntx))) return state.SkipWithError("index not opened");
  SeekAll(state, *server);
  server->Close();
}
BENCHMARK(BM_DBServer_Seek);

void BM_QdbServer_SeekInRecordFilter(benchmark::State& state) {
  Ref<qDBServer> server = NewQDBServer(Usual(SeekTable().dbf));
  if (!server->SetIndex(Usual(SeekTable().ntx))) return state.SkipWithError("index not opened");
  Ref<Array> list = NewArray();
  for (uint32_t r = kEvery; r <= kTableRows; r += kEvery) list->items.push_back(Usual::Integer(r));
  // Installed in natural order, so that no view is built yet; the view of
  // BYNAME is then put in place as RecordFilterOrderBuild defines it (the
  // listed records' {record number, key} sorted by key, equal keys in list
  // order), sorted at once here: the build inserts entry by entry.
  server->SetOrder(Usual(0), Usual());
  server->SetRecordFilter(Usual(list));
  Ref<Array> view = NewArray();
  view->items.reserve(list->Size());
  for (const Usual& recNo : list->items) {
    std::string key = NameOf(static_cast<uint32_t>(recNo.AsLong()));
    key.resize(10, ' ');
    view->items.emplace_back(NewArray({recNo, Usual(key)}));
  }
  std::stable_sort(view->items.begin(), view->items.end(), [](const Usual& a, const Usual& b) {
    return a.AsArray()->items[1].AsString() < b.AsArray()->items[1].AsString();
  });
  server->aRecordFilterOrder.AsArray()->items[0] = Usual(view);
  server->SetOrder(Usual(1), Usual());
  if (server->RecordFilterOrderKeyCount(Usual(1), Usual()) != static_cast<int32_t>(list->Size()))
    return state.SkipWithError("the view is not in place");
  SeekAll(state, *server);
  server->Close();
}
BENCHMARK(BM_QdbServer_SeekInRecordFilter);

}  // namespace
}  // namespace qds::bench
