/*
 * Stores an index as a B-tree of fixed-size pages, with entries in interior pages as well as in
 * leaves. Searches and cursor steps read pages in place through the cache and keep the way down in
 * cursor.path. Changes run inside a WriteScope: LeafInPlace tries a single leaf first, and
 * otherwise recursive functions decode pages into Nodes, change them and encode them, splitting or
 * merging on the way back up. Commit then advances counter_ for other processes and stamp_ for
 * cursors and the cached count. Pages taken and freed stay in fresh_ and freed_ until Flush has
 * written them.
 */
#include "host/workarea/ntx_index.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <unordered_set>

#include "host/runtime/error.h"
#include "host/workarea/index_bulk_build.h"
#include "host/workarea/storage_error.h"

namespace qds {
namespace {

constexpr uint16_t kSignature = 6;
constexpr size_t kMaxDepth = 40;  // far above any real tree; deeper means a cycle
constexpr size_t kExprLength = 256;
constexpr size_t kMaxProblems = 100;

// Numbers are put together byte by byte, low byte first, so neither the host's byte order nor the
// alignment of p matters.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
std::string GetText(const uint8_t* p, size_t max) {
  // Stops at max as well as at a zero, so a field without a terminator is not read past its end.
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

[[noreturn]] void Corrupt(const std::string& path, const std::string& what) {
  throw StorageError(EG_CORRUPTION, 0, path + ": " + what);
}

}  // namespace

// A page decoded for changing: entries e[0..n) with their keys side by side,
// children c[0..n] (c[i] before e[i], c[n] after the last).
struct NtxIndex::Node {
  uint32_t offset = 0;
  std::string keys;
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> children;
  int Count() const { return static_cast<int>(recnos.size()); }
  bool Leaf() const { return children[0] == 0; }
  const uint8_t* Key(int i, size_t width) const { return reinterpret_cast<const uint8_t*>(keys.data()) + i * width; }
  // InsertEntry and EraseEntry change keys and recnos only. The caller must adjust children, so
  // that it again holds one more than there are entries before the node is encoded.
  void InsertEntry(int i, const uint8_t* key, size_t width, uint32_t recno) {
    keys.insert(static_cast<size_t>(i) * width, reinterpret_cast<const char*>(key), width);
    recnos.insert(recnos.begin() + i, recno);
  }
  void EraseEntry(int i, size_t width) {
    keys.erase(static_cast<size_t>(i) * width, width);
    recnos.erase(recnos.begin() + i);
  }
  void SetEntry(int i, const uint8_t* key, size_t width, uint32_t recno) {
    keys.replace(static_cast<size_t>(i) * width, width, reinterpret_cast<const char*>(key), width);
    recnos[static_cast<size_t>(i)] = recno;
  }
};

// What a page split hands up to the parent: the middle entry, which moves into the parent, and the
// offset of the new page that follows it.
struct NtxIndex::Split {
  std::string key;
  uint32_t recno = 0;
  uint32_t right = 0;
};

// One change: takes the write lock and syncs in shared mode; on success bumps
// the counter and, shared, writes everything before unlocking.
class NtxIndex::WriteScope {
 public:
  // The number of exceptions in flight is recorded so that the destructor can tell whether one was
  // thrown during this change, even when the scope was opened while another was unwinding.
  explicit WriteScope(NtxIndex& index) : index_(index), exceptions_(std::uncaught_exceptions()) {
    if (index_.readOnly_) {
      throw StorageError(EG_READONLY, 0, index_.cache_->Path() + ": the index is open read-only");
    }
    if (index_.shared_) {
      index_.cache_->File().Lock(kLockOffset, 1, true);
      // The destructor does not run when a constructor throws, so the lock has to be released by
      // hand here.
      try {
        index_.Sync();
      } catch (...) {
        index_.cache_->File().Unlock(kLockOffset, 1);
        throw;
      }
    }
  }
  // Called once the change is made.
  void Commit() {
    // Operations that find nothing to change return without Commit, so the counter stays and other
    // processes keep their cached pages. The flush must come before the destructor releases the
    // lock, or another process could read old pages.
    ++index_.counter_;
    ++index_.stamp_;
    index_.dirty_ = true;
    if (index_.shared_) index_.Flush();
  }
  ~WriteScope() {
    if (index_.shared_ && std::uncaught_exceptions() > exceptions_) {
      // A change that failed half way: forget what it left in the cache
      // (everything before it was written when it was made).
      index_.Forget();
      ++index_.stamp_;
      try {
        // Takes root_, freeHead_ and counter_ from the file again, since the failed change may
        // have moved them. An exception must not leave a destructor, so a failed read is ignored.
        index_.ReadHeader();
      } catch (...) {
      }
    }
    if (index_.shared_) index_.cache_->File().Unlock(kLockOffset, 1);
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

 private:
  NtxIndex& index_;
  int exceptions_;
};

NtxIndex::NtxIndex(std::unique_ptr<PageCache> cache, const IndexOpenOptions& options)
    : cache_(std::move(cache)), shared_(options.shared), readOnly_(options.readOnly) {}

NtxIndex::~NtxIndex() {
  // A destructor cannot report a failed write; a caller that needs to know calls Flush first.
  try {
    if (!readOnly_) Flush();
  } catch (const StorageError&) {
  }
}

std::unique_ptr<NtxIndex> NtxIndex::Create(const std::string& path, const OrderSpec& spec,
                                           const IndexOpenOptions& options) {
  if (spec.keyLength < 1 || spec.keyLength > kMaxKeyLength) {
    throw StorageError(EG_ARG, 0, path + ": key length " + std::to_string(spec.keyLength) + " is not in 1..256");
  }
  if (spec.keyExpr.size() >= kExprLength || spec.forExpr.size() >= kExprLength || spec.name.size() > 10) {
    throw StorageError(EG_ARG, 0, path + ": expression or order name too long for the header");
  }
  auto cache = std::make_unique<PageCache>(path, PageCache::Mode::kCreate, kPageSize, options.cacheBytes);
  std::unique_ptr<NtxIndex> index(new NtxIndex(std::move(cache), IndexOpenOptions{options.shared, false, 0}));
  index->spec_ = spec;
  index->itemSize_ = static_cast<uint16_t>(spec.keyLength + 8);
  // An item is a 4-byte child offset, a 4-byte record number and the key, and costs 2 more bytes
  // in the offset table. One item is kept back for the last child, which has no entry. With
  // 1024-byte pages and 10-byte keys, 1022 / 20 = 51, less 1 is 50 entries.
  int max = static_cast<int>((kPageSize - 2) / (index->itemSize_ + 2u)) - 1;
  // An even maximum lets a page that overflows by one split into two equal halves around the
  // middle entry: 51 entries become 25, 1 and 25.
  if (max % 2 != 0) --max;
  index->maxItems_ = static_cast<uint16_t>(max);
  index->half_ = static_cast<uint16_t>(max / 2);
  index->cache_->Allocate();  // the header
  uint32_t root = static_cast<uint32_t>(index->cache_->Allocate());
  index->root_ = root;
  Node empty;
  empty.offset = root;
  // Even a node without entries has one child slot, and 0 there marks it as a leaf.
  empty.children.push_back(0);
  index->Encode(empty);
  index->counter_ = 1;
  index->dirty_ = true;
  index->Flush();
  return index;
}

std::unique_ptr<NtxIndex> NtxIndex::Open(const std::string& path, const IndexOpenOptions& options) {
  auto mode = options.readOnly ? PageCache::Mode::kReadOnly : PageCache::Mode::kReadWrite;
  auto cache = std::make_unique<PageCache>(path, mode, kPageSize, options.cacheBytes);
  std::unique_ptr<NtxIndex> index(new NtxIndex(std::move(cache), options));
  if (!options.shared) {
    index->ReadHeader();
    return index;
  }
  {
    HeldLock lock(index->cache_->File(), kLockOffset, 1, false);
    index->cache_->Drop();  // the size taken at open may predate the last change
    index->ReadHeader();
  }
  return index;
}

void NtxIndex::ReadHeader() {
  const std::string& path = cache_->Path();
  if (cache_->FileSize() < 2 * kPageSize) Corrupt(path, "too short for an NTX index");
  const uint8_t* h = cache_->Read(0);
  if (Get16(h) != kSignature && Get16(h) != 0x106) Corrupt(path, "not an NTX index (signature)");
  uint16_t keyLength = Get16(h + 14);
  uint16_t itemSize = Get16(h + 12);
  uint16_t max = Get16(h + 18);
  // Item relies on this: max + 1 offsets and max + 1 items must fit in one page. A maximum below 2
  // would make half_ zero, and pages below the root could then run empty.
  if (keyLength < 1 || keyLength > kMaxKeyLength || itemSize != keyLength + 8 || max < 2 ||
      2u + 2u * (max + 1u) + (max + 1u) * itemSize > kPageSize) {
    Corrupt(path, "header describes no valid page layout");
  }
  counter_ = Get16(h + 2);
  root_ = Get32(h + 4);
  freeHead_ = Get32(h + 8);
  itemSize_ = itemSize;
  maxItems_ = max;
  half_ = static_cast<uint16_t>(max / 2);
  spec_.keyLength = keyLength;
  spec_.keyDecimals = Get16(h + 16);
  spec_.keyExpr = GetText(h + 22, kExprLength);
  spec_.unique = h[278] != 0;
  spec_.descending = h[280] != 0;
  spec_.forExpr = GetText(h + 282, kExprLength);
  spec_.name = GetText(h + 538, 11);
  spec_.keyType = 'C';
  if (root_ == 0 || root_ % kPageSize != 0) Corrupt(path, "bad root page offset " + std::to_string(root_));
  dirty_ = false;
}

void NtxIndex::WriteHeader() {
  uint8_t* h = cache_->Write(0);
  // Zeroing first leaves a terminator after each text, since at most 255 bytes of an expression
  // and 10 of the name are copied.
  std::memset(h, 0, kPageSize);
  Put16(h, kSignature);
  Put16(h + 2, counter_);
  Put32(h + 4, root_);
  Put32(h + 8, freeHead_);
  Put16(h + 12, itemSize_);
  Put16(h + 14, spec_.keyLength);
  Put16(h + 16, spec_.keyDecimals);
  Put16(h + 18, maxItems_);
  Put16(h + 20, half_);
  std::memcpy(h + 22, spec_.keyExpr.data(), std::min(spec_.keyExpr.size(), kExprLength - 1));
  h[278] = spec_.unique ? 1 : 0;
  h[280] = spec_.descending ? 1 : 0;
  std::memcpy(h + 282, spec_.forExpr.data(), std::min(spec_.forExpr.size(), kExprLength - 1));
  std::memcpy(h + 538, spec_.name.data(), std::min<size_t>(spec_.name.size(), 10));
  dirty_ = false;
}

// Every page is written before the pages that refer to it: first the pages
// taken since the last flush, then the pages changed in place, then the
// header, and the pages freed last (until the header is written, the tree on
// disk may still use them). A writer killed on the way leaves pages that all
// hold nodes, old or new: the file opens, and the checker judges it.
void NtxIndex::Flush() {
  if (readOnly_) return;
  if (dirty_) WriteHeader();
  cache_->Flush([this](uint64_t offset) {
    return fresh_.count(offset) != 0 ? 0 : offset == 0 ? 2 : freed_.count(offset) != 0 ? 3 : 1;
  });
  fresh_.clear();
  freed_.clear();
}

void NtxIndex::Forget() {
  cache_->Drop();
  fresh_.clear();
  freed_.clear();
}

void NtxIndex::Sync() {
  // Only the counter is read, from header offset 2. When it is the known one, the cached pages are
  // still current and stay. Otherwise they are dropped, and the new stamp makes cursors look for
  // their entries again. No change is lost, as Commit has already written it in shared mode.
  uint8_t raw[2];
  cache_->ReadRaw(2, raw, 2);
  if (Get16(raw) == counter_) return;
  Forget();
  ++stamp_;
  ReadHeader();
}

void NtxIndex::BeginRead() {
  if (!shared_) return;
  cache_->File().Lock(kLockOffset, 1, false);
  // When this throws inside ReadScope's constructor, EndRead is not called, so the lock is
  // released here.
  try {
    Sync();
  } catch (...) {
    cache_->File().Unlock(kLockOffset, 1);
    throw;
  }
}

void NtxIndex::EndRead() noexcept {
  if (shared_) cache_->File().Unlock(kLockOffset, 1);
}

// ---- Reading pages in place ----

const uint8_t* NtxIndex::Page(uint32_t offset) {
  if (offset == 0) Corrupt(cache_->Path(), "a child page points at the header");
  const uint8_t* page = cache_->Read(offset);
  // The count bounds later indexes: items 0 to count are used, and the page has maxItems_ + 1
  // offsets.
  if (Get16(page) > maxItems_) {
    Corrupt(cache_->Path(), "page " + std::to_string(offset) + " counts " + std::to_string(Get16(page)) + " items");
  }
  return page;
}

int NtxIndex::Count(const uint8_t* page) const { return Get16(page); }

const uint8_t* NtxIndex::Item(const uint8_t* page, int k) const {
  // k may equal the count: that last item holds only the child after all entries. The offset comes
  // from the file, so it is checked against the offset table before the items and the page end
  // after them.
  uint16_t at = Get16(page + 2 + 2 * k);
  if (at < 2u + 2u * (maxItems_ + 1u) || at + itemSize_ > kPageSize) {
    Corrupt(cache_->Path(), "an item offset lies outside its page");
  }
  return page + at;
}

uint32_t NtxIndex::ChildOf(const uint8_t* page, int k) const { return Get32(Item(page, k)); }

void NtxIndex::Load(IndexCursor& cursor, const uint8_t* page, int k) const {
  const uint8_t* item = Item(page, k);
  cursor.valid = true;
  cursor.end = 0;
  cursor.recno = Get32(item + 4);
  cursor.key.assign(reinterpret_cast<const char*>(item + 8), spec_.keyLength);
}

void NtxIndex::Push(IndexCursor& cursor, uint32_t page, int index) const {
  if (cursor.path.size() >= kMaxDepth) Corrupt(cache_->Path(), "the tree is too deep (a cycle of child pages?)");
  cursor.path.push_back({page, index});
}

// Finds in each page the first entry not before the target and goes down the child at that index.
// The path keeps the index, which names both the child taken and the entry that follows that
// child. With root M over leaves C F and R T, a search for G ends at index 2 of the first leaf,
// which has no entry 2, so SettleForward climbs to M.
void NtxIndex::LowerBound(const Target& target, IndexCursor& cursor) {
  cursor.path.clear();
  uint32_t offset = root_;
  for (;;) {
    const uint8_t* page = Page(offset);
    int lo = 0;
    int hi = Count(page);
    int exact = -1;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      const uint8_t* item = Item(page, mid);
      int c = Compare(item + 8, Get32(item + 4), target);
      if (c < 0) {
        lo = mid + 1;
      } else {
        // Interior pages hold entries too, so the search can end above the leaves. The order is
        // total, so lo ends on this same index. A target with a tie never compares equal and goes
        // on to a leaf.
        if (c == 0) exact = mid;
        hi = mid;
      }
    }
    Push(cursor, offset, lo);
    if (exact >= 0) {
      Load(cursor, page, exact);
      return;
    }
    uint32_t child = ChildOf(page, lo);
    if (child == 0) break;
    offset = child;
  }
  SettleForward(cursor);
}

// Turns the path into an entry. An index equal to the page's count has no entry, so steps are
// popped until an ancestor has one; its index needs no change, because entry i follows child i. An
// empty path means the walk is past the end.
void NtxIndex::SettleForward(IndexCursor& cursor) {
  while (!cursor.path.empty()) {
    auto [offset, index] = cursor.path.back();
    const uint8_t* page = Page(offset);
    if (index < Count(page)) {
      Load(cursor, page, index);
      return;
    }
    cursor.path.pop_back();
  }
  cursor.valid = false;
  cursor.end = 1;
}

// The mirror of SettleForward: the entry before child i is entry i - 1, so the index goes down by
// one. A page at index 0 has nothing before it and is popped.
void NtxIndex::SettleBack(IndexCursor& cursor) {
  while (!cursor.path.empty()) {
    auto& step = cursor.path.back();
    if (step.index > 0) {
      const uint8_t* page = Page(step.page);
      step.index = std::min(step.index, Count(page)) - 1;
      if (step.index >= 0) {
        Load(cursor, page, step.index);
        return;
      }
    }
    cursor.path.pop_back();
  }
  cursor.valid = false;
  cursor.end = -1;
}

void NtxIndex::DescendLeft(IndexCursor& cursor, uint32_t offset) {
  for (;;) {
    const uint8_t* page = Page(offset);
    Push(cursor, offset, 0);
    uint32_t child = ChildOf(page, 0);
    if (child == 0) break;
    offset = child;
  }
  SettleForward(cursor);
}

void NtxIndex::DescendRight(IndexCursor& cursor, uint32_t offset) {
  for (;;) {
    const uint8_t* page = Page(offset);
    int n = Count(page);
    Push(cursor, offset, n);
    uint32_t child = ChildOf(page, n);
    if (child == 0) break;
    offset = child;
  }
  SettleBack(cursor);
}

void NtxIndex::StepForward(IndexCursor& cursor) {
  // `step` refers into the path, so it must not be used once DescendLeft starts pushing. After an
  // interior entry i comes the leftmost entry under child i + 1; in a leaf it is entry i + 1, or
  // an ancestor's entry when the leaf is used up.
  auto& step = cursor.path.back();
  const uint8_t* page = Page(step.page);
  step.index = std::min(step.index + 1, Count(page));
  uint32_t child = ChildOf(page, step.index);
  if (child != 0) {
    DescendLeft(cursor, child);
  } else {
    SettleForward(cursor);
  }
}

void NtxIndex::StepBack(IndexCursor& cursor) {
  if (!cursor.valid) {
    // Off the end there is no entry to step from, so the walk starts again at the root, down its
    // right edge. In an empty tree this leaves the cursor not valid with end -1.
    cursor.path.clear();
    if (cursor.end == -1) return;
    DescendRight(cursor, root_);
    return;
  }
  auto& step = cursor.path.back();
  const uint8_t* page = Page(step.page);
  step.index = std::min(step.index, Count(page));
  uint32_t child = ChildOf(page, step.index);
  if (child != 0) {
    DescendRight(cursor, child);
  } else {
    SettleBack(cursor);
  }
}

// ---- Changing ----

NtxIndex::Node NtxIndex::Decode(uint32_t offset) {
  const uint8_t* page = Page(offset);
  int n = Count(page);
  Node node;
  node.offset = offset;
  node.keys.resize(static_cast<size_t>(n) * spec_.keyLength);
  node.recnos.resize(static_cast<size_t>(n));
  node.children.resize(static_cast<size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    const uint8_t* item = Item(page, k);
    node.children[static_cast<size_t>(k)] = Get32(item);
    if (k == n) break;
    node.recnos[static_cast<size_t>(k)] = Get32(item + 4);
    std::memcpy(node.keys.data() + static_cast<size_t>(k) * spec_.keyLength, item + 8, spec_.keyLength);
  }
  bool leaf = node.children[0] == 0;
  for (uint32_t child : node.children) {
    // Node::Leaf looks only at the first child, so a page with both zero and nonzero children has
    // to be refused here.
    if ((child == 0) != leaf)
      Corrupt(cache_->Path(), "page " + std::to_string(offset) + " mixes leaf and branch items");
  }
  return node;
}

void NtxIndex::Encode(const Node& node) {
  uint8_t* page = cache_->Write(node.offset);
  std::memset(page, 0, kPageSize);
  int n = node.Count();
  Put16(page, static_cast<uint32_t>(n));
  size_t base = 2 + 2 * (maxItems_ + 1u);
  // The maxItems_ + 1 offsets are all written, used or not, because LeafInPlace takes the one
  // after the last item as its spare slot. With 50 entries to a page and 18-byte items, base is
  // 104 and item 50 starts at 1004.
  for (int k = 0; k <= maxItems_; ++k) Put16(page + 2 + 2 * k, static_cast<uint32_t>(base + k * itemSize_));
  for (int k = 0; k <= n; ++k) {
    uint8_t* item = page + base + k * itemSize_;
    Put32(item, node.children[static_cast<size_t>(k)]);
    if (k == n) {
      // The item past the count holds only a child; a copy of the last key
      // keeps readers that look at its key anyway on a value of the order's kind.
      if (n > 0) std::memcpy(item + 8, node.Key(n - 1, spec_.keyLength), spec_.keyLength);
      break;
    }
    Put32(item + 4, node.recnos[static_cast<size_t>(k)]);
    std::memcpy(item + 8, node.Key(k, spec_.keyLength), spec_.keyLength);
  }
}

// A free page holds zeros but for the next free page at byte 4. A writer
// killed before its header reached the disk leaves a list that still names a
// page it had taken and filled: such a list is dropped (its pages stay
// unused) rather than followed.
uint32_t NtxIndex::AllocatePage() {
  if (freeHead_ != 0) {
    const uint32_t offset = freeHead_;
    const uint8_t* page = offset % kPageSize == 0 && offset < cache_->FileSize() ? cache_->Read(offset) : nullptr;
    const uint32_t next = page ? Get32(page + 4) : 0;
    // A page of the tree does not pass as free: Encode puts a nonzero item offset in bytes 2 and
    // 3, which are zero in a free page.
    const bool free = page && Get32(page) == 0 && next % kPageSize == 0 && next != offset &&
                      std::all_of(page + 8, page + kPageSize, [](uint8_t b) { return b == 0; });
    freeHead_ = free ? next : 0;
    if (free) {
      // The page may have been freed since the last flush. It now belongs to the tree again, so it
      // has to be written before the pages that refer to it, not last.
      freed_.erase(offset);
      fresh_.insert(offset);
      return offset;
    }
  }
  const auto offset = static_cast<uint32_t>(cache_->Allocate());
  fresh_.insert(offset);
  return offset;
}

// The zeroed page becomes the head of the free list and links to the old head, so the page freed
// last is taken first. The caller must already have copied what it needs from the page.
void NtxIndex::FreePage(uint32_t offset) {
  uint8_t* page = cache_->Write(offset);
  std::memset(page, 0, kPageSize);
  Put32(page + 4, freeHead_);
  freeHead_ = offset;
  fresh_.erase(offset);
  freed_.insert(offset);
}

bool NtxIndex::Insert(std::string_view key, uint32_t recno) {
  if (key.size() != spec_.keyLength) {
    throw StorageError(EG_ARG, 0,
                       cache_->Path() + ": a key of " + std::to_string(key.size()) + " bytes for width " +
                           std::to_string(spec_.keyLength));
  }
  WriteScope scope(*this);
  const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
  if (spec_.unique) {
    // The searches below compare key and record number together and would not notice the same key
    // under another record, so a unique order first looks for any entry with this key.
    IndexCursor probe;
    LowerBound(Target{key, 0, -1}, probe);
    if (probe.valid && probe.key == key) return false;
  }
  InPlace quick = LeafInPlace(bytes, recno, true);
  if (quick == InPlace::kExists) return false;
  if (quick == InPlace::kDone) {
    scope.Commit();
    return true;
  }
  Split split;
  Outcome outcome = InsertInto(root_, bytes, recno, 0, split);
  if (outcome == Outcome::kExists) return false;
  if (outcome == Outcome::kSplit) {
    // The old root stays where it is as the left child, and a new root goes above it. Growing at
    // the top keeps the leaves at one depth.
    Node root;
    root.offset = AllocatePage();
    root.InsertEntry(0, reinterpret_cast<const uint8_t*>(split.key.data()), spec_.keyLength, split.recno);
    root.children = {root_, split.right};
    Encode(root);
    root_ = root.offset;
  }
  scope.Commit();
  return true;
}

// Most changes touch one leaf only: an insert into a leaf with room, a
// delete from a leaf that keeps half a page (or is the root). Those are made
// in the page itself, Clipper's way: the item offsets are a permutation of
// the item slots, so an insert takes the spare slot and shifts offsets, and
// a delete gives its slot back. Anything else answers kElsewhere for the
// general path.
NtxIndex::InPlace NtxIndex::LeafInPlace(const uint8_t* key, uint32_t recno, bool insert) {
  uint32_t offset = root_;
  for (size_t depth = 0; depth < kMaxDepth; ++depth) {
    const uint8_t* page = Page(offset);
    int n = Count(page);
    int lo = 0;
    int hi = n;
    bool exact = false;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      const uint8_t* item = Item(page, mid);
      int c = CompareEntries(item + 8, Get32(item + 4), key, recno);
      if (c < 0) {
        lo = mid + 1;
      } else {
        exact = exact || c == 0;
        hi = mid;
      }
    }
    bool leaf = ChildOf(page, 0) == 0;
    if (exact && insert) return InPlace::kExists;
    if (!leaf) {
      if (exact) return InPlace::kElsewhere;  // an entry of an interior page
      offset = ChildOf(page, lo);
      continue;
    }
    if (!insert && !exact) return InPlace::kAbsent;
    // An insert needs a spare slot; a delete must leave at least half_ entries, except in the
    // root, or the page would need its neighbours. Nothing has been changed up to here, so the
    // general path can start again from the root.
    if (insert ? n >= maxItems_ : n <= half_ && offset != root_) return InPlace::kElsewhere;
    uint8_t* p = cache_->Write(offset);
    uint8_t* offsets = p + 2;
    if (insert) {
      uint16_t slot = Get16(offsets + 2 * (n + 1));
      if (slot < 2u + 2u * (maxItems_ + 1u) || slot + itemSize_ > kPageSize) {
        Corrupt(cache_->Path(), "an item offset lies outside its page");
      }
      // With offsets A B C D E, where D is the child-only item and E the spare, inserting at 1
      // shifts B C D up and gives A E B C D. The bytes of the existing items do not move.
      std::memmove(offsets + 2 * (lo + 1), offsets + 2 * lo, 2 * static_cast<size_t>(n + 1 - lo));
      Put16(offsets + 2 * lo, slot);
      Put32(p + slot, 0);
      Put32(p + slot + 4, recno);
      std::memcpy(p + slot + 8, key, spec_.keyLength);
      Put16(p, static_cast<uint32_t>(n + 1));
    } else {
      uint16_t slot = Get16(offsets + 2 * lo);
      // With entries A B C and the child-only item D, deleting B shifts C and D down and puts B's
      // slot behind them: A C D B. That slot is the spare the next insert takes.
      std::memmove(offsets + 2 * lo, offsets + 2 * (lo + 1), 2 * static_cast<size_t>(n - lo));
      Put16(offsets + 2 * n, slot);
      Put16(p, static_cast<uint32_t>(n - 1));
    }
    return InPlace::kDone;
  }
  Corrupt(cache_->Path(), "the tree is too deep (a cycle of child pages?)");
}

// Inserts below this page and answers kSplit when the page had to be divided, with `split` telling
// the caller what to add to its own page. Pages are written only on the way back up, so kExists
// leaves the tree as it was.
NtxIndex::Outcome NtxIndex::InsertInto(uint32_t offset, const uint8_t* key, uint32_t recno, size_t depth,
                                       Split& split) {
  if (depth >= kMaxDepth) Corrupt(cache_->Path(), "the tree is too deep (a cycle of child pages?)");
  Node node = Decode(offset);
  const size_t width = spec_.keyLength;
  int lo = 0;
  int hi = node.Count();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = CompareEntries(node.Key(mid, width), node.recnos[static_cast<size_t>(mid)], key, recno);
    if (c == 0) return Outcome::kExists;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (node.Leaf()) {
    node.InsertEntry(lo, key, width, recno);
    node.children.push_back(0);
  } else {
    Outcome below = InsertInto(node.children[static_cast<size_t>(lo)], key, recno, depth + 1, split);
    if (below != Outcome::kSplit) return below;
    node.InsertEntry(lo, reinterpret_cast<const uint8_t*>(split.key.data()), width, split.recno);
    // The new page holds what sorts after the separator, so it goes right behind it; the child at
    // lo keeps the lower half.
    node.children.insert(node.children.begin() + lo + 1, split.right);
  }
  int n = node.Count();
  if (n <= maxItems_) {
    Encode(node);
    return Outcome::kDone;
  }
  // The middle entry goes up and stays in neither half. With n = 51, h is 25: entries 0 to 24
  // stay, 26 to 50 go right, and the children divide as 0 to 25 and 26 to 51. The right page and
  // the separator are copied out before the node is cut.
  int h = n / 2;
  Node right;
  right.offset = AllocatePage();
  right.keys.assign(node.keys, static_cast<size_t>(h + 1) * width, std::string::npos);
  right.recnos.assign(node.recnos.begin() + h + 1, node.recnos.end());
  right.children.assign(node.children.begin() + h + 1, node.children.end());
  split.key.assign(node.keys, static_cast<size_t>(h) * width, width);
  split.recno = node.recnos[static_cast<size_t>(h)];
  split.right = right.offset;
  node.keys.resize(static_cast<size_t>(h) * width);
  node.recnos.resize(static_cast<size_t>(h));
  node.children.resize(static_cast<size_t>(h) + 1);
  Encode(node);
  Encode(right);
  return Outcome::kSplit;
}

bool NtxIndex::Delete(std::string_view key, uint32_t recno) {
  // No entry can have a key of another width, so this is a plain miss, not an argument error as in
  // Insert.
  if (key.size() != spec_.keyLength) return false;
  WriteScope scope(*this);
  const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
  InPlace quick = LeafInPlace(bytes, recno, false);
  if (quick == InPlace::kAbsent) return false;
  if (quick == InPlace::kDone) {
    scope.Commit();
    return true;
  }
  if (!DeleteFrom(root_, bytes, recno, 0)) return false;
  Node root = Decode(root_);
  // Merging the root's last two children leaves it with one child and no entry. That child becomes
  // the root, and the tree is one level lower everywhere.
  if (root.Count() == 0 && !root.Leaf()) {
    uint32_t old = root_;
    root_ = root.children[0];
    FreePage(old);
  }
  scope.Commit();
  return true;
}

bool NtxIndex::DeleteFrom(uint32_t offset, const uint8_t* key, uint32_t recno, size_t depth) {
  if (depth >= kMaxDepth) Corrupt(cache_->Path(), "the tree is too deep (a cycle of child pages?)");
  Node node = Decode(offset);
  const size_t width = spec_.keyLength;
  int lo = 0;
  int hi = node.Count();
  bool found = false;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = CompareEntries(node.Key(mid, width), node.recnos[static_cast<size_t>(mid)], key, recno);
    if (c < 0) {
      lo = mid + 1;
    } else {
      found = found || c == 0;
      hi = mid;
    }
  }
  if (found) {
    if (node.Leaf()) {
      node.EraseEntry(lo, width);
      node.children.pop_back();
      Encode(node);
      return true;
    }
    // An interior entry separates two subtrees and cannot simply be taken out. The largest entry
    // of the subtree before it takes its place, so the page that shrinks first is a leaf.
    std::string predecessor;
    uint32_t predecessorRecno = 0;
    RemoveMax(node.children[static_cast<size_t>(lo)], depth + 1, predecessor, predecessorRecno);
    node.SetEntry(lo, reinterpret_cast<const uint8_t*>(predecessor.data()), width, predecessorRecno);
    // This must follow SetEntry, because it may move that very entry down into a child. Its answer
    // is not needed: the node has changed and is written either way.
    Rebalance(node, lo);
    Encode(node);
    return true;
  }
  if (node.Leaf()) return false;
  if (!DeleteFrom(node.children[static_cast<size_t>(lo)], key, recno, depth + 1)) return false;
  if (Rebalance(node, lo)) Encode(node);
  return true;
}

