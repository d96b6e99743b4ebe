// DbfTable: one table file in the dBase layout, with its memo file.
//
// The storage layer under the work areas. It knows the file layout (a 32-byte
// header, 32-byte field descriptors, a 0x0D terminator, fixed-width records
// led by a deletion flag, 0x1A after the last record), converts field bytes to
// and from values, and takes the byte-range locks of its driver's scheme. It
// knows nothing of navigation, filters or orders: the work area (work_area.h)
// builds those on top.
//
// Records are read through a page cache of fixed size, so opening a table of
// any size reads only its header and descriptors, and memory stays bounded
// while walking it. Opened shared, a table answers every read from the file
// (another process may have written), and RefreshCount re-reads the header's
// record count so that other processes' appends are seen.
//
// Durability: WriteRecord changes the file at once (and the cached page with
// it). An exclusive Append holds its new records in a buffer of one cache
// page, written in one write when the page fills and at Commit, Truncate and
// close; a shared Append writes the blank record and then the header's count
// at once, so that other processes see it. Memo texts go to the memo file at
// once. Commit writes the buffered records, then the header's count and date.
// A process killed after Commit returned loses nothing that was committed
// (Commit does not force the data to the disk: the kernel keeps it across the
// death of the process, not across a power cut). The record count in the
// header is written after the records it counts, so a table whose writer was
// killed opens with whole records only (see Open).
//
// Failures raise StorageError (storage_error.h), never a host error: the work-area
// layer turns them into the host's error objects. Single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/usual.h"
#include "host/workarea/memo_file.h"
#include "host/workarea/storage_error.h"

namespace qds {

// One field as its descriptor gives it. `type` is one of C N F D L M; F is
// read and written as N. `offset` is the field's offset within the record
// (the deletion flag is byte 0, so the first field is at 1).
struct DbfField {
  std::string name;  // upper case, 1..10 characters
  char type = 'C';
  uint8_t length = 0;
  uint8_t decimals = 0;
  uint32_t offset = 0;
};

// The byte offsets at which a driver locks a table, shared with other xBase
// programs. A record lock covers 1 byte at RecordOffset; the file lock covers
// [fileStart, fileStart + fileLength); the header (append) lock 1 byte at
// header.
struct LockLayout {
  enum class RecordBase : uint8_t {
    kUp,            // base + record number
    kDown,          // base - record number
    kUpFileOffset,  // base + the record's byte offset in the table file
  };
  RecordBase recordBase = RecordBase::kUp;
  uint64_t base = 0;
  uint64_t fileStart = 0;
  uint64_t fileLength = 0;
  uint64_t header = 0;

  static LockLayout Ntx();            // DBFNTX
  static LockLayout CdxStructural();  // DBFCDX on a table with a structural index
  static LockLayout CdxPlain();       // DBFCDX without one
  uint64_t RecordOffset(uint32_t recno, uint64_t recordFileOffset) const noexcept;
};

struct DbfOpenOptions {
  bool shared = false;              // FALSE: exclusive; other processes cannot open the table
  bool readOnly = false;            // writes raise EG_READONLY
  MemoKind memo = MemoKind::kNone;  // the driver's memo layout, used when the table has memo fields
  LockLayout locks = LockLayout::Ntx();
  size_t cacheBytes = 256 * 1024;  // record page cache
};

class DbfTable {
 public:
  // Creates the table file at `path` (an existing file is replaced) with
  // `fields` (offsets are computed; names are trimmed, upper-cased and checked: 1..10
  // letters, digits or "_", unique; C 1..254, N/F 1..20 with decimals below
  // the length, D 8, L 1, M 10) and, when a field is M, its memo file of
  // `memo` kind beside it. The version byte is 0x03, 0x83 (.dbt) or 0xF5
  // (.fpt). The file is closed again; Open it to use it. Raises StorageError
  // (EG_ARG for a bad structure, EG_CREATE when a file cannot be made).
  static void Create(const std::string& path, const std::vector<DbfField>& fields, MemoKind memo);

  // Opens the table at `path` (and its memo file, when it has memo fields:
  // ".dbt" for version 0x83, ".fpt" for 0xF5, 0x30 and 0x31, else by
  // options.memo). Versions 0x03, 0x83, 0xF5, 0x30 and 0x31 open. Raises
  // StorageError: EG_OPEN for a missing or unopenable file (the memo file
  // too), EG_SHARED for one open elsewhere in a mode that excludes this one,
  // EG_CORRUPTION for a damaged header or descriptors or an unknown version,
  // EG_DATATYPE naming a field type it does not know. The opening mode is a
  // lock on byte 0x7FFFFFFF, which no lock scheme uses: an exclusive opening
  // write-locks it (with a read-write descriptor even when read-only), a
  // shared one read-locks it; openings in this process count as others too.
  // A table whose file holds fewer whole records than its header counts
  // opens read-only with the whole records it has; one whose file holds more
  // (a writer killed between writing records and the count), or lacks the
  // end mark, opens with the header's count and, when writable and
  // exclusive, is cut back to it and given its end mark.
  static std::unique_ptr<DbfTable> Open(const std::string& path, const DbfOpenOptions& options);

