// qArrayServer: the record buffer and record-level editing: append and
// insert, delete and recall, pack and zap, commit and refresh, position
// snapshots, the lock methods and the read-only switch.
//
// Every change of the set of records keeps every order's key list right:
// the key upkeep runs through AddKeyEntry/DeleteKeyEntry (the work of
// OrderKeyAdd/OrderKeyDel), which renumber the entries of moved records when
// asked to (lShift). A failing key block or
// comparison is recorded by those methods themselves; the operation then
// completes its work and answers FALSE.
#include <algorithm>
#include <array>
#include <cstdint>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/framework/position_snapshot.h"
#include "host/runtime/array_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// A table holds at most this many records (Append refuses beyond).
constexpr uint32_t kMaxRecords = 0x0FFFFFFF;

Usual Number(uint32_t n) { return Usual(static_cast<int>(n)); }

// Collects the failures of a run of key-upkeep calls. Each guarded order
// call clears lErrorFlag on entry, so a failure of an early call would be
// hidden by the later ones; Finish sets the flag again so that ErrInfo
// shows the (last recorded) error to the caller of the editing operation.
class KeyUpkeep {
 public:
  explicit KeyUpkeep(qArrayServer& server) : server_(server) {}

  // A FALSE with the flag set is an error; a FALSE without it is an ordinary
  // answer (a FOR condition left the record out, the record had no entry).
  bool Check(bool ok) {
    if (!ok && server_.lErrorFlag) failed_ = true;
    return ok;
  }
  // The key of the current record in `order`; a failing key block counts.
  Usual Key(const Order& order) {
    Usual key = server_.OrderKeyValue(order);
    if (server_.lErrorFlag) failed_ = true;
    return key;
  }
  bool Finish(bool result) {
    if (!failed_) return result;
    server_.lErrorFlag = true;
    return false;
  }

 private:
  qArrayServer& server_;
  bool failed_ = false;
};

Ref<Array> BlankCopy(const qArrayServer& s) {
  return s.aBlankRecord ? AClone(*s.aBlankRecord) : NewArray(s.nFieldCount);
}

}  // namespace

void qArrayServer::RegisterEditingMessages(ClassDescriptor& c) {
  c.Method("Append", &Adapt<&qArrayServer::Append>,
           {"Append([nPosition])", "appends a blank record (or inserts it at a position) and goes there"});
  c.Method("Delete", &Adapt<&qArrayServer::Delete>,
           {"Delete([lRemove])", "deletes the current record (removes it with lRemove)"});
  c.Method("Recall", &Adapt<&qArrayServer::Recall>, {"Recall()", "undeletes the current record"});
  c.Method("RecallAll", &Adapt<&qArrayServer::RecallAll>, {"RecallAll()", "undeletes every record"});
  c.Method("Pack", &Adapt<&qArrayServer::Pack>, {"Pack()", "removes the deleted records"});
  c.Method("Zap", &Adapt<&qArrayServer::Zap>, {"Zap()", "removes every record"});
  c.Method("Commit", &Adapt<&qArrayServer::Commit>, {"Commit()", "writes the record buffer back into the data"});
  c.Method("Refresh", &Adapt<&qArrayServer::Refresh>, {"Refresh()", "drops the record buffer's changes"});
  c.Method("RecordSave", &Adapt<&qArrayServer::RecordSave>,
           {"RecordSave()", "a snapshot of the position, with those of the child servers"});
  c.Method("RecordRestore", &Adapt<&qArrayServer::RecordRestore>,
           {"RecordRestore(aSnapshot)", "goes back to a snapshot RecordSave made"});
  c.Method("RecordRelease", &Adapt<&qArrayServer::RecordRelease>,
           {"RecordRelease(aSnapshot)", "gives up a snapshot RecordSave made, in the child servers too"});
  c.Method("FLock", &Adapt<&qArrayServer::FLock>);
  c.Method("RLock", &Adapt<&qArrayServer::RLock>);
  c.Method("RLockVerify", &Adapt<&qArrayServer::RLockVerify>);
  c.Method("Unlock", &Adapt<&qArrayServer::Unlock>);
  c.Access("ReadOnly", &Adapt<static_cast<bool (qArrayServer::*)() const noexcept>(&qArrayServer::ReadOnly)>);
  c.Assign("ReadOnly", &Adapt<static_cast<Usual (qArrayServer::*)(const Usual&)>(&qArrayServer::ReadOnly)>);
}

