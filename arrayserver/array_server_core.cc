// qArrayServer: construction, structure, data, fields, records, Close and
// Destruct.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "host/framework/info_kinds.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/array_functions.h"
#include "host/runtime/number_format.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {

using array_server::ElementAt;

namespace {

// Close sends these by name. A parent server that answers the first gets it, and a parent object
// that does not gets ClearRelation instead.
const Symbol kClearChildRelation("__ClearChildRelation");
const Symbol kClearRelation("ClearRelation");
const Symbol kSelectionServer("SelectionServer");
const Symbol kNoIVarGet("NoIVarGet");

// Structures up to this many fields find names by a scan of the cache, which
// beats hashing for a handful of fields.
constexpr size_t kScanFieldLimit = 8;

}  // namespace

bool qArrayServer::errorInProgress_ = false;

// The descriptor is built on the first call, inside the initialiser of a local static, so other
// static initialisers may call this in whatever order they run. The base class's descriptor is
// fetched on the way and so exists first. The object is never deleted, and references to it stay
// valid until the process ends.
const ClassDescriptor& qArrayServer::ClassInfo() {
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("qArrayServer", &DataServer::ClassInfo(), &Construct<qArrayServer>);
    c->Describe("Data servers", {"qArrayServer{aStruct [, aData [, uDeletedScope [, uFieldMode]]]}",
                                 "a table in memory: an array of records described by a structure array"});
    RegisterCoreMessages(*c);
    RegisterErrorMessages(*c);
    RegisterNavigationMessages(*c);
    RegisterNotifyMessages(*c);
    RegisterRelationMessages(*c);
    RegisterEditingMessages(*c);
    RegisterOrderMessages(*c);
    RegisterExportMessages(*c);
    return c;
  }();
  return *cls;
}

// The comma expression calls ClassInfo for its effect, so the class is registered during static
// initialisation and not at the first use of a server.
static const bool kArrayServerRegistered = (qArrayServer::ClassInfo(), true);

// DbStruct is overloaded as a reader and a writer, so each registration needs a cast that picks
// the right member function for Adapt.
void qArrayServer::RegisterCoreMessages(ClassDescriptor& c) {
  c.Method("Init", &Adapt<&qArrayServer::Init>,
           {"Init(aStruct [, aData [, uDeletedScope [, uFieldMode]]])",
            "builds the server from a structure array and attaches the data"});
  c.Access("DbStruct", &Adapt<static_cast<Usual (qArrayServer::*)()>(&qArrayServer::DbStruct)>,
           {"DbStruct", "the structure array: {name, type, length, decimals} per field"});
  c.Assign("DbStruct", &Adapt<static_cast<Usual (qArrayServer::*)(const Usual&)>(&qArrayServer::DbStruct)>);
  c.Access("Data", &Adapt<&qArrayServer::Data>,
           {"Data", "the data array the server works on (shared with the caller)"});
  c.Method("Use", &Adapt<&qArrayServer::Use>, {"Use(aData)", "attaches another data array and goes to the top"});
  c.Access("Used", &Adapt<&qArrayServer::Used>, {"Used", "TRUE while a data array is attached"});
  c.Method("FieldPos", &Adapt<&qArrayServer::FieldPos>,
           {"FieldPos(uField)", "the position of a field by name; 0 when there is none"});
  c.Method("FieldGet", &Adapt<&qArrayServer::FieldGet>,
           {"FieldGet(uField)", "the value of a field of the current record"});
  c.Method("FieldPut", &Adapt<&qArrayServer::FieldPut>,
           {"FieldPut(uField, uValue)", "writes a field of the current record (into the record buffer)"});
  c.Method("FieldGetFormatted", &Adapt<&qArrayServer::FieldGetFormatted>,
           {"FieldGetFormatted(uField)", "the field's value as its FieldSpec shows it"});
  c.Method("FieldInfo", &Adapt<&qArrayServer::FieldInfo>,
           {"FieldInfo(nInfoType, uField)", "information on a field (name, type, length, decimals)"});
  c.Method("FieldSym", &Adapt<&qArrayServer::FieldSym>, {"FieldSym(uField)", "the name symbol of a field"});
  c.Method("FieldSpec", &Adapt<&qArrayServer::FieldSpec>, {"FieldSpec(uField)", "the FieldSpec of a field"});
  c.Method("FieldHyperLabel", &Adapt<&qArrayServer::FieldHyperLabel>,
           {"FieldHyperLabel(uField)", "the HyperLabel of a field"});
  c.Method("DefaultValue", &Adapt<&qArrayServer::DefaultValue>,
           {"DefaultValue(uField)", "the empty value of a field's type"});
  c.Method("IsRecordEmpty", &Adapt<&qArrayServer::IsRecordEmpty>,
           {"IsRecordEmpty()", "TRUE when every field of the current record is empty"});
  c.Method("RecordGet", &Adapt<&qArrayServer::RecordGet>, {"RecordGet()", "a copy of the current record as an array"});
  c.Method("RecordPut", &Adapt<&qArrayServer::RecordPut>,
           {"RecordPut(aRecord [, lUpdateOrders])", "replaces the current record's values"});
  c.Method("IsAnsi", &Adapt<&qArrayServer::IsAnsi>);
  c.Method("Close", &Adapt<&qArrayServer::Close>, {"Close()", "detaches the data and the relations"});
  c.Method("Destruct", &Adapt<&qArrayServer::Destruct>, {"Destruct()", "releases everything the server holds"});
  c.Method("Axit", &Adapt<&qArrayServer::Axit>);
  c.Method("NoIVarGet", &Adapt<&qArrayServer::NoIVarGet>);
  c.Method("NoIVarPut", &Adapt<&qArrayServer::NoIVarPut>);
}

