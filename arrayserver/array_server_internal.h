// Names and small helpers shared by the files of qArrayServer. Not part of
// the server's interface.
#pragma once

#include "host/runtime/class.h"
#include "host/runtime/symbol.h"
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

// Element `pos` (1-based) of an array value; NIL when there is none.
inline Usual ElementAt(const Usual& array, size_t pos) {
  const Array* a = array.AsArray();
  return a && pos >= 1 && pos <= a->Size() ? a->items[pos - 1] : Usual();
}

// Whether a child server reports Used TRUE (FALSE for an object without a
// Used access or method).
inline bool ChildReportsUsed(const Usual& child) {
  if (IsAccess(child, kSymUsed)) return IVarGet(child, kSymUsed).AsLogic();
  if (IsMethodOf(child, kSymUsed)) return Send(child, kSymUsed, Args()).AsLogic();
  return false;
}

}  // namespace array_server
}  // namespace qds
