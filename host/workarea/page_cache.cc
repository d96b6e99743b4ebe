#include "host/workarea/page_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/runtime/error.h"
#include "host/workarea/dbf_table.h"
#include <sys/stat.h>

namespace qds {
namespace {

std::string Describe(const std::string& path, const std::string& what, int err) {
  std::string text = path + ": " + what;
  if (err != 0) text += ": " + std::string(std::strerror(err));
  return text;
}

}  // namespace

PageCache::PageCache(const std::string& path, Mode mode, size_t pageSize, size_t capacityBytes)
    : path_(path), readOnly_(mode == Mode::kReadOnly), pageSize_(pageSize) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kReadOnly: flags |= O_RDONLY; break;
  }
  do {
    fd_ = ::open(path.c_str(), flags, 0644);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    int err = errno;
    throw StorageError(mode == Mode::kCreate ? EG_CREATE : EG_OPEN, err, Describe(path, "cannot open", err));
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    int err = errno;
    ::close(fd_);
    throw StorageError(EG_OPEN, err, Describe(path, "cannot read its size", err));
  }
  fileSize_ = static_cast<uint64_t>(st.st_size);
  size_t pages = std::max<size_t>(4, capacityBytes / pageSize);
  data_.resize(pages * pageSize);
  slots_.resize(pages + 1);
  slots_[Sentinel()].prev = slots_[Sentinel()].next = Sentinel();
  map_.reserve(pages * 2);
}

PageCache::~PageCache() {
  if (fd_ >= 0) ::close(fd_);
}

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
  const uint8_t* data = Data(slot);
  size_t done = 0;
  while (done < pageSize_) {
    ssize_t n = ::pwrite(fd_, data + done, pageSize_ - done, static_cast<off_t>(s.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      throw StorageError(EG_WRITE, err, Describe(path_, "cannot write the page at " + std::to_string(s.offset), err));
    }
    done += static_cast<size_t>(n);
  }
  s.dirty = false;
  ++writes_;
}

uint32_t PageCache::FreeSlot() {
  if (unused_ < Capacity()) return unused_++;
  uint32_t victim = slots_[Sentinel()].prev;  // least recently used
  if (slots_[victim].dirty) WriteBack(victim);
  Unlink(victim);
  map_.erase(slots_[victim].offset);
  slots_[victim].used = false;
  return victim;
}

uint32_t PageCache::Fetch(uint64_t offset, bool load) {
  auto it = map_.find(offset);
  if (it != map_.end()) {
    uint32_t slot = it->second;
    if (slots_[Sentinel()].next != slot) {
      Unlink(slot);
      PushFront(slot);
    }
    return slot;
  }
  if (offset % pageSize_ != 0 || offset > fileSize_ || fileSize_ - offset < pageSize_) {
    throw StorageError(EG_CORRUPTION, 0,
                       Describe(path_, "page offset " + std::to_string(offset) + " lies outside the file", 0));
  }
  uint32_t slot = FreeSlot();
  uint8_t* data = Data(slot);
  if (load) {
    size_t done = 0;
    while (done < pageSize_) {
      ssize_t n = ::pread(fd_, data + done, pageSize_ - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        throw StorageError(EG_READ, err, Describe(path_, "cannot read the page at " + std::to_string(offset), err));
      }
      if (n == 0) {  // the page was allocated here and not written yet, or the file shrank
        std::memset(data + done, 0, pageSize_ - done);
        break;
      }
      done += static_cast<size_t>(n);
    }
    ++reads_;
  }
  Slot& s = slots_[slot];
  s.offset = offset;
  s.used = true;
  s.dirty = false;
  map_.emplace(offset, slot);
  PushFront(slot);
  return slot;
}

const uint8_t* PageCache::Read(uint64_t offset) { return Data(Fetch(offset, true)); }

uint8_t* PageCache::Write(uint64_t offset) {
  if (readOnly_) throw StorageError(EG_READONLY, 0, Describe(path_, "the index is open read-only", 0));
  uint32_t slot = Fetch(offset, true);
  slots_[slot].dirty = true;
  return Data(slot);
}

uint64_t PageCache::Allocate() {
  if (readOnly_) throw StorageError(EG_READONLY, 0, Describe(path_, "the index is open read-only", 0));
  uint64_t offset = (fileSize_ + pageSize_ - 1) / pageSize_ * pageSize_;
  fileSize_ = offset + pageSize_;
  uint32_t slot = Fetch(offset, false);
  std::memset(Data(slot), 0, pageSize_);
  slots_[slot].dirty = true;
  return offset;
}

void PageCache::Flush() {
  std::vector<uint32_t> dirty;
  for (uint32_t i = 0; i < unused_; ++i) {
    if (slots_[i].used && slots_[i].dirty) dirty.push_back(i);
  }
  std::sort(dirty.begin(), dirty.end(), [&](uint32_t a, uint32_t b) { return slots_[a].offset < slots_[b].offset; });
  for (uint32_t slot : dirty) WriteBack(slot);
}

void PageCache::Drop() {
  map_.clear();
  for (Slot& s : slots_) s = Slot{};
  slots_[Sentinel()].prev = slots_[Sentinel()].next = Sentinel();
  unused_ = 0;
  struct stat st {};
  if (fstat(fd_, &st) == 0) fileSize_ = static_cast<uint64_t>(st.st_size);
}

void PageCache::ReadRaw(uint64_t offset, void* buffer, size_t length) const {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : 0;
      throw StorageError(
          n < 0 ? EG_READ : EG_CORRUPTION, err,
          Describe(path_, "cannot read " + std::to_string(length) + " bytes at " + std::to_string(offset), err));
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace qds