  ~DbfTable();  // commits (when writable) and closes both files
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // ---- Structure ----
  const std::vector<DbfField>& Fields() const noexcept;
  uint32_t FieldCount() const noexcept;
  // 1-based position of the field named `name` (any case), 0 when none.
  uint32_t FieldPos(std::string_view name) const noexcept;
  const std::string& Path() const noexcept;
  uint8_t Version() const noexcept;
  uint8_t CodePage() const noexcept;  // byte 29, kept as found
  // Flag 0x01 of byte 28: the table has a structural index beside it. The
  // setter writes the byte at once; EG_READONLY when read-only.
  bool HasStructuralIndex() const noexcept;
  void SetStructuralIndex(bool on);
  // Julian day of bytes 1-3: the year counted from 1900, or from 2000 when
  // the byte is below 80 (as some writers count).
  int32_t LastUpdate() const noexcept;
  uint16_t HeaderLength() const noexcept;
  uint16_t RecordLength() const noexcept;
  bool ReadOnly() const noexcept;
  bool Shared() const noexcept;
  MemoKind Memo() const noexcept;

  // ---- Records ----
  // Records counted in the header, as last read or written by this process.
  uint32_t RecordCount() const noexcept;
  // Shared tables: re-reads the count from the header (another process may
  // have appended). Answers the count.
  uint32_t RefreshCount();

  // The raw bytes of record `recno` (1..RecordCount), deletion flag first;
  // valid until the next call on the table. Raises EG_BOUND outside the range,
  // EG_READ when the file cannot be read.
  std::string_view ReadRecord(uint32_t recno);
  // Writes the whole record (RecordLength bytes). EG_READONLY when read-only.
  void WriteRecord(uint32_t recno, std::string_view bytes);
  // Appends a blank record (blanks, deletion flag blank) and answers its
  // number. In shared mode the caller holds the header lock (LockHeader),
  // and the count is re-read first so that no other process's record is
  // overwritten; the new count is in the header when Append returns.
  // EG_LIMIT when the file would pass 2^40 bytes.
  uint32_t Append();
  // Cuts the table to `count` records (Zap: 0; Pack after moving records
  // down). Exclusive only: EG_SHARED otherwise.
  void Truncate(uint32_t count);
  // Writes the buffered appends, then the header's count and today's date,
  // when anything changed since the last Commit. Shared tables write only the
  // date: each Append wrote the count, and this process's may be behind
  // another's. Read-only tables do nothing.
  void Commit();

  // ---- Values ----
  // The value of field `pos` (1-based) in `record` (bytes from ReadRecord):
  // C a STRING of the field's width; N and F a LONG when it has no decimals
  // and fits, else a FLOAT with the field's length and decimals (blanks read
  // 0); D a DATE (blanks: the empty date); L a LOGIC (T t Y y are TRUE); M the
  // memo text as a STRING ("" when the block number is blank or 0). Raises
  // EG_CORRUPTION for a memo block beyond the memo file.
  Usual DecodeField(uint32_t pos, std::string_view record);
  // Writes `value` into field `pos` of `record` (RecordLength bytes): C
  // padded or cut to the width; N right-aligned with the field's decimals
  // (EG_DATAWIDTH when it does not fit); D "YYYYMMDD" or blanks; L "T"/"F";
  // M the text written to the memo file (reusing the field's blocks when it
  // fits) and its block number in the record; a record's memo blocks are its
  // own, so a record copied byte for byte from another must have its memos
  // written again as texts, or the two share (and overwrite) one memo. A .dbt
  // memo cannot hold the byte 0x1A (EG_DATATYPE). A value of the wrong kind
  // raises EG_DATATYPE; NIL writes the field blank.
  void EncodeField(uint32_t pos, const Usual& value, std::string& record);
  // A record of blanks (deletion flag blank), as Append writes.
  std::string BlankRecord() const;

  // ---- Locks (byte ranges at the layout's offsets, Linux open-file-description
  // locks, so that they hold across descriptors and conflict with other
  // programs' classic POSIX locks). Each answers FALSE when another process
  // holds a conflicting lock; none waits. Exclusive tables always succeed.
  // A read-only table takes read locks, which keep writers' locks out. The
  // file lock's range covers the record locks' bytes; UnlockFile keeps the
  // record locks taken with LockRecord.
  bool LockRecord(uint32_t recno);
  void UnlockRecord(uint32_t recno);
  bool LockFile();
  void UnlockFile();
  bool LockHeader();
  void UnlockHeader();

 private:
  struct Impl;
  explicit DbfTable(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qds
