/*
 * Keeps several balanced trees of fixed-width keys with record numbers in one paged file, each
 * reached through a two-page header. One more tree, whose header starts at offset 0, maps tag
 * names to the header offsets of the others. Operations run between a nestable Acquire and
 * Release, which in shared mode lock the file and reread it when its change counter has moved. A
 * change first tries to edit one leaf, and otherwise recurses and hands each page's greatest entry
 * up to its parent. Commit raises the counter and, when shared, flushes before the lock goes.
 */
#include "host/workarea/cdx_index.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <unordered_set>

#include "host/runtime/error.h"
#include "host/workarea/index_bulk_build.h"
#include "host/workarea/storage_error.h"

namespace qds {
namespace {

// Stands for "no neighbour" in a page's left and right links. The free list ends with 0 instead,
// since offset 0 is the tag list's header and can be no free page.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint16_t kRoot = 0x01;
constexpr uint16_t kLeafAttr = 0x02;
constexpr size_t kLeafStart = 24;
constexpr size_t kBranchStart = 12;
// Bounds the descents from a root, so that child pointers forming a cycle end in a corruption
// error rather than in an endless loop.
constexpr size_t kMaxDepth = 40;
constexpr size_t kMaxProblems = 100;
constexpr uint32_t kPage = CdxFile::kPageSize;
// The bytes a leaf's entries may take: all of its room but one byte, which
// stays free (some readers of the layout stumble over a leaf without any).
constexpr size_t kLeafRoom = kPage - kLeafStart - 1;
// A leaf with this much free room (two thirds) merges with a neighbour when it can.
constexpr uint16_t kMergeFree = (kPage - kLeafStart) * 2 / 3;

// What a step of a change answers. From InsertInto and DeleteFrom, kSplit means the page became
// two and the Change names both; from LeafInPlace it means nothing was written and the general
// path must run. kEmpty means the page is already freed and the parent must drop its entry.
enum Outcome { kDone, kExists, kSplit, kNotFound, kEmpty };

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// Byte order is mixed in this layout: the record numbers and children of interior entries and the
// header's counter are big-endian, the other numbers little-endian.
uint32_t GetBig32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBig32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Bits needed to hold every value 0..v.
int BitsFor(uint64_t v) {
  // For example 0 needs 0 bits, 10 needs 4 and 240 needs 8.
  int bits = 0;
  while (v != 0) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

// The EG_CORRUPTION code matters: the verifier catches errors of that code and lists them as
// problems, and lets others pass on to its caller.
[[noreturn]] void Corrupt(const std::string& path, const std::string& what) {
  throw StorageError(EG_CORRUPTION, 0, path + ": " + what);
}

}  // namespace

// A page decoded: entries with their keys side by side; children for
// interior pages.
struct CdxTag::Node {
  uint32_t offset = 0;
  uint16_t attr = 0;
  uint32_t left = kNone;
  uint32_t right = kNone;
  // Keys lie end to end without separators: key i starts at i * width, and recnos[i] belongs to
  // it. The two must change together.
  std::string keys;
  std::vector<uint32_t> recnos;
  // Empty in a leaf, which is how EraseEntry knows whether there is a child to remove.
  std::vector<uint32_t> children;
  bool IsLeaf() const { return (attr & kLeafAttr) != 0; }
  int Count() const { return static_cast<int>(recnos.size()); }
  const uint8_t* Key(int i, size_t width) const {
    return reinterpret_cast<const uint8_t*>(keys.data()) + static_cast<size_t>(i) * width;
  }
  // Leaves `children` alone, so whoever inserts into an interior page must add the child at the
  // same index itself.
  void InsertEntry(int i, const uint8_t* key, size_t width, uint32_t recno) {
    keys.insert(static_cast<size_t>(i) * width, reinterpret_cast<const char*>(key), width);
    recnos.insert(recnos.begin() + i, recno);
  }
  void EraseEntry(int i, size_t width) {
    keys.erase(static_cast<size_t>(i) * width, width);
    recnos.erase(recnos.begin() + i);
    if (!children.empty()) children.erase(children.begin() + i);
  }
  void SetEntry(int i, const uint8_t* key, size_t width, uint32_t recno) {
    keys.replace(static_cast<size_t>(i) * width, width, reinterpret_cast<const char*>(key), width);
    recnos[static_cast<size_t>(i)] = recno;
  }
};

// What a change below tells the page above: the greatest entry of the
// changed page and, after a split, the new right page and its greatest entry.
struct CdxTag::Change {
  std::string maxKey;
  uint32_t maxRecno = 0;
  std::string rightKey;
  uint32_t rightRecno = 0;
  uint32_t right = 0;
};

// One operation on the file: its lock, and on Commit the counters and (shared)
// the writing of every changed page before the lock goes.
class CdxTag::WriteScope {
 public:
  // The count of exceptions in flight is taken at the start, so the destructor can tell an
  // unwinding that began inside this scope from one already under way. If Acquire throws, no
  // destructor runs and nothing is released.
  WriteScope(CdxFile& file, bool write) : file_(file), exceptions_(std::uncaught_exceptions()) { file_.Acquire(write); }
  void Commit() {
    file_.changed_ = true;
    // Scopes nest: AddTag, for one, inserts into the tag list within its own scope. The outermost
    // commit alone raises the counter and flushes, so other processes see one finished change.
    if (file_.depth_ == 1) {
      ++file_.counter_;
      file_.masterDirty_ = true;
      if (file_.shared_) file_.Flush();
      file_.changed_ = false;
    }
  }
  ~WriteScope() { file_.Release(std::uncaught_exceptions() > exceptions_); }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

