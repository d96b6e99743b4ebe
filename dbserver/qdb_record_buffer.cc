// The record-buffer state of a qDBServer over its aRecordBuffer array.
#include "dbserver/qdb_record_buffer.h"

#include "arrayserver/qascan.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// The record number of an entry {record number, ...}; NIL for anything else.
const Usual& EntryRecNo(const Usual& entry) noexcept {
  const Array* a = entry.AsArray();
  return a && a->Size() != 0 ? a->items[0] : Args::Nil();
}

// `position` is 1-based and must name an element that is an array, because the pointer is used
// unchecked. An entry with only a record number is widened first, so that the returned reference
// has an element to refer to.
Usual& EntryValue(Array& list, int32_t position) {
  Array& entry = *list.items[static_cast<size_t>(position - 1)].AsArray();
  if (entry.Size() < 2) entry.items.resize(2);
  return entry.items[1];
}

}  // namespace

void RecordBufferState::Reset(Ref<Array>& state) {
  if (!state) {
    state = NewArray(kBufferSize);
    state->items[kBufferSwitch - 1] = Usual(false);
  }
  // A shorter array is widened before the fixed positions below are written, which would otherwise
  // lie past its end.
  if (state->Size() < kBufferSize) state->items.resize(kBufferSize);
  state->items[kBufferValues - 1] = Usual(NewArray());
  state->items[kBufferSnapshots - 1] = Usual(NewArray());
  state->items[kBufferAppended - 1] = Usual(NewArray());
  state->items[kBufferChanged - 1] = Usual(false);
  state->items[kBufferSize - 1] = Usual();
}

void RecordBufferState::SetBuffering(bool on) {
  Slot(kBufferSwitch) = Usual(on);
  // Only the values go. The snapshot counts and the appended list stay, so a record can remain
  // listed as appended after buffering ends.
  if (!on) Slot(kBufferValues) = Usual(NewArray());
}

Array& RecordBufferState::List(size_t n) {
  Usual& slot = Slot(n);
  if (!slot.AsArray()) slot = Usual(NewArray());
  return *slot.AsArray();
}

// The scan returns the first match, so a second entry for the same record would stay unseen until
// the first is removed.
int32_t RecordBufferState::EntryPosition(size_t n, const Usual& recNo) const {
  return qAScanIf(Element(n), [&recNo](const Usual& entry) { return Equals(EntryRecNo(entry), recNo); });
}

int32_t RecordBufferState::AppendedPosition(const Usual& recNo) const {
  return qAScanIf(Element(kBufferAppended), [&recNo](const Usual& e) { return Equals(e, recNo); });
}

Usual* RecordBufferState::Values(const Usual& recNo) const {
  const int32_t at = EntryPosition(kBufferValues, recNo);
  return at == 0 ? nullptr : &EntryValue(*Element(kBufferValues).AsArray(), at);
}

Usual& RecordBufferState::EnsureValues(const Usual& recNo, uint32_t fieldCount) {
  // An existing entry is returned at whatever length it has; `fieldCount` matters only for a new
  // one.
  if (Usual* values = Values(recNo)) return *values;
  Array& list = List(kBufferValues);
  list.items.push_back(Usual(NewArray({recNo, Usual(NewArray(fieldCount))})));
  return list.items.back().AsArray()->items[1];
}

void RecordBufferState::SetValues(const Usual& recNo, const Usual& values) {
  if (Usual* existing = Values(recNo)) {
    *existing = values;
    return;
  }
  List(kBufferValues).items.push_back(Usual(NewArray({recNo, values})));
}

bool RecordBufferState::DropValues(const Usual& recNo) {
  const int32_t at = EntryPosition(kBufferValues, recNo);
  if (at == 0) return false;
  Array& list = *Element(kBufferValues).AsArray();
  // Positions count from 1, so position 1 erases begin() + 0.
  list.items.erase(list.items.begin() + (at - 1));
  return true;
}

bool RecordBufferState::HasAssignedValue(const Usual& recNo) const {
  const Usual* values = Values(recNo);
  const Array* a = values ? values->AsArray() : nullptr;
  if (!a) return false;
  for (const Usual& v : a->items)
    if (!v.IsNil()) return true;
  return false;
}

// The answer describes the state before the call. For a record without an entry, TRUE stores a
// count of 1 and answers FALSE; a second TRUE makes it 2 and answers TRUE. Two calls with FALSE
// then take it to 1 and to 0, where the entry is removed. A further FALSE finds no entry and
// changes nothing.
bool RecordBufferState::CountSnapshot(const Usual& recNo, bool more) {
  const int32_t at = EntryPosition(kBufferSnapshots, recNo);
  if (at == 0) {
    if (more) List(kBufferSnapshots).items.push_back(Usual(NewArray({recNo, Usual(1)})));
    return false;
  }
  Array& list = *Element(kBufferSnapshots).AsArray();
  Usual& count = EntryValue(list, at);
  const int64_t now = ToInteger(count) + (more ? 1 : -1);
  if (now <= 0) {
    // `count` refers into the entry erased here, so it must not be used afterwards.
    list.items.erase(list.items.begin() + (at - 1));
  } else {
    count = Usual::Integer(now);
  }
  return true;
}

// The position is taken before anything changes and serves as the answer. Adding a listed record
// or removing an unlisted one leaves the list as it is.
bool RecordBufferState::SetAppended(const Usual& recNo, bool on) {
  const int32_t at = AppendedPosition(recNo);
  if (on && at == 0) List(kBufferAppended).items.push_back(recNo);
  if (!on && at != 0) {
    Array& list = *Element(kBufferAppended).AsArray();
    list.items.erase(list.items.begin() + (at - 1));
  }
  return at != 0;
}

// A quick test that compares no record numbers. It can be TRUE without any virtual record, for
// example when record 7 is appended but only record 3 has values.
bool RecordBufferState::HasVirtualAppends() const noexcept { return Buffering() && AnyAppended() && AnyValues(); }

// The quick test comes first and spares both list scans in the usual case of nothing buffered or
// appended.
bool RecordBufferState::IsVirtualAppend(const Usual& recNo) const {
  return HasVirtualAppends() && Appended(recNo) && Values(recNo) != nullptr;
}

// Looks up the values of each listed record, one scan apiece. With 10 and 11 appended and values
// only for 11, the count is 1.
int32_t RecordBufferState::VirtualAppendCount() const {
  const Array* appended = Element(kBufferAppended).AsArray();
  if (!Buffering() || !appended) return 0;
  int32_t count = 0;
  for (const Usual& recNo : appended->items)
    if (Values(recNo)) ++count;
  return count;
}

}  // namespace qds
