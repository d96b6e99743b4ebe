// Skip(1) through a parent array server of 100,000 orders {ID "N" 8 0,
// CUSTID "C" 6, AMOUNT "N" 10 2} in natural order, alone and with one related
// child: 10,000 customers {CUSTID "C" 6, NAME "C" 20} in an order on
// Server:CUSTID, related by SetRelation(child, #CUSTID), so that every move
// of the parent seeks the child to the parent's customer. One iteration
// walks the whole parent (GoTop, then Skip(1) to the end); counter
// ns_per_row. ChildRead also reads the child's NAME at every record.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "arrayserver/array_server.h"
#include "bench/array_server_bench_data.h"
#include "bench/array_server_walk.h"

namespace qds::bench {
namespace {

constexpr uint32_t kParentRows = 100000;
constexpr uint32_t kCustomers = 10000;

Usual Row(const char* name, const char* type, int length, int decimals) {
  return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
}

std::string CustomerId(uint32_t i) {
  std::string id = std::to_string(i);
  return std::string(6 - id.size(), '0') + id;
}

// The records of both servers, built on first use: every order refers to a
// random customer, every customer exists.
struct RelatedTables {
  RelatedTables() {
    Ref<Array> customers = NewArray();
    for (uint32_t i = 1; i <= kCustomers; ++i) {
      customers->items.emplace_back(NewArray({Usual(CustomerId(i)), Usual("Customer " + std::to_string(i))}));
    }
    const std::vector<uint32_t>& picks = RandomRecords(kParentRows, kCustomers);
    Ref<Array> orders = NewArray();
    for (uint32_t i = 0; i < kParentRows; ++i) {
      orders->items.emplace_back(
          NewArray({Usual(static_cast<int>(i + 1)), Usual(CustomerId(picks[i])), Usual::Float(RowNum(i), 10, 2)}));
    }
    const Usual parentStructure(NewArray({Row("ID", "N", 8, 0), Row("CUSTID", "C", 6, 0), Row("AMOUNT", "N", 10, 2)}));
    const Usual childStructure(NewArray({Row("CUSTID", "C", 6, 0), Row("NAME", "C", 20, 0)}));
    alone = NewArrayServer(parentStructure, Usual(orders));
    parent = NewArrayServer(parentStructure, Usual(orders));
    child = NewArrayServer(childStructure, Usual(customers));
    const Usual nil;
    ok = child->CreateOrder(Usual("Server:CUSTID"), nil, nil, nil, nil, nil) &&
         parent->SetRelation(Usual(child), Usual(Symbol("CUSTID")), nil, nil, nil);
  }
  ~RelatedTables() {
    // The parent holds the child in its relation list: break that first.
    parent->ClearRelation(Usual());
  }
  Ref<qArrayServer> alone;
  Ref<qArrayServer> parent;
  Ref<qArrayServer> child;
  bool ok = false;
};

RelatedTables& Tables() {
  static RelatedTables tables;
  return tables;
}

const Usual kOne(1);
const Usual kName(Symbol("NAME"));
const Usual kCustId(Symbol("CUSTID"));

// Walks `server` from top to end; with `child` set, checks at every record
// that the child stands on the parent's customer and reads its NAME.
void Walk(benchmark::State& state, qArrayServer& server, qArrayServer* child) {
  if (!Tables().ok) return state.SkipWithError("the relation could not be set");
  int64_t rows = 0;
  int64_t matched = 0;
  const double seconds = TimeWalks(
      state, server,
      [&] {
        if (!child) return;
        const Usual name = child->FieldGet(kName);
        matched += name.IsString() && name.StringLength() > 0;
      },
      &rows);
  if (rows != static_cast<int64_t>(kParentRows) * static_cast<int64_t>(state.iterations())) {
    return state.SkipWithError("the walk did not visit every record once");
  }
  if (child && matched != rows) return state.SkipWithError("the child missed a customer");
  SetNanosPer(state, "ns_per_row", seconds, static_cast<double>(rows));
}

void BM_Relations_Skip_NoChild(benchmark::State& state) { Walk(state, *Tables().alone, nullptr); }
BENCHMARK(BM_Relations_Skip_NoChild)->Unit(benchmark::kMillisecond);

void BM_Relations_Skip_OneChild(benchmark::State& state) { Walk(state, *Tables().parent, nullptr); }
BENCHMARK(BM_Relations_Skip_OneChild)->Unit(benchmark::kMillisecond);

void BM_Relations_Skip_OneChild_ChildRead(benchmark::State& state) {
  Walk(state, *Tables().parent, Tables().child.get());
}
BENCHMARK(BM_Relations_Skip_OneChild_ChildRead)->Unit(benchmark::kMillisecond);

// The parts of a parent move with a child, for comparison with the moves
// above: walking the parent alone while reading its CUSTID at every record
// (what the relation value costs), and the child's key search alone for
// the parent's customers in record order (what positioning the child
// costs; the keys are read out beforehand).
void BM_Relations_Skip_NoChild_ReadKey(benchmark::State& state) {
  if (!Tables().ok) return state.SkipWithError("the relation could not be set");
  qArrayServer& server = *Tables().alone;
  int64_t rows = 0;
  size_t bytes = 0;
  const double seconds = TimeWalks(
      state, server, [&] { bytes += server.FieldGet(kCustId).StringLength(); }, &rows);
  benchmark::DoNotOptimize(bytes);
  SetNanosPer(state, "ns_per_row", seconds, static_cast<double>(rows));
}
BENCHMARK(BM_Relations_Skip_NoChild_ReadKey)->Unit(benchmark::kMillisecond);

void BM_Relations_ChildSeek(benchmark::State& state) {
  if (!Tables().ok) return state.SkipWithError("the relation could not be set");
  std::vector<Usual> keys;
  qArrayServer& alone = *Tables().alone;
  for (alone.GoTop(); !alone.EoF(); alone.Skip(kOne)) keys.push_back(alone.FieldGet(kCustId));
  qArrayServer& child = *Tables().child;
  int64_t found = 0;
  double seconds = 0;
  for (auto _ : state) {
    Stopwatch watch;
    for (const Usual& key : keys) found += child.dd_Seek(key, Usual(), Usual());
    seconds += watch.Seconds();
  }
  if (found != static_cast<int64_t>(keys.size()) * static_cast<int64_t>(state.iterations())) {
    return state.SkipWithError("a seek missed its customer");
  }
  SetNanosPer(state, "ns_per_row", seconds, static_cast<double>(keys.size() * state.iterations()));
}
BENCHMARK(BM_Relations_ChildSeek)->Unit(benchmark::kMillisecond);

// The search in the child's key list by itself (no server around it).
void BM_Relations_ChildKeyListSearch(benchmark::State& state) {
  if (!Tables().ok) return state.SkipWithError("the relation could not be set");
  std::vector<Usual> keys;
  qArrayServer& alone = *Tables().alone;
  for (alone.GoTop(); !alone.EoF(); alone.Skip(kOne)) keys.push_back(alone.FieldGet(kCustId));
  const KeyList& list = Tables().child->CurrentOrder().Keys().List();
  int64_t found = 0;
  double seconds = 0;
  for (auto _ : state) {
    Stopwatch watch;
    for (const Usual& key : keys) {
      const KeyList::Cursor at = list.SeekStopAt(1, key, false);
      found += at.Valid() && list.TestForSeek(at, key, false) == SeekTest::kMatch;
    }
    seconds += watch.Seconds();
  }
  if (found != static_cast<int64_t>(keys.size()) * static_cast<int64_t>(state.iterations())) {
    return state.SkipWithError("a search missed its customer");
  }
  SetNanosPer(state, "ns_per_row", seconds, static_cast<double>(keys.size() * state.iterations()));
}
BENCHMARK(BM_Relations_ChildKeyListSearch)->Unit(benchmark::kMillisecond);

// GoTo random parent records, alone and with the child following; the
// child must end on the last parent record's customer.
void GoToRecords(benchmark::State& state, qArrayServer& server, qArrayServer* child) {
  if (!Tables().ok) return state.SkipWithError("the relation could not be set");
  const std::vector<uint32_t>& records = RandomRecords(kCustomers, kParentRows);
  size_t i = 0;
  for (auto _ : state) {
    server.GoTo(Usual(static_cast<int>(records[i])));
    if (++i == records.size()) i = 0;
  }
  if (child && !ExactEquals(server.FieldGet(kCustId), child->FieldGet(kCustId))) {
    state.SkipWithError("the child is not on the parent's key");
  }
}

void BM_Relations_GoTo_NoChild(benchmark::State& state) { GoToRecords(state, *Tables().alone, nullptr); }
BENCHMARK(BM_Relations_GoTo_NoChild)->Iterations(kCustomers);

void BM_Relations_GoTo_OneChild(benchmark::State& state) { GoToRecords(state, *Tables().parent, Tables().child.get()); }
BENCHMARK(BM_Relations_GoTo_OneChild)->Iterations(kCustomers);

}  // namespace
}  // namespace qds::bench
