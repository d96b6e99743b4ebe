// DBServer: Init, structure, fields, the table's state, Close and Destruct.
#include <algorithm>
#include <array>
#include <string>

#include "host/framework/db_server.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/file_path.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/error.h"
#include "host/runtime/number_format.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"
#include "host/workarea/unique_alias.h"

namespace qds {

using db_server::AreaScope;

namespace {

const Symbol kFullPath("FullPath");
const Symbol kInit("Init");
const Symbol kFieldGet("FieldGet");
const Symbol kFieldPut("FieldPut");

// The base name of a path, without folder and extension.
std::string BaseName(std::string_view path) {
  // Only "/" separates folders, and only the last extension goes: "/data/orders.v2.dbf" gives
  // "orders.v2". A name that merely begins with a dot, such as ".dbf", is kept whole, because a
  // dot at position 0 does not count.
  const size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

// The alias of a table opened by a server: the file's base name as the
// work-area layer makes it (upper case, other characters "_"), or, when an
// area carries that already (one table may be open in several servers), a
// numbered alias made from it.
std::string UniqueAlias(std::string_view path) {
  // For example "/data/2024 sales.dbf" becomes "2024 SALES", then "2024_SALES", and ends as
  // "_2024_SALES".
  std::string base = AsciiUpper(BaseName(path));
  for (char& c : base) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!keep) c = '_';
  }
  // An alias may not be empty or begin with a digit here; the underscore settles both cases.
  if (base.empty() || (base[0] >= '0' && base[0] <= '9')) base.insert(0, "_");
  // Area 0 means that no work area carries the alias, so the plain name can be used.
  if (WorkAreaOfAlias(Symbol(base)) == 0) return base;
  return dd_ConstructUniqueAlias(base + "_");
}

// A field value as the table gives it back, so that a held edit reads as
// the written one will: "C" padded or cut to its length, "N" with the
// field's decimals, NIL as the type's blank value.
Usual AsStored(const qds::FieldSpec& spec, const Usual& value) {
  // For the five types handled below NIL becomes a real value. That matters because NIL in
  // heldValues_ means "not edited": a field blanked with NIL would otherwise read as untouched,
  // and the flush would skip it.
  const int32_t length = spec.Length();
  switch (spec.TypeLetter()) {
    case 'C':
      if (value.IsNil()) return Usual(std::string(static_cast<size_t>(length), ' '));
      // With length 5, "abcdefg" is held as "abcde" and "ab" as "ab" with three blanks after it.
      if (value.IsString()) return Usual(PadR(value.AsString().substr(0, static_cast<size_t>(length)), length));
      return value;
    case 'N':
      if (value.IsNil()) return Usual(0);
      if (!value.IsNumeric()) return value;
      // With two decimals 3.14159 is held as 3.14; without decimals the line below rounds halves
      // away from zero, so 2.5 becomes the integer 3 and -2.5 becomes -3.
      if (spec.Decimals() > 0) return FloatFormat(Round(value, spec.Decimals()), length, spec.Decimals());
      return Usual::Integer(static_cast<int64_t>(RoundHalfAway(value.AsDouble(), 0)));
    case 'M': return value.IsNil() ? Usual("") : value;
    case 'D': return value.IsNil() ? Usual::NullDate() : value;
    case 'L': return value.IsNil() ? Usual(false) : value;
    default: return value;
  }
}

// Whether a value has the kind a field of type `type` stores (NIL stores
// the blank value).
bool KindFits(char type, const Usual& value) noexcept {
  // NIL is let through first because AsStored turns it into the blank value of the field's type.
  if (value.IsNil()) return true;
  switch (type) {
    case 'C':
    case 'M': return value.IsString();
    case 'N': return value.IsNumeric();
    case 'D': return value.IsDate();
    case 'L': return value.IsLogic();
    default: return true;
  }
}

}  // namespace

bool DBServer::errorInProgress_ = false;

