// qArrayServer: moving the record pointer.
//
// The workers (dd_GoTop, dd_GoBottom, dd_Skip, dd_GoTo) move in natural
// record order, passing over records that the deleted scope or the filter
// hides, and keep the children in step (sync) after each record they
// consider. Orders add the key-list forms of the workers next to the
// natural ones.
#include <array>
#include <cstdint>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

const Symbol kGoTop("GOTOP");

const Usual& Synchronize() {
  static const Usual mode{array_server::kSymSynchronize};
  return mode;
}

}  // namespace

void qArrayServer::RegisterNavigationMessages(ClassDescriptor& c) {
  c.Method("GoTop", &Adapt<&qArrayServer::GoTop>);
  c.Method("__GoTop", &Adapt<&qArrayServer::dd_GoTop>);
  c.Method("__GoBottom", &Adapt<&qArrayServer::dd_GoBottom>);
  c.Method("__Skip", &Adapt<&qArrayServer::dd_Skip>);
  c.Method("__GoTo", &Adapt<&qArrayServer::dd_GoTo>);
  c.Access("BoF", &Adapt<&qArrayServer::BoF>);
  c.Access("EoF", &Adapt<&qArrayServer::EoF>);
  c.Access("RecNo", &Adapt<&qArrayServer::RecNo>);
  c.Access("LastRec", &Adapt<&qArrayServer::LastRec>);
  c.Access("Deleted", &Adapt<&qArrayServer::Deleted>);
  c.Method("IsDeletedInScope", &Adapt<&qArrayServer::IsDeletedInScope>);
  c.Access("DeletedScope",
           &Adapt<static_cast<int32_t (qArrayServer::*)() const noexcept>(&qArrayServer::DeletedScope)>);
  c.Assign("DeletedScope", &Adapt<static_cast<Usual (qArrayServer::*)(const Usual&)>(&qArrayServer::DeletedScope)>);
  c.Access("Filter", &Adapt<&qArrayServer::Filter>);
}

// ---- Visibility ----

bool qArrayServer::IsDeletedRecord(uint32_t recNo) const noexcept {
  return recNo >= 1 && recNo <= aDeleted.size() && aDeleted[recNo - 1] != 0;
}

bool qArrayServer::IsDeletedInScope() {
  if (nDeletedScope == 1) return true;
  if (nDeletedScope != 0) return false;
  return !SetDeleted();
}

bool qArrayServer::FilterPasses() {
  if (!HasFilter()) return true;
  const Usual block = uFilterBlock;  // the filter may replace itself
  std::array<Usual, 6> args;
  args[0] = Self();
  for (size_t i = 1; i <= 5; ++i) args[i] = array_server::ElementAt(Usual(aFilterArgs), i);
  const Usual answer = EvalBlock(block, Args(args.data(), 6));
  return answer.IsLogic() && answer.AsLogic();
}

// After a worker placed the pointer on a candidate: moves on in `direction`
// when the candidate is hidden.
void qArrayServer::RecheckVisible(int direction) {
  lBof = false;
  lEof = false;
  if (!IsDeletedInScope() && IsDeletedRecord(nRecNo)) {
    dd_Skip(Usual(direction));
    return;
  }
  if (HasFilter()) {
    dd_UpdateRelations(Synchronize());
    if (!FilterPasses()) dd_Skip(Usual(direction));
  }
}

void qArrayServer::GoEof() {
  nRecNo = nLastRec + 1;
  lBof = nLastRec == 0;
  lEof = true;
}

void qArrayServer::GoTopOfFile() {
  dd_GoTop();
  lBof = true;
}

// ---- Workers ----

bool qArrayServer::dd_GoTop() {
  nRecNo = 1;
  if (nLastRec == 0) {
    lBof = true;
    lEof = true;
  } else {
    RecheckVisible(1);
  }
  return true;
}

bool qArrayServer::dd_GoBottom() {
  nRecNo = nLastRec;
  if (nLastRec == 0) {
    lBof = true;
    lEof = true;
    nRecNo = 1;
  } else {
    RecheckVisible(-1);
  }
  return true;
}

