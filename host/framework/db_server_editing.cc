// DBServer: appending, deleting and recalling, Pack, Zap, Commit, Refresh,
// locks and record information.
//
// A change to a record of a shared table needs the record locked: the
// deletion flag is changed under the lock the program or the concurrency
// mode holds, or under one taken for the change alone (WithRecordLock).
#include "host/framework/db_server.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {

using db_server::AreaScope;

namespace {

// Changes the table and its locks through one frame: the operation runs under a guard with its own
// symbol, settles the current record with LeaveRecord or PrepareMove, then calls the work area
// while an AreaScope is alive. Where a notice follows, it is sent after that scope has closed, so
// clients run with the previous area selected again. A failed work-area call is recorded on the
// server and answered with FALSE. FLock and Unlock keep fileLocked_ in step with the table lock,
// and WithRecordLock reads it to decide whether a record needs a lock of its own.
const Symbol kAppend("Append");
const Symbol kDelete("Delete");
const Symbol kRecall("Recall");
const Symbol kPack("Pack");
const Symbol kZap("Zap");
const Symbol kCommit("Commit");
const Symbol kRefresh("Refresh");
const Symbol kUnlock("Unlock");
const Symbol kRLock("RLock");
const Symbol kFLock("FLock");

// Only a logic FALSE counts. NIL or a number is not false, so Append called without an argument
// releases locks.
bool IsFalse(const Usual& u) noexcept { return u.IsLogic() && !u.AsLogic(); }

}  // namespace

// Asks the selected area, so the caller must already hold an AreaScope, as ChangeFlags does for
// WithRecordLock. A failed query reads as not locked, which makes WithRecordLock try to take the
// lock itself.
bool DBServer::RecordLockedHere(uint32_t recNo) {
  Usual locked;
  return VODBRecordInfo(DBRI_LOCKED, Usual::Integer(recNo), &locked) && locked.IsLogic() && locked.AsLogic();
}

bool DBServer::Append(const Usual& lReleaseLocks) {
  const bool release = !IsFalse(lReleaseLocks);
  return Moved(kAppend, NotifyAppend, nullptr, [release] { return VODBAppend(release); });
}

bool DBServer::Delete(const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  return ChangeFlags(kDelete, &VODBDelete, NotifyDelete, uFor, uWhile, uScope, false);
}

// The final TRUE is what separates this from Delete without arguments: the three NILs alone would
// mean the current record only.
bool DBServer::DeleteAll() { return ChangeFlags(kDelete, &VODBDelete, NotifyDelete, Usual(), Usual(), Usual(), true); }

bool DBServer::Recall(const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  // The notice passed here serves the single-record path; a walk over a scope sends
  // NotifyFileChange instead.
  return ChangeFlags(kRecall, &VODBRecall, NotifyRecordChange, uFor, uWhile, uScope, false);
}

bool DBServer::RecallAll() {
  return ChangeFlags(kRecall, &VODBRecall, NotifyRecordChange, Usual(), Usual(), Usual(), true);
}

bool DBServer::ChangeFlags(Symbol op, bool (*change)(), int notice, const Usual& uFor, const Usual& uWhile,
                           const Usual& uScope, bool all) {
  return GuardedTest(op, [&] {
    if (!all && uFor.IsNil() && uWhile.IsNil() && uScope.IsNil()) {
      // The record stays current, so no consent to move is asked, unlike the walk below.
      if (!LeaveRecord()) return false;
      {
        const AreaScope area(*this);
        if (!WithRecordLock(op, change)) return false;
      }
      Notify(notice);
      return true;
    }
    // A walk over the scope: a move, which goes back to the record it
    // started on.
    if (!PrepareMove()) return false;
    // Conditions given as text are compiled here, before any record is touched. A numeric uScope
    // becomes a count held at zero or above: 5 gives nNext 5, -3 gives 0.
    DbScope scope = ScopeOf(uFor, uWhile, uScope);
    bool changed = true;
    {
      const AreaScope area(*this);
      const Usual start = Usual::Integer(VODBRecno());
      // The block captures locals by reference, so it must not be kept beyond this call.
      const Usual block = MakeBlock([&](Args) {
        // A record that fails does not ask the walk to stop, as the block returns NIL either way.
        // If record 2 of 1 to 3 is locked elsewhere, 1 and 3 can still be changed and the result
        // is FALSE. With several failures, uErrorInfo keeps the last.
        if (!WithRecordLock(op, change)) changed = false;
        return Usual();
      });
      if (!VODBEval(block, scope)) {
        RecordAreaError(op);
        changed = false;
      }
      // Reached after a failed walk too, so the server does not stay on the record where the walk
      // broke off.
      VODBGoto(start);
    }
    dd_ProcessConcurrency(Usual(false));
    // Sent even when changed is FALSE, since some records may have been altered before or after
    // the failure.
    Notify(NotifyFileChange);
    return changed;
  });
}

