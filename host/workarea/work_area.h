// WorkArea: the table open in one work area.
//
// A work area holds an open DbfTable with the driver it was opened through,
// and a cursor over it: the current record number, BoF, EoF and Found. The
// record at the cursor is kept in a record buffer; field writes, Delete and
// Recall change the buffer, which is written to the file when the record is
// left (any move), on Commit, on unlocking it and on Close. Past the last
// record stands the phantom record: number LastRec + 1, EoF, every field
// blank of its type, writes to it ignored.
//
// Navigation moves in the current order and skips records that are hidden:
// deleted ones while SetDeleted() is TRUE, and those the filter block answers
// FALSE for (evaluated with the area selected, as its field names read the
// area's fields). GoTop and GoBottom with nothing visible stand on the
// phantom record with BoF and EoF both TRUE; skipping past the end stands on
// the phantom record (EoF); skipping back past the beginning stands on the
// first visible record with BoF TRUE; Skip(0) writes the buffer and re-reads
// the record, keeping BoF and EoF; Goto goes to any record whatever its state
// (beyond the end: the phantom record). Every move clears Found.
//
// The current order is the controlling order among the open orders, or the
// natural (record-number) order when there is none; every step of
// navigation asks the four primitives FirstInOrder, LastInOrder, NextInOrder
// and PriorInOrder, so orders plug in there. Every change that reaches the
// file (a buffer written, an append) trades the record's old keys, computed
// from the file's bytes before the write, for its new ones in every open
// order (in exclusive use an appended record's blank keys go in only when
// the orders are read before its buffer is written); Pack and Zap rebuild
// the orders, and building an order gathers every record's key and writes
// them sorted. A driver with a structural index
// opens the table's one with the table (work_area_order.h, driver.h).
//
// Sharing. Opened shared, the area re-reads the header's record count where
// xBase programs do (GoBottom, a step past the last known record, LastRec,
// Append, a Goto beyond the known end) and re-reads the record on Skip(0),
// Goto and after locking it. Writes need the record locked (or the file);
// Append takes the header lock for the time of the append and locks the new
// record. Pack and Zap need exclusive use.
//
// Failures raise StorageError (dbf_table.h) with the host's generic code and
// a text naming the file; errors raised by the caller's blocks (filter, FOR,
// WHILE, eval) go through the error block. Single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/runtime/symbol.h"
#include "host/runtime/usual.h"
#include "host/workarea/dbf_table.h"
#include "host/workarea/driver.h"
#include "host/workarea/work_area_selection.h"

namespace qds {

// An open order of a work area: the records in key order. Built by a
// driver's index layout (work_area_order.h); the area asks it for the four
// steps of navigation, each answering a record number, 0 when there is none.
// An order that keeps entries also answers the key of the record in the
// area's buffer (none when the record is not in the order) and takes entries
// in and out; the area calls those around every change of a record. Seeking
// places the order on the first entry not before a key prefix (with `last`,
// the last not after it).
class WorkAreaOrder {
 public:
  virtual ~WorkAreaOrder() = default;
  virtual uint32_t First() = 0;
  virtual uint32_t Last() = 0;
  virtual uint32_t Next(uint32_t recno) = 0;
  virtual uint32_t Prior(uint32_t recno) = 0;

  virtual std::optional<std::string> BufferKey() { return std::nullopt; }
  virtual void InsertKey(std::string_view /*key*/, uint32_t /*recno*/) {}
  virtual void DeleteKey(std::string_view /*key*/, uint32_t /*recno*/) {}
  virtual void Clear() {}  // removes every entry
  // Building from every record (WorkArea::AddOrder, RebuildOrders):
  // BeginBuild on an empty order, BuildKey with the key of each record in
  // record number order, then EndBuild, after which the order holds what
  // InsertKey of each would have left. By default each key goes in as it comes.
  virtual void BeginBuild() {}
  virtual void BuildKey(std::string_view key, uint32_t recno) { InsertKey(key, recno); }
  virtual void EndBuild() {}
  virtual void Flush() {}  // writes what the order holds back
  virtual uint32_t Seek(std::string_view /*prefix*/, bool /*last*/) { return 0; }
  // TRUE when the entry the order answered last begins with `prefix`.
  virtual bool CursorMatches(std::string_view /*prefix*/) const noexcept { return false; }
};

// The scope of Locate and Eval: uFor and uWhile are blocks or NIL; nNext > 0
// visits at most that many records from the current one; a numeric uRecno
// visits that record only; lRest starts at the current record (else at the
// top, unless a WHILE or NEXT is given).
struct DbScope {
  Usual uFor;
  Usual uWhile;
  int64_t nNext = 0;
  Usual uRecno;
  bool lRest = false;
  bool lLast = false;  // VODBSetScope: the next seek lands on the last match
};

class WorkArea final : public WorkAreaCursor {
  struct Key {
    explicit Key() = default;
  };

