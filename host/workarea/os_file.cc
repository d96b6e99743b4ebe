/*
 * Opens files and does positioned reads, writes, size changes and byte-range locking on the one
 * descriptor an object holds. The two factories supply that descriptor, and the other methods hand
 * it to the system without testing that it is open. Failures go through Fail, which turns errno
 * into a StorageError; a conflicting lock in TryLock is an answer instead, and Unlock reports
 * nothing. The locking methods describe their byte range through Range.
 */
#include "host/workarea/os_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/runtime/error.h"
#include "host/workarea/storage_error.h"

namespace qds {

namespace {

[[noreturn]] void Fail(int genCode, const std::string& what, const std::string& path) {
  // Saved first, because building the message may itself change errno.
  int err = errno;
  throw StorageError(genCode, err, what + " " + path + ": " + std::strerror(err));
}

}  // namespace

OsFile OsFile::Open(const std::string& path, bool writable) {
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) Fail(EG_OPEN, "cannot open", path);
  return OsFile(fd, path, writable);
}

OsFile OsFile::Create(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail(EG_CREATE, "cannot create", path);
  return OsFile(fd, path, true);
}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
OsFile::OsFile(OsFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), writable_(o.writable_), path_(std::move(o.path_)) {}

OsFile& OsFile::operator=(OsFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    writable_ = o.writable_;
    path_ = std::move(o.path_);
  }
  return *this;
}

OsFile::~OsFile() {
  if (fd_ >= 0) ::close(fd_);
}

size_t OsFile::ReadAt(uint64_t offset, void* buf, size_t n) const {
  size_t done = 0;
  while (done < n) {
    // A short read is continued where it stopped: after 300 of 1000 bytes, the next call asks for
    // 700 at offset + 300.
    ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail(EG_READ, "cannot read", path_);
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

void OsFile::WriteAt(uint64_t offset, const void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail(EG_WRITE, "cannot write", path_);
    }
    done += static_cast<size_t>(r);
  }
}

uint64_t OsFile::Size() const {
  // This moves the descriptor's file position, which no method here relies on, since reads and
  // writes pass their own offset.
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) Fail(EG_READ, "cannot read the size of", path_);
  return static_cast<uint64_t>(end);
}

void OsFile::Truncate(uint64_t size) {
  while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) Fail(EG_WRITE, "cannot cut", path_);
  }
}

void OsFile::Sync() {
  if (::fdatasync(fd_) != 0) Fail(EG_WRITE, "cannot flush", path_);
}

namespace {

struct flock Range(short type, uint64_t start, uint64_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  // To the system a length of 0 means "to the end of the file, however far it grows", not an empty
  // range.
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required by F_OFD_*
  return fl;
}

}  // namespace

bool OsFile::TryLock(uint64_t start, uint64_t length, bool exclusive) {
  struct flock fl = Range(exclusive ? F_WRLCK : F_RDLCK, start, length);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    // Either code may report a conflict, so both answer false.
    if (errno == EAGAIN || errno == EACCES) return false;
    Fail(EG_LOCK, "cannot lock", path_);
  }
  return true;
}

void OsFile::Lock(uint64_t start, uint64_t length, bool exclusive) {
  struct flock fl = Range(exclusive ? F_WRLCK : F_RDLCK, start, length);
  while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
    if (errno != EINTR) Fail(EG_LOCK, "cannot lock", path_);
  }
}

void OsFile::Unlock(uint64_t start, uint64_t length) noexcept {
  struct flock fl = Range(F_UNLCK, start, length);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

}  // namespace qds
