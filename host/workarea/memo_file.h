// MemoFile: the memo file beside a table, holding the texts of its M fields.
//
// A memo is addressed by a block number (0 is "no memo"). Two layouts, each
// in its own file: ".dbt" (dbt_memo.cc) and ".fpt" (fpt_memo.cc). Write
// stores a text and answers its block number; when the text fits in the
// blocks of the memo it replaces, those blocks are used again, else it goes
// to the end of the file. Blocks are never freed otherwise (a Pack of the
// table does not compact its memo file).
//
// Allocation writes the header's next free block at once, so the header
// never points below memos that were written. A memo file opened shared
// takes a short waiting lock (one byte at kAllocationLock) around each
// allocation and re-reads the next free block under it, so processes sharing
// the table do not hand out the same blocks. Read raises StorageError
// EG_CORRUPTION for a block beyond the file or a damaged memo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/workarea/os_file.h"

namespace qds {

// Which memo file goes with the table: none, ".dbt" (dBase III, 512-byte
// blocks) or ".fpt" (FoxPro, block size in its header).
enum class MemoKind : uint8_t { kNone, kDbt, kFpt };

class MemoFile {
 public:
  static constexpr uint64_t kAllocationLock = 0x7FFFFFFE;

  virtual ~MemoFile() = default;
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  // The file name extension of a layout, with the dot (".dbt", ".fpt").
  static const char* Extension(MemoKind kind) noexcept;
  // Creates an empty memo file of `kind` at `path` (replacing one). EG_CREATE.
  static void Create(const std::string& path, MemoKind kind);
  // Opens the memo file of `kind` at `path`. EG_OPEN when it cannot be opened,
  // EG_CORRUPTION when its header is damaged.
  static std::unique_ptr<MemoFile> Open(const std::string& path, MemoKind kind, bool writable, bool shared);

  virtual MemoKind Kind() const noexcept = 0;
  const std::string& Path() const noexcept { return file_.Path(); }

  // The text of the memo at `block` (>= 1).
  virtual std::string Read(uint32_t block) = 0;
  // Stores `text`, replacing the memo at `oldBlock` (0: none), and answers its
  // block number; an empty text answers 0 and writes nothing.
  virtual uint32_t Write(uint32_t oldBlock, std::string_view text) = 0;

 protected:
  MemoFile(OsFile file, bool shared) noexcept : file_(std::move(file)), shared_(shared) {}
  // Runs `allocate` under the allocation lock when shared.
  template <class F>
  uint32_t Allocating(F&& allocate) {
    if (!shared_) return allocate();
    file_.Lock(kAllocationLock, 1, true);
    try {
      uint32_t block = allocate();
      file_.Unlock(kAllocationLock, 1);
      return block;
    } catch (...) {
      file_.Unlock(kAllocationLock, 1);
      throw;
    }
  }
  [[noreturn]] void Corrupt(uint32_t block, const char* what) const;

  OsFile file_;
  bool shared_;
};

// The layouts, for MemoFile::Create and Open.
void CreateDbtMemo(OsFile& file);
std::unique_ptr<MemoFile> OpenDbtMemo(OsFile file, bool shared);
void CreateFptMemo(OsFile& file);
std::unique_ptr<MemoFile> OpenFptMemo(OsFile file, bool shared);

}  // namespace qds