void NtxIndex::RemoveMax(uint32_t offset, size_t depth, std::string& key, uint32_t& recno) {
  if (depth >= kMaxDepth) Corrupt(cache_->Path(), "the tree is too deep (a cycle of child pages?)");
  Node node = Decode(offset);
  int n = node.Count();
  if (node.Leaf()) {
    // Only the root may be empty; without this check n - 1 would be negative below.
    if (n == 0) Corrupt(cache_->Path(), "an empty page below the root");
    key.assign(node.keys, static_cast<size_t>(n - 1) * spec_.keyLength, spec_.keyLength);
    recno = node.recnos.back();
    node.EraseEntry(n - 1, spec_.keyLength);
    node.children.pop_back();
    Encode(node);
    return;
  }
  RemoveMax(node.children[static_cast<size_t>(n)], depth + 1, key, recno);
  if (Rebalance(node, n)) Encode(node);
}

// Brings child i of `parent` back to half a page when it fell below: borrows
// an entry through the parent from a neighbour with some to spare, or merges
// it with a neighbour and the entry between them. `parent` is changed in
// memory; the caller writes it.
bool NtxIndex::Rebalance(Node& parent, int i) {
  const size_t width = spec_.keyLength;
  auto at = [](int k) { return static_cast<size_t>(k); };
  // The child is decoded afresh because the deletion below it has just written it. FALSE tells the
  // caller that the parent is unchanged.
  Node child = Decode(parent.children[at(i)]);
  if (child.Count() >= half_) return false;
  if (i > 0) {
    Node left = Decode(parent.children[at(i - 1)]);
    if (left.Count() > half_) {
      int ln = left.Count();
      // Entries rotate through the parent to stay in order: left A B C, separator D and child E
      // become A B, C and D E. The last child of the left page lies between C and D, so it moves
      // along as the child's first.
      child.InsertEntry(0, parent.Key(i - 1, width), width, parent.recnos[at(i - 1)]);
      child.children.insert(child.children.begin(), left.children[at(ln)]);
      parent.SetEntry(i - 1, left.Key(ln - 1, width), width, left.recnos[at(ln - 1)]);
      left.EraseEntry(ln - 1, width);
      left.children.pop_back();
      Encode(left);
      Encode(child);
      return true;
    }
  }
  if (i < parent.Count()) {
    Node right = Decode(parent.children[at(i + 1)]);
    if (right.Count() > half_) {
      // The same rotation from the other side: the separator goes to the child's end, and the
      // right page's first entry replaces it.
      child.InsertEntry(child.Count(), parent.Key(i, width), width, parent.recnos[at(i)]);
      child.children.push_back(right.children[0]);
      parent.SetEntry(i, right.Key(0, width), width, right.recnos[0]);
      right.EraseEntry(0, width);
      right.children.erase(right.children.begin());
      Encode(right);
      Encode(child);
      return true;
    }
  }
  // Merge the pair (left of the separator k, right of it) into the left page.
  int k = i > 0 ? i - 1 : i;
  if (k >= parent.Count()) return false;  // a root with a single child: nothing to merge with
  Node left = k == i ? std::move(child) : Decode(parent.children[at(k)]);
  Node right = k == i ? Decode(parent.children[at(k + 1)]) : std::move(child);
  left.InsertEntry(left.Count(), parent.Key(k, width), width, parent.recnos[at(k)]);
  left.keys += right.keys;
  left.recnos.insert(left.recnos.end(), right.recnos.begin(), right.recnos.end());
  left.children.insert(left.children.end(), right.children.begin(), right.children.end());
  // The child has at most half_ - 1 entries and the neighbour at most half_, as it had none to
  // spare. With the separator that makes at most 2 * half_, which fits in a page.
  if (left.Count() > maxItems_) Corrupt(cache_->Path(), "pages too full to merge");
  parent.EraseEntry(k, width);
  parent.children.erase(parent.children.begin() + k + 1);
  Encode(left);
  FreePage(right.offset);
  return true;
}

