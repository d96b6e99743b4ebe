#include "host/runtime/eval_depth.h"

#include "host/runtime/error.h"

namespace qds {
namespace {

uint32_t g_depth = 0;
uintptr_t g_stack_base = 0;
bool g_raising_overflow = false;
bool g_refused = false;  // an evaluation went too deep; until g_depth returns to 0

constexpr uintptr_t kStackBudget = uintptr_t{2} << 20;
constexpr uintptr_t kHandlerMargin = uintptr_t{256} << 10;

const char kTooDeep[] = "Evaluation nested too deeply";

}  // namespace

EvalDepth::EvalDepth(uintptr_t here) noexcept {
  if (g_depth++ == 0) g_stack_base = here;
  used_ = g_stack_base > here ? g_stack_base - here : here - g_stack_base;
}

EvalDepth::~EvalDepth() {
  if (--g_depth == 0) g_refused = false;
}

namespace {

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

bool EvalDepth::TooDeep(const std::string& source, Usual* result) const {
  if (used_ > kStackBudget + kHandlerMargin) throw HostError(MakeError(EG_COMPLEXITY, kTooDeep, source));
  if (g_raising_overflow) return false;
  if (used_ > kStackBudget) g_refused = true;
  if (!g_refused) return false;
  *result = RaiseTooDeep(source);
  return true;
}

}  // namespace qds