// The lists start as empty arrays, not null, so code that walks them before Init finds nothing to
// do. Init replaces them with new ones.
qArrayServer::qArrayServer(const ClassDescriptor& cls)
    : DataServer(cls), aOrders(NewArray()), aRelations(NewArray()), aProperties(NewArray()) {}

qArrayServer::~qArrayServer() = default;

// Init reads its arguments by position, so all four slots are filled here. An argument of NIL
// leaves the scope and the field mode at 0.
Ref<qArrayServer> NewArrayServer(const Usual& aStruct, const Usual& aData, const Usual& uDeletedScope,
                                 const Usual& uFieldMode) {
  auto server = MakeRef<qArrayServer>();
  std::array<Usual, 4> args{aStruct, aData, uDeletedScope, uFieldMode};
  server->Init(Args(args.data(), 4));
  return server;
}

// The scope and the field mode are set before the structure and the data go in, because Use moves
// to the top and reads depend on both. Without a structure array Use is not called, and the server
// stays without fields and data.
Usual qArrayServer::Init(Args args) {
  DataServer::Init(Args());
  lAnsi = true;
  nDeletedScope = args[2].IsLong() ? args[2].AsLong() : 0;
  nFieldMode = args[3].IsLong() ? args[3].AsLong() : 0;
  if (IsEmpty(oHyperLabel)) oHyperLabel = Usual(MakeHyperLabel(Usual(Class().Name())));
  aOrders = NewArray();
  aRelations = NewArray();
  aProperties = NewArray();
  // Paired with UnRegisterAxit in Destruct.
  RegisterAxit(this);
  if (args[0].IsArray()) {
    DbStruct(args[0]);
    Use(args[1]);
  }
  return Self();
}

// ---- Structure ----