// ---- Counting ----

uint64_t NtxIndex::CountSubtree(uint32_t offset, size_t depth, uint64_t& pages) {
  // `pages` runs on across the whole count, so a cycle is caught once more pages are visited than
  // the file has room for.
  if (depth >= kMaxDepth || ++pages > cache_->FileSize() / kPageSize) {
    Corrupt(cache_->Path(), "the tree reaches more pages than the file holds (a cycle of child pages?)");
  }
  int n = Count(Page(offset));
  uint64_t total = static_cast<uint64_t>(n);
  for (int k = 0; k <= n; ++k) {
    // The page is asked for again for each child, because the recursion reads other pages through
    // the same cache.
    uint32_t child = ChildOf(Page(offset), k);
    if (child != 0) total += CountSubtree(child, depth + 1, pages);
  }
  return total;
}

int NtxIndex::Height() {
  ReadScope scope(*this);
  int height = 1;
  // One way down is enough, as the leaves of a sound tree are at the same depth.
  for (uint32_t offset = ChildOf(Page(root_), 0); offset != 0; offset = ChildOf(Page(offset), 0)) {
    if (++height > static_cast<int>(kMaxDepth))
      Corrupt(cache_->Path(), "the tree is too deep (a cycle of child pages?)");
  }
  return height;
}

