// Evaluating a compiled block, against the same work written by hand in C++
// over the library's functions (and, in block_bench_lua.cc, in Lua):
//   {|a, b| Upper(a) + Str(b, 10, 2) == "X"}  with a = "abcdef", b = 12.5
// The block is compiled once; each iteration is one evaluation. The parts
// benchmarks evaluate growing pieces of the same block, so the cost of each
// step can be read off as a difference.
#include <iterator>

#include <benchmark/benchmark.h>

#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/number_format.h"
#include "host/runtime/operators.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/usual.h"

namespace qds {
namespace {

constexpr const char* kBlockText = R"({|a, b| Upper(a) + Str(b, 10, 2) == "X"})";

// The arguments of every evaluation.
struct Arguments {
  Usual values[2] = {Usual("abcdef"), Usual(12.5)};
  Args AsArgs() const noexcept { return Args(values, 2); }
};

// What the block computes, as a C++ programmer would write it with the
// library's functions and operators.
Usual HandWritten(const Usual& a, const Usual& b, const Usual& x) {
  return OpExactEqual(OpAdd(UpperUsual(a), Usual(Str(b, 10, 2))), x);
}

void BM_Block_Qds(benchmark::State& state) {
  Usual block = Evaluate(kBlockText);
  Arguments args;
  if (!block.IsCodeBlock()) return state.SkipWithError("the block did not compile");
  Usual first = EvalBlock(block, args.AsArgs());
  if (!first.IsLogic() || first.AsLogic()) return state.SkipWithError("the block did not answer FALSE");
  for (auto _ : state) {
    Usual result = EvalBlock(block, args.AsArgs());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Block_Qds);

void BM_Block_HandWrittenCpp(benchmark::State& state) {
  Arguments args;
  const Usual x("X");
  Usual first = HandWritten(args.values[0], args.values[1], x);
  if (!first.IsLogic() || first.AsLogic()) return state.SkipWithError("the C++ function did not answer FALSE");
  for (auto _ : state) {
    Usual result = HandWritten(args.values[0], args.values[1], x);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Block_HandWrittenCpp);

// Growing pieces of the block, compiled and evaluated like the whole.
constexpr const char* kParts[] = {
    "{|a, b| a}",
    "{|a, b| Upper(a)}",
    "{|a, b| Str(b, 10, 2)}",
    "{|a, b| Upper(a) + Str(b, 10, 2)}",
    R"({|a, b| a == "X"})",
};

void BM_BlockPart_Qds(benchmark::State& state) {
  const char* text = kParts[state.range(0)];
  state.SetLabel(text);
  Usual block = Evaluate(text);
  Arguments args;
  if (!block.IsCodeBlock()) return state.SkipWithError("the block did not compile");
  for (auto _ : state) {
    Usual result = EvalBlock(block, args.AsArgs());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_BlockPart_Qds)->DenseRange(0, static_cast<int>(std::size(kParts)) - 1);

// The same pieces by hand.
void BM_BlockPart_HandWrittenCpp(benchmark::State& state) {
  Arguments args;
  const Usual& a = args.values[0];
  const Usual& b = args.values[1];
  const Usual x("X");
  state.SetLabel(kParts[state.range(0)]);
  for (auto _ : state) {
    Usual result;
    switch (state.range(0)) {
      case 0: result = a; break;
      case 1: result = UpperUsual(a); break;
      case 2: result = Usual(Str(b, 10, 2)); break;
      case 3: result = OpAdd(UpperUsual(a), Usual(Str(b, 10, 2))); break;
      default: result = OpExactEqual(a, x); break;
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_BlockPart_HandWrittenCpp)->DenseRange(0, static_cast<int>(std::size(kParts)) - 1);

}  // namespace
}  // namespace qds
