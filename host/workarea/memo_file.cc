/*
 * Maps a memo kind to its file extension and to the functions that create or open that layout, and
 * gives the layouts one way to report damage.
 */
#include "host/workarea/memo_file.h"

#include "host/runtime/error.h"
#include "host/workarea/storage_error.h"

namespace qds {

const char* MemoFile::Extension(MemoKind kind) noexcept {
  switch (kind) {
    case MemoKind::kDbt: return ".dbt";
    case MemoKind::kFpt: return ".fpt";
    case MemoKind::kNone: break;
  }
  return "";
}

void MemoFile::Create(const std::string& path, MemoKind kind) {
  OsFile file = OsFile::Create(path);
  if (kind == MemoKind::kFpt) {
    CreateFptMemo(file);
  } else {
    CreateDbtMemo(file);
  }
}

std::unique_ptr<MemoFile> MemoFile::Open(const std::string& path, MemoKind kind, bool writable, bool shared) {
  OsFile file = OsFile::Open(path, writable);
  // The open file is moved into the layout's opener, so `file` must not be used after this.
  if (kind == MemoKind::kFpt) return OpenFptMemo(std::move(file), shared);
  return OpenDbtMemo(std::move(file), shared);
}

void MemoFile::Corrupt(uint32_t block, const char* what) const {
  throw StorageError(EG_CORRUPTION, 0,
                     "memo file " + Path() + " is damaged: block " + std::to_string(block) + " " + what);
}

}  // namespace qds