// The descriptor is built on the first call and kept for the rest of the process; later calls
// return the same one. The parent's ClassInfo runs inside the construction, so DataServer is set
// up before this class refers to it.
const ClassDescriptor& DBServer::ClassInfo() {
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("DBServer", &DataServer::ClassInfo(), &Construct<DBServer>);
    RegisterCoreMessages(*c);
    RegisterErrorMessages(*c);
    RegisterNavigationMessages(*c);
    RegisterEditingMessages(*c);
    RegisterLocateMessages(*c);
    RegisterNotifyMessages(*c);
    RegisterConcurrencyMessages(*c);
    RegisterOrderMessages(*c);
    RegisterRelationMessages(*c);
    return c;
  }();
  return *cls;
}

// The array of relation children exists from construction on, so code that walks it before Init
// finds an empty array.
DBServer::DBServer(const ClassDescriptor& cls) : DataServer(cls), aRelationChildren(NewArray()) {}

// The destructor only detaches the relation children. Writing held edits, releasing locks and
// closing the area are the work of Destruct and Close.
DBServer::~DBServer() { DetachChildren(); }

// The server is returned even when the table could not be opened: Init records the failure on the
// object and returns normally, so a caller must ask Used() before relying on the table.
Ref<DBServer> NewDBServer(const Usual& cFile, const Usual& lShare, const Usual& lReadOnly, const Usual& cDriver,
                          const Usual& aRDDs) {
  auto server = MakeRef<DBServer>();
  const std::array<Usual, 5> args{cFile, lShare, lReadOnly, cDriver, aRDDs};
  server->Init(Args(args.data(), static_cast<uint32_t>(args.size())));
  return server;
}

// ---- Opening ----

Usual DBServer::Init(Args args) {
  // A server can be initialised again for another table. The old one has to be closed before the
  // resets below, because Used and Close find it through wWorkArea and symAlias.
  if (Used()) Close();
  DataServer::Init(args);
  ClearError();
  wWorkArea = 0;
  aRelationChildren = NewArray();
  lHasRelations = false;
  nSuspendCount = 0;
  // A new server starts in optimistic mode, so edits to a shared table can be held without a lock
  // until the record is left.
  nCCMode = CCOPTIMISTIC;
  lCCPendingChanges = false;
  ClearScope();
  symAlias = Usual::NullSymbol();
  cRDDName = Usual("");
  cFullPath = Usual("");
  dd_InitRecordBuf();
  stableRecNo_ = 0;
  fileLocked_ = false;

  const Usual& cFile = args[0];
  std::string path;
  if (cFile.IsString()) {
    path = cFile.ToStdString();
  } else if (const auto* spec = AsFileSpec(cFile)) {
    path = spec->FullPath();
  } else if (cFile.IsObject() && cFile.AsObject()) {
    Usual fullPath, recovered;
    // Reading FullPath from an arbitrary object can raise an error. Recover catches it, and it
    // ends up recorded on the server like the other failures to open.
    if (!Recover([&] { fullPath = IVarGet(cFile, kFullPath); }, &recovered)) {
      RecordError(recovered, kInit);
      return Self();
    }
    path = AsString(fullPath);
  } else {
    RecordFailure(EG_ARG, "DBServer: the file must be a name or a FileSpec, got " + std::string(TypeName(cFile.Type())),
                  kInit);
    return Self();
  }
  path = std::string(AllTrimView(path));
  // The dot is searched for after the last slash only, so a dot in a folder name does not count:
  // "/data.old/orders" becomes "/data.old/orders.dbf", while "orders.db" stays as it is.
  const size_t slash = path.find_last_of('/');
  if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) path += ".dbf";

  std::string driver = args[3].IsString() ? std::string(AllTrimView(args[3].AsString())) : std::string();
  if (driver.empty()) driver = VODBDefaultDriver();
  // The list is only checked: one entry that is not a known driver's name stops the opening, but
  // the table is opened with the driver chosen above. Anything other than an array skips the
  // check.
  if (const Array* rdds = args[4].AsArray()) {
    for (const Usual& name : rdds->items) {
      if (!name.IsString() || !VODBDriverExists(name.AsString())) {
        RecordFailure(EG_ARG, "DBServer: no driver " + AsString(name), kInit);
        return Self();
      }
    }
  }
  // Only a logic true counts. With both arguments NIL the table is opened exclusively and for
  // writing.
  const bool shared = args[1].IsLogic() && args[1].AsLogic();
  const bool readOnly = args[2].IsLogic() && args[2].AsLogic();
  const std::string alias = UniqueAlias(path);

  // Opening in a new area changes the selected one, so the caller's selection is remembered here
  // and put back on both the failing and the successful path.
  const uint32_t previous = VODBGetSelect();
  const bool opened = VODBUseArea(true, driver, path, alias, shared, readOnly);
  const uint32_t area = VODBGetSelect();
  if (!opened) {
    dd_DBSSetSelect(previous);
    RecordAreaError(kInit);
    return Self();
  }
  // Set only after a successful opening; after a failure it stays 0 and Used answers false.
  wWorkArea = area;
  lShared = shared;
  lReadOnly = readOnly;
  cRDDName = Usual(VODBRddName());
  Usual fullPath;
  // The driver's own full path is preferred; the path built above serves when the driver gives
  // none or something other than a string.
  cFullPath = VODBInfo(DBI_FULLPATH, &fullPath) && fullPath.IsString() ? fullPath : Usual(path);
  // The structure describes the selected area, so it must be read before the previous selection
  // returns on the next line.
  const Usual structure = VODBStruct();
  dd_DBSSetSelect(previous);

  if (const Array* rows = structure.AsArray()) {
    for (const Usual& row : rows->items) aDataFields->items.push_back(dd_BuildDataField(row));
    nFieldCount = static_cast<uint32_t>(rows->Size());
  }
  // Used compares the area's alias with symAlias, so until this call the server still counts as
  // closed. It has to come before GoTop.
  dd_SetAlias(Usual(alias));
  RegisterAxit(this);
  GoTop();
  return Self();
}

