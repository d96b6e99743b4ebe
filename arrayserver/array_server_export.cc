// qArrayServer: copies of the records to fixed-width and delimited text
// files and to tables, and GetLookupTable.
//
// All copies run through CopyToFile: it resolves the field list into a
// field table, opens the target, walks the records of the range and writes
// each one that passes FOR, with the server's notifications suspended and
// its position restored afterwards.
#include <array>
#include <string>
#include <vector>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "host/framework/file_path.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/date_functions.h"
#include "host/runtime/file_functions.h"
#include "host/runtime/number_format.h"
#include "host/runtime/string_functions.h"
#include "host/workarea/unique_alias.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"

namespace qds {
namespace {

const Symbol kCopyToFile("COPYTOFILE");
const Symbol kCopyStructure("COPYSTRUCTURE");
const Symbol kConvertFieldName("CONVERTFIELDNAME");
const Symbol kSdf("SDF");
const Symbol kDelimited("DELIMITED");
const Symbol kDbf("DBF");
const Symbol kSimple("SIMPLE");
const Symbol kDouble("DOUBLE");
const Symbol kDBServerClass("DBSERVER");
const Symbol kAppend("Append");
const Symbol kFieldPut("FieldPut");
const Symbol kDelete("Delete");

// One exported field: its position in the server and what its FieldSpec
// says of it.
struct ExportField {
  uint32_t pos;
  char type;
  int32_t length;
  int32_t decimals;
};

bool IsSymbol(const Usual& u, Symbol s) noexcept { return u.IsSymbol() && u.AsSymbol() == s; }

// The value converted for a fixed-width line.
std::string SdfText(const ExportField& f, const Usual& v) {
  if (f.type == 'N' && v.IsNumeric()) return Str(v, f.length, f.decimals);
  if (f.type == 'C' && v.IsString()) return PadR(v.AsString(), static_cast<size_t>(f.length));
  if (f.type == 'D' && v.IsDate()) return DToS(v.AsDate());
  if (f.type == 'L' && v.IsLogic()) return LTOC(v.AsLogic());
  return AsString(v);
}

// The value converted for a delimited line.
std::string DelimitedText(const ExportField& f, const Usual& v, std::string_view quote) {
  if (f.type == 'N' && v.IsNumeric()) return NTrim(v);
  if (f.type == 'C' && v.IsString()) {
    std::string text(quote);
    text += RTrimView(v.AsString());
    text += quote;
    return text;
  }
  if (f.type == 'D' && v.IsDate()) return DToS(v.AsDate());
  if (f.type == 'L' && v.IsLogic()) return LTOC(v.AsLogic());
  return AsString(v);
}

std::string_view QuoteOf(const Usual& symQuote) noexcept {
  if (IsSymbol(symQuote, kSimple)) return "'";
  if (IsSymbol(symQuote, kDouble)) return "\"";
  return "";
}

// The positions a field list selects, in list order (see the header); NIL
// selects every field.
std::vector<uint32_t> SelectedFields(qArrayServer& s, const Usual& aFieldList) {
  std::vector<uint32_t> positions;
  if (aFieldList.IsNil()) {
    for (uint32_t i = 1; i <= s.nFieldCount; ++i) positions.push_back(i);
    return positions;
  }
  const Array* list = aFieldList.AsArray();
  if (!list) return positions;
  // The list may be the program's own array: a field read below could
  // change it, so the walk goes over a copy.
  const std::vector<Usual> elements = list->items;
  for (const Usual& element : elements) {
    int32_t pos = 0;
    if (element.IsNumeric() || element.IsString() || element.IsSymbol()) {
      pos = s.FieldPos(element);
    } else if (const DataField* field = AsDataField(element)) {
      pos = s.FieldPos(field->Name());
    }
    if (pos > 0) positions.push_back(static_cast<uint32_t>(pos));
  }
  return positions;
}

// The field table: the selected fields of the types in `types`.
std::vector<ExportField> FieldTable(qArrayServer& s, const Usual& aFieldList, std::string_view types) {
  std::vector<ExportField> table;
  for (uint32_t pos : SelectedFields(s, aFieldList)) {
    const FieldSpec* spec = AsFieldSpec(s.FieldSpec(Usual(static_cast<int>(pos))));
    if (!spec || spec->TypeLetter() == 0 || types.find(spec->TypeLetter()) == std::string_view::npos) continue;
    table.push_back({pos, spec->TypeLetter(), spec->Length(), spec->Decimals()});
  }
  return table;
}

// The FileSpec of a target: the target itself when it is one, else a new
// one made from it (an argument error for a value FileSpec does not take).
Ref<FileSpec> FileSpecOf(const Usual& uTarget) {
  if (FileSpec* spec = AsFileSpec(uTarget)) return Ref<FileSpec>(spec);
  auto spec = MakeRef<FileSpec>();
  spec->Init(uTarget);
  return spec;
}

// A field name made fit for a table: its first 10 characters, trimmed,
// upper-cased, characters other than ASCII letters and digits made "_".
std::string TableFieldName(std::string_view name) {
  std::string text = Upper(AllTrimView(Left(name, 10)));
  for (char& c : text) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) c = '_';
  }
  return text;
}