 private:
  CdxFile& file_;
  int exceptions_;
};

// ======================= CdxTag =======================

CdxTag::CdxTag(CdxFile& file, uint32_t header) : file_(file), header_(header) {}
CdxTag::~CdxTag() = default;

// Lays out an empty tree. The root page is allocated and written as an empty leaf before
// WriteHeader, which stores its offset.
void CdxTag::Format(const OrderSpec& spec, uint8_t extraOptions) {
  spec_ = spec;
  options_ = static_cast<uint8_t>(0x60 | extraOptions | (spec.unique ? 0x01 : 0) | (spec.forExpr.empty() ? 0 : 0x08));
  pad_ = spec.keyType == 'C' ? ' ' : 0;
  // Each interior entry takes the key, a 4-byte record number and a 4-byte child. With 512-byte
  // pages and 10-byte keys that gives (512 - 12) / 18 = 27 entries.
  maxBranch_ = static_cast<int>((kPage - kBranchStart) / (spec.keyLength + 8u));
  root_ = file_.AllocatePage();
  Node root;
  root.offset = root_;
  root.attr = kRoot | kLeafAttr;
  Encode(root);
  counter_ = 0;
  WriteHeader();
}

void CdxTag::ReadHeader() {
  const std::string& path = file_.Path();
  const uint8_t* h = file_.cache_->Read(header_);
  uint32_t root = Get32(h);
  uint32_t free = Get32(h + 4);
  uint32_t counter = GetBig32(h + 8);
  uint16_t keyLength = Get16(h + 12);
  uint8_t options = h[14];
  char type = static_cast<char>(h[16]);
  bool descending = Get16(h + 502) != 0;
  // Both checks come before any member is assigned, so a bad header leaves the tag as it was.
  if (keyLength < 1 || keyLength > kMaxKeyLength)
    Corrupt(path, "tag header with key length " + std::to_string(keyLength));
  if (root == 0 || root % kPage != 0) Corrupt(path, "tag header with bad root offset " + std::to_string(root));
  const uint8_t* pool = file_.cache_->Read(header_ + kPage);
  // The second header page holds the key expression, a zero byte, then the FOR expression and
  // another zero. "NAME", 0, "AGE>5", 0 gives keyEnd 4 and forEnd 10, so the FOR text starts at 5
  // and has 10 - 4 - 1 = 5 bytes.
  size_t keyEnd = 0;
  while (keyEnd < kPage && pool[keyEnd] != 0) ++keyEnd;
  size_t forEnd = keyEnd + 1;
  while (forEnd < kPage && pool[forEnd] != 0) ++forEnd;
  spec_.keyExpr.assign(reinterpret_cast<const char*>(pool), keyEnd);
  spec_.forExpr = (options & 0x08) != 0 && keyEnd + 1 < kPage
                      ? std::string(reinterpret_cast<const char*>(pool + keyEnd + 1), forEnd - keyEnd - 1)
                      : std::string();
  spec_.keyLength = keyLength;
  // The test for 0 is needed because strchr also finds the terminating zero of its string. A type
  // byte outside the four letters is read as 'C', and typeStored_ records that the file did not
  // say.
  typeStored_ = type != 0 && std::strchr("CNDL", type) != nullptr;
  spec_.keyType = typeStored_ ? type : 'C';
  spec_.unique = (options & 0x01) != 0;
  spec_.descending = descending;
  options_ = options;
  pad_ = spec_.keyType == 'C' ? ' ' : 0;
  maxBranch_ = static_cast<int>((kPage - kBranchStart) / (keyLength + 8u));
  root_ = root;
  counter_ = counter;
  // In the tag list's header these two fields serve the whole file: the head of the free list and
  // the change counter that Sync compares.
  if (header_ == 0) {
    file_.freeHead_ = free;
    file_.counter_ = counter;
  }
  headerDirty_ = false;
}

void CdxTag::WriteHeader() {
  // The 2 counts the zero byte after each expression. The test stands before the first write, so a
  // refused header leaves the page untouched.
  if (spec_.keyExpr.size() + spec_.forExpr.size() + 2 > kPage) {
    throw StorageError(EG_ARG, 0, file_.Path() + ": key and FOR expressions too long for a tag header");
  }
  uint8_t* h = file_.cache_->Write(header_);
  std::memset(h, 0, kPage);
  Put32(h, root_);
  Put32(h + 4, header_ == 0 ? file_.freeHead_ : 0);
  PutBig32(h + 8, header_ == 0 ? file_.counter_ : counter_);
  Put16(h + 12, spec_.keyLength);
  h[14] = options_;
  h[15] = 1;
  h[16] = static_cast<uint8_t>(spec_.keyType);
  Put16(h + 502, spec_.descending ? 1 : 0);
  // Both stored lengths include the terminating zero.
  Put16(h + 506, static_cast<uint32_t>(spec_.forExpr.size() + 1));
  Put16(h + 510, static_cast<uint32_t>(spec_.keyExpr.size() + 1));
  uint8_t* pool = file_.cache_->Write(header_ + kPage);
  std::memset(pool, 0, kPage);
  std::memcpy(pool, spec_.keyExpr.data(), spec_.keyExpr.size());
  std::memcpy(pool + spec_.keyExpr.size() + 1, spec_.forExpr.data(), spec_.forExpr.size());
  headerDirty_ = false;
}

void CdxTag::SetKeyType(char type) {
  spec_.keyType = type;
  pad_ = type == 'C' ? ' ' : 0;
  leaf_.reset();  // decoded with the pad assumed before
}

void CdxTag::Flush() { file_.Flush(); }

void CdxTag::BeginRead() { file_.Acquire(false); }
void CdxTag::EndRead() noexcept { file_.Release(false); }
// Joins the tag's own changes with the cache drops, so that either makes saved positions and
// counts stale. The drops sit above bit 40: stamp 5 after one drop is 2^40 + 5, which no small
// number of changes can reach.
uint64_t CdxTag::Stamp() const noexcept { return stamp_ + (file_.drops_ << 40); }

// ---- Reading pages ----

const uint8_t* CdxTag::Page(uint32_t offset, size_t depth) {
  // Callers that walk down pass their level; callers that want a single page pass 0.
  if (depth >= kMaxDepth) Corrupt(file_.Path(), "the tree is too deep (a cycle of child pages?)");
  if (offset == 0 || offset == kNone) Corrupt(file_.Path(), "a page pointer of " + std::to_string(offset));
  const uint8_t* page = file_.cache_->Read(offset);
  uint16_t attr = Get16(page);
  uint16_t count = Get16(page + 2);
  // Holding interior counts to maxBranch_ keeps the searches, which index entries straight in the
  // page, inside it. A leaf's count gets only a rough bound here; LeafReader checks it against the
  // entry size.
  if (attr > 3 || ((attr & kLeafAttr) == 0 && count > maxBranch_) || count > kPage) {
    Corrupt(file_.Path(), "page " + std::to_string(offset) + " has attributes " + std::to_string(attr) + " and " +
                              std::to_string(count) + " entries");
  }
  return page;
}

// Copies the page into a Node of its own, so the result stays good while other pages are read,
// written or freed.
CdxTag::Node CdxTag::Decode(uint32_t offset) {
  const uint8_t* page = Page(offset, 0);
  Node node;
  node.offset = offset;
  node.attr = Get16(page);
  node.left = Get32(page + 4);
  node.right = Get32(page + 8);
  if (node.IsLeaf()) {
    DecodeLeafInto(page, offset, node);
    return node;
  }
  const size_t width = spec_.keyLength;
  int n = Get16(page + 2);
  node.keys.resize(static_cast<size_t>(n) * width);
  node.recnos.resize(static_cast<size_t>(n));
  node.children.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const uint8_t* entry = page + kBranchStart + static_cast<size_t>(i) * (width + 8);
    std::memcpy(node.keys.data() + static_cast<size_t>(i) * width, entry, width);
    node.recnos[static_cast<size_t>(i)] = GetBig32(entry + width);
    uint32_t child = GetBig32(entry + width + 4);
    // A child must be a nonzero multiple of the page size: offset 0 is a header and can hold no
    // node.
    if (child == 0 || child % kPage != 0) Corrupt(file_.Path(), "page " + std::to_string(offset) + " has a bad child");
    node.children[static_cast<size_t>(i)] = child;
  }
  return node;
}

// Reads the entries of a compact leaf in order, checking the layout as it
// goes: every field inside the page, no key bytes over the entries.
class CdxTag::LeafReader {
 public:
  LeafReader(const CdxTag& tag, const uint8_t* page, uint32_t offset)
      : tag_(tag), page_(page), offset_(offset), width_(tag.spec_.keyLength) {
    // Entry fields grow upwards from kLeafStart and key bytes grow downwards from the end of the
    // page. The header says how each field divides into record number, shared count and trailing
    // count.
    count_ = Get16(page + 2);
    recMask_ = Get32(page + 14);
    dupMask_ = page[18];
    trailMask_ = page[19];
    recBits_ = page[20];
    dupBits_ = page[21];
    bytes_ = page[23];
    // At most 8 bytes lets an entry field fit the 64-bit value in Next, and the three bit counts
    // together must fit in those bytes.
    if (bytes_ < 1 || bytes_ > 8 || recBits_ > 32 || recBits_ + dupBits_ + page[22] > bytes_ * 8 ||
        kLeafStart + static_cast<size_t>(count_) * bytes_ > kPage) {
      Fail("a bad entry layout");
    }
    floor_ = kLeafStart + static_cast<size_t>(count_) * bytes_;
  }
  int Count() const { return count_; }
  // Entry i (the next one): `key` holds entry i - 1 on entry (its shared
  // bytes are kept) and entry i after.
  uint32_t Next(uint8_t* key) {
    // Fields are little-endian with the record number lowest. With 8 record bits and 4 bits for
    // each count, the bytes 07 23 give 0x2307: record 7, 3 shared bytes, 2 trailing pad bytes. A
    // 10-byte key then has 5 bytes stored.
    const uint8_t* info = page_ + kLeafStart + static_cast<size_t>(i_) * bytes_;
    uint64_t v = 0;
    for (int b = bytes_ - 1; b >= 0; --b) v = v << 8 | info[b];
    size_t dup = (v >> recBits_) & dupMask_;
    size_t trail = (v >> (recBits_ + dupBits_)) & trailMask_;
    // The first entry has no key before it to share bytes with.
    if (dup + trail > width_ || (i_ == 0 && dup != 0)) Fail("a bad entry");
    size_t stored = width_ - dup - trail;
    // Written as a sum because the values are unsigned: pos_ - stored could wrap round to a huge
    // offset.
    if (pos_ < floor_ + stored) Fail("keys over its entries");
    pos_ -= stored;
    std::memcpy(key + dup, page_ + pos_, stored);
    std::memset(key + dup + stored, tag_.pad_, trail);
    ++i_;
    return static_cast<uint32_t>(v & recMask_);
  }

