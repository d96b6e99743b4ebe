// CdxFile and CdxTag: named orders in one compound index file (CDX layout).
//
// The file is made of 512-byte pages. It opens with the header of the tag
// list (1024 bytes), itself an index whose keys are the 10-byte tag names
// (upper case, padded with blanks) and whose record numbers are the file
// offsets of the tags' headers. Each tag has a 1024-byte header: root page
// at 0 and the head of the free-page list at 4 (little-endian), a version
// counter at 8 (big-endian, bumped by every change), key length at 12,
// options at 14 (0x01 unique, 0x08 FOR condition, 0x20 compact, 0x40
// compound, 0x80 the tag list), signature 1 at 15, the kind of key (C N D
// L) at 16, descending flag at 502, the lengths of the FOR and key
// expressions at 506 and 510 (with their NUL), and the key expression
// followed by the FOR expression from 512. The tag list's header keeps the
// free list of the whole file and a counter bumped with every change of any
// tag, which is what shared readers watch.
//
// The trees are B+ trees. A page starts with its attributes (0x01 root,
// 0x02 leaf), its entry count and its left and right neighbours on the same
// level (0xFFFFFFFF for none), little-endian. Interior pages hold {key,
// big-endian record number, big-endian child offset} per child, with the
// last (greatest) entry of that child. Leaves are compact: after the
// neighbours come the free bytes, a record-number mask, duplicate and
// trailing masks, their bit counts and the bytes per entry; then per entry
// one little-endian field packing the record number, the count of leading
// bytes shared with the entry before and the count of trailing pad bytes
// (blanks for character keys, zeros for the others) left out; the remaining
// key bytes are stored from the end of the page downward.
//
// Deleting keeps the entries of the parents equal to the greatest entry
// below them; a page that becomes empty is unlinked and freed, and one down
// to a third of its room merges with a neighbour under the same parent when
// both fit in one page.
//
// Flush writes every page before the pages that refer to it: the pages taken
// since the last flush, then those changed in place, then the tags' headers,
// then the tag list's header, then the pages freed. A writer killed on the
// way leaves a file that opens, and a free list that names a page taken
// since is dropped when met. The write lock of the file is 1 byte at
// 0x7FFFFFFE (see index_order.h for sharing). A table's structural index is
// a CdxFile of the table's name; the table layer decides when to open it.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/workarea/index_order.h"
#include "host/workarea/page_cache.h"

namespace qds {

class CdxFile;

class CdxTag final : public IndexOrder {
 public:
  static constexpr uint16_t kMaxKeyLength = 240;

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

  uint32_t HeaderOffset() const noexcept { return header_; }
  // Whether the header names the kind of key (byte 16). Tags written by
  // other programs lack it and read as character keys until SetKeyType
  // gives the kind their key expression yields (C N D L), which also decides
  // the pad byte of their leaves.
  bool KeyTypeStored() const noexcept { return typeStored_; }
  void SetKeyType(char type);
  ~CdxTag() override;

 protected:
  void BeginRead() override;
  void EndRead() noexcept override;
  uint64_t Stamp() const noexcept override;
  void LowerBound(const Target& target, IndexCursor& cursor) override;
  void StepForward(IndexCursor& cursor) override;
  void StepBack(IndexCursor& cursor) override;

 private:
  friend class CdxFile;
  struct Node;
  struct Change;
  class LeafReader;
  class WriteScope;

  CdxTag(CdxFile& file, uint32_t header);
  void Format(const OrderSpec& spec, uint8_t extraOptions);  // a new tag: header and empty root
  void ReadHeader();
  void WriteHeader();

  const uint8_t* Page(uint32_t offset, size_t depth);
  const Node& Leaf(uint32_t offset);
  Node Decode(uint32_t offset);
  void DecodeLeafInto(const uint8_t* page, uint32_t offset, Node& node);
  bool Encode(const Node& node);  // FALSE when a leaf does not fit its page
  void Compress(const Node& node, int i, bool hasPrevious, size_t& dup, size_t& trail) const;
  // The same for `key` after `previous` (nullptr: the first of its leaf).
  void CompressKey(const uint8_t* key, const uint8_t* previous, size_t& dup, size_t& trail) const;
  size_t LeafBytes(const Node& node, int from, int to, int entryBytes) const;
  int EntryBytes(const Node& node, int from, int to) const;
  void SetNeighbour(uint32_t page, bool right, uint32_t value);
  void Unlink(const Node& node);
  int Find(const Node& node, const uint8_t* key, uint32_t recno) const;
  void LoadLeaf(IndexCursor& cursor, uint32_t offset, int index);
  void StepRightFrom(IndexCursor& cursor, uint32_t offset);
  void StepLeftFrom(IndexCursor& cursor, uint32_t offset);
  uint32_t Descend(bool rightmost);