Usual qArrayServer::DbStruct(const Usual& aStruct) {
  if (!aStruct.IsArray()) {
    ArgError("DbStruct", 1, "ARRAY", Args(&aStruct, 1));
    return aStruct;
  }
  Ref<Array> rows(aStruct.AsArray());
  const size_t count = rows ? rows->Size() : 0;
  // All rows are checked before the first field is built, so one row that is no array refuses the
  // whole structure and leaves the previous one in place.
  for (size_t i = 0; i < count; ++i) {
    if (!rows->items[i].AsArray()) {
      ArgError("DbStruct", 1, "an array of structure rows {name, type, length, decimals}", Args(&aStruct, 1));
      return aStruct;
    }
  }
  // Built aside and installed at the end, so a row that a FieldSpec refuses
  // leaves the previous structure in place.
  Ref<Array> fields = NewArray(count);
  for (size_t i = 0; i < count; ++i) {
    Ref<Array> row(rows->items[i].AsArray());
    const Usual name = ElementAt(Usual(row), 1);
    Ref<qds::FieldSpec> spec =
        MakeFieldSpec(name, ElementAt(Usual(row), 2), ElementAt(Usual(row), 3), ElementAt(Usual(row), 4));
    Ref<qds::DataField> field = MakeDataField(name, spec);
    Usual caption;
    const Usual fifth = ElementAt(Usual(row), 5);
    // A non-empty fifth element of the row is the caption. Otherwise the field name becomes the
    // caption, unless the spec's own caption already equals it. A spec without a HyperLabel counts
    // as having the caption "", so there only the field's label receives the name.
    if (row->Size() > 4 && !IsEmpty(fifth)) {
      caption = fifth.IsString() ? fifth : Usual(AsString(fifth));
    } else {
      Usual specCaption = spec->HyperLabel() ? spec->HyperLabel()->Caption() : Usual("");
      if (!ExactEquals(specCaption, name)) caption = name.IsString() ? name : Usual(AsString(name));
    }
    if (!IsEmpty(caption)) {
      if (spec->HyperLabel()) spec->HyperLabel()->SetCaption(caption);
      if (field->HyperLabel()) field->HyperLabel()->SetCaption(caption);
    }
    fields->items[i] = Usual(field);
  }
  // The order of these steps matters. BuildFieldIndex reads nFieldCount and the installed fields,
  // and DefaultValue below takes each type from the cache that BuildFieldIndex fills. A pending
  // buffer is laid out for the old structure, so it is dropped and not committed.
  nFieldCount = static_cast<uint32_t>(count);
  aDataFields = fields;
  aBuffer = Ref<Array>();
  lBufferChanged = false;
  BuildFieldIndex();
  aBlankRecord = NewArray(count);
  // Fields are asked for by position and not by name, so two fields of the same name each get the
  // blank value of their own type.
  for (size_t i = 0; i < count; ++i) aBlankRecord->items[i] = DefaultValue(Usual(static_cast<int>(i + 1)));
  return aStruct;
}

// The result is built anew from the field specs on each call, so changing it does not change the
// server. It has four elements per row; a caption given as the fifth element is not returned.
Usual qArrayServer::DbStruct() {
  Ref<Array> result = NewArray(nFieldCount);
  for (uint32_t i = 1; i <= nFieldCount; ++i) {
    const qds::DataField* field = DataFieldAt(i);
    const qds::FieldSpec* spec = field ? field->FieldSpec().get() : nullptr;
    if (!spec) continue;
    result->items[i - 1] = Usual(NewArray({field->Name(), spec->ValType(), Usual(static_cast<int>(spec->Length())),
                                           Usual(static_cast<int>(spec->Decimals()))}));
  }
  return Usual(result);
}

// Copies the name, type, length and decimals of each field into a flat cache, so reads and writes
// need not go through DataField and FieldSpec. The values are those at the time of the call.
// DbStruct calls this after every change of structure.
void qArrayServer::BuildFieldIndex() {
  fields_.assign(nFieldCount, FieldCache{});
  fieldIndex_.clear();
  fieldStamp_ = 0;  // direct reads found on the previous structure no longer hold
  for (uint32_t i = 1; i <= nFieldCount; ++i) {
    const qds::DataField* field = DataFieldAt(i);
    if (!field) continue;
    FieldCache& f = fields_[i - 1];
    f.name = field->NameSym();
    if (const qds::FieldSpec* spec = field->FieldSpec().get()) {
      f.type = spec->TypeLetter();
      f.length = spec->Length();
      f.decimals = spec->Decimals();
    }
    // The first field of a name wins, as a scan from the front finds it.
    if (nFieldCount > kScanFieldLimit && !f.name.IsNull()) fieldIndex_.emplace(f.name.Id(), i);
  }
}

// Positions count from 1, so 0 is free to mean that no field has the name. An empty map sends the
// search to the scan, which also takes the first match.
uint32_t qArrayServer::FieldIndexOf(Symbol name) const noexcept {
  if (name.IsNull()) return 0;
  if (!fieldIndex_.empty()) {
    auto it = fieldIndex_.find(name.Id());
    return it == fieldIndex_.end() ? 0 : it->second;
  }
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == name) return static_cast<uint32_t>(i + 1);
  return 0;
}

// ---- Data ----

