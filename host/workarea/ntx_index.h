// NtxIndex: an order in the NTX layout, one order per file.
//
// The file is a 1024-byte header and 1024-byte pages, little-endian. The
// header: signature 6 at 0; the update counter at 2 (bumped by every change);
// the root page's offset at 4; the head of the list of free pages at 8; item
// size (key length + 8) at 12; key length at 14; key decimals at 16; the most
// items a page holds at 18 and half of that at 20; the key expression at 22
// (256 bytes, NUL-terminated); unique flag at 278; descending flag at 280;
// the FOR expression at 282 (256 bytes); the order name at 538 (up to 10
// characters).
//
// A page is a classic B-tree node: a 2-byte item count, then (max items + 1)
// 2-byte offsets of the items within the page, then the items, each {4-byte
// offset of the child page holding the entries before it, 4-byte record
// number, key}. The child holding the entries after the last item sits in the
// item past the count. Leaves have child offsets of 0. Every page but the
// root holds at least half a page of items: inserts split full pages, deletes
// borrow from or merge with a neighbour. A change that stays inside one leaf
// is made in the page itself: the item offsets are a permutation of the item
// slots, so an insert takes the spare slot and a delete gives its slot back.
// A freed page holds 0 items and the offset of the next free page at byte 4;
// new pages are taken from that list before the file grows. The key of the
// item past the count repeats the last key (readers that look at it see a
// key of the order's kind).
//
// Flush writes every page before the pages that refer to it: the pages taken
// since the last flush, then those changed in place, then the header, then
// the pages freed. A writer killed on the way leaves a file that opens, whose
// pages all hold nodes; a free list that names a page taken since is dropped
// when met. The write lock of the file is 1 byte at 1,000,000,000 (see
// index_order.h for sharing).
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "host/workarea/index_order.h"
#include "host/workarea/page_cache.h"

namespace qds {

class NtxIndex final : public IndexOrder {
 public:
  static constexpr uint32_t kPageSize = 1024;
  static constexpr uint64_t kLockOffset = 1000000000;
  static constexpr uint16_t kMaxKeyLength = 256;

  // Creates the file at `path` (replacing one) with an empty order and opens
  // it. Raises StorageError: EG_ARG for a key length outside 1..256 or texts
  // too long for the header, EG_CREATE when the file cannot be made.
  static std::unique_ptr<NtxIndex> Create(const std::string& path, const OrderSpec& spec,
                                          const IndexOpenOptions& options = {});
  // Opens an existing file, reading its header only. Raises StorageError:
  // EG_OPEN, or EG_CORRUPTION for a header that does not describe an NTX
  // order (signature, key length, item size and page capacity must agree).
  static std::unique_ptr<NtxIndex> Open(const std::string& path, const IndexOpenOptions& options = {});

  ~NtxIndex() override;  // flushes (errors are lost: Flush first to see them)

  const OrderSpec& Spec() const noexcept override { return spec_; }
  bool Insert(std::string_view key, uint32_t recno) override;
  bool Delete(std::string_view key, uint32_t recno) override;
  void BulkLoad(const IndexBulkBuild& sorted) override;
  uint64_t KeyCount() override;
  int Height() override;
  uint64_t KeyPosition(IndexCursor& cursor) override;
  uint32_t UpdateCounter() override { return counter_; }
  void Flush() override;
  std::vector<std::string> Verify() override;

  uint16_t MaxItems() const noexcept { return maxItems_; }
  PageCache& Cache() noexcept { return *cache_; }

 protected:
  void BeginRead() override;
  void EndRead() noexcept override;
  uint64_t Stamp() const noexcept override { return stamp_; }
  void LowerBound(const Target& target, IndexCursor& cursor) override;
  void StepForward(IndexCursor& cursor) override;
  void StepBack(IndexCursor& cursor) override;

 private:
  struct Node;
  struct Split;
  class WriteScope;
  enum class Outcome : uint8_t { kDone, kExists, kSplit };
  enum class InPlace : uint8_t { kDone, kExists, kAbsent, kElsewhere };

  NtxIndex(std::unique_ptr<PageCache> cache, const IndexOpenOptions& options);
  void ReadHeader();
  void WriteHeader();
  void Sync();
  void Forget();  // drops the cached pages and what they were waiting for

  // Raw page access for reading.
  const uint8_t* Page(uint32_t offset);
  const uint8_t* Item(const uint8_t* page, int k) const;
  uint32_t ChildOf(const uint8_t* page, int k) const;
  int Count(const uint8_t* page) const;
  void Load(IndexCursor& cursor, const uint8_t* page, int k) const;
  void Push(IndexCursor& cursor, uint32_t page, int index) const;
  void DescendLeft(IndexCursor& cursor, uint32_t page);
  void DescendRight(IndexCursor& cursor, uint32_t page);
  void SettleForward(IndexCursor& cursor);
  void SettleBack(IndexCursor& cursor);

  // Decoded pages for changing.
  Node Decode(uint32_t offset);
  void Encode(const Node& node);
  uint32_t AllocatePage();
  void FreePage(uint32_t offset);
  InPlace LeafInPlace(const uint8_t* key, uint32_t recno, bool insert);
  Outcome InsertInto(uint32_t page, const uint8_t* key, uint32_t recno, size_t depth, Split& split);
  bool DeleteFrom(uint32_t page, const uint8_t* key, uint32_t recno, size_t depth);
  void RemoveMax(uint32_t page, size_t depth, std::string& key, uint32_t& recno);
  bool Rebalance(Node& parent, int i);

  uint64_t CountSubtree(uint32_t page, size_t depth, uint64_t& pages);
  void VerifyPage(uint32_t page, size_t depth, struct NtxVerifyState& state);

  std::unique_ptr<PageCache> cache_;
  OrderSpec spec_;
  bool shared_;
  bool readOnly_;
  uint16_t counter_ = 0;
  uint32_t root_ = 0;
  uint32_t freeHead_ = 0;
  uint16_t itemSize_ = 0;
  uint16_t maxItems_ = 0;
  uint16_t half_ = 0;
  uint64_t stamp_ = 1;
  bool dirty_ = false;  // header changed since written
  uint64_t count_ = 0;
  uint64_t countStamp_ = 0;  // stamp at which count_ was taken; 0 = none
  // Since the last flush: pages taken (written first) and pages freed
  // (written after the header).
  std::unordered_set<uint32_t> fresh_;
  std::unordered_set<uint32_t> freed_;
};

}  // namespace qds
