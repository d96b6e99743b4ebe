// SeekMemo: the seek stops a key list answered for STRING values, kept while
// the list stays as it is.
//
// A related child is sought for the parent's value at every move of the
// parent, and the same values come back again and again (many orders of one
// customer). While the list is unchanged the stop for a value is the same,
// so a repeated seek costs one hash probe instead of a descent of the tree
// and a test of the entry found. The owner calls Forget() on every change of
// the list; forgetting costs O(1) however much is held.
//
// Only values sought again are held: a seek that misses is first noted in
// a small table of hashes, and remembered when it misses a second time. So
// seeks for values that never come back (random probes of a large list)
// leave the memo empty and cost one probe of the note table, and the memo
// never holds more than the values that do come back, at most `limit` (the
// owner passes about the list's size, within a fixed cap); when full it
// starts over.
//
// A value of up to eight bytes is held in the slot itself, so a probe reads
// one cache line; a longer one is held by its Usual (sharing its string) in
// a table beside the slots and compared in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "arrayserver/key_list.h"
#include "host/runtime/usual.h"

namespace qds {

class SeekMemo {
 public:
  // What a seek for a value found: the stop (see KeyList::SeekStopAt) and the
  // TestForSeek of its entry (kBeyond when the stop lies after the last entry).
  struct Stop {
    KeyList::Cursor at;
    SeekTest test = SeekTest::kBeyond;
  };

  SeekMemo();
  ~SeekMemo();
  SeekMemo(const SeekMemo&) = delete;
  SeekMemo& operator=(const SeekMemo&) = delete;

  // The stop held for a seek for `value` (a STRING) from position `from`
  // under `exact`; nullptr when none is held.
  const Stop* Find(const Usual& value, size_t from, bool exact) const noexcept;
  // Tells the memo what a seek that Find did not know found: noted the first
  // time, held from the second on (at most `limit` values).
  void Remember(const Usual& value, size_t from, bool exact, const Stop& stop, size_t limit);
  // Drops everything held: the list has changed.
  void Forget() noexcept;

  // Bytes held by the table.
  size_t MemoryUsage() const noexcept;

 private:
  struct Slot;
  struct Probe;

  // The slot holding the probe's seek, or the free slot where it would go.
  size_t SlotOf(const Probe& probe) const noexcept;
  void Grow();

  // The note table: a tag of the hash of each seek missed once, by the low
  // bits of the hash (a collision only lets a value in one miss early).
  std::unique_ptr<uint32_t[]> noted_;
  size_t noted_size_ = 0;  // a power of two, or 0

  std::unique_ptr<Slot[]> slots_;
  // Beside the slots, the long values they hold (made at the first one). A
  // value of an earlier generation stays until its slot is taken again.
  std::unique_ptr<Usual[]> long_values_;
  size_t capacity_ = 0;  // a power of two, or 0
  size_t held_ = 0;      // values held in this generation
  // Slots of other generations are free: Forget() moves to the next one.
  uint32_t generation_ = 1;
};

}  // namespace qds
