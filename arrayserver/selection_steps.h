// Steps of a server that is the child of a selective relation.
//
// Both servers (qArrayServer, qDBServer) move their selective child the same
// way: every step is followed by the selection's Update(TRUE, FALSE), whose
// status (qdsselection.h) tells where the step ended: inside (0), at the
// selection's top (-1), at end of file (1) or outside it (-2). What differs
// between the servers is how they step and where they go when a step leaves
// the selection; the loops take those as callables.
#pragma once

#include <cstdint>

#include "host/runtime/class.h"
#include "host/runtime/symbol.h"
#include "host/runtime/usual.h"

namespace qds {
namespace selection_steps {

inline const Symbol kSymUpdate("Update");
inline const Symbol kSymStatus("Status");
inline const Symbol kSymSelectionValue("SelectionValue");

inline int32_t Status(const Usual& selection) { return IVarGet(selection, kSymStatus).AsLong(); }
inline void SetStatus(const Usual& selection, int32_t status) { IVarPut(selection, kSymStatus, Usual(status)); }
inline void Update(const Usual& selection) { SendWith(selection, kSymUpdate, true, false); }
// The parent's value the selection shows the records of.
inline Usual Value(const Usual& selection) { return IVarGet(selection, kSymSelectionValue); }

inline const Symbol kSymSelectionServer("SelectionServer");
// Before a parent repositions its selective child, the selection takes the
// parent's new value: a seek held to the old value would land outside it.
// Does nothing for an empty selection or one on another parent.
inline void RefreshFromParent(const Usual& selection, const Object* parent) {
  if (IsEmpty(selection) || IVarGet(selection, kSymSelectionServer).AsObject() != parent) return;
  SendWith(selection, kSymUpdate, false, true);
}

// Up to `n` forward steps: `step()` moves one record and answers its result.
// Stops when a step fails or at end of file; a step out of the selection
// calls `leave()` (which goes past the end) and ends. Answers the last
// step's result.
template <class Step, class Leave>
bool Forward(const Usual& selection, int64_t n, Step&& step, Leave&& leave) {
  bool result = true;
  for (int64_t i = 0; i < n; ++i) {
    result = step();
    Update(selection);
    const int32_t status = Status(selection);
    if (!result || status == 1) break;
    if (status == -2) {
      leave();
      Update(selection);
      break;
    }
  }
  return result;
}

// Up to `n` backward steps: as Forward, stopping also at the selection's top
// or when `atTop()` says the server is at its beginning; a step out of the
// selection calls `back()` (which returns to the selection's first record),
// marks the top (status -1) and ends.
template <class Step, class AtTop, class Back>
bool Backward(const Usual& selection, int64_t n, Step&& step, AtTop&& atTop, Back&& back) {
  bool result = true;
  for (int64_t i = 0; i < n; ++i) {
    result = step();
    Update(selection);
    const int32_t status = Status(selection);
    if (!result || status == -1 || atTop()) break;
    if (status == -2) {
      back();
      Update(selection);
      SetStatus(selection, -1);
      break;
    }
  }
  return result;
}

}  // namespace selection_steps
}  // namespace qds