bool qArrayServer::Use(const Usual& aNewData) {
  // NIL and other empty values pass this test and mean a table without records. A refused argument
  // leaves the attached data as it was.
  if (!IsEmpty(aNewData) && !aNewData.IsArray()) {
    ArgError("Use", 1, "ARRAY", Args(&aNewData, 1));
    return false;
  }
  // Pending edits belong to the array attached now, so they are committed before it is exchanged.
  // A client that refuses the move stops the exchange before anything has changed. With no data
  // attached nobody is asked.
  if (aData) {
    if (!IsConsent(Notify(NotifyIntentToMove))) return false;
    Commit();
  }
  Array* data = aNewData.AsArray();
  // An empty array from the caller is not kept: the server takes a new one of its own, so records
  // appended later do not appear in the caller's array.
  if (!data || data->Size() == 0) {  // NIL, an empty array, or another empty value
    aData = NewArray();
    nLastRec = 0;
    aDeleted.clear();
  } else {
    aData = Ref<Array>(data);
    // aDeleted runs parallel to the records: the flag of record n is at index n - 1. Code that
    // inserts or removes a record must do the same to both.
    nLastRec = static_cast<uint32_t>(data->Size());
    aDeleted.assign(nLastRec, 0);
  }
  lBof = true;
  lEof = true;
  nRecNo = 0;
  // Clients hear nothing of the steps in between, only the one file change at the end, when the
  // server already stands on its first record. The orders go before GoTop because their keys
  // describe the previous records.
  SuspendNotification();
  if (nOrderCount != 0) ClearOrder(Usual());
  GoTop();
  ResetNotification();
  Notify(NotifyFileChange);
  return true;
}

// ---- Fields ----

int32_t qArrayServer::FieldPos(const Usual& uField) {
  // Numbers are checked against the structure, names are looked up in the cache. With 5 fields, 5
  // gives 5, while 0 and 6 give 0, the same answer as for an unknown name.
  if (uField.IsNumeric()) {
    int64_t n = ToInteger(uField);
    return n >= 1 && n <= nFieldCount ? static_cast<int32_t>(n) : 0;
  }
  if (uField.IsSymbol()) return static_cast<int32_t>(FieldIndexOf(uField.AsSymbol()));
  if (uField.IsString()) return static_cast<int32_t>(FieldIndexOf(Symbol(uField.AsString())));
  return 0;
}

// The range is checked against the array itself and not against nLastRec, since the caller shares
// the array and may have shortened it. An element that is no array also gives null.
Array* qArrayServer::StoredRecord(uint32_t recNo) const noexcept {
  if (!aData || recNo < 1 || recNo > aData->Size()) return nullptr;
  return aData->items[recNo - 1].AsArray();
}

// Changed values in the buffer come first, even at end of file, so edits of the phantom record can
// be read back. Then come the stored record and, failing that, the blank one. The pointer is
// borrowed: DropBuffer may empty the array behind it, so do not keep it across a Commit or
// Refresh.
Array* qArrayServer::CurrentValues() const noexcept {
  if (lBufferChanged && aBuffer) return aBuffer.get();
  if (lEof || !aData) return aBlankRecord.get();
  if (Array* record = StoredRecord(nRecNo)) return record;
  return aBlankRecord.get();
}

// pos must lie between 1 and the size of fields_; it is not checked here, so callers do that
// first.
Usual qArrayServer::FieldGetPos(uint32_t pos) {
  const FieldCache& f = fields_[pos - 1];
  fieldRead_ = true;
  Usual value;
  if (const Array* values = CurrentValues(); values && pos <= values->Size()) value = values->items[pos - 1];
  // An element of NIL, or one beyond the end of a short record, reads as the empty value of the
  // field's type. The stored record itself is not changed.
  if (value.IsNil()) {
    switch (f.type) {
      case 'C':
      case 'M': value = Usual(""); break;
      case 'D': value = Usual::NullDate(); break;
      case 'L': value = Usual(false); break;
      case 'N': value = FloatFormat(Usual(0), f.length, f.decimals); break;
      case 'O': value = Usual::NullObject(); break;
      default: break;
    }
  }
  // For a length of 10, "abc" comes back padded to 10 characters in field mode 1 and unchanged in
  // other modes. A string of 12 characters is cut to 10 in every mode. Memo fields are left alone.
  if (f.type == 'C' && value.IsString()) {
    const size_t length = static_cast<size_t>(f.length);
    const size_t size = value.StringLength();
    if (nFieldMode == 1 && size < length) return Usual(PadR(value.AsString(), length));
    if (size > length) return Usual(Left(value.AsString(), f.length));
  } else if (f.type == 'N' && value.IsNumeric() && f.decimals > 0) {
    return FloatFormat(value, f.length, f.decimals);
  }
  return value;
}

