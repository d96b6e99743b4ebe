// Names and small helpers shared by the files of qArrayServer. Not part of
// the server's interface.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <vector>

#include "arrayserver/array_server.h"
#include "host/runtime/class.h"
#include "host/runtime/symbol.h"
#include "host/runtime/type_functions.h"
#include "host/runtime/usual.h"

namespace qds {
namespace array_server {

// Message and member names the server sends or reads. Only used once the
// program runs, never by other static initialisers.
inline const Symbol kSymNotify("Notify");
inline const Symbol kSymClose("Close");
inline const Symbol kSymUsed("Used");
inline const Symbol kSymSeek("Seek");
inline const Symbol kSymGoBottom("GoBottom");
inline const Symbol kSymSkip("Skip");
inline const Symbol kSymDestruct("Destruct");
inline const Symbol kSymUpdate("Update");
inline const Symbol kSymStatus("Status");
inline const Symbol kSymSuspendNotification("SuspendNotification");
inline const Symbol kSymResetNotification("ResetNotification");
inline const Symbol kSymSynchronize("SYNCHRONIZE");
inline const Symbol kSymNotifyRelationChange("NOTIFYRELATIONCHANGE");

// The modes of __UpdateRelations, as values.
inline const Usual& SynchronizeMode() {
  static const Usual mode{kSymSynchronize};
  return mode;
}
inline const Usual& RelationChangeMode() {
  static const Usual mode{kSymNotifyRelationChange};
  return mode;
}

// The text of a condition compiled as "{|Server| " + text + "}", the block
// that gets the server as its argument.
Usual ServerBlock(const Usual& text);

// The EXPRESSION text of a qCodeBlock object; NIL for any other value.
inline Usual QCodeBlockText(const Usual& u) {
  static const Symbol qCodeBlock("qCodeBlock");
  static const Symbol expression("EXPRESSION");
  if (!IsInstanceOfUsual(u, qCodeBlock)) return Usual();
  Usual text = IVarGet(u, expression);
  return text.IsString() ? text : Usual();
}

// Runs the reset that ends a suspension. While another error is already on
// its way out, a failing reset must not end the program, so its error is
// dropped then; otherwise it goes to the caller.
template <class Reset>
void ResetOnExit(int pending, Reset&& reset) {
  if (std::uncaught_exceptions() <= pending) {
    reset();
    return;
  }
  try {
    reset();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the first error wins
  }
}

// Suspends the server's notifications (and so its children's) until the end
// of a scope, on every path.
class Suspension {
 public:
  explicit Suspension(qArrayServer& server) : server_(server) { server_.SuspendNotification(); }
  ~Suspension() noexcept(false) {
    ResetOnExit(pending_, [this] { server_.ResetNotification(); });
  }
  Suspension(const Suspension&) = delete;
  Suspension& operator=(const Suspension&) = delete;

 private:
  qArrayServer& server_;
  int pending_ = std::uncaught_exceptions();
};

// Sets a flag to `value` for a scope and restores it on every path.
class FlagScope {
 public:
  explicit FlagScope(bool& flag, bool value = true) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

// A number of records to move or visit, held to +-2^32: beyond any table,
// and far from overflowing when a position is added to it.
inline int64_t RecordCount(const Usual& n) noexcept {
  constexpr int64_t kLimit = int64_t{1} << 32;
  return std::clamp<int64_t>(ToInteger(n), -kLimit, kLimit);
}

// Element `pos` (1-based) of an array value; NIL when there is none.
inline Usual ElementAt(const Usual& array, size_t pos) {
  const Array* a = array.AsArray();
  return a && pos >= 1 && pos <= a->Size() ? a->items[pos - 1] : Usual();
}

// Element `pos` (1-based) of an array value, by reference; NIL when there
// is none. The reference lasts while the array is neither changed nor freed.
inline const Usual& ElementRef(const Usual& array, size_t pos) {
  const Array* a = array.AsArray();
  return a && pos >= 1 && pos <= a->Size() ? a->items[pos - 1] : Args::Nil();
}

// The relation descriptors as they are when a walk over the children starts
// (from descriptor `from` on, 0-based), so that a child that changes the
// relations while it is told does not make the walk skip or repeat one. Up
// to four are kept without allocating.
class RelationSnapshot {
 public:
  explicit RelationSnapshot(const Ref<Array>& relations, size_t from = 0) {
    const size_t total = relations ? relations->Size() : 0;
    const size_t n = from < total ? total - from : 0;
    if (n > small_.size()) {
      large_.assign(relations->items.begin() + static_cast<std::ptrdiff_t>(from), relations->items.end());
    } else {
      for (size_t i = 0; i < n; ++i) small_[i] = relations->items[from + i];
    }
    size_ = n;
  }
  size_t Size() const noexcept { return size_; }
  const Usual& operator[](size_t i) const noexcept { return begin()[i]; }
  const Usual* begin() const noexcept { return large_.empty() ? small_.data() : large_.data(); }
  const Usual* end() const noexcept { return begin() + size_; }

 private:
  std::array<Usual, 4> small_;
  std::vector<Usual> large_;
  size_t size_ = 0;
};

// The child as an array server, or nullptr for any other kind of server.
// Relations reach array-server children through their virtual members
// directly, which is what a late-bound message to them would call.
inline qArrayServer* AsArrayServer(const Usual& child) noexcept {
  Object* o = child.AsObject();
  return o && o->Class().IsKindOf(qArrayServer::ClassInfo()) ? static_cast<qArrayServer*>(o) : nullptr;
}

// Whether a child server reports Used TRUE (FALSE for an object without a
// Used access or method).
inline bool ChildReportsUsed(const Usual& child) {
  if (const qArrayServer* server = AsArrayServer(child)) return server->Used();
  if (IsAccess(child, kSymUsed)) return IVarGet(child, kSymUsed).AsLogic();
  if (IsMethodOf(child, kSymUsed)) return Send(child, kSymUsed, Args()).AsLogic();
  return false;
}

}  // namespace array_server
}  // namespace qds
