/*
 * Stores tables as DBF files: a header with field descriptors, then fixed-length records whose
 * fields are converted to and from Usual values. Create writes an empty table; Open checks the
 * header and builds the Impl that the other methods share. A caller reads a record, decodes or
 * encodes fields in its own copy and writes the copy back. An exclusive table reads through a page
 * cache and gathers appended records in memory until a flush, while a shared one goes to the file
 * each time and relies on the caller's locks. Commit brings the header up to date, and the
 * destructor calls it too.
 */
#include "host/workarea/dbf_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "host/runtime/date_functions.h"
#include "host/runtime/error.h"
#include "host/runtime/number_format.h"
#include "host/workarea/os_file.h"

namespace qds {

namespace {

constexpr uint32_t kFileHeader = 32;
constexpr uint32_t kDescriptor = 32;
constexpr char kTerminator = 0x0D;
constexpr char kEndOfFile = 0x1A;
// One byte that no lock scheme uses: write-locked by an exclusive opening,
// read-locked by a shared one, so that the two keep each other out.
constexpr uint64_t kOpenModeLock = 0x7FFFFFFF;
// Pages of the record cache hold whole records, about this many bytes: small
// enough that a read of one record in a random place copies little more.
constexpr size_t kPageBytes = 4 * 1024;
constexpr uint32_t kNoPage = UINT32_MAX;

// Numbers in the header are little-endian; building them byte by byte gives the same result on any
// host.
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, because shifting it as an int could reach
// the sign bit.
uint32_t Get32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
// Keeps the low 16 bits and drops the rest without notice, which Put32 relies on. Create therefore
// checks its header and record lengths against 65535 beforehand.
void Put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// These versions may hold a memo block number as 4 binary bytes instead of 10 digits, and their
// memo file has the FPT layout.
bool FoxVersion(uint8_t v) { return v == 0x30 || v == 0x31; }
bool KnownVersion(uint8_t v) { return v == 0x03 || v == 0x83 || v == 0xF5 || FoxVersion(v); }

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Strips spaces only, not tabs or null bytes. The result points into the argument, so it must not
// outlive it.
std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Makes a type or version byte readable in an error text: a printable one is quoted, another is
// shown in hex, such as 0x00.
std::string TypeText(unsigned char t) {
  if (std::isprint(t)) return std::string("\"") + static_cast<char>(t) + "\"";
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", t);
  return buf;
}

// The memo file beside `table`: its extension replaced by the layout's, in
// the case of the table's own extension unless only the other case exists.
std::string MemoPath(const std::string& table, MemoKind kind) {
  std::filesystem::path p(table);
  std::string ext = MemoFile::Extension(kind);
  std::string tableExt = p.extension().string();
  // The last letter of the table's extension decides the case; a table without an extension counts
  // as lower case.
  bool upper = !tableExt.empty() && std::isupper(static_cast<unsigned char>(tableExt.back()));
  std::filesystem::path preferred = p, other = p;
  preferred.replace_extension(upper ? Upper(ext) : ext);
  other.replace_extension(upper ? ext : Upper(ext));
  std::error_code ec;
  // With the error code overload a failed lookup counts as "not there" instead of throwing. When
  // neither file exists the preferred name wins, and that is the name Create gives a new memo
  // file.
  bool useOther = !std::filesystem::exists(preferred, ec) && std::filesystem::exists(other, ec);
  return (useOther ? other : preferred).string();
}

// The field's length check on opening; Create allows N and F only up to 20.
const char* BadLength(const DbfField& f, bool foxMemo) {
  // Returns null when the length fits, otherwise words that complete "needs ..." in the caller's
  // message.
  switch (f.type) {
    case 'C': return f.length >= 1 ? nullptr : "a length of 1 to 254";
    case 'N':
    case 'F':
      if (f.length < 1 || f.length > 32) return "a length of 1 to 32";
      // A field of length 5 may have up to 4 decimals; 5 would leave no place for the point.
      return f.decimals < f.length ? nullptr : "decimals below its length";
    case 'D': return f.length == 8 ? nullptr : "a length of 8";
    case 'L': return f.length == 1 ? nullptr : "a length of 1";
    // Ten bytes hold the block number as text. Four bytes hold it in binary, which is accepted
    // only for the versions that FoxVersion names.
    case 'M': return f.length == 10 || (foxMemo && f.length == 4) ? nullptr : "a length of 10";
    default: return "a known type";
  }
}

}  // namespace

// Record n locks byte 1000000000 + n. The file lock spans 1000000001 to 2000000000, so it covers
// records 1 to 1000000000 but not the header byte just below, and the header can be locked
// separately.
LockLayout LockLayout::Ntx() {
  LockLayout l;
  l.recordBase = RecordBase::kUp;
  l.base = 1000000000;
  l.fileStart = 1000000001;
  l.fileLength = 1000000000;
  l.header = 1000000000;
  return l;
}

// Record locks run downwards: record 1 is at 0x7FFFFFFD, the last byte of the file range, and
// record 0x07FFFFFF is at 0x77FFFFFF, its first. The header byte 0x7FFFFFFE lies just above the
// range and just below kOpenModeLock.
LockLayout LockLayout::CdxStructural() {
  LockLayout l;
  l.recordBase = RecordBase::kDown;
  l.base = 0x7FFFFFFE;
  l.fileStart = 0x7FFFFFFE - 0x07FFFFFF;
  l.fileLength = 0x07FFFFFF;
  l.header = 0x7FFFFFFE;
  return l;
}

// The lock follows the record's place in the file, not its number. With a header of 97 bytes and
// records of 11, record 3 starts at 119 and locks 0x40000000 + 119. A header has at least 33
// bytes, so no record falls on the header's lock byte.
LockLayout LockLayout::CdxPlain() {
  LockLayout l;
  l.recordBase = RecordBase::kUpFileOffset;
  l.base = 0x40000000;
  l.fileStart = 0x40000001;
  l.fileLength = 0x3FFFFFFD;
  l.header = 0x40000000;
  return l;
}

// Only kUpFileOffset uses the file offset; the other two layouts depend on the record number
// alone.
uint64_t LockLayout::RecordOffset(uint32_t recno, uint64_t recordFileOffset) const noexcept {
  switch (recordBase) {
    case RecordBase::kUp: return base + recno;
    case RecordBase::kDown: return base - recno;
    case RecordBase::kUpFileOffset: return base + recordFileOffset;
  }
  return base;
}

// Between calls, written is at most count and tail holds exactly the count - written records that
// the file lacks. In shared mode the two counts are equal and tail is empty.
struct DbfTable::Impl {
  std::string path;
  DbfOpenOptions options;
  OsFile file;
  // Null when the table has no memo field; Memo() then reports kNone.
  std::unique_ptr<MemoFile> memo;
  // Set by the caller's option, or by Open when the file holds fewer records than its header
  // counts.
  bool readOnly = false;
  uint8_t version = 0x03;
  uint8_t codePage = 0;
  uint8_t flags = 0;  // byte 28: 0x01 a structural index
  int32_t lastUpdate = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  std::vector<DbfField> fields;
  // An empty record: spaces throughout, the deletion flag in byte 0 included, except that 4-byte
  // memo fields hold binary zero.
  std::string blank;