uint64_t NtxIndex::KeyCount() {
  ReadScope scope(*this);
  // The stamp is compared inside the scope, after BeginRead has taken in changes by other
  // processes.
  if (countStamp_ != stamp_) {
    uint64_t pages = 0;
    count_ = CountSubtree(root_, 0, pages);
    countStamp_ = stamp_;
  }
  return count_;
}

uint64_t NtxIndex::KeyPosition(IndexCursor& cursor) {
  if (!cursor.valid) return 0;
  ReadScope scope(*this);
  if (cursor.stamp != stamp_) {
    // If the entry has been deleted, the cursor moves to the one that followed it and that
    // position is answered, or 0 when there is none.
    std::string key = cursor.key;
    uint32_t recno = cursor.recno;
    LowerBound(Target{key, recno, 0}, cursor);
    cursor.stamp = stamp_;
    if (!cursor.valid) return 0;
  }
  uint64_t position = 1;
  uint64_t pages = 0;
  for (size_t level = 0; level < cursor.path.size(); ++level) {
    auto [offset, index] = cursor.path[level];
    bool top = level + 1 == cursor.path.size();
    // On each level `index` entries come before the cursor, and so do the subtrees left of the
    // path. The cursor's own page adds the child just before its entry; on the levels above, child
    // `index` is the one the path goes through. With root M over C F and R T, a cursor on R gets
    // 1, plus 1 for M, plus 2 for C F: 4.
    position += static_cast<uint64_t>(index);
    int last = top ? index : index - 1;
    for (int k = 0; k <= last; ++k) {
      uint32_t child = ChildOf(Page(offset), k);
      if (child != 0) position += CountSubtree(child, level + 1, pages);
    }
  }
  return position;
}