// ---- Order upkeep of the editing operations ----

void qArrayServer::CacheKeyPosition(uint32_t order, int32_t position) {
  if (Order o = OrderAt(order); o.Valid()) o.SetKeyPosition(position);
}

void qArrayServer::EmptyOrderKeys() {
  for (uint32_t i = 1; i <= nOrderCount; ++i) {
    Order o = OrderAt(i);
    if (!o.Valid()) continue;
    o.Build({});
    o.SetKeyPosition(0);
  }
}

bool qArrayServer::PackOrderKeys() {
  // The new number of every record, 0 for those that go. Renumbering keeps
  // the sequence of the entries that stay (it preserves the order among
  // equal keys), so each key list is rebuilt from its own entries in one
  // pass instead of one renumbering pass per removed record.
  std::vector<uint32_t> renumbered(static_cast<size_t>(nLastRec) + 1, 0);
  uint32_t next = 0;
  for (uint32_t n = 1; n <= nLastRec; ++n)
    if (!IsDeletedRecord(n)) renumbered[n] = ++next;
  const uint32_t removed = nLastRec - next;
  KeyUpkeep upkeep(*this);
  for (uint32_t i = 1; i <= nOrderCount; ++i) {
    Order o = OrderAt(i);
    if (!o.Valid()) continue;
    std::vector<KeyEntry> entries = o.Keys().List().Entries();
    size_t kept = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
      const uint32_t from = entries[k].recno;
      // Entries beyond the table (none after a commit) move down as the
      // records before them went.
      const uint32_t to = from <= nLastRec ? renumbered[from] : from - removed;
      if (to == 0) continue;
      if (kept != k) entries[kept] = std::move(entries[k]);
      entries[kept++].recno = to;
    }
    entries.resize(kept);
    bool built = false;
    Usual recovered;
    if (Recover([&] { built = o.Build(std::move(entries)); }, &recovered) && built) continue;
    // The rebuild compares the keys again; a list whose keys cannot all be
    // compared (kept so by an error block that returned) still packs, one
    // record at a time. The failed rebuild left the list as it was.
    for (uint32_t n = nLastRec; n >= 1; --n)
      if (IsDeletedRecord(n)) upkeep.Check(DeleteKeyEntry(i, n, true));
  }
  return upkeep.Finish(true);
}

// ---- Append ----

bool qArrayServer::Append(const Usual& nPosition) {
  if (!nPosition.IsNil() && !nPosition.IsNumeric()) {
    ArgError("Append", 1, "numeric", Args(&nPosition, 1));
    return false;
  }
  if (!aData) return false;  // no table attached to append to
  if (!ConsentToMove() || nLastRec >= kMaxRecords) return false;
  Commit();
  const int64_t position = nPosition.IsNumeric() ? ToInteger(nPosition) : 0;
  const bool insert = position >= 1 && position <= static_cast<int64_t>(nLastRec);
  Ref<Array> record = BlankCopy(*this);
  if (insert) {
    const size_t at = static_cast<size_t>(position - 1);
    auto& items = aData->items;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(at, items.size())), Usual(record));
    aDeleted.insert(aDeleted.begin() + static_cast<std::ptrdiff_t>(std::min(at, aDeleted.size())), 0);
    ++nLastRec;
    nRecNo = static_cast<uint32_t>(position);
  } else {
    aData->items.push_back(Usual(record));
    aDeleted.push_back(0);
    ++nLastRec;
    nRecNo = nLastRec;
  }
  lEof = false;
  lBof = false;
  // The new record is current, so each key block sees the blank record.
  KeyUpkeep upkeep(*this);
  for (uint32_t i = 1; i <= nOrderCount; ++i) {
    const Order order = OrderAt(i);
    const Usual key = upkeep.Key(order);
    upkeep.Check(AddKeyEntry(order, key, nRecNo, insert));
  }
  // The current order's cached key position follows the new record, so that
  // the next Skip in the order starts from it rather than from the record
  // that was current before.
  if (nOrder != 0) CacheKeyPosition(nOrder, OrderKeyNoToRecord(Number(nOrder), Number(nRecNo)));
  const bool result = upkeep.Finish(true);
  NotifyMoved(NotifyAppend);
  if (insert) NotifyMoved(NotifyFileChange);
  // A client told may have started another guarded operation; the upkeep's
  // failure still belongs to this one.
  return upkeep.Finish(result);
}

