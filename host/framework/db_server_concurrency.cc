// DBServer: the concurrency modes.
//
// The locks a mode takes are those of a shared table that can be written;
// on an exclusive or read-only table no other process can change what the
// server shows, and every mode reduces to writing through. Stable mode
// remembers the record it locked (stableRecNo_) so that it releases only
// that one when the server moves; repeatable mode keeps every lock until
// Unlock or a change of mode; file mode holds the file lock (fileLocked_).
//
// Optimistic mode holds the edits of the current record (heldValues_) with
// the record's values as they were when the first edit was held
// (heldOriginal_). On a shared table writing them takes the record lock
// (unless the server holds it or the file lock), checks under it that
// no other process changed the record in the meantime, writes and commits
// the record, and releases the lock. A conflict or a lock held elsewhere is
// recorded and keeps the edits held: the move that wanted to leave the
// record answers FALSE, and Refresh gives the edits up.
#include <string>

#include "host/framework/db_server.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {

using db_server::AreaScope;

namespace {

const Symbol kConcurrencyControl("ConcurrencyControl");
const Symbol kProcessConcurrency("__ProcessConcurrency");
const Symbol kOptimisticFlush("__OptimisticFlush");

// A mode from a number 0..4 or its symbol; -1 for anything else.
int32_t ModeOf(const Usual& uMode) {
  if (uMode.IsNumeric()) {
    const int64_t n = ToInteger(uMode);
    return n >= CCNONE && n <= CCFILE ? static_cast<int32_t>(n) : -1;
  }
  if (!uMode.IsSymbol()) return -1;
  static const Symbol kNames[] = {Symbol("CCNONE"), Symbol("CCOPTIMISTIC"), Symbol("CCSTABLE"), Symbol("CCREPEATABLE"),
                                  Symbol("CCFILE")};
  for (int32_t i = 0; i < 5; ++i)
    if (uMode.AsSymbol() == kNames[i]) return i;
  return -1;
}

}  // namespace

bool DBServer::LeaveRecord() {
  dd_NotifyBufferFlush();
  if (lCCPendingChanges) dd_OptimisticFlush();
  return !lCCPendingChanges;
}

Usual DBServer::SetConcurrencyControl(const Usual& uMode) {
  ClearError();
  const int32_t mode = ModeOf(uMode);
  if (mode < 0) {
    RecordFailure(EG_ARG, "DBServer: no concurrency mode " + AsString(uMode), kConcurrencyControl);
    return uMode;
  }
  if (!LeaveRecord()) return uMode;
  dd_ClearLocks();
  nCCMode = mode;
  dd_SetupLocks();
  return uMode;
}

bool DBServer::dd_ProcessConcurrency(const Usual& lRecord) {
  if (!lShared || lReadOnly || nCCMode < CCSTABLE || !Used()) return true;
  const bool record = lRecord.IsLogic() && lRecord.AsLogic();
  const AreaScope area(*this);
  if (nCCMode == CCFILE) {
    if (fileLocked_) return true;
    if (VODBFlock()) {
      fileLocked_ = true;
      return true;
    }
    if (record) RecordFailure(EG_LOCK, "DBServer: the table is locked elsewhere", kProcessConcurrency);
    return false;
  }
  const uint32_t recNo = VODBEof() ? 0 : VODBRecno();
  if (nCCMode == CCSTABLE) {
    if (recNo == stableRecNo_) return true;
    if (stableRecNo_ != 0) VODBUnlock(Usual::Integer(stableRecNo_));
    stableRecNo_ = 0;
  }
  if (recNo == 0 || RecordLockedHere(recNo)) {
    if (nCCMode == CCSTABLE) stableRecNo_ = recNo;
    return true;
  }
  if (!VODBRlock(Usual::Integer(recNo))) {
    if (record) {
      RecordFailure(EG_LOCK, "DBServer: record " + std::to_string(recNo) + " is locked elsewhere", kProcessConcurrency);
    }
    return false;
  }
  if (nCCMode == CCSTABLE) stableRecNo_ = recNo;
  return true;
}

bool DBServer::dd_SetupLocks() { return dd_ProcessConcurrency(Usual(true)); }