// ---- Verifying ----

struct NtxVerifyState {
  // Carried through the whole walk: the pages met so far, the entry visited last, which the next
  // one must follow, and the depth of the first leaf, -1 until one is met.
  std::vector<std::string> problems;
  std::unordered_set<uint32_t> seen;
  std::string previousKey;
  uint32_t previousRecno = 0;
  bool havePrevious = false;
  int leafDepth = -1;
  uint64_t entries = 0;
  void Report(std::string text) {
    if (problems.size() < kMaxProblems) problems.push_back(std::move(text));
  }
};

std::vector<std::string> NtxIndex::Verify() {
  ReadScope scope(*this);
  NtxVerifyState state;
  VerifyPage(root_, 0, state);
  // The tree's pages are in `seen` already, so one set finds both a free page still in use and a
  // free list that loops.
  uint32_t free = freeHead_;
  while (free != 0) {
    if (free % kPageSize != 0 || free >= cache_->FileSize()) {
      state.Report("free page offset " + std::to_string(free) + " lies outside the file");
      break;
    }
    if (!state.seen.insert(free).second) {
      state.Report("free page " + std::to_string(free) + " is in the tree or twice in the free list");
      break;
    }
    free = Get32(cache_->Read(free) + 4);
  }
  return state.problems;
}

