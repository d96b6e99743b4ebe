#include "host/runtime/interrupt.h"

#include "host/runtime/error.h"

namespace qds::interrupt_detail {
namespace {
// The runtime is single-threaded: only the request itself comes from a
// signal handler.
bool g_raising = false;
}  // namespace

std::atomic<bool> g_requested{false};

bool Raising() noexcept { return g_raising; }

void Raise() {
  Ref<Error> error = MakeError(0, "Interrupted", "INTERRUPT");
  {
    g_raising = true;
    struct Reset {
      ~Reset() { g_raising = false; }
    } reset;
    RaiseError(error);
  }
  // An error block that returns does not resume interrupted work.
  throw HostError(error);
}

}  // namespace qds::interrupt_detail