// Raises an error object that __CreateErrorObject built; a value of another
// kind (from an override) ends the region as a Break.
void RaiseLibraryError(const Usual& error) {
  Object* o = error.AsObject();
  if (!o || !o->Class().IsKindOf(qds::Error::ClassInfo())) Break(error);
  RaiseError(Ref<qds::Error>(static_cast<qds::Error*>(o)));
}

// The text file of a copy. Lines are gathered and written in pieces of
// kPiece bytes; what is gathered when the copy ends, also by an error, is
// written before the file is closed, so a failed copy leaves the lines
// before the failure.
class ExportFile {
 public:
  ExportFile() = default;
  ~ExportFile() {
    if (handle_ <= 0) return;
    if (!pending_.empty()) FWrite(handle_, pending_);
    FClose(handle_);
  }
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // Creates (or empties) the file; FALSE when that fails.
  bool Create(const std::string& path) {
    path_ = path;
    handle_ = FCreate(path, 0);
    return handle_ > 0;
  }
  void Write(std::string_view line) {
    pending_ += line;
    if (pending_.size() >= kPiece) Flush();
  }
  // Writes what is gathered; a device that takes less raises EG_WRITE, so
  // that no record is lost without an error.
  void Flush() {
    if (pending_.empty()) return;
    const bool whole = FWrite(handle_, pending_) == static_cast<int64_t>(pending_.size());
    pending_.clear();
    if (whole) return;
    auto error = MakeError(EG_WRITE, "Write error: " + path_, "FWriteText");
    error->osCode = Usual(FError());
    error->fileName = Usual(path_);
    RaiseError(error);
  }

 private:
  static constexpr size_t kPiece = 1 << 16;
  int64_t handle_ = -1;
  std::string path_;
  std::string pending_;
};

}  // namespace

void qArrayServer::RegisterExportMessages(ClassDescriptor& c) {
  c.Method("CopySDF", &Adapt<&qArrayServer::CopySDF>);
  c.Method("CopyDelimited", &Adapt<&qArrayServer::CopyDelimited>);
  c.Method("CopyDB", &Adapt<&qArrayServer::CopyDB>);
  c.Method("CopyToFile", &Adapt<&qArrayServer::CopyToFile>);
  c.Method("CopyStructure", &Adapt<&qArrayServer::CopyStructure>);
  c.Method("GetLookupTable", &Adapt<&qArrayServer::GetLookupTable>);
}

bool qArrayServer::CopySDF(const Usual& uTarget, const Usual& aFieldList, const Usual& uFor, const Usual& uWhile,
                           const Usual& uScope) {
  return CopyToFile(uTarget, aFieldList, uFor, uWhile, uScope, Usual(kSdf), Usual(), Usual(), Usual(), Usual());
}

bool qArrayServer::CopyDelimited(const Usual& uTarget, const Usual& cDelimiter, const Usual& aFieldList,
                                 const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  const Usual delimiter = cDelimiter.IsString() ? cDelimiter : Usual(",");
  return CopyToFile(uTarget, aFieldList, uFor, uWhile, uScope, Usual(kDelimited), delimiter, Usual(kDouble), Usual(),
                    Usual());
}

bool qArrayServer::CopyDB(const Usual& uTarget, const Usual& aFieldList, const Usual& uFor, const Usual& uWhile,
                          const Usual& uScope, const Usual& cDriver, const Usual& aRDDs) {
  return CopyToFile(uTarget, aFieldList, uFor, uWhile, uScope, Usual(kDbf), Usual(), Usual(), cDriver, aRDDs);
}

