/*
 * Opens a table as a work area and moves a buffered cursor through its records in the current
 * order, keeping open orders in step with what is written. A move first calls Flush, which writes
 * a changed buffer and trades its keys, then picks a candidate record from the order, and Load
 * reads it until Visible accepts one. If none is accepted, the cursor goes to the blank phantom
 * record. Load and ToPhantom overwrite the buffer, so Flush must come before them or edits are
 * lost. An exclusive append may leave its keys pending in appendPending_, and Settle files them
 * before the orders are read.
 */
#include "host/workarea/work_area.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"
#include "host/workarea/work_area_order.h"

namespace qds {
namespace {

// A condition of a scope: NIL always holds, a block holds when it answers TRUE.
bool Holds(const Usual& condition) {
  // An answer that is not logical counts as failing here, the opposite of the filter test in
  // Visible.
  if (condition.IsNil()) return true;
  const Usual answer = EvalBlock(condition, Args());
  return answer.IsLogic() && answer.AsLogic();
}

// Releases the header lock on every path out of an append.
class HeaderLock {
 public:
  // The caller must already hold the header lock, because the constructor does not take it and the
  // destructor releases it regardless.
  explicit HeaderLock(DbfTable& table) : table_(table) {}
  ~HeaderLock() { table_.UnlockHeader(); }
  HeaderLock(const HeaderLock&) = delete;
  HeaderLock& operator=(const HeaderLock&) = delete;

