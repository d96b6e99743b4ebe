#include "host/macro/compiled_block.h"

#include <cstdint>

#include "host/runtime/error.h"

namespace qds {
namespace {

// The evaluator is single-threaded, like the rest of the runtime.
uint32_t g_depth = 0;
uintptr_t g_stack_base = 0;
uint32_t g_pcount = 0;
bool g_raising_overflow = false;

constexpr uintptr_t kStackBudget = uintptr_t{2} << 20;
constexpr uintptr_t kHandlerMargin = uintptr_t{256} << 10;
constexpr uint32_t kParamsOnStack = 8;

const char kTooDeep[] = "Evaluation nested too deeply";

// Marks one evaluation in progress and measures the stack used by all of
// them together.
class Activation {
 public:
  Activation(uintptr_t here, uint32_t pcount) noexcept : saved_pcount_(g_pcount) {
    if (g_depth++ == 0) g_stack_base = here;
    used_ = g_stack_base > here ? g_stack_base - here : here - g_stack_base;
    g_pcount = pcount;
  }
  ~Activation() {
    --g_depth;
    g_pcount = saved_pcount_;
  }
  Activation(const Activation&) = delete;
  Activation& operator=(const Activation&) = delete;

  uintptr_t Used() const noexcept { return used_; }

 private:
  uint32_t saved_pcount_;
  uintptr_t used_;
};

// Raises the error through the error block, which may evaluate blocks while
// the flag is set.
Usual RaiseTooDeep(const std::string& source) {
  g_raising_overflow = true;
  struct Reset {
    ~Reset() { g_raising_overflow = false; }
  } reset;
  return RaiseError(MakeError(EG_COMPLEXITY, kTooDeep, source));
}

}  // namespace

Usual CompiledBlock::Eval(Args args) {
  Activation activation(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), args.PCount());
  if (activation.Used() > kStackBudget) {
    if (activation.Used() > kStackBudget + kHandlerMargin) {
      throw HostError(MakeError(EG_COMPLEXITY, kTooDeep, proto_->Source()));
    }
    if (!g_raising_overflow) return RaiseTooDeep(proto_->Source());
  }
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