  uint32_t count = 0;    // records counted
  uint32_t written = 0;  // records in the file; written+1..count wait in `tail`
  bool dirty = false;    // changed since the last Commit
  std::string tail;      // appended records not yet written (exclusive only)

  // The record cache (exclusive only): pages of `pageRecords` records, chosen
  // for eviction by the clock. A page holds the `valid` records read.
  struct Page {
    uint32_t number = kNoPage;
    // Can be less than pageRecords for the page at the end of the file; slots of the page from
    // this index on hold no usable bytes.
    uint32_t valid = 0;
    bool referenced = false;
    std::string data;
  };
  // Also the number of records that tail gathers before Append flushes it.
  uint32_t pageRecords = 1;
  std::vector<Page> pages;
  // Maps a page number to its index in pages. Victim, Load and DropCache must keep it in step with
  // Page::number.
  std::unordered_map<uint32_t, uint32_t> slotOf;
  uint32_t hand = 0;
  // The slot of the latest read, tried before the map because neighbouring records share a page.
  // It may be stale, so Cached compares the page number before using it.
  uint32_t lastSlot = 0;
  // Backs the view that ReadRecord returns in shared mode, so the next shared read overwrites it.
  std::string record;  // shared reads

  // Records locked through LockRecord, remembered so that UnlockFile can lock them again.
  std::set<uint32_t> recordLocks;

  // Record numbers start at 1. With a header of 97 bytes and records of 11, record 1 is at 97 and
  // record 3 at 119. RecordAt(count + 1) is the place of the end mark. Zero would wrap to a huge
  // offset, so callers check first.
  uint64_t RecordAt(uint32_t recno) const { return uint64_t{headerLength} + uint64_t{recno - 1} * recordLength; }
  // Does not return, so callers carry on after a failed check without a return of their own.
  [[noreturn]] void Fail(int genCode, const std::string& what) const {
    throw StorageError(genCode, 0, "table " + path + ": " + what);
  }
  void CheckWritable() const {
    if (readOnly) Fail(EG_READONLY, "the table is open read-only");
  }
  void CheckRecno(uint32_t recno) const {
    if (recno == 0 || recno > count) {
      Fail(EG_BOUND, "record " + std::to_string(recno) + " is outside 1.." + std::to_string(count));
    }
  }
  const DbfField& Field(uint32_t pos) const {
    if (pos == 0 || pos > fields.size()) Fail(EG_BOUND, "there is no field " + std::to_string(pos));
    return fields[pos - 1];
  }