 public:
  // Opens the table at `path` through `driver` for work area `area` (the
  // number the area selects while evaluating blocks) under `alias`, and goes
  // to the top. Raises StorageError.
  static std::shared_ptr<WorkArea> Open(const Driver& driver, const std::string& path, uint32_t area, Symbol alias,
                                        bool shared, bool readOnly);
  ~WorkArea() override;  // closes the files; a failure there is dropped (Close reports it)
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  // Writes the buffer, commits and releases the locks; the files close when
  // the object goes. Raises StorageError when a step fails.
  void Close();

  // ---- Identity ----
  uint32_t Number() const noexcept { return number_; }
  Symbol Alias() const noexcept { return alias_; }
  const Driver& TableDriver() const noexcept { return *driver_; }
  DbfTable& Table() noexcept { return *table_; }
  bool Shared() const noexcept { return table_->Shared(); }
  bool ReadOnly() const noexcept { return table_->ReadOnly(); }

  // ---- Cursor ----
  uint32_t RecNo() const noexcept { return recno_; }
  bool Eof() override { return eof_; }
  WorkArea* AsWorkArea() noexcept override { return this; }
  bool Bof() override { return bof_; }
  bool Found() const noexcept { return found_; }
  uint32_t LastRec();  // re-read from the header when shared
  // Changes whenever the cursor reads a record or goes to the phantom record
  // (every move, and the re-reads of locking), so that relations between
  // areas can tell that the area moved (work_area_relations.h).
  uint64_t Moves() const noexcept { return moves_; }
  bool Deleted() const noexcept { return record_[0] == '*'; }

  // ---- Navigation ----
  void GoTop();
  void GoBottom();
  void Skip(int64_t count);
  void Goto(int64_t recno);

  // ---- Fields ----
  uint32_t FieldCount() const noexcept { return table_->FieldCount(); }
  uint32_t FieldPos(std::string_view name) const noexcept { return table_->FieldPos(name); }
  // The field's value in the buffer. EG_BOUND outside 1..FieldCount.
  Usual FieldGet(uint32_t pos);
  // Writes the field into the buffer: EG_BOUND, EG_READONLY, EG_UNLOCKED
  // (shared without the record's lock), and the storage's EG_DATATYPE and
  // EG_DATAWIDTH. Ignored on the phantom record.
  void FieldPut(uint32_t pos, const Usual& value);
  // The current record's bytes as buffered (deletion flag first).
  std::string_view RecordBuffer() const noexcept { return record_; }
  bool BufferChanged() const noexcept { return dirty_; }

  // ---- Editing ----
  // Appends a blank record and goes to it; shared: `releaseLocks` releases
  // the record locks held first, and the new record is locked (unless the
  // file is). EG_APPENDLOCK, with nothing appended, when another process
  // holds the header lock or a lock covering the new record.
  void Append(bool releaseLocks);
  void Delete();  // marks the buffer deleted (nothing on the phantom record)
  void Recall();
  void Pack();    // removes deleted records, then goes to the top; EG_SHARED when shared
  void Zap();     // removes every record; EG_SHARED when shared
  void Commit();  // the buffer and the header to the file

  // ---- Locks ----
  // Locks record `recno` (0: the current one), keeping the others; FALSE
  // when another process holds it or there is no such record. Exclusive use
  // always succeeds.
  bool LockRecord(uint32_t recno);
  void UnlockRecord(uint32_t recno);  // writes the buffer first when it is that record's
  void UnlockAll();                   // every record lock and the file lock
  // Releases the record locks, then locks the whole file.
  bool LockFile();
  bool FileLocked() const noexcept { return fileLocked_; }
  bool RecordLocked(uint32_t recno) const noexcept;
  const std::set<uint32_t>& LockedRecords() const noexcept { return locked_; }

  // ---- Filter ----
  void SetFilter(const Usual& block, std::string_view text);
  void ClearFilter();
  const Usual& FilterBlock() const noexcept { return filter_; }
  const std::string& FilterText() const noexcept { return filterText_; }

  // ---- Scoped operations ----
  // Stops on the first record of `scope` passing FOR (Found TRUE), else at
  // the end of the scope with Found FALSE. Remembers FOR and WHILE for Continue.
  void Locate(const DbScope& scope);
  // From the next record on, the remembered FOR and WHILE.
  void Continue();
  void Eval(const Usual& block, const DbScope& scope);

  // ---- Orders ----
  // The open orders (none until a driver's index layout opens some) and the
  // controlling one's 1-based position, 0 for natural order.
  std::vector<std::unique_ptr<WorkAreaOrder>>& Orders() {
    Settle();
    return orders_;
  }
  uint32_t ControllingOrder() const noexcept { return controlling_; }
  // Makes order `order` (0: natural order) the controlling one; EG_NOORDER
  // beyond the open orders. Does not move.
  void SetControllingOrder(uint32_t order);