bool qArrayServer::CopyToFile(const Usual& uTarget, const Usual& aFieldList, const Usual& uFor, const Usual& uWhile,
                              const Usual& uScope, const Usual& symFormat, const Usual& cDelimiter,
                              const Usual& symQuote, const Usual& cDriver, const Usual& aRDDs) {
  Ref<Object> keep(this);
  SuspendNotification();
  const Usual saved = RecordSave();
  lErrorFlag = false;
  const bool toTable = IsSymbol(symFormat, kDbf);
  ExportFile file;
  Usual target;              // the table server of a copy to a table
  bool ownTarget = false;    // opened here, closed here
  bool targetQuiet = false;  // its notifications are suspended
  bool result = false;
  Usual recovered;
  const bool completed = Recover(
      [&] {
        const Usual forBlock = uFor.IsString() ? array_server::ServerBlock(uFor) : uFor;
        const Usual whileBlock = uWhile.IsString() ? array_server::ServerBlock(uWhile) : uWhile;
        const Usual scope = uScope.IsNil() ? Usual(false) : uScope;
        const std::vector<ExportField> fields = FieldTable(*this, aFieldList, toTable ? "CDLMN" : "CDLN");

        if (!toTable) {
          if (!file.Create(FileSpecOf(uTarget)->FullPath())) return;
        } else if (IsInstanceOfUsual(uTarget, kDBServerClass)) {
          target = uTarget;
        } else {
          const Usual spec(FileSpecOf(uTarget));
          if (!CopyStructure(spec, aFieldList, cDriver, aRDDs)) return;
          const std::array<Usual, 5> args{spec, Usual(false), Usual(false), cDriver, aRDDs};
          target = CreateInstance(kDBServerClass, Args(args.data(), 5));
          ownTarget = true;
          if (!array_server::ChildReportsUsed(target)) return;
        }

        // The count is unsigned: a negative number of records does not limit.
        uint64_t count = 0;
        if (scope.IsNumeric()) {
          count = static_cast<uint64_t>(ToInteger(scope));
        } else if (scope.IsLogic()) {
          if (!scope.AsLogic()) GoTop();
          count = static_cast<uint64_t>(RecCount());
        }

        const bool sdf = IsSymbol(symFormat, kSdf);
        const bool delimited = IsSymbol(symFormat, kDelimited);
        const std::string delimiter = cDelimiter.IsString() ? cDelimiter.ToStdString() : std::string(",");
        const std::string_view quote = QuoteOf(symQuote);
        if (toTable) {
          SendWith(target, array_server::kSymSuspendNotification);
          targetQuiet = true;
        }
        const Usual self = Self();
        std::string line;
        std::vector<Usual> values(fields.size());
        while (!EoF() && count > 0) {
          if (!whileBlock.IsNil() && !IsTrue(Eval(whileBlock, self))) break;
          if (forBlock.IsNil() || IsTrue(Eval(forBlock, self))) {
            if (sdf || delimited) {
              line.clear();
              for (size_t i = 0; i < fields.size(); ++i) {
                const Usual value = FieldGet(Usual(static_cast<int>(fields[i].pos)));
                if (sdf) {
                  line += SdfText(fields[i], value);
                } else {
                  if (i > 0) line += delimiter;
                  line += DelimitedText(fields[i], value, quote);
                }
              }
              line += "\r\n";
              file.Write(line);
            } else if (toTable) {
              for (size_t i = 0; i < fields.size(); ++i) values[i] = FieldGet(Usual(static_cast<int>(fields[i].pos)));
              const bool deleted = Deleted();
              if (IsTrue(Send(target, kAppend, Args()))) {
                for (size_t i = 0; i < values.size(); ++i)
                  SendWith(target, kFieldPut, static_cast<int>(i + 1), values[i]);
                if (deleted) Send(target, kDelete, Args());
              }
            }
          }
          // A Skip that fails stands still: going on would copy the record
          // again, for ever with a count that does not limit.
          if (!Skip(Usual(1))) {
            if (lErrorFlag) return;
            break;
          }
          --count;
        }
        file.Flush();
        if (targetQuiet) {
          targetQuiet = false;
          SendWith(target, array_server::kSymResetNotification);
          SendWith(target, array_server::kSymNotify, NotifyFileChange);
        }
        result = true;
      },
      &recovered);
  if (!completed) ReportError(recovered, kCopyToFile);
  // The move back is a guarded operation of its own: the copy's error stays.
  const bool failed = lErrorFlag;
  const Usual error = oErrInfo;
  RecordRestore(saved);
  if (failed) {
    lErrorFlag = true;
    oErrInfo = error;
  }
  ResetNotification();
  // A target given by the caller does not stay suspended after an error.
  if (targetQuiet) {
    SendWith(target, array_server::kSymResetNotification);
    SendWith(target, array_server::kSymNotify, NotifyFileChange);
  }
  if (ownTarget && array_server::ChildReportsUsed(target)) Send(target, array_server::kSymClose, Args());
  return result;
}

