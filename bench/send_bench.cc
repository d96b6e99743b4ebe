// A late-bound message against a direct virtual call of the same C++ method.
//
// The method is a virtual member function registered in the class table
// through Thunk, so Send and a C++ caller end in the same function. The
// direct call goes through a pointer the optimiser cannot see through, and
// the class has a second override, so the call stays a real virtual call.
#include <benchmark/benchmark.h>

#include "host/runtime/class.h"
#include "host/runtime/usual.h"

namespace qds {
namespace {

class Accumulator : public Object {
 public:
  Accumulator() noexcept : Object(ClassInfo()) {}

  // Adds the LONG argument to the total and answers the total.
  virtual Usual Add(Args args);
  Usual Total(Args) { return Usual(total_); }

  static const ClassDescriptor& ClassInfo();

 protected:
  explicit Accumulator(const ClassDescriptor& cls) noexcept : Object(cls) {}
  int32_t total_ = 0;
};

// A subclass overriding Add, so that the call site has two possible targets.
class DoublingAccumulator final : public Accumulator {
 public:
  DoublingAccumulator() noexcept : Accumulator(ClassInfo()) {}
  Usual Add(Args args) override;
  static const ClassDescriptor& ClassInfo();
};

Usual Accumulator::Add(Args args) {
  total_ += args[0].AsLong();
  return Usual(total_);
}

Usual DoublingAccumulator::Add(Args args) {
  total_ += 2 * args[0].AsLong();
  return Usual(total_);
}

const ClassDescriptor& Accumulator::ClassInfo() {
  static ClassDescriptor cls("BenchAccumulator", &ObjectClass(), &Construct<Accumulator>);
  static const bool members = (cls.Method("Add", &Thunk<Accumulator, &Accumulator::Add>)
                                   .Access("Total", &Thunk<Accumulator, &Accumulator::Total>),
                               true);
  (void)members;
  return cls;
}

const ClassDescriptor& DoublingAccumulator::ClassInfo() {
  static const ClassDescriptor cls("BenchDoublingAccumulator", &Accumulator::ClassInfo(),
                                   &Construct<DoublingAccumulator>);
  return cls;
}

[[maybe_unused]] const bool registered = (Accumulator::ClassInfo(), DoublingAccumulator::ClassInfo(), true);

// range(0) picks the receiver's class: 0 Accumulator, 1 DoublingAccumulator.
Usual Receiver(const benchmark::State& state) {
  if (state.range(0) == 0) return Usual(MakeRef<Accumulator>());
  return Usual(MakeRef<DoublingAccumulator>());
}

void BM_VirtualCall(benchmark::State& state) {
  Usual receiver = Receiver(state);
  Accumulator* target = static_cast<Accumulator*>(receiver.AsObject());
  Usual one(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(target);  // the dynamic type stays unknown
    Usual result = target->Add(Args(&one, 1));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_VirtualCall)->Arg(0)->Arg(1);

void BM_Send(benchmark::State& state) {
  Usual receiver = Receiver(state);
  const Symbol add("Add");
  Usual one(1);
  for (auto _ : state) {
    Usual result = Send(receiver, add, Args(&one, 1));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Send)->Arg(0)->Arg(1);

// The convenience form that builds the argument list from C++ values.
void BM_SendWith(benchmark::State& state) {
  Usual receiver = Receiver(state);
  const Symbol add("Add");
  for (auto _ : state) {
    Usual result = SendWith(receiver, add, 1);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_SendWith)->Arg(0)->Arg(1);

// Reading a property through its access.
void BM_IVarGet(benchmark::State& state) {
  Usual receiver = Receiver(state);
  const Symbol total("Total");
  for (auto _ : state) {
    Usual result = IVarGet(receiver, total);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_IVarGet)->Arg(0)->Arg(1);

}  // namespace
}  // namespace qds