bool qArrayServer::dd_GoTo(const Usual& nRecord) {
  const int64_t wanted = nRecord.IsNumeric() ? ToInteger(nRecord) : 0;
  lBof = false;
  lEof = false;
  int64_t pos = wanted;
  if (pos <= 0) {
    pos = 1;
    lBof = true;
  }
  if (pos > nLastRec) {
    pos = static_cast<int64_t>(nLastRec) + 1;
    lEof = true;
  }
  nRecNo = static_cast<uint32_t>(pos);
  return wanted >= 1 && wanted <= nLastRec;
}

bool qArrayServer::dd_Skip(const Usual& nRecords) {
  int64_t n = nRecords.IsNumeric() ? ToInteger(nRecords) : 1;
  lBof = false;
  lEof = false;
  const bool showDeleted = IsDeletedInScope();
  if (n == 0) {
    if (nRecNo < 1 || nRecNo > nLastRec) {
      lEof = true;
      return true;
    }
    if (!showDeleted && IsDeletedRecord(nRecNo)) {
      dd_Skip(Usual(1));
      return true;
    }
    if (!HasFilter()) return true;
    dd_UpdateRelations(Synchronize());
    if (!FilterPasses()) dd_Skip(Usual(1));
    return true;
  }
  if (n > 0) {
    if (showDeleted && !HasFilter()) {
      const uint64_t target = uint64_t{nRecNo} + static_cast<uint64_t>(n);
      if (target > nLastRec) {
        GoEof();
      } else {
        nRecNo = static_cast<uint32_t>(target);
      }
      dd_UpdateRelations(Synchronize());
      return true;
    }
    // One visible record at a time.
    for (int64_t step = 0; step < n; ++step) {
      for (;;) {
        if (nRecNo >= nLastRec) {
          GoEof();
          dd_UpdateRelations(Synchronize());
          return true;
        }
        ++nRecNo;
        if (!showDeleted && IsDeletedRecord(nRecNo)) continue;
        dd_UpdateRelations(Synchronize());
        if (FilterPasses()) break;
      }
    }
    return true;
  }
  if (nRecNo > nLastRec) {
    // From end of file the last visible record is the first step back.
    dd_GoBottom();
    ++n;
    if (n == 0) return true;
  }
  if (showDeleted && !HasFilter()) {
    const int64_t target = static_cast<int64_t>(nRecNo) + n;
    if (target < 1) {
      GoTopOfFile();
    } else {
      nRecNo = static_cast<uint32_t>(target);
      dd_UpdateRelations(Synchronize());
    }
    return true;
  }
  for (int64_t step = n; step < 0; ++step) {
    for (;;) {
      if (nRecNo <= 1) {
        GoTopOfFile();
        return true;
      }
      --nRecNo;
      dd_UpdateRelations(Synchronize());
      if (!showDeleted && IsDeletedRecord(nRecNo)) continue;
      if (FilterPasses()) break;
    }
  }
  return true;
}

// ---- Public movement ----

bool qArrayServer::GoTop() {
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  return Guarded(kGoTop, Usual(false),
                 [this] {
                   // A selective child seeks the first record of its selection
                   // instead; that form arrives with selective relations.
                   const bool result = dd_GoTop();
                   Notify(NotifyGoTop);
                   return Usual(result);
                 })
      .AsLogic();
}

// ---- Status ----

bool qArrayServer::BoF() {
  if (!IsEmpty(oSelection)) {
    const int32_t status = IVarGet(oSelection, array_server::kSymStatus).AsLong();
    return status == -1 || status == -2;
  }
  return lBof;
}

bool qArrayServer::EoF() {
  if (!IsEmpty(oSelection)) {
    const int32_t status = IVarGet(oSelection, array_server::kSymStatus).AsLong();
    return status == 1 || status == -2;
  }
  return lEof;
}

bool qArrayServer::Deleted() { return !lEof && IsDeletedRecord(nRecNo); }

Usual qArrayServer::DeletedScope(const Usual& nScope) {
  if (!nScope.IsNumeric()) {
    ArgError("DeletedScope", 1, "numeric", Args(&nScope, 1));
    return nScope;
  }
  const int64_t scope = ToInteger(nScope);
  if (scope != nDeletedScope) {
    nDeletedScope = static_cast<int32_t>(scope);
    Notify(NotifyFileChange);
  }
  return nScope;
}

}  // namespace qds
