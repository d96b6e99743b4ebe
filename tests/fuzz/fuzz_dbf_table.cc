// libFuzzer target: any bytes, split into a table file and a memo file, must
// open as a table or fail with a StorageError; an opened table must read
// every record and field, take a write, an append and a commit, each either
// working or failing with a StorageError. Never a crash, a sanitizer report,
// another exception or an allocation sized by a header field alone.
//
// Input: byte 0 picks the opening (bit 0 shared, bit 1 read-only, bit 2 a
// tiny record cache, bit 3 the .fpt layout for tables whose version does not
// name one); bytes 1-2 (little-endian) the length of the table part; the
// table part; the memo part, written both as ".dbt" and ".fpt". The files go
// to a scratch folder made once per run.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/runtime/date_functions.h"
#include "host/workarea/dbf_table.h"

namespace {

// The scratch folder, removed when the fuzzer exits.
struct ScratchFolder {
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qds-fuzz-dbf-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) abort();
    path = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A value of the field's kind, varied by `salt`.
qds::Usual ValueFor(const qds::DbfField& f, uint8_t salt) {
  switch (f.type) {
    case 'C': return qds::Usual(std::string(salt % 300, 'c'));
    case 'N':
    case 'F': return salt % 2 ? qds::Usual(static_cast<int>(salt) - 128) : qds::Usual::Float(salt * 1.25, 0, 2);
    case 'D': return qds::Usual::Date(qds::JulianFromYMD(1900 + salt, 1 + salt % 12, 1 + salt % 28));
    case 'L': return qds::Usual(salt % 2 == 0);
    default: return qds::Usual(std::string(salt * 7u, 'm'));
  }
}

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const qds::StorageError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint8_t flags = data[0];
  size_t split = std::min<size_t>(size - 3, data[1] | data[2] << 8);
  std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  static const ScratchFolder folder;
  const std::string& dir = folder.path;
  std::string path = dir + "/t.dbf";
  WriteFile(path, bytes.substr(0, split));
  WriteFile(dir + "/t.dbt", bytes.substr(split));
  WriteFile(dir + "/t.fpt", bytes.substr(split));

  qds::DbfOpenOptions options;
  options.shared = flags & 1;
  options.readOnly = flags & 2;
  options.cacheBytes = flags & 4 ? 64 : 4096;
  options.memo = flags & 8 ? qds::MemoKind::kFpt : qds::MemoKind::kDbt;
  std::unique_ptr<qds::DbfTable> table;
  Try([&] { table = qds::DbfTable::Open(path, options); });
  if (!table) return 0;

  uint32_t count = table->RecordCount();
  if (uint64_t{count} * table->RecordLength() > split) abort();  // counted records must be in the file
  for (uint32_t r = 1; r <= count; ++r) {
    Try([&] {
      std::string record(table->ReadRecord(r));
      for (uint32_t f = 1; f <= table->FieldCount(); ++f) Try([&] { table->DecodeField(f, record); });
    });
  }
  Try([&] {
    uint32_t r = count > 0 ? 1 + flags % count : table->Append();
    std::string record(table->ReadRecord(r));
    for (uint32_t f = 1; f <= table->FieldCount(); ++f) {
      Try([&] { table->EncodeField(f, ValueFor(table->Fields()[f - 1], static_cast<uint8_t>(flags + f)), record); });
    }
    table->WriteRecord(r, record);
    for (uint32_t f = 1; f <= table->FieldCount(); ++f) Try([&] { table->DecodeField(f, table->ReadRecord(r)); });
  });
  Try([&] {
    if (table->LockHeader()) {
      uint32_t r = table->Append();
      table->UnlockHeader();
      table->ReadRecord(r);
    }
  });
  Try([&] { table->Commit(); });
  table.reset();
  return 0;
}