// Visits entries in order: child k, then entry k. Depth, offset and repeats are checked before the
// page is read, and a page that fails is reported and skipped. The walk therefore goes on with the
// rest, and ends even when pages form a cycle.
void NtxIndex::VerifyPage(uint32_t offset, size_t depth, NtxVerifyState& state) {
  const std::string where = "page " + std::to_string(offset);
  if (depth >= kMaxDepth) {
    state.Report(where + ": the tree is too deep");
    return;
  }
  if (offset == 0 || offset % kPageSize != 0 || offset >= cache_->FileSize() ||
      cache_->FileSize() - offset < kPageSize) {
    state.Report(where + ": offset lies outside the file");
    return;
  }
  if (!state.seen.insert(offset).second) {
    state.Report(where + ": reached twice (a cycle or shared child)");
    return;
  }
  Node node;
  try {
    node = Decode(offset);
  } catch (const StorageError& e) {
    // Only damage becomes a report; any other storage error goes to the caller.
    if (e.genCode != EG_CORRUPTION) throw;
    state.Report(where + ": " + e.what());
    return;
  }
  int n = node.Count();
  if (depth > 0 && n < half_) state.Report(where + ": holds " + std::to_string(n) + " items, under half a page");
  if (node.Leaf()) {
    if (state.leafDepth < 0) state.leafDepth = static_cast<int>(depth);
    if (state.leafDepth != static_cast<int>(depth)) state.Report(where + ": a leaf at another depth than the others");
  }
  const size_t width = spec_.keyLength;
  for (int k = 0; k <= n; ++k) {
    if (!node.Leaf()) VerifyPage(node.children[static_cast<size_t>(k)], depth + 1, state);
    if (k == n) break;
    const uint8_t* key = node.Key(k, width);
    uint32_t recno = node.recnos[static_cast<size_t>(k)];
    if (state.havePrevious) {
      const auto* previous = reinterpret_cast<const uint8_t*>(state.previousKey.data());
      int c = CompareEntries(previous, state.previousRecno, key, recno);
      if (c >= 0) {
        state.Report(where + ": entry " + std::to_string(k) + " (record " + std::to_string(recno) +
                     ") is not after the entry before it");
      } else if (spec_.unique && std::memcmp(previous, key, width) == 0) {
        state.Report(where + ": key of record " + std::to_string(recno) + " repeats in a unique order");
      }
    }
    if (recno == 0) state.Report(where + ": entry " + std::to_string(k) + " has record number 0");
    state.previousKey.assign(reinterpret_cast<const char*>(key), width);
    state.previousRecno = recno;
    state.havePrevious = true;
    ++state.entries;
  }
}

