// IndexOrder: one open order, a B-tree of {key, record number} entries kept
// in an index file.
//
// Keys are byte strings of the order's fixed width (index_key.h makes them
// from values) and compare with memcmp; entries with equal keys follow one
// another by ascending record number, so the order of an index is a total
// order on {key, record number} and every walk is deterministic. A
// descending order compares keys the other way round (record numbers still
// ascend among equal keys), and its tree is stored in that order: a reader
// that walks the tree from its first page to its last sees the order's own
// sequence in both layouts.
//
// A unique order holds one entry per key: inserting a key that is already
// there is refused (Insert answers FALSE, nothing changes), so the first
// record inserted with a key keeps it.
//
// Positions are held by IndexCursor. A cursor remembers the entry it stands
// on, so it stays usable across changes of the order: when the tree changed
// since the cursor was placed (here or in another process), the next move
// first finds the cursor's entry again (or the place where it was).
//
// Costs: Insert, Delete, Seek, First and Last read one page per level
// (O(log n)); Next and Previous are O(1) pages on average. The layouts keep
// no counts in their pages, so KeyCount reads every page (NTX) or every leaf
// (CDX) once and keeps the answer until the order changes; KeyPosition reads
// the pages before the cursor (NTX: the subtrees left of its path; CDX: the
// leaves left of its leaf), O(n) in the worst case.
//
// Sharing: an order opened shared takes the index lock for each operation
// (shared to read, exclusive to change), compares the file's update counter
// with the one it knows and, when another process moved it, drops its cached
// pages. A change bumps the counter and is written to the file before the
// lock is released. An order opened exclusively writes its changed pages on
// Flush, on eviction from the page cache and on close.
//
// Damaged files raise StorageError (EG_CORRUPTION) from any operation that
// meets the damage; Verify walks the whole tree and lists what it finds.
// Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qds {

class IndexBulkBuild;

// What an order is made of; fixed at creation.
struct OrderSpec {
  std::string name;     // order (tag) name; CDX: 1..10 characters, stored upper case
  std::string keyExpr;  // key expression text, kept for the layer above
  std::string forExpr;  // FOR condition text, "" when none
  uint16_t keyLength = 10;
  uint16_t keyDecimals = 0;  // NTX numeric keys
  char keyType = 'C';        // C N D L: the kind of value the keys encode
  bool unique = false;
  bool descending = false;
};

struct IndexOpenOptions {
  bool shared = false;              // other processes may use the file: lock for each operation
  bool readOnly = false;            // changes raise EG_READONLY
  size_t cacheBytes = 2048 * 1024;  // page cache
};

// A place in an order: on an entry, or off either end.
struct IndexCursor {
  bool Valid() const noexcept { return valid; }
  std::string_view Key() const noexcept { return key; }
  uint32_t RecNo() const noexcept { return recno; }

  // The order's own state; callers only read the above.
  struct Step {
    uint32_t page;
    int32_t index;
  };
  bool valid = false;
  int8_t end = 0;  // when not valid: -1 before the first entry, +1 past the last
  std::string key;
  uint32_t recno = 0;
  uint64_t stamp = 0;      // the order's change stamp when `path` was taken
  std::vector<Step> path;  // root to leaf (NTX) or the leaf alone (CDX)
};

class IndexOrder {
 public:
  virtual ~IndexOrder() = default;

  virtual const OrderSpec& Spec() const noexcept = 0;
  uint16_t KeyLength() const noexcept { return Spec().keyLength; }

  // Adds {key, recno}. `key` must be KeyLength() bytes (EG_ARG otherwise).
  // Answers FALSE, changing nothing, when the entry is there already or, in
  // a unique order, when an entry with the same key is.
  virtual bool Insert(std::string_view key, uint32_t recno) = 0;
  // Removes {key, recno}; FALSE when there is no such entry.
  virtual bool Delete(std::string_view key, uint32_t recno) = 0;
  // Adds the entries of `sorted` (put in this order's sequence by its Sort,
  // keys of KeyLength() bytes). An empty order is written page by page, the
  // leaves left to right and then each level above them, in one change; an
  // order that has entries takes them one Insert at a time. Either way the
  // order then holds the entries inserting them would leave.
  virtual void BulkLoad(const IndexBulkBuild& sorted) = 0;

