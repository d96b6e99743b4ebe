// The low-level file functions of the host language.
//
// Files are reached by handle: FCreate and FOpen answer a small positive
// number that stands for an operating-system descriptor held by the runtime's
// handle table, which owns it and closes it on FClose (and at exit). A handle
// that was never handed out, or that was closed, is refused: the function
// fails as below and FError() answers 6 (invalid handle). Paths are passed to
// the operating system as given, relative ones against the current folder; no
// shell is ever involved.
//
// Errors. Every function but File keeps the outcome of its last call for
// FError(): 0 after success, else an operating-system error code in the
// numbering DosErrString (error.h) describes: 2 file not found, 3 path not
// found, 4 too many open files, 5 access denied, 6 invalid handle, 8 not
// enough memory, 19 write-protected, 29 write fault, 30 read fault, 32 sharing
// violation, 80 file exists, 87 invalid parameter, 112 disk full. An OS error
// without such a code is given as its errno value. Failures raise nothing:
// FCreate, FOpen, FRead, FWrite and FSeek answer -1, FErase and FRename -1,
// FClose and MemoWrit FALSE, FReadStr and MemoRead "".
//
// Sharing. FOpen's mode is an access mode (0 read, 1 write, 2 read and write)
// plus share bits: 0x10 (exclusive) keeps every other FOpen and FCreate of the
// file out while the handle is open, and fails while another one has it open;
// any other share value opens shared (deny-write and deny-read are not
// enforced beyond that). The refusal is FError 32. The locks are flock locks:
// they bind the programs that take them, this runtime among them.
//
// The same file registers for expression texts and the shell File, FErase,
// FRename, FCreate, FCreate2, FOpen, FRead, FReadStr, FWrite, FWriteText,
// FSeek, FClose, FError, MemoRead and MemoWrit; they raise an argument error
// for arguments of the wrong kind. The expression language has no arguments
// by reference, so the script form of FRead takes an array as its buffer:
// FRead(nHandle, aBuffer, nBytes) stores the bytes read as aBuffer[1] (growing
// an empty array to one element) and answers their number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qds {

// File attributes of FCreate: a set bit 0x01 creates the file read-only for
// later openings (the new handle may still write); others are ignored.
inline constexpr int kFileReadOnlyAttribute = 0x01;
// FOpen modes.
inline constexpr int kFileRead = 0;
inline constexpr int kFileWrite = 1;
inline constexpr int kFileReadWrite = 2;
inline constexpr int kFileExclusive = 0x10;

// TRUE when `path` names an existing file or folder. A base name holding the
// wildcards "*" (any run of characters) or "?" (one character) is matched
// against the names in its folder. Leaves FError alone.
bool FileExists(std::string_view path);
// Removes the file: 0, or -1 on failure.
int FErase(std::string_view path);
// Renames `from` to `to`, refusing (FError 80) to replace an existing `to`:
// 0, or -1 on failure.
int FRename(std::string_view from, std::string_view to);

// Creates `path` (replacing an existing file's contents) and opens it for
// reading and writing; answers the handle, -1 on failure.
int64_t FCreate(std::string_view path, int attributes = 0);
// Opens an existing file in `mode` (see above); the handle, -1 on failure.
int64_t FOpen(std::string_view path, int mode = kFileRead);
// Closes the handle; FALSE for a handle that is not open.
bool FClose(int64_t handle);
// Reads up to `count` bytes at the file position into `*out`; answers the
// number read (0 at end of file), -1 on failure (`*out` is then empty).
int64_t FRead(int64_t handle, std::string* out, int64_t count);
// FRead's bytes up to the first NUL byte among them; "" on failure.
std::string FReadStr(int64_t handle, int64_t count);
// Writes `text` at the file position; answers the bytes written (fewer when
// the device refused the rest, FError then set), -1 when nothing could be.
int64_t FWrite(int64_t handle, std::string_view text);
// Moves the file position to `offset` from the start (origin 0), from the
// current position (1) or from the end (2); answers the new position, -1 on
// failure (a position before the start, an origin outside 0..2: FError 87).
int64_t FSeek(int64_t handle, int64_t offset, int origin = 0);
// The code of the last file function's outcome (see above).
int FError() noexcept;

// The whole file as text; "" on failure.
std::string MemoRead(std::string_view path);
// Writes `text` as the whole file (created or replaced); FALSE on failure.
bool MemoWrit(std::string_view path, std::string_view text);

// The FError code of an errno value (see above).
int FileErrorCode(int errnoValue) noexcept;

}  // namespace qds