// A row holds name, type, length and decimals in that order, for example {"PRICE", "N", 8, 2}. A
// short row, or a value that is no array, yields NIL for the missing parts instead of reading past
// the end.
Usual DBServer::dd_BuildDataField(const Usual& aFieldDesc) {
  const Array* row = aFieldDesc.AsArray();
  auto at = [row](size_t i) { return row && i <= row->Size() ? row->items[i - 1] : Usual(); };
  const Usual name = at(1);
  Ref<qds::FieldSpec> spec = MakeFieldSpec(name, at(2), at(3), at(4));
  return Usual(MakeDataField(name, spec));
}

// This changes only what the server remembers, not the alias of the work area. A name that differs
// from the area's alias makes Used answer false.
Usual DBServer::dd_SetAlias(const Usual& cAlias) {
  const std::string alias = AsciiUpper(AllTrimView(AsString(cAlias)));
  symAlias = Usual(Symbol(alias));
  oHyperLabel = Usual(MakeHyperLabel(symAlias, Usual(alias), cFullPath));
  return cAlias;
}

// A number alone does not prove that the table is still this server's, since other code may close
// the area and open something else under the same number. The alias must therefore match as well.
bool DBServer::Used() {
  return wWorkArea != 0 && symAlias.IsSymbol() && !symAlias.AsSymbol().IsNull() &&
         WorkAreaAlias(wWorkArea) == symAlias.AsSymbol();
}

Usual DBServer::Alias() { return Usual(symAlias.AsSymbol().Name()); }
Usual DBServer::AliasSym() { return symAlias; }
Usual DBServer::RDDName() { return cRDDName; }

// Each call builds a new FileSpec from cFullPath, so the caller gets an object of its own.
Usual DBServer::FileSpec() {
  auto spec = MakeRef<qds::FileSpec>();
  spec->Init(cFullPath);
  return Usual(spec);
}