  // Open has ensured a record length of at least 2, so the divisions are defined. With records of
  // 100 bytes and a cache of 1048576, a page gets 4096 / 100 = 40 records and there are 1048576 /
  // 4000 = 262 pages. A record longer than a page gets a page to itself, and the number of pages
  // stays within 1 to 65536.
  void InitCache() {
    pageRecords = static_cast<uint32_t>(std::max<size_t>(1, std::min(kPageBytes, options.cacheBytes) / recordLength));
    size_t n = std::max<size_t>(1, options.cacheBytes / (size_t{pageRecords} * recordLength));
    pages.assign(std::min<size_t>(n, 1 << 16), Page());
  }
  // Empties the slots but keeps their buffers for reuse. A stale lastSlot does no harm, since no
  // record's page number equals kNoPage.
  void DropCache() {
    for (Page& p : pages) p.number = kNoPage;
    slotOf.clear();
  }
  // A page used since the hand last passed loses its mark and is spared once. If all are marked,
  // the first turn clears them and the slot where the hand began is taken, so the loop ends. The
  // old page leaves slotOf here, before the slot gets a new number.
  uint32_t Victim() {
    for (;;) {
      Page& p = pages[hand];
      uint32_t slot = hand;
      hand = (hand + 1) % pages.size();
      if (p.number == kNoPage || !p.referenced) {
        if (p.number != kNoPage) slotOf.erase(p.number);
        p.number = kNoPage;
        return slot;
      }
      p.referenced = false;
    }
  }
  // Expects 1 <= recno <= written. With 40 records a page, record 85 is index 4 of page 2. The
  // view points into the page's buffer and holds only until that slot is loaded again.
  std::string_view Cached(uint32_t recno) {
    uint32_t number = (recno - 1) / pageRecords;
    uint32_t index = (recno - 1) % pageRecords;
    Page* page = &pages[lastSlot];
    if (page->number != number || index >= page->valid) {
      auto it = slotOf.find(number);
      // A page read while it was the file's last may hold fewer records than the file does after a
      // flush. An index beyond valid therefore reads the page again into the slot it already has,
      // instead of evicting another.
      if (it == slotOf.end() || index >= pages[it->second].valid) {
        uint32_t slot = it == slotOf.end() ? Victim() : it->second;
        Load(slot, number);
        lastSlot = slot;
      } else {
        lastSlot = it->second;
      }
      page = &pages[lastSlot];
      // Still short after a fresh load: the file itself ends before this record.
      if (index >= page->valid) {
        Fail(EG_READ, "record " + std::to_string(recno) + " lies beyond the end of the file");
      }
    }
    page->referenced = true;
    return std::string_view(page->data).substr(size_t{index} * recordLength, recordLength);
  }
  void Load(uint32_t slot, uint32_t number) {
    Page& p = pages[slot];
    uint32_t first = number * pageRecords + 1;
    // Limits the last page to the records in the file. The subtraction is sound only because the
    // page's first record is at most written, which ReadRecord ensures by serving later ones from
    // tail.
    uint32_t n = std::min(pageRecords, written - first + 1);
    p.data.resize(size_t{pageRecords} * recordLength);
    p.number = kNoPage;
    size_t got = file.ReadAt(RecordAt(first), p.data.data(), size_t{n} * recordLength);
    // A record cut short at the end of the file is not counted, so Cached reports it instead of
    // returning part of it.
    p.valid = static_cast<uint32_t>(got / recordLength);
    p.number = number;
    p.referenced = true;
    slotOf[number] = slot;
  }
  // Keeps a cached copy equal to what WriteRecord has just put in the file; otherwise later reads
  // would return the old bytes. A page that is not cached is left alone and will be read when
  // needed.
  void UpdateCached(uint32_t recno, std::string_view bytes) {
    auto it = slotOf.find((recno - 1) / pageRecords);
    if (it == slotOf.end()) return;
    Page& p = pages[it->second];
    uint32_t index = (recno - 1) % pageRecords;
    if (index < p.valid) std::memcpy(p.data.data() + size_t{index} * recordLength, bytes.data(), bytes.size());
  }

