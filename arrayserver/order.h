// Order: the typed view of one order descriptor of qArrayServer.
//
// A descriptor is the array of 11 elements {cKeyExpression, bKeyBlock,
// cForExpression, bForBlock, lDescending, nKeyPosition, nKeyCount, aKeys,
// cOrderName, uTopScope, uBottomScope}. Element 8 holds the key list as an
// OrderKeys object, an order-statistic B+ tree (KeyList) over {key, record
// number}, instead of an array of entries: the sequence and the positions are
// those of the sorted entry array, while a key insertion or removal, the
// position of a record and the entry at a position cost O(log n). Element 7
// always equals the list's count: every change goes through this view.
//
// Scopes follow the order's sequence. A key lies before the top scope when
// the order would put it ahead of uTopScope (ascending: uTopScope > key;
// descending: key > uTopScope) and after the bottom scope when the order
// would put it behind uBottomScope (ascending: key > uBottomScope;
// descending: uBottomScope > key). So in both directions the keys before the
// top scope form a head of the list and the keys after the bottom scope a
// tail, GoTop starts at the top scope and GoBottom ends at the bottom scope.
// The comparisons are the host's `>` and raise its error for values that
// cannot be ordered against each other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "arrayserver/key_list.h"
#include "arrayserver/key_memo.h"
#include "arrayserver/seek_memo.h"
#include "host/runtime/class.h"
#include "host/runtime/usual.h"

namespace qds {

// The kinds of key values as the key list orders them.
enum class KeyKind : uint8_t { kNil, kNumber, kDate, kString, kLogic, kSymbol, kOther };
KeyKind KindOfKey(const Usual& key) noexcept;

// The key list of one order: a KeyList with a census of key kinds (to tell
// when a search may use the tree's bounds) and a cursor kept on the last
// position read, so that reading the neighbour of that position costs O(1).
class OrderKeys final : public Object {
 public:
  explicit OrderKeys(bool descending);

  const KeyList& List() const noexcept { return list_; }
  size_t Count() const noexcept { return list_.Count(); }
  bool Descending() const noexcept { return list_.Descending(); }

  // Inserts {key, recno}; an entry the record already has is replaced, so a
  // record keeps at most one entry. FALSE when the list refused it and the
  // error block returned.
  bool Insert(const Usual& key, uint32_t recno);
  // Whether Insert of `key` for a record number in 1..kMaxRecNo cannot
  // raise: the list is empty, or all its keys and `key` are of one kind that
  // orders without error.
  bool InsertsQuietly(const Usual& key) const noexcept;
  // Removes the record's entry; FALSE when it has none.
  bool Erase(uint32_t recno);
  // When the record's entry holds a key of the same kind as `key` and
  // exactly equal to it (`==`), and every key of the list is of that kind,
  // stores `key` in the entry and answers TRUE: removing the entry and
  // inserting `key` again would put it back at the same place, and none of
  // the comparisons on the way could fail. Otherwise changes nothing.
  bool KeepEqualKey(uint32_t recno, const Usual& key);
  // Replaces the content by `entries`, sorted by the order rule.
  bool Build(std::vector<KeyEntry> entries);
  // Renumbers records (see KeyList::ShiftRecordsFrom).
  bool ShiftRecordsFrom(uint32_t from, int delta);
  void Clear() noexcept;

  // Record number and key at `pos`; 0 and NIL outside 1..Count().
  uint32_t RecNoAt(size_t pos) const;
  const Usual& KeyAt(size_t pos) const;
  // Position of the record's entry, 0 when it has none.
  size_t PositionOf(uint32_t recno) const { return list_.PositionOf(recno); }
  // The record numbers of the up to out.size() entries after `pos` (before
  // it when `direction` < 0), nearest first; answers how many there are.
  // Reads from a copy of the cursor, which stays on `pos`.
  size_t RecNosAfter(size_t pos, int64_t direction, std::span<uint32_t> out) const;

