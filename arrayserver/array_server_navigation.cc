// qArrayServer: moving the record pointer.
//
// The workers (dd_GoTop, dd_GoBottom, dd_Skip, dd_GoTo) move in natural
// record order or along the current order's key list, passing over records
// that the deleted scope, the order's scopes or the filter hide, and keep the
// children in step (sync) after each record they consider. In an order the
// position is nKeyPosition of the current order; stepping reads the key list
// through its cursor, so a Skip(1) costs O(1) and a jump O(log n).
//
// The public movements (GoTop, GoBottom, Skip, GoTo) ask for consent,
// commit, move with a worker inside the guarded region, let a selection
// (selective child) recompute its status and notify.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "arrayserver/selection_steps.h"
#include "arrayserver/value_step.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

const Symbol kGoTop("GOTOP");
const Symbol kGoBottom("GOBOTTOM");
const Symbol kSkip("SKIP");
const Symbol kGoTo("GOTO");
using selection_steps::SetStatus;
using selection_steps::Status;
using selection_steps::Update;
using selection_steps::Value;

// The skip count: NIL (or anything not numeric) is 1.
int64_t SkipCount(const Usual& nRecords) { return nRecords.IsNumeric() ? array_server::RecordCount(nRecords) : 1; }

}  // namespace

void qArrayServer::RegisterNavigationMessages(ClassDescriptor& c) {
  c.Method("GoTop", &Adapt<&qArrayServer::GoTop>, {"GoTop()", "goes to the first visible record"});
  c.Method("GoBottom", &Adapt<&qArrayServer::GoBottom>, {"GoBottom()", "goes to the last visible record"});
  c.Method("Skip", &Adapt<&qArrayServer::Skip>,
           {"Skip([nRecords])", "moves by visible records (1 when not given, back when negative)"});
  c.Method("GoTo", &Adapt<&qArrayServer::GoTo>, {"GoTo(nRecord)", "goes to a record by its number"});
  c.Method("__GoTop", &Adapt<&qArrayServer::dd_GoTop>);
  c.Method("__GoBottom", &Adapt<&qArrayServer::dd_GoBottom>);
  c.Method("__Skip", &Adapt<&qArrayServer::dd_Skip>);
  c.Method("__GoTo", &Adapt<&qArrayServer::dd_GoTo>);
  c.Access("BoF", &Adapt<&qArrayServer::BoF>, {"BoF", "TRUE after moving before the first record"});
  c.Access("EoF", &Adapt<&qArrayServer::EoF>, {"EoF", "TRUE at the end of file"});
  c.Access("RecNo", &Adapt<&qArrayServer::RecNo>, {"RecNo", "the current record number"});
  c.Assign("RecNo", &Adapt<&qArrayServer::SetRecNo>);
  c.Access("LastRec", &Adapt<&qArrayServer::LastRec>, {"LastRec", "the number of records, deleted ones too"});
  c.Access("RecCount", &Adapt<&qArrayServer::RecCount>, {"RecCount", "the number of records"});
  c.Access("Deleted", &Adapt<&qArrayServer::Deleted>, {"Deleted", "TRUE when the current record is deleted"});
  c.Method("IsDeletedInScope", &Adapt<&qArrayServer::IsDeletedInScope>);
  c.Access("DeletedScope",
           &Adapt<static_cast<int32_t (qArrayServer::*)() const noexcept>(&qArrayServer::DeletedScope)>);
  c.Assign("DeletedScope", &Adapt<static_cast<Usual (qArrayServer::*)(const Usual&)>(&qArrayServer::DeletedScope)>);
  c.Access("Filter", &Adapt<&qArrayServer::Filter>);
  c.Assign("Filter", &Adapt<&qArrayServer::SetFilterText>);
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
// when the candidate is hidden. In an order the candidate's key is tested
// against both scopes as well, so that GoTop without a top scope still ends
// at end of file when every key lies after the bottom scope.
void qArrayServer::RecheckVisible(int direction) {
  lBof = false;
  lEof = false;
  if (!IsDeletedInScope() && IsDeletedRecord(nRecNo)) {
    dd_Skip(Usual(direction));
    return;
  }
  if (const Order order = CurrentOrder(); order.Valid()) {
    const Usual key = order.Keys().KeyAt(static_cast<size_t>(order.KeyPosition()));
    if (order.BeforeTop(key) || order.AfterBottom(key)) {
      dd_Skip(Usual(direction));
      return;
    }
  }
  if (HasFilter()) {
    dd_UpdateRelations(array_server::SynchronizeMode());
    if (!FilterPasses()) dd_Skip(Usual(direction));
  }
}

void qArrayServer::GoEof() {
  nRecNo = nLastRec + 1;
  lEof = true;
  if (const Order order = CurrentOrder(); order.Valid()) {
    order.SetKeyPosition(static_cast<int64_t>(order.KeyCount()) + 1);
    lBof = order.KeyCount() == 0;
  } else {
    lBof = nLastRec == 0;
  }
}

void qArrayServer::GoTopOfFile() {
  dd_GoTop();
  lBof = true;
}

namespace {

// A walk in key order reads records out of memory order, and each read is a
// chain of dependent cache misses: the record's slot in aData, the record
// array, its items, a string. A step to key position `pos` starts those
// loads for the records ahead in the direction of the walk, one link of the
// chain per record and step, so that each link was asked for a step before
// it is followed. Only addresses are computed; nothing is changed.
void ReadAhead(const Ref<Array>& data, const OrderKeys& keys, int64_t pos, int64_t direction) {
  if (!data) return;
  std::array<uint32_t, 4> ahead{};
  const size_t count = keys.RecNosAfter(static_cast<size_t>(pos), direction, ahead);
  // Link k of the chain for the record k + 1 entries ahead.
  const auto slotOf = [&](size_t k) -> const Usual* {
    const uint32_t rec = k < count ? ahead[k] : 0;
    return rec >= 1 && rec <= data->Size() ? &data->items[rec - 1] : nullptr;
  };
  if (const Usual* slot = slotOf(3)) __builtin_prefetch(slot);
  if (const Usual* slot = slotOf(2))
    if (const Array* record = slot->AsArray()) __builtin_prefetch(record);
  if (const Usual* slot = slotOf(1))
    if (const Array* record = slot->AsArray(); record && !record->items.empty())
      __builtin_prefetch(record->items.data());
  if (const Usual* slot = slotOf(0))
    if (const Array* record = slot->AsArray())
      for (const Usual& item : record->items)
        if (item.IsString()) __builtin_prefetch(item.AsString().data());
}

// Brings the cached key position back to the current record when something
// outside the order code changed the key list under it (an entry added
// ahead of it, the keys of a committed phantom record removed). A record
// without an entry keeps position 0; the phantom record without one stands
// at end of file.
void RealignKeyPosition(const qArrayServer& s, const Order& order) {
  const int64_t pos = order.KeyPosition();
  const size_t count = order.KeyCount();
  if (pos >= 1 && static_cast<size_t>(pos) <= count && order.Keys().RecNoAt(static_cast<size_t>(pos)) == s.nRecNo)
    return;
  const size_t found = s.nRecNo >= 1 ? order.Keys().PositionOf(s.nRecNo) : 0;
  if (found != 0) {
    order.SetKeyPosition(static_cast<int64_t>(found));
  } else if (s.nRecNo < 1 || s.nRecNo > s.nLastRec) {
    order.SetKeyPosition(static_cast<int64_t>(count) + 1);
  } else {
    order.SetKeyPosition(0);
  }
}

}  // namespace

// ---- Workers ----

bool qArrayServer::dd_GoTop() {
  if (const Order order = CurrentOrder(); order.Valid()) {
    if (order.KeyCount() == 0) {
      order.SetKeyPosition(1);
      nRecNo = nLastRec + 1;
      lBof = true;
      lEof = true;
    } else if (order.HasTopScope()) {
      dd_Seek(order.TopScope(), Usual(true), Usual());
    } else {
      order.SetKeyPosition(1);
      nRecNo = order.Keys().RecNoAt(1);
      RecheckVisible(1);
    }
    return true;
  }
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
  if (const Order order = CurrentOrder(); order.Valid()) {
    const size_t count = order.KeyCount();
    if (count == 0) {
      order.SetKeyPosition(1);
      nRecNo = nLastRec + 1;
      lBof = true;
      lEof = true;
    } else if (order.HasBottomScope()) {
      dd_Seek(order.BottomScope(), Usual(true), Usual(true));
    } else {
      order.SetKeyPosition(static_cast<int64_t>(count));
      nRecNo = order.Keys().RecNoAt(count);
      RecheckVisible(-1);
    }
    return true;
  }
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
  lBof = false;
  lEof = false;
  if (const Order order = CurrentOrder(); order.Valid()) {
    const int32_t pos = OrderKeyNoToRecord(Usual(static_cast<int>(nOrder)), nRecord);
    if (pos > 0) {
      order.SetKeyPosition(pos);
      nRecNo = order.Keys().RecNoAt(static_cast<size_t>(pos));
      return true;
    }
    order.SetKeyPosition(static_cast<int64_t>(order.KeyCount()) + 1);
    nRecNo = nLastRec + 1;
    lEof = true;
    return false;
  }
  const int64_t wanted = nRecord.IsNumeric() ? ToInteger(nRecord) : 0;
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
  int64_t n = SkipCount(nRecords);
  lBof = false;
  lEof = false;
  const bool showDeleted = IsDeletedInScope();
  const Order order = CurrentOrder();
  if (order.Valid()) RealignKeyPosition(*this, order);
  const OrderKeys* keys = order.Valid() ? &order.Keys() : nullptr;

  if (n == 0) {
    const bool recordOutside = nRecNo < 1 || nRecNo > nLastRec;
    const int64_t pos = keys ? order.KeyPosition() : 0;
    const bool keyOutside = !keys || pos < 1 || static_cast<size_t>(pos) > keys->Count();
    if (recordOutside && keyOutside) {
      lEof = true;
      return true;
    }
    if (!showDeleted && IsDeletedRecord(nRecNo)) {
      dd_Skip(Usual(1));
      return true;
    }
    if (!keyOutside) {
      const Usual key = keys->KeyAt(static_cast<size_t>(pos));
      if (order.BeforeTop(key) || order.AfterBottom(key)) {
        dd_Skip(Usual(1));
        return true;
      }
    }
    if (!HasFilter()) return true;
    dd_UpdateRelations(array_server::SynchronizeMode());
    if (!FilterPasses()) dd_Skip(Usual(1));
    return true;
  }

  if (n > 0) {
    if (showDeleted && !HasFilter()) {
      if (keys) {
        const int64_t target = order.KeyPosition() + n;
        if (target > static_cast<int64_t>(keys->Count()) ||
            (order.HasBottomScope() && order.AfterBottom(keys->KeyAt(static_cast<size_t>(target))))) {
          GoEof();
        } else {
          order.SetKeyPosition(target);
          nRecNo = keys->RecNoAt(static_cast<size_t>(target));
          if (n == 1 && std::exchange(fieldRead_, false)) ReadAhead(aData, *keys, target, 1);
        }
      } else {
        const uint64_t target = uint64_t{nRecNo} + static_cast<uint64_t>(n);
        if (target > nLastRec) {
          GoEof();
        } else {
          nRecNo = static_cast<uint32_t>(target);
        }
      }
      dd_UpdateRelations(array_server::SynchronizeMode());
      return true;
    }
    // One visible record at a time.
    for (int64_t step = 0; step < n; ++step) {
      if (keys) {
        int64_t pos = std::max<int64_t>(order.KeyPosition(), 0);
        for (;;) {
          ++pos;
          // User code (sync, filter) may change the list: read the count anew.
          if (pos > static_cast<int64_t>(keys->Count())) {
            GoEof();
            dd_UpdateRelations(array_server::SynchronizeMode());
            return true;
          }
          const uint32_t rec = keys->RecNoAt(static_cast<size_t>(pos));
          if (showDeleted) {
            if (order.AfterBottom(keys->KeyAt(static_cast<size_t>(pos)))) {
              GoEof();
              return true;
            }
            order.SetKeyPosition(pos);
            nRecNo = rec;
            dd_UpdateRelations(array_server::SynchronizeMode());
          } else {
            order.SetKeyPosition(pos);
            nRecNo = rec;
            dd_UpdateRelations(array_server::SynchronizeMode());
            if (order.AfterBottom(keys->KeyAt(static_cast<size_t>(pos)))) {
              GoEof();
              return true;
            }
            if (IsDeletedRecord(rec)) continue;
          }
          if (FilterPasses()) break;
        }
      } else {
        for (;;) {
          if (nRecNo >= nLastRec) {
            GoEof();
            dd_UpdateRelations(array_server::SynchronizeMode());
            return true;
          }
          ++nRecNo;
          if (!showDeleted && IsDeletedRecord(nRecNo)) continue;
          dd_UpdateRelations(array_server::SynchronizeMode());
          if (FilterPasses()) break;
        }
      }
    }
    return true;
  }

  // In an order, end of file is the position past the last key: a key may
  // name a record beyond the table (OrderKeyAdd takes any number), and
  // taking that record for end of file would go back to it for ever.
  if (keys ? order.KeyPosition() > static_cast<int64_t>(keys->Count()) : nRecNo > nLastRec) {
    // From end of file the last visible record is the first step back.
    dd_GoBottom();
    ++n;
    if (n == 0) return true;
    // When GoBottom found nothing visible it left the flags of end of file;
    // the candidates stepped to next are records, whose fields the filter
    // must read, not the phantom's.
    lBof = false;
    lEof = false;
  }
  if (showDeleted && !HasFilter()) {
    if (keys) {
      const int64_t target = order.KeyPosition() + n;
      if (target < 1 || (order.HasTopScope() && order.BeforeTop(keys->KeyAt(static_cast<size_t>(target))))) {
        GoTopOfFile();
      } else {
        order.SetKeyPosition(target);
        nRecNo = keys->RecNoAt(static_cast<size_t>(target));
        if (n == -1 && std::exchange(fieldRead_, false)) ReadAhead(aData, *keys, target, -1);
        dd_UpdateRelations(array_server::SynchronizeMode());
      }
    } else {
      const int64_t target = static_cast<int64_t>(nRecNo) + n;
      if (target < 1) {
        GoTopOfFile();
      } else {
        nRecNo = static_cast<uint32_t>(target);
        dd_UpdateRelations(array_server::SynchronizeMode());
      }
    }
    return true;
  }
  for (int64_t step = n; step < 0; ++step) {
    if (keys) {
      int64_t pos = std::min<int64_t>(order.KeyPosition(), static_cast<int64_t>(keys->Count()) + 1);
      for (;;) {
        --pos;
        if (pos < 1) {
          GoTopOfFile();
          return true;
        }
        const uint32_t rec = keys->RecNoAt(static_cast<size_t>(pos));
        order.SetKeyPosition(pos);
        nRecNo = rec;
        dd_UpdateRelations(array_server::SynchronizeMode());
        if (order.BeforeTop(keys->KeyAt(static_cast<size_t>(pos)))) {
          GoTopOfFile();
          return true;
        }
        if (!showDeleted && IsDeletedRecord(rec)) continue;
        if (FilterPasses()) break;
      }
    } else {
      for (;;) {
        if (nRecNo <= 1) {
          GoTopOfFile();
          return true;
        }
        --nRecNo;
        dd_UpdateRelations(array_server::SynchronizeMode());
        if (!showDeleted && IsDeletedRecord(nRecNo)) continue;
        if (FilterPasses()) break;
      }
    }
  }
  return true;
}

// ---- Public movement ----

bool qArrayServer::ConsentToMove() {
  if (IsAlone()) {
    ++notifyGeneration_;
    skipNotifySync_ = false;
    return true;
  }
  return IsConsent(Notify(NotifyIntentToMove));
}

void qArrayServer::NotifyMoved(int code, const Usual* description) {
  if (IsAlone()) {
    ++notifyGeneration_;
    skipNotifySync_ = false;
    return;
  }
  if (description) {
    Notify(code, *description);
  } else {
    Notify(code);
  }
}

bool qArrayServer::MovesWithoutErrors() {
  if (!IsAlone() || HasFilter()) return false;
  const Order order = CurrentOrder();
  return !order.Valid() || (!order.HasTopScope() && !order.HasBottomScope());
}

bool qArrayServer::GoTop() {
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  return Guarded(kGoTop, Usual(false),
                 [this] {
                   bool result;
                   if (!IsEmpty(oSelection)) {
                     const Usual selection = oSelection;
                     result = dd_Seek(Value(selection), Usual(false), Usual());
                     Update(selection);
                     // No record carries the selection's value: an empty
                     // selection reports BoF and EoF, as an empty table does.
                     if (!result) SetStatus(selection, -2);
                   } else {
                     result = dd_GoTop();
                   }
                   Notify(NotifyGoTop);
                   return Usual(result);
                 })
      .AsLogic();
}

bool qArrayServer::GoBottom() {
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  return Guarded(kGoBottom, Usual(false),
                 [this] {
                   bool result;
                   if (!IsEmpty(oSelection)) {
                     const Usual selection = oSelection;
                     result = dd_Seek(Value(selection), Usual(false), Usual(true));
                     Update(selection);
                     // No record carries the selection's value: an empty
                     // selection reports BoF and EoF, as an empty table does.
                     if (!result) SetStatus(selection, -2);
                   } else {
                     result = dd_GoBottom();
                   }
                   Notify(NotifyGoBottom);
                   return Usual(result);
                 })
      .AsLogic();
}

bool qArrayServer::GoTo(const Usual& nRecord) {
  if (!ConsentToMove()) return false;
  Commit();
  return Guarded(kGoTo, Usual(false),
                 [&] {
                   const bool result = dd_GoTo(nRecord);
                   if (!IsEmpty(oSelection)) Update(oSelection);
                   NotifyMoved(NotifyRecordChange);
                   return Usual(result);
                 })
      .AsLogic();
}

bool qArrayServer::Skip(const Usual& nRecords) {
  if (!ConsentToMove()) return false;
  Commit();
  if (MovesWithoutErrors()) {
    // What the guarded region would do when nothing can raise in it.
    lErrorFlag = false;
    const bool result = dd_Skip(nRecords);
    NotifyMoved(NotifyRecordChange, &nRecords);
    return result;
  }
  return Guarded(kSkip, Usual(false),
                 [&] {
                   bool result = true;
                   const int64_t n = SkipCount(nRecords);
                   if (!HasSelection()) {
                     // Nothing runs between the worker and the closing
                     // Notify: a last sync of the worker's that holds
                     // spares Notify its own.
                     const bool plain = IsPlainClass();
                     {
                       const array_server::FlagScope window(quietWindow_, plain);
                       result = dd_Skip(nRecords);
                     }
                     if (plain && QuietSyncHolds()) skipNotifySync_ = true;
                   } else if (n > 0) {
                     const Usual selection = oSelection;
                     result = selection_steps::Forward(
                         selection, n, [this] { return dd_Skip(Usual(1)); },
                         [this] {
                           dd_GoBottom();
                           dd_Skip(Usual(1));
                         });
                   } else if (n < 0) {
                     const Usual selection = oSelection;
                     if (EoF()) {
                       // Soft seek to the record after the selection, so that
                       // the first step back lands on its last record.
                       const Usual value = Value(selection);
                       const Order current = CurrentOrder();
                       const bool descending = current.Valid() && current.Descending();
                       dd_Seek(descending ? ValueDecrease(value) : ValueIncrease(value), Usual(true), Usual());
                     }
                     // At the beginning every further step back stays there.
                     result = selection_steps::Backward(
                         selection, -n, [this] { return dd_Skip(Usual(-1)); }, [this] { return lBof; },
                         [this, &selection] { dd_Seek(Value(selection), Usual(false), Usual()); });
                   } else {
                     result = dd_Skip(Usual(0));
                     Update(oSelection);
                   }
                   NotifyMoved(NotifyRecordChange, &nRecords);
                   return Usual(result);
                 })
      .AsLogic();
}

Usual qArrayServer::SetRecNo(const Usual& nRecord) {
  GoTo(nRecord);
  return nRecord;
}

// ---- Status ----

bool qArrayServer::BoF() {
  if (!IsEmpty(oSelection)) {
    const int32_t status = Status(oSelection);
    return status == -1 || status == -2;
  }
  return lBof;
}

bool qArrayServer::EoF() {
  if (!IsEmpty(oSelection)) {
    const int32_t status = Status(oSelection);
    return status == 1 || status == -2;
  }
  return lEof;
}

int32_t qArrayServer::RecCount() {
  if (IsEmpty(oSelection)) return static_cast<int32_t>(nLastRec);
  const Usual value = Value(oSelection);
  const Usual saved = RecordSave();
  int32_t count = 0;
  if (dd_Seek(value, Usual(true), Usual())) {
    const int64_t first = CurrentOrder().Valid() ? CurrentOrder().KeyPosition() : nRecNo;
    if (dd_Seek(value, Usual(false), Usual(true))) {
      const int64_t last = CurrentOrder().Valid() ? CurrentOrder().KeyPosition() : nRecNo;
      count = static_cast<int32_t>(last - first + 1);
    }
  }
  RecordRestore(saved);
  return count;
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
