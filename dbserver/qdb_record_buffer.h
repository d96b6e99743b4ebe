// The record-buffer state of a qDBServer: typed access to its
// aRecordBuffer array.
//
// aRecordBuffer has six elements: 1 the buffering switch (LOGIC); 2 the
// buffered values, one entry {record number, values} per record, values
// holding one element per field (NIL: not assigned); 3 the snapshot counts,
// {record number, count} per record with snapshots out; 4 the appended
// list, record numbers appended and not yet flushed; 5 the changed flag of
// an unbuffered edit (LOGIC); 6 NIL. The array stays the observable state:
// RecordBufferState keeps nothing of its own, and every change goes into the
// array at once.
//
// A record is found in elements 2 and 3 as the first entry whose record
// number `=` the one sought, in element 4 as the first element `=` it.
// Removing an entry shortens the list by one. An element that is not an
// array (someone replaced it) reads as an empty list and is replaced by a
// new list when something is added.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/runtime/usual.h"

namespace qds {

// The elements of aRecordBuffer (1-based, as the array's users count them).
enum RecordBufferElement : size_t {
  kBufferSwitch = 1,
  kBufferValues = 2,
  kBufferSnapshots = 3,
  kBufferAppended = 4,
  kBufferChanged = 5,
  kBufferSize = 6,
};

// The record-buffer kinds of qDBServer's RecordInfo.
enum RecordBufferInfo : int {
  kInfoBuffering = 6001,
  kInfoValues = 6002,
  kInfoChanged = 6003,
  kInfoSnapshot = 6004,
  kInfoAppended = 6005,
  kInfoVirtualAppend = 6006,
  kInfoAppendCount = 6007,
  kInfoResetBuffer = 16008,
};

class RecordBufferState {
 public:
  // A view of `state`, which must be a six-element aRecordBuffer.
  explicit RecordBufferState(Array& state) noexcept : state_(state) {}

  // Makes `state` a fresh state: created with the switch off when it is
  // none, else elements 2 to 4 new empty lists, 5 FALSE and 6 NIL; an
  // existing switch keeps its value.
  static void Reset(Ref<Array>& state);

  bool Buffering() const noexcept { return Element(kBufferSwitch).AsLogic(); }
  // Switching off drops every buffered value.
  void SetBuffering(bool on);

  bool Changed() const noexcept { return Element(kBufferChanged).AsLogic(); }
  void SetChanged(bool changed) { Slot(kBufferChanged) = Usual(changed); }

  // The entry's values of `recNo` (the element itself, to read or change);
  // nullptr when the record has no entry.
  Usual* Values(const Usual& recNo) const;
  // The record's values array, created as `fieldCount` NILs when the record
  // has no entry.
  Usual& EnsureValues(const Usual& recNo, uint32_t fieldCount);
  // Stores `values` as the record's values (replacing or adding the entry).
  void SetValues(const Usual& recNo, const Usual& values);
  // Removes the record's entry; FALSE when it had none.
  bool DropValues(const Usual& recNo);
  // Whether the record's values hold an element that is not NIL.
  bool HasAssignedValue(const Usual& recNo) const;

  bool HasSnapshot(const Usual& recNo) const { return EntryPosition(kBufferSnapshots, recNo) != 0; }
  // One snapshot more (`more`) or one less (the entry goes at 0 or below).
  // Answers whether the record had a count before.
  bool CountSnapshot(const Usual& recNo, bool more);

  bool Appended(const Usual& recNo) const { return AppendedPosition(recNo) != 0; }
  // Whether the appended list / the buffered values have any entry.
  bool AnyAppended() const noexcept { return ListSize(kBufferAppended) != 0; }
  bool AnyValues() const noexcept { return ListSize(kBufferValues) != 0; }
  // Adds the record to the appended list when absent (`on`) or removes it
  // when present. Answers whether it was listed before.
  bool SetAppended(const Usual& recNo, bool on);

  // Buffering, and the record is listed as appended and has values: a
  // virtual appended record.
  bool IsVirtualAppend(const Usual& recNo) const;
  // Buffering, with appended records and values: some record may be a
  // virtual appended one.
  bool HasVirtualAppends() const noexcept;
  // The virtual appended records (0 while not buffering).
  int32_t VirtualAppendCount() const;

 private:
  const Usual& Element(size_t n) const noexcept { return state_.items[n - 1]; }
  Usual& Slot(size_t n) noexcept { return state_.items[n - 1]; }
  size_t ListSize(size_t n) const noexcept {
    const Array* list = Element(n).AsArray();
    return list ? list->Size() : 0;
  }
  // Element n as a list to change (a new list when it is none).
  Array& List(size_t n);
  // 1-based position of the entry {recNo, ...} in element n, 0 when none.
  int32_t EntryPosition(size_t n, const Usual& recNo) const;
  int32_t AppendedPosition(const Usual& recNo) const;

  Array& state_;
};

}  // namespace qds
