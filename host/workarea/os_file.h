// OsFile: an open file descriptor with positioned I/O and byte-range locks.
//
// Owns the descriptor (closed by the destructor; movable, not copyable).
// Reads and writes are positioned (pread/pwrite) and retried until complete;
// failures raise StorageError naming the file. Locks are Linux
// open-file-description locks (F_OFD_SETLK): they belong to this descriptor,
// not to the process, so closing another descriptor of the same file leaves
// them alone, and they conflict with other descriptors' locks (in this
// process too) and with other programs' classic POSIX locks. Lock ranges may
// lie beyond the end of the file, as the xBase lock schemes place them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace qds {

class OsFile {
 public:
  OsFile() noexcept = default;
  // Opens an existing file, read-write or read-only. Raises StorageError
  // EG_OPEN with the errno.
  static OsFile Open(const std::string& path, bool writable);
  // Creates the file (an existing one is emptied), read-write. EG_CREATE.
  static OsFile Create(const std::string& path);

  OsFile(OsFile&& o) noexcept;
  OsFile& operator=(OsFile&& o) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;
  ~OsFile();

  bool IsOpen() const noexcept { return fd_ >= 0; }
  bool Writable() const noexcept { return writable_; }
  const std::string& Path() const noexcept { return path_; }

  // Reads up to `n` bytes at `offset`; answers how many were read (fewer only
  // at the end of the file). EG_READ on an error.
  size_t ReadAt(uint64_t offset, void* buf, size_t n) const;
  // Writes all `n` bytes at `offset`. EG_WRITE on an error.
  void WriteAt(uint64_t offset, const void* buf, size_t n);
  uint64_t Size() const;
  void Truncate(uint64_t size);
  // Forces written data to the disk (fdatasync). EG_WRITE on an error.
  void Sync();

  // Takes a lock on [start, start + length) without waiting: a write
  // (exclusive) lock, or a read (shared) one. FALSE when another descriptor
  // holds a conflicting lock. Locking again a range this descriptor holds
  // converts it. EG_LOCK for other failures.
  bool TryLock(uint64_t start, uint64_t length, bool exclusive);
  // As TryLock, waiting for the conflicting lock to go.
  void Lock(uint64_t start, uint64_t length, bool exclusive);
  void Unlock(uint64_t start, uint64_t length) noexcept;

 private:
  OsFile(int fd, std::string path, bool writable) noexcept : fd_(fd), writable_(writable), path_(std::move(path)) {}
  int fd_ = -1;
  bool writable_ = false;
  std::string path_;
};

// Holds a waiting lock (OsFile::Lock) on a range for its lifetime and
// releases it on every path out.
class HeldLock {
 public:
  HeldLock(OsFile& file, uint64_t start, uint64_t length, bool exclusive)
      : file_(file), start_(start), length_(length) {
    file_.Lock(start, length, exclusive);
  }
  ~HeldLock() { file_.Unlock(start_, length_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  OsFile& file_;
  uint64_t start_;
  uint64_t length_;
};

}  // namespace qds