 private:
  [[noreturn]] void Fail(const char* what) const {
    Corrupt(tag_.file_.Path(), "leaf " + std::to_string(offset_) + " has " + what);
  }
  const CdxTag& tag_;
  const uint8_t* page_;
  uint32_t offset_;
  size_t width_;
  int count_;
  uint32_t recMask_;
  uint32_t dupMask_;
  uint32_t trailMask_;
  int recBits_;
  int dupBits_;
  int bytes_;
  size_t floor_;
  size_t pos_ = kPage;
  int i_ = 0;
};

void CdxTag::DecodeLeafInto(const uint8_t* page, uint32_t offset, Node& node) {
  const size_t width = spec_.keyLength;
  LeafReader reader(*this, page, offset);
  int n = reader.Count();
  node.keys.resize(static_cast<size_t>(n) * width);
  node.recnos.resize(static_cast<size_t>(n));
  uint8_t* keys = reinterpret_cast<uint8_t*>(node.keys.data());
  for (int i = 0; i < n; ++i) {
    uint8_t* key = keys + static_cast<size_t>(i) * width;
    // Next writes from the first byte that differs, so the shared bytes must already be in place.
    if (i > 0) std::memcpy(key, key - width, width);
    node.recnos[static_cast<size_t>(i)] = reader.Next(key);
  }
}

// Each tag keeps one decoded leaf, good while the offset matches and no cache drop came between.
// The reference points into that buffer, so a call for another leaf changes what it shows; take
// what you need, such as the right link, first.
const CdxTag::Node& CdxTag::Leaf(uint32_t offset) {
  if (leaf_ && leaf_->offset == offset && leafDrop_ == file_.drops_) return *leaf_;
  const uint8_t* page = Page(offset, 0);
  if ((Get16(page) & kLeafAttr) == 0) {
    Corrupt(file_.Path(), "page " + std::to_string(offset) + " is not a leaf where one belongs");
  }
  if (!leaf_) leaf_ = std::make_unique<Node>();
  // Decoded into the buffers of the last leaf, which are kept for this.
  Node& leaf = *leaf_;
  leaf.offset = kNone;  // until the decoding succeeded
  leaf.attr = Get16(page);
  leaf.left = Get32(page + 4);
  leaf.right = Get32(page + 8);
  leaf.children.clear();
  DecodeLeafInto(page, offset, leaf);
  leaf.offset = offset;
  leafDrop_ = file_.drops_;
  return leaf;
}

// Bytes per entry field, the same for all entries of a leaf and set by its greatest record number.
// With 10-byte keys and record 70000 it is 17 + 4 + 4 = 25 bits, rounded up to 4 bytes. Starting
// at 1 gives an empty leaf a record field too.
int CdxTag::EntryBytes(const Node& node, int from, int to) const {
  uint32_t maxRecno = 1;
  for (int i = from; i < to; ++i) maxRecno = std::max(maxRecno, node.recnos[static_cast<size_t>(i)]);
  int countBits = BitsFor(spec_.keyLength);
  return (BitsFor(maxRecno) + 2 * countBits + 7) / 8;
}

// How entry i of a leaf is stored: `trail` pad bytes at its end left out,
// then the `dup` leading bytes it shares with the entry before (when it has
// one in the same leaf), at most up to the trailing pad.
void CdxTag::Compress(const Node& node, int i, bool hasPrevious, size_t& dup, size_t& trail) const {
  const uint8_t* key = node.Key(i, spec_.keyLength);
  CompressKey(key, hasPrevious ? key - spec_.keyLength : nullptr, dup, trail);
}

// "SMITH" after "SMILE", both blank-padded to 10, has trail 5 and dup 3, so just "TH" is stored. A
// key of nothing but pad has trail equal to the width and stores no bytes. Stopping dup at the
// trailing pad keeps dup + trail within the width.
void CdxTag::CompressKey(const uint8_t* key, const uint8_t* previous, size_t& dup, size_t& trail) const {
  const size_t width = spec_.keyLength;
  trail = 0;
  while (trail < width && key[width - 1 - trail] == pad_) ++trail;
  dup = 0;
  if (previous) {
    while (dup < width - trail && previous[dup] == key[dup]) ++dup;
  }
}

// Bytes of entries [from, to) of a leaf stored as one leaf's entries.
size_t CdxTag::LeafBytes(const Node& node, int from, int to, int entryBytes) const {
  const size_t width = spec_.keyLength;
  size_t total = 0;
  for (int i = from; i < to; ++i) {
    size_t dup;
    size_t trail;
    Compress(node, i, i > from, dup, trail);
    total += width - dup - trail + static_cast<size_t>(entryBytes);
  }
  return total;
}

// Answers false, with the page unchanged, when the node does not fit; callers take that as the
// sign to split or to give up a merge. A leaf that was written also becomes the tag's decoded
// leaf.
bool CdxTag::Encode(const Node& node) {
  const size_t width = spec_.keyLength;
  int n = node.Count();
  if (!node.IsLeaf()) {
    if (n > maxBranch_) return false;
    uint8_t* page = file_.cache_->Write(node.offset);
    std::memset(page, 0, kPage);
    Put16(page, node.attr);
    Put16(page + 2, static_cast<uint32_t>(n));
    Put32(page + 4, node.left);
    Put32(page + 8, node.right);
    for (int i = 0; i < n; ++i) {
      uint8_t* entry = page + kBranchStart + static_cast<size_t>(i) * (width + 8);
      std::memcpy(entry, node.Key(i, width), width);
      PutBig32(entry + width, node.recnos[static_cast<size_t>(i)]);
      PutBig32(entry + width + 4, node.children[static_cast<size_t>(i)]);
    }
    return true;
  }
  // Written into a scratch page first: the page changes only when it all fits.
  int bytes = EntryBytes(node, 0, n);
  int countBits = BitsFor(width);
  // The bits left over from rounding up go to the record number. In 4 bytes with two 4-bit counts
  // it gets 24 bits, even where 17 would do.
  int recBits = std::min(32, bytes * 8 - 2 * countBits);
  uint8_t page[kPage] = {};
  size_t floor = kLeafStart + static_cast<size_t>(n) * bytes;
  if (floor > kPage) return false;
  size_t pos = kPage;
  for (int i = 0; i < n; ++i) {
    const uint8_t* key = node.Key(i, width);
    size_t dup;
    size_t trail;
    Compress(node, i, i > 0, dup, trail);
    size_t stored = width - dup - trail;
    if (pos < floor + stored) return false;
    pos -= stored;
    std::memcpy(page + pos, key + dup, stored);
    uint64_t v = node.recnos[static_cast<size_t>(i)] | static_cast<uint64_t>(dup) << recBits |
                 static_cast<uint64_t>(trail) << (recBits + countBits);
    uint8_t* info = page + kLeafStart + static_cast<size_t>(i) * bytes;
    for (int b = 0; b < bytes; ++b) info[b] = static_cast<uint8_t>(v >> (8 * b));
  }
  if (pos == floor) return false;  // a leaf keeps a byte free, as some readers expect
  Put16(page, node.attr);
  Put16(page + 2, static_cast<uint32_t>(n));
  Put32(page + 4, node.left);
  Put32(page + 8, node.right);
  Put16(page + 12, static_cast<uint32_t>(pos - floor));
  // Shifting a 32-bit 1 by 32 is undefined in C++, so the full mask is spelled out.
  Put32(page + 14, recBits == 32 ? 0xFFFFFFFFu : (1u << recBits) - 1);
  page[18] = static_cast<uint8_t>((1u << countBits) - 1);
  page[19] = static_cast<uint8_t>((1u << countBits) - 1);
  page[20] = static_cast<uint8_t>(recBits);
  page[21] = static_cast<uint8_t>(countBits);
  page[22] = static_cast<uint8_t>(countBits);
  page[23] = static_cast<uint8_t>(bytes);
  std::memcpy(file_.cache_->Write(node.offset), page, kPage);
  if (!leaf_) leaf_ = std::make_unique<Node>();
  // LeafInPlace passes the decoded leaf itself, which then needs no copy.
  if (leaf_.get() != &node) *leaf_ = node;
  leafDrop_ = file_.drops_;
  return true;
}

// Answers the first entry that does not sort before (key, recno), or Count() when all of them do.
// Callers must test for that end before they read the entry.
int CdxTag::Find(const Node& node, const uint8_t* key, uint32_t recno) const {
  int lo = 0;
  int hi = node.Count();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (CompareEntries(node.Key(mid, spec_.keyLength), node.recnos[static_cast<size_t>(mid)], key, recno) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The path holds one step, the leaf and the index in it; moving on uses the leaves' links and
// needs no parents. Key and record number are copied, so the cursor does not depend on the decoded
// leaf. The index must name an existing entry.
void CdxTag::LoadLeaf(IndexCursor& cursor, uint32_t offset, int index) {
  const Node& leaf = Leaf(offset);
  cursor.path.assign(1, IndexCursor::Step{offset, index});
  cursor.valid = true;
  cursor.end = 0;
  cursor.key.assign(reinterpret_cast<const char*>(leaf.Key(index, spec_.keyLength)), spec_.keyLength);
  cursor.recno = leaf.recnos[static_cast<size_t>(index)];
}

// Goes to the first entry right of the leaf at `offset`, passing over empty leaves. A walk longer
// than the file has pages must have met a leaf twice. Running off the end leaves the cursor
// invalid with `end` 1.
void CdxTag::StepRightFrom(IndexCursor& cursor, uint32_t offset) {
  uint64_t limit = file_.cache_->FileSize() / kPage;
  uint32_t next = Leaf(offset).right;
  for (uint64_t steps = 0; next != kNone; ++steps) {
    if (steps > limit) Corrupt(file_.Path(), "the leaves' right links go round");
    const Node& leaf = Leaf(next);
    if (leaf.Count() > 0) {
      LoadLeaf(cursor, next, 0);
      return;
    }
    next = leaf.right;
  }
  cursor.valid = false;
  cursor.end = 1;
  cursor.path.clear();
}

// Mirror of StepRightFrom: lands on the last entry of the nearest filled leaf to the left, or
// leaves the cursor invalid with `end` -1.
void CdxTag::StepLeftFrom(IndexCursor& cursor, uint32_t offset) {
  uint64_t limit = file_.cache_->FileSize() / kPage;
  uint32_t next = Leaf(offset).left;
  for (uint64_t steps = 0; next != kNone; ++steps) {
    if (steps > limit) Corrupt(file_.Path(), "the leaves' left links go round");
    const Node& leaf = Leaf(next);
    if (leaf.Count() > 0) {
      LoadLeaf(cursor, next, leaf.Count() - 1);
      return;
    }
    next = leaf.left;
  }
  cursor.valid = false;
  cursor.end = -1;
  cursor.path.clear();
}

// Follows the first or last child of each page down to the leaf at that edge of the tree.
uint32_t CdxTag::Descend(bool rightmost) {
  uint32_t offset = root_;
  for (size_t depth = 0;; ++depth) {
    const uint8_t* page = Page(offset, depth);
    if ((Get16(page) & kLeafAttr) != 0) return offset;
    int n = Get16(page + 2);
    if (n == 0) Corrupt(file_.Path(), "interior page " + std::to_string(offset) + " is empty");
    const uint8_t* entry = page + kBranchStart + static_cast<size_t>(rightmost ? n - 1 : 0) * (spec_.keyLength + 8u);
    offset = GetBig32(entry + spec_.keyLength + 4);
  }
}

// An interior entry repeats the greatest entry of its child, so the first one not before the
// target leads to the leaf where the target belongs. The cursor ends on the first leaf entry not
// before the target, or past the end.
void CdxTag::LowerBound(const Target& target, IndexCursor& cursor) {
  const size_t width = spec_.keyLength;
  uint32_t offset = root_;
  for (size_t depth = 0;; ++depth) {
    const uint8_t* page = Page(offset, depth);
    if ((Get16(page) & kLeafAttr) != 0) break;
    int n = Get16(page + 2);
    if (n == 0) Corrupt(file_.Path(), "interior page " + std::to_string(offset) + " is empty");
    int lo = 0;
    int hi = n;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      const uint8_t* entry = page + kBranchStart + static_cast<size_t>(mid) * (width + 8);
      if (Compare(entry, GetBig32(entry + width), target) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // The target lies beyond every entry of this page. The last child is still followed, and the
    // search of its leaf then ends in StepRightFrom.
    if (lo == n) lo = n - 1;
    offset = GetBig32(page + kBranchStart + static_cast<size_t>(lo) * (width + 8) + width + 4);
  }
  // A leaf already decoded can be searched by halving. The compressed form below has to be read
  // from its start, since each key builds on the one before.
  if (leaf_ && leaf_->offset == offset && leafDrop_ == file_.drops_) {
    const Node& leaf = *leaf_;
    int lo = 0;
    int hi = leaf.Count();
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (Compare(leaf.Key(mid, width), leaf.recnos[static_cast<size_t>(mid)], target) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < leaf.Count()) {
      LoadLeaf(cursor, offset, lo);
    } else {
      StepRightFrom(cursor, offset);
    }
    return;
  }
  // A leaf not decoded yet is read only up to the entry found (a seek
  // stops half way on average); walking on decodes it whole.
  const uint8_t* page = Page(offset, 0);
  if ((Get16(page) & kLeafAttr) == 0) {
    Corrupt(file_.Path(), "page " + std::to_string(offset) + " is not a leaf where one belongs");
  }
  LeafReader reader(*this, page, offset);
  // Decodes straight into the cursor's key, so on a hit the key is already there. The tag's
  // decoded leaf is not filled on this path.
  cursor.key.assign(width, '\0');
  auto* key = reinterpret_cast<uint8_t*>(cursor.key.data());
  for (int i = 0; i < reader.Count(); ++i) {
    uint32_t recno = reader.Next(key);
    if (Compare(key, recno, target) >= 0) {
      cursor.path.assign(1, IndexCursor::Step{offset, i});
      cursor.valid = true;
      cursor.end = 0;
      cursor.recno = recno;
      return;
    }
  }
  StepRightFrom(cursor, offset);
}

// Needs a cursor standing on an entry: at(0) throws when the path is empty.
void CdxTag::StepForward(IndexCursor& cursor) {
  auto [offset, index] = cursor.path.at(0);
  if (index + 1 < Leaf(offset).Count()) {
    LoadLeaf(cursor, offset, index + 1);
  } else {
    StepRightFrom(cursor, offset);
  }
}

void CdxTag::StepBack(IndexCursor& cursor) {
  // From past the end, stepping back lands on the last entry of the tree; from before the
  // beginning the cursor stays where it is.
  if (!cursor.valid) {
    cursor.path.clear();
    if (cursor.end == -1) return;
    uint32_t offset = Descend(true);
    int n = Leaf(offset).Count();
    if (n > 0) {
      LoadLeaf(cursor, offset, n - 1);
    } else {
      StepLeftFrom(cursor, offset);
    }
    return;
  }
  auto [offset, index] = cursor.path.at(0);
  // An index equal to the count is allowed, as the entry before it still exists.
  if (index > 0 && index <= Leaf(offset).Count()) {
    LoadLeaf(cursor, offset, index - 1);
  } else {
    StepLeftFrom(cursor, offset);
  }
}

// ---- Changing ----

void CdxTag::SetNeighbour(uint32_t offset, bool right, uint32_t value) {
  uint8_t* page = file_.cache_->Write(offset);
  Put32(page + (right ? 8 : 4), value);
  // The decoded leaf gets the new link as well. Otherwise a later walk would follow the old one,
  // and a later Encode of that leaf would write it back.
  if (leaf_ && leaf_->offset == offset) (right ? leaf_->right : leaf_->left) = value;
}

// Joins the two neighbours to each other. The page itself is not touched; freeing it is up to the
// caller.
void CdxTag::Unlink(const Node& node) {
  if (node.left != kNone) SetNeighbour(node.left, true, node.right);
  if (node.right != kNone) SetNeighbour(node.right, false, node.left);
}

// Takes a node too full for its page. The node keeps its page and the entries before `cut`, the
// rest go to a new page on its right, and `change` gets the greatest entry of both for the parent.
void CdxTag::SplitNode(Node& node, Change& change) {
  const size_t width = spec_.keyLength;
  int n = node.Count();
  // Interior pages split by count alone: 3 entries become 1 + 2.
  int cut = n / 2;
  if (node.IsLeaf()) {
    // Stored sizes of each entry after its neighbour and as the first of a
    // leaf; the split point leaves both halves in their pages.
    const size_t bytes = static_cast<size_t>(EntryBytes(node, 0, n));
    const size_t room = kLeafRoom;
    std::vector<size_t> after(static_cast<size_t>(n));
    std::vector<size_t> first(static_cast<size_t>(n));
    size_t total = 0;
    for (int i = 0; i < n; ++i) {
      size_t dup;
      size_t trail;
      Compress(node, i, i > 0, dup, trail);
      after[static_cast<size_t>(i)] = width - dup - trail + bytes;
      first[static_cast<size_t>(i)] = width - trail + bytes;
      total += after[static_cast<size_t>(i)];
    }
    // The first entry of the right half can no longer share bytes, so it is counted at its full
    // size. With sizes 12, 5 and 6, and 12 for the second entry standing first, cutting before it
    // gives 12 on the left and 23 - 12 - 5 + 12 = 18 on the right.
    size_t best = SIZE_MAX;
    cut = -1;
    // In the last leaf, cutting off just the final entry scores 0 and wins whenever the rest fits
    // in one page. Elsewhere the most even cut wins.
    bool appending = node.right == kNone;
    size_t left = after[0];
    for (int p = 1; p < n; left += after[static_cast<size_t>(p)], ++p) {
      size_t right = total - left - after[static_cast<size_t>(p)] + first[static_cast<size_t>(p)];
      if (left > room || right > room) continue;
      // Keys arriving in order at the end of the last leaf leave full leaves behind.
      size_t score = appending && p == n - 1 ? 0 : std::max(left, right);
      if (score < best) {
        best = score;
        cut = p;
      }
    }
    if (cut < 0) throw StorageError(EG_LIMIT, 0, file_.Path() + ": keys too long to share a leaf");
  }
  Node right;
  right.offset = file_.AllocatePage();
  // Neither half is the root any longer; if the node was, GrowRoot puts a new root above both.
  right.attr = static_cast<uint16_t>(node.attr & ~kRoot);
  right.left = node.offset;
  right.right = node.right;
  right.keys.assign(node.keys, static_cast<size_t>(cut) * width, std::string::npos);
  right.recnos.assign(node.recnos.begin() + cut, node.recnos.end());
  if (!node.IsLeaf()) right.children.assign(node.children.begin() + cut, node.children.end());
  // The old right neighbour must point back to the new page, or walking backwards would skip the
  // right half.
  if (node.right != kNone) SetNeighbour(node.right, false, right.offset);
  node.attr = static_cast<uint16_t>(node.attr & ~kRoot);
  node.right = right.offset;
  node.keys.resize(static_cast<size_t>(cut) * width);
  node.recnos.resize(static_cast<size_t>(cut));
  if (!node.IsLeaf()) node.children.resize(static_cast<size_t>(cut));
  if (!Encode(node) || !Encode(right)) throw StorageError(EG_LIMIT, 0, file_.Path() + ": a split page does not fit");
  change.maxKey.assign(reinterpret_cast<const char*>(node.Key(cut - 1, width)), width);
  change.maxRecno = node.recnos.back();
  change.rightKey.assign(reinterpret_cast<const char*>(right.Key(right.Count() - 1, width)), width);
  change.rightRecno = right.recnos.back();
  change.right = right.offset;
}

// Answers false when the entry is already there, or the key in a unique order, and throws on a key
// of the wrong width. The quick path is tried first; the recursion runs if it declines, and a
// split that reaches the top adds a level.
bool CdxTag::Insert(std::string_view key, uint32_t recno) {
  if (key.size() != spec_.keyLength) {
    throw StorageError(EG_ARG, 0,
                       file_.Path() + ": a key of " + std::to_string(key.size()) + " bytes for width " +
                           std::to_string(spec_.keyLength));
  }
  WriteScope scope(file_, true);
  // In a unique order the key alone decides: an entry with the same key under another record
  // number also refuses the insert.
  if (spec_.unique) {
    IndexCursor probe;
    LowerBound(Target{key, 0, -1}, probe);
    if (probe.valid && probe.key == key) return false;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
  int quick = LeafInPlace(bytes, recno, true);
  if (quick == kExists) return false;
  Change change;
  int outcome = quick == kDone ? kDone : InsertInto(root_, bytes, recno, 0, change);
  if (outcome == kExists) return false;
  if (outcome == kSplit) GrowRoot(change);
  // The counter goes into the tag's header, while the stamp lives in memory and marks saved
  // positions and counts as stale. Neither moves when nothing changed.
  ++counter_;
  ++stamp_;
  headerDirty_ = true;
  scope.Commit();
  return true;
}

// Most changes touch one leaf only: the entry goes in or out, the leaf keeps
// entries, room and its greatest entry, so no parent changes. Those are made
// after a descent that reads the interior pages in place; anything else
// answers kSplit for the general path (kExists and kNotFound are final).
int CdxTag::LeafInPlace(const uint8_t* key, uint32_t recno, bool insert) {
  const size_t width = spec_.keyLength;
  uint32_t offset = root_;
  bool beyond = false;  // the entry sorts after every entry of the leaf it leads to
  for (size_t depth = 0;; ++depth) {
    const uint8_t* page = Page(offset, depth);
    if ((Get16(page) & kLeafAttr) != 0) {
      // A leaf down to a third of its room that may merge with a neighbour
      // takes the general path, which merges.
      if (!insert && (Get16(page) & kRoot) == 0 && Get16(page + 12) >= kMergeFree) {
        uint32_t left = Get32(page + 4);
        uint32_t right = Get32(page + 8);
        if ((left != kNone && FitTogether(offset, left)) || (right != kNone && FitTogether(offset, right))) {
          return kSplit;
        }
      }
      break;
    }
    int n = Get16(page + 2);
    // An interior page without entries is left to the general path to deal with.
    if (n == 0) return kSplit;
    int lo = 0;
    int hi = n;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      const uint8_t* entry = page + kBranchStart + static_cast<size_t>(mid) * (width + 8);
      if (CompareEntries(entry, GetBig32(entry + width), key, recno) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == n) {
      // Interior entries carry the greatest entries below them, so an entry beyond the last one
      // cannot be in the tree.
      if (!insert) return kNotFound;
      beyond = true;
      lo = n - 1;
    }
    offset = GetBig32(page + kBranchStart + static_cast<size_t>(lo) * (width + 8) + width + 4);
  }
  Leaf(offset);
  Node& node = *leaf_;  // changed where it is; re-read when the change does not fit
  int n = node.Count();
  int i = Find(node, key, recno);
  bool exact = i < n && CompareEntries(node.Key(i, width), node.recnos[static_cast<size_t>(i)], key, recno) == 0;
  if (insert) {
    if (exact) return kExists;
    // The new entry would be the greatest of its leaf, and the copies of that entry in the pages
    // above would have to change too.
    if (beyond || i >= n) return kSplit;
    node.InsertEntry(i, key, width, recno);
  } else {
    if (!exact) return kNotFound;
    // Removing the last entry changes the leaf's greatest, and removing the sole one empties the
    // page; both concern the parent.
    if (n == 1 || i == n - 1) return kSplit;
    node.EraseEntry(i, width);
  }
  if (Encode(node)) return kDone;
  // The decoded leaf now holds a change its page does not have. Clearing the offset makes the next
  // Leaf call read the page again.
  node.offset = kNone;
  return kSplit;
}

// On the way down it picks the child; on the way back it mends this page from what `change` says
// about that child, then refills `change` with this page's own greatest entry for the level above.
int CdxTag::InsertInto(uint32_t offset, const uint8_t* key, uint32_t recno, size_t depth, Change& change) {
  if (depth >= kMaxDepth) Corrupt(file_.Path(), "the tree is too deep (a cycle of child pages?)");
  const size_t width = spec_.keyLength;
  Node node = Decode(offset);
  int i = Find(node, key, recno);
  if (node.IsLeaf()) {
    if (i < node.Count() && CompareEntries(node.Key(i, width), node.recnos[static_cast<size_t>(i)], key, recno) == 0) {
      return kExists;
    }
    node.InsertEntry(i, key, width, recno);
  } else {
    if (node.Count() == 0) Corrupt(file_.Path(), "interior page " + std::to_string(offset) + " is empty");
    // An entry greater than everything here goes into the last child, whose entry in this page is
    // raised below.
    if (i == node.Count()) i = node.Count() - 1;
    int below = InsertInto(node.children[static_cast<size_t>(i)], key, recno, depth + 1, change);
    if (below == kExists) return kExists;
    // When the child did not split and its greatest entry is the one named here, this page stays
    // as it is and need not be written. `change` must still be refilled, since the parent compares
    // it with its own entry for this page.
    bool same = below == kDone && change.maxRecno == node.recnos[static_cast<size_t>(i)] &&
                std::memcmp(change.maxKey.data(), node.Key(i, width), width) == 0;
    if (same) {
      change.maxKey.assign(reinterpret_cast<const char*>(node.Key(node.Count() - 1, width)), width);
      change.maxRecno = node.recnos.back();
      return kDone;
    }
    // After a split this names the left half, as AddSplitChild expects.
    node.SetEntry(i, reinterpret_cast<const uint8_t*>(change.maxKey.data()), width, change.maxRecno);
    if (below == kSplit) AddSplitChild(node, i, change);
  }
  if (!Encode(node)) {
    SplitNode(node, change);
    return kSplit;
  }
  change.maxKey.assign(reinterpret_cast<const char*>(node.Key(node.Count() - 1, width)), width);
  change.maxRecno = node.recnos.back();
  return kDone;
}

// Child i of `node` has split (its entry already names the left half): the
// right half goes in after it. Interior pages that hold two entries split 3
// into 1 + 2. A half left with one entry joins its neighbour on its other
// side when that has room, or the two halves and that neighbour share two
// pages; else sorted inserts would leave a chain of single children behind
// at every level (a tree as deep as it is wide), and random ones a tree
// much deeper than a binary one.
void CdxTag::AddSplitChild(Node& node, int i, const Change& change) {
  node.InsertEntry(i + 1, reinterpret_cast<const uint8_t*>(change.rightKey.data()), spec_.keyLength, change.rightRecno);
  node.children.insert(node.children.begin() + i + 1, change.right);
  for (int half : {i, i + 1}) {
    const uint8_t* page = Page(node.children[static_cast<size_t>(half)], 0);
    // Leaves, and interior pages with more than one entry, need no help.
    if ((Get16(page) & kLeafAttr) != 0 || Get16(page + 2) != 1) continue;
    const int beside = half == i ? i - 1 : i + 2;  // the neighbour next to the single half
    const int across = half == i ? i + 2 : i - 1;  // and the one next to the other half
    // With i = 2 and the right half (3) single, the pair tried is 3 and 4; failing that, children
    // 1, 2 and 3 are spread over two pages. If the left half (2) is single, the pair is 1 and 2,
    // and the three are 2, 3 and 4.
    const int pair = std::min(half, beside);
    if (beside >= 0 && beside < node.Count() && MergePair(node, pair, pair, change)) return;
    if (across >= 0 && across < node.Count()) SpreadOverTwo(node, std::min(i, across));
    return;
  }
}

// Children j, j + 1 and j + 2 of `node`, interior pages, as two pages when
// their entries fit in two: the third page is unlinked and freed, and `node`
// (changed in memory only) names the two.
void CdxTag::SpreadOverTwo(Node& node, int j) {
  const size_t width = spec_.keyLength;
  Node pages[3];
  int total = 0;
  for (int k = 0; k < 3; ++k) {
    pages[k] = Decode(node.children[static_cast<size_t>(j + k)]);
    if (pages[k].IsLeaf()) return;
    total += pages[k].Count();
  }
  if (total > 2 * maxBranch_) return;
  Node& a = pages[0];
  Node& b = pages[1];
  const Node& c = pages[2];
  std::string keys = a.keys + b.keys + c.keys;
  std::vector<uint32_t> recnos = a.recnos;
  std::vector<uint32_t> children = a.children;
  for (const Node* page : {&pages[1], &pages[2]}) {
    recnos.insert(recnos.end(), page->recnos.begin(), page->recnos.end());
    children.insert(children.end(), page->children.begin(), page->children.end());
  }
  // Rounds up, so 5 entries become 3 + 2.
  const size_t cut = static_cast<size_t>(total + 1) / 2;
  a.keys.assign(keys, 0, cut * width);
  a.recnos.assign(recnos.begin(), recnos.begin() + static_cast<std::ptrdiff_t>(cut));
  a.children.assign(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(cut));
  b.keys.assign(keys, cut * width, std::string::npos);
  b.recnos.assign(recnos.begin() + static_cast<std::ptrdiff_t>(cut), recnos.end());
  b.children.assign(children.begin() + static_cast<std::ptrdiff_t>(cut), children.end());
  b.right = c.right;
  if (!Encode(a) || !Encode(b)) throw StorageError(EG_LIMIT, 0, file_.Path() + ": a shared page does not fit");
  if (c.right != kNone) SetNeighbour(c.right, false, b.offset);
  file_.FreePage(c.offset);
  // The first page now holds another number of entries, so its greatest entry, as named in the
  // parent, has to be set anew.
  node.SetEntry(j, a.Key(a.Count() - 1, width), width, a.recnos.back());
  node.EraseEntry(j + 1, width);  // b keeps the greatest entry of c, named by entry j + 2 before
  node.children[static_cast<size_t>(j + 1)] = b.offset;
}

// The root split: a new root above the two halves.
void CdxTag::GrowRoot(const Change& change) {
  Node root;
  root.offset = file_.AllocatePage();
  root.attr = kRoot;
  root.InsertEntry(0, reinterpret_cast<const uint8_t*>(change.maxKey.data()), spec_.keyLength, change.maxRecno);
  root.InsertEntry(1, reinterpret_cast<const uint8_t*>(change.rightKey.data()), spec_.keyLength, change.rightRecno);
  // The old root's page serves as the left half, so its offset goes in here before root_ moves to
  // the new page.
  root.children = {root_, change.right};
  Encode(root);
  root_ = root.offset;
}

// Answers false when the entry is not there, and also for a key of the wrong width, which no entry
// can have. Unlike an insert, a general delete may also shrink the tree by merging, freeing pages
// and dropping levels.
bool CdxTag::Delete(std::string_view key, uint32_t recno) {
  if (key.size() != spec_.keyLength) return false;
  WriteScope scope(file_, true);
  const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
  int quick = LeafInPlace(bytes, recno, false);
  if (quick == kNotFound) return false;
  Change change;
  int outcome = quick == kDone ? kDone : DeleteFrom(root_, bytes, recno, 0, change);
  if (outcome == kNotFound) return false;
  if (outcome == kSplit) GrowRoot(change);
  // A root left with one child hands the root over to it.
  for (size_t depth = 0; depth < kMaxDepth; ++depth) {
    Node root = Decode(root_);
    if (root.IsLeaf() || root.Count() > 1) break;
    // The last child has gone, so the root's own page turns back into an empty leaf, the state
    // Format creates.
    if (root.Count() == 0) {
      root.attr = kRoot | kLeafAttr;
      root.keys.clear();
      root.recnos.clear();
      root.children.clear();
      Encode(root);
      break;
    }
    uint32_t child = root.children[0];
    uint8_t* page = file_.cache_->Write(child);
    // The flag is set right in the page. A decoded copy of that leaf needs it as well, because a
    // later Encode would otherwise write the page back without it.
    Put16(page, Get16(page) | kRoot);
    if (leaf_ && leaf_->offset == child) leaf_->attr |= kRoot;
    file_.FreePage(root_);
    root_ = child;
  }
  ++counter_;
  ++stamp_;
  headerDirty_ = true;
  scope.Commit();
  return true;
}

int CdxTag::DeleteFrom(uint32_t offset, const uint8_t* key, uint32_t recno, size_t depth, Change& change) {
  if (depth >= kMaxDepth) Corrupt(file_.Path(), "the tree is too deep (a cycle of child pages?)");
  const size_t width = spec_.keyLength;
  Node node = Decode(offset);
  int i = Find(node, key, recno);
  // Every entry here is smaller, so the one sought is not in this subtree.
  if (i >= node.Count()) return kNotFound;
  if (node.IsLeaf()) {
    if (CompareEntries(node.Key(i, width), node.recnos[static_cast<size_t>(i)], key, recno) != 0) return kNotFound;
    node.EraseEntry(i, width);
  } else {
    int below = DeleteFrom(node.children[static_cast<size_t>(i)], key, recno, depth + 1, change);
    if (below == kNotFound) return kNotFound;
    // The child has already unlinked and freed its page; just the entry pointing to it is left to
    // remove.
    if (below == kEmpty) {
      node.EraseEntry(i, width);
    } else {
      // MergeChild already puts the right greatest entry into `node`, so after a merge the entry
      // must not be set again: index i may by then name another child or none.
      bool merged = below == kDone && MergeChild(node, i, change);
      bool same = !merged && below == kDone && change.maxRecno == node.recnos[static_cast<size_t>(i)] &&
                  std::memcmp(change.maxKey.data(), node.Key(i, width), width) == 0;
      if (same) {
        change.maxKey.assign(reinterpret_cast<const char*>(node.Key(node.Count() - 1, width)), width);
        change.maxRecno = node.recnos.back();
        return kDone;
      }
      if (!merged) node.SetEntry(i, reinterpret_cast<const uint8_t*>(change.maxKey.data()), width, change.maxRecno);
      if (below == kSplit) AddSplitChild(node, i, change);
    }
  }
  // An empty page other than the root leaves the tree at once. The root stays, and Delete decides
  // what becomes of it.
  if (node.Count() == 0 && (node.attr & kRoot) == 0) {
    Unlink(node);
    file_.FreePage(offset);
    return kEmpty;
  }
  // A removal can make a leaf larger. With 10-byte keys and 2-byte fields, take "0", "A" and "A"
  // with 8 blanks and "x", all blank-padded: the third shares 9 bytes with the second. Without the
  // second it stores all 10, so the two entries' 6 bytes become 12.
  if (!Encode(node)) {
    SplitNode(node, change);
    return kSplit;
  }
  if (node.Count() > 0) {
    change.maxKey.assign(reinterpret_cast<const char*>(node.Key(node.Count() - 1, width)), width);
    change.maxRecno = node.recnos.back();
  }
  return kDone;
}

// Child i of `node` has just lost an entry (its greatest entry is in
// `change`). When it is down to a third of its room, it and a neighbour
// under the same parent become one page if they fit in one: the right page
// is unlinked and freed, and `node` (changed in memory only) keeps one entry
// for both. Answers whether they merged.
bool CdxTag::MergeChild(Node& node, int i, const Change& change) {
  const uint8_t* page = Page(node.children[static_cast<size_t>(i)], 0);
  bool leaf = (Get16(page) & kLeafAttr) != 0;
  // Leaves are judged by free bytes, interior pages by count: with room for 27 entries, at most 9.
  // The limit of at least 1 lets pages with very long keys merge too.
  if (leaf ? Get16(page + 12) < kMergeFree : Get16(page + 2) > std::max(1, maxBranch_ / 3)) return false;
  // The right neighbour first, then the left one.
  for (int left : {i, i - 1}) {
    if (left < 0 || left + 1 >= node.Count()) continue;
    if (MergePair(node, left, i, change)) return true;
  }
  return false;
}

// Whether two neighbour pages of one level fit in one, from their headers
// alone: interior pages by their counts; leaves by their used room, with the
// entries of the leaf of narrower entry fields widened (the second leaf's
// first key can only gain shared bytes).
bool CdxTag::FitTogether(uint32_t a, uint32_t b) {
  const uint8_t* page = Page(a, 0);
  bool leaf = (Get16(page) & kLeafAttr) != 0;
  size_t countA = Get16(page + 2);
  size_t usedA = kPage - kLeafStart - Get16(page + 12);
  size_t bytesA = page[23];
  // The variable now moves to the second page; what is needed of the first was copied out above.
  page = Page(b, 0);
  if (((Get16(page) & kLeafAttr) != 0) != leaf) return false;
  size_t countB = Get16(page + 2);
  if (!leaf) return countA + countB <= static_cast<size_t>(maxBranch_);
  size_t usedB = kPage - kLeafStart - Get16(page + 12);
  size_t bytesB = page[23];
  // The merged leaf needs the wider of the two field sizes. With 10 entries of 2 bytes using 100
  // bytes, and 5 entries of 3 bytes using 80, the estimate is 180 + 10 * 1 = 190.
  size_t bytes = std::max(bytesA, bytesB);
  size_t used = usedA + usedB + countA * (bytes - bytesA) + countB * (bytes - bytesB);
  return used <= kLeafRoom;
}

// Children `left` and left + 1 of `node` as one page, when they fit in one.
bool CdxTag::MergePair(Node& node, int left, int i, const Change& change) {
  const size_t width = spec_.keyLength;
  if (!FitTogether(node.children[static_cast<size_t>(left)], node.children[static_cast<size_t>(left + 1)])) {
    return false;
  }
  Node merged = Decode(node.children[static_cast<size_t>(left)]);
  Node right = Decode(node.children[static_cast<size_t>(left + 1)]);
  if (merged.IsLeaf() != right.IsLeaf()) return false;
  merged.keys += right.keys;
  merged.recnos.insert(merged.recnos.end(), right.recnos.begin(), right.recnos.end());
  merged.children.insert(merged.children.end(), right.children.begin(), right.children.end());
  merged.right = right.right;
  if (!Encode(merged)) return false;  // nothing written
  if (right.right != kNone) SetNeighbour(right.right, false, merged.offset);
  file_.FreePage(right.offset);
  // `i` is the child whose greatest entry may have changed. As the left page, its entry goes and
  // the right page's stands for both. As the right page, the entry in `node` may be out of date,
  // so the one from `change` takes the place of the pair.
  if (left == i) {
    node.EraseEntry(i, width);  // the merged page keeps the right page's entry
    node.children[static_cast<size_t>(i)] = merged.offset;
  } else {
    node.SetEntry(i - 1, reinterpret_cast<const uint8_t*>(change.maxKey.data()), width, change.maxRecno);
    node.EraseEntry(i, width);
  }
  return true;
}

void CdxTag::FreeTree(uint32_t offset, size_t depth) {
  // Called for its check of the depth, as Decode checks a single page at depth 0. The children's
  // offsets are copies, so the pages below can be freed before this one.
  Page(offset, depth);
  Node node = Decode(offset);
  for (uint32_t child : node.children) FreeTree(child, depth + 1);
  file_.FreePage(offset);
}

// ---- Counting ----

int CdxTag::Height() {
  // Counts the levels along the first children, the leaf included: a tree that is one leaf has
  // height 1.
  ReadScope scope(*this);
  int height = 1;
  uint32_t offset = root_;
  for (size_t depth = 0;; ++depth, ++height) {
    const uint8_t* page = Page(offset, depth);
    if ((Get16(page) & kLeafAttr) != 0 || Get16(page + 2) == 0) return height;
    offset = GetBig32(page + kBranchStart + spec_.keyLength + 4);
  }
}

// Adds up the leaves from left to right and keeps the sum until the stamp moves, so the first call
// after a change walks the whole leaf level again.
uint64_t CdxTag::KeyCount() {
  ReadScope scope(*this);
  if (countStamp_ != Stamp()) {
    uint64_t limit = file_.cache_->FileSize() / kPage;
    uint64_t total = 0;
    uint64_t steps = 0;
    for (uint32_t offset = Descend(false); offset != kNone; offset = Leaf(offset).right) {
      if (++steps > limit) Corrupt(file_.Path(), "the leaves' right links go round");
      total += static_cast<uint64_t>(Leaf(offset).Count());
    }
    count_ = total;
    countStamp_ = Stamp();
  }
  return count_;
}

// One-based position of the cursor's entry, or 0 when it stands on none. A cursor older than the
// last change is placed again, on the following entry if its own has gone.
uint64_t CdxTag::KeyPosition(IndexCursor& cursor) {
  if (!cursor.valid) return 0;
  ReadScope scope(*this);
  if (cursor.stamp != Stamp()) {
    // Copied first, since LowerBound decodes into cursor.key while it still compares with the
    // target.
    std::string key = cursor.key;
    uint32_t recno = cursor.recno;
    LowerBound(Target{key, recno, 0}, cursor);
    cursor.stamp = Stamp();
    if (!cursor.valid) return 0;
  }
  uint64_t limit = file_.cache_->FileSize() / kPage;
  // Index 4 in a leaf with 20 and 15 entries in the leaves before it gives 5 + 15 + 20 = 40. The
  // cost grows with the number of leaves to the left.
  uint64_t position = static_cast<uint64_t>(cursor.path.at(0).index) + 1;
  uint64_t steps = 0;
  for (uint32_t offset = Leaf(cursor.path[0].page).left; offset != kNone; offset = Leaf(offset).left) {
    if (++steps > limit) Corrupt(file_.Path(), "the leaves' left links go round");
    position += static_cast<uint64_t>(Leaf(offset).Count());
  }
  return position;
}

// ---- Verifying ----

struct CdxVerifyState {
  std::vector<std::string> problems;
  // Pages met so far. The check of a whole file keeps this set across its trees and the free list,
  // so a page used twice shows up even between two tags.
  std::unordered_set<uint32_t> seen;
  std::string prefix;
  std::string previousKey;
  uint32_t previousRecno = 0;
  bool havePrevious = false;
  // Starts as "none", so the first leaf of a tree must have no left neighbour.
  uint32_t previousLeaf = 0xFFFFFFFF;
  int leafDepth = -1;
  uint64_t fileSize = 0;
  void Report(const std::string& text) {
    if (problems.size() < kMaxProblems) problems.push_back(prefix + text);
  }
};

std::vector<std::string> CdxTag::Verify() {
  ReadScope scope(*this);
  CdxVerifyState state;
  state.fileSize = file_.cache_->FileSize();
  VerifyNode(root_, 0, state);
  return state.problems;
}

// Walks the tree in key order and carries the last entry and the last leaf along in `state`, which
// lets entries be compared across page borders. Problems are listed and the walk goes on where it
// can.
void CdxTag::VerifyNode(uint32_t offset, size_t depth, CdxVerifyState& state) {
  const std::string where = "page " + std::to_string(offset) + ": ";
  const size_t width = spec_.keyLength;
  if (depth >= kMaxDepth) {
    state.Report(where + "the tree is too deep");
    return;
  }
  if (offset == 0 || offset % kPage != 0 || offset >= state.fileSize || state.fileSize - offset < kPage) {
    state.Report(where + "offset lies outside the file");
    return;
  }
  // Marked before its children are visited, so a child pointing back up ends here rather than
  // recursing.
  if (!state.seen.insert(offset).second) {
    state.Report(where + "reached twice (a cycle or a shared page)");
    return;
  }
  Node node;
  try {
    node = Decode(offset);
  } catch (const StorageError& e) {
    if (e.genCode != EG_CORRUPTION) throw;
    state.Report(where + e.what());
    return;
  }
  if (((node.attr & kRoot) != 0) != (depth == 0)) state.Report(where + "root attribute wrong");
  if (depth == 0 && (node.left != kNone || node.right != kNone)) state.Report(where + "the root has neighbours");
  if (!node.IsLeaf()) {
    if (node.Count() == 0) state.Report(where + "an empty interior page");
    for (int i = 0; i < node.Count(); ++i) {
      size_t before = state.problems.size();
      VerifyNode(node.children[static_cast<size_t>(i)], depth + 1, state);
      // After the child's walk, the last entry seen is the greatest below it, which this page must
      // repeat. The comparison is left out when the child had problems, as that entry may then
      // mean nothing.
      if (state.problems.size() != before || !state.havePrevious) continue;
      if (state.previousRecno != node.recnos[static_cast<size_t>(i)] ||
          std::memcmp(state.previousKey.data(), node.Key(i, width), width) != 0) {
        state.Report(where + "entry " + std::to_string(i) + " is not the last entry of its child");
      }
    }
    return;
  }
  // The first leaf reached sets the depth the others must have.
  if (state.leafDepth < 0) state.leafDepth = static_cast<int>(depth);
  if (state.leafDepth != static_cast<int>(depth)) state.Report(where + "a leaf at another depth than the others");
  if (node.left != state.previousLeaf) state.Report(where + "left link does not name the leaf before it");
  if (state.previousLeaf != kNone) {
    uint32_t right = Get32(file_.cache_->Read(state.previousLeaf) + 8);
    if (right != offset) state.Report(where + "the leaf before it does not link to it");
  }
  if (node.Count() == 0 && depth > 0) state.Report(where + "an empty leaf");
  for (int i = 0; i < node.Count(); ++i) {
    const uint8_t* key = node.Key(i, width);
    uint32_t recno = node.recnos[static_cast<size_t>(i)];
    if (state.havePrevious) {
      const auto* previous = reinterpret_cast<const uint8_t*>(state.previousKey.data());
      // Equal counts as wrong too: the same key with the same record number may not occur twice.
      if (CompareEntries(previous, state.previousRecno, key, recno) >= 0) {
        state.Report(where + "entry " + std::to_string(i) + " (record " + std::to_string(recno) +
                     ") is not after the entry before it");
      } else if (spec_.unique && std::memcmp(previous, key, width) == 0) {
        state.Report(where + "key of record " + std::to_string(recno) + " repeats in a unique order");
      }
    }
    state.previousKey.assign(reinterpret_cast<const char*>(key), width);
    state.previousRecno = recno;
    state.havePrevious = true;
  }
  const uint8_t* page = file_.cache_->Read(offset);
  int bytes = page[23];
  // Uses the field size found in the page, because a leaf may have wider fields than EntryBytes
  // would choose.
  size_t used = LeafBytes(node, 0, node.Count(), bytes);
  if (Get16(page + 12) != kPage - kLeafStart - used) state.Report(where + "free space field does not match");
  state.previousLeaf = offset;
}

// ======================= CdxFile =======================

CdxFile::CdxFile(std::unique_ptr<PageCache> cache, const IndexOpenOptions& options)
    : cache_(std::move(cache)), shared_(options.shared), readOnly_(options.readOnly) {}

// An exception must not leave a destructor, so a storage error here is lost. Call Flush before if
// the outcome matters.
CdxFile::~CdxFile() {
  try {
    if (!readOnly_) Flush();
  } catch (const StorageError&) {
  }
}

std::unique_ptr<CdxFile> CdxFile::Create(const std::string& path, const IndexOpenOptions& options) {
  auto cache = std::make_unique<PageCache>(path, PageCache::Mode::kCreate, kPageSize, options.cacheBytes);
  std::unique_ptr<CdxFile> file(new CdxFile(std::move(cache), IndexOpenOptions{options.shared, false, 0}));
  // Two pages, at offset 0 and right after it, for the tag list's header and its expressions.
  // Format then takes the next page for the root.
  file->cache_->Allocate();
  file->cache_->Allocate();
  file->tagList_.reset(new CdxTag(*file, 0));
  OrderSpec list;
  // A key of the tag list is a tag name padded to 10 bytes; its record number is the offset of
  // that tag's header.
  list.keyLength = 10;
  list.keyType = 'C';
  file->tagList_->Format(list, 0x80);
  file->masterDirty_ = true;
  file->Flush();
  return file;
}

std::unique_ptr<CdxFile> CdxFile::Open(const std::string& path, const IndexOpenOptions& options) {
  auto mode = options.readOnly ? PageCache::Mode::kReadOnly : PageCache::Mode::kReadWrite;
  auto cache = std::make_unique<PageCache>(path, mode, kPageSize, options.cacheBytes);
  std::unique_ptr<CdxFile> file(new CdxFile(std::move(cache), options));
  // The smallest file has the tag list's two header pages and its root.
  if (file->cache_->FileSize() < 3 * kPageSize) Corrupt(path, "too short for a CDX index");
  file->tagList_.reset(new CdxTag(*file, 0));
  if (!options.shared) {
    file->ReadMaster();
    return file;
  }
  {
    HeldLock lock(file->cache_->File(), kLockOffset, 1, false);
    file->cache_->Drop();  // the size taken at open may predate the last change
    file->ReadMaster();
  }
  return file;
}

void CdxFile::ReadMaster() {
  tagList_->ReadHeader();
  if (tagList_->spec_.keyLength != 10)
    Corrupt(Path(), "the tag list has keys of " + std::to_string(tagList_->spec_.keyLength) + " bytes");
  if (freeHead_ % kPageSize != 0) freeHead_ = 0;  // a damaged free list is dropped, not followed
  masterDirty_ = false;
}

void CdxFile::WriteMaster() {
  tagList_->WriteHeader();
  masterDirty_ = false;
}

// Every page is written before the pages that refer to it: first the pages
// taken since the last flush (a new tag's header among them), then the pages
// changed in place, then the tags' headers (their roots), then the tag
// list's header (its root, the free list and the counter), and the pages
// freed last (until the headers are written, the trees on disk may still use
// them). A writer killed on the way leaves pages that all hold nodes, old or
// new: the file opens, and the checker judges it.
void CdxFile::Flush() {
  if (readOnly_ || !tagList_) return;  // read-only, or an open that failed
  // Both header pages of each loaded tag, so that the order below can tell them from tree pages.
  // Dirty headers go into the cache first and are then written along with the rest.
  std::unordered_set<uint64_t> headers;
  for (auto& tag : tags_) {
    if (tag->headerDirty_) tag->WriteHeader();
    headers.insert(tag->header_);
    headers.insert(tag->header_ + kPageSize);
  }
  if (masterDirty_ || tagList_->headerDirty_) WriteMaster();
  cache_->Flush([&](uint64_t offset) {
    // The new pages are tested first, so the header of a tag just added goes out with them and not
    // with the changed headers.
    if (fresh_.count(offset) != 0) return 0;
    if (freed_.count(offset) != 0) return 4;
    if (offset < 2 * kPageSize) return 3;
    return headers.count(offset) != 0 ? 2 : 1;
  });
  // Cleared after the writing: if that throws, both sets remain and a second try uses the same
  // order.
  fresh_.clear();
  freed_.clear();
}

// Raising drops_ is what makes each tag's decoded leaf, saved counts and cursor positions stale,
// without visiting the tags.
void CdxFile::Forget() {
  cache_->Drop();
  ++drops_;
  fresh_.clear();
  freed_.clear();
}

// Each commit raises the counter at byte 8 of the file. It is read past the cache: if it equals
// the one known here, the cached pages still hold; otherwise cache and headers are read anew.
void CdxFile::Sync() {
  uint8_t raw[4];
  cache_->ReadRaw(8, raw, 4);
  if (GetBig32(raw) == counter_) return;
  Forget();
  ReadMaster();
  for (auto& tag : tags_) {
    try {
      tag->ReadHeader();
    } catch (const StorageError&) {
      tag->root_ = 0;  // removed or damaged by another process: every use reports it
    }
  }
}

// Calls nest, and just the first takes the file lock. A read may start inside a change, but a
// change inside a read is refused, as the lock was not taken for writing.
void CdxFile::Acquire(bool write) {
  if (depth_ > 0) {
    if (write && !writing_) throw StorageError(EG_LOCK, 0, Path() + ": a change inside a read");
    ++depth_;
    return;
  }
  if (write && readOnly_) throw StorageError(EG_READONLY, 0, Path() + ": the index is open read-only");
  if (shared_) {
    cache_->File().Lock(kLockOffset, 1, write);
    // depth_ is still 0 here, so no Release will follow a failure; the lock has to be given back
    // on the spot.
    try {
      Sync();
    } catch (...) {
      cache_->File().Unlock(kLockOffset, 1);
      throw;
    }
  }
  depth_ = 1;
  writing_ = write;
  changed_ = false;
}

void CdxFile::Release(bool failed) noexcept {
  if (--depth_ > 0) return;
  if (shared_) {
    // A shared change that failed may have left half-changed pages in the cache. They are dropped
    // and the headers are read again while the lock is still held, so the roots in memory are
    // those of the file.
    if (failed && writing_) {
      Forget();
      try {
        ReadMaster();
        for (auto& tag : tags_) tag->ReadHeader();
      } catch (const StorageError&) {
      }
    }
    cache_->File().Unlock(kLockOffset, 1);
  }
  writing_ = false;
}

// A free page holds zeros but for the next free page at byte 0. A writer
// killed before the tag list's header reached the disk leaves a list that
// still names a page it had taken and filled: such a list is dropped (its
// pages stay unused) rather than followed.
uint32_t CdxFile::AllocatePage() {
  if (freeHead_ != 0) {
    const uint32_t offset = freeHead_;
    const uint8_t* page = offset % kPageSize == 0 && offset < cache_->FileSize() ? cache_->Read(offset) : nullptr;
    const uint32_t next = page ? Get32(page) : 0;
    // No page holding a node passes this test: bytes 4 to 7 are its left link, either a nonzero
    // offset or all ones. A page that names itself as the next free one is refused too, or it
    // would be handed out again and again.
    const bool free = page && next % kPageSize == 0 && next != offset &&
                      std::all_of(page + 4, page + kPageSize, [](uint8_t b) { return b == 0; });
    freeHead_ = free ? next : 0;
    masterDirty_ = true;
    if (free) {
      // A page freed and taken again before a flush now counts as new in the order of writing.
      freed_.erase(offset);
      fresh_.insert(offset);
      return offset;
    }
  }
  const auto offset = static_cast<uint32_t>(cache_->Allocate());
  fresh_.insert(offset);
  return offset;
}

uint32_t CdxFile::AllocateHeader() {
  // Both pages come from the file and not from the free list: the expressions are looked for at
  // header + page size, and the free list hands out single pages from anywhere.
  const auto first = static_cast<uint32_t>(cache_->Allocate());
  fresh_.insert(first);
  fresh_.insert(cache_->Allocate());
  return first;
}

// Leaves the form AllocatePage looks for: the next free page at byte 0 and zeros after it. The
// page becomes the new head of the list, so the page freed last is used first.
void CdxFile::FreePage(uint32_t offset) {
  uint8_t* page = cache_->Write(offset);
  std::memset(page, 0, kPageSize);
  Put32(page, freeHead_);
  freeHead_ = offset;
  masterDirty_ = true;
  fresh_.erase(offset);
  freed_.insert(offset);
  // The page may come back as part of another tree, so no tag may keep it as its decoded leaf.
  auto forget = [offset](CdxTag& tag) {
    if (tag.leaf_ && tag.leaf_->offset == offset) tag.leaf_.reset();
  };
  forget(*tagList_);
  for (auto& tag : tags_) forget(*tag);
}

// "custno" becomes "CUSTNO" and 4 blanks. Longer names are cut to 10 bytes, so two that differ
// only after that mean the same tag.
std::string CdxFile::TagKey(std::string_view name) {
  std::string key(name.substr(0, 10));
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  key.resize(10, ' ');
  return key;
}

// Answers the offset of the tag's header. 0 can mean "not found" because the header at offset 0 is
// the tag list's own.
uint32_t CdxFile::FindTag(std::string_view name) {
  std::string key = TagKey(name);
  IndexCursor cursor;
  if (!tagList_->Seek(cursor, key)) return 0;
  return cursor.RecNo();
}

std::vector<std::string> CdxFile::TagNames() {
  std::vector<std::string> names;
  IndexCursor cursor;
  uint64_t limit = cache_->FileSize() / kPageSize * kPageSize;
  for (bool ok = tagList_->First(cursor); ok && names.size() < limit; ok = tagList_->Next(cursor)) {
    std::string name(cursor.Key());
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    names.push_back(name);
  }
  return names;
}

// The arguments are checked before the lock is taken or a page allocated. Then the tag gets its
// header and empty root, and its name goes into the tag list last.
CdxTag& CdxFile::AddTag(const OrderSpec& spec) {
  bool goodName = !spec.name.empty() && spec.name.size() <= 10 &&
                  std::all_of(spec.name.begin(), spec.name.end(),
                              [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; });
  if (!goodName) throw StorageError(EG_ARG, 0, Path() + ": bad tag name \"" + spec.name + "\"");
  if (spec.keyLength < 1 || spec.keyLength > CdxTag::kMaxKeyLength) {
    throw StorageError(EG_ARG, 0, Path() + ": key length " + std::to_string(spec.keyLength) + " is not in 1..240");
  }
  if (spec.keyExpr.size() + spec.forExpr.size() + 2 > kPageSize) {
    throw StorageError(EG_ARG, 0, Path() + ": key and FOR expressions too long for a tag header");
  }
  CdxTag::WriteScope scope(*this, true);
  std::string key = TagKey(spec.name);
  // Looked up under the write lock, so no other process can add the name between this test and the
  // insert.
  if (FindTag(spec.name) != 0) throw StorageError(EG_ARG, 0, Path() + ": a tag named " + spec.name + " exists");
  uint32_t header = AllocateHeader();
  std::unique_ptr<CdxTag> tag(new CdxTag(*this, header));
  OrderSpec named = spec;
  named.name = key.substr(0, key.find_last_not_of(' ') + 1);
  tag->Format(named, 0);
  tagList_->Insert(key, header);
  scope.Commit();
  // Joins the list after the commit. The flush does not need it there: Format has written the
  // header, and its pages already count as new.
  tags_.push_back(std::move(tag));
  return *tags_.back();
}

// A tag is loaded on first use and then kept. The file owns it; the pointer stays good while
// others are added, as the list holds pointers, and ends with DeleteTag.
CdxTag* CdxFile::Tag(std::string_view name) {
  std::string key = TagKey(name);
  // For a name of blanks the search answers npos, and npos + 1 is 0, so the result is the empty
  // string.
  std::string trimmed = key.substr(0, key.find_last_not_of(' ') + 1);
  for (auto& tag : tags_) {
    if (tag->spec_.name == trimmed) return tag.get();
  }
  CdxTag::WriteScope scope(*this, false);
  uint32_t header = FindTag(name);
  if (header == 0) return nullptr;
  if (header % kPageSize != 0) Corrupt(Path(), "tag " + trimmed + " has a bad header offset");
  std::unique_ptr<CdxTag> tag(new CdxTag(*this, header));
  tag->ReadHeader();
  // The header does not hold the name, so it is filled in after reading.
  tag->spec_.name = trimmed;
  tags_.push_back(std::move(tag));
  return tags_.back().get();
}

bool CdxFile::DeleteTag(std::string_view name, bool reclaim) {
  CdxTag* tag = Tag(name);
  if (tag == nullptr) return false;
  CdxTag::WriteScope scope(*this, true);
  tagList_->Delete(TagKey(name), tag->header_);
  tag->headerDirty_ = false;  // its pages are no longer its header
  if (reclaim) {
    // The tree goes before the header pages. Every page passes through FreePage, which also clears
    // decoded leaves that refer to it.
    tag->FreeTree(tag->root_, 0);
    FreePage(tag->header_ + kPageSize);
    FreePage(tag->header_);
  } else {
    // Without `reclaim` the tag's pages are not reused, and the free list is emptied, so new pages
    // extend the file until something is freed again.
    freeHead_ = 0;
    masterDirty_ = true;
  }
  scope.Commit();
  // Destroys the tag, so pointers and references to it that callers still hold end here.
  tags_.erase(std::find_if(tags_.begin(), tags_.end(), [tag](const auto& t) { return t.get() == tag; }));
  return true;
}

std::vector<std::string> CdxFile::Verify() {
  CdxTag::WriteScope scope(*this, false);
  CdxVerifyState state;
  state.fileSize = cache_->FileSize();
  // The tag list's own header pages are marked as used from the start, so a tree or free list that
  // reaches them is reported.
  state.seen.insert(0);
  state.seen.insert(kPageSize);
  state.prefix = "tag list: ";
  tagList_->VerifyNode(tagList_->root_, 0, state);
  std::vector<std::string> names = TagNames();
  for (const std::string& name : names) {
    CdxTag* tag = nullptr;
    try {
      tag = Tag(name);
    } catch (const StorageError& e) {
      if (e.genCode != EG_CORRUPTION) throw;
      state.Report("tag " + name + ": " + e.what());
      continue;
    }
    if (tag == nullptr) continue;
    state.prefix = "tag " + name + ": ";
    if (!state.seen.insert(tag->header_).second || !state.seen.insert(tag->header_ + kPageSize).second) {
      state.Report("header shares pages with another tree");
      continue;
    }
    // Order, leaf links and depth start afresh for each tree, while the set of pages seen goes on.
    state.previousLeaf = kNone;
    state.havePrevious = false;
    state.leafDepth = -1;
    tag->VerifyNode(tag->root_, 0, state);
  }
  state.prefix = "free list: ";
  uint64_t steps = 0;
  // The offset is checked before the loop reads the next link from that page, and the step count
  // ends a list that goes round. Pages in no tree and not in this list are not reported.
  for (uint32_t free = freeHead_; free != 0; free = Get32(cache_->Read(free))) {
    if (free % kPageSize != 0 || free >= state.fileSize || ++steps > state.fileSize / kPageSize) {
      state.Report("page offset " + std::to_string(free) + " is outside the file");
      break;
    }
    if (!state.seen.insert(free).second) {
      state.Report("page " + std::to_string(free) + " is in use or listed twice");
      break;
    }
  }
  return state.problems;
}

// ======================= CdxTag bulk load =======================

// Bottom up: leaves packed as full as their room allows (but for a byte),
// left to right and linked to their neighbours, then each level of interior
// pages over the greatest entries of the pages below, cut into as equal a
// size as the fewest pages allow. The level that fits one page is the root, written
// where the empty root was.
void CdxTag::BulkLoad(const IndexBulkBuild& sorted) {
  if (sorted.Empty()) return;
  {
    WriteScope scope(file_, true);
    // Packing needs a tree whose root is an empty leaf. It also needs keys in ascending order and,
    // for a unique order, without repeats, as nothing here compares them.
    const uint8_t* rootPage = Page(root_, 0);
    if ((Get16(rootPage) & kLeafAttr) != 0 && Get16(rootPage + 2) == 0) {
      const size_t width = spec_.keyLength;
      const size_t count = sorted.Size();
      const int countBits = BitsFor(width);
      // The first entry of each leaf.
      std::vector<size_t> starts{0};
      size_t stored = 0;
      size_t inLeaf = 0;
      uint32_t maxRecno = 1;
      for (size_t i = 0; i < count; ++i) {
        // Runs at most twice per entry: when the entry does not fit, a new leaf starts and the
        // entry is measured again without a key before it. The first entry of a leaf is accepted
        // as it is.
        for (;;) {
          size_t dup;
          size_t trail;
          CompressKey(sorted.Key(i), inLeaf > 0 ? sorted.Key(i - 1) : nullptr, dup, trail);
          const uint32_t recnos = std::max(maxRecno, sorted.RecNo(i));
          // The field size holds for the whole leaf, so one large record number widens all its
          // entries. With 10-byte keys, 100 entries up to record 255 take 2 bytes each; adding
          // record 300 makes it 3, and the fields grow from 200 to 303 bytes.
          const size_t bytes = static_cast<size_t>((BitsFor(recnos) + 2 * countBits + 7) / 8);
          const size_t entry = width - dup - trail;
          if (inLeaf == 0 || (inLeaf + 1) * bytes + stored + entry <= kLeafRoom) {
            stored += entry;
            maxRecno = recnos;
            ++inLeaf;
            break;
          }
          starts.push_back(i);
          stored = 0;
          inLeaf = 0;
          maxRecno = 1;
        }
      }
      // A closing mark, so that leaf p runs from starts[p] up to starts[p + 1], the last leaf too.
      starts.push_back(count);
      // A level of pages: the greatest entry of each, and the page.
      std::string keys;
      std::vector<uint32_t> recnos;
      std::vector<uint32_t> children;
      // A whole level is allocated before any of it is written, because each page names its right
      // neighbour. A level of one page goes into root_, so the offset in the header stays valid.
      auto allocate = [&](size_t pages) {
        std::vector<uint32_t> offsets(pages);
        if (pages == 1) {
          offsets[0] = root_;
        } else {
          for (uint32_t& offset : offsets) offset = file_.AllocatePage();
        }
        return offsets;
      };
      auto encode = [&](Node& node, const std::vector<uint32_t>& offsets, size_t p) {
        node.offset = offsets[p];
        if (offsets.size() == 1) node.attr = static_cast<uint16_t>(node.attr | kRoot);
        node.left = p > 0 ? offsets[p - 1] : kNone;
        node.right = p + 1 < offsets.size() ? offsets[p + 1] : kNone;
        if (!Encode(node)) throw StorageError(EG_LIMIT, 0, file_.Path() + ": a page of a bulk load does not fit");
        // Collects the greatest entry and offset of each page written; these become the entries of
        // the level above.
        keys.append(node.keys, node.keys.size() - width, width);
        recnos.push_back(node.recnos.back());
        children.push_back(node.offset);
      };
      {
        const std::vector<uint32_t> offsets = allocate(starts.size() - 1);
        for (size_t p = 0; p + 1 < starts.size(); ++p) {
          Node leaf;
          leaf.attr = kLeafAttr;
          // Copies the leaf's keys in one piece, which relies on `sorted` holding its keys end to
          // end.
          leaf.keys.assign(reinterpret_cast<const char*>(sorted.Key(starts[p])), (starts[p + 1] - starts[p]) * width);
          for (size_t i = starts[p]; i < starts[p + 1]; ++i) leaf.recnos.push_back(sorted.RecNo(i));
          encode(leaf, offsets, p);
        }
      }
      while (children.size() > 1) {
        const std::string levelKeys = std::move(keys);
        const std::vector<uint32_t> levelRecnos = std::move(recnos);
        const std::vector<uint32_t> levelChildren = std::move(children);
        // A moved-from string or vector has unspecified contents, so the three are cleared before
        // the next level is collected in them.
        keys.clear();
        recnos.clear();
        children.clear();
        const size_t entries = levelChildren.size();
        const size_t branch = static_cast<size_t>(maxBranch_);
        // Rounded up. With 27 entries to a page, 55 need (55 + 26) / 27 = 3 pages of 19, 18 and
        // 18, where filling each page in turn would leave one entry in the last.
        const size_t pages = (entries + branch - 1) / branch;
        const std::vector<uint32_t> offsets = allocate(pages);
        size_t at = 0;
        for (size_t p = 0; p < pages; ++p) {
          const size_t n = entries / pages + (p < entries % pages ? 1 : 0);
          Node node;
          node.keys.assign(levelKeys, at * width, n * width);
          node.recnos.assign(levelRecnos.begin() + static_cast<ptrdiff_t>(at),
                             levelRecnos.begin() + static_cast<ptrdiff_t>(at + n));
          node.children.assign(levelChildren.begin() + static_cast<ptrdiff_t>(at),
                               levelChildren.begin() + static_cast<ptrdiff_t>(at + n));
          encode(node, offsets, p);
          at += n;
        }
      }
      leaf_.reset();
      ++counter_;
      ++stamp_;
      headerDirty_ = true;
      scope.Commit();
      return;
    }
  }
  // Reached when the tree already holds entries, after the scope above has released its lock. Each
  // Insert then locks and commits by itself, and entries it refuses are passed over.
  for (size_t i = 0; i < sorted.Size(); ++i) Insert(sorted.KeyView(i), sorted.RecNo(i));
}

}  // namespace qds
