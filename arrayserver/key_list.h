// KeyList: the sorted key list of an order.
//
// A key list holds one entry {key, record number} per keyed record, in the
// order's sequence: ascending by key in the host ordering (numbers by value,
// strings byte by byte with a proper prefix first, dates, logicals FALSE
// first, symbols by name), and among keys that are exactly equal (`==`) by
// ascending record number. A descending list is the exact reverse: greater
// keys first, and equal keys by descending record number. Positions are
// 1-based and are those of that sequence, so they are what an order reports
// as key positions.
//
// The list is an order-statistic B+ tree: leaves hold the entries and are
// chained both ways, inner nodes hold for each child the number of entries
// beneath it and a lower fence {key, record number}. Beside each key the
// tree keeps its first sixteen bytes as two numbers, so that most
// comparisons of string keys (also of keys that share their first eight
// bytes, as right-aligned numbers and codes with a common head do), and all
// of those of keys shorter than sixteen bytes, never touch the strings. A
// record-number map finds the leaf of any record directly. Insert, erase,
// position of a record, entry at a position, and the key searches cost
// O(log n); stepping a cursor costs O(1); renumbering records costs O(n); a
// bulk build O(n log n) (a radix sort for string keys given in record
// order), O(n) for entries already in sequence.
//
// The latest insertion may wait outside the tree when it cannot fail (its
// key compares without error with every key held): an entry that is removed
// or replaced again soon, as a new record's blank key is, then never costs a
// change of the tree. Whatever reads or reshapes the tree makes the waiting
// insertion first; every result is that of an immediate one.
//
// Record numbers are 1..kMaxRecNo and unique within a list. Keys are kept as
// given (a string key shares its string). Comparing keys of kinds that cannot
// be ordered against each other (a string and a number, two objects) raises
// the host's operator error (EG_ARG, as `>` does) through the error block;
// when the block returns instead of ending the operation, such keys are
// ordered by kind and the list stays consistent. An operation that raises
// leaves the list as it was.
//
// Cursors and positions obtained before a change of the list are stale after
// it. The list is single-threaded, like the rest of the runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/runtime/usual.h"

namespace qds {

struct KeyEntry {
  Usual key;
  uint32_t recno = 0;
};

// How a search compares a key with the value searched for.
enum class KeyMatch : uint8_t {
  // Whole values in the host ordering (the `==` / `<` view).
  kExact,
  // For a STRING value, only as many leading bytes of a string key as the
  // value has: a key that begins with the value compares equal (the `=` view
  // when SetExact() is FALSE). Other values compare as kExact.
  kPrefix,
};

// What a seek scan does with one entry, given the value sought.
enum class SeekTest : uint8_t {
  kPass,    // neither a match nor past the value: the scan goes on
  kMatch,   // key = value (host `=`)
  kBeyond,  // past the value in the list's direction: the scan ends here
};

class KeyList {
 public:
  static constexpr uint32_t kMaxRecNo = 0x7FFFFFFF;

  // A position in the list that steps entry by entry. Position 0 stands
  // before the first entry and Count() + 1 after the last; there the cursor
  // has no entry. Any change of the list makes a cursor stale.
  class Cursor {
   public:
    Cursor() = default;
    // TRUE when the cursor stands on an entry.
    bool Valid() const noexcept { return leaf_ != nullptr; }
    // 1-based position; 0 or Count() + 1 off the ends.
    size_t Position() const noexcept { return pos_; }
    // Key and record number of the entry. Precondition: Valid().
    const Usual& Key() const noexcept;
    uint32_t RecNo() const noexcept;
    // One entry forward / back. From after the last entry Prev goes to the
    // last one, from before the first Next goes to the first; moving past an
    // end stops there.
    void Next() noexcept;
    void Prev() noexcept;
    // From a cursor on an entry, the record numbers of the up to out.size()
    // entries that Next (Prev when `direction` < 0) would reach one after
    // another, nearest first; answers how many there are (none from a cursor
    // off the ends). The cursor stays where it is.
    size_t RecNosAhead(int64_t direction, std::span<uint32_t> out) const noexcept;

   private:
    friend class KeyList;
    const KeyList* list_ = nullptr;
    const void* leaf_ = nullptr;
    uint32_t slot_ = 0;
    uint32_t pos_ = 0;  // record numbers, and so positions, fit 31 bits
  };

  explicit KeyList(bool descending = false);
  ~KeyList();
  KeyList(KeyList&& other) noexcept;
  KeyList& operator=(KeyList&& other) noexcept;
  KeyList(const KeyList&) = delete;
  KeyList& operator=(const KeyList&) = delete;

