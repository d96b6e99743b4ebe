#include "host/runtime/eval_depth.h"

#include "host/runtime/error.h"

namespace qds {
namespace {

uint32_t g_depth = 0;
uintptr_t g_stack_base = 0;
bool g_raising_overflow = false;

constexpr uintptr_t kStackBudget = uintptr_t{2} << 20;
constexpr uintptr_t kHandlerMargin = uintptr_t{256} << 10;

const char kTooDeep[] = "Evaluation nested too deeply";

}  // namespace

EvalDepth::EvalDepth(uintptr_t here) noexcept {
  if (g_depth++ == 0) g_stack_base = here;
  used_ = g_stack_base > here ? g_stack_base - here : here - g_stack_base;
}

EvalDepth::~EvalDepth() { --g_depth; }

bool EvalDepth::TooDeep(const std::string& source, Usual* result) const {
  if (used_ <= kStackBudget) return false;
  if (used_ > kStackBudget + kHandlerMargin) throw HostError(MakeError(EG_COMPLEXITY, kTooDeep, source));
  if (g_raising_overflow) return false;
  // The error block may evaluate blocks while the flag is set.
  g_raising_overflow = true;
  struct Reset {
    ~Reset() { g_raising_overflow = false; }
  } reset;
  *result = RaiseError(MakeError(EG_COMPLEXITY, kTooDeep, source));
  return true;
}

}  // namespace qds
