// IndexedOrder: an order of a work area kept in an index file.
//
// The order wraps one IndexOrder (an NTX file, or a tag of a CDX file shared
// by the orders of that file) and knows how to make its keys: the key
// expression and the FOR condition are compiled over the area's fields and
// evaluated with the area selected on the record in the area's buffer (the
// area swaps a record's bytes in for that, work_area.h). A key value becomes
// the order's fixed-width key by its type: strings padded or cut to the key
// width, numbers, dates and logicals in the layout's form (index_key.h). A
// record whose FOR condition fails has no key.
//
// Navigation (the four WorkAreaOrder steps) walks the index's entries inside
// the top and bottom scopes. The order keeps an index cursor on the entry it
// answered last; a step from a record first checks that the cursor still
// stands on that record's current key, and otherwise seeks {key, record}.
//
// An order whose file opens (its header names the key expression and
// flags) but whose tree cannot be walked to its first and last entries is
// open for a rebuild only: navigation, seeks and counts raise EG_CORRUPTION
// naming the damage, key upkeep leaves it alone, Verify reports it, and
// Clear (the rebuild) makes it usable again.
//
// Scopes are key prefixes in the order's sense: the top scope is the lowest
// key prefix shown (the highest for a descending order), the bottom scope the
// last. Seek values are encoded as keys; a string shorter than the key is a
// prefix unless `exact`. Values of the wrong type raise EG_DATATYPE.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/usual.h"
#include "host/workarea/cdx_index.h"
#include "host/workarea/index_bulk_build.h"
#include "host/workarea/index_order.h"
#include "host/workarea/ntx_index.h"
#include "host/workarea/work_area.h"

namespace qds {

// What OrdCreate asks for.
struct OrderDefinition {
  std::string name;     // order name (CDX tag name; NTX: kept in the header)
  std::string keyExpr;  // key expression text
  Usual keyBlock;       // its block; compiled from keyExpr when NIL
  std::string forExpr;  // FOR condition text, "" for none
  Usual forBlock;       // its block; compiled from forExpr when NIL
  bool unique = false;
  bool descending = false;
};

class IndexedOrder final : public WorkAreaOrder {
  struct Key {
    explicit Key() = default;
  };

 public:
  // Creates the order, empty, in the index file at `path`: an NTX file
  // (replaced), or a tag of the CDX file `bag` (created when null; a tag of
  // the same name is replaced). The key's type and width come from the key's
  // value on a blank record; the texts are kept in the file, the blocks
  // (when given) serve while this order is open. Raises StorageError: EG_SYNTAX for an
  // expression that does not compile, EG_DATATYPE for a key of another type
  // than C N D L, EG_ARG for a key too wide or a bad name, EG_CREATE.
  static std::unique_ptr<IndexedOrder> Create(WorkArea& area, IndexLayout layout, const std::string& path,
                                              std::shared_ptr<CdxFile> bag, const OrderDefinition& definition);
  // Opens the orders of the index file at `path` (`bag` when that CDX file
  // is open already): one for an NTX file, one per tag of a CDX file in tag
  // name order. Raises StorageError EG_OPEN, EG_CORRUPTION (a header that
  // cannot be read), EG_SYNTAX. An order with a damaged tree opens for a
  // rebuild only (Damage()).
  static std::vector<std::unique_ptr<IndexedOrder>> OpenFile(WorkArea& area, IndexLayout layout,
                                                             const std::string& path, std::shared_ptr<CdxFile> bag);

  uint32_t First() override;
  uint32_t Last() override;
  uint32_t Next(uint32_t recno) override;
  uint32_t Prior(uint32_t recno) override;

  std::optional<std::string> BufferKey() override;
  void InsertKey(std::string_view key, uint32_t recno) override;
  void DeleteKey(std::string_view key, uint32_t recno) override;
  void Clear() override;
  void Flush() override;
  // A build gathers the keys and writes them sorted (IndexOrder::BulkLoad),
  // in batches of a bounded size: the first fills the empty order page by
  // page, any later one goes in by inserts.
  void BeginBuild() override;
  void BuildKey(std::string_view key, uint32_t recno) override;
  void EndBuild() override;

