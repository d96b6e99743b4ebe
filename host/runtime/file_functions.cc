/*
 * Gives scripts file access through numbered handles and a last-error code. Opening a path takes a
 * share lock and puts the descriptor in a process-wide table whose slot number is the handle;
 * reads, writes, seeks and closes look the descriptor up there. A failure leaves its code in
 * lastError and success sets it back to 0, so FError must be read before the next such call.
 * FileExists is the exception and leaves lastError alone. The Fn wrappers check argument types
 * before they call the C++ functions.
 */
#include "host/runtime/file_functions.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include "host/runtime/function_table.h"
#include "host/runtime/type_functions.h"
#include "host/runtime/usual.h"
#include <sys/file.h>
#include <sys/stat.h>

namespace qds {
namespace {

constexpr int kInvalidHandle = 6;
constexpr int kSharingViolation = 32;
constexpr int kFileExistsCode = 80;
constexpr int kInvalidParameter = 87;
// Open handles beyond this many are refused as "too many open files".
constexpr size_t kMaxHandles = 4096;

int lastError = 0;

int Fail(int code) noexcept {
  lastError = code;
  return -1;
}
// Must follow the failed system call directly, before another call can overwrite errno.
int FailErrno() noexcept { return Fail(FileErrorCode(errno)); }

// An operating-system descriptor, closed when the owner goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  // The source is set to -1 so that two owners do not close the same descriptor, as would happen
  // when the handle table's vector grows.
  FileDescriptor(FileDescriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const noexcept { return fd_; }
  bool Valid() const noexcept { return fd_ >= 0; }
  // Closes the descriptor; the close's errno value, 0 when it succeeded.
  int Close() noexcept {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    // Cleared even when close fails: the number may already belong to another file, and the
    // destructor must not close it again.
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  void Reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// Handle n is slot n - 1; a free slot holds an invalid descriptor and is
// handed out again, lowest first, as the operating system does.
class HandleTable {
 public:
  // With handles 1 to 3 open, closing 2 makes the next opening return 2. When the table is full,
  // fd is destroyed on return, which closes the file.
  int64_t Add(FileDescriptor fd) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i].Valid()) {
        slots_[i] = std::move(fd);
        return static_cast<int64_t>(i) + 1;
      }
    }
    if (slots_.size() >= kMaxHandles) return Fail(4);
    slots_.push_back(std::move(fd));
    return static_cast<int64_t>(slots_.size());
  }
  // The descriptor of an open handle, -1 (FError 6) otherwise.
  int Find(int64_t handle) noexcept {
    if (handle < 1 || handle > static_cast<int64_t>(slots_.size()) || !slots_[handle - 1].Valid())
      return Fail(kInvalidHandle);
    return slots_[handle - 1].Get();
  }
  bool Close(int64_t handle) noexcept {
    if (Find(handle) < 0) return false;
    const int err = slots_[handle - 1].Close();
    if (err != 0) return Fail(FileErrorCode(err)), false;
    return true;
  }

 private:
  std::vector<FileDescriptor> slots_;
};

HandleTable& Handles() {
  // Created at first use; its destructor closes the handles still open when the program exits
  // normally.
  static HandleTable table;
  return table;
}

std::string PathText(std::string_view path) { return std::string(path); }

// Takes the share lock of an opening (see the header); FALSE, FError 32, when
// another opening's lock is in the way.
bool TakeShareLock(int fd, bool exclusive) noexcept {
  // LOCK_NB makes a conflict fail at once instead of waiting. The lock belongs to this opening, so
  // a second one in the same process can conflict too, and closing the descriptor releases it. It
  // binds only programs that use flock as well.
  while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Fail(kSharingViolation), false;
    return FailErrno(), false;
  }
  return true;
}

// Opens `path` with `flags`, takes the share lock and, when `truncate`,
// empties the file after the lock is held; the new handle or -1.
int64_t OpenHandle(std::string_view path, int flags, mode_t perms, bool exclusive, bool truncate) {
  const std::string p = PathText(path);
  int fd;
  do {
    // O_CLOEXEC keeps started programs from inheriting the descriptor, which would hold the lock
    // after this process closes it.
    fd = ::open(p.c_str(), flags | O_CLOEXEC, perms);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailErrno();
  // From here each early return closes the descriptor and with it drops the lock.
  FileDescriptor owned(fd);
  if (!TakeShareLock(fd, exclusive)) return -1;
  // Devices (/dev/null) are opened as they are, as O_TRUNC would.
  struct stat st;
  if (truncate && (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0))) return FailErrno();
  const int64_t handle = Handles().Add(std::move(owned));
  if (handle > 0) lastError = 0;
  return handle;
}