  // Writes the waiting records and a new end mark in one go, the first record replacing the old
  // end mark. The header's count is left to Commit: until then Open would treat these records as
  // uncounted and cut them off.
  void FlushTail() {
    if (tail.empty()) return;
    tail.push_back(kEndOfFile);
    file.WriteAt(RecordAt(written + 1), tail.data(), tail.size());
    tail.clear();
    written = count;
  }
  void WriteCount() {
    unsigned char b[4];
    Put32(b, count);
    file.WriteAt(4, b, 4);
  }
  // Reads the count from the file, because in shared mode another process may have appended since.
  uint32_t ReadCount() const {
    unsigned char b[4] = {};
    if (file.ReadAt(4, b, 4) != 4) Fail(EG_READ, "the header is cut short");
    return Get32(b);
  }
  // Takes the present count. At UINT32_MAX the next number would wrap to 0, so that is tested
  // first; the other limit refuses a new record that would start beyond 2^40 bytes.
  void CheckRoom(uint32_t records) const {
    if (records == UINT32_MAX || RecordAt(records + 1) > (uint64_t{1} << 40)) {
      Fail(EG_LIMIT, "the table cannot grow beyond " + std::to_string(records) + " records");
    }
  }
};

// ---- Create ----

void DbfTable::Create(const std::string& path, const std::vector<DbfField>& fieldsIn, MemoKind memo) {
  // Throws each time it is called. The structure is checked in full before any file is made, so a
  // bad one leaves nothing on disk.
  auto bad = [&](const std::string& what) { throw StorageError(EG_ARG, 0, "cannot create " + path + ": " + what); };
  if (fieldsIn.empty()) bad("a table needs at least one field");
  // The header length is a 16-bit number: (65535 - 32 - 1) / 32 allows 2046 fields, which makes a
  // header of 65505 bytes.
  if (fieldsIn.size() > (65535 - kFileHeader - 1) / kDescriptor) bad("too many fields");
  std::vector<DbfField> fields;
  std::set<std::string> names;
  // Byte 0 of a record is the deletion flag, so fields start at 1. A C field of 10 and an N field
  // of 8 get offsets 1 and 11, and the record length becomes 19.
  uint32_t offset = 1;
  bool hasMemo = false;
  for (const DbfField& in : fieldsIn) {
    DbfField f = in;
    f.name = Upper(Trim(in.name));
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(in.type)));
    if (f.name.empty() || f.name.size() > 10 || !std::all_of(f.name.begin(), f.name.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        })) {
      bad("field name \"" + in.name + "\" is not 1 to 10 letters, digits or _");
    }
    // Names are compared after trimming and upper-casing, so "name " and "NAME" count as the same
    // field.
    if (!names.insert(f.name).second) bad("field name " + f.name + " appears twice");
    if (std::string_view("CNFDLM").find(f.type) == std::string_view::npos) {
      bad("field " + f.name + " has the unknown type " + TypeText(static_cast<unsigned char>(in.type)));
    }
    bool numeric = f.type == 'N' || f.type == 'F';
    if (!numeric) f.decimals = 0;
    // New fields get tighter limits than existing ones: BadLength alone would let a number have 32
    // bytes and would set no upper limit for C.
    const char* need = f.type == 'C' && f.length > 254 ? "a length of 1 to 254"
                       : numeric && f.length > 20      ? "a length of 1 to 20"
                                                       : BadLength(f, false);
    if (need) bad("field " + f.name + " needs " + need);
    hasMemo |= f.type == 'M';
    f.offset = offset;
    offset += f.length;
    fields.push_back(std::move(f));
  }
  // By now offset is the whole record length, flag included, and it has to fit the header's 16-bit
  // field.
  if (offset > 65535) bad("the record is longer than 65535 bytes");
  if (hasMemo && memo == MemoKind::kNone) bad("a memo field needs a memo layout");

  // Two fields give 32 + 64 + 1 = 97 bytes, the last one for the terminator.
  uint32_t headerLength = kFileHeader + kDescriptor * static_cast<uint32_t>(fields.size()) + 1;
  std::string header(headerLength, '\0');
  auto* h = reinterpret_cast<unsigned char*>(header.data());
  // Open chooses the memo layout from this byte, so it must agree with the memo file created
  // below.
  h[0] = !hasMemo ? 0x03 : memo == MemoKind::kFpt ? 0xF5 : 0x83;
  int y, m, d;
  YMDFromJulian(Today(), y, m, d);
  // The year is stored as its distance from 1900, so 2024 becomes 124.
  h[1] = static_cast<unsigned char>(y - 1900);
  h[2] = static_cast<unsigned char>(m);
  h[3] = static_cast<unsigned char>(d);
  Put16(h + 8, headerLength);
  Put16(h + 10, offset);
  for (size_t i = 0; i < fields.size(); ++i) {
    unsigned char* fd = h + kFileHeader + kDescriptor * i;
    // A name has at most 10 bytes and the header is filled with nulls, so the name stays
    // null-terminated within its 11 bytes.
    std::memcpy(fd, fields[i].name.data(), fields[i].name.size());
    fd[11] = static_cast<unsigned char>(fields[i].type);
    fd[16] = fields[i].length;
    fd[17] = fields[i].decimals;
  }
  header[headerLength - 1] = kTerminator;
  // An empty table is thus one byte longer than its header, the size that Open expects for a count
  // of 0.
  header.push_back(kEndOfFile);
  OsFile file = OsFile::Create(path);
  file.WriteAt(0, header.data(), header.size());
  if (hasMemo) MemoFile::Create(MemoPath(path, memo), memo);
}

// ---- Open ----

