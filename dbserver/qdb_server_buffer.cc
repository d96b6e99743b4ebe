// qDBServer: the record buffer (RecordInfo's buffer kinds, FieldGet,
// FieldPut, Append, RecordFlush), the upkeep of the record-filter views after
// a field assignment, position snapshots, and the editing overrides.
//
// While buffering, the work area is written by RecordFlush alone. A flush
// runs when consent to leave the record is given, and when DBServer writes
// its own edits (__NotifyBufferFlush) while something is still pending, so a
// move writes a record once. Whatever a flush could not lock stays buffered
// for the next one.
#include <algorithm>
#include <string>

#include "arrayserver/qascan.h"
#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_record_buffer.h"
#include "dbserver/qdb_server.h"
#include "dbserver/qdb_server_internal.h"
#include "host/framework/client_protocol.h"
#include "host/framework/method_adapter.h"
#include "host/framework/position_snapshot.h"
#include "host/runtime/number_format.h"
#include "host/runtime/operators.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {

using qdb_server::FilterArea;
using qdb_server::GoPhantom;

namespace {

const Symbol kUpdate("UPDATE");  // a pending view update: the record's key changed
const Symbol kCreate("CREATE");  // a pending view update: the view is built again
const Symbol kRecordRestore("RecordRestore");

// An expression text prepared for the field-name test: upper case, and every
// character that may border a name in an expression made "~".
std::string PreparedText(const Usual& text) {
  if (!text.IsString()) return {};
  std::string out = AsciiUpper(text.AsString());
  for (char& c : out) {
    if (std::string_view("()[]+-*\\,.:$%#!<>='\"").find(c) != std::string_view::npos) c = '~';
  }
  return out;
}

// Whether the field name `name` occurs in `text` (At).
bool Mentions(const std::string& text, const std::string& name) {
  return !text.empty() && !name.empty() && At(name, text) != 0;
}

bool AllNil(const Usual& a, const Usual& b, const Usual& c) noexcept { return a.IsNil() && b.IsNil() && c.IsNil(); }

}  // namespace

bool qDBServer::Buffering() const noexcept {
  return aRecordBuffer && aRecordBuffer->Size() >= kBufferSize && aRecordBuffer->items[kBufferSwitch - 1].AsLogic();
}

// ---- The record-buffer kinds ----

Usual qDBServer::RecordInfo(const Usual& nKind, const Usual& uRecID, const Usual& uNewValue) {
  const int64_t kind = nKind.IsNumeric() ? ToInteger(nKind) : 0;
  if (kind == kInfoResetBuffer) {
    RecordBufferState::Reset(aRecordBuffer);
    return Usual();
  }
  if (kind < kInfoBuffering || kind > kInfoAppendCount || !aRecordBuffer || aRecordBuffer->Size() < kBufferSize)
    return DBServer::RecordInfo(nKind, uRecID, uNewValue);
  RecordBufferState state(*aRecordBuffer);
  if (kind == kInfoBuffering) {
    const Usual before(state.Buffering());
    if (uNewValue.IsLogic()) state.SetBuffering(uNewValue.AsLogic());
    return before;
  }
  if (kind == kInfoAppendCount) return Usual(state.VirtualAppendCount());
  const Usual recNo = uRecID.IsNil() ? Usual(RecNo()) : uRecID;
  switch (kind) {
    case kInfoValues: {
      const Usual* values = state.Values(recNo);
      const Usual before = values ? *values : Usual::NullArray();
      if (uNewValue.IsLogic() && uNewValue.AsLogic()) return values ? before : state.EnsureValues(recNo, nFieldCount);
      if (uNewValue.IsArray()) {
        const Array* given = uNewValue.AsArray();
        if (given && given->Size() != 0) {
          state.SetValues(recNo, uNewValue);
        } else {
          state.DropValues(recNo);
        }
      }
      return before;
    }
    case kInfoChanged: {
      if (state.Buffering()) return Usual(state.HasAssignedValue(recNo));
      const Usual before(state.Changed());
      if (uNewValue.IsLogic()) state.SetChanged(uNewValue.AsLogic());
      return before;
    }
    case kInfoSnapshot:
      if (!uNewValue.IsLogic()) return Usual(state.HasSnapshot(recNo));
      return Usual(state.CountSnapshot(recNo, uNewValue.AsLogic()));
    case kInfoAppended:
      if (!uNewValue.IsLogic()) return Usual(state.Appended(recNo));
      return Usual(state.SetAppended(recNo, uNewValue.AsLogic()));
    default: return Usual(state.IsVirtualAppend(recNo));  // kInfoVirtualAppend
  }
}

