// PageCache: a fixed number of fixed-size pages of one file.
//
// The index files are read and written only through this cache: a page is
// fetched with pread the first time it is asked for and kept until the cache
// is full, when the least recently used page makes room (written back first
// when it was changed). The file is an OsFile, whose locks the index layouts
// take through File(). Memory stays at `capacity` pages whatever the size of
// the file. Pages are addressed by their byte offset, a multiple of the page
// size; a page that does not lie wholly inside the file raises StorageError
// (EG_CORRUPTION), so a damaged pointer in a file gives an error, never a
// read of garbage.
//
// A pointer answered by Read or Write stays valid only until the next call on
// the cache (that call may evict the page). Drop() forgets every page,
// changed or not: a reader calls it when another process has changed the
// file. The cache owns the file and closes it when destroyed; it does not
// flush on destruction (its owner decides, and reports errors).
// Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/workarea/os_file.h"

namespace qds {

class PageCache {
 public:
  enum class Mode : uint8_t {
    kCreate,     // a new empty file (an existing one is replaced)
    kReadWrite,  // an existing file
    kReadOnly,   // an existing file; Write and Allocate raise EG_READONLY
  };

  // Opens `path`. Raises StorageError: EG_CREATE or EG_OPEN when the file
  // cannot be made or opened. `capacityBytes` is rounded down to whole pages,
  // at least 4.
  PageCache(const std::string& path, Mode mode, size_t pageSize, size_t capacityBytes);
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The page at `offset`, read from the file when it is not held.
  const uint8_t* Read(uint64_t offset);
  // The same page for changing: it is written back on Flush or eviction.
  uint8_t* Write(uint64_t offset);
  // A new page of zeros past the end of the file (the file grows by one page
  // now, in the cache; on disk when the page is written back). Answers its
  // offset.
  uint64_t Allocate();

  // Writes every changed page back, in file order.
  void Flush();
  // The same, those of lower `rank` first (each rank in file order): an
  // index writes the pages a change made before the pages that refer to
  // them.
  void Flush(const std::function<int(uint64_t offset)>& rank);
  // Forgets every page without writing any back, and takes the file's size
  // anew from the system.
  void Drop();

  // Bytes at `offset` straight from the file, past the cache (a reader's look
  // at a header field another process may have changed).
  void ReadRaw(uint64_t offset, void* buffer, size_t length) const;

  OsFile& File() noexcept { return file_; }
  size_t PageSize() const noexcept { return pageSize_; }
  size_t Capacity() const noexcept { return slots_.size() - 1; }
  uint64_t FileSize() const noexcept { return fileSize_; }
  const std::string& Path() const noexcept { return file_.Path(); }
  bool ReadOnly() const noexcept { return readOnly_; }

  // Counters for tests and benchmarks.
  uint64_t Reads() const noexcept { return reads_; }
  uint64_t Writes() const noexcept { return writes_; }

 private:
  struct Slot {
    uint64_t offset = 0;
    bool used = false;
    bool dirty = false;
    uint32_t prev = 0;  // least recently used list, through slot numbers
    uint32_t next = 0;
  };
  uint32_t Fetch(uint64_t offset, bool load);
  uint32_t FreeSlot();
  void WriteBack(uint32_t slot);
  void Unlink(uint32_t slot);
  void PushFront(uint32_t slot);
  uint32_t Sentinel() const noexcept { return static_cast<uint32_t>(slots_.size() - 1); }
  uint8_t* Data(uint32_t slot) noexcept { return data_.get() + static_cast<size_t>(slot) * pageSize_; }

  OsFile file_;
  bool readOnly_ = false;
  size_t pageSize_;
  uint64_t fileSize_ = 0;
  // Left uninitialised: a slot is filled (read or zeroed) before its first
  // use, so a large cache costs nothing until its pages are needed.
  std::unique_ptr<uint8_t[]> data_;
  std::vector<Slot> slots_;  // the last is the sentinel of the recency list (most recent after it)
  std::unordered_map<uint64_t, uint32_t> map_;
  uint32_t unused_ = 0;  // slots never used yet: [unused_, size)
  uint32_t last_ = 0;    // the slot Fetch answered last (the most recent), or the sentinel
  uint64_t reads_ = 0;
  uint64_t writes_ = 0;
};

}  // namespace qds
