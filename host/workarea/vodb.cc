/*
 * Carries out database commands on the selected work area and turns storage failures into a kept
 * error instead of letting them escape. Commands pass a body to OnArea, which finds the area, runs
 * the body, moves related areas if needed and keeps a StorageError; plain state queries use Query,
 * which treats a free area as an answer. Opening, creating and closing handle area numbers
 * themselves and call Keep directly. The order functions resolve a name or number to a position in
 * the area's order list, where 0 means natural order. All share the one kept failure, so a caller
 * must look at it before making the next call.
 */
#include "host/workarea/vodb.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"
#include "host/workarea/driver.h"
#include "host/workarea/work_area_order.h"
#include "host/workarea/work_area_relations.h"
#include "host/workarea/work_area_selection.h"

namespace qds {
namespace {

// Flag and error are separate: a new call clears only `failed`, so the last error object stays
// readable after later successes. Test the flag before relying on the error.
struct Kept {
  Ref<Error> error;
  bool failed = false;
};

Kept& State() {
  static Kept kept;
  return kept;
}

void Keep(int genCode, int osCode, const std::string& description, const std::string& fileName,
          const std::string& subSystem, const char* operation) {
  // A new object for each failure, so an error already handed out by VODBErrorInfo is not
  // rewritten by a later one.
  auto e = MakeRef<DbError>();
  e->subSystem = Usual(subSystem);
  e->genCode = Usual(genCode);
  e->osCode = Usual(osCode);
  e->description = Usual(description);
  e->fileName = Usual(fileName);
  e->operation = Usual(operation);
  State().error = e;
  State().failed = true;
}

// A failure of the caller's arguments, raised inside a body so that it is
// kept like the storage's.
[[noreturn]] void BadArgument(const std::string& text) { throw StorageError(EG_ARG, 0, text); }

// Runs `body` on the selected area's table. A StorageError becomes the kept
// failure and answers `failed`; no table: EG_NOTABLE.
// kRunsCode: the body may run the program's code (a filter, a key
// expression, a block), which may close the area, so the body holds a share
// of it; other bodies use it directly.
template <bool kRunsCode = true, class R, class F>
R OnArea(const char* operation, R failed, F&& body) {
  State().failed = false;
  // The two branches answer different types, a shared pointer and a plain one, so the choice has
  // to be made at compile time. The shared pointer keeps the area alive until OnArea returns, even
  // if the body's code closes it.
  const auto area = [] {
    if constexpr (kRunsCode) {
      return SelectedWorkArea();
    } else {
      return SelectedWorkAreaIn();
    }
  }();
  if (!area) {
    Keep(EG_NOTABLE, 0, "No table in use in work area " + std::to_string(VODBGetSelect()), "", DefaultDriverName(),
         operation);
    return failed;
  }
  try {
    // Taken before the body runs, so that comparing it afterwards shows whether the body moved the
    // record pointer, by whatever route.
    const uint64_t moves = area->Moves();
    R result = body(*area);
    // Bodies that run no code do not move either, so only the others can
    // owe the related areas a move.
    if constexpr (kRunsCode) {
      // This stands inside the try, so a StorageError raised while the related areas follow is
      // kept as a failure of this call.
      if (area->Moves() != moves) SyncAreaRelations(area);
    }
    State().failed = false;  // a block's own calls may have failed on the way
    return result;
  } catch (const StorageError& e) {
    Keep(e.genCode, e.osCode, e.what(), area->Table().Path(), area->TableDriver().name, operation);
    return failed;
  }
}

// A query of the selected area's state: `none` on a free area, no failure.
template <class R, class F>
R Query(R none, F&& read) {
  State().failed = false;
  WorkArea* area = SelectedWorkAreaIn();  // a query runs no code of the program
  return area ? read(*area) : none;
}

std::string TablePath(std::string_view file) {
  // Adds the extension only when there is none: " customer " gives "customer.dbf", while
  // "customer.tmp" stays as it is. An empty name becomes ".dbf", which is why callers test the
  // name they were given for emptiness and not this result.
  std::filesystem::path path{std::string(AllTrimView(file))};
  if (!path.has_extension()) path += ".dbf";
  return path.string();
}

// The file's base name upper-cased, other characters than letters, digits
// and "_" made "_".
std::string AliasOfFile(const std::string& path) {
  // For example "/data/my-file.dbf" gives the stem "my-file" and then "MY_FILE". A name that
  // starts with a digit keeps it, so "2024.dbf" gives "2024", which ValidAlias refuses; such a
  // file needs an alias from the caller. The cast to unsigned char is needed because isalnum is
  // undefined for negative values.
  std::string alias = std::filesystem::path(path).stem().string();
  for (char& c : alias) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return Upper(alias);
}

bool ValidAlias(std::string_view alias) {
  if (alias.empty() || std::isdigit(static_cast<unsigned char>(alias[0]))) return false;
  for (char c : alias)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

const Driver* DriverNamed(std::string_view name, const std::string& file, const char* operation) {
  // Only an empty name selects the default driver; a name of spaces counts as given and is looked
  // up trimmed. A null answer means that the failure is kept already, so callers just return.
  const std::string wanted = name.empty() ? DefaultDriverName() : Upper(AllTrimView(name));
  const Driver* driver = FindDriver(wanted);
  if (!driver) Keep(EG_ARG, 0, "Unknown driver: " + wanted, file, wanted, operation);
  return driver;
}

// Closes the table first, so that its failure can be reported, and then frees the area in either
// case: after false the area is free too. It does not clear the failure flag, which callers do
// beforehand. The operation in the error is VODBCloseArea, whichever function asked for the close.
bool CloseArea(uint32_t number) {
  bool ok = true;
  if (const std::shared_ptr<WorkArea> area = WorkAreaAt(number)) {
    try {
      area->Close();
    } catch (const StorageError& e) {
      Keep(e.genCode, e.osCode, e.what(), area->Table().Path(), area->TableDriver().name, "VODBCloseArea");
      ok = false;
    }
  }
  CloseWorkArea(number);
  return ok;
}

uint32_t LowestFreeArea() {
  for (uint32_t n = 1; n <= kMaxWorkAreas; ++n)
    if (!WorkAreaUsed(n)) return n;
  // Area numbers start at 1, so 0 can stand for "none free".
  return 0;
}

// The field descriptors of a structure array {{name, type, length, decimals}, ...}.
std::vector<DbfField> Fields(const Usual& aStruct) {
  // Turns the caller's array into descriptors, or raises EG_ARG at the first bad row, counting
  // rows from 1 in the message. {"price", "Numeric", 10, 2} becomes field PRICE of type N, length
  // 10, decimals 2, since only the first letter of the type counts.
  const Array* rows = aStruct.AsArray();
  if (!rows || rows->Size() == 0)
    BadArgument("The structure must be a non-empty array of {name, type, length, decimals}");
  std::vector<DbfField> fields;
  for (size_t i = 0; i < rows->Size(); ++i) {
    const std::string where = "Structure element " + std::to_string(i + 1);
    const Array* row = rows->items[i].AsArray();
    if (!row || row->Size() < 2 || !row->items[0].IsString() || !row->items[1].IsString() ||
        row->items[1].StringLength() == 0)
      BadArgument(where + " must be {name, type, length, decimals}");
    DbfField field;
    field.name = Upper(AllTrimView(row->items[0].AsString()));
    field.type = static_cast<char>(std::toupper(static_cast<unsigned char>(row->items[1].AsString()[0])));
    // A row may stop after the type; the missing values become empty ones, which the types of
    // fixed length never look at.
    const Usual length = row->Size() > 2 ? row->items[2] : Usual();
    const Usual decimals = row->Size() > 3 ? row->items[3] : Usual();
    switch (field.type) {
      // D, L and M have one possible length, so a length given for them is ignored.
      case 'D': field.length = 8; break;
      case 'L': field.length = 1; break;
      case 'M': field.length = 10; break;
      case 'C':
      case 'N':
      case 'F': {
        // Length and decimals are stored in one byte each, so the range is tested before the
        // casts; 256 would otherwise turn into 0.
        if (!length.IsNumeric() || ToInteger(length) < 1 || ToInteger(length) > 255)
          BadArgument(where + " (" + field.name + "): length must be a number from 1");
        field.length = static_cast<uint8_t>(ToInteger(length));
        if (field.type != 'C' && decimals.IsNumeric()) {
          if (ToInteger(decimals) < 0 || ToInteger(decimals) > 255)
            BadArgument(where + " (" + field.name + "): bad decimals");
          field.decimals = static_cast<uint8_t>(ToInteger(decimals));
        }
        break;
      }
      default: BadArgument(where + " (" + field.name + "): unknown field type " + std::string(1, field.type));
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

// The record number of a lock or record argument: NIL the current (0).
uint32_t RecordArgument(const Usual& recno, const char* function) {
  // The 0 for NIL cannot be confused with a number from the caller, because an explicit 0 is
  // refused below. The upper bound keeps the cast to 32 bits from cutting the number.
  if (recno.IsNil()) return 0;
  if (!recno.IsNumeric() || ToInteger(recno) < 1 || ToInteger(recno) > UINT32_MAX)
    BadArgument(std::string(function) + ": the record number must be a positive number");
  return static_cast<uint32_t>(ToInteger(recno));
}

void CheckScope(const DbScope& scope, const char* function) {
  // Either block may be NIL, meaning no condition. Callers check the scope before they start the
  // operation, so a bad scope does not leave it half done.
  for (const Usual* block : {&scope.uFor, &scope.uWhile})
    if (!block->IsNil() && !IsEvaluable(*block))
      BadArgument(std::string(function) + ": FOR and WHILE must be code blocks");
  if (!scope.uRecno.IsNil() && !scope.uRecno.IsNumeric())
    BadArgument(std::string(function) + ": the record must be a number");
}

Ref<Array> NumberList(const std::set<uint32_t>& numbers) {
  Ref<Array> list = NewArray();
  // The set is ordered, so the list comes out in ascending record order.
  for (uint32_t n : numbers) list->items.push_back(Usual::Integer(n));
  return list;
}

}  // namespace

Ref<Error> VODBErrorInfo() { return State().error; }
bool VODBFailed() noexcept { return State().failed; }

// ---- Drivers ----

std::string VODBDefaultDriver() { return DefaultDriverName(); }
bool VODBSetDefaultDriver(std::string_view driver) { return SetDefaultDriverName(driver); }
bool VODBDriverExists(std::string_view driver) { return FindDriver(driver) != nullptr; }

// ---- Opening, creating, closing ----

bool VODBUseArea(bool newArea, std::string_view driverName, std::string_view file, std::string_view alias, bool shared,
                 bool readOnly) {
  static const char* const kOp = "VODBUseArea";
  State().failed = false;
  const std::string path = TablePath(file);
  const Driver* driver = DriverNamed(driverName, path, kOp);
  if (!driver) return false;
  // Tested on the name as given, since the path already carries an extension and is never empty.
  if (AllTrimView(file).empty()) {
    Keep(EG_ARG, 0, "No file name given", "", driver->name, kOp);
    return false;
  }
  const std::string aliasName = alias.empty() ? AliasOfFile(path) : Upper(AllTrimView(alias));
  if (!ValidAlias(aliasName)) {
    Keep(EG_BADALIAS, 0, "Invalid alias: " + aliasName, path, driver->name, kOp);
    return false;
  }
  if (newArea) {
    const uint32_t free = LowestFreeArea();
    if (free == 0) {
      Keep(EG_LIMIT, 0, "No free work area", path, driver->name, kOp);
      return false;
    }
    // The new area stays selected if a later step fails, and then has no table.
    VODBSetSelect(free);
  }
  const uint32_t number = VODBGetSelect();
  const Symbol aliasSym(aliasName);
  const uint32_t owner = WorkAreaOfAlias(aliasSym);
  // The area about to be reused may own the alias itself: its table is closed below, so reopening
  // a table under the same alias in the same area works.
  if (owner != 0 && owner != number) {
    Keep(EG_DUPALIAS, 0, "Alias already in use: " + aliasName, path, driver->name, kOp);
    return false;
  }
  // Driver, file name and alias have been checked by now, so a mistake in one of them leaves the
  // table open in this area untouched. From here on the old table is gone, even if opening the new
  // one fails.
  if (WorkAreaUsed(number) && !CloseArea(number)) return false;
  try {
    // WorkArea::Open runs first, as an argument, so when it throws nothing is registered and the
    // area stays free.
    OpenWorkArea(number, aliasSym, driver->name, WorkArea::Open(*driver, path, number, aliasSym, shared, readOnly));
  } catch (const StorageError& e) {
    Keep(e.genCode, e.osCode, e.what(), path, driver->name, kOp);
    return false;
  }
  return true;
}

bool VODBCreate(std::string_view file, const Usual& aStruct, std::string_view driverName, bool newArea,
                std::string_view alias, bool open) {
  static const char* const kOp = "VODBCreate";
  State().failed = false;
  const std::string path = TablePath(file);
  const Driver* driver = DriverNamed(driverName, path, kOp);
  if (!driver) return false;
  try {
    if (AllTrimView(file).empty()) BadArgument("No file name given");
    // Fields is evaluated before Create is entered, so a bad structure raises its error before any
    // file is made or emptied.
    DbfTable::Create(path, Fields(aStruct), driver->memo);
  } catch (const StorageError& e) {
    Keep(e.genCode, e.osCode, e.what(), path, driver->name, kOp);
    return false;
  }
  // The path already has its extension, so TablePath leaves it unchanged the second time. The
  // table is opened exclusively and for writing. If opening fails the answer is false, but the new
  // file remains on disk.
  return !open || VODBUseArea(newArea, driver->name, path, alias, false, false);
}

bool VODBCloseArea() {
  State().failed = false;
  // A free area gives true: there is nothing to close, and that counts as success.
  return CloseArea(VODBGetSelect());
}

bool VODBCloseAll() {
  State().failed = false;
  bool ok = true;
  // CloseArea stands before `&& ok`, so a failure in one area does not keep the following ones
  // from being closed. With several failures the kept error is that of the last.
  for (uint32_t n = 1; n <= kMaxWorkAreas; ++n)
    if (WorkAreaUsed(n)) ok = CloseArea(n) && ok;
  VODBSetSelect(1);
  return ok;
}

// ---- State of the selected area ----

uint32_t VODBRecno() {
  return Query(0u, [](WorkArea& a) { return a.RecNo(); });
}

uint32_t VODBLastRec() {
  // A free area answers 0 without a failure, where OnArea would keep EG_NOTABLE. A used one goes
  // through OnArea, because Query would let a StorageError escape.
  if (!SelectedWorkArea()) return Query(0u, [](WorkArea&) { return 0u; });
  return OnArea("VODBLastRec", 0u, [](WorkArea& a) { return a.LastRec(); });
}

// These two ask by area number and do not reset the failure flag, so it still tells about an
// earlier call.
bool VODBEof() { return WorkAreaEof(VODBGetSelect()); }
bool VODBBof() { return WorkAreaBof(VODBGetSelect()); }

bool VODBFound() {
  return Query(false, [](WorkArea& a) { return a.Found(); });
}

bool VODBDeleted() {
  return Query(false, [](WorkArea& a) { return a.Deleted(); });
}

bool VODBUsed() { return WorkAreaUsed(VODBGetSelect()); }
std::string VODBAlias() { return WorkAreaAlias(VODBGetSelect()).Name(); }
std::string VODBRddName() { return WorkAreaDriver(VODBGetSelect()); }

// ---- Navigation ----

bool VODBGoTop() {
  // In bodies of the form `a.X(), true` the answer says only that X did not throw. Whether there
  // is a record at the new position must be asked with VODBEof or VODBBof.
  return OnArea("VODBGoTop", false, [](WorkArea& a) { return a.GoTop(), true; });
}

bool VODBGoBottom() {
  return OnArea("VODBGoBottom", false, [](WorkArea& a) { return a.GoBottom(), true; });
}

bool VODBSkip(int64_t count) {
  return OnArea("VODBSkip", false, [count](WorkArea& a) { return a.Skip(count), true; });
}

bool VODBGoto(const Usual& recno) {
  return OnArea("VODBGoto", false, [&recno](WorkArea& a) {
    // Checked inside the body, so a wrong type is kept as EG_ARG. The range is not tested here:
    // zero, negative and too large numbers are passed on to the area's Goto.
    if (!recno.IsNumeric()) BadArgument("VODBGoto: the record number must be numeric");
    a.Goto(ToInteger(recno));
    return true;
  });
}

// ---- Fields ----

uint32_t VODBFCount() {
  return Query(0u, [](WorkArea& a) { return a.FieldCount(); });
}

uint32_t VODBFieldPos(Symbol name) {
  return Query(0u, [name](WorkArea& a) { return a.FieldPos(name.Name()); });
}

std::string VODBFieldName(uint32_t pos) {
  // Positions count from 1 while the field vector counts from 0. Position 0 or one past the last
  // field gives an empty name, not a failure.
  return Query(std::string(), [pos](WorkArea& a) {
    return pos >= 1 && pos <= a.FieldCount() ? a.Table().Fields()[pos - 1].name : std::string();
  });
}

bool VODBFieldGet(uint32_t pos, Usual* value) {
  // With false as the template argument the body uses the area without holding a share of it, and
  // related areas are not moved. If a body like this ever comes to run program code or to move the
  // record pointer, it must use the default form.
  return OnArea<false>("VODBFieldGet", false, [pos, value](WorkArea& a) {
    *value = a.FieldGet(pos);
    return true;
  });
}

bool VODBFieldPut(uint32_t pos, const Usual& value) {
  return OnArea<false>("VODBFieldPut", false, [pos, &value](WorkArea& a) { return a.FieldPut(pos, value), true; });
}

Usual VODBStruct() {
  // The rows have the layout that Fields reads, {name, type, length, decimals}, so the answer can
  // serve as the structure for VODBCreate when it accepts the types. A free area gives an empty
  // array.
  return Query(Usual(NewArray()), [](WorkArea& a) {
    Ref<Array> rows = NewArray();
    for (const DbfField& f : a.Table().Fields()) {
      rows->items.push_back(Usual(NewArray({Usual(f.name), Usual(std::string(1, f.type)),
                                            Usual(static_cast<int>(f.length)), Usual(static_cast<int>(f.decimals))})));
    }
    return Usual(rows);
  });
}

bool VODBFieldInfo(uint32_t kind, uint32_t pos, Usual* value) {
  return OnArea("VODBFieldInfo", false, [kind, pos, value](WorkArea& a) {
    // Unlike VODBFieldName, a position out of range is a failure here, and so is an unknown kind.
    // In both cases *value keeps what it held.
    if (pos < 1 || pos > a.FieldCount())
      throw StorageError(EG_BOUND, 0, "VODBFieldInfo: no field number " + std::to_string(pos));
    const DbfField& f = a.Table().Fields()[pos - 1];
    switch (kind) {
      case 1: *value = Usual(f.name); break;
      case 2: *value = Usual(std::string(1, f.type)); break;
      case 3: *value = Usual(static_cast<int>(f.length)); break;
      case 4: *value = Usual(static_cast<int>(f.decimals)); break;
      default: BadArgument("VODBFieldInfo: unknown kind " + std::to_string(kind));
    }
    return true;
  });
}

// ---- Editing ----

bool VODBAppend(bool releaseLocks) {
  return OnArea("VODBAppend", false, [releaseLocks](WorkArea& a) { return a.Append(releaseLocks), true; });
}

bool VODBDelete() {
  return OnArea("VODBDelete", false, [](WorkArea& a) { return a.Delete(), true; });
}

bool VODBRecall() {
  return OnArea("VODBRecall", false, [](WorkArea& a) { return a.Recall(), true; });
}

bool VODBPack() {
  return OnArea("VODBPack", false, [](WorkArea& a) { return a.Pack(), true; });
}

bool VODBZap() {
  return OnArea("VODBZap", false, [](WorkArea& a) { return a.Zap(), true; });
}

bool VODBCommit() {
  return OnArea("VODBCommit", false, [](WorkArea& a) { return a.Commit(), true; });
}

bool VODBCommitAll() {
  State().failed = false;
  bool ok = true;
  // One failed commit does not stop the loop: the other areas are still committed, and the kept
  // error is that of the last one that failed.
  for (uint32_t n = 1; n <= kMaxWorkAreas; ++n) {
    const std::shared_ptr<WorkArea> area = WorkAreaAt(n);
    if (!area) continue;
    try {
      area->Commit();
    } catch (const StorageError& e) {
      Keep(e.genCode, e.osCode, e.what(), area->Table().Path(), area->TableDriver().name, "VODBCommitAll");
      ok = false;
    }
  }
  // Set from the result over all areas, whatever calls made during the commits left in the flag.
  State().failed = !ok;
  return ok;
}

// ---- Locks ----

bool VODBRlock(const Usual& recno) {
  // False can mean two things: the lock was not obtained, with VODBFailed false, or an error
  // occurred, with VODBFailed true. VODBFlock answers in the same way.
  return OnArea("VODBRlock", false, [&recno](WorkArea& a) { return a.LockRecord(RecordArgument(recno, "VODBRlock")); });
}

bool VODBUnlock(const Usual& recno) {
  return OnArea("VODBUnlock", false, [&recno](WorkArea& a) {
    // Here NIL does not stand for the current record but releases all locks. To release just the
    // current record, its number must be passed.
    const uint32_t number = RecordArgument(recno, "VODBUnlock");
    if (number == 0) {
      a.UnlockAll();
    } else {
      a.UnlockRecord(number);
    }
    return true;
  });
}

bool VODBFlock() {
  return OnArea("VODBFlock", false, [](WorkArea& a) { return a.LockFile(); });
}

Usual VODBLockList() {
  return Query(Usual(NewArray()), [](WorkArea& a) { return Usual(NumberList(a.LockedRecords())); });
}

// ---- Filter ----

bool VODBSetFilter(const Usual& block, std::string_view text) {
  return OnArea("VODBSetFilter", false, [&block, text](WorkArea& a) {
    // Tested before SetFilter is called, so a value that cannot be evaluated leaves the present
    // filter in force.
    if (!IsEvaluable(block)) BadArgument("VODBSetFilter: the filter must be a code block");
    a.SetFilter(block, text);
    return true;
  });
}

bool VODBClearFilter() {
  return OnArea("VODBClearFilter", false, [](WorkArea& a) { return a.ClearFilter(), true; });
}

std::string VODBFilter() {
  return Query(std::string(), [](WorkArea& a) { return a.FilterText(); });
}

// ---- Scoped operations ----

bool VODBLocate(const DbScope& scope) {
  return OnArea("VODBLocate", false, [&scope](WorkArea& a) {
    CheckScope(scope, "VODBLocate");
    a.Locate(scope);
    return true;
  });
}

bool VODBContinue() {
  return OnArea("VODBContinue", false, [](WorkArea& a) { return a.Continue(), true; });
}

bool VODBEval(const Usual& block, const DbScope& scope) {
  return OnArea("VODBEval", false, [&block, &scope](WorkArea& a) {
    // Block and scope are both checked before the first evaluation, so an argument error means
    // that the block has not run at all.
    if (!IsEvaluable(block)) BadArgument("VODBEval: the block to evaluate must be a code block");
    CheckScope(scope, "VODBEval");
    a.Eval(block, scope);
    return true;
  });
}

// ---- Information ----

bool VODBInfo(uint32_t kind, Usual* value) {
  return OnArea("VODBInfo", false, [kind, value](WorkArea& a) {
    DbfTable& t = a.Table();
    // A kind not listed answers an empty value and still counts as success, unlike VODBFieldInfo,
    // which fails on one.
    switch (kind) {
      case DBI_ISDBF: *value = Usual(true); break;
      case DBI_CANPUTREC: *value = Usual(!a.ReadOnly()); break;
      case DBI_GETHEADERSIZE: *value = Usual(static_cast<int>(t.HeaderLength())); break;
      case DBI_LASTUPDATE: *value = Usual::Date(t.LastUpdate()); break;
      case DBI_GETRECSIZE: *value = Usual(static_cast<int>(t.RecordLength())); break;
      case DBI_GETLOCKARRAY: *value = Usual(NumberList(a.LockedRecords())); break;
      case DBI_TABLEEXT: *value = Usual(".dbf"); break;
      // Made absolute from the current directory and tidied as text: with /app current,
      // "data/../cust.dbf" gives "/app/cust.dbf".
      case DBI_FULLPATH: *value = Usual(std::filesystem::absolute(t.Path()).lexically_normal().string()); break;
      case DBI_ISFLOCK: *value = Usual(a.FileLocked()); break;
      case DBI_BOF: *value = Usual(a.Bof()); break;
      case DBI_EOF: *value = Usual(a.Eof()); break;
      case DBI_DBFILTER: *value = Usual(a.FilterText()); break;
      case DBI_FOUND: *value = Usual(a.Found()); break;
      case DBI_FCOUNT: *value = Usual(static_cast<int>(a.FieldCount())); break;
      case DBI_LOCKCOUNT: *value = Usual(static_cast<int>(a.LockedRecords().size())); break;
      case DBI_ALIAS: *value = Usual(a.Alias().Name()); break;
      case DBI_SHARED: *value = Usual(a.Shared()); break;
      case DBI_MEMOEXT: *value = Usual(a.TableDriver().memoExtension); break;
      case DBI_READONLY: *value = Usual(a.ReadOnly()); break;
      case DBI_CODEPAGE: *value = Usual(static_cast<int>(t.CodePage())); break;
      default: *value = Usual(); break;
    }
    return true;
  });
}

bool VODBRecordInfo(uint32_t kind, const Usual& recno, Usual* value) {
  return OnArea("VODBRecordInfo", false, [kind, &recno, value](WorkArea& a) {
    uint32_t number = RecordArgument(recno, "VODBRecordInfo");
    std::string bytes;
    // The current record is taken from the area's buffer, so changes not yet written are seen,
    // also when it is asked for by number. Another record is read from the table and must not lie
    // past the last one.
    if (number == 0 || number == a.RecNo()) {
      number = a.RecNo();
      bytes = a.RecordBuffer();
    } else {
      if (number > a.LastRec()) throw StorageError(EG_BOUND, 0, "VODBRecordInfo: no record " + std::to_string(number));
      bytes = a.Table().ReadRecord(number);
    }
    switch (kind) {
      // The first byte of a record is its deletion flag, '*' when the record is deleted.
      case DBRI_DELETED: *value = Usual(bytes[0] == '*'); break;
      case DBRI_LOCKED: *value = Usual(a.RecordLocked(number)); break;
      case DBRI_RECSIZE: *value = Usual(static_cast<int>(a.Table().RecordLength())); break;
      case DBRI_RECNO: *value = Usual::Integer(number); break;
      // Only the current record has a buffer, so for another number the answer is false.
      case DBRI_UPDATED: *value = Usual(number == a.RecNo() && a.BufferChanged()); break;
      case DBRI_RAWRECORD: *value = Usual(bytes); break;
      default: *value = Usual(); break;
    }
    return true;
  });
}

bool VODBRDDInfo(uint32_t kind, Usual* value) {
  State().failed = false;
  const std::shared_ptr<WorkArea> area = SelectedWorkArea();
  // With no table open, the default driver answers in place of the area's own, so this call needs
  // no open table and does not use OnArea.
  const Driver* driver = area ? &area->TableDriver() : FindDriver(DefaultDriverName());
  switch (kind) {
    case RDDI_ISDBF: *value = Usual(true); break;
    case RDDI_CANPUTREC: *value = Usual(true); break;
    case RDDI_TABLEEXT: *value = Usual(".dbf"); break;
    case RDDI_MEMOEXT: *value = Usual(driver->memoExtension); break;
    default: *value = Usual(); break;
  }
  return true;
}

// ---- Orders ----

namespace {

// The kinds of order information VODBOrderInfo answers (the DBOI_ numbers).
enum OrderInfoKind : uint32_t {
  // Callers pass these as plain numbers, so a value here must not be changed. Once an order has
  // been resolved, a number missing from the list answers an empty value.
  OI_CONDITION = 1,
  OI_EXPRESSION = 2,
  OI_POSITION = 3,
  OI_RECNO = 4,
  OI_NAME = 5,
  OI_NUMBER = 6,
  OI_BAGNAME = 7,
  OI_BAGEXT = 8,
  OI_FULLPATH = 20,
  OI_ISDESC = 22,
  OI_ISCOND = 23,
  OI_KEYTYPE = 24,
  OI_KEYSIZE = 25,
  OI_KEYCOUNT = 26,
  OI_SETCODEBLOCK = 27,
  OI_KEYDEC = 28,
  OI_KEYVAL = 38,
  OI_SCOPETOP = 39,
  OI_SCOPEBOTTOM = 40,
  OI_SCOPETOPCLEAR = 41,
  OI_SCOPEBOTTOMCLEAR = 42,
  OI_UNIQUE = 43,
  OI_ORDERCOUNT = 44,
  OI_KEYCOUNTRAW = 48,
};

IndexedOrder& Indexed(WorkArea& a, uint32_t number) {
  // `number` must lie from 1 to the count of orders, which is not tested here: 0 would reach
  // before the start of the list. Callers deal with natural order first.
  auto* order = dynamic_cast<IndexedOrder*>(a.Orders()[number - 1].get());
  if (!order) throw StorageError(EG_NOORDER, 0, "order " + std::to_string(number) + " has no index file");
  return *order;
}

// The path of index file `bag` of the area: the driver's extension added
// when it has none; a relative name lies beside the table.
std::string BagPath(WorkArea& a, std::string_view bag) {
  const Driver& driver = a.TableDriver();
  std::filesystem::path path{std::string(AllTrimView(bag))};
  if (!path.has_extension()) path += driver.indexExtension;
  // Only a bare name is placed beside the table. For the table /data/cust.dbf and the extension
  // .ntx, "names" becomes "/data/names.ntx", while "sub/names" becomes "sub/names.ntx" and is
  // taken from the current directory.
  if (path.is_relative() && !path.has_parent_path())
    path = std::filesystem::path(a.Table().Path()).parent_path() / path;
  return path.string();
}

bool SameFile(const std::string& a, const std::string& b) {
  // Compares the paths as text after tidying them, without looking at the disk, so the files need
  // not exist; "a/../x.cdx" and "x.cdx" count as the same.
  return std::filesystem::absolute(a).lexically_normal() == std::filesystem::absolute(b).lexically_normal();
}

// The number of `order` (see vodb.h); 0 for natural order.
uint32_t OrderNumber(WorkArea& a, std::string_view bag, const Usual& order) {
  const auto& orders = a.Orders();
  // NIL, 0 and, further down, a blank name all mean the controlling order, which may itself be 0.
  // A caller for whom 0 means natural order has to handle it before calling, as VODBOrdSetFocus
  // does.
  if (order.IsNil() || (order.IsNumeric() && ToInteger(order) == 0)) return a.ControllingOrder();
  if (order.IsNumeric()) {
    const int64_t n = ToInteger(order);
    // The test for a negative number comes first, as the cast to unsigned would turn it into a
    // huge one. For a number `bag` plays no part.
    if (n < 0 || static_cast<uint64_t>(n) > orders.size())
      throw StorageError(EG_NOORDER, 0, "no order number " + std::to_string(n));
    return static_cast<uint32_t>(n);
  }
  if (!order.IsString()) BadArgument("an order is a number or a name");
  const std::string name = Upper(AllTrimView(order.AsString()));
  if (name.empty()) return a.ControllingOrder();
  const std::string bagPath = AllTrimView(bag).empty() ? std::string() : BagPath(a, bag);
  // The first match wins: if two open files both have an order NAME and no bag is given, the one
  // with the lower number is answered.
  for (uint32_t i = 1; i <= orders.size(); ++i) {
    auto* o = dynamic_cast<IndexedOrder*>(orders[i - 1].get());
    if (o && Upper(o->Name()) == name && (bagPath.empty() || SameFile(o->FilePath(), bagPath))) return i;
  }
  throw StorageError(EG_NOORDER, 0, "no order named " + name);
}

// The open CDX file at `path` among the area's orders, or null.
std::shared_ptr<CdxFile> OpenBag(WorkArea& a, const std::string& path) {
  // Lets a further order of a file share the CdxFile already open instead of opening the file a
  // second time. Null tells the caller that no open order offers one.
  for (auto& order : a.Orders()) {
    auto* o = dynamic_cast<IndexedOrder*>(order.get());
    if (o && o->Bag() && SameFile(o->FilePath(), path)) return o->Bag();
  }
  return nullptr;
}

// Closes the open orders of file `path` named `name` (every one of the file
// when `name` is "").
void CloseOrdersOf(WorkArea& a, const std::string& path, const std::string& name) {
  // Runs from the last order down, so that a removal cannot shift an order not yet looked at. With
  // no orders the unsigned counter starts at 0 and the loop does not run.
  for (uint32_t i = static_cast<uint32_t>(a.Orders().size()); i >= 1; --i) {
    auto* o = dynamic_cast<IndexedOrder*>(a.Orders()[i - 1].get());
    if (o && SameFile(o->FilePath(), path) && (name.empty() || Upper(o->Name()) == Upper(name))) a.RemoveOrder(i);
  }
}

uint32_t OrderNumberOrZero(WorkArea& a, const std::string& path, const std::string& name) {
  // Unlike OrderNumber, this needs both file and name to match and answers 0 instead of raising an
  // error, so it can serve as a test for "open already".
  for (uint32_t i = 1; i <= a.Orders().size(); ++i) {
    auto* o = dynamic_cast<IndexedOrder*>(a.Orders()[i - 1].get());
    if (o && SameFile(o->FilePath(), path) && Upper(o->Name()) == Upper(name)) return i;
  }
  return 0;
}

bool IsStructural(WorkArea& a, const IndexedOrder& order) {
  // The driver's flag is tested first, so the path is worked out only for a driver that has
  // structural indexes.
  return a.TableDriver().structuralIndex &&
         SameFile(order.FilePath(), a.TableDriver().StructuralIndexPath(a.Table().Path()));
}

Usual Number(uint64_t n) { return Usual::Integer(static_cast<int64_t>(n)); }

}  // namespace

bool VODBOrdCreate(std::string_view bag, std::string_view order, std::string_view keyExpr, const Usual& keyBlock,
                   bool unique, std::string_view forExpr, const Usual& forBlock, bool descending) {
  return OnArea("VODBOrdCreate", false, [&](WorkArea& a) {
    const Driver& driver = a.TableDriver();
    if (driver.index == IndexLayout::kNone) throw StorageError(EG_UNSUPPORTED, 0, driver.name + " has no orders");
    if (a.ReadOnly()) throw StorageError(EG_READONLY, 0, "an order cannot be created on a table opened read-only");
    OrderDefinition definition;
    definition.name = std::string(AllTrimView(order));
    definition.keyExpr = std::string(AllTrimView(keyExpr));
    definition.keyBlock = keyBlock;
    definition.forExpr = std::string(AllTrimView(forExpr));
    definition.forBlock = forBlock;
    definition.unique = unique;
    definition.descending = descending;
    // With no file named, a driver with structural indexes puts the order in the table's
    // structural file. For other drivers the order's name also serves as the file name, so BYNAME
    // with the extension .ntx goes to BYNAME.ntx beside the table.
    const bool structural = AllTrimView(bag).empty() && driver.structuralIndex;
    std::string path;
    if (structural) {
      path = driver.StructuralIndexPath(a.Table().Path());
    } else {
      const std::string_view file = AllTrimView(bag).empty() ? AllTrimView(order) : bag;
      if (AllTrimView(file).empty()) BadArgument("VODBOrdCreate: an order needs a file or a name");
      path = BagPath(a, file);
    }
    // An order without a name takes the upper-cased base name of its file, so one in names.cdx is
    // called NAMES. This must be settled before CloseOrdersOf, for which an empty name means every
    // order of the file.
    if (definition.name.empty()) definition.name = Upper(std::filesystem::path(path).stem().string());
    // Done while the old orders are still open, and before the new one is built from the table.
    a.Commit();
    // For NTX every open order of the file is closed; otherwise only the order of the same name
    // goes, and the others in the file stay open.
    CloseOrdersOf(a, path, driver.index == IndexLayout::kNtx ? std::string() : definition.name);
    // Looked up after the closing above, which may have removed the last order holding the file.
    // If no order has it open but it exists on disk, it is opened; if it does not exist, Create
    // receives a null file and only the path.
    std::shared_ptr<CdxFile> file = driver.index == IndexLayout::kCdx ? OpenBag(a, path) : nullptr;
    if (!file && driver.index == IndexLayout::kCdx && std::filesystem::exists(path)) {
      IndexOpenOptions options;
      options.shared = a.Shared();
      file = CdxFile::Open(path, options);
    }
    const uint32_t number = a.AddOrder(IndexedOrder::Create(a, driver.index, path, file, definition), true);
    // Flushed before the table is marked as having a structural index, so a failed flush leaves
    // the mark unset.
    a.Orders()[number - 1]->Flush();
    if (structural) a.Table().SetStructuralIndex(true);
    // The new order takes control, and the area goes to the first record in its sequence, so the
    // position before the call is lost.
    a.SetControllingOrder(number);
    a.GoTop();
    return true;
  });
}

bool VODBOrdListAdd(std::string_view bag, std::string_view order) {
  return OnArea("VODBOrdListAdd", false, [&](WorkArea& a) {
    const Driver& driver = a.TableDriver();
    if (driver.index == IndexLayout::kNone) throw StorageError(EG_UNSUPPORTED, 0, driver.name + " has no orders");
    if (AllTrimView(bag).empty()) BadArgument("VODBOrdListAdd: no index file named");
    const std::string path = BagPath(a, bag);
    if (!std::filesystem::exists(path)) throw StorageError(EG_OPEN, 0, "index file " + path + " does not exist");
    const std::string wanted = Upper(AllTrimView(order));
    std::vector<std::unique_ptr<IndexedOrder>> opened = IndexedOrder::OpenFile(a, driver.index, path, OpenBag(a, path));
    // Noted before anything is added: an order from this file takes control only if natural order
    // was in force, so adding a second index file leaves the current order alone.
    const bool first = a.ControllingOrder() == 0;
    uint32_t added = 0;
    std::string damage;  // of the first order opened for a rebuild only
    for (auto& o : opened) {
      if (!wanted.empty() && Upper(o->Name()) != wanted) continue;
      const uint32_t number = OrderNumberOrZero(a, path, o->Name());
      if (number != 0) continue;  // open already
      // The damage must be read here, before the order is moved into the area's list.
      if (damage.empty()) damage = o->Damage();
      const bool usable = o->Damage().empty();
      const uint32_t n = a.AddOrder(std::move(o), false);
      // Remembers the first undamaged order added. If a file holds NAME and CITY and NAME is
      // damaged, they may become orders 1 and 2, and `added` is 2.
      if (added == 0 && usable) added = n;
    }
    // An error only if the name was not found at all. If the order was open already, nothing is
    // added either, but the last test finds it and the call succeeds.
    if (!wanted.empty() && added == 0 && damage.empty() && OrderNumberOrZero(a, path, wanted) == 0)
      throw StorageError(EG_NOORDER, 0, "index file " + path + " has no order named " + wanted);
    // Comes before the error for damaged orders, so the sound ones are open and usable even when
    // the call answers false.
    if (first && added != 0) {
      a.SetControllingOrder(added);
      a.GoTop();
    }
    // The damaged orders stay open, so that OrdListRebuild reaches them.
    if (!damage.empty()) throw StorageError(EG_CORRUPTION, 0, damage + "; the order is open for OrdListRebuild only");
    return true;
  });
}

bool VODBOrdListClear() {
  return OnArea("VODBOrdListClear", false, [](WorkArea& a) {
    a.Commit();
    // Structural orders stay open and keep their place in the list; they merely lose control
    // below. The loop runs downwards for the same reason as in CloseOrdersOf.
    for (uint32_t i = static_cast<uint32_t>(a.Orders().size()); i >= 1; --i) {
      auto* o = dynamic_cast<IndexedOrder*>(a.Orders()[i - 1].get());
      if (!o || !IsStructural(a, *o)) a.RemoveOrder(i);
    }
    a.SetControllingOrder(0);
    return true;
  });
}

bool VODBOrdListRebuild() {
  return OnArea("VODBOrdListRebuild", false, [](WorkArea& a) {
    // Both refusals come before any order is touched, so a refused call leaves the orders as they
    // were.
    if (a.ReadOnly()) throw StorageError(EG_READONLY, 0, "orders cannot be rebuilt on a table opened read-only");
    if (a.Shared()) throw StorageError(EG_SHARED, 0, "a rebuild needs the table opened exclusively");
    a.RebuildOrders();
    a.Commit();
    a.GoTop();
    return true;
  });
}

bool VODBOrdSetFocus(const Usual& order, std::string_view bag, std::string* previous) {
  return OnArea("VODBOrdSetFocus", false, [&](WorkArea& a) {
    // Read before the change, so `previous` gets the name of the old order, or "" for natural
    // order. A NIL order asks for that name and changes nothing.
    const uint32_t current = a.ControllingOrder();
    if (previous) *previous = current == 0 ? std::string() : Indexed(a, current).Name();
    if (order.IsNil()) return true;
    // 0 is handled here because OrderNumber would answer it with the controlling order, and
    // natural order could then never be chosen. A blank name does go through OrderNumber and so
    // keeps the present order.
    const uint32_t number = order.IsNumeric() && ToInteger(order) == 0 ? 0 : OrderNumber(a, bag, order);
    a.SetControllingOrder(number);
    return true;
  });
}

bool VODBSetOrder(uint32_t order) {
  return OnArea("VODBSetOrder", false, [order](WorkArea& a) { return a.SetControllingOrder(order), true; });
}

bool VODBSeek(const Usual& key, bool soft, bool last) {
  return OnArea("VODBSeek", false, [&](WorkArea& a) {
    // TakeSeekLast stands left of the ||, so it is called on each seek, also when `last` is true,
    // and before the test for a controlling order.
    const bool seekLast = a.TakeSeekLast() || last;
    if (a.ControllingOrder() == 0) throw StorageError(EG_NOORDER, 0, "a seek needs a controlling order");
    IndexedOrder& o = Indexed(a, a.ControllingOrder());
    a.Seek(o.SeekKey(key, SetExact()), soft, seekLast);
    // False with VODBFailed false means that the key was not found; a seek that could not be
    // carried out sets the flag as well.
    return a.Found();
  });
}

bool VODBSetScope(const DbScope& scope) {
  return OnArea("VODBSetScope", false, [&](WorkArea& a) {
    const std::string& driver = a.TableDriver().name;
    // The wish to seek the last match counts only if nothing else is set in the scope: lLast
    // together with nNext = 5 gives false. Any such call also withdraws an earlier wish, since
    // false is stored too. The other parts of the scope are not stored here.
    const bool onlyLast = scope.lLast && scope.uFor.IsNil() && scope.uWhile.IsNil() && scope.nNext <= 0 &&
                          scope.uRecno.IsNil() && !scope.lRest;
    a.SetSeekLast(onlyLast && (driver == "DBFCDX" || driver == "AXDBFCDX" || driver == "ADSADT"));
    return true;
  });
}

bool VODBOrderInfo(uint32_t kind, std::string_view bag, const Usual& order, Usual* value) {
  return OnArea("VODBOrderInfo", false, [&](WorkArea& a) {
    // The count and the record number need no order, so they are answered before `order` is looked
    // at, and a name that does not exist does no harm.
    if (kind == OI_ORDERCOUNT) return *value = Number(a.Orders().size()), true;
    if (kind == OI_RECNO) return *value = Number(a.RecNo()), true;
    // Clearing a scope works on the controlling order, whatever `bag` and `order` say. The old
    // limit is read before it is removed, and is the answer.
    if (kind == OI_SCOPETOPCLEAR || kind == OI_SCOPEBOTTOMCLEAR) {
      if (a.ControllingOrder() != 0) {
        IndexedOrder& o = Indexed(a, a.ControllingOrder());
        const bool bottom = kind == OI_SCOPEBOTTOMCLEAR;
        *value = o.Scope(bottom);
        o.SetScope(bottom, Usual());
      } else {
        *value = Usual();
      }
      return true;
    }
    const uint32_t number = OrderNumber(a, bag, order);
    if (kind == OI_NUMBER) return *value = Number(number), true;
    // In natural order the record numbers act as the keys: the position is the record number, and
    // the key count is the number of the last record.
    if (number == 0) {
      switch (kind) {
        case OI_CONDITION:
        case OI_EXPRESSION:
        case OI_NAME:
        case OI_BAGNAME:
        case OI_BAGEXT:
        case OI_FULLPATH: *value = Usual(""); break;
        case OI_POSITION: *value = Number(a.RecNo()); break;
        case OI_KEYCOUNT:
        case OI_KEYCOUNTRAW: *value = Number(a.LastRec()); break;
        case OI_ISDESC:
        case OI_ISCOND:
        case OI_UNIQUE: *value = Usual(false); break;
        case OI_KEYSIZE:
        case OI_KEYDEC: *value = Number(0); break;
        default: *value = Usual(); break;
      }
      return true;
    }
    IndexedOrder& o = Indexed(a, number);
    const std::filesystem::path file(o.FilePath());
    switch (kind) {
      case OI_CONDITION: *value = Usual(o.ForText()); break;
      case OI_EXPRESSION: *value = Usual(o.KeyText()); break;
      case OI_POSITION: {
        // Writes pending changes first, so that the position is worked out with the current
        // record's key up to date. The two key counts below do the same.
        a.WriteBuffer();
        // `value` is both input and output, so the wanted position is copied before the answer
        // overwrites it. With 5 passed in, the answer is the position before the move, and the
        // area then goes to the fifth visible record. The move happens only for the controlling
        // order; a value that is not a number just asks.
        const Usual target = *value;
        *value = Number(a.Eof() ? 0 : o.VisibleKeyNo(a.RecNo()));
        if (target.IsNumeric() && number == a.ControllingOrder() && ToInteger(target) >= 0)
          a.Goto(o.VisibleRecordAt(static_cast<uint64_t>(ToInteger(target))));
        break;
      }
      case OI_NAME: *value = Usual(o.Name()); break;
      case OI_BAGNAME: *value = Usual(file.filename().string()); break;
      case OI_BAGEXT: *value = Usual(file.extension().string()); break;
      case OI_FULLPATH: *value = Usual(std::filesystem::absolute(file).lexically_normal().string()); break;
      case OI_ISDESC: *value = Usual(o.Descending()); break;
      case OI_ISCOND: *value = Usual(!o.ForText().empty()); break;
      case OI_KEYTYPE: *value = Usual(std::string(1, o.KeyType())); break;
      case OI_KEYSIZE: *value = Number(o.KeyLength()); break;
      case OI_KEYCOUNT:
        a.WriteBuffer();
        *value = Number(o.VisibleKeyCount());
        break;
      case OI_KEYCOUNTRAW:
        a.WriteBuffer();
        *value = Number(o.Index().KeyCount());
        break;
      case OI_SETCODEBLOCK: *value = o.KeyBlock(); break;
      case OI_KEYDEC: *value = Number(o.Index().Spec().keyDecimals); break;
      // Taken from the record buffer, so it reflects changes not yet written; at the end of the
      // file there is no record and the answer is empty.
      case OI_KEYVAL: *value = a.Eof() ? Usual() : o.BufferKeyValue(); break;
      case OI_SCOPETOP:
      case OI_SCOPEBOTTOM: {
        const bool bottom = kind == OI_SCOPEBOTTOM;
        // Copied before SetScope, so the answer is the old limit while a value passed in becomes
        // the new one. NIL only asks, so a limit is removed through the two clearing kinds and not
        // by passing NIL.
        const Usual previous = o.Scope(bottom);
        if (!value->IsNil()) o.SetScope(bottom, *value);
        *value = previous;
        break;
      }
      case OI_UNIQUE: *value = Usual(o.Unique()); break;
      default: *value = Usual(); break;
    }
    return true;
  });
}

bool VODBOrdVerify(Usual* problems) {
  // True means that the check ran to its end, not that nothing was found: the findings are in the
  // list, which is empty for a sound table. On a failure *problems is left as it was.
  return OnArea("VODBOrdVerify", false, [problems](WorkArea& a) {
    a.Skip(0);  // writes the buffer and re-reads the record another process may have changed
    Ref<Array> list = NewArray();
    // The table: every record's deletion flag and fields readable.
    DbfTable& t = a.Table();
    const uint32_t count = a.LastRec();
    for (uint32_t recno = 1; recno <= count; ++recno) {
      const std::string record(t.ReadRecord(recno));
      const std::string where = "record " + std::to_string(recno);
      // The flag is reported as the number of its byte, so that unprintable values show too: an X
      // there is listed as 88.
      if (record[0] != ' ' && record[0] != '*')
        list->items.push_back(
            Usual(where + " has the deletion flag " + std::to_string(static_cast<uint8_t>(record[0]))));
      for (uint32_t pos = 1; pos <= t.FieldCount(); ++pos) {
        // Caught for each field, so one unreadable field becomes a line in the list and the check
        // goes on. A record that cannot be read at all is not caught here and ends the call as a
        // failure.
        try {
          t.DecodeField(pos, record);
        } catch (const StorageError& e) {
          list->items.push_back(Usual(where + " field " + t.Fields()[pos - 1].name + ": " + e.what()));
        }
      }
    }
    // An order without an index file makes Indexed raise EG_NOORDER, which ends the whole check.
    for (uint32_t i = 1; i <= a.Orders().size(); ++i)
      for (const std::string& p : Indexed(a, i).Verify()) list->items.push_back(Usual(p));
    *problems = Usual(list);
    return true;
  });
}

}  // namespace qds