Usual qArrayServer::FieldGet(const Usual& uField) {
  const int32_t pos = FieldPos(uField);
  if (pos <= 0 || static_cast<size_t>(pos) > fields_.size()) return Usual();
  return FieldGetPos(static_cast<uint32_t>(pos));
}

// Mode 1 brings strings to exactly the field length and formats numbers that have decimals before
// they are stored. Other modes only cut strings that are too long and store numbers as given;
// FieldGetPos then formats them on each read. The caller guarantees that pos is in range.
Usual qArrayServer::NormaliseForWrite(uint32_t pos, const Usual& uValue) const {
  const FieldCache& f = fields_[pos - 1];
  if (f.type == 'C' && uValue.IsString()) {
    const size_t length = static_cast<size_t>(f.length);
    const size_t size = uValue.StringLength();
    if (nFieldMode == 1) return size == length ? uValue : Usual(PadR(uValue.AsString(), length));
    return size > length ? Usual(Left(uValue.AsString(), f.length)) : uValue;
  }
  if (f.type == 'N' && f.decimals > 0 && uValue.IsNumeric() && nFieldMode == 1)
    return FloatFormat(uValue, f.length, f.decimals);
  return uValue;
}

// Fills aBuffer with the values that edits start from, and leaves lBufferChanged to the caller. At
// end of file, or when the stored element is no array, these are the blank values.
void qArrayServer::StartBuffer() {
  const Array* source = lEof ? aBlankRecord.get() : StoredRecord(nRecNo);
  if (!source) source = aBlankRecord.get();
  if (!source) {
    aBuffer = NewArray(nFieldCount);
    return;
  }
  // A flat record is copied into the spare array; nested arrays need
  // AClone's deep copy.
  const bool flat =
      std::none_of(source->items.begin(), source->items.end(), [](const Usual& u) { return u.IsArray(); });
  // A count of 1 means that only the server holds the spare array, so overwriting it cannot change
  // an array someone else still uses. Moving it into aBuffer leaves no second holder behind.
  if (flat && spareBuffer_ && spareBuffer_->RefCount() == 1) {
    spareBuffer_->items.assign(source->items.begin(), source->items.end());
    aBuffer = std::move(spareBuffer_);
    return;
  }
  aBuffer = AClone(*source);
}

// Keeps the array for the next StartBuffer when nobody else holds it; a shared one is only let go,
// so its other holder keeps the values. Clearing releases the values at once. The caller resets
// lBufferChanged.
void qArrayServer::DropBuffer() {
  if (aBuffer && aBuffer->RefCount() == 1) {
    aBuffer->items.clear();
    spareBuffer_ = std::move(aBuffer);
  }
  aBuffer = Ref<Array>();
}

// The answer is uValue in every case, also when the server is read-only, the field is unknown or
// validation fails, so it does not tell whether the value was written.
Usual qArrayServer::FieldPut(const Usual& uField, const Usual& uValue) {
  if (lReadOnly) return uValue;
  const int32_t found = FieldPos(uField);
  if (found <= 0 || static_cast<size_t>(found) > fields_.size()) return uValue;
  const uint32_t pos = static_cast<uint32_t>(found);
  Usual uNew = NormaliseForWrite(pos, uValue);
  if (!FieldValidate(Usual(found), uNew)) return uValue;
  Usual oldKey;
  // This must come before the buffer changes: afterwards CurrentValues shows the new value and the
  // old key can no longer be worked out.
  if (nOrder != 0) oldKey = KeyBeforeWrite();
  if (!aBuffer) StartBuffer();
  // A stored record may have fewer elements than the structure has fields, and the buffer copied
  // from it is then too short as well.
  if (aBuffer->Size() < pos) aBuffer->items.resize(pos);
  aBuffer->items[pos - 1] = std::move(uNew);
  lBufferChanged = true;
  // Runs after lBufferChanged is set, since only then does CurrentValues answer with the buffer
  // and its new value.
  UpdateOrderKeys(oldKey);
  const Usual name(fields_[pos - 1].name);
  NotifyMoved(NotifyFieldChange, &name);
  return uValue;
}