bool DBServer::Close() {
  static const Symbol kCloseSym("Close");
  return GuardedTest(kCloseSym, [&] {
    if (!Used()) {
      RecordFailure(EG_NOTABLE, "DBServer: the table is not open", kCloseSym);
      return false;
    }
    // Held edits come first, while the area and its locks still exist. If they cannot be written,
    // Close stops here with the table open, its relations intact and the edits still held.
    if (!LeaveRecord()) return false;
    dd_ClearLocks();
    ClearRelation();
    LeaveParents();
    bool closed = false;
    {
      const AreaScope area(*this);
      VODBCommit();
      closed = VODBCloseArea();
    }
    // wWorkArea is kept, so Close can be tried again, but by now the locks and relations have
    // already been given up.
    if (!closed) {
      RecordAreaError(kCloseSym);
      return false;
    }
    // Cleared before the notification, so whoever receives NotifyClose already sees the server as
    // not used.
    wWorkArea = 0;
    Notify(NotifyClose);
    return true;
  });
}

void DBServer::Destruct() {
  if (!InCollect()) UnRegisterAxit(this);
  if (!Used()) return;
  // Closing must not fail for edits another process keeps from being
  // written: at the end of the server's life they are given up.
  if (!Close() && Used()) {
    // Dropping the edits resets lCCPendingChanges, the flag LeaveRecord tests, so they no longer
    // hold up the second Close.
    dd_InitRecordBuf();
    Close();
  }
}

// ---- State ----

bool DBServer::Found() {
  // This and the following state reads ask the area directly. They do not call LeaveRecord, so
  // asking for a state does not write held edits.
  const AreaScope area(*this);
  return VODBFound();
}

bool DBServer::BoF() {
  const AreaScope area(*this);
  return VODBBof();
}

bool DBServer::EoF() {
  const AreaScope area(*this);
  return VODBEof();
}

bool DBServer::Deleted() {
  const AreaScope area(*this);
  return VODBDeleted();
}

int32_t DBServer::LastRec() {
  const AreaScope area(*this);
  return static_cast<int32_t>(VODBLastRec());
}

int32_t DBServer::RecCount() { return LastRec(); }

int32_t DBServer::RecNo() {
  const AreaScope area(*this);
  return static_cast<int32_t>(VODBRecno());
}

// The result is the number that was asked for, even when GoTo did not get there; RecNo tells where
// the server really stands.
Usual DBServer::SetRecNo(const Usual& nRecord) {
  GoTo(nRecord);
  return nRecord;
}

Usual DBServer::Info(const Usual& nKind) {
  // Negative kinds are refused before the cast to unsigned, which would turn -1 into 4294967295.
  if (!nKind.IsNumeric() || ToInteger(nKind) < 0) return Usual();
  const AreaScope area(*this);
  Usual value;
  return VODBInfo(static_cast<uint32_t>(ToInteger(nKind)), &value) ? value : Usual();
}

// ---- Structure and fields ----

Usual DBServer::DbStruct() {
  // The rows come from the server's data fields, not from the driver. A field without a FieldSpec
  // gets no row, so a row's index equals the field's position only when every field has one.
  Ref<Array> rows = NewArray();
  for (uint32_t pos = 1; pos <= nFieldCount; ++pos) {
    const qds::DataField* field = DataFieldAt(pos);
    const qds::FieldSpec* spec = field ? field->FieldSpec().get() : nullptr;
    if (!spec) continue;
    rows->items.push_back(Usual(
        NewArray({Usual(field->NameSym().Name()), spec->ValType(), Usual(spec->Length()), Usual(spec->Decimals())})));
  }
  return Usual(rows);
}