  // Places `cursor` on the first entry whose key does not sort before
  // `prefix` (at most KeyLength() bytes; a shorter one compares with the
  // keys' first bytes, so the first key that begins with it is found). With
  // `last`, on the last entry whose key does not sort after `prefix`: the
  // last one that matches, when one does. Answers whether the cursor's key
  // begins with `prefix`; the cursor may be valid on a neighbour when FALSE,
  // or off the end.
  bool Seek(IndexCursor& cursor, std::string_view prefix, bool last = false);
  // The first / last entry in the order; FALSE (cursor off the end) when empty.
  bool First(IndexCursor& cursor);
  bool Last(IndexCursor& cursor);
  // The entry after / before the cursor's; FALSE when there is none (the
  // cursor is then off that end). From off the end, Previous goes to the
  // last entry and Next from before the first to the first.
  bool Next(IndexCursor& cursor);
  bool Previous(IndexCursor& cursor);

  // TRUE when `cursor` stands on an entry and the order has not changed since
  // the cursor was placed or moved (a change by another process counts from
  // this order's next operation on).
  bool Placed(const IndexCursor& cursor) const noexcept { return cursor.valid && cursor.stamp == Stamp(); }

  // Entries in the order.
  virtual uint64_t KeyCount() = 0;
  // Levels of the tree (1: the root is a leaf).
  virtual int Height() = 0;
  // 1-based position of the cursor's entry; 0 when it is not valid.
  virtual uint64_t KeyPosition(IndexCursor& cursor) = 0;
  // The file's update counter as this order last saw it.
  virtual uint32_t UpdateCounter() = 0;
  // Writes changed pages and the header to the file.
  virtual void Flush() = 0;
  // Walks the whole tree: page structure, keys in order, counts, pointers
  // inside the file, no page reached twice. Answers the problems found, one
  // text each; empty when the order is sound. Raises only for I/O errors.
  virtual std::vector<std::string> Verify() = 0;

 protected:
  // What a search aims at: an entry, or every key beginning with `key` (a
  // prefix of at most the key width) as a block: `tie` -1 aims before that
  // block, +1 after it, 0 at the entry {key, recno} (key of full width).
  struct Target {
    std::string_view key;
    uint32_t recno;
    int tie;
  };
  // Order of the entry {key (full width), recno} against `target`: <0 before, >0 after.
  int Compare(const uint8_t* key, uint32_t recno, const Target& target) const noexcept;
  // Order of two entries.
  int CompareEntries(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb) const noexcept;

  // Read access for one public operation: takes the shared lock and syncs
  // with the file in shared mode. Layouts implement it.
  class ReadScope {
   public:
    explicit ReadScope(IndexOrder& order) : order_(order) { order_.BeginRead(); }
    ~ReadScope() { order_.EndRead(); }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    IndexOrder& order_;
  };
  virtual void BeginRead() = 0;
  virtual void EndRead() noexcept = 0;
  // Counts every local change and every drop of the cache.
  virtual uint64_t Stamp() const noexcept = 0;

  // Positions `cursor` on the first entry not before `target` (filling its
  // key, recno and path), or past the last entry (valid FALSE, end +1, with
  // a path from which StepBack reaches the last entry).
  virtual void LowerBound(const Target& target, IndexCursor& cursor) = 0;
  // Moves a cursor whose path is current one entry on or back; off the end
  // leaves it not valid with `end` set.
  virtual void StepForward(IndexCursor& cursor) = 0;
  virtual void StepBack(IndexCursor& cursor) = 0;

 private:
  bool Locate(IndexCursor& cursor, const Target& target);
  bool Matches(const IndexCursor& cursor, std::string_view prefix) const noexcept;
  // Raises EG_CORRUPTION when a step did not move strictly on (a damaged
  // tree that would make a walk go round for ever).
  void CheckStep(const IndexCursor& cursor, const std::string& fromKey, uint32_t fromRecno, bool forward) const;
};

}  // namespace qds