// ---- Field access ----

Usual qDBServer::FieldGet(const Usual& uField) {
  ClearError();
  if (Buffering()) {
    const int32_t pos = FieldPos(uField);
    if (pos == 0) return Usual();
    RecordBufferState state(*aRecordBuffer);
    if (const Usual* values = state.Values(Usual(RecNo()))) {
      const Array* a = values->AsArray();
      if (a && static_cast<size_t>(pos) <= a->Size() && !a->items[static_cast<size_t>(pos - 1)].IsNil())
        return a->items[static_cast<size_t>(pos - 1)];
    }
  }
  return DBServer::FieldGet(uField);
}

Usual qDBServer::Normalised(uint32_t pos, const Usual& value) {
  const qds::DataField* field = DataFieldAt(pos);
  const qds::FieldSpec* spec = field ? field->FieldSpec().get() : nullptr;
  if (!spec) return value;
  const int32_t length = spec->Length();
  if (spec->TypeLetter() == 'C' && value.IsString())
    return Usual(PadR(value.AsString(), static_cast<size_t>(std::max(length, 0))));
  if (spec->TypeLetter() == 'N' && value.IsNumeric())
    return spec->Decimals() > 0 ? FloatFormat(value, length, spec->Decimals()) : Round(value, 0);
  return value;
}

Usual qDBServer::FieldPut(const Usual& uField, const Usual& uValue) {
  ClearError();
  if (!Buffering()) {
    Usual result = DBServer::FieldPut(uField, uValue);
    const bool written = !lErrorFlag;
    if (aRecordBuffer && aRecordBuffer->Size() >= kBufferSize) RecordBufferState(*aRecordBuffer).SetChanged(true);
    // The views of the record filter follow the write (or note it for the
    // optimistic flush, when DBServer holds it back).
    if (written && InstalledFilter()) RecordFilterFieldPut(uField, uValue, Usual(false));
    return result;
  }
  const int32_t pos = FieldPos(uField);
  if (pos == 0) return Usual();
  const Usual value = Normalised(static_cast<uint32_t>(pos), uValue);
  {
    RecordBufferState state(*aRecordBuffer);
    Usual& values = state.EnsureValues(Usual(RecNo()), nFieldCount);
    if (!values.AsArray()) values = Usual(NewArray(nFieldCount));
    Array& slots = *values.AsArray();
    if (slots.Size() < static_cast<size_t>(pos)) slots.items.resize(static_cast<size_t>(pos));
    slots.items[static_cast<size_t>(pos - 1)] = value;
  }
  if (InstalledFilter()) RecordFilterFieldPut(uField, value, Usual(false));
  Notify(NotifyFieldChange, FieldSym(Usual(pos)));
  return value;
}

Usual qDBServer::NoIVarGet(const Usual& symName) {
  const int32_t pos = FieldPos(symName);
  return pos == 0 ? Usual() : FieldGet(Usual(pos));
}

Usual qDBServer::NoIVarPut(const Usual& symName, const Usual& uValue) {
  const int32_t pos = FieldPos(symName);
  return pos == 0 ? Usual() : FieldPut(Usual(pos), uValue);
}

// ---- Append and flush ----

bool qDBServer::Append(const Usual& lReleaseLocks) {
  ClearError();
  bool result = false;
  if (Buffering()) {
    if (!IsConsent(Notify(NotifyIntentToMove))) return false;
    {
      const FilterArea area(*this, Usual());
      GoPhantom();
    }
    RecordBufferState state(*aRecordBuffer);
    const Usual recNo(RecNo());
    state.SetAppended(recNo, true);
    state.EnsureValues(recNo, nFieldCount);
    Notify(NotifyAppend);
    result = true;
  } else {
    result = DBServer::Append(lReleaseLocks);
    if (result && aRecordBuffer && aRecordBuffer->Size() >= kBufferSize)
      RecordBufferState(*aRecordBuffer).SetAppended(Usual(RecNo()), true);
  }
  if (result && !IsEmpty(uSkipBlock)) lSkipBlockBof = false;
  return result;
}

