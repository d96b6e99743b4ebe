// Interrupts: a request, made asynchronously, to stop what is running.
//
// The shell's Ctrl-C handler calls RequestInterrupt; the evaluation loops
// call CheckInterrupt at cheap points: each evaluation of a compiled block
// (so every loop that evaluates blocks: AEval, filters, record loops,
// recursion), the shell's script loops, each record of a key build. Once an interrupt is
// requested, every check raises the error "Interrupted" through the error
// block, and ends the evaluation even when the block returns, until the
// request is cleared: a recover region that takes the error does not stop
// the loop around it from being interrupted at its next check. Whoever
// requests interrupts clears them once the interrupted work has ended.
// While the error is being raised, checks do not raise again, so that the
// error block itself can run.
#pragma once

#include <atomic>

namespace qds {

namespace interrupt_detail {
extern std::atomic<bool> g_requested;
static_assert(std::atomic<bool>::is_always_lock_free, "interrupt requests are made from signal handlers");
[[noreturn]] void Raise();
bool Raising() noexcept;
}  // namespace interrupt_detail

// Asks the running evaluation to stop. Async-signal-safe.
inline void RequestInterrupt() noexcept { interrupt_detail::g_requested.store(true, std::memory_order_relaxed); }

// Withdraws the request.
inline void ClearInterrupt() noexcept { interrupt_detail::g_requested.store(false, std::memory_order_relaxed); }

inline bool InterruptRequested() noexcept { return interrupt_detail::g_requested.load(std::memory_order_relaxed); }

// Raises the "Interrupted" error when an interrupt is requested (and it is
// not being raised already); costs one relaxed load otherwise.
inline void CheckInterrupt() {
  if (InterruptRequested() && !interrupt_detail::Raising()) [[unlikely]]
    interrupt_detail::Raise();
}

}  // namespace qds