DbfTable::DbfTable(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DbfTable::~DbfTable() {
  try {
    if (!impl_->readOnly) Commit();
  } catch (const StorageError&) {
    // Closing cannot report; callers that care Commit first.
  }
}

// The open-mode lock is taken before anything is read, since the repair further down may cut the
// file. The header is then read twice, first its fixed part to learn the length and then the
// whole. The field checks here are what later lets DecodeField and EncodeField index a record
// without checks of their own.
std::unique_ptr<DbfTable> DbfTable::Open(const std::string& path, const DbfOpenOptions& options) {
  auto impl = std::make_unique<Impl>();
  Impl& t = *impl;
  t.path = path;
  t.options = options;
  t.readOnly = options.readOnly;
  // An exclusive opening needs a writable descriptor for its write lock, even
  // when it will not write.
  if (options.readOnly && !options.shared) {
    // A file that cannot be opened for writing is still opened for reading, and the lock below is
    // then a read lock.
    try {
      t.file = OsFile::Open(path, true);
    } catch (const StorageError&) {
      t.file = OsFile::Open(path, false);
    }
  } else {
    t.file = OsFile::Open(path, !options.readOnly);
  }
  // A write lock needs a writable descriptor. Without one the read lock still keeps out a process
  // that wants the write lock.
  bool exclusiveLock = !options.shared && t.file.Writable();
  if (!t.file.TryLock(kOpenModeLock, 1, exclusiveLock)) {
    throw StorageError(EG_SHARED, 0,
                       "table " + path +
                           (options.shared ? " is open exclusively in another process"
                                           : " is open in another process and cannot be opened exclusively"));
  }
  auto corrupt = [&](const std::string& what) { t.Fail(EG_CORRUPTION, "the file is damaged: " + what); };

  unsigned char fixed[kFileHeader];
  if (t.file.ReadAt(0, fixed, kFileHeader) < kFileHeader) corrupt("its header is cut short");
  t.version = fixed[0];
  if (!KnownVersion(t.version)) corrupt("unknown version byte " + TypeText(t.version));
  // Years are counted from 1900; writers that count from 2000 (a byte below
  // 80) are read as such.
  t.lastUpdate = JulianFromYMD(fixed[1] + (fixed[1] < 80 ? 2000 : 1900), fixed[2], fixed[3]);
  uint32_t headerCount = Get32(fixed + 4);
  t.headerLength = Get16(fixed + 8);
  t.recordLength = Get16(fixed + 10);
  t.codePage = fixed[29];
  t.flags = fixed[28];
  uint64_t size = t.file.Size();
  // The shortest header is the fixed part and a terminator; further down, the field loop relies on
  // this bound.
  if (t.headerLength < kFileHeader + 1) corrupt("header length " + std::to_string(t.headerLength) + " is too short");
  if (t.headerLength > size) corrupt("header length " + std::to_string(t.headerLength) + " runs past the file");
  if (t.recordLength < 2) corrupt("record length " + std::to_string(t.recordLength) + " is too short");

  std::string header(t.headerLength, '\0');
  if (t.file.ReadAt(0, header.data(), header.size()) < header.size()) corrupt("its header is cut short");
  const auto* h = reinterpret_cast<const unsigned char*>(header.data());
  uint32_t pos = kFileHeader;
  uint32_t offset = 1;
  bool hasMemo = false;
  // The length is checked before each byte is looked at and again before a whole descriptor is
  // used. Bytes between the terminator and the end of the header are ignored.
  for (;; pos += kDescriptor) {
    if (pos >= t.headerLength) corrupt("the field descriptors have no terminator");
    if (h[pos] == kTerminator) break;
    if (pos + kDescriptor > t.headerLength) corrupt("the field descriptors run past the header length");
    const unsigned char* fd = h + pos;
    DbfField f;
    // A name ends at the first null byte; if all 11 bytes are filled, only the first 10 are kept.
    size_t nameLength = 0;
    while (nameLength < 11 && fd[nameLength] != 0) ++nameLength;
    f.name = Upper(Trim(std::string_view(reinterpret_cast<const char*>(fd), std::min<size_t>(nameLength, 10))));
    if (f.name.empty()) corrupt("field " + std::to_string(t.fields.size() + 1) + " has no name");
    f.type = static_cast<char>(fd[11]);
    f.length = fd[16];
    f.decimals = fd[17];
    if (std::string_view("CNFDLM").find(f.type) == std::string_view::npos || f.type == '\0') {
      t.Fail(EG_DATATYPE, "field " + f.name + " has the type " + TypeText(fd[11]) + ", which is not supported");
    }
    if (const char* need = BadLength(f, FoxVersion(t.version))) {
      corrupt("field " + f.name + " has length " + std::to_string(f.length) + " and " + std::to_string(f.decimals) +
              " decimals; its type needs " + need);
    }
    if (f.type != 'N' && f.type != 'F') f.decimals = 0;
    f.offset = offset;
    offset += f.length;
    // Fields may end before the record does, but not after it, so every field's bytes lie inside a
    // record.
    if (offset > t.recordLength) corrupt("field " + f.name + " runs past the record length");
    hasMemo |= f.type == 'M';
    t.fields.push_back(std::move(f));
  }
  if (t.fields.empty()) corrupt("it has no fields");
  t.blank.assign(t.recordLength, ' ');
  // These fields hold a binary number, for which four spaces would be a block number and not zero.
  for (const DbfField& f : t.fields) {
    if (f.type == 'M' && f.length == 4) t.blank.replace(f.offset, 4, 4, '\0');
  }

  // Records: the header's count, held to the whole records in the file.
  uint64_t whole = size > t.headerLength ? (size - t.headerLength) / t.recordLength : 0;
  if (headerCount > whole) {
    t.count = static_cast<uint32_t>(whole);
    t.readOnly = true;  // the records beyond are lost; keep the file as it is
  } else {
    t.count = headerCount;
    uint64_t end = t.RecordAt(t.count + 1);
    // Only an exclusive, writable opening may repair the file. With 2 counted records end is 119
    // and the right size 120; a size of 131 means a third, uncounted record, which is cut. A file
    // that merely lacks its end mark gets one.
    if (size != end + 1 && !options.shared && !t.readOnly) {
      // A writer died between writing records and counting them (or while
      // writing one): cut back to the counted records and their end mark.
      t.file.Truncate(end);
      t.file.WriteAt(end, &kEndOfFile, 1);
    }
  }
  t.written = t.count;

  if (hasMemo) {
    // The version byte decides except for 0x03, where the caller's option does, with DBT as the
    // default.
    MemoKind kind = t.version == 0x83 ? MemoKind::kDbt
                    : t.version == 0xF5 || FoxVersion(t.version)
                        ? MemoKind::kFpt
                        : (options.memo == MemoKind::kNone ? MemoKind::kDbt : options.memo);
    // Opened after the records were checked, so a table that became read-only above opens its memo
    // file read-only as well.
    t.memo = MemoFile::Open(MemoPath(path, kind), kind, !t.readOnly, options.shared);
  }
  // A shared table has no cache, because other processes could change records behind it.
  if (!options.shared) t.InitCache();
  return std::unique_ptr<DbfTable>(new DbfTable(std::move(impl)));
}

// ---- Structure ----

const std::vector<DbfField>& DbfTable::Fields() const noexcept { return impl_->fields; }
uint32_t DbfTable::FieldCount() const noexcept { return static_cast<uint32_t>(impl_->fields.size()); }
// Returns a position from 1, or 0 when there is no such field. Open stored the names in upper
// case, so only the argument is converted.
uint32_t DbfTable::FieldPos(std::string_view name) const noexcept {
  std::string_view n = Trim(name);
  for (size_t i = 0; i < impl_->fields.size(); ++i) {
    const std::string& f = impl_->fields[i].name;
    if (f.size() == n.size() && std::equal(f.begin(), f.end(), n.begin(), [](char a, char b) {
          return a == std::toupper(static_cast<unsigned char>(b));
        })) {
      return static_cast<uint32_t>(i + 1);
    }
  }
  return 0;
}
const std::string& DbfTable::Path() const noexcept { return impl_->path; }
uint8_t DbfTable::Version() const noexcept { return impl_->version; }
uint8_t DbfTable::CodePage() const noexcept { return impl_->codePage; }

bool DbfTable::HasStructuralIndex() const noexcept { return (impl_->flags & 0x01) != 0; }

// Goes to the file at once rather than waiting for Commit. The copy in memory changes only after
// the write has succeeded.
void DbfTable::SetStructuralIndex(bool on) {
  Impl& t = *impl_;
  t.CheckWritable();
  const uint8_t flags = on ? (t.flags | 0x01) : (t.flags & ~0x01);
  if (flags == t.flags) return;
  t.file.WriteAt(28, &flags, 1);
  t.flags = flags;
}
int32_t DbfTable::LastUpdate() const noexcept { return impl_->lastUpdate; }
uint16_t DbfTable::HeaderLength() const noexcept { return impl_->headerLength; }
uint16_t DbfTable::RecordLength() const noexcept { return impl_->recordLength; }
bool DbfTable::ReadOnly() const noexcept { return impl_->readOnly; }
bool DbfTable::Shared() const noexcept { return impl_->options.shared; }
MemoKind DbfTable::Memo() const noexcept { return impl_->memo ? impl_->memo->Kind() : MemoKind::kNone; }

// ---- Records ----

uint32_t DbfTable::RecordCount() const noexcept { return impl_->count; }

// In exclusive mode the count in memory is the right one, as the header may not yet include
// appended records; only a shared table asks the file.
uint32_t DbfTable::RefreshCount() {
  Impl& t = *impl_;
  if (t.options.shared) t.count = t.written = t.ReadCount();
  return t.count;
}

// The view points into tail, a cache page or the shared read buffer, so a later read, append,
// flush or cut can invalidate it. Copy the bytes before changing them.
std::string_view DbfTable::ReadRecord(uint32_t recno) {
  Impl& t = *impl_;
  t.CheckRecno(recno);
  // Not yet in the file: with 100 records written, record 103 starts two record lengths into tail.
  if (recno > t.written)
    return std::string_view(t.tail).substr(size_t{recno - t.written - 1} * t.recordLength, t.recordLength);
  if (!t.options.shared) return t.Cached(recno);
  t.record.resize(t.recordLength);
  if (t.file.ReadAt(t.RecordAt(recno), t.record.data(), t.recordLength) < t.recordLength) {
    t.Fail(EG_READ, "record " + std::to_string(recno) + " lies beyond the end of the file");
  }
  return t.record;
}

// Takes no lock itself; in shared mode the caller has to hold one. A record still in tail is
// changed in memory only, others go straight to the file.
void DbfTable::WriteRecord(uint32_t recno, std::string_view bytes) {
  Impl& t = *impl_;
  t.CheckWritable();
  t.CheckRecno(recno);
  if (bytes.size() != t.recordLength) {
    t.Fail(EG_ARG, "a record has " + std::to_string(t.recordLength) + " bytes, not " + std::to_string(bytes.size()));
  }
  t.dirty = true;
  if (recno > t.written) {
    std::memcpy(t.tail.data() + size_t{recno - t.written - 1} * t.recordLength, bytes.data(), bytes.size());
    return;
  }
  t.file.WriteAt(t.RecordAt(recno), bytes.data(), bytes.size());
  if (!t.options.shared) t.UpdateCached(recno, bytes);
}

uint32_t DbfTable::Append() {
  Impl& t = *impl_;
  t.CheckWritable();
  if (t.options.shared) {
    // Another process may have appended, so the count is read afresh. The caller must hold the
    // header lock from here until the count is written, or two processes could claim the same
    // record number.
    uint32_t count = t.ReadCount();
    t.CheckRoom(count);
    std::string bytes = t.blank;
    bytes.push_back(kEndOfFile);
    // The record goes in before the count: if the process dies in between, the file has an
    // uncounted record rather than a count without its record.
    t.file.WriteAt(t.RecordAt(count + 1), bytes.data(), bytes.size());
    t.count = t.written = count + 1;
    t.WriteCount();
  } else {
    t.CheckRoom(t.count);
    // The flush comes before the new record is added, so tail holds at most one page of records.
    if (t.tail.size() >= size_t{t.pageRecords} * t.recordLength) t.FlushTail();
    t.tail += t.blank;
    ++t.count;
  }
  t.dirty = true;
  return t.count;
}

// Cuts to the first count records. Needs exclusive use, since other processes would go on with the
// old count.
void DbfTable::Truncate(uint32_t count) {
  Impl& t = *impl_;
  t.CheckWritable();
  if (t.options.shared) t.Fail(EG_SHARED, "the table must be open exclusively to be cut");
  if (count > t.count)
    t.Fail(EG_BOUND, "cannot cut to " + std::to_string(count) + " records, it has " + std::to_string(t.count));
  t.dirty = true;
  // The cut falls among records not yet written, so only memory changes: with 100 written and 105
  // counted, a cut to 102 leaves 2 records in tail.
  if (count >= t.written) {
    t.tail.resize(size_t{count - t.written} * t.recordLength);
    t.count = count;
    return;
  }
  // The cut reaches into the file, so nothing waiting in tail survives, and cached pages may hold
  // records that no longer exist.
  t.tail.clear();
  t.count = t.written = count;
  t.DropCache();
  // The smaller count first: a process killed in between leaves a file longer
  // than its count, which opens whole.
  t.WriteCount();
  t.file.Truncate(t.RecordAt(count + 1));
  t.file.WriteAt(t.RecordAt(count + 1), &kEndOfFile, 1);
}

// Flushes first, so that the header does not count records the file lacks. Does nothing on a
// read-only table, which keeps a damaged file as it was found.
void DbfTable::Commit() {
  Impl& t = *impl_;
  if (t.readOnly) return;
  t.FlushTail();
  if (!t.dirty) return;
  // Header bytes 1 to 7 in one write: three for the date, four for the count.
  unsigned char b[7];
  int32_t today = Today();
  int y, m, d;
  YMDFromJulian(today, y, m, d);
  b[0] = static_cast<unsigned char>(y - 1900);
  b[1] = static_cast<unsigned char>(m);
  b[2] = static_cast<unsigned char>(d);
  Put32(b + 3, t.count);
  // Shared: each Append wrote the count under the header lock; this process's
  // count may be behind another's, so only the date is written.
  t.file.WriteAt(1, b, t.options.shared ? 3 : 7);
  t.lastUpdate = today;
  t.dirty = false;
}

// ---- Values ----

namespace {

// Plain decimals ("-123.45") of up to 15 digits: the digits as an integer,
// divided by a power of ten. Both are exact doubles, so the one division
// rounds correctly, as a full parse would. FALSE for anything else.
bool PlainDecimal(std::string_view text, double& v, bool& integral) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0;
  bool negative = !text.empty() && text[0] == '-';
  i += negative;
  int64_t mantissa = 0;
  int digits = 0, decimals = -1;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + (c - '0');
      // Leading zeros count too. Fifteen digits stay below 2^53, up to which a double holds every
      // integer; a sixteenth leaves the text to the full parser.
      if (++digits > 15) return false;
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return false;
    }
  }
  // Empty text, a lone "-" and a lone "." have no digits.
  if (digits == 0) return false;
  integral = decimals < 0;
  // For "-123.45" the mantissa is 12345 with 2 decimals, giving -12345 / 100.
  v = static_cast<double>(negative ? -mantissa : mantissa);
  if (decimals > 0) v /= kPow10[decimals];
  return true;
}