  bool Descending() const noexcept { return descending_; }
  size_t Count() const noexcept { return count_ + (waiting_.recno != 0); }
  bool Empty() const noexcept { return Count() == 0; }

  // Inserts {key, recno} at its place in the sequence; TRUE when inserted.
  // A record number outside 1..kMaxRecNo, or one that already has an entry,
  // raises EG_ARG through the error block; when the block returns, nothing
  // is inserted and the result is FALSE.
  bool Insert(const Usual& key, uint32_t recno);

  // Removes the entry of record `recno`, moving its key into `*erased` when
  // given. FALSE when the record has none.
  bool Erase(uint32_t recno, Usual* erased = nullptr);

  // When record `recno`'s entry holds a key of the same kind as `key` and
  // exactly equal to it (`==`), stores `key` there (the entry keeps its
  // place: the sequence is unchanged) and answers TRUE; otherwise changes
  // nothing. Compares nothing that could raise.
  bool ReplaceEqualKey(uint32_t recno, const Usual& key);

  // Removes every entry.
  void Clear() noexcept;

  // Replaces the content by `entries` (any order), sorted once and built
  // bottom-up. Record numbers are checked as for Insert; on an error the list
  // keeps its old content and the result is FALSE.
  bool Build(std::vector<KeyEntry> entries);

  // Position of record `recno`'s entry, 0 when it has none.
  size_t PositionOf(uint32_t recno) const;
  bool Contains(uint32_t recno) const noexcept;
  // The key stored for record `recno`, or nullptr when it has no entry.
  const Usual* KeyOf(uint32_t recno) const noexcept;

  // Entry at `pos`. A position outside 1..Count() raises EG_BOUND; when the
  // error block returns, KeyAt answers NIL and RecNoAt 0.
  const Usual& KeyAt(size_t pos) const;
  uint32_t RecNoAt(size_t pos) const;

  // A cursor at `pos`, clamped to 0..Count() + 1.
  Cursor At(size_t pos) const;
  Cursor First() const { return At(1); }
  Cursor Last() const { return At(Count()); }

  // Searches in the list's direction. LowerBound is the position of the first
  // entry that the value does not follow (ascending: key >= value;
  // descending: key <= value), UpperBound that of the first entry that
  // follows the value (ascending: key > value; descending: key < value);
  // Count() + 1 when there is none. The entries in [LowerBound, UpperBound)
  // are those equal to the value under `match`.
  size_t LowerBound(const Usual& value, KeyMatch match = KeyMatch::kExact) const;
  size_t UpperBound(const Usual& value, KeyMatch match = KeyMatch::kExact) const;

  // Seek support. A seek for `value` walks the list from the first entry and
  // classifies each visible entry with TestForSeek: a match is found, a
  // beyond entry ends the walk, a pass is passed over. `exact` is the
  // SetExact() setting that the host `=` follows: FALSE, a string key matches
  // when it begins with the value; TRUE, when both are equal after ignoring
  // trailing blanks. The walk in O(log n) steps, with `hidden` standing for
  // the caller's visibility test (deletion, scope, filter):
  //
  //   p = NextSeekStop(1, v, exact)
  //   while p <= Count():
  //     if hidden(p):                  p = NextSeekStop(p + 1, v, exact)
  //     elif TestForSeek(KeyAt(p)) is kMatch:
  //       without "last":              found at p; stop
  //       e = MatchRunEnd(p, v, exact)  # the run of matches is [p, e)
  //       last = the last visible position in [p, e); p = NextSeekStop(e, v, exact)
  //     else:                          beyond at p; stop
  //
  // It visits (and so tests for visibility) only entries that can stop it.
  SeekTest TestForSeek(const Usual& key, const Usual& value, bool exact) const;
  // First position >= `from` whose entry is a match or beyond (Count() + 1
  // when there is none): every entry in between is a pass, so a seek may go
  // there directly, and from a hidden entry on to NextSeekStop(pos + 1).
  // With `exact` FALSE or a value that is not a STRING the stops form one
  // tail of the list; with `exact` TRUE passes may sit between stops (keys
  // with bytes below the blank, or keys longer than the value beginning with
  // it and a blank), which this skips in a few O(log n) steps.
  size_t NextSeekStop(size_t from, const Usual& value, bool exact) const;
  // The same stop as a cursor (at Count() + 1 when there is none), so that
  // its entry is read without a second descent.
  Cursor SeekStopAt(size_t from, const Usual& value, bool exact) const;
  // TestForSeek for the entry under `entry`, which must be Valid(). The key's
  // stored prefix settles most tests without reading the key's string.
  SeekTest TestForSeek(const Cursor& entry, const Usual& value, bool exact) const;
  // For a match at `from`: the first position after the run of matches that
  // starts there (Count() + 1 at the end). When the entry at `from` is not a
  // match the result is `from`.
  size_t MatchRunEnd(size_t from, const Usual& value, bool exact) const;