bool DBServer::dd_ClearLocks() {
  if (!Used()) return true;
  const AreaScope area(*this);
  if (nCCMode == CCSTABLE && stableRecNo_ != 0) VODBUnlock(Usual::Integer(stableRecNo_));
  if (nCCMode == CCREPEATABLE || (nCCMode == CCFILE && fileLocked_)) VODBUnlock(Usual());
  stableRecNo_ = 0;
  if (nCCMode == CCFILE) fileLocked_ = false;
  return true;
}

void DBServer::dd_OptimisticFlush() {
  if (!lCCPendingChanges) return;
  const AreaScope area(*this);
  // The area may have been moved by other code since the edits were held.
  const uint32_t current = VODBRecno();
  const uint32_t held = heldRecNo_;
  const bool away = current != held;
  if (away) VODBGoto(Usual::Integer(held));
  if (!lShared || fileLocked_ || RecordLockedHere(held)) {
    dd_OptimisticFlushNoLock();
  } else if (dd_RLockVerify()) {
    dd_OptimisticFlushNoLock();
    VODBUnlock(Usual::Integer(held));
  }
  if (away) VODBGoto(Usual::Integer(current));
}

void DBServer::dd_OptimisticFlushNoLock() {
  if (!lCCPendingChanges) return;
  const AreaScope area(*this);
  for (uint32_t pos = 1; pos <= heldValues_.size(); ++pos) {
    const Usual& value = heldValues_[pos - 1];
    if (value.IsNil()) continue;
    if (!VODBFieldPut(pos, value)) {
      RecordAreaError(kOptimisticFlush);
      return;
    }
  }
  // Written to the file before the lock goes, so that the next process to
  // lock the record reads these values.
  if (!VODBCommit()) {
    RecordAreaError(kOptimisticFlush);
    return;
  }
  dd_InitRecordBuf();
}

bool DBServer::dd_RLockVerify() {
  const AreaScope area(*this);
  const uint32_t recNo = VODBRecno();
  if (!VODBRlock(Usual::Integer(recNo))) {
    RecordFailure(EG_LOCK, "DBServer: record " + std::to_string(recNo) + " is locked elsewhere", kOptimisticFlush);
    return false;
  }
  if (!lCCPendingChanges || recNo != heldRecNo_) return true;
  // Read again under the lock: the file has what other processes wrote.
  VODBGoto(Usual::Integer(recNo));
  for (uint32_t pos = 1; pos <= heldOriginal_.size(); ++pos) {
    Usual now;
    if (!VODBFieldGet(pos, &now) || !ExactEquals(now, heldOriginal_[pos - 1])) {
      VODBUnlock(Usual::Integer(recNo));
      RecordFailure(
          EG_LOCK,
          "DBServer: record " + std::to_string(recNo) + " was changed by another process after it was edited here",
          kOptimisticFlush);
      return false;
    }
  }
  return true;
}

void DBServer::dd_InitRecordBuf() {
  heldValues_.clear();
  heldOriginal_.clear();
  heldRecNo_ = 0;
  lCCPendingChanges = false;
}

// ---- Registration ----

void DBServer::RegisterConcurrencyMessages(ClassDescriptor& c) {
  c.Access("ConcurrencyControl", &Adapt<&DBServer::ConcurrencyControl>);
  c.Assign("ConcurrencyControl", &Adapt<&DBServer::SetConcurrencyControl>);
  c.Method("__ProcessConcurrency", &Adapt<&DBServer::dd_ProcessConcurrency>);
  c.Method("__SetupLocks", &Adapt<&DBServer::dd_SetupLocks>);
  c.Method("__ClearLocks", &Adapt<&DBServer::dd_ClearLocks>);
  c.Method("__OptimisticFlush", &Adapt<&DBServer::dd_OptimisticFlush>);
  c.Method("__OptimisticFlushNoLock", &Adapt<&DBServer::dd_OptimisticFlushNoLock>);
  c.Method("__RLockVerify", &Adapt<&DBServer::dd_RLockVerify>);
  c.Method("__InitRecordBuf", &Adapt<&DBServer::dd_InitRecordBuf>);
}

}  // namespace qds