Usual DecodeNumber(const DbfField& f, std::string_view bytes) {
  std::string_view text = Trim(bytes);
  // Neither PlainDecimal nor from_chars accepts a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  bool integral = true;
  if (!PlainDecimal(text, v, integral)) {
    // Handles longer numbers, exponents and stray text. It takes the leading part that is a
    // number, so "12abc" gives 12, while a blank field gives 0.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc()) v = 0;
    integral = std::string_view(text.data(), end - text.data()).find_first_of(".eE") == std::string_view::npos;
  }
  // Only a field without decimals yields a Long: "42" does in a field of 5,0 but becomes a Float
  // in one of 8,2. So does 3000000000, which exceeds 32 bits.
  if (f.decimals == 0 && integral && v >= INT32_MIN && v <= INT32_MAX) return Usual::Long(static_cast<int32_t>(v));
  return Usual::Float(v, f.length, f.decimals);
}

}  // namespace

// Works on the bytes passed in, not on the stored record; only memo text is fetched from a file.
Usual DbfTable::DecodeField(uint32_t pos, std::string_view record) {
  Impl& t = *impl_;
  const DbfField& f = t.Field(pos);
  if (record.size() < t.recordLength) t.Fail(EG_ARG, "a record has " + std::to_string(t.recordLength) + " bytes");
  std::string_view bytes = record.substr(f.offset, f.length);
  switch (f.type) {
    case 'C': return Usual(bytes);
    case 'N':
    case 'F': return DecodeNumber(f, bytes);
    case 'D': return Usual::Date(SToD(bytes));
    // Any other byte, a space or "?" included, reads as false.
    case 'L': return Usual(bytes[0] == 'T' || bytes[0] == 't' || bytes[0] == 'Y' || bytes[0] == 'y');
    default: break;
  }
  // Only M gets here, since Open refuses other types. Block 0 means no text.
  uint32_t block = 0;
  if (f.length == 4) {
    // Four spaces, as in a record blanked without regard to types, count as no memo.
    if (bytes != "    ") block = Get32(reinterpret_cast<const unsigned char*>(bytes.data()));
  } else {
    std::string_view digits = Trim(bytes);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), block);
    // An all-blank field also gives an error code, but it means no memo. Digits followed by other
    // text are caught by the next check.
    if (ec != std::errc() && !digits.empty()) {
      t.Fail(EG_CORRUPTION, "field " + f.name + " holds no memo block number: \"" + std::string(bytes) + "\"");
    }
    if (end != digits.data() + digits.size())
      t.Fail(EG_CORRUPTION, "field " + f.name + " holds a bad memo block number");
  }
  if (block == 0) return Usual("");
  return Usual(t.memo->Read(block));
}

