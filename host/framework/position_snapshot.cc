// Position snapshots of data servers and their children.
#include "host/framework/position_snapshot.h"

#include <exception>

#include "host/runtime/class.h"
#include "host/runtime/symbol.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace position_snapshot {
namespace {

// Message names; only used once the program runs.
const Symbol kSymRecNo("RecNo");
const Symbol kSymUsed("Used");
const Symbol kSymGoTo("GoTo");
const Symbol kSymRecordSave("RecordSave");
const Symbol kSymRecordRestore("RecordRestore");
const Symbol kSymRecordRelease("RecordRelease");
const Symbol kSymSuspendNotification("SuspendNotification");
const Symbol kSymResetNotification("ResetNotification");

// A value a child answers by an access or a method of that name; NIL when
// it has neither.
Usual Answer(const Usual& child, Symbol name) {
  if (IsAccess(child, name)) return IVarGet(child, name);
  if (IsMethodOf(child, name)) return Send(child, name, Args());
  return Usual();
}

bool InUse(const Usual& child) { return !IsEmpty(child) && Answer(child, kSymUsed).AsLogic(); }

Usual ElementAt(const Usual& array, size_t pos) {
  const Array* a = array.AsArray();
  return a && pos >= 1 && pos <= a->Size() ? a->items[pos - 1] : Usual();
}

// Calls `each(child, part)` for the pairs of `snapshot` whose child is in
// use. The snapshot is held for the walk: a child may drop the caller's copy.
template <class Each>
void ForEachChild(const Usual& snapshot, Each&& each) {
  const Ref<Array> pairs(snapshot.AsArray());
  if (!pairs) return;
  for (size_t i = 2; i <= pairs->Size(); ++i) {
    const Usual pair = pairs->items[i - 1];
    const Usual child = ElementAt(pair, 1);
    if (!InUse(child)) continue;
    each(child, ElementAt(pair, 2));
  }
}

}  // namespace

Usual Take(const Usual& recNo, bool bof, bool eof, const Usual& children) {
  Ref<Array> snapshot = NewArray();
  snapshot->items.push_back(Usual(NewArray({recNo, Usual(bof), Usual(eof)})));
  if (const Ref<Array> list{children.AsArray()}) {
    for (size_t i = 0; i < list->Size(); ++i) {
      const Usual child = list->items[i];
      const Usual part =
          IsMethodOf(child, kSymRecordSave) ? Send(child, kSymRecordSave, Args()) : Answer(child, kSymRecNo);
      snapshot->items.push_back(Usual(NewArray({child, part})));
    }
  }
  return Usual(snapshot);
}

bool Own(const Usual& snapshot, Position* position) {
  const Usual own = ElementAt(snapshot, 1);
  const Usual recNo = ElementAt(own, 1);
  if (!own.IsArray() || !recNo.IsNumeric()) return false;
  position->recNo = recNo;
  position->bof = ElementAt(own, 2).AsLogic();
  position->eof = ElementAt(own, 3).AsLogic();
  return true;
}

void RestoreChildren(const Usual& snapshot) {
  ForEachChild(snapshot, [](const Usual& child, const Usual& part) {
    if (IsMethodOf(child, kSymRecordRestore)) {
      Send(child, kSymRecordRestore, Args(&part, 1));
      return;
    }
    const Suspension quiet(child);
    Send(child, kSymGoTo, Args(&part, 1));
  });
}

void ReleaseChildren(const Usual& snapshot) {
  ForEachChild(snapshot, [](const Usual& child, const Usual& part) {
    if (IsMethodOf(child, kSymRecordRelease)) Send(child, kSymRecordRelease, Args(&part, 1));
  });
}

Suspension::Suspension(const Usual& server) : server_(server), pending_(std::uncaught_exceptions()) {
  Send(server_, kSymSuspendNotification, Args());
}

Suspension::~Suspension() noexcept(false) {
  if (std::uncaught_exceptions() <= pending_) {
    Send(server_, kSymResetNotification, Args());
    return;
  }
  try {
    Send(server_, kSymResetNotification, Args());
  } catch (...) {  // NOLINT(bugprone-empty-catch): the first error wins
  }
}

}  // namespace position_snapshot
}  // namespace qds