// ---- Bulk load ----

// Bottom up: the entries of a level are cut into pages of as equal a size as
// the fewest pages allow (each at least half full, as the tree demands), and
// the entry between two pages goes up to the level above, whose pages have
// this level's pages as children. The level that fits one page is the root,
// written where the empty root was.
void NtxIndex::BulkLoad(const IndexBulkBuild& sorted) {
  if (sorted.Empty()) return;
  {
    WriteScope scope(*this);
    if (Count(Page(root_)) == 0 && ChildOf(Page(root_), 0) == 0) {
      const size_t width = spec_.keyLength;
      const size_t max = maxItems_;
      // The keys lie side by side in `sorted`, so one copy takes them all. This needs keys of
      // exactly this index's width.
      std::string keys(reinterpret_cast<const char*>(sorted.Key(0)), sorted.Size() * width);
      std::vector<uint32_t> recnos(sorted.Size());
      for (size_t i = 0; i < sorted.Size(); ++i) recnos[i] = sorted.RecNo(i);
      std::vector<uint32_t> children;  // of the level's entries; none for the leaves
      for (;;) {
        const size_t count = recnos.size();
        auto page = [&](uint32_t offset, size_t from, size_t n) {
          Node node;
          node.offset = offset;
          node.keys.assign(keys, from * width, n * width);
          node.recnos.assign(recnos.begin() + static_cast<ptrdiff_t>(from),
                             recnos.begin() + static_cast<ptrdiff_t>(from + n));
          if (children.empty()) {
            node.children.assign(n + 1, 0);
          } else {
            // n entries have n + 1 children. The next page starts one entry further on, past the
            // separator, so its children begin right after these.
            node.children.assign(children.begin() + static_cast<ptrdiff_t>(from),
                                 children.begin() + static_cast<ptrdiff_t>(from + n + 1));
          }
          Encode(node);
        };
        if (count <= max) {
          page(root_, 0, count);
          break;
        }
        // p pages hold up to p * max entries plus p - 1 separators between them, hence (count + 1)
        // / (max + 1) rounded up. With max 50 and 120 entries that is 171 / 51 = 3 pages; 118
        // entries stay on this level as 40, 39 and 39, and 2 go up.
        const size_t pages = (count + 1 + max) / (max + 1);
        const size_t items = count - (pages - 1);
        std::string upKeys;
        std::vector<uint32_t> upRecnos;
        std::vector<uint32_t> upChildren;
        size_t at = 0;
        for (size_t p = 0; p < pages; ++p) {
          const size_t n = items / pages + (p < items % pages ? 1 : 0);
          const uint32_t offset = AllocatePage();
          page(offset, at, n);
          upChildren.push_back(offset);
          at += n;
          if (p + 1 < pages) {
            upKeys.append(keys, at * width, width);
            upRecnos.push_back(recnos[at]);
            ++at;
          }
        }
        keys = std::move(upKeys);
        recnos = std::move(upRecnos);
        children = std::move(upChildren);
      }
      scope.Commit();
      return;
    }
  }
  // The scope above has ended by now, as each Insert opens its own and takes the lock itself. An
  // entry that Insert refuses is passed over.
  for (size_t i = 0; i < sorted.Size(); ++i) Insert(sorted.KeyView(i), sorted.RecNo(i));
}

}  // namespace qds
