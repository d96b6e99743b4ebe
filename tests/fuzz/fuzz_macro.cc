// libFuzzer target: any bytes, compiled as an expression text and evaluated,
// must give a value or a host error; never a crash, a sanitizer report or an
// exception other than the runtime's own.
//
// Each input runs twice. First it is only compiled and the block dropped,
// with leak detection on: the compiler must not leak. Then it is compiled
// again and evaluated, once without arguments and once with a small data
// server as the first argument (so that bare names reach its fields), with
// leak detection off: texts can build reference cycles (an array that holds
// itself), which reference counting does not collect by design.
//
// The harness keeps each input's memory small: strings are limited to 64 KiB
// and the functions that size arrays refuse sizes above kMaxElements, so
// that the fuzzer's memory limit measures leaks and runaway growth rather
// than one legitimately large value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/macro/macro.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/memvar.h"
#include "host/runtime/operators.h"
#include "host/runtime/settings.h"
#include <sanitizer/lsan_interface.h>

namespace {

using qds::Args;
using qds::Usual;

constexpr double kMaxElements = 10000;

// The array-sizing functions, wrapped with a limit on the sizes they accept.
enum Sized { kArrayNew, kArrayCreate, kASize, kSizedCount };
qds::NativeFunction g_original[kSizedCount];

template <Sized S>
Usual Guarded(Args args) {
  double elements = 1;
  for (uint32_t i = S == kASize ? 1 : 0; i < args.PCount(); ++i) {
    if (args[i].IsNumeric()) elements *= args[i].AsDouble() < 0 ? 0 : args[i].AsDouble();
  }
  if (elements > kMaxElements) return qds::RaiseError(qds::EG_LIMIT, "fuzz harness: array too large");
  return g_original[S](args);
}

template <Sized S>
void Guard(const char* name) {
  g_original[S] = qds::FindFunction(qds::Symbol(name));
  if (g_original[S]) qds::RegisterFunction(name, &Guarded<S>);
}

// A data server with three fields, for texts that name fields.
class FuzzServer final : public qds::Object, public qds::FieldProvider {
 public:
  FuzzServer() : Object(ClassInfo()) {}
  qds::FieldProvider* AsFieldProvider() noexcept override { return this; }
  uint32_t FieldPosOf(qds::Symbol name) override {
    for (uint32_t i = 0; i < 3; ++i)
      if (names_[i] == name) return i + 1;
    return 0;
  }
  Usual FieldGetAt(uint32_t pos) override { return values_[pos - 1]; }
  void FieldPutAt(uint32_t pos, const Usual& value) override { values_[pos - 1] = value; }

  static const qds::ClassDescriptor& ClassInfo() {
    static auto* cls = new qds::ClassDescriptor("FuzzServer", &qds::ObjectClass(), nullptr);
    return *cls;
  }

 private:
  qds::Symbol names_[3] = {qds::Symbol("A"), qds::Symbol("B"), qds::Symbol("NAME")};
  Usual values_[3] = {Usual(1), Usual(2.5), Usual("name")};
};

void ResetState() {
  qds::ClearMemvars();
  qds::SetErrorBlock(Usual());
  qds::ResetSettings();
  qds::SetMaxStringLength(64 * 1024);
}

void Evaluate(const qds::Ref<qds::CodeBlock>& block, qds::Args args) {
  Usual recovered;
  qds::Recover([&] { block->Eval(args); }, &recovered);
  ResetState();  // the text may have installed an error block or changed settings
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Guard<kArrayNew>("ArrayNew");
  Guard<kArrayCreate>("ArrayCreate");
  Guard<kASize>("ASize");
  ResetState();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Usual recovered;
  qds::Recover([&] { qds::CompileExpression(text); }, &recovered);
  recovered = Usual();

  __lsan_disable();
  {
    qds::Ref<qds::CodeBlock> block;
    qds::Recover([&] { block = qds::CompileExpression(text); }, &recovered);
    if (block) {
      Evaluate(block, Args());
      Usual server(qds::MakeRef<FuzzServer>());
      Evaluate(block, Args(&server, 1));
    }
    recovered = Usual();
    ResetState();
  }
  __lsan_enable();
  return 0;
}
