// libFuzzer target: any bytes, taken as an NTX index and as a CDX compound
// index, must open, seek, walk, count, verify and take a change, or give a
// StorageError; never a crash, a sanitizer report, a loop without end or
// another exception.
//
// The bytes go to a scratch file of this process (the index layer reads
// files, not memory) with a page cache of a few pages, so that eviction and
// re-reading are part of every run.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/workarea/cdx_index.h"
#include "host/workarea/ntx_index.h"
#include "host/workarea/storage_error.h"

namespace {

// The scratch file, removed when the fuzzer exits.
struct Scratch {
  std::string path = "/tmp/fuzz_index_" + std::to_string(getpid());
  ~Scratch() { unlink(path.c_str()); }
};

const std::string& ScratchFile() {
  static const Scratch scratch;
  return scratch.path;
}

void WriteScratch(const uint8_t* data, size_t size) {
  int fd = open(ScratchFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) __builtin_trap();
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<size_t>(n);
  }
  close(fd);
}

template <typename F>
void Guarded(F&& use) {
  try {
    use();
  } catch (const qds::StorageError&) {
  }
}

// Everything an order offers to a reader, then one insert and one delete.
void Drive(qds::IndexOrder& order) {
  qds::IndexCursor cursor;
  std::string key(order.KeyLength(), 'M');
  Guarded([&] { order.Seek(cursor, key.substr(0, 1)); });
  Guarded([&] { order.Seek(cursor, key, true); });
  Guarded([&] {
    for (bool ok = order.First(cursor); ok; ok = order.Next(cursor)) order.KeyPosition(cursor);
  });
  Guarded([&] {
    for (bool ok = order.Last(cursor); ok; ok = order.Previous(cursor)) {
    }
  });
  Guarded([&] { order.KeyCount(); });
  Guarded([&] { order.Height(); });
  Guarded([&] { order.Verify(); });
  Guarded([&] { order.Insert(key, 7); });
  Guarded([&] { order.Delete(key, 7); });
  Guarded([&] { order.Verify(); });
}

const qds::IndexOpenOptions kOptions{false, false, 4096};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  WriteScratch(data, size);
  Guarded([] {
    auto index = qds::NtxIndex::Open(ScratchFile(), kOptions);
    Drive(*index);
    index->Flush();
  });
  WriteScratch(data, size);
  Guarded([] {
    auto file = qds::CdxFile::Open(ScratchFile(), kOptions);
    Guarded([&] { file->Verify(); });
    std::vector<std::string> names;
    Guarded([&] { names = file->TagNames(); });
    for (size_t i = 0; i < names.size() && i < 4; ++i) {
      Guarded([&] {
        if (qds::CdxTag* tag = file->Tag(names[i])) Drive(*tag);
      });
    }
    Guarded([&] { file->AddTag(qds::OrderSpec{"FUZZ", "F", "", 4, 0, 'C', false, false}); });
    Guarded([&] { file->DeleteTag(names.empty() ? "FUZZ" : names[0]); });
    file->Flush();
  });
  return 0;
}