  // Renumbers records: every entry whose record number is `from` or higher
  // gets `delta` added (a record inserted at `from`: delta +1; the record
  // from - 1 removed from the data: ShiftRecordsFrom(from, -1) after its
  // entry was erased). The sequence is unchanged. Raises EG_ARG, and changes
  // nothing, when a result would leave 1..kMaxRecNo or an entry holds a
  // number in [from + delta, from) that would collide; the result is then
  // FALSE (when the error block returns). O(n).
  bool ShiftRecordsFrom(uint32_t from, int delta);

  // All entries in sequence.
  std::vector<KeyEntry> Entries() const;

  // Bytes held by the structure (nodes and record map), not counting the
  // strings that the keys share.
  size_t MemoryUsage() const;

  // Checks every structural invariant (order, counts, fences, links, record
  // map). Returns TRUE when all hold, else FALSE with a reason in `*why`.
  bool CheckInvariants(std::string* why = nullptr) const;

 private:
  struct Node;
  struct Leaf;
  struct Inner;
  struct Probe;
  struct Found;
  class RecordMap;

  template <class Pred>
  Found Partition(const Probe& probe, Pred follows) const;
  // Where {key, recno} goes in the tree.
  Found Place(const Usual& key, uint32_t recno) const;
  // The insertion into the tree, at `place` when given (found by Place on
  // the tree as it is).
  size_t InsertNow(const Usual& key, uint32_t recno, const Found* place = nullptr);
  // Whether no comparison of `key` with the keys held could raise (an
  // insertion of it may then wait).
  bool ComparesWithoutError(const Usual& key) const noexcept;
  // Makes the waiting insertion, if any. Logically constant: the entries and
  // every answer stay the same.
  void Settle() const;
  Cursor CursorOf(const Found& found) const noexcept;
  int CompareEntry(const Usual& ka, uint32_t ra, const Usual& kb, uint32_t rb) const;
  size_t PositionIn(const Leaf* leaf, uint32_t slot) const noexcept;
  const Leaf* LeafAt(size_t pos, uint32_t* slot) const noexcept;
  std::unique_ptr<Leaf> NewLeaf();
  void AddToSizes(Node* node, int delta) noexcept;
  // Moves the entries from `keep` on into a new leaf after `leaf`.
  void SplitLeaf(Leaf* leaf, uint32_t keep);
  void SplitInner(Inner* node);
  void GrowRoot();
  void InsertChild(Inner* parent, uint32_t index, std::unique_ptr<Node> child, uint32_t size);
  void RemoveChild(Inner* parent, uint32_t index);
  void RebalanceLeaf(Leaf* leaf);
  void RebalanceInner(Inner* node);
  void ShrinkRoot();
  bool CheckNode(const Node* node, const Usual* lo_key, uint32_t lo_rec, const Usual* hi_key, uint32_t hi_rec,
                 size_t* total, const Leaf** prev, int depth, int* leaf_depth, std::string* why) const;

  // An insertion not made yet; recno 0 when none waits. Once its place has
  // been found (for its position), the place is kept while the tree stays as
  // it is, so that the insertion does not search again.
  struct Waiting {
    Usual key;
    uint32_t recno = 0;
    bool placed = false;
    Leaf* leaf = nullptr;
    uint32_t slot = 0;
    size_t pos = 0;
  };

  bool descending_;
  size_t count_ = 0;        // entries in the tree
  size_t non_strings_ = 0;  // entries in the tree whose key is not a STRING
  size_t numbers_ = 0;      // entries in the tree whose key is a number
  // No key but STRINGs has entered the tree since it was last emptied or
  // built, so no fence is anything else either (fences may keep the keys of
  // erased entries).
  bool strings_only_ = true;
  // The same for keys with a NUL among their first sixteen bytes: without
  // them, the two words of a string key shorter than that are the whole key.
  bool whole_keys_ = true;
  mutable Waiting waiting_;
  std::unique_ptr<Node> root_;
  Leaf* first_ = nullptr;
  Leaf* last_ = nullptr;
  std::unique_ptr<RecordMap> map_;
};

}  // namespace qds