// Wildcard match of a whole name: "*" any run, "?" one character.
bool WildMatch(std::string_view pattern, std::string_view name) noexcept {
  // Only the latest "*" is remembered. On a mismatch it takes one more character and matching
  // resumes after it: "*.db" against "a.dx.db" first tries ".dx", fails at "x", and later succeeds
  // with the final ".db". No recursion is needed.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct DirCloser {
  void operator()(DIR* d) const noexcept { ::closedir(d); }
};

}  // namespace

// Several errno values share one code, in the numbering that DosErrString reads. Those not listed
// pass through unchanged.
int FileErrorCode(int errnoValue) noexcept {
  switch (errnoValue) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR: return 5;
    case EBADF: return kInvalidHandle;
    case ENOMEM: return 8;
    case EROFS: return 19;
    case EIO: return 29;
    case EWOULDBLOCK: return kSharingViolation;
    case EEXIST: return kFileExistsCode;
    case EINVAL:
    case ENAMETOOLONG: return kInvalidParameter;
    case ENOSPC:
    case EDQUOT: return 112;
    default: return errnoValue;
  }
}

bool FileExists(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Without wildcards stat decides, so a folder counts as existing too, and a link whose target is
  // gone does not.
  if (base.find_first_of("*?") == std::string_view::npos) {
    struct stat st;
    return ::stat(PathText(path).c_str(), &st) == 0;
  }
  const std::string folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : PathText(path.substr(0, slash));
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    // Skipped so that "*" finds nothing in an empty folder.
    if (name == "." || name == "..") continue;
    if (WildMatch(base, name)) return true;
  }
  return false;
}

int FErase(std::string_view path) {
  if (::unlink(PathText(path).c_str()) != 0) return FailErrno();
  lastError = 0;
  return 0;
}

int FRename(std::string_view from, std::string_view to) {
  const std::string source = PathText(from), target = PathText(to);
  struct stat st;
  // rename would silently replace an existing file. lstat does not follow links, so even a link to
  // nothing counts as existing.
  if (::lstat(target.c_str(), &st) == 0) return Fail(kFileExistsCode);
  if (::rename(source.c_str(), target.c_str()) != 0) return FailErrno();
  lastError = 0;
  return 0;
}

int64_t FCreate(std::string_view path, int attributes) {
  // The permissions apply just when the file is created, less the umask. The handle returned can
  // write even to a new read-only file.
  const mode_t perms = (attributes & kFileReadOnlyAttribute) ? 0444 : 0666;
  // O_TRUNC is left out because it would empty a file before the lock shows that another opening
  // uses it.
  return OpenHandle(path, O_RDWR | O_CREAT, perms, false, true);
}

int64_t FOpen(std::string_view path, int mode) {
  int flags;
  // The low two bits choose the access and bits 4 to 6 the sharing; sharing values other than
  // kFileExclusive get the shared lock. Without O_CREAT a missing file fails with code 2.
  switch (mode & 3) {
    case kFileRead: flags = O_RDONLY; break;
    case kFileWrite: flags = O_WRONLY; break;
    case kFileReadWrite: flags = O_RDWR; break;
    default: return Fail(kInvalidParameter);
  }
  return OpenHandle(path, flags, 0, (mode & 0x70) == kFileExclusive, false);
}

bool FClose(int64_t handle) {
  if (!Handles().Close(handle)) return false;
  lastError = 0;
  return true;
}

int64_t FRead(int64_t handle, std::string* out, int64_t count) {
  out->clear();
  const int fd = Handles().Find(handle);
  if (fd < 0) return -1;
  if (count < 0) return Fail(kInvalidParameter);
  // Read in pieces, so that a count far beyond the file allocates no more
  // than the file holds.
  constexpr size_t kPiece = 1 << 16;
  size_t want = static_cast<size_t>(count);
  while (want > 0) {
    const size_t piece = want < kPiece ? want : kPiece;
    const size_t at = out->size();
    out->resize(at + piece);
    const ssize_t got = ::read(fd, out->data() + at, piece);
    if (got < 0) {
      out->resize(at);
      if (errno == EINTR) continue;
      // A failure after some bytes were read returns those bytes and their count, with the code
      // left in lastError; -1 is returned when nothing was read.
      if (at == 0) return FailErrno();
      FailErrno();
      return static_cast<int64_t>(at);
    }
    out->resize(at + static_cast<size_t>(got));
    if (got == 0) break;
    want -= static_cast<size_t>(got);
  }
  lastError = 0;
  return static_cast<int64_t>(out->size());
}