int32_t DBServer::FieldPos(const Usual& uField) {
  // Position 0 stands for "no such field" throughout. In a table of 12 fields, 12 gives 12, while
  // 0 and 13 both give 0.
  if (uField.IsNumeric()) {
    const int64_t n = ToInteger(uField);
    return n >= 1 && n <= nFieldCount ? static_cast<int32_t>(n) : 0;
  }
  Symbol name;
  if (!NameArgument(uField, &name)) return 0;
  // Blanks around a name given as a string are ignored, so " PRICE " finds PRICE; a symbol is
  // taken exactly as it is.
  if (uField.IsString()) name = Symbol(AllTrimView(uField.AsString()));
  return static_cast<int32_t>(FieldPosOf(name));
}

Usual DBServer::FieldName(const Usual& nPos) {
  // FieldPos accepts names as well as numbers, so this does too. An unknown field reaches
  // DataFieldAt as 0 and ends in an empty string.
  const qds::DataField* field = DataFieldAt(static_cast<uint32_t>(std::max<int32_t>(FieldPos(nPos), 0)));
  return field ? Usual(field->NameSym().Name()) : Usual("");
}

Usual DBServer::FieldSym(const Usual& uField) {
  const qds::DataField* field = DataFieldAt(static_cast<uint32_t>(std::max<int32_t>(FieldPos(uField), 0)));
  return field ? Usual(field->NameSym()) : Usual::NullSymbol();
}

Usual DBServer::FieldSpec(const Usual& uField) {
  const qds::DataField* field = DataFieldAt(static_cast<uint32_t>(std::max<int32_t>(FieldPos(uField), 0)));
  return field && field->FieldSpec() ? Usual(field->FieldSpec()) : Usual::NullObject();
}

// Kinds 1 to 4 give name, type, length and decimals. Any other kind gives NIL, and the third
// argument is ignored.
Usual DBServer::FieldInfo(const Usual& nKind, const Usual& uField, const Usual&) {
  const int32_t pos = FieldPos(uField);
  if (pos == 0 || !nKind.IsNumeric()) return Usual();
  const qds::DataField* field = DataFieldAt(static_cast<uint32_t>(pos));
  const qds::FieldSpec* spec = field ? field->FieldSpec().get() : nullptr;
  if (!spec) return Usual();
  switch (ToInteger(nKind)) {
    case 1: return Usual(field->NameSym().Name());
    case 2: return spec->ValType();
    case 3: return Usual(spec->Length());
    case 4: return Usual(spec->Decimals());
    default: return Usual();
  }
}

uint32_t DBServer::FieldPosOf(Symbol name) { return ScanFieldName(name); }

Usual DBServer::FieldGetAt(uint32_t pos) { return FieldGet(Usual(static_cast<int>(pos))); }

void DBServer::FieldPutAt(uint32_t pos, const Usual& value) { FieldPut(Usual(static_cast<int>(pos)), value); }

Usual DBServer::FieldGet(const Usual& uField) {
  ClearError();
  const int32_t pos = FieldPos(uField);
  if (pos == 0) {
    RecordFailure(EG_ARG, "DBServer: no field " + AsString(uField), kFieldGet);
    return Usual();
  }
  const AreaScope area(*this);
  // A held edit is shown only while the area stands on the record it belongs to. With edits held
  // for record 7 and the area moved to 9 by other code, the value comes from the table. Fields of
  // record 7 that were not edited are read from the table too.
  if (const Usual* held = HeldValue(static_cast<uint32_t>(pos)); held && VODBRecno() == heldRecNo_) return *held;
  Usual value;
  if (!VODBFieldGet(static_cast<uint32_t>(pos), &value)) {
    RecordAreaError(kFieldGet);
    return Usual();
  }
  return value;
}