// ---- Delete, Recall ----

bool qArrayServer::Delete(const Usual& lRemove) {
  if (!lRemove.IsNil() && !lRemove.IsLogic()) {
    ArgError("Delete", 1, "LOGIC", Args(&lRemove, 1));
    return false;
  }
  if (lReadOnly || lEof) return false;
  if (!aData || nRecNo < 1 || nRecNo > nLastRec) return false;
  // Deleted records that are permanently out of scope are removed instead of
  // flagged.
  const bool remove = lRemove.IsNil() ? (nDeletedScope != 0 && nDeletedScope != 1) : lRemove.AsLogic();
  if (!remove) {
    aDeleted[nRecNo - 1] = 1;
    Notify(NotifyDelete);
    return true;
  }
  const int64_t keyPosition = nOrder != 0 ? CurrentOrder().KeyPosition() : 0;
  KeyUpkeep upkeep(*this);
  for (uint32_t i = 1; i <= nOrderCount; ++i) upkeep.Check(DeleteKeyEntry(i, nRecNo, true));
  --nLastRec;
  if (nRecNo <= aDeleted.size()) aDeleted.erase(aDeleted.begin() + (nRecNo - 1));
  if (auto& items = aData->items; nRecNo <= items.size()) items.erase(items.begin() + (nRecNo - 1));
  // Pending edits of the removed record go with it.
  DropBuffer();
  lBufferChanged = false;
  if (nOrder != 0) {
    // Onto the entry that followed the removed one, or the last entry.
    // The count of the key list itself: with scopes the key count of the
    // order counts only the span inside them, while positions count from
    // the list's first entry.
    array_server::Suspension quiet(*this);
    const int64_t count = static_cast<int64_t>(CurrentOrder().KeyCount());
    SetOrderKeyNo(Usual::Integer(std::min(keyPosition, count)));
  } else if (nRecNo > nLastRec) {
    // The last record went: end of file, on the phantom record of the
    // shorter table, so that Skip(-1) lands on the new last record.
    nRecNo = nLastRec + 1;
    lEof = true;
    lBof = nLastRec == 0;
  }
  Notify(NotifyFileChange);
  return upkeep.Finish(true);
}

bool qArrayServer::Recall() {
  if (lReadOnly || lEof) return false;
  if (nRecNo < 1 || nRecNo > aDeleted.size()) return false;
  aDeleted[nRecNo - 1] = 0;
  Notify(NotifyRecordChange);
  return true;
}

bool qArrayServer::RecallAll() {
  if (lReadOnly) return false;
  std::fill(aDeleted.begin(), aDeleted.end(), 0);
  Notify(NotifyFileChange);
  return true;
}

// ---- Pack, Zap ----

bool qArrayServer::Pack() {
  if (lReadOnly) return false;
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  bool result = true;
  if (nOrderCount != 0) result = PackOrderKeys();
  // One compacting pass over the records keeps Pack linear in the table.
  uint32_t kept = 0;
  if (aData) {
    auto& items = aData->items;
    for (uint32_t n = 1; n <= nLastRec; ++n) {
      if (IsDeletedRecord(n)) continue;
      if (n - 1 < items.size()) {
        if (kept != n - 1) items[kept] = std::move(items[n - 1]);
      } else {
        // The caller shortened the shared array: keep the count right.
        if (kept < items.size()) items[kept] = Usual();
      }
      ++kept;
    }
    items.resize(kept);
  }
  nLastRec = kept;
  aDeleted.assign(kept, 0);
  // The record number stays, cut to the last record; an empty table stands
  // on its phantom record 1 (as GoTop leaves it), not on the non-record 0,
  // so that edits there key a valid record number.
  if (nRecNo > nLastRec) nRecNo = nLastRec == 0 ? 1 : nLastRec;
  lBof = nLastRec == 0;
  lEof = nLastRec == 0;
  const bool failed = !result;
  Notify(NotifyFileChange);
  if (failed) lErrorFlag = true;
  return result;
}