std::string FReadStr(int64_t handle, int64_t count) {
  std::string text;
  if (FRead(handle, &text, count) <= 0) return {};
  // The text ends at the first zero byte, but the file position has moved past everything read:
  // for "ab", a zero byte and "cd", a count of 5 returns "ab" and the next read starts after "d".
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

int64_t FWrite(int64_t handle, std::string_view text) {
  const int fd = Handles().Find(handle);
  if (fd < 0) return -1;
  size_t done = 0;
  // write may take just part of the text, so the rest is offered again. Empty text writes nothing
  // and succeeds with 0.
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (done == 0) return FailErrno();
      FailErrno();
      return static_cast<int64_t>(done);
    }
    done += static_cast<size_t>(put);
  }
  lastError = 0;
  return static_cast<int64_t>(done);
}

int64_t FSeek(int64_t handle, int64_t offset, int origin) {
  const int fd = Handles().Find(handle);
  if (fd < 0) return -1;
  static constexpr int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return Fail(kInvalidParameter);
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), kWhence[origin]);
  if (at < 0) return FailErrno();
  lastError = 0;
  return static_cast<int64_t>(at);
}

int FError() noexcept { return lastError; }

std::string MemoRead(std::string_view path) {
  const int64_t handle = FOpen(path, kFileRead);
  if (handle < 0) return {};
  std::string text, piece;
  int64_t got;
  while ((got = FRead(handle, &piece, 1 << 20)) > 0) text += piece;
  // The code is saved because a successful FClose resets lastError to 0; it is put back below. A
  // failure midway discards the pieces already read.
  const int error = got < 0 ? FError() : 0;
  FClose(handle);
  if (error != 0) {
    Fail(error);
    return {};
  }
  return text;
}

bool MemoWrit(std::string_view path, std::string_view text) {
  const int64_t handle = FCreate(path);
  if (handle < 0) return false;
  const int64_t put = FWrite(handle, text);
  // A count short of the text means a failed write. Closing can report a failure too, so its
  // result decides when the write succeeded.
  const int error = put != static_cast<int64_t>(text.size()) ? FError() : 0;
  const bool closed = FClose(handle);
  if (error != 0) return Fail(error), false;
  return closed;
}

namespace {

// ---- Script forms ----

bool TextArg(const char* function, Args a, uint32_t i) {
  // FALSE is returned even when the error block supplies a value; that value is dropped, and the
  // callers return their own failure result.
  if (a[i].IsString()) return true;
  ArgError(function, i + 1, "STRING", a);
  return false;
}

bool NumberArg(const char* function, Args a, uint32_t i) {
  if (a[i].IsNumeric()) return true;
  ArgError(function, i + 1, "numeric", a);
  return false;
}

// An optional numeric argument: NIL gives `fallback`.
bool OptionalNumber(const char* function, Args a, uint32_t i, int64_t fallback, int64_t* out) {
  if (a[i].IsNil()) {
    *out = fallback;
    return true;
  }
  if (!NumberArg(function, a, i)) return false;
  *out = ToInteger(a[i]);
  return true;
}

// Limits instead of truncating: a seek origin of 4294967296 becomes 2147483647 and is refused,
// whereas a plain cast would make it 0, a valid origin.
int SmallInt(int64_t v) noexcept { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v); }

Usual FnFile(Args a) {
  if (!TextArg("File", a, 0)) return Usual(false);
  return Usual(FileExists(a[0].AsString()));
}

Usual FnFErase(Args a) {
  if (!TextArg("FErase", a, 0)) return Usual(-1);
  return Usual(FErase(a[0].AsString()));
}

Usual FnFRename(Args a) {
  if (!TextArg("FRename", a, 0) || !TextArg("FRename", a, 1)) return Usual(-1);
  return Usual(FRename(a[0].AsString(), a[1].AsString()));
}