// Success returns the value and failure returns NIL. Storing NIL successfully also returns NIL, so
// in that case only the recorded error tells the two apart.
Usual DBServer::FieldPut(const Usual& uField, const Usual& uValue) {
  ClearError();
  const int32_t pos = FieldPos(uField);
  if (pos == 0) {
    RecordFailure(EG_ARG, "DBServer: no field " + AsString(uField), kFieldPut);
    return Usual();
  }
  const auto upos = static_cast<uint32_t>(pos);
  bool written = false;
  {
    const AreaScope area(*this);
    // Held edits of a record other code has since moved the area away from
    // are written first.
    if (lCCPendingChanges && VODBRecno() != heldRecNo_ && !LeaveRecord()) return Usual();
    // Edits are held for a record no lock of this server's covers (on an
    // exclusive table every record counts as locked).
    const bool hold = HoldsEdits() &&
                      (lCCPendingChanges || (lShared && !fileLocked_ && !VODBEof() && !RecordLockedHere(VODBRecno())));
    // Once one edit is held, later edits of the record are held as well, even if a lock has been
    // obtained since; they are then written together by dd_OptimisticFlush. At end of file there
    // is no record to hold edits for, so the put goes to the driver.
    if (hold) {
      written = HoldEdit(upos, uValue);
    } else {
      written = VODBFieldPut(upos, uValue);
      if (!written) RecordAreaError(kFieldPut);
    }
  }
  if (!written) return Usual();
  // Sent for held edits as well as written ones, since FieldGet already returns the new value in
  // both cases.
  Notify(NotifyFieldChange, FieldSym(Usual(pos)));
  return uValue;
}

// The pointer leads into heldValues_ and is good only until that vector is refilled or cleared, so
// it must be used or copied at once. Null means that this field has no held edit.
const Usual* DBServer::HeldValue(uint32_t pos) const noexcept {
  if (!lCCPendingChanges || pos < 1 || pos > heldValues_.size()) return nullptr;
  const Usual& value = heldValues_[pos - 1];
  return value.IsNil() ? nullptr : &value;
}

bool DBServer::HoldEdit(uint32_t pos, const Usual& value) {
  const qds::DataField* field = DataFieldAt(pos);
  qds::FieldSpec* spec = field ? field->FieldSpec().get() : nullptr;
  if (!spec) return false;
  // The driver sees a held value only at the flush, so kind and width are checked here, where the
  // caller can still be told which field was wrong.
  if (!KindFits(spec->TypeLetter(), value)) {
    RecordFailure(EG_DATATYPE,
                  "DBServer: field " + field->NameSym().Name() + " of type " + spec->ValType().ToStdString() +
                      " cannot hold a " + TypeName(value.Type()),
                  kFieldPut);
    return false;
  }
  // Character values skip the width check because AsStored cuts or pads them, and NIL skips it
  // because it becomes the blank value.
  if (!value.IsNil() && spec->TypeLetter() != 'C' && !spec->Validate(value)) {
    RecordFailure(EG_DATAWIDTH, "DBServer: the value does not fit field " + field->NameSym().Name(), kFieldPut);
    return false;
  }
  // The first edit copies the whole record, not just the edited field. dd_RLockVerify compares
  // every field with this copy, so another process's change to any field counts as a conflict.
  if (!lCCPendingChanges) {
    const AreaScope area(*this);
    heldRecNo_ = VODBRecno();
    heldOriginal_.assign(nFieldCount, Usual());
    for (uint32_t i = 1; i <= nFieldCount; ++i) {
      if (!VODBFieldGet(i, &heldOriginal_[i - 1])) {
        RecordAreaError(kFieldPut);
        // The flag is not yet set at this point, so a half-read copy is ignored and the next edit
        // starts a fresh one.
        return false;
      }
    }
    heldValues_.assign(nFieldCount, Usual());
    lCCPendingChanges = true;
  }
  // Held in stored form so that FieldGet gives the same result before and after the flush.
  heldValues_[pos - 1] = AsStored(*spec, value);
  return true;
}