  // Adds `order` as the last open order; `build` first fills it with the key
  // of every record. Answers its number.
  uint32_t AddOrder(std::unique_ptr<WorkAreaOrder> order, bool build);
  // Closes order `order` (1-based); the controlling order stays the same
  // order, or becomes natural order when that one closes.
  void RemoveOrder(uint32_t order);
  // Empties every open order and fills it again from the records.
  void RebuildOrders();
  // Seeks `prefix` in the controlling order: stands on the first visible
  // record whose key begins with it (Found TRUE); with `last` on the last
  // one. When none does: with `soft` on the first visible record after
  // where the key would be, else (or when there is none) on the phantom
  // record. EG_NOORDER in natural order.
  void Seek(std::string_view prefix, bool soft, bool last);
  // A seek to the last match asked for the next seek (VODBSetScope); taking
  // it clears it.
  void SetSeekLast(bool on) noexcept { seekLast_ = on; }
  bool TakeSeekLast() noexcept { return std::exchange(seekLast_, false); }

  // ---- For orders ----
  // Writes the record buffer when changed (the orders follow), not moving.
  void WriteBuffer() { Flush(); }
  // Evaluates `block` with this area selected (its field names read the
  // record buffer).
  Usual EvalOnBuffer(const Usual& block);
  // The same on a blank record (the buffer is put back).
  Usual EvalOnBlank(const Usual& block);
  // The key `order` gives record `recno`: the buffer's for the current
  // record, else the file's bytes; none past the last record.
  std::optional<std::string> RecordKey(WorkAreaOrder& order, uint32_t recno);
  // TRUE when navigation hides some records (SetDeleted() or a filter).
  bool Hides() const;
  // Whether record `recno` passes the deleted setting and the filter, as
  // navigation would see it; the area does not move.
  bool RecordVisible(uint32_t recno);

  // For Open only (Key is private).
  WorkArea(Key, const Driver& driver, std::unique_ptr<DbfTable> table, uint32_t area, Symbol alias);

 private:
  // The four steps of the current order; 0 when there is no such record.
  uint32_t FirstInOrder();
  uint32_t LastInOrder();
  uint32_t NextInOrder(uint32_t recno);
  uint32_t PriorInOrder(uint32_t recno);

  // Runs `body` with the buffer holding `bytes` as record `recno`, then puts
  // the buffer back.
  template <class F>
  void WithRecord(std::string bytes, uint32_t recno, F&& body);
  // The key of the buffer in every open order.
  std::vector<std::optional<std::string>> BufferKeys();
  void Build(const std::vector<WorkAreaOrder*>& orders);  // the key of every record into each
  bool Exists(uint32_t recno);                            // shared: re-reads the count before answering FALSE
  void Flush();                                           // writes the buffer when changed
  void Settle();              // the keys of an appended record not written yet into the orders
  void Load(uint32_t recno);  // goes to `recno` (1..count) and reads it
  void ToPhantom();           // goes to the phantom record
  bool Visible();             // the current record passes the deleted setting and the filter
  // Walks from `candidate` in the order's direction and stands on the first
  // visible record; FALSE when none.
  bool SeekVisible(uint32_t candidate, bool forward);
  void ToFirstVisible();  // GoTop's walk, without writing the buffer
  void ReleaseRecordLocks();
  void CheckField(uint32_t pos) const;
  void CheckWritable(const char* what);
  void CheckChange(const char* what);     // writable, and the current record locked when shared
  void CheckExclusive(const char* what);  // writable and not shared
  [[noreturn]] void Fail(int genCode, const std::string& what) const;
  // Walks `scope`, calling `visit` on each record passing FOR; `visit`
  // answers TRUE to stop there.
  template <class Visit>
  void Walk(const DbScope& scope, Visit&& visit);

  const Driver* driver_;
  std::unique_ptr<DbfTable> table_;
  uint32_t number_;
  Symbol alias_;

  uint32_t recno_ = 0;
  uint64_t moves_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  std::string record_;  // the current record's bytes
  bool dirty_ = false;
  bool closed_ = false;

  Usual filter_;
  std::string filterText_;
  bool located_ = false;
  Usual locateFor_;
  Usual locateWhile_;

  std::set<uint32_t> locked_;
  bool fileLocked_ = false;

  std::vector<std::unique_ptr<WorkAreaOrder>> orders_;
  // Exclusive use: the keys of the record just appended wait until its
  // buffer is written (which then inserts its keys of that time) or until
  // something looks at the orders (Settle: its blank keys), so that filling
  // a new record does not insert its blank keys only to delete them again.
  bool appendPending_ = false;
  uint32_t controlling_ = 0;
  bool seekLast_ = false;
};

// The table open in work area `area`, or nullptr (a free area, or one in use
// without a table). Holding the pointer keeps the object alive while a block
// evaluated on it closes its area.
std::shared_ptr<WorkArea> WorkAreaAt(uint32_t area) noexcept;
// The table open in the selected area, or nullptr.
std::shared_ptr<WorkArea> SelectedWorkArea() noexcept;
// The table open in the selected area without taking a share of it, or
// nullptr: valid until the area closes, so only for callers that run none of
// the program's code (blocks, key expressions) while they use it.
WorkArea* SelectedWorkAreaIn() noexcept;

}  // namespace qds