  int LeafInPlace(const uint8_t* key, uint32_t recno, bool insert);
  int InsertInto(uint32_t offset, const uint8_t* key, uint32_t recno, size_t depth, Change& change);
  void SplitNode(Node& node, Change& change);
  void AddSplitChild(Node& node, int i, const Change& change);
  void SpreadOverTwo(Node& node, int j);
  bool MergeChild(Node& node, int i, const Change& change);
  bool MergePair(Node& node, int left, int i, const Change& change);
  bool FitTogether(uint32_t a, uint32_t b);
  int DeleteFrom(uint32_t offset, const uint8_t* key, uint32_t recno, size_t depth, Change& change);
  void GrowRoot(const Change& change);
  void FreeTree(uint32_t offset, size_t depth);
  void VerifyNode(uint32_t offset, size_t depth, struct CdxVerifyState& state);

  CdxFile& file_;
  uint32_t header_;
  OrderSpec spec_;
  uint8_t options_ = 0;
  uint8_t pad_ = ' ';
  bool typeStored_ = true;
  uint32_t root_ = 0;
  uint32_t counter_ = 0;
  int maxBranch_ = 0;
  uint64_t stamp_ = 1;
  bool headerDirty_ = false;
  uint64_t count_ = 0;
  uint64_t countStamp_ = 0;
  std::unique_ptr<Node> leaf_;  // the leaf decoded last
  uint64_t leafDrop_ = 0;       // the file's drop count when it was decoded
};

class CdxFile {
 public:
  static constexpr uint32_t kPageSize = 512;
  static constexpr uint64_t kLockOffset = 0x7FFFFFFE;

  // Creates the file at `path` (replacing one) with an empty tag list, open.
  // Raises StorageError EG_CREATE.
  static std::unique_ptr<CdxFile> Create(const std::string& path, const IndexOpenOptions& options = {});
  // Opens an existing file, reading the tag list's header. Raises
  // StorageError: EG_OPEN, EG_CORRUPTION for a header that is no tag list.
  static std::unique_ptr<CdxFile> Open(const std::string& path, const IndexOpenOptions& options = {});
  ~CdxFile();  // flushes (errors are lost: Flush first to see them)
  CdxFile(const CdxFile&) = delete;
  CdxFile& operator=(const CdxFile&) = delete;

  // The names of the tags, in name order.
  std::vector<std::string> TagNames();
  // Adds a tag (an empty order) named spec.name (1..10 letters, digits or
  // "_", stored upper case). Raises StorageError EG_ARG for a bad name or key
  // length (1..240) or one already used.
  CdxTag& AddTag(const OrderSpec& spec);
  // The tag of that name (any case), opened on first use; nullptr when the
  // file has none. Valid until DeleteTag of it or the file is destroyed.
  CdxTag* Tag(std::string_view name);
  // Removes the tag and frees its pages; FALSE when there is none. Without
  // `reclaim` (a damaged file) its pages and the free list are left unused
  // rather than followed.
  bool DeleteTag(std::string_view name, bool reclaim = true);

  void Flush();
  // The tag list, every tag and the free list (see IndexOrder::Verify).
  std::vector<std::string> Verify();

  PageCache& Cache() noexcept { return *cache_; }
  const std::string& Path() const noexcept { return cache_->Path(); }

 private:
  friend class CdxTag;
  CdxFile(std::unique_ptr<PageCache> cache, const IndexOpenOptions& options);
  static std::string TagKey(std::string_view name);
  uint32_t FindTag(std::string_view name);

  // Locking and syncing for one operation; nests.
  void Acquire(bool write);
  void Release(bool failed) noexcept;
  void Sync();
  void ReadMaster();
  void WriteMaster();
  void Forget();  // drops the cached pages and what they were waiting for

  uint32_t AllocatePage();
  uint32_t AllocateHeader();  // two pages side by side at the end
  void FreePage(uint32_t offset);

  std::unique_ptr<PageCache> cache_;
  bool shared_;
  bool readOnly_;
  std::unique_ptr<CdxTag> tagList_;
  std::vector<std::unique_ptr<CdxTag>> tags_;
  uint32_t counter_ = 0;
  uint32_t freeHead_ = 0;
  uint64_t drops_ = 0;
  int depth_ = 0;
  bool writing_ = false;
  bool changed_ = false;
  bool masterDirty_ = false;
  // Since the last flush: pages taken (written first) and pages freed
  // (written after the headers).
  std::unordered_set<uint64_t> fresh_;
  std::unordered_set<uint64_t> freed_;
};

}  // namespace qds