// Lets a field be read like a variable of the server. An unknown name raises an error here,
// whereas FieldGet only records one.
Usual DBServer::NoIVarGet(const Usual& symName) {
  Symbol name;
  const uint32_t pos = NameArgument(symName, &name) ? FieldPosOf(name) : 0;
  if (pos == 0) {
    const std::string text = symName.IsSymbol() ? symName.AsSymbol().Name() : AsString(symName);
    return RaiseError(EG_NOVARMETHOD, "No exported variable: " + text + " of " + Class().Name().Name(), text);
  }
  return FieldGet(Usual(static_cast<int>(pos)));
}

Usual DBServer::NoIVarPut(const Usual& symName, const Usual& uValue) {
  Symbol name;
  const uint32_t pos = NameArgument(symName, &name) ? FieldPosOf(name) : 0;
  if (pos == 0) {
    const std::string text = symName.IsSymbol() ? symName.AsSymbol().Name() : AsString(symName);
    return RaiseError(EG_NOVARMETHOD, "No exported variable: " + text + " of " + Class().Name().Name(), text,
                      Args(&uValue, 1));
  }
  // FieldPut records its own failures; the assignment still yields the assigned value, so a caller
  // has to look at the server's error.
  FieldPut(Usual(static_cast<int>(pos)), uValue);
  return uValue;
}

// ---- Registration ----

void DBServer::RegisterCoreMessages(ClassDescriptor& c) {
  c.Method("Init", &Adapt<&DBServer::Init>);
  c.Method("__BuildDataField", &Adapt<&DBServer::dd_BuildDataField>);
  c.Method("__SetAlias", &Adapt<&DBServer::dd_SetAlias>);
  c.Method("Close", &Adapt<&DBServer::Close>);
  c.Method("Destruct", &Adapt<&DBServer::Destruct>);
  c.Method("Axit", &Adapt<&DBServer::Axit>);
  c.Access("Used", &Adapt<&DBServer::Used>);
  c.Access("Alias", &Adapt<&DBServer::Alias>);
  c.Access("AliasSym", &Adapt<&DBServer::AliasSym>);
  c.Access("RDDName", &Adapt<&DBServer::RDDName>);
  // Driver is a second name for RDDName and uses the same method.
  c.Access("Driver", &Adapt<&DBServer::RDDName>);
  c.Access("FileSpec", &Adapt<&DBServer::FileSpec>);
  c.Access("Found", &Adapt<&DBServer::Found>);
  c.Access("BoF", &Adapt<&DBServer::BoF>);
  c.Access("EoF", &Adapt<&DBServer::EoF>);
  c.Access("Deleted", &Adapt<&DBServer::Deleted>);
  c.Access("LastRec", &Adapt<&DBServer::LastRec>);
  c.Access("RecCount", &Adapt<&DBServer::RecCount>);
  c.Access("RecNo", &Adapt<&DBServer::RecNo>);
  c.Assign("RecNo", &Adapt<&DBServer::SetRecNo>);
  c.Method("Info", &Adapt<&DBServer::Info>);
  c.Access("DbStruct", &Adapt<&DBServer::DbStruct>);
  c.Method("FieldPos", &Adapt<&DBServer::FieldPos>);
  c.Method("FieldName", &Adapt<&DBServer::FieldName>);
  c.Method("FieldSym", &Adapt<&DBServer::FieldSym>);
  c.Method("FieldSpec", &Adapt<&DBServer::FieldSpec>);
  c.Method("FieldInfo", &Adapt<&DBServer::FieldInfo>);
  c.Method("FieldGet", &Adapt<&DBServer::FieldGet>);
  c.Method("FieldPut", &Adapt<&DBServer::FieldPut>);
  c.Method("NoIVarGet", &Adapt<&DBServer::NoIVarGet>);
  c.Method("NoIVarPut", &Adapt<&DBServer::NoIVarPut>);
}

// The comma expression calls ClassInfo during static initialisation, so the class is registered
// before the first server is created; the bool only gives the call a place to stand.
static const bool kDBServerRegistered = (DBServer::ClassInfo(), true);

}  // namespace qds

QDS_REGISTRATION_ANCHOR(db_server_core);