Usual qArrayServer::TargetStructure(const Usual& aFieldList) {
  Ref<Array> structure = NewArray();
  std::vector<std::string> names;
  auto taken = [&names](const std::string& name) {
    for (const std::string& n : names)
      if (n == name) return true;
    return false;
  };
  for (const ExportField& f : FieldTable(*this, aFieldList, "CDLMN")) {
    std::string name = TableFieldName(FieldInfo(Usual(1), Usual(static_cast<int>(f.pos)), Usual()).AsString());
    if (taken(name)) {
      const std::string stem = Left(name, 7);
      name.clear();
      for (int i = 1; i <= 99 && name.empty(); ++i) {
        std::string candidate = stem + "_" + StrZero(Usual(i), 2);
        if (!taken(candidate)) name = std::move(candidate);
      }
      if (name.empty()) {
        RaiseLibraryError(dd_CreateErrorObject(Usual(kCopyStructure), Usual(kConvertFieldName),
                                               Usual("Field name could not be converted into an unique name")));
        continue;  // the error block returned: the field is passed over
      }
    }
    names.push_back(name);
    structure->items.push_back(
        Usual(NewArray({Usual(name), Usual(std::string(1, f.type)), Usual(f.length), Usual(f.decimals)})));
  }
  return Usual(structure);
}

bool qArrayServer::CopyStructure(const Usual& uTarget, const Usual& aFieldList, const Usual& cDriver, const Usual&) {
  return Guarded(kCopyStructure, Usual(false),
                 [&] {
                   Ref<FileSpec> spec = FileSpecOf(uTarget);
                   if (spec->Extension().empty()) spec->SetExtension(".DBF");
                   const Usual structure = TargetStructure(aFieldList);
                   const std::string driver = cDriver.IsString() ? cDriver.ToStdString() : VODBDefaultDriver();
                   const std::string alias = dd_ConstructUniqueAlias("_QASCS_");
                   // The new table opens in a new area under the alias, which
                   // is closed again; the program's selection comes back.
                   const uint32_t selected = VODBGetSelect();
                   const bool created = VODBCreate(spec->FullPath(), structure, driver, true, alias, true);
                   if (created && VODBSymSelect(Symbol(alias)) != 0) VODBCloseArea();
                   VODBSetSelect(selected);
                   if (!created) {
                     Ref<qds::Error> error = VODBErrorInfo();
                     RaiseError(error ? error : MakeError(EG_CREATE, "Table not created: " + spec->FullPath()));
                   }
                   return Usual(created);
                 })
      .AsLogic();
}

Usual qArrayServer::GetLookupTable(const Usual& nMax, const Usual& uField1, const Usual& uField2,
                                   const Usual& uSeekValue) {
  Ref<Object> keep(this);
  Ref<Array> pairs = NewArray();
  lErrorFlag = false;
  Usual max = nMax.IsNumeric() ? nMax : Usual(100);
  if (max.AsDouble() > 32767) max = Usual(32767);
  auto fieldOf = [this](const Usual& u, int fallback) {
    if (u.IsNil()) return Usual(fallback);
    if (u.IsSymbol() || u.IsString()) return Usual(FieldPos(u));
    return u;
  };
  const Usual field1 = fieldOf(uField1, 1), field2 = fieldOf(uField2, 2);
  if (!IsConsent(Notify(NotifyIntentToMove))) return Usual(pairs);
  Commit();
  if (!uSeekValue.IsNil() && !Seek(uSeekValue, Usual(false), Usual())) {
    Notify(NotifyRecordChange);
    return Usual(pairs);
  }
  const Usual collect = MakeBlock([this, &pairs, &field1, &field2](Args) {
    pairs->items.push_back(Usual(NewArray({FieldGet(field1), FieldGet(field2)})));
    return Usual();
  });
  const std::array<Usual, 7> args{collect, Usual(), Usual(), max, Usual(true), Usual(false), Usual(false)};
  dd_Eval(Args(args.data(), 7));
  Notify(NotifyRecordChange);
  return Usual(pairs);
}

}  // namespace qds
