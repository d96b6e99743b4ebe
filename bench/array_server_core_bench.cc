// The cost of one field access on an array server of 100,000 records
// {ID "N" 8 0, NAME "C" 10, CITY "C" 20, NUM "N" 10 2}, standing on a record
// in the middle of the table, in field mode 0 and in field mode 1 (values
// normalised to the fields' widths):
//   FieldGetByPosition   FieldGet(2)
//   FieldGetBySymbol     FieldGet(#NAME)
//   FieldGetByString     FieldGet("name")
//   LateBoundAccess      {|Server| Server:NAME} compiled once, evaluated with
//                        the server (the access goes through NoIVarGet)
//   BareName             {|Server| NAME}, the name resolved as a field
//   FieldPut             FieldPut(#NAME, v) alternating two values
//   RecordGet            the copy of the current record
// Ratios reads each of the last three kinds of read against reads by
// position in the same iteration and reports them as counters
// (symbol_vs_position, latebound_vs_position, barename_vs_position).
#include <benchmark/benchmark.h>

#include "arrayserver/array_server.h"
#include "bench/array_server_bench_data.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"

namespace qds::bench {
namespace {

constexpr uint32_t kRecords = 100000;

Usual CoreStructure() {
  auto row = [](const char* name, const char* type, int length, int decimals) {
    return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
  };
  return Usual(NewArray({row("ID", "N", 8, 0), row("NAME", "C", 10, 0), row("CITY", "C", 20, 0), row("NUM", "N", 10, 2)}));
}

// The records, shared by one server per field mode; built on first use.
struct CoreTable {
  CoreTable() : data(NewArray()) {
    const std::vector<std::string>& names = RowNames(kRecords);
    data->items.reserve(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) {
      data->items.emplace_back(NewArray({Usual(static_cast<int>(i + 1)), Usual(names[i]), Usual("Springfield"),
                                         Usual::Float(RowNum(i), 10, 2)}));
    }
    for (int mode = 0; mode < 2; ++mode) {
      servers[mode] = NewArrayServer(CoreStructure(), Usual(data), Usual(), Usual(mode));
      servers[mode]->GoTo(Usual(static_cast<int>(kRecords / 2)));
    }
  }
  Ref<Array> data;
  Ref<qArrayServer> servers[2];
};

qArrayServer& Server(benchmark::State& state) {
  static CoreTable table;
  return *table.servers[state.range(0)];
}

const Usual kPosition(2);
const Usual kSymbol(Symbol("NAME"));
const Usual kString("name");

void BM_Core_FieldGetByPosition(benchmark::State& state) {
  qArrayServer& server = Server(state);
  for (auto _ : state) {
    Usual value = server.FieldGet(kPosition);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Core_FieldGetByPosition)->ArgName("mode")->Arg(0)->Arg(1);

void BM_Core_FieldGetBySymbol(benchmark::State& state) {
  qArrayServer& server = Server(state);
  for (auto _ : state) {
    Usual value = server.FieldGet(kSymbol);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Core_FieldGetBySymbol)->ArgName("mode")->Arg(0)->Arg(1);

void BM_Core_FieldGetByString(benchmark::State& state) {
  qArrayServer& server = Server(state);
  for (auto _ : state) {
    Usual value = server.FieldGet(kString);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Core_FieldGetByString)->ArgName("mode")->Arg(0)->Arg(1);

// Evaluates `text`, a block of one parameter, with the server.
void EvaluateWithServer(benchmark::State& state, const char* text) {
  qArrayServer& server = Server(state);
  const Usual block = Evaluate(text);
  if (!block.IsCodeBlock()) return state.SkipWithError("the block did not compile");
  const Usual self{Ref<Object>(&server)};
  if (!ExactEquals(EvalBlock(block, Args(&self, 1)), server.FieldGet(kPosition))) {
    return state.SkipWithError("the block did not read NAME");
  }
  for (auto _ : state) {
    Usual value = EvalBlock(block, Args(&self, 1));
    benchmark::DoNotOptimize(value);
  }
}

void BM_Core_LateBoundAccess(benchmark::State& state) { EvaluateWithServer(state, "{|Server| Server:NAME}"); }
BENCHMARK(BM_Core_LateBoundAccess)->ArgName("mode")->Arg(0)->Arg(1);

void BM_Core_BareName(benchmark::State& state) { EvaluateWithServer(state, "{|Server| NAME}"); }
BENCHMARK(BM_Core_BareName)->ArgName("mode")->Arg(0)->Arg(1);

void BM_Core_FieldPut(benchmark::State& state) {
  qArrayServer& server = Server(state);
  const Usual values[2] = {Usual("Smith"), Usual("Jones")};
  unsigned i = 0;
  for (auto _ : state) {
    Usual answer = server.FieldPut(kSymbol, values[i++ & 1]);
    benchmark::DoNotOptimize(answer);
  }
  const Usual& last = values[(i - 1) & 1];
  const Usual written = server.FieldGet(kSymbol);
  const bool ok = written.IsString() && written.AsString().substr(0, last.StringLength()) == last.AsString();
  // The puts went to the record buffer: drop it, the shared records stay as built.
  server.Refresh();
  if (!ok) state.SkipWithError("FieldPut did not write the field");
}
BENCHMARK(BM_Core_FieldPut)->ArgName("mode")->Arg(0)->Arg(1);

void BM_Core_RecordGet(benchmark::State& state) {
  qArrayServer& server = Server(state);
  for (auto _ : state) {
    Usual record = server.RecordGet();
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_Core_RecordGet)->ArgName("mode")->Arg(0)->Arg(1);

// Times `reads` calls of `read`, the seconds they took.
template <class Read>
double TimeReads(int reads, Read&& read) {
  Stopwatch watch;
  for (int i = 0; i < reads; ++i) {
    Usual value = read();
    benchmark::DoNotOptimize(value);
  }
  return watch.Seconds();
}

void BM_Core_Ratios(benchmark::State& state) {
  qArrayServer& server = Server(state);
  const Usual self{Ref<Object>(&server)};
  const Usual lateBound = Evaluate("{|Server| Server:NAME}");
  const Usual bareName = Evaluate("{|Server| NAME}");
  if (!lateBound.IsCodeBlock() || !bareName.IsCodeBlock()) return state.SkipWithError("a block did not compile");
  constexpr int kReads = 1000;
  double position = 0, symbol = 0, late = 0, bare = 0;
  for (auto _ : state) {
    position += TimeReads(kReads, [&] { return server.FieldGet(kPosition); });
    symbol += TimeReads(kReads, [&] { return server.FieldGet(kSymbol); });
    late += TimeReads(kReads, [&] { return EvalBlock(lateBound, Args(&self, 1)); });
    bare += TimeReads(kReads, [&] { return EvalBlock(bareName, Args(&self, 1)); });
  }
  state.counters["symbol_vs_position"] = symbol / position;
  state.counters["latebound_vs_position"] = late / position;
  state.counters["barename_vs_position"] = bare / position;
}
BENCHMARK(BM_Core_Ratios)->ArgName("mode")->Arg(0)->Arg(1);

}  // namespace
}  // namespace qds::bench