Usual qArrayServer::FieldGetFormatted(const Usual& uField) {
  const int32_t pos = FieldPos(uField);
  const qds::DataField* field = pos > 0 ? DataFieldAt(static_cast<uint32_t>(pos)) : nullptr;
  if (!field || !field->FieldSpec()) return Usual();
  Usual raw;
  // The spec receives the raw value, possibly NIL, without the padding, cutting and typed empty
  // values that FieldGetPos applies.
  if (const Array* values = CurrentValues(); values && static_cast<size_t>(pos) <= values->Size())
    raw = values->items[static_cast<size_t>(pos) - 1];
  return field->FieldSpec()->Transform(raw);
}

Usual qArrayServer::FieldInfo(const Usual& nInfoType, const Usual& uField, const Usual&) {
  const int32_t pos = FieldPos(uField);
  const qds::DataField* field = pos > 0 ? DataFieldAt(static_cast<uint32_t>(pos)) : nullptr;
  if (!field || !nInfoType.IsNumeric()) return Usual();
  const qds::FieldSpec* spec = field->FieldSpec().get();
  // DBS_ALIAS answers with the caption of the field's label. A kind not listed here gives NIL, as
  // an unknown field does.
  switch (ToInteger(nInfoType)) {
    case DBS_NAME: return field->Name();
    case DBS_TYPE: return spec ? spec->ValType() : Usual();
    case DBS_LEN: return spec ? Usual(static_cast<int>(spec->Length())) : Usual();
    case DBS_DEC: return spec ? Usual(static_cast<int>(spec->Decimals())) : Usual();
    case DBS_ALIAS: return field->HyperLabel() ? field->HyperLabel()->Caption() : Usual();
    default: return Usual();
  }
}

Usual qArrayServer::FieldSym(const Usual& uField) {
  const int32_t pos = FieldPos(uField);
  const qds::DataField* field = pos > 0 ? DataFieldAt(static_cast<uint32_t>(pos)) : nullptr;
  return field ? Usual(field->NameSym()) : Usual::NullSymbol();
}

// A field that is unknown or has no spec gives a null object and not NIL. FieldHyperLabel does the
// same.
Usual qArrayServer::FieldSpec(const Usual& uField) {
  const int32_t pos = FieldPos(uField);
  const qds::DataField* field = pos > 0 ? DataFieldAt(static_cast<uint32_t>(pos)) : nullptr;
  return field && field->FieldSpec() ? Usual(field->FieldSpec()) : Usual::NullObject();
}

Usual qArrayServer::FieldHyperLabel(const Usual& uField) {
  const int32_t pos = FieldPos(uField);
  const qds::DataField* field = pos > 0 ? DataFieldAt(static_cast<uint32_t>(pos)) : nullptr;
  return field && field->HyperLabel() ? Usual(field->HyperLabel()) : Usual::NullObject();
}

// Number fields get a plain 0, without the format FieldGetPos puts on an empty number. Types not
// listed, objects among them, get NIL. DbStruct builds the blank record from these values.
Usual qArrayServer::DefaultValue(const Usual& uField) {
  const int32_t pos = FieldPos(uField);
  if (pos <= 0 || static_cast<size_t>(pos) > fields_.size()) return Usual();
  switch (fields_[static_cast<size_t>(pos) - 1].type) {
    case 'C':
    case 'M': return Usual("");
    case 'N': return Usual(0);
    case 'D': return Usual::NullDate();
    case 'L': return Usual(false);
    default: return Usual();
  }
}

// This is what lets a field be read like a property of the server. A name that is no field raises
// an error, and whatever RaiseError answers is passed on.
Usual qArrayServer::NoIVarGet(const Usual& symName) {
  const int32_t pos = FieldPos(symName);
  if (pos <= 0) {
    std::string name = symName.IsSymbol() ? symName.AsSymbol().Name() : AsString(symName);
    return RaiseError(EG_NOVARMETHOD, "No exported variable: " + name + " of " + Class().Name().Name(), name);
  }
  // FieldGet of the position; without an override of FieldGet, its work.
  if (IsPlainClass() && static_cast<size_t>(pos) <= fields_.size()) return FieldGetPos(static_cast<uint32_t>(pos));
  return FieldGet(Usual(pos));
}

