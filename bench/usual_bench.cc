// The cost of the value model's two most frequent operations: copying a Usual
// (construction plus destruction, so a reference kind pays its AddRef and its
// Release) and reading an element of an array, by the 1-based At and by the
// element vector.
#include <benchmark/benchmark.h>

#include <string>

#include "host/runtime/error.h"
#include "host/runtime/usual.h"

namespace qds {
namespace {

Usual ValueOfKind(int kind) {
  switch (kind) {
    case 0: return Usual(42);
    case 1: return Usual::Float(12.5, 10, 2);
    case 2: return Usual(std::string(40, 's'));
    case 3: return Usual(NewArray(4));
    default: return Usual(MakeRef<Error>());
  }
}

const char* const kKindNames[] = {"LONG", "FLOAT", "STRING", "ARRAY", "OBJECT"};

void BM_UsualCopy(benchmark::State& state) {
  const Usual value = ValueOfKind(static_cast<int>(state.range(0)));
  state.SetLabel(kKindNames[state.range(0)]);
  for (auto _ : state) {
    Usual copy(value);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_UsualCopy)->DenseRange(0, 4);

// Copy assignment over a slot that holds a value of the same kind, as when a
// loop variable is overwritten: one AddRef and one Release.
void BM_UsualAssign(benchmark::State& state) {
  const Usual value = ValueOfKind(static_cast<int>(state.range(0)));
  state.SetLabel(kKindNames[state.range(0)]);
  Usual slot = ValueOfKind(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    slot = value;
    benchmark::DoNotOptimize(slot);
  }
}
BENCHMARK(BM_UsualAssign)->DenseRange(0, 4);

constexpr int64_t kElements = 1024;  // a power of two: the index wraps with a mask

Usual MixedArray() {
  Ref<Array> a = NewArray(static_cast<size_t>(kElements));
  for (int64_t i = 0; i < kElements; ++i) a->items[static_cast<size_t>(i)] = ValueOfKind(static_cast<int>(i % 5));
  return Usual(a);
}

// a[i] read by reference through the bound-checked 1-based accessor.
void BM_ArrayAt(benchmark::State& state) {
  Usual array = MixedArray();
  const Array& a = *array.AsArray();
  int64_t i = 0;
  for (auto _ : state) {
    const Usual& element = a.At(i + 1);
    benchmark::DoNotOptimize(&element);
    i = (i + 1) & (kElements - 1);
  }
}
BENCHMARK(BM_ArrayAt);

// The same read through the element vector (0-based, unchecked).
void BM_ArrayItems(benchmark::State& state) {
  Usual array = MixedArray();
  const Array& a = *array.AsArray();
  size_t i = 0;
  for (auto _ : state) {
    const Usual& element = a.items[i];
    benchmark::DoNotOptimize(&element);
    i = (i + 1) & (kElements - 1);
  }
}
BENCHMARK(BM_ArrayItems);

// a[i] taken as a value, as an expression's result is: the read plus a copy
// of the element (a fifth each LONG, FLOAT, STRING, ARRAY, OBJECT).
void BM_ArrayAtCopy(benchmark::State& state) {
  Usual array = MixedArray();
  int64_t i = 0;
  for (auto _ : state) {
    Usual element = array.AsArray()->At(i + 1);
    benchmark::DoNotOptimize(element);
    i = (i + 1) & (kElements - 1);
  }
}
BENCHMARK(BM_ArrayAtCopy);

}  // namespace
}  // namespace qds
