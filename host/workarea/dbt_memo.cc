// The ".dbt" memo layout of dBase III: 512-byte blocks; block 0 holds the
// next free block number (little-endian, bytes 0-3) and the version 0x03 at
// byte 16; a memo is its text followed by 0x1A 0x1A, over as many blocks as
// it needs. The text cannot hold the byte 0x1A, which ends it.
#include <algorithm>
#include <cstring>

#include "host/runtime/error.h"
#include "host/workarea/memo_file.h"
#include "host/workarea/storage_error.h"

namespace qds {

namespace {

constexpr uint32_t kBlock = 512;

uint32_t Blocks(uint64_t bytes) { return static_cast<uint32_t>((bytes + kBlock - 1) / kBlock); }

class DbtMemo final : public MemoFile {
 public:
  DbtMemo(OsFile file, bool shared) : MemoFile(std::move(file), shared) {}

  MemoKind Kind() const noexcept override { return MemoKind::kDbt; }

  std::string Read(uint32_t block) override {
    uint64_t size = file_.Size();
    uint64_t at = uint64_t{block} * kBlock;
    if (block == 0 || at >= size) Corrupt(block, "lies beyond the end of the file");
    std::string text;
    char buf[kBlock];
    while (at < size) {
      size_t got = file_.ReadAt(at, buf, kBlock);
      if (got == 0) break;
      const char* end = static_cast<const char*>(std::memchr(buf, 0x1A, got));
      if (end) {
        text.append(buf, static_cast<size_t>(end - buf));
        return text;
      }
      text.append(buf, got);
      at += got;
    }
    return text;  // no terminator: the memo runs to the end of the file
  }

  uint32_t Write(uint32_t oldBlock, std::string_view text) override {
    if (text.empty()) return 0;
    if (text.find('\x1A') != std::string_view::npos) {
      throw StorageError(EG_DATATYPE, 0, "a memo of " + Path() + " cannot hold the byte 0x1A");
    }
    std::string bytes(text);
    bytes.append("\x1A\x1A");
    uint32_t need = Blocks(bytes.size());
    if (oldBlock != 0 && need <= OldBlocks(oldBlock)) {
      file_.WriteAt(uint64_t{oldBlock} * kBlock, bytes.data(), bytes.size());
      return oldBlock;
    }
    return Allocating([&] {
      uint32_t block = NextFree();
      file_.WriteAt(uint64_t{block} * kBlock, bytes.data(), bytes.size());
      SetNextFree(block + need);
      return block;
    });
  }

  uint32_t NextFree() const {
    unsigned char h[4] = {};
    file_.ReadAt(0, h, 4);
    uint32_t next = h[0] | h[1] << 8 | h[2] << 16 | uint32_t{h[3]} << 24;
    // A header below the file's end (or blank) would hand out used blocks.
    return std::max({next, uint32_t{1}, Blocks(file_.Size())});
  }

 private:
  // Blocks the memo at `block` occupies, its terminator included; 0 when it
  // cannot be read.
  uint32_t OldBlocks(uint32_t block) {
    try {
      return Blocks(Read(block).size() + 2);
    } catch (const StorageError&) {
      return 0;
    }
  }
  void SetNextFree(uint32_t next) {
    unsigned char h[4] = {static_cast<unsigned char>(next), static_cast<unsigned char>(next >> 8),
                          static_cast<unsigned char>(next >> 16), static_cast<unsigned char>(next >> 24)};
    file_.WriteAt(0, h, 4);
  }
};

}  // namespace

void CreateDbtMemo(OsFile& file) {
  char header[kBlock] = {};
  header[0] = 1;  // the next free block
  header[16] = 0x03;
  file.WriteAt(0, header, kBlock);
}

std::unique_ptr<MemoFile> OpenDbtMemo(OsFile file, bool shared) {
  if (file.Size() < 4) {
    throw StorageError(EG_CORRUPTION, 0, "memo file " + file.Path() + " is damaged: its header is cut short");
  }
  return std::make_unique<DbtMemo>(std::move(file), shared);
}

}  // namespace qds