std::string qDBServer::PlacementTexts() {
  // One text per line: a field name holds no line break, so a match never
  // spans two texts.
  std::string texts;
  if (CurrentOrder() > 0) {
    texts += PreparedText(dd_qdbOrderInfo(kOrderExpression));
    texts += '\n';
    texts += PreparedText(dd_qdbOrderInfo(kOrderFor));
    texts += '\n';
  }
  texts += PreparedText(Usual(VODBFilter()));
  return texts;
}

bool qDBServer::RecordFlush() {
  ClearError();
  if (!aRecordBuffer || aRecordBuffer->Size() < kBufferSize) return true;
  const FilterArea area(*this, Usual());
  const Usual recNo = Usual::Integer(VODBRecno());
  if (!Buffering()) {
    RecordBufferState state(*aRecordBuffer);
    state.SetAppended(recNo, false);
    state.SetChanged(false);
    return true;
  }
  if (RecordBufferState(*aRecordBuffer).HasSnapshot(recNo)) return true;  // held back while a snapshot is out
  bool result = true;
  bool stillVirtual = false;
  const Usual* found = RecordBufferState(*aRecordBuffer).Values(recNo);
  const Usual values = found ? *found : Usual::NullArray();
  const Array* slots = values.AsArray();
  if (slots && slots->Size() != 0) result = WriteBuffered(recNo, *slots, &stillVirtual);
  if (!stillVirtual) RecordBufferState(*aRecordBuffer).SetAppended(recNo, false);
  return result;
}

bool qDBServer::WriteBuffered(const Usual& recNo, const Array& slots, bool* stillVirtual) {
  const Ref<Array> keep(const_cast<Array*>(&slots));  // the entry is dropped below
  bool took = false;
  if (RecordBufferState(*aRecordBuffer).Appended(recNo)) {
    // A failed append (another process appending, a read-only table) leaves
    // the record virtual, so that the next flush appends it rather than
    // writing its values over whatever record then has its number.
    *stillVirtual = !VODBAppend(true);
    if (*stillVirtual) return false;
    // The append locked the new record (on a shared table) for this flush.
    // Another process may have appended since the record was made virtual:
    // the record written is the one appended now.
    took = true;
  }
  const Usual target = Usual::Integer(VODBRecno());
  // On an exclusive table every record counts as locked.
  if (!took && lShared) {
    Usual fileLocked;
    VODBInfo(DBI_ISFLOCK, &fileLocked);
    if (!fileLocked.AsLogic() && !RecordLockedHere(VODBRecno())) {
      if (!VODBRlock(target)) return false;  // locked elsewhere: the values stay
      took = true;
    }
  }
  bool result = true;
  bool relevant = false;
  bool textsRead = false;
  std::string texts;
  for (size_t i = 1; i <= slots.Size(); ++i) {
    const Usual& value = slots.items[i - 1];
    if (value.IsNil()) continue;
    if (!VODBFieldPut(static_cast<uint32_t>(i), value)) {
      result = false;
      continue;
    }
    if (relevant) continue;
    if (!textsRead) {
      texts = PlacementTexts();
      textsRead = true;
    }
    relevant = Mentions(texts, VODBFieldName(static_cast<uint32_t>(i)));
  }
  RecordBufferState(*aRecordBuffer).DropValues(recNo);
  if (took) VODBUnlock(target);
  if (relevant) Notify(NotifyFieldChange);
  ApplyPendingViewUpdates();
  return result;
}

void qDBServer::ApplyPendingViewUpdates() {
  const Array* pending = aRecordFilterOrderUpdates.AsArray();
  if (!pending || pending->Size() == 0) return;
  // Building a view walks the listed records; the record stays current.
  const uint32_t recNo = VODBRecno();
  RecordFilterOrderUpdate(Usual(true));
  if (VODBRecno() != recNo) VODBGoto(Usual::Integer(recNo));
}

// ---- The record-filter views after a field assignment ----