bool DBServer::Pack() {
  return GuardedTest(kPack, [&] {
    if (!PrepareMove()) return false;
    {
      const AreaScope area(*this);
      if (!VODBPack()) {
        RecordAreaError(kPack);
        return false;
      }
      // Packing removes deleted records and renumbers the rest, so an old record number could name
      // another record; the top is the position chosen instead.
      VODBGoTop();
    }
    dd_ProcessConcurrency(Usual(false));
    Notify(NotifyFileChange);
    return true;
  });
}

bool DBServer::Zap() {
  return GuardedTest(kZap, [&] {
    if (!PrepareMove()) return false;
    {
      const AreaScope area(*this);
      // On failure neither the move to the top nor the notice takes place.
      if (!VODBZap()) {
        RecordAreaError(kZap);
        return false;
      }
      VODBGoTop();
    }
    Notify(NotifyFileChange);
    return true;
  });
}

bool DBServer::Commit() {
  return GuardedTest(kCommit, [&] {
    // Held edits must reach the work area first, or the commit would leave them out.
    if (!LeaveRecord()) return false;
    const AreaScope area(*this);
    if (!VODBCommit()) {
      RecordAreaError(kCommit);
      return false;
    }
    return true;
  });
}

bool DBServer::Refresh() {
  return GuardedTest(kRefresh, [&] {
    // There is no LeaveRecord here, in contrast to Commit: held edits are not written before the
    // record is read again.
    dd_InitRecordBuf();
    {
      const AreaScope area(*this);
      if (!VODBSkip(0)) {
        RecordAreaError(kRefresh);
        return false;
      }
    }
    Notify(NotifyRecordChange);
    return true;
  });
}

bool DBServer::Unlock(const Usual& uRecord) {
  return GuardedTest(kUnlock, [&] {
    // Comes before the unlock so that held edits are written while the lock still covers them.
    if (!LeaveRecord()) return false;
    const AreaScope area(*this);
    if (!VODBUnlock(uRecord)) {
      RecordAreaError(kUnlock);
      return false;
    }
    // NIL gives up every lock, so both notes of held locks are reset. With a record number only a
    // match resets stableRecNo_: if it is 12, Unlock(12) clears it and Unlock(7) leaves it.
    if (uRecord.IsNil()) {
      fileLocked_ = false;
      stableRecNo_ = 0;
    } else if (uRecord.IsNumeric() && ToInteger(uRecord) == stableRecNo_) {
      stableRecNo_ = 0;
    }
    return true;
  });
}

bool DBServer::RLock(const Usual& uRecord) {
  return GuardedTest(kRLock, [&] {
    const AreaScope area(*this);
    // For a closed table AreaScope has selected a free area; testing here reports EG_NOTABLE
    // rather than a misleading lock failure.
    if (!Used()) {
      RecordFailure(EG_NOTABLE, "DBServer: the table is not open", kRLock);
      return false;
    }
    if (!VODBRlock(uRecord)) {
      RecordFailure(EG_LOCK,
                    "DBServer: record " + (uRecord.IsNil() ? std::to_string(VODBRecno()) : AsString(uRecord)) +
                        " is locked elsewhere",
                    kRLock);
      return false;
    }
    return true;
  });
}

bool DBServer::FLock() {
  return GuardedTest(kFLock, [&] {
    const AreaScope area(*this);
    if (!Used()) {
      RecordFailure(EG_NOTABLE, "DBServer: the table is not open", kFLock);
      return false;
    }
    if (!VODBFlock()) {
      RecordFailure(EG_LOCK, "DBServer: the table is locked elsewhere", kFLock);
      return false;
    }
    // From now on WithRecordLock takes no record locks, until Unlock with NIL resets this.
    fileLocked_ = true;
    return true;
  });
}

Usual DBServer::RecordInfo(const Usual& nKind, const Usual& uRecID, const Usual&) {
  // A negative kind is turned away before the unsigned cast, which would make -1 into 4294967295.
  // Failures answer NIL and record no error here.
  if (!nKind.IsNumeric() || ToInteger(nKind) < 0) return Usual();
  const AreaScope area(*this);
  Usual value;
  return VODBRecordInfo(static_cast<uint32_t>(ToInteger(nKind)), uRecID, &value) ? value : Usual();
}

// ---- Registration ----

void DBServer::RegisterEditingMessages(ClassDescriptor& c) {
  c.Method("Append", &Adapt<&DBServer::Append>);
  c.Method("Delete", &Adapt<&DBServer::Delete>);
  c.Method("DeleteAll", &Adapt<&DBServer::DeleteAll>);
  c.Method("Recall", &Adapt<&DBServer::Recall>);
  c.Method("RecallAll", &Adapt<&DBServer::RecallAll>);
  c.Method("Pack", &Adapt<&DBServer::Pack>);
  c.Method("Zap", &Adapt<&DBServer::Zap>);
  c.Method("Commit", &Adapt<&DBServer::Commit>);
  c.Method("Refresh", &Adapt<&DBServer::Refresh>);
  c.Method("Unlock", &Adapt<&DBServer::Unlock>);
  c.Method("RLock", &Adapt<&DBServer::RLock>);
  c.Method("FLock", &Adapt<&DBServer::FLock>);
  c.Method("RecordInfo", &Adapt<&DBServer::RecordInfo>);
}

}  // namespace qds
