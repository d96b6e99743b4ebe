/*
 * Wraps fcntl so that a conflicting lock can be told apart from a real failure, which becomes a
 * StorageError. Taking, waiting and releasing pass through one helper that hands back 0 or an
 * errno value, and the guard pairs a waited-for lock with its release.
 */
#include "host/workarea/file_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "host/runtime/error.h"
#include "host/workarea/dbf_table.h"

namespace qds {
namespace {

int SetLock(int fd, int command, uint64_t start, uint64_t length, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // required by open-file-description locks
  int rc;
  // A signal can interrupt the call, above all while it waits, so EINTR starts it again.
  do {
    rc = fcntl(fd, command, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

short TypeOf(LockKind kind) { return kind == LockKind::kShared ? F_RDLCK : F_WRLCK; }

[[noreturn]] void Fail(int err, uint64_t start) {
  throw StorageError(EG_LOCK, err, "cannot lock byte " + std::to_string(start) + ": error " + std::to_string(err));
}

}  // namespace

bool TryLockRange(int fd, uint64_t start, uint64_t length, LockKind kind) {
  int err = SetLock(fd, F_OFD_SETLK, start, length, TypeOf(kind));
  if (err == 0) return true;
  // fcntl may report a conflicting lock by either code.
  if (err == EAGAIN || err == EACCES) return false;
  Fail(err, start);
}

void WaitLockRange(int fd, uint64_t start, uint64_t length, LockKind kind) {
  int err = SetLock(fd, F_OFD_SETLKW, start, length, TypeOf(kind));
  if (err != 0) Fail(err, start);
}

void UnlockRange(int fd, uint64_t start, uint64_t length) noexcept { SetLock(fd, F_OFD_SETLK, start, length, F_UNLCK); }

RangeLockGuard::RangeLockGuard(int fd, uint64_t start, uint64_t length, LockKind kind)
    : fd_(fd), start_(start), length_(length) {
  if (fd_ >= 0) WaitLockRange(fd_, start_, length_, kind);
}

// Locks of one open file do not nest: this also drops a lock taken earlier on the same range
// through the same descriptor.
RangeLockGuard::~RangeLockGuard() {
  if (fd_ >= 0) UnlockRange(fd_, start_, length_);
}

}  // namespace qds
