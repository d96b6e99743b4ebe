#include "host/workarea/vodb.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/runtime/codeblock.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"
#include "host/workarea/driver.h"
#include "host/workarea/work_area_selection.h"

namespace qds {
namespace {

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
    R result = body(*area);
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
  std::filesystem::path path{std::string(AllTrimView(file))};
  if (!path.has_extension()) path += ".dbf";
  return path.string();
}

// The file's base name upper-cased, other characters than letters, digits
// and "_" made "_".
std::string AliasOfFile(const std::string& path) {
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
  const std::string wanted = name.empty() ? DefaultDriverName() : Upper(AllTrimView(name));
  const Driver* driver = FindDriver(wanted);
  if (!driver) Keep(EG_ARG, 0, "Unknown driver: " + wanted, file, wanted, operation);
  return driver;
}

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
  return 0;
}

// The field descriptors of a structure array {{name, type, length, decimals}, ...}.
std::vector<DbfField> Fields(const Usual& aStruct) {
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
    const Usual length = row->Size() > 2 ? row->items[2] : Usual();
    const Usual decimals = row->Size() > 3 ? row->items[3] : Usual();
    switch (field.type) {
      case 'D': field.length = 8; break;
      case 'L': field.length = 1; break;
      case 'M': field.length = 10; break;
      case 'C':
      case 'N':
      case 'F': {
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
  if (recno.IsNil()) return 0;
  if (!recno.IsNumeric() || ToInteger(recno) < 1 || ToInteger(recno) > UINT32_MAX)
    BadArgument(std::string(function) + ": the record number must be a positive number");
  return static_cast<uint32_t>(ToInteger(recno));
}

void CheckScope(const DbScope& scope, const char* function) {
  for (const Usual* block : {&scope.uFor, &scope.uWhile})
    if (!block->IsNil() && !IsEvaluable(*block))
      BadArgument(std::string(function) + ": FOR and WHILE must be code blocks");
  if (!scope.uRecno.IsNil() && !scope.uRecno.IsNumeric())
    BadArgument(std::string(function) + ": the record must be a number");
}

Ref<Array> NumberList(const std::set<uint32_t>& numbers) {
  Ref<Array> list = NewArray();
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
    VODBSetSelect(free);
  }
  const uint32_t number = VODBGetSelect();
  const Symbol aliasSym(aliasName);
  const uint32_t owner = WorkAreaOfAlias(aliasSym);
  if (owner != 0 && owner != number) {
    Keep(EG_DUPALIAS, 0, "Alias already in use: " + aliasName, path, driver->name, kOp);
    return false;
  }
  if (WorkAreaUsed(number) && !CloseArea(number)) return false;
  try {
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
    DbfTable::Create(path, Fields(aStruct), driver->memo);
  } catch (const StorageError& e) {
    Keep(e.genCode, e.osCode, e.what(), path, driver->name, kOp);
    return false;
  }
  return !open || VODBUseArea(newArea, driver->name, path, alias, false, false);
}

bool VODBCloseArea() {
  State().failed = false;
  return CloseArea(VODBGetSelect());
}

bool VODBCloseAll() {
  State().failed = false;
  bool ok = true;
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
  if (!SelectedWorkArea()) return Query(0u, [](WorkArea&) { return 0u; });
  return OnArea("VODBLastRec", 0u, [](WorkArea& a) { return a.LastRec(); });
}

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
  return Query(std::string(), [pos](WorkArea& a) {
    return pos >= 1 && pos <= a.FieldCount() ? a.Table().Fields()[pos - 1].name : std::string();
  });
}

bool VODBFieldGet(uint32_t pos, Usual* value) {
  return OnArea<false>("VODBFieldGet", false, [pos, value](WorkArea& a) {
    *value = a.FieldGet(pos);
    return true;
  });
}

bool VODBFieldPut(uint32_t pos, const Usual& value) {
  return OnArea<false>("VODBFieldPut", false, [pos, &value](WorkArea& a) { return a.FieldPut(pos, value), true; });
}

Usual VODBStruct() {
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
  State().failed = !ok;
  return ok;
}

// ---- Locks ----

bool VODBRlock(const Usual& recno) {
  return OnArea("VODBRlock", false, [&recno](WorkArea& a) { return a.LockRecord(RecordArgument(recno, "VODBRlock")); });
}

bool VODBUnlock(const Usual& recno) {
  return OnArea("VODBUnlock", false, [&recno](WorkArea& a) {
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
    switch (kind) {
      case DBI_ISDBF: *value = Usual(true); break;
      case DBI_CANPUTREC: *value = Usual(!a.ReadOnly()); break;
      case DBI_GETHEADERSIZE: *value = Usual(static_cast<int>(t.HeaderLength())); break;
      case DBI_LASTUPDATE: *value = Usual::Date(t.LastUpdate()); break;
      case DBI_GETRECSIZE: *value = Usual(static_cast<int>(t.RecordLength())); break;
      case DBI_GETLOCKARRAY: *value = Usual(NumberList(a.LockedRecords())); break;
      case DBI_TABLEEXT: *value = Usual(".dbf"); break;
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
    if (number == 0 || number == a.RecNo()) {
      number = a.RecNo();
      bytes = a.RecordBuffer();
    } else {
      if (number > a.LastRec()) throw StorageError(EG_BOUND, 0, "VODBRecordInfo: no record " + std::to_string(number));
      bytes = a.Table().ReadRecord(number);
    }
    switch (kind) {
      case DBRI_DELETED: *value = Usual(bytes[0] == '*'); break;
      case DBRI_LOCKED: *value = Usual(a.RecordLocked(number)); break;
      case DBRI_RECSIZE: *value = Usual(static_cast<int>(a.Table().RecordLength())); break;
      case DBRI_RECNO: *value = Usual::Integer(number); break;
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

}  // namespace qds