// Changes only the caller's buffer, which WriteRecord must then store. Memo text is the exception:
// it is written to the memo file at once and the buffer receives its block number.
void DbfTable::EncodeField(uint32_t pos, const Usual& value, std::string& record) {
  Impl& t = *impl_;
  const DbfField& f = t.Field(pos);
  if (record.size() != t.recordLength) t.Fail(EG_ARG, "a record has " + std::to_string(t.recordLength) + " bytes");
  char* out = record.data() + f.offset;
  auto wrongType = [&](const char* needs) {
    t.Fail(EG_DATATYPE, "field " + f.name + " takes " + needs + ", not " + TypeName(value.Type()));
  };
  // NIL blanks the field, so it reads back as spaces, 0, false or empty text according to its
  // type.
  if (value.IsNil()) {
    if (f.type == 'M' && f.length == 4) {
      std::memset(out, 0, 4);
    } else {
      std::memset(out, ' ', f.length);
    }
    return;
  }
  switch (f.type) {
    case 'C': {
      if (!value.IsString()) wrongType("a STRING");
      std::string_view s = value.AsString();
      // Longer text is cut to the field without an error; shorter text is padded with spaces.
      size_t n = std::min<size_t>(s.size(), f.length);
      if (n > 0) std::memcpy(out, s.data(), n);
      std::memset(out + n, ' ', f.length - n);
      return;
    }
    case 'N':
    case 'F': {
      if (!value.IsNumeric()) wrongType("a number");
      if (!std::isfinite(value.AsDouble())) t.Fail(EG_DATAWIDTH, "field " + f.name + " cannot hold an infinite number");
      std::string s = Str(value, f.length, f.decimals);
      // A number too large shows up as asterisks or as text of the wrong width. It is refused, so
      // the caller's record keeps its old value.
      if (s.size() != f.length || s.find('*') != std::string::npos) {
        t.Fail(EG_DATAWIDTH, "the number " + std::string(Trim(Str(value))) + " does not fit field " + f.name + " (" +
                                 std::to_string(f.length) + ", " + std::to_string(f.decimals) + ")");
      }
      // The file always takes a point, whatever SetDecimalSep says.
      for (char& c : s) {
        // With asterisks ruled out above, a character that is no space, minus or digit is taken
        // for the decimal separator.
        if (c != ' ' && c != '-' && !std::isdigit(static_cast<unsigned char>(c))) c = '.';
      }
      std::memcpy(out, s.data(), f.length);
      return;
    }
    case 'D': {
      if (!value.IsDate()) wrongType("a DATE");
      std::string s = DToS(value.AsDate());
      std::memcpy(out, s.data(), 8);
      return;
    }
    case 'L':
      if (!value.IsLogic()) wrongType("a LOGIC");
      *out = value.AsLogic() ? 'T' : 'F';
      return;
    default: break;
  }
  if (!value.IsString()) wrongType("a STRING");
  // Checked here because the memo file is written before WriteRecord gets a chance to refuse.
  t.CheckWritable();
  uint32_t old = 0;
  if (f.length == 4) {
    if (std::string_view(out, 4) != "    ") old = Get32(reinterpret_cast<const unsigned char*>(out));
  } else {
    std::string_view digits = Trim(std::string_view(out, f.length));
    // Text that is not entirely a number counts as no old block, where DecodeField would report an
    // error. This lets a damaged field be overwritten.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), old).ptr != digits.data() + digits.size())
      old = 0;
  }
  uint32_t block = t.memo->Write(old, value.AsString());
  t.dirty = true;
  if (f.length == 4) {
    Put32(reinterpret_cast<unsigned char*>(out), block);
  } else if (block == 0) {
    std::memset(out, ' ', f.length);
  } else {
    // Right-aligned, so block 123 is stored as seven spaces and "123". The largest 32-bit number
    // has 10 digits and just fits.
    std::string s = std::to_string(block);
    std::memset(out, ' ', f.length - s.size());
    std::memcpy(out + f.length - s.size(), s.data(), s.size());
  }
}