// FCreate and FCreate2, which differ only in name.
Usual CreateFile(const char* function, Args a) {
  int64_t attributes = 0;
  if (!TextArg(function, a, 0) || !OptionalNumber(function, a, 1, 0, &attributes)) return Usual(-1);
  return Usual::Integer(FCreate(a[0].AsString(), SmallInt(attributes)));
}

Usual FnFCreate(Args a) { return CreateFile("FCreate", a); }
Usual FnFCreate2(Args a) { return CreateFile("FCreate2", a); }

Usual FnFOpen(Args a) {
  int64_t mode = 0;
  if (!TextArg("FOpen", a, 0) || !OptionalNumber("FOpen", a, 1, kFileRead, &mode)) return Usual(-1);
  return Usual::Integer(FOpen(a[0].AsString(), SmallInt(mode)));
}

Usual FnFClose(Args a) {
  if (!NumberArg("FClose", a, 0)) return Usual(false);
  return Usual(FClose(ToInteger(a[0])));
}

Usual FnFRead(Args a) {
  if (!NumberArg("FRead", a, 0)) return Usual(-1);
  Array* buffer = a[1].AsArray();
  if (!buffer) return ArgError("FRead", 2, "an array to hold the bytes read", a);
  if (!NumberArg("FRead", a, 2)) return Usual(-1);
  std::string text;
  const int64_t got = FRead(ToInteger(a[0]), &text, ToInteger(a[2]));
  // An empty array gets one element, so the caller finds the text there even if it made no room
  // for it. After a read that returns -1, that element is empty text.
  if (buffer->items.empty()) buffer->items.resize(1);
  buffer->items[0] = Usual(text);
  return Usual::Integer(got);
}

Usual FnFReadStr(Args a) {
  if (!NumberArg("FReadStr", a, 0) || !NumberArg("FReadStr", a, 1)) return Usual("");
  return Usual(FReadStr(ToInteger(a[0]), ToInteger(a[1])));
}

// FWrite and FWriteText: the text, or its first nCount bytes.
Usual WriteText(const char* function, Args a) {
  int64_t count = 0;
  if (!NumberArg(function, a, 0) || !TextArg(function, a, 1)) return Usual(-1);
  std::string_view text = a[1].AsString();
  if (!OptionalNumber(function, a, 2, static_cast<int64_t>(text.size()), &count)) return Usual(-1);
  // A count of 3 writes "abc" of "abcdef"; one beyond the text writes all of it, and a negative
  // one writes nothing.
  if (count >= 0 && static_cast<uint64_t>(count) < text.size()) text = text.substr(0, static_cast<size_t>(count));
  if (count < 0) text = {};
  return Usual::Integer(FWrite(ToInteger(a[0]), text));
}

Usual FnFWrite(Args a) { return WriteText("FWrite", a); }
Usual FnFWriteText(Args a) { return WriteText("FWriteText", a); }

Usual FnFSeek(Args a) {
  int64_t origin = 0;
  if (!NumberArg("FSeek", a, 0) || !NumberArg("FSeek", a, 1) || !OptionalNumber("FSeek", a, 2, 0, &origin))
    return Usual(-1);
  return Usual::Integer(FSeek(ToInteger(a[0]), ToInteger(a[1]), SmallInt(origin)));
}

Usual FnFError(Args) { return Usual(FError()); }

Usual FnMemoRead(Args a) {
  if (!TextArg("MemoRead", a, 0)) return Usual("");
  // An unreadable file and an empty one both give ""; FError tells them apart.
  return Usual(MemoRead(a[0].AsString()));
}

Usual FnMemoWrit(Args a) {
  if (!TextArg("MemoWrit", a, 0) || !TextArg("MemoWrit", a, 1)) return Usual(false);
  return Usual(MemoWrit(a[0].AsString(), a[1].AsString()));
}

const FunctionRegistrar kRegistrar{
    {"File", &FnFile},         {"FErase", &FnFErase},     {"FRename", &FnFRename},       {"FCreate", &FnFCreate},
    {"FCreate2", &FnFCreate2}, {"FOpen", &FnFOpen},       {"FClose", &FnFClose},         {"FRead", &FnFRead},
    {"FReadStr", &FnFReadStr}, {"FWrite", &FnFWrite},     {"FWriteText", &FnFWriteText}, {"FSeek", &FnFSeek},
    {"FError", &FnFError},     {"MemoRead", &FnMemoRead}, {"MemoWrit", &FnMemoWrit},
};

}  // namespace
}  // namespace qds