Usual qArrayServer::NoIVarPut(const Usual& symName, const Usual& uValue) {
  const int32_t pos = FieldPos(symName);
  if (pos <= 0) {
    std::string name = symName.IsSymbol() ? symName.AsSymbol().Name() : AsString(symName);
    return RaiseError(EG_NOVARMETHOD, "No exported variable: " + name + " of " + Class().Name().Name(), name,
                      Args(&uValue, 1));
  }
  // Going through FieldPut keeps the read-only switch, validation, order upkeep and notification
  // in force for writes in property form.
  FieldPut(Usual(pos), uValue);
  return uValue;
}

Usual qArrayServer::FieldGetAt(uint32_t pos) {
  // FieldGet of the position; without an override of FieldGet, its work.
  if (IsPlainClass() && pos >= 1 && pos <= nFieldCount && pos <= fields_.size()) return FieldGetPos(pos);
  return FieldGet(Usual(static_cast<int>(pos)));
}

// IVarGet(self, NAME) on a server of this very class finds no access NAME and
// no dynamic member (the server has none), reaches this class's NoIVarGet and
// so reads FieldGetPos of NAME's field: FieldGetAt's work while nFieldCount
// covers the structure. The answer, either way, holds while fields_, the
// class tables and nFieldCount stay; FieldStamp checks the last two,
// BuildFieldIndex drops the stamp for the first.
bool qArrayServer::DirectFieldRead(Symbol name, uint32_t* pos, uint64_t* stamp) {
  const uint64_t generation = ClassDescriptor::Generation();
  // A stamp of 0 means that there is none. Any change of the class tables makes the old stamp
  // useless, so a new one is drawn together with the generation it belongs to.
  if (fieldStamp_ == 0 || stampGeneration_ != generation) {
    fieldStamp_ = NewFieldStamp();
    stampGeneration_ = generation;
  }
  *stamp = FieldStamp();
  // An access declared under the same name takes precedence over the field, and a class with its
  // own NoIVarGet may answer differently. In both cases the caller must take the ordinary way. The
  // stamp is already filled in, so a refusal can be remembered too.
  if (!IsPlainClass() || nFieldCount != fields_.size() || Class().FindAccess(name) ||
      Class().FindMethod(kNoIVarGet) != &Adapt<&qArrayServer::NoIVarGet>)
    return false;
  *pos = FieldIndexOf(name);
  return *pos != 0;
}

// Answers 0 as soon as the class tables or the field count no longer match, so a remembered
// non-zero stamp compares unequal and the direct read is given up.
uint64_t qArrayServer::FieldStamp() const noexcept {
  return stampGeneration_ == ClassDescriptor::Generation() && nFieldCount == fields_.size() ? fieldStamp_ : 0;
}

void qArrayServer::FieldPutAt(uint32_t pos, const Usual& value) { FieldPut(Usual(static_cast<int>(pos)), value); }

// ---- Records ----

bool qArrayServer::IsRecordEmpty() {
  // Elements missing on either side count as NIL. At end of file without pending edits
  // CurrentValues is the blank record itself. A structure without fields gives TRUE.
  const Array* values = CurrentValues();
  const Array* blank = aBlankRecord.get();
  for (uint32_t i = 0; i < nFieldCount; ++i) {
    const Usual current = values && i < values->Size() ? values->items[i] : Usual();
    const Usual empty = blank && i < blank->Size() ? blank->items[i] : Usual();
    if (!ExactEquals(current, empty)) return false;
  }
  return true;
}

Usual qArrayServer::RecordGet() {
  const Array* values = CurrentValues();
  // The copy is shallow: replacing an element of it leaves the record alone, but an array nested
  // in a field is still shared with the record. The values are raw, not padded or cut.
  return Usual(values ? ACloneShallow(*values) : NewArray(nFieldCount));
}