std::string DbfTable::BlankRecord() const { return impl_->blank; }

// ---- Locks ----

bool DbfTable::LockRecord(uint32_t recno) {
  Impl& t = *impl_;
  // An exclusive table needs no record locks, as the open-mode lock already keeps other processes
  // out.
  if (!t.options.shared) return true;
  // Returns false when the lock is not granted. A descriptor that cannot write asks for a read
  // lock instead of a write lock.
  if (!t.file.TryLock(t.options.locks.RecordOffset(recno, t.RecordAt(recno)), 1, t.file.Writable())) return false;
  t.recordLocks.insert(recno);
  return true;
}

void DbfTable::UnlockRecord(uint32_t recno) {
  Impl& t = *impl_;
  if (!t.options.shared) return;
  t.file.Unlock(t.options.locks.RecordOffset(recno, t.RecordAt(recno)), 1);
  t.recordLocks.erase(recno);
}

bool DbfTable::LockFile() {
  Impl& t = *impl_;
  if (!t.options.shared) return true;
  // One range over the bytes that the record locks use, so it also conflicts with a record lock
  // held by another process.
  return t.file.TryLock(t.options.locks.fileStart, t.options.locks.fileLength, t.file.Writable());
}

void DbfTable::UnlockFile() {
  Impl& t = *impl_;
  if (!t.options.shared) return;
  t.file.Unlock(t.options.locks.fileStart, t.options.locks.fileLength);
  // The file's range covers the record locks' bytes: take back the ones held.
  for (uint32_t recno : t.recordLocks) {
    t.file.TryLock(t.options.locks.RecordOffset(recno, t.RecordAt(recno)), 1, t.file.Writable());
  }
}

// In shared mode, hold this around Append, so that reading the count, writing the record and
// writing the new count act as one step.
bool DbfTable::LockHeader() {
  Impl& t = *impl_;
  if (!t.options.shared) return true;
  return t.file.TryLock(t.options.locks.header, 1, t.file.Writable());
}

void DbfTable::UnlockHeader() {
  Impl& t = *impl_;
  if (t.options.shared) t.file.Unlock(t.options.locks.header, 1);
}

}  // namespace qds