  // Seek support (see KeyList): the first stop at or after `from` for
  // `value`, with the TestForSeek of its entry (kBeyond when the stop lies
  // after the last entry), for keys and a value that compare without error.
  // The cursor is left on the stop, so that reading its entry costs no
  // further descent. The stops for STRING values are memoised while the list
  // is unchanged: seeking a value again costs one hash probe.
  struct SeekStop {
    size_t pos;
    SeekTest test;
  };
  SeekStop NextSeekStop(size_t from, const Usual& value, bool exact) const;
  // TestForSeek of the key at `pos`, which is NIL outside 1..Count() as for
  // KeyAt (a filter evaluated during a seek may shrink the list).
  SeekTest TestForSeek(size_t pos, const Usual& value, bool exact) const;

  // The kind every key has, when the list is not empty and all its keys are
  // of one orderable kind (numbers, dates, strings, logicals, symbols);
  // kOther otherwise.
  KeyKind UniformKind() const noexcept;

  // The order's latest keys, for the server that computes them.
  KeyMemo& Memo() const noexcept { return keyMemo_; }

  static const ClassDescriptor& ClassInfo();

 private:
  const KeyList::Cursor& CursorAt(size_t pos) const;
  void Count(const Usual& key, int delta) noexcept;
  void Changed() noexcept {
    cursorSet_ = false;
    memo_.Forget();
  }

  KeyList list_;
  std::array<size_t, 7> kinds_{};
  mutable KeyList::Cursor cursor_;
  mutable bool cursorSet_ = false;
  mutable SeekMemo memo_;
  mutable KeyMemo keyMemo_;
};

// A view of one descriptor; holds references to the descriptor and its key
// list, so it stays usable while user code changes the server's orders.
class Order {
 public:
  // The invalid view (no order).
  Order() = default;
  // A view of `descriptor`; invalid when it is not a descriptor made by
  // NewDescriptor.
  explicit Order(const Usual& descriptor);

  // A new descriptor: the given key, FOR and direction, position 0, no keys,
  // name "", no scopes.
  static Ref<Array> NewDescriptor(const Usual& cKeyExpression, const Usual& bKeyBlock, const Usual& cForExpression,
                                  const Usual& bForBlock, bool lDescending);

  bool Valid() const noexcept { return static_cast<bool>(keys_); }

  const Usual& KeyExpression() const noexcept { return d_->items[0]; }
  const Usual& KeyBlock() const noexcept { return d_->items[1]; }
  const Usual& ForExpression() const noexcept { return d_->items[2]; }
  const Usual& ForBlock() const noexcept { return d_->items[3]; }
  bool HasFor() const noexcept;
  bool Descending() const noexcept { return keys_->Descending(); }
  // nKeyPosition: the cached position of the current record's entry.
  int64_t KeyPosition() const noexcept;
  void SetKeyPosition(int64_t pos) const noexcept;
  size_t KeyCount() const noexcept { return keys_->Count(); }
  OrderKeys& Keys() const noexcept { return *keys_; }
  const Usual& Name() const noexcept { return d_->items[8]; }
  void SetName(const Usual& name) const { d_->items[8] = name; }
  const Usual& TopScope() const noexcept { return d_->items[9]; }
  const Usual& BottomScope() const noexcept { return d_->items[10]; }
  bool HasTopScope() const noexcept { return !TopScope().IsNil(); }
  bool HasBottomScope() const noexcept { return !BottomScope().IsNil(); }
  void SetTopScope(const Usual& v) const { d_->items[9] = v; }
  void SetBottomScope(const Usual& v) const { d_->items[10] = v; }

  // The scope tests of the header comment; FALSE when that scope is not set.
  bool BeforeTop(const Usual& key) const;
  bool AfterBottom(const Usual& key) const;

  // Key list changes; each keeps nKeyCount equal to the count.
  bool Insert(const Usual& key, uint32_t recno) const;
  bool Erase(uint32_t recno) const;
  bool KeepEqualKey(uint32_t recno, const Usual& key) const { return keys_->KeepEqualKey(recno, key); }
  bool Build(std::vector<KeyEntry> entries) const;
  bool ShiftRecordsFrom(uint32_t from, int delta) const;

 private:
  void StoreCount() const noexcept;

  Ref<Array> d_;
  Ref<OrderKeys> keys_;
};

}  // namespace qds