bool qArrayServer::Zap() {
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  // The caller's array keeps its records; the server no longer shares it.
  aData = NewArray();
  aDeleted.clear();
  nLastRec = 0;
  lBof = true;
  lEof = true;
  nRecNo = 0;
  EmptyOrderKeys();
  {
    array_server::Suspension quiet(*this);
    GoTop();
  }
  Notify(NotifyFileChange);
  return true;
}

// ---- The record buffer ----

bool qArrayServer::Commit() {
  if (lBufferChanged && aBuffer) {
    if (!lEof) {
      // Into the stored record array itself, so the caller's record sees
      // the edits.
      if (Array* record = StoredRecord(nRecNo)) {
        if (record != aBuffer.get()) {
          if (record->Size() < aBuffer->Size()) record->items.resize(aBuffer->Size());
          for (size_t i = 0; i < aBuffer->Size(); ++i) record->items[i] = aBuffer->items[i];
        }
      } else if (aData && nRecNo >= 1 && nRecNo <= aData->Size()) {
        // The caller replaced the record by a value that is no array.
        aData->items[nRecNo - 1] = Usual(aBuffer);
        aBuffer = Ref<Array>();
      }
    } else {
      // Edits of the phantom record are not stored; the keys they gave the
      // phantom's record number go again, and the current order stands at
      // its end of file once more.
      for (uint32_t i = 1; i <= nOrderCount; ++i) DeleteKeyEntry(i, nRecNo, false);
      if (nOrder != 0) CacheKeyPosition(nOrder, static_cast<int32_t>(CurrentOrder().KeyCount() + 1));
    }
  }
  DropBuffer();
  lBufferChanged = false;
  return true;
}

bool qArrayServer::Refresh() {
  if (!lBufferChanged) return true;
  DropBuffer();
  lBufferChanged = false;
  // The keys go back to those of the stored values (the phantom record has
  // none).
  KeyUpkeep upkeep(*this);
  for (uint32_t i = 1; i <= nOrderCount; ++i) {
    const Order order = OrderAt(i);
    upkeep.Check(DeleteKeyEntry(order, nRecNo, false));
    if (!lEof) {
      const Usual key = upkeep.Key(order);
      upkeep.Check(AddKeyEntry(order, key, nRecNo, false));
    }
  }
  if (nOrder != 0) {
    // The edits may have moved the record's entry; the cached position
    // follows it back.
    CacheKeyPosition(nOrder, lEof ? static_cast<int32_t>(CurrentOrder().KeyCount() + 1)
                                  : OrderKeyNoToRecord(Number(nOrder), Number(nRecNo)));
  }
  const bool result = upkeep.Finish(true);
  Notify(NotifyRecordChange);
  return upkeep.Finish(result);
}

// ---- Position snapshots ----

Usual qArrayServer::RecordSave() { return position_snapshot::Take(Number(nRecNo), lBof, lEof, Children()); }

bool qArrayServer::RecordRestore(const Usual& aSnapshot) {
  position_snapshot::Position saved;
  if (!position_snapshot::Own(aSnapshot, &saved)) {
    ArgError("RecordRestore", 1, "a position snapshot made by RecordSave", Args(&aSnapshot, 1));
    return false;
  }
  const Usual snapshot = aSnapshot;  // a child restored may drop the caller's copy
  array_server::Suspension quiet(*this);
  // The guarded movement; with notifications suspended nobody vetoes it.
  const bool result = GoTo(saved.recNo);
  if (!result) return false;
  lBof = saved.bof;
  lEof = saved.eof;
  position_snapshot::RestoreChildren(snapshot);
  return result;
}

bool qArrayServer::RecordRelease(const Usual& aSnapshot) {
  position_snapshot::ReleaseChildren(aSnapshot);
  return true;
}

// ---- Locks and read-only ----

bool qArrayServer::FLock() { return true; }
bool qArrayServer::RLock(const Usual&) { return true; }
bool qArrayServer::RLockVerify() { return true; }
bool qArrayServer::Unlock() { return true; }

Usual qArrayServer::ReadOnly(const Usual& value) {
  lReadOnly = value.IsLogic() && value.AsLogic();
  return value;
}

}  // namespace qds
