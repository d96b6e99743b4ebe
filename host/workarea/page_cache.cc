/*
 * Serves the pages of one file from a fixed block of slots. Read, Write and Allocate all go
 * through Fetch, which finds the page in the map or takes a slot from FreeSlot, and puts it at the
 * front of the recency list. Map, list and slot flags describe the same pages, so a change to one
 * must be matched in the others. Changed pages reach the file through WriteBack, called by Flush
 * and by an eviction.
 */
#include "host/workarea/page_cache.h"

#include <algorithm>
#include <cstring>

#include "host/runtime/error.h"
#include "host/workarea/storage_error.h"

namespace qds {
namespace {

std::string Describe(const std::string& path, const std::string& what) { return path + ": " + what; }

}  // namespace

PageCache::PageCache(const std::string& path, Mode mode, size_t pageSize, size_t capacityBytes)
    : file_(mode == Mode::kCreate ? OsFile::Create(path) : OsFile::Open(path, mode == Mode::kReadWrite)),
      readOnly_(mode == Mode::kReadOnly),
      pageSize_(pageSize) {
  fileSize_ = file_.Size();
  size_t pages = std::max<size_t>(4, capacityBytes / pageSize);
  data_ = std::make_unique_for_overwrite<uint8_t[]>(pages * pageSize);
  slots_.resize(pages + 1);
  // The sentinel closes the list into a ring, so Unlink and PushFront need no special case for an
  // empty list or for either end.
  slots_[Sentinel()].prev = slots_[Sentinel()].next = Sentinel();
  last_ = Sentinel();  // never used: matches no page
  map_.reserve(pages * 2);
}

PageCache::~PageCache() = default;

void PageCache::Unlink(uint32_t slot) {
  Slot& s = slots_[slot];
  slots_[s.prev].next = s.next;
  slots_[s.next].prev = s.prev;
}

void PageCache::PushFront(uint32_t slot) {
  uint32_t sentinel = Sentinel();
  Slot& s = slots_[slot];
  s.prev = sentinel;
  s.next = slots_[sentinel].next;
  slots_[s.next].prev = slot;
  slots_[sentinel].next = slot;
}

void PageCache::WriteBack(uint32_t slot) {
  Slot& s = slots_[slot];
  file_.WriteAt(s.offset, Data(slot), pageSize_);
  s.dirty = false;
  ++writes_;
}

uint32_t PageCache::FreeSlot() {
  if (unused_ < Capacity()) return unused_++;
  uint32_t victim = slots_[Sentinel()].prev;  // least recently used
  if (slots_[victim].dirty) WriteBack(victim);
  Unlink(victim);
  // The victim's offset is still in its slot here; Fetch overwrites it afterwards, so the map
  // entry must go first.
  map_.erase(slots_[victim].offset);
  slots_[victim].used = false;
  return victim;
}

uint32_t PageCache::Fetch(uint64_t offset, bool load) {
  // The page asked for last is the most recent already: no lookup, no move.
  if (slots_[last_].used && slots_[last_].offset == offset) return last_;
  auto it = map_.find(offset);
  if (it != map_.end()) {
    uint32_t slot = it->second;
    if (slots_[Sentinel()].next != slot) {
      Unlink(slot);
      PushFront(slot);
    }
    return last_ = slot;
  }
  // Testing offset > fileSize_ before subtracting keeps the unsigned difference from wrapping.
  // With pages of 1024 and a size of 2560, offset 2048 leaves only 512 bytes and is refused.
  if (offset % pageSize_ != 0 || offset > fileSize_ || fileSize_ - offset < pageSize_) {
    throw StorageError(EG_CORRUPTION, 0,
                       Describe(Path(), "page offset " + std::to_string(offset) + " lies outside the file"));
  }
  uint32_t slot = FreeSlot();
  uint8_t* data = Data(slot);
  if (load) {
    // Short at the end of the file: a page allocated here and not written yet.
    size_t n = file_.ReadAt(offset, data, pageSize_);
    if (n < pageSize_) std::memset(data + n, 0, pageSize_ - n);
    ++reads_;
  }
  Slot& s = slots_[slot];
  s.offset = offset;
  s.used = true;
  s.dirty = false;
  map_.emplace(offset, slot);
  PushFront(slot);
  return last_ = slot;
}

const uint8_t* PageCache::Read(uint64_t offset) { return Data(Fetch(offset, true)); }

uint8_t* PageCache::Write(uint64_t offset) {
  if (readOnly_) throw StorageError(EG_READONLY, 0, Describe(Path(), "the index is open read-only"));
  uint32_t slot = Fetch(offset, true);
  slots_[slot].dirty = true;
  return Data(slot);
}

uint64_t PageCache::Allocate() {
  if (readOnly_) throw StorageError(EG_READONLY, 0, Describe(Path(), "the index is open read-only"));
  // Rounds the size up to a whole page: with pages of 1024, a size of 2560 gives offset 3072 and a
  // new size of 4096. The size must grow before Fetch, which refuses a page outside it.
  uint64_t offset = (fileSize_ + pageSize_ - 1) / pageSize_ * pageSize_;
  fileSize_ = offset + pageSize_;
  uint32_t slot = Fetch(offset, false);
  std::memset(Data(slot), 0, pageSize_);
  slots_[slot].dirty = true;
  return offset;
}

void PageCache::Flush() { Flush(nullptr); }

void PageCache::Flush(const std::function<int(uint64_t offset)>& rank) {
  std::vector<std::pair<int, uint32_t>> dirty;
  for (uint32_t i = 0; i < unused_; ++i) {
    if (slots_[i].used && slots_[i].dirty) dirty.emplace_back(rank ? rank(slots_[i].offset) : 0, i);
  }
  // Sorts by rank, then by offset, so without a rank function all pages share rank 0 and go out in
  // file order.
  std::sort(dirty.begin(), dirty.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : slots_[a.second].offset < slots_[b.second].offset;
  });
  for (const auto& [order, slot] : dirty) WriteBack(slot);
}

void PageCache::Drop() {
  map_.clear();
  // Clearing `used` also disarms last_, which may still name a slot: Fetch's shortcut requires a
  // used one.
  for (Slot& s : slots_) s = Slot{};
  slots_[Sentinel()].prev = slots_[Sentinel()].next = Sentinel();
  unused_ = 0;
  try {
    fileSize_ = file_.Size();
  } catch (const StorageError&) {
    // the size stays as it was; a page past the real end reads as an error
  }
}

void PageCache::ReadRaw(uint64_t offset, void* buffer, size_t length) const {
  if (file_.ReadAt(offset, buffer, length) < length) {
    throw StorageError(
        EG_CORRUPTION, 0,
        Describe(Path(), "cannot read " + std::to_string(length) + " bytes at " + std::to_string(offset)));
  }
}

}  // namespace qds