bool qDBServer::RecordFilterFieldPut(const Usual& uField, const Usual&, const Usual& lSelected) {
  if (nRecordFilterMode != 0) return true;
  bool notify = false;
  {
    const FilterArea area(*this, lSelected);
    const int64_t orders = ToInteger(dd_qdbOrderInfo(kOrderCount));
    if (orders <= 0) return true;
    std::string name;
    if (uField.IsString()) {
      name = AsciiUpper(uField.AsString());
    } else if (uField.IsSymbol()) {
      name = uField.AsSymbol().Name();
    } else {
      name = AsString(FieldInfo(Usual(1), uField, Usual()));
    }
    // The value is not in the work area yet: the views are brought up to
    // date when it is written (RecordFilterOrderUpdate).
    const bool deferred = Buffering() || (nCCMode == CCOPTIMISTIC && lCCPendingChanges);
    const uint32_t recNo = VODBRecno();
    const uint32_t current = CurrentOrder();
    for (int64_t i = 1; i <= orders; ++i) {
      const Array* views = aRecordFilterOrder.AsArray();
      if (!views || static_cast<size_t>(i) > views->Size() || !views->items[static_cast<size_t>(i - 1)].AsArray())
        continue;
      const Usual order = Usual::Integer(i);
      const bool inKey = Mentions(PreparedText(dd_qdbOrderInfo(kOrderExpression, Usual(""), order)), name);
      const bool inFor = Mentions(PreparedText(dd_qdbOrderInfo(kOrderFor, Usual(""), order)), name);
      if (inKey && deferred) {
        if (PendingUpdate(i) == nullptr) AddPendingUpdate(i, recNo, kUpdate);
      } else if (inKey) {
        if (RekeyInView(static_cast<uint32_t>(i), recNo) && static_cast<uint32_t>(i) == current) notify = true;
      }
      if (inFor && deferred) {
        if (Array* pending = PendingUpdate(i)) {
          pending->items[2] = Usual(kCreate);
        } else {
          AddPendingUpdate(i, recNo, kCreate);
        }
      } else if (inFor && static_cast<uint32_t>(i) == current) {
        RecordFilterOrderBuild(order, Usual(true));
        VODBGoto(Usual::Integer(recNo));  // the build walks the listed records
        notify = true;
      } else if (inFor) {
        aRecordFilterOrder.AsArray()->items[static_cast<size_t>(i - 1)] = Usual::NullArray();
      }
    }
  }
  if (notify) Notify(NotifyFieldChange);
  return true;
}

Array* qDBServer::PendingUpdate(int64_t order) {
  const Usual wanted = Usual::Integer(order);
  const int32_t at = qAScanIf(aRecordFilterOrderUpdates, [&wanted](const Usual& e) {
    const Array* a = e.AsArray();
    return a && a->Size() >= 3 && Equals(a->items[0], wanted);
  });
  return at == 0 ? nullptr : aRecordFilterOrderUpdates.AsArray()->items[static_cast<size_t>(at - 1)].AsArray();
}

void qDBServer::AddPendingUpdate(int64_t order, uint32_t recNo, Symbol what) {
  if (!aRecordFilterOrderUpdates.AsArray()) aRecordFilterOrderUpdates = Usual(NewArray());
  aRecordFilterOrderUpdates.AsArray()->items.push_back(
      Usual(NewArray({Usual::Integer(order), Usual::Integer(recNo), Usual(what)})));
}

// ---- Position snapshots ----

Usual qDBServer::RecordSave() {
  RecordInfo(Usual(kInfoSnapshot), Usual(), Usual(true));
  const Usual recNo(RecNo());
  const bool bof = BoF();
  const bool eof = EoF();
  return position_snapshot::Take(recNo, bof, eof, Children());
}

bool qDBServer::RecordRestore(const Usual& aSnapshot) {
  position_snapshot::Position saved;
  if (!position_snapshot::Own(aSnapshot, &saved)) {
    ClearError();
    RecordFailure(EG_ARG, "qDBServer: RecordRestore needs a snapshot made by RecordSave", kRecordRestore);
    return false;
  }
  const Usual snapshot = aSnapshot;  // a child restored may drop the caller's copy
  const position_snapshot::Suspension quiet(Self());
  const bool result = (Equals(Usual(RecNo()), saved.recNo) && EoF() == saved.eof) || GoTo(saved.recNo);
  if (!result) return false;
  if (saved.bof && !BoF()) {
    Skip(Usual(-1));
    if (!Equals(Usual(RecNo()), saved.recNo)) GoTo(saved.recNo);
  }
  RecordInfo(Usual(kInfoSnapshot), saved.recNo, Usual(false));
  position_snapshot::RestoreChildren(snapshot);
  return true;
}

bool qDBServer::RecordRelease(const Usual& aSnapshot) {
  position_snapshot::Position saved;
  if (!position_snapshot::Own(aSnapshot, &saved)) return true;  // nothing to give up
  RecordInfo(Usual(kInfoSnapshot), saved.recNo, Usual(false));
  position_snapshot::ReleaseChildren(aSnapshot);
  return true;
}

// ---- Editing overrides ----

bool qDBServer::Commit() {
  RecordFlush();
  return DBServer::Commit();
}

