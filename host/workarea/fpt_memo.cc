// The ".fpt" memo layout of FoxPro: a 512-byte header holding the next free
// block (big-endian, bytes 0-3) and the block size (big-endian, bytes 6-7; 64
// for the files made here); each memo starts on a block with its type
// (1 = text) and its length, both big-endian 32-bit, followed by the bytes.
#include <algorithm>

#include "host/runtime/error.h"
#include "host/workarea/memo_file.h"
#include "host/workarea/storage_error.h"

namespace qds {

namespace {

constexpr uint32_t kHeader = 512;
constexpr uint32_t kDefaultBlock = 64;
constexpr uint32_t kTextType = 1;

uint32_t GetBE32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void PutBE32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

class FptMemo final : public MemoFile {
 public:
  FptMemo(OsFile file, bool shared, uint32_t blockSize) : MemoFile(std::move(file), shared), blockSize_(blockSize) {}

  MemoKind Kind() const noexcept override { return MemoKind::kFpt; }

  std::string Read(uint32_t block) override {
    uint64_t size = file_.Size();
    uint64_t at = uint64_t{block} * blockSize_;
    // Block 0 means no memo, and blocks inside the header are refused: with 64-byte blocks the
    // first usable one is 512 / 64 = 8. The memo's 8-byte head must fit in the file too, which
    // keeps the subtraction in the length check below from wrapping.
    if (block == 0 || at < kHeader || at + 8 > size) Corrupt(block, "lies beyond the end of the file");
    unsigned char head[8];
    file_.ReadAt(at, head, 8);
    uint32_t length = GetBE32(head + 4);
    if (length > size - at - 8) Corrupt(block, "runs past the end of the file");
    std::string text(length, '\0');
    if (file_.ReadAt(at + 8, text.data(), length) != length) Corrupt(block, "runs past the end of the file");
    return text;
  }

  uint32_t Write(uint32_t oldBlock, std::string_view text) override {
    // An empty text takes no blocks and is answered as block 0; the old memo's bytes stay as they
    // are.
    if (text.empty()) return 0;
    // Leaves room for the 8-byte head, so that head and text together still count in 32 bits.
    if (text.size() > UINT32_MAX - 8) throw StorageError(EG_DATAWIDTH, 0, "memo too long for " + Path());
    std::string bytes(8, '\0');
    PutBE32(reinterpret_cast<unsigned char*>(bytes.data()), kTextType);
    PutBE32(reinterpret_cast<unsigned char*>(bytes.data()) + 4, static_cast<uint32_t>(text.size()));
    bytes.append(text);
    uint32_t need = Blocks(bytes.size());
    // Room is judged by the memo stored now, not by the blocks it was first given. With 64-byte
    // blocks a 100-byte text takes 108 bytes, so 2 blocks, and a text of up to 120 bytes can
    // replace it in place; 121 bytes need a third block and move.
    if (oldBlock != 0 && need <= OldBlocks(oldBlock)) {
      file_.WriteAt(uint64_t{oldBlock} * blockSize_, bytes.data(), bytes.size());
      return oldBlock;
    }
    return Allocating([&] {
      uint32_t block = NextFree();
      // The text goes in before the header moves on. If the process stops between the two,
      // NextFree still passes over these bytes, because it also looks at the file's size.
      file_.WriteAt(uint64_t{block} * blockSize_, bytes.data(), bytes.size());
      unsigned char h[4];
      PutBE32(h, block + need);
      file_.WriteAt(0, h, 4);
      return block;
    });
  }

 private:
  uint32_t Blocks(uint64_t bytes) const { return static_cast<uint32_t>((bytes + blockSize_ - 1) / blockSize_); }
  uint32_t NextFree() const {
    unsigned char h[4] = {};
    file_.ReadAt(0, h, 4);
    // Never below the header or the file's end, whatever the header says.
    return std::max({GetBE32(h), Blocks(kHeader), Blocks(file_.Size())});
  }
  // An old memo that cannot be read counts as 0 blocks; since a write needs at least one, the new
  // text then goes to fresh blocks instead of over an unknown place.
  uint32_t OldBlocks(uint32_t block) {
    try {
      return Blocks(Read(block).size() + 8);
    } catch (const StorageError&) {
      return 0;
    }
  }

  uint32_t blockSize_;
};

}  // namespace

void CreateFptMemo(OsFile& file) {
  unsigned char header[kHeader] = {};
  PutBE32(header, kHeader / kDefaultBlock);
  header[6] = kDefaultBlock >> 8;
  header[7] = kDefaultBlock & 0xFF;
  file.WriteAt(0, header, kHeader);
}

std::unique_ptr<MemoFile> OpenFptMemo(OsFile file, bool shared) {
  unsigned char header[8] = {};
  if (file.ReadAt(0, header, 8) < 8) {
    throw StorageError(EG_CORRUPTION, 0, "memo file " + file.Path() + " is damaged: its header is cut short");
  }
  uint32_t blockSize = uint32_t{header[6]} << 8 | header[7];
  // Blocks divides by this size and memo offsets are multiples of it, so 0 cannot be let through.
  if (blockSize == 0) {
    throw StorageError(EG_CORRUPTION, 0, "memo file " + file.Path() + " is damaged: its block size is 0");
  }
  return std::make_unique<FptMemo>(std::move(file), shared, blockSize);
}

}  // namespace qds