  // ---- Seek ----
  // The key (or key prefix) `value` seeks. Raises EG_DATATYPE.
  std::string SeekKey(const Usual& value, bool exact) const;
  // Places the cursor on the first entry not before `prefix` (with `last`,
  // the last not after it) inside the scopes; its record, 0 when none.
  uint32_t Seek(std::string_view prefix, bool last) override;
  // TRUE when the cursor stands on an entry whose key begins with `prefix`.
  bool CursorMatches(std::string_view prefix) const noexcept override;

  // ---- Scopes ----
  // The scope's value as set (NIL: none); setting NIL clears it.
  const Usual& Scope(bool bottom) const noexcept { return bottom ? bottomValue_ : topValue_; }
  void SetScope(bool bottom, const Usual& value);

  // ---- Description ----
  const std::string& Name() const noexcept { return index_->Spec().name; }
  const std::string& KeyText() const noexcept { return keyText_; }
  const std::string& ForText() const noexcept { return forText_; }
  const Usual& KeyBlock() const noexcept { return keyBlock_; }
  const std::string& FilePath() const noexcept { return path_; }
  const std::shared_ptr<CdxFile>& Bag() const noexcept { return bag_; }
  IndexLayout Layout() const noexcept { return layout_; }
  bool Unique() const noexcept { return index_->Spec().unique; }
  bool Descending() const noexcept { return index_->Spec().descending; }
  char KeyType() const noexcept { return keyType_; }
  uint16_t KeyLength() const noexcept { return index_->KeyLength(); }
  bool Scoped() const noexcept { return !top_.empty() || !bottom_.empty(); }
  // The key value of the record in the area's buffer (NIL when FOR fails).
  Usual BufferKeyValue();

  // What keeps the order open for a rebuild only; empty when it is usable.
  const std::string& Damage() const noexcept { return damage_; }

  IndexOrder& Index() noexcept { return *index_; }
  // The cursor as the last step left it (on the entry answered last).
  IndexCursor& Cursor() noexcept { return cursor_; }
  // Keys inside the scopes of the records navigation shows, and the 1-based
  // place of record `recno` among them (0 when it is not one of them).
  uint64_t VisibleKeyCount();
  uint64_t VisibleKeyNo(uint32_t recno);
  // The record at that place among them; 0 when there are fewer.
  uint32_t VisibleRecordAt(uint64_t position);
  // The index's page structure, then every record of the table: its key
  // present exactly once (a unique order: its key present), no entry for a
  // record that lacks it. One text per problem.
  std::vector<std::string> Verify();
  // Places the cursor on the entry of record `recno` (its key computed now):
  // kOn; kAfter on the entry after where it would be when the order lacks it;
  // kNoKey when the record has no key (its FOR condition fails).
  enum class Place : uint8_t { kOn, kAfter, kNoKey };
  Place FindRecord(uint32_t recno);

  // For Create and OpenFile only (Key is private): an NTX order owns `ntx`,
  // a CDX order points at its tag `index` in `bag`.
  IndexedOrder(Key, WorkArea& area, IndexLayout layout, std::string path, std::shared_ptr<CdxFile> bag,
               std::unique_ptr<NtxIndex> ntx, IndexOrder* index);

 private:
  void Compile(std::string keyText, Usual keyBlock, std::string forText, Usual forBlock);
  void CheckUsable() const;  // raises EG_CORRUPTION for an order open for a rebuild only
  bool BufferHolds();        // the FOR condition on the area's buffer
  std::string Encode(const Usual& value, bool prefix, bool exact) const;
  bool InTop(std::string_view key) const noexcept;
  bool InBottom(std::string_view key) const noexcept;
  uint32_t Answer(bool moved);  // the cursor's record inside the scopes, else 0
  void WriteBuild();            // the gathered keys into the index
  // Places the cursor at the first entry not before {key, recno}.
  void LowerBound(std::string_view key, uint32_t recno);

  WorkArea& area_;
  IndexLayout layout_;
  std::string path_;
  std::shared_ptr<CdxFile> bag_;
  std::unique_ptr<NtxIndex> ntx_;
  IndexOrder* index_;
  std::string keyText_;
  std::string forText_;
  Usual keyBlock_;
  Usual forBlock_;
  Usual topValue_;
  Usual bottomValue_;
  std::string top_;  // encoded scope prefixes, "" for none
  std::string bottom_;
  char keyType_ = 'C';
  IndexCursor cursor_;
  std::string damage_;
  std::unique_ptr<IndexBulkBuild> build_;  // keys gathered by a build
};

}  // namespace qds