 private:
  DbfTable& table_;
};

}  // namespace

WorkArea::WorkArea(Key, const Driver& driver, std::unique_ptr<DbfTable> table, uint32_t area, Symbol alias)
    : driver_(&driver), table_(std::move(table)), number_(area), alias_(alias) {}

std::shared_ptr<WorkArea> WorkArea::Open(const Driver& driver, const std::string& path, uint32_t area, Symbol alias,
                                         bool shared, bool readOnly) {
  auto table = DbfTable::Open(path, driver.OpenOptions(path, shared, readOnly));
  auto workArea = std::make_shared<WorkArea>(Key(), driver, std::move(table), area, alias);
  if (driver.structuralIndex && workArea->table_->HasStructuralIndex()) {
    const std::string index = driver.StructuralIndexPath(path);
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined also answers false and ends in
    // the StorageError below, not in a filesystem exception.
    if (!std::filesystem::is_regular_file(index, ec))
      throw StorageError(EG_OPEN, 0, path + ": its structural index " + index + " is missing");
    // The entries are already in the index file, so the orders are added without a build. AddOrder
    // leaves controlling_ at 0.
    for (auto& order : IndexedOrder::OpenFile(*workArea, driver.index, index, nullptr))
      workArea->AddOrder(std::move(order), false);
  }
  workArea->GoTop();
  return workArea;
}

WorkArea::~WorkArea() {
  try {
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor has no one to tell; Close reports
  }
}

// Setting closed_ first makes a second call, such as the destructor's, do nothing even after a
// failure. A StorageError in one step does not stop the later ones; the first is kept and rethrown
// at the end. Flush clears dirty_ before writing, so the flush inside UnlockAll does not retry a
// failed write, and the locks still get released.
void WorkArea::Close() {
  if (closed_) return;
  closed_ = true;
  std::exception_ptr failure;
  auto step = [&failure](auto&& body) {
    try {
      body();
    } catch (const StorageError&) {
      if (!failure) failure = std::current_exception();
    }
  };
  step([this] { Flush(); });
  step([this] { UnlockAll(); });
  step([this] {
    if (!ReadOnly()) table_->Commit();
  });
  step([this] {
    for (auto& order : orders_)
      if (!ReadOnly()) order->Flush();
  });
  if (failure) std::rethrow_exception(failure);
}

[[noreturn]] void WorkArea::Fail(int genCode, const std::string& what) const {
  throw StorageError(genCode, 0, table_->Path() + ": " + what);
}

void WorkArea::CheckWritable(const char* what) {
  if (ReadOnly()) Fail(EG_READONLY, std::string(what) + " on a table opened read-only");
}

uint32_t WorkArea::LastRec() { return Shared() ? table_->RefreshCount() : table_->RecordCount(); }

// ---- The current order ----

bool WorkArea::Exists(uint32_t recno) {
  if (recno == 0) return false;
  // A number within the known count needs no header read; only one beyond it makes a shared area
  // look again.
  if (recno <= table_->RecordCount()) return true;
  return Shared() && recno <= table_->RefreshCount();
}

// The order numbers are 1-based with 0 for natural order, hence the subtraction. Settle runs first
// so that a record just appended is already in the order being asked.
uint32_t WorkArea::FirstInOrder() {
  Settle();
  if (controlling_ != 0) return orders_[controlling_ - 1]->First();
  return Exists(1) ? 1 : 0;
}

uint32_t WorkArea::LastInOrder() {
  Settle();
  if (controlling_ != 0) return orders_[controlling_ - 1]->Last();
  return LastRec();
}

uint32_t WorkArea::NextInOrder(uint32_t recno) {
  Settle();
  if (controlling_ != 0) return orders_[controlling_ - 1]->Next(recno);
  return Exists(recno + 1) ? recno + 1 : 0;
}

uint32_t WorkArea::PriorInOrder(uint32_t recno) {
  Settle();
  if (controlling_ != 0) return orders_[controlling_ - 1]->Prior(recno);
  return recno > 1 ? recno - 1 : 0;
}

// ---- The record buffer ----

void WorkArea::Flush() {
  // With no change to write, an appended record may still owe the orders its blank keys.
  if (!dirty_) return Settle();
  dirty_ = false;  // a failed write is reported once; the area can still move on
  if (orders_.empty()) {
    table_->WriteRecord(recno_, record_);
    return;
  }
  // Every order trades the key of the record as the file holds it for the
  // key of the buffer; a record appended with its keys waiting has none yet.
  std::vector<std::optional<std::string>> before(orders_.size());
  // The old keys must be computed before WriteRecord replaces the bytes they come from. When an
  // append is pending, the orders hold nothing for this record yet, so `before` stays empty and
  // only insertions follow.
  if (!std::exchange(appendPending_, false))
    WithRecord(std::string(table_->ReadRecord(recno_)), recno_, [&] { before = BufferKeys(); });
  table_->WriteRecord(recno_, record_);
  const std::vector<std::optional<std::string>> after = BufferKeys();
  for (size_t i = 0; i < orders_.size(); ++i) {
    // If record 7 goes from key "ANN" to "BOB", "ANN" is deleted and "BOB" inserted. If it had no
    // key before, only the insertion runs, and equal or equally absent keys leave the order
    // untouched.
    if (before[i] == after[i]) continue;
    if (before[i]) orders_[i]->DeleteKey(*before[i], recno_);
    if (after[i]) orders_[i]->InsertKey(*after[i], recno_);
  }
}

// The swap leaves the area's own bytes in `restore`, whose destructor puts them and the record
// number back even when `body` throws. eof_, dirty_ and moves_ are not touched, so this does not
// count as a move.
template <class F>
void WorkArea::WithRecord(std::string bytes, uint32_t recno, F&& body) {
  struct Restore {
    WorkArea& area;
    std::string record;
    uint32_t recno;
    ~Restore() {
      area.record_.swap(record);
      area.recno_ = recno;
    }
  } restore{*this, std::move(bytes), recno_};
  record_.swap(restore.record);
  recno_ = recno;
  body();
}

std::vector<std::optional<std::string>> WorkArea::BufferKeys() {
  std::vector<std::optional<std::string>> keys;
  keys.reserve(orders_.size());
  for (auto& order : orders_) keys.push_back(order->BufferKey());
  return keys;
}

Usual WorkArea::EvalOnBuffer(const Usual& block) {
  ScopedSelect selected(number_);
  return EvalBlock(block, Args());
}

Usual WorkArea::EvalOnBlank(const Usual& block) {
  Usual value;
  WithRecord(table_->BlankRecord(), table_->RecordCount() + 1, [&] { value = EvalOnBuffer(block); });
  return value;
}

std::optional<std::string> WorkArea::RecordKey(WorkAreaOrder& order, uint32_t recno) {
  // The buffer may hold changes the file lacks, so it answers for the current record. The eof_
  // test matters because the phantom has number count + 1: standing on phantom 6 of a shared table
  // with 5 records, another process may append a real record 6, which must be read from the file.
  if (recno == recno_ && !eof_) return order.BufferKey();
  if (!Exists(recno)) return std::nullopt;
  std::optional<std::string> key;
  WithRecord(std::string(table_->ReadRecord(recno)), recno, [&] { key = order.BufferKey(); });
  return key;
}

bool WorkArea::Hides() const { return SetDeleted() || !filter_.IsNil(); }

bool WorkArea::RecordVisible(uint32_t recno) {
  if (recno == recno_ && !eof_) return Visible();
  if (!Exists(recno)) return false;
  bool visible = false;
  WithRecord(std::string(table_->ReadRecord(recno)), recno, [&] { visible = Visible(); });
  return visible;
}

// Settle must run before recno_ changes, since it files the pending keys under that number. The
// buffer is replaced without being written, and bof_ and eof_ are left for the caller to set.
void WorkArea::Load(uint32_t recno) {
  Settle();
  record_.assign(table_->ReadRecord(recno));
  recno_ = recno;
  ++moves_;
  dirty_ = false;
}

void WorkArea::ToPhantom() {
  Settle();
  recno_ = table_->RecordCount() + 1;
  ++moves_;
  record_ = table_->BlankRecord();
  dirty_ = false;
  eof_ = true;
}

// The deleted test comes first, so the filter block is not run for a record already hidden. Only a
// logical FALSE hides a record; an answer of another type leaves it visible.
bool WorkArea::Visible() {
  if (Deleted() && SetDeleted()) return false;
  if (filter_.IsNil()) return true;
  ScopedSelect selected(number_);
  const Usual answer = EvalBlock(filter_, Args());
  return !(answer.IsLogic() && !answer.AsLogic());
}

// A candidate of 0 means the order has run out. On FALSE the buffer may still hold the last hidden
// record tried, so the caller must move on, for example with ToPhantom.
bool WorkArea::SeekVisible(uint32_t candidate, bool forward) {
  for (; candidate != 0; candidate = forward ? NextInOrder(candidate) : PriorInOrder(candidate)) {
    // An order may hold records another process appended since the count was read.
    if (!Exists(candidate))
      Fail(EG_CORRUPTION, "an order holds record " + std::to_string(candidate) + ", beyond the table's " +
                              std::to_string(table_->RecordCount()));
    Load(candidate);
    if (Visible()) return true;
    if (closed_) break;  // the filter closed the area
  }
  return false;
}

void WorkArea::ToFirstVisible() {
  if (SeekVisible(FirstInOrder(), true)) {
    bof_ = eof_ = false;
  } else {
    ToPhantom();
    bof_ = true;
  }
}

// ---- Navigation ----

void WorkArea::GoTop() {
  Flush();
  found_ = false;
  ToFirstVisible();
}

void WorkArea::GoBottom() {
  Flush();
  found_ = false;
  if (SeekVisible(LastInOrder(), false)) {
    bof_ = eof_ = false;
  } else {
    ToPhantom();
    bof_ = true;
  }
}

void WorkArea::Skip(int64_t count) {
  Flush();
  found_ = false;
  if (count == 0) {
    if (!eof_ && Exists(recno_)) Load(recno_);
    return;
  }
  if (count > 0) {
    bof_ = false;
    for (; count > 0 && !eof_; --count) {
      // ToPhantom sets eof_, which ends the loop however much of the count is left. Starting on
      // the phantom record, the loop does not run at all.
      if (!SeekVisible(NextInOrder(recno_), true)) ToPhantom();
    }
    return;
  }
  for (; count < 0; ++count) {
    // From the phantom record the first step back lands on the last visible record. With records 1
    // to 3 visible and the cursor on 2, Skip(-5) reaches 1, then finds nothing before it, returns
    // to 1 and sets bof_. That assignment must follow ToFirstVisible, which clears the flag when
    // it finds a record.
    if (!SeekVisible(eof_ ? LastInOrder() : PriorInOrder(recno_), false)) {
      ToFirstVisible();
      bof_ = true;
      return;
    }
    bof_ = eof_ = false;
  }
}

void WorkArea::Goto(int64_t recno) {
  Flush();
  found_ = false;
  bof_ = false;
  // The range is checked before the cast, since 4294967297 would otherwise wrap to record 1.
  if (recno >= 1 && recno <= UINT32_MAX && Exists(static_cast<uint32_t>(recno))) {
    Load(static_cast<uint32_t>(recno));
    eof_ = false;
  } else {
    ToPhantom();
  }
}

// ---- Fields ----

void WorkArea::CheckField(uint32_t pos) const {
  if (pos < 1 || pos > table_->FieldCount()) Fail(EG_BOUND, "no field number " + std::to_string(pos));
}

Usual WorkArea::FieldGet(uint32_t pos) {
  CheckField(pos);
  return table_->DecodeField(pos, record_);
}

void WorkArea::CheckChange(const char* what) {
  CheckWritable(what);
  // The phantom record needs no lock because its writes are ignored, though a read-only table
  // still raises an error there.
  if (!eof_ && !RecordLocked(recno_))
    Fail(EG_UNLOCKED, std::string(what) + " of record " + std::to_string(recno_) + ", which is not locked");
}

void WorkArea::FieldPut(uint32_t pos, const Usual& value) {
  CheckField(pos);
  CheckChange("Field write");
  if (eof_) return;
  // The value is encoded into a copy, so an error from EncodeField leaves the buffer and dirty_ as
  // they were.
  std::string changed = record_;
  table_->EncodeField(pos, value, changed);
  record_ = std::move(changed);
  dirty_ = true;
}

// ---- Editing ----

void WorkArea::Append(bool releaseLocks) {
  CheckWritable("Append");
  Flush();
  found_ = false;
  uint32_t recno = 0;
  if (Shared()) {
    if (releaseLocks) ReleaseRecordLocks();
    if (!table_->LockHeader()) Fail(EG_APPENDLOCK, "another process is appending");
    HeaderLock held(*table_);
    // The new record is locked before it exists, so that a file or record
    // lock of another process refuses the append with nothing appended.
    const uint32_t next = table_->RefreshCount() + 1;
    if (!fileLocked_) {
      if (!table_->LockRecord(next))
        Fail(EG_APPENDLOCK, "record " + std::to_string(next) + " is locked by another process");
      // Noted before the append itself, so that if Append throws, the lock is still known and is
      // released with the others.
      locked_.insert(next);
    }
    recno = table_->Append();  // `next`: the count cannot move while the header lock is held
  } else {
    recno = table_->Append();
  }
  recno_ = recno;
  ++moves_;
  record_ = table_->BlankRecord();
  dirty_ = false;
  bof_ = eof_ = false;
  appendPending_ = !orders_.empty();
  if (Shared()) Settle();  // other processes see the orders at once
}

// The flag is cleared before any key is computed, so a nested call returns at once. The blank
// record is used instead of the buffer, which may already hold field writes; a later Flush then
// trades these blank keys for the real ones.
void WorkArea::Settle() {
  if (!std::exchange(appendPending_, false)) return;
  // The keys of the record as the file holds it: blank, as appended.
  std::vector<std::optional<std::string>> keys;
  WithRecord(table_->BlankRecord(), recno_, [&] { keys = BufferKeys(); });
  for (size_t i = 0; i < orders_.size(); ++i)
    if (keys[i]) orders_[i]->InsertKey(*keys[i], recno_);
}

void WorkArea::Delete() {
  CheckChange("Delete");
  if (eof_) return;
  record_[0] = '*';
  dirty_ = true;
}

void WorkArea::Recall() {
  CheckChange("Recall");
  if (eof_) return;
  record_[0] = ' ';
  dirty_ = true;
}

void WorkArea::CheckExclusive(const char* what) {
  CheckWritable(what);
  if (Shared()) Fail(EG_SHARED, std::string(what) + " needs the table opened exclusively");
}

// Kept records slide down over deleted ones. With 4 records and number 2 deleted, 3 is written to
// 2 and 4 to 3, then the table is cut to 3. `kept` never passes `recno`, so no unread record is
// overwritten. Record numbers change, so the orders are rebuilt before GoTop reads through them.
void WorkArea::Pack() {
  CheckExclusive("Pack");
  Flush();
  const uint32_t count = table_->RecordCount();
  uint32_t kept = 0;
  std::string record;
  for (uint32_t recno = 1; recno <= count; ++recno) {
    const std::string_view bytes = table_->ReadRecord(recno);
    if (bytes[0] == '*') continue;
    if (++kept != recno) {
      record.assign(bytes);
      table_->WriteRecord(kept, record);
    }
  }
  table_->Truncate(kept);
  table_->Commit();
  RebuildOrders();
  GoTop();
}

void WorkArea::Zap() {
  CheckExclusive("Zap");
  // The buffered change is dropped, or the Flush in RebuildOrders or GoTop would write a record
  // into the emptied table.
  dirty_ = false;
  table_->Truncate(0);
  table_->Commit();
  RebuildOrders();
  GoTop();
}

void WorkArea::Commit() {
  Flush();
  if (ReadOnly()) return;
  table_->Commit();
  for (auto& order : orders_) order->Flush();
}

// ---- Locks ----

bool WorkArea::RecordLocked(uint32_t recno) const noexcept {
  return !table_->Shared() || fileLocked_ || locked_.count(recno) != 0;
}

bool WorkArea::LockRecord(uint32_t recno) {
  if (!Shared()) return true;
  if (recno == 0) {
    if (eof_) return false;
    recno = recno_;
  }
  if (RecordLocked(recno)) return true;
  if (!Exists(recno) || !table_->LockRecord(recno)) return false;
  locked_.insert(recno);
  // Another process may have changed the record since it was read.
  if (recno == recno_ && !eof_ && !dirty_) Load(recno);
  return true;
}

void WorkArea::UnlockRecord(uint32_t recno) {
  // The write must happen while the lock is still held; if it fails, the lock stays.
  if (recno == recno_) Flush();
  if (locked_.erase(recno) != 0) table_->UnlockRecord(recno);
}

void WorkArea::ReleaseRecordLocks() {
  Flush();
  for (uint32_t recno : locked_) table_->UnlockRecord(recno);
  locked_.clear();
}

void WorkArea::UnlockAll() {
  ReleaseRecordLocks();
  if (fileLocked_) {
    fileLocked_ = false;
    table_->UnlockFile();
  }
}

bool WorkArea::LockFile() {
  if (!Shared() || fileLocked_) return true;
  // These locks are gone even if the file lock is then refused. The release also writes the
  // buffer, so the re-read below discards no change.
  ReleaseRecordLocks();
  if (!table_->LockFile()) return false;
  fileLocked_ = true;
  if (!eof_) Load(recno_);
  return true;
}

// ---- Orders ----

void WorkArea::SetControllingOrder(uint32_t order) {
  if (order > orders_.size()) Fail(EG_NOORDER, "no order number " + std::to_string(order));
  controlling_ = order;
}

void WorkArea::Build(const std::vector<WorkAreaOrder*>& orders) {
  Flush();
  const uint32_t count = LastRec();
  for (WorkAreaOrder* order : orders) order->BeginBuild();
  // One buffer for every record in turn, the area's own put back at the end.
  WithRecord(std::string(), recno_, [&] {
    // `count` is fixed beforehand, and an order that gives no key for a record simply leaves it
    // out.
    for (uint32_t recno = 1; recno <= count; ++recno) {
      record_.assign(table_->ReadRecord(recno));
      recno_ = recno;
      for (WorkAreaOrder* order : orders)
        if (std::optional<std::string> key = order->BufferKey()) order->BuildKey(*key, recno);
    }
  });
  for (WorkAreaOrder* order : orders) order->EndBuild();
}

uint32_t WorkArea::AddOrder(std::unique_ptr<WorkAreaOrder> order, bool build) {
  // Pending blank keys go into the orders already open, before the new one joins them.
  Settle();
  WorkAreaOrder* added = order.get();
  orders_.push_back(std::move(order));
  if (build) {
    try {
      Build({added});
    } catch (...) {
      orders_.pop_back();
      throw;
    }
  }
  return static_cast<uint32_t>(orders_.size());
}

void WorkArea::RemoveOrder(uint32_t order) {
  if (order == 0 || order > orders_.size()) Fail(EG_NOORDER, "no order number " + std::to_string(order));
  // The closing order must receive the buffered record's key while it is still in the list.
  // Erasing shifts later orders down: with order 3 controlling, removing order 1 makes it number
  // 2.
  Flush();
  orders_[order - 1]->Flush();
  orders_.erase(orders_.begin() + (order - 1));
  if (controlling_ == order) {
    controlling_ = 0;
  } else if (controlling_ > order) {
    --controlling_;
  }
}

void WorkArea::RebuildOrders() {
  if (orders_.empty()) return;
  // Writing the buffer before the orders are emptied leaves the Flush in Build nothing to do, so
  // the record's key is not entered twice.
  Flush();
  std::vector<WorkAreaOrder*> all;
  for (auto& order : orders_) {
    order->Clear();
    all.push_back(order.get());
  }
  Build(all);
}

void WorkArea::Seek(std::string_view prefix, bool soft, bool last) {
  if (controlling_ == 0) Fail(EG_NOORDER, "a seek needs a controlling order");
  Flush();
  found_ = false;
  bof_ = false;
  WorkAreaOrder& order = *orders_[controlling_ - 1];
  // CursorMatches judges the entry the order answered last, so it must directly follow
  // SeekVisible. With keys A, B1, B2, C and prefix B, the walk starts at B2 and tries B1 if B2 is
  // hidden. If both are hidden it lands on A, which does not match, and the forward search below
  // ends on C: kept when `soft`, otherwise replaced by the phantom record.
  if (last && SeekVisible(order.Seek(prefix, true), false) && order.CursorMatches(prefix)) {
    found_ = true;
    eof_ = false;
    return;
  }
  if (SeekVisible(order.Seek(prefix, false), true)) {
    found_ = order.CursorMatches(prefix);
    if (found_ || soft) {
      eof_ = false;
      return;
    }
  }
  ToPhantom();
}

// ---- Filter ----

void WorkArea::SetFilter(const Usual& block, std::string_view text) {
  // The cursor does not move, so it may stand on a record the new filter hides until the next
  // move.
  filter_ = block;
  filterText_ = std::string(text);
}

void WorkArea::ClearFilter() {
  filter_ = Usual();
  filterText_.clear();
}

// ---- Scoped operations ----

template <class Visit>
void WorkArea::Walk(const DbScope& scope, Visit&& visit) {
  ScopedSelect selected(number_);
  if (scope.uRecno.IsNumeric()) {
    // Goto ignores the filter and the deleted setting, so a hidden record can be visited this way.
    Goto(ToInteger(scope.uRecno));
    if (!eof_ && Holds(scope.uWhile) && Holds(scope.uFor)) visit();
    return;
  }
  if (!scope.lRest && scope.uWhile.IsNil() && scope.nNext <= 0) GoTop();
  for (int64_t seen = 0; !eof_; ++seen) {
    // Records failing FOR count too. With nNext 2 from record 10 in natural order and nothing
    // hidden, 10 and 11 are tested and the walk ends standing on 12. When `visit` answers TRUE,
    // the cursor stays on that record.
    if (scope.nNext > 0 && seen >= scope.nNext) break;
    if (!Holds(scope.uWhile)) break;
    if (Holds(scope.uFor) && visit()) return;
    if (closed_) return;  // a block closed the area
    Skip(1);
  }
}

void WorkArea::Locate(const DbScope& scope) {
  located_ = true;
  locateFor_ = scope.uFor;
  locateWhile_ = scope.uWhile;
  bool hit = false;
  Walk(scope, [&hit] { return hit = true; });
  // Set only after the walk, because each move clears found_.
  found_ = hit;
}

void WorkArea::Continue() {
  if (!located_) {
    found_ = false;
    return;
  }
  DbScope scope;
  scope.uFor = locateFor_;
  scope.uWhile = locateWhile_;
  scope.lRest = true;
  // Steps off the current match first, or it would be found again; lRest then keeps Walk from
  // going back to the top.
  Skip(1);
  bool hit = false;
  Walk(scope, [&hit] { return hit = true; });
  found_ = hit;
}

void WorkArea::Eval(const Usual& block, const DbScope& scope) {
  Walk(scope, [&block] {
    EvalBlock(block, Args());
    return false;
  });
}

// ---- Finding areas ----

std::shared_ptr<WorkArea> WorkAreaAt(uint32_t area) noexcept {
  std::shared_ptr<WorkAreaCursor> cursor = WorkAreaCursorOf(area);
  WorkArea* table = cursor ? cursor->AsWorkArea() : nullptr;
  // The aliasing constructor yields a pointer to the WorkArea that shares ownership with the
  // cursor, so the object outlives its removal from the area while a caller holds it.
  return table ? std::shared_ptr<WorkArea>(std::move(cursor), table) : nullptr;
}

std::shared_ptr<WorkArea> SelectedWorkArea() noexcept { return WorkAreaAt(VODBGetSelect()); }

WorkArea* SelectedWorkAreaIn() noexcept {
  WorkAreaCursor* cursor = WorkAreaCursorIn(VODBGetSelect());
  return cursor ? cursor->AsWorkArea() : nullptr;
}

}  // namespace qds
