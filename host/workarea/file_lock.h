// Byte-range locks on open file descriptions.
//
// Index files (and tables) are shared between processes through locks on
// single bytes at offsets the xBase programs agree on. These are Linux
// open-file-description locks (F_OFD_SETLK / F_OFD_SETLKW): they belong to
// the open file, not to the process, so two descriptors opened by one process
// exclude each other as two processes do, and they conflict with the classic
// POSIX record locks other programs take on the same bytes.
#pragma once

#include <cstdint>

namespace qds {

enum class LockKind : uint8_t { kShared, kExclusive };

// Takes the lock on [start, start + length) without waiting; answers FALSE
// when another open file holds a conflicting lock. Raises StorageError
// (EG_LOCK) on any other failure.
bool TryLockRange(int fd, uint64_t start, uint64_t length, LockKind kind);
// Takes the lock, waiting for conflicting holders to let go. Raises
// StorageError (EG_LOCK) when the system refuses.
void WaitLockRange(int fd, uint64_t start, uint64_t length, LockKind kind);
// Releases whatever this open file holds on the range.
void UnlockRange(int fd, uint64_t start, uint64_t length) noexcept;

// Holds a waited-for lock for the scope; does nothing for fd < 0.
class RangeLockGuard {
 public:
  RangeLockGuard(int fd, uint64_t start, uint64_t length, LockKind kind);
  ~RangeLockGuard();
  RangeLockGuard(const RangeLockGuard&) = delete;
  RangeLockGuard& operator=(const RangeLockGuard&) = delete;

 private:
  int fd_;
  uint64_t start_;
  uint64_t length_;
};

}  // namespace qds
