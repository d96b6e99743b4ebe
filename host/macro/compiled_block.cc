#include "host/macro/compiled_block.h"

#include <cstdint>

#include "host/runtime/error.h"
#include "host/runtime/eval_depth.h"
#include "host/runtime/interrupt.h"

namespace qds {
namespace {

// The evaluator is single-threaded, like the rest of the runtime.
uint32_t g_pcount = 0;

constexpr uint32_t kParamsOnStack = 8;

// Marks one evaluation in progress: its stack and its argument count.
class Activation {
 public:
  Activation(uintptr_t here, uint32_t pcount) noexcept : depth_(here), saved_pcount_(g_pcount) { g_pcount = pcount; }
  ~Activation() { g_pcount = saved_pcount_; }
  Activation(const Activation&) = delete;
  Activation& operator=(const Activation&) = delete;

  const EvalDepth& Depth() const noexcept { return depth_; }

 private:
  EvalDepth depth_;
  uint32_t saved_pcount_;
};

}  // namespace

Usual CompiledBlock::Eval(Args args) {
  // Every loop of evaluations (AEval, key builds, record loops, recursion)
  // passes here: the one place an interrupt needs to be seen.
  CheckInterrupt();
  Activation activation(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), args.PCount());
  if (Usual raised; activation.Depth().TooDeep(proto_->Source(), &raised)) return raised;
  const Prototype& p = *proto_;
  uint32_t n = p.ParamCount();
  if (!p.OwnEnv()) {
    LocalValues<kParamsOnStack> vars(n);
    for (uint32_t i = 0; i < n; ++i) vars.Push(args[i]);
    Frame f{vars.Data(), args, outer_.get(), nullptr};
    return p.Body().Eval(f);
  }
  Ref<Env> env = MakeRef<Env>(n, outer_);
  for (uint32_t i = 0; i < n && i < args.PCount(); ++i) env->vars[i] = args[i];
  Frame f{env->vars.data(), args, outer_.get(), env.get()};
  return p.Body().Eval(f);
}

uint32_t CurrentBlockPCount() noexcept { return g_pcount; }

}  // namespace qds