bool qArrayServer::RecordPut(const Usual& aRecord, const Usual& lUpdateOrders) {
  if (lReadOnly) return false;
  // An omitted argument means TRUE. A value that is not logical switches order upkeep off.
  const bool maintainOrders = lUpdateOrders.IsNil() || (lUpdateOrders.IsLogic() && lUpdateOrders.AsLogic());
  Usual oldKey;
  if (maintainOrders && nOrder != 0) oldKey = KeyBeforeWrite();
  if (!lBufferChanged || !aBuffer) {
    StartBuffer();
    lBufferChanged = true;
  }
  // The reference keeps the caller's array alive while clients are notified in the loop. Elements
  // beyond the structure are ignored, and fields beyond the end of a short array keep their
  // values.
  Ref<Array> record(aRecord.AsArray());
  for (uint32_t i = 0; record && i < nFieldCount && i < record->Size(); ++i) {
    // A client told of one field may change the buffer or the record.
    if (!aBuffer) break;
    if (aBuffer->Size() <= i) aBuffer->items.resize(i + 1);
    // The value goes in as given; the normalising and validation of FieldPut do not take place
    // here.
    aBuffer->items[i] = record->items[i];
    Notify(NotifyFieldChange, Usual(i < fields_.size() ? fields_[i].name : Symbol()));
  }
  // Keys are updated once, after the whole loop, so a key made of several fields is not worked out
  // from a half-replaced record.
  if (maintainOrders) UpdateOrderKeys(oldKey);
  return true;
}

// ---- Close and destruction ----

bool qArrayServer::Close() {
  // Edits are committed and clients told while the data is still attached. Both have to come
  // before aData is released below.
  Commit();
  Notify(NotifyClose);
  if (!IsEmpty(oSelection)) {
    // The local copy keeps the selection alive through the messages that follow, even if the
    // parent's reply clears oSelection.
    const Usual selection = oSelection;
    const Usual parent = IVarGet(selection, kSelectionServer);
    if (IsMethodOf(parent, kClearChildRelation)) {
      SendWith(parent, kClearChildRelation, Self());
    } else if (parent.AsObject()) {
      SendWith(parent, kClearRelation, Self());
    }
    Send(selection, array_server::kSymDestruct, Args());
    oSelection = Usual::NullObject();
  }
  if (nRelationCount > 0) ClearRelation(Usual());
  // The structure and the blank record stay, so Use can attach another array later. Until then
  // lEof makes reads answer with blank values.
  aData = Ref<Array>();
  aDeleted.clear();
  aOrders = NewArray();
  nOrder = 0;
  nOrderCount = 0;
  nRecNo = 1;
  lBof = true;
  lEof = true;
  return true;
}

// Pending edits are dropped here, not committed, and no client is notified; Close does both.
// During a collection the server is not taken off the axit list.
void qArrayServer::Destruct() {
  if (!InCollect()) UnRegisterAxit(this);
  // The local reference keeps the list alive while children close. A second call finds aRelations
  // null and skips them.
  if (Ref<Array> relations = aRelations) {
    for (size_t i = relations->Size(); i > 0; --i) {
      const Usual descriptor = relations->items[i - 1];
      const Usual child = ElementAt(descriptor, 1);
      const Usual closeChild = ElementAt(descriptor, 4);
      // Element 1 of a relation is the child and element 4 says whether it closes with this
      // server. Only a child that still reports itself in use is sent Close.
      if (closeChild.IsLogic() && closeChild.AsLogic() && !IsEmpty(child) && array_server::ChildReportsUsed(child))
        Send(child, array_server::kSymClose, Args());
    }
  }
  aDeleted.clear();
  // clear alone keeps the vector's memory, so this asks for it to be given back.
  aDeleted.shrink_to_fit();
  aData = Ref<Array>();
  aBuffer = Ref<Array>();
  spareBuffer_ = Ref<Array>();
  lBufferChanged = false;
  aBlankRecord = Ref<Array>();
  aOrders = Ref<Array>();
  aRelations = Ref<Array>();
  uFilterBlock = Usual();
  aFilterArgs = Ref<Array>();  // may hold the server itself
  oErrInfo = Usual();
  oSelection = Usual::NullObject();
  aProperties = Ref<Array>();
  // Counts and positions that described the released members.
  nLastRec = 0;
  // With the order and relation counts at 0, loops over them end at once and do not reach into the
  // arrays just released.
  nOrder = 0;
  nOrderCount = 0;
  nRelationCount = 0;
  lEof = true;
}

}  // namespace qds

QDS_REGISTRATION_ANCHOR(array_server_core);