bool qDBServer::Refresh() {
  if (aRecordBuffer && aRecordBuffer->Size() >= kBufferSize) {
    RecordBufferState state(*aRecordBuffer);
    if (state.Buffering()) {
      state.DropValues(Usual(RecNo()));
    } else {
      state.SetChanged(false);
    }
  }
  return DBServer::Refresh();
}

bool qDBServer::Unlock(const Usual& uRecord) {
  const Usual recNo(RecNo());
  if ((uRecord.IsNil() || Equals(uRecord, recNo)) && !RecordInfo(Usual(kInfoVirtualAppend), Usual(), Usual()).AsLogic())
    RecordFlush();
  return DBServer::Unlock(uRecord);
}

bool qDBServer::Delete(const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  ClearError();
  const bool plain = AllNil(uFor, uWhile, uScope);
  if (plain && RecordInfo(Usual(kInfoVirtualAppend), Usual(), Usual()).AsLogic()) return DiscardVirtualAppend();
  const bool result = DBServer::Delete(uFor, uWhile, uScope);
  if (result && plain) RecordInfo(Usual(kInfoAppended), Usual(), Usual(false));
  return result;
}

bool qDBServer::DiscardVirtualAppend() {
  // Consent without the flush that would append the record.
  if (!IsConsent(Notify(NotifyIntentToMove, Usual(false)))) return false;
  {
    RecordBufferState state(*aRecordBuffer);
    const Usual recNo(RecNo());
    state.CountSnapshot(recNo, false);
    state.SetAppended(recNo, false);
    state.DropValues(recNo);
  }
  {
    const qdb_server::DeletedSetting hidden(true);
    Notify(NotifyDelete);
  }
  GoBottom();
  return true;
}

bool qDBServer::DeleteAll() { return ResetAnd(false); }

bool qDBServer::Zap() { return ResetAnd(true); }

bool qDBServer::ResetAnd(bool zap) {
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  RecordInfo(Usual(kInfoResetBuffer), Usual(), Usual());
  bool result = false;
  {
    const position_snapshot::Suspension quiet(Self());
    result = zap ? DBServer::Zap() : DBServer::DeleteAll();
  }
  if (result) Notify(NotifyFileChange);
  return result;
}

bool qDBServer::Deleted() {
  if (RecordInfo(Usual(kInfoVirtualAppend), Usual(), Usual()).AsLogic() || EoF()) return false;
  return DBServer::Deleted();
}

void qDBServer::dd_NotifyBufferFlush() {
  if (FlushPending()) RecordFlush();
  DBServer::dd_NotifyBufferFlush();
}

bool qDBServer::FlushPending() {
  if (!aRecordBuffer || aRecordBuffer->Size() < kBufferSize) return false;
  const RecordBufferState state(*aRecordBuffer);
  if (!state.Buffering()) {
    return state.Changed() || (state.AnyAppended() && state.Appended(Usual(RecNo())));
  }
  if (!state.AnyValues()) return false;
  // DBServer writes its buffer also where the record stays (Unlock, a new
  // concurrency mode): a virtual record is appended only when it is left,
  // committed or closed.
  const Usual recNo(RecNo());
  return state.Values(recNo) != nullptr && !state.IsVirtualAppend(recNo);
}

void qDBServer::dd_OptimisticFlush() {
  DBServer::dd_OptimisticFlush();
  if (Buffering()) return;
  RecordInfo(Usual(kInfoChanged), Usual(), Usual(false));
  const FilterArea area(*this, Usual());
  ApplyPendingViewUpdates();
}

// ---- Registration ----

void qDBServer::RegisterBufferMessages(ClassDescriptor& c) {
  // RecordInfo, FieldGet, FieldPut, NoIVarGet, NoIVarPut, Append, Commit,
  // Refresh, Unlock, Delete, DeleteAll, Zap, Deleted, __NotifyBufferFlush
  // and __OptimisticFlush override DBServer's virtual members, which its
  // entries call.
  c.Method("RecordFlush", &Adapt<&qDBServer::RecordFlush>);
  c.Method("RecordFilterFieldPut", &Adapt<&qDBServer::RecordFilterFieldPut>);
  c.Method("RecordSave", &Adapt<&qDBServer::RecordSave>);
  c.Method("RecordRestore", &Adapt<&qDBServer::RecordRestore>);
  c.Method("RecordRelease", &Adapt<&qDBServer::RecordRelease>);
}

}  // namespace qds
