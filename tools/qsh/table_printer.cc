#include "tools/qsh/table_printer.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "host/runtime/class.h"
#include "host/runtime/error.h"
#include "host/runtime/interrupt.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"
#include "tools/qsh/shell_output.h"

namespace qds::qsh {
namespace {

const Symbol kDbStruct("DbStruct");
const Symbol kRecNo("RecNo");
const Symbol kEoF("EoF");
const Symbol kDeleted("Deleted");
const Symbol kErrInfo("ErrInfo");
const Symbol kGoTop("GoTop");
const Symbol kSkip("Skip");
const Symbol kGoTo("GoTo");
const Symbol kFieldGet("FieldGet");
const Symbol kFieldSpec("FieldSpec");
const Symbol kTransform("Transform");

constexpr std::string_view kFunction = "DbList";
constexpr std::string_view kRecHeader = "Rec#";

// A field length only widens its column up to this: a nonsense length from a
// server must not make every line gigabytes long. Texts are never cut.
constexpr int64_t kMaxLengthWidth = 65535;

// Movements answer LOGIC; any other answer counts as success.
bool IsFalse(const Usual& u) noexcept { return u.IsLogic() && !u.AsLogic(); }

// Element `pos` (1-based) of a structure row; NIL beyond its end, so that a
// short row gives a column without type or length instead of an error.
const Usual& Element(const Array& row, size_t pos) noexcept {
  return pos >= 1 && pos <= row.Size() ? row.items[pos - 1] : Args::Nil();
}

const Error* AsError(const Usual& value) noexcept {
  Object* o = value.AsObject();
  if (o && o->Class().IsKindOf(Error::ClassInfo())) return static_cast<const Error*>(o);
  return nullptr;
}

// A cell's text on one line: control characters (a memo's line breaks, tabs)
// become blanks.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

void AppendPadded(std::string& line, std::string_view text, size_t width, bool right) {
  if (right && text.size() < width) line.append(width - text.size(), ' ');
  line += text;
  if (!right && text.size() < width) line.append(width - text.size(), ' ');
}

void EndLine(std::string& out, std::string& line) {
  line.erase(line.find_last_not_of(' ') + 1);
  out += line;
  out += '\n';
  line.clear();
}

struct Column {
  std::string name;
  bool numeric = false;  // type "N": right-aligned
  size_t width = 0;
  Usual spec;  // an object answering Transform, or NIL
};

struct Row {
  std::string recNo;
  bool deleted = false;
  std::vector<std::string> cells;
};

class TableBuilder {
 public:
  TableBuilder(const Usual& server, Args args) : server_(server), args_(args) {}

  TableListing Build() {
    if (CheckServer() && ReadColumns() && Collect()) {
      result_.ok = true;
      result_.records = static_cast<int32_t>(rows_.size());
      result_.text = Render();
    }
    return std::move(result_);
  }

 private:
  // Raises the printer's argument error, "... must be a data server, got
  // <what>". Returns FALSE so that callers can `return Refuse(...)`.
  bool Refuse(const std::string& what) {
    std::string description = "Argument error: ";
    description.append(kFunction).append(" argument 1 must be a data server, got ").append(what);
    Ref<Error> e = MakeError(EG_ARG, description, AsciiUpper(kFunction), args_);
    e->funcSym = Usual(Symbol(kFunction));
    e->argNum = Usual(1);
    result_.substitute = RaiseError(e);
    return false;
  }

  bool Fail(int genCode, const std::string& description) {
    Ref<Error> e = MakeError(genCode, description, AsciiUpper(kFunction), args_);
    e->funcSym = Usual(Symbol(kFunction));
    result_.substitute = RaiseError(e);
    return false;
  }

  bool CheckServer() {
    if (!server_.IsObject()) return Refuse(TypeName(server_.Type()));
    if (server_.AsObject() == nullptr) return Refuse("NULL_OBJECT");
    for (std::string_view message : {"GoTop", "Skip", "GoTo", "FieldGet"}) {
      if (!IsMethodOf(server_, Symbol(message)))
        return Refuse(ClassName(server_).Name() + ", which does not answer " + std::string(message));
    }
    return true;
  }

  bool ReadColumns() {
    const Usual structure = IVarGet(server_, kDbStruct);
    const Array* rows = structure.AsArray();
    if (!rows) {
      return Refuse(ClassName(server_).Name() + " whose DbStruct is " +
                    (structure.IsArray() ? "NULL_ARRAY" : TypeName(structure.Type())));
    }
    const bool hasSpecs = IsMethodOf(server_, kFieldSpec);
    for (size_t i = 0; i < rows->Size(); ++i) {
      const Array* row = rows->items[i].AsArray();
      if (!row) {
        return Refuse(ClassName(server_).Name() + " whose DbStruct row " + std::to_string(i + 1) + " is " +
                      TypeName(rows->items[i].Type()));
      }
      Column column;
      const Usual& name = Element(*row, 1);
      if (!name.IsNil()) column.name = OneLine(AsString(name));
      const Usual& type = Element(*row, 2);
      column.numeric = type.IsString() && !type.AsString().empty() && AsciiUpper(type.AsString().substr(0, 1)) == "N";
      const Usual& length = Element(*row, 3);
      if (length.IsNumeric())
        column.width = static_cast<size_t>(std::clamp<int64_t>(ToInteger(length), 0, kMaxLengthWidth));
      column.width = std::max(column.width, column.name.size());
      if (hasSpecs) {
        Usual spec = SendWith(server_, kFieldSpec, static_cast<int>(i + 1));
        if (IsMethodOf(spec, kTransform)) column.spec = std::move(spec);
      }
      columns_.push_back(std::move(column));
    }
    return true;
  }

  // The error the server recorded for its last operation, or nullptr.
  const Error* RecordedError() {
    recorded_ = IsAccess(server_, kErrInfo) ? IVarGet(server_, kErrInfo) : Usual();
    return AsError(recorded_);
  }

  // A movement answered FALSE: the listing ends with an error that says why,
  // taken from the error the server recorded when there is one. The error
  // is raised after the walk, outside the part that goes back to the
  // remembered record on errors.
  bool Failed(std::string_view name) {
    const std::string prefix = std::string(kFunction) + ": " + std::string(name);
    if (const Error* e = RecordedError()) {
      std::string text(e->description.AsString());
      if (text.empty()) text = ErrString(e->genCode.AsLong());
      return Stop(e->genCode.AsLong(), prefix + " failed: " + text, false);
    }
    return Stop(0, prefix + " answered FALSE", false);
  }

  bool Stop(int genCode, std::string description, bool goBack) {
    stopCode_ = genCode;
    stopText_ = std::move(description);
    stopGoesBack_ = goBack;
    return false;
  }

  bool Collect() {
    const Usual saved = IVarGet(server_, kRecNo);
    bool walked = false;
    try {
      walked = Walk();
    } catch (...) {
      // An error from one of the server's messages: go back to where the
      // server was, then let the error go on. The original error is the one
      // worth reporting, so a failure of the way back is dropped.
      try {
        SendWith(server_, kGoTo, saved);
      } catch (...) {
      }
      throw;
    }
    // After a failed move the server stays where it is: going back would be
    // a movement, which clears the error the server recorded.
    if (!walked && stopGoesBack_) SendWith(server_, kGoTo, saved);
    if (!walked) return Fail(stopCode_, stopText_);
    SendWith(server_, kGoTo, saved);
    return true;
  }

  bool Walk() {
    if (IsFalse(Send(server_, kGoTop, Args()))) return Failed("GoTop");
    const Usual one(1);
    bool eof = IsTrue(IVarGet(server_, kEoF));
    while (!eof) {
      // A server without filter steps without evaluating a block.
      CheckInterrupt();
      Row row;
      const Usual recNo = IVarGet(server_, kRecNo);
      row.recNo = OneLine(AsString(recNo));
      row.deleted = IsTrue(IVarGet(server_, kDeleted));
      row.cells.reserve(columns_.size());
      for (size_t i = 0; i < columns_.size(); ++i) {
        Column& column = columns_[i];
        const Usual value = SendWith(server_, kFieldGet, static_cast<int>(i + 1));
        const Usual shown = column.spec.IsNil() ? value : SendWith(column.spec, kTransform, value);
        std::string text = OneLine(shown.IsString() ? std::string(shown.AsString()) : AsString(shown));
        column.width = std::max(column.width, text.size());
        row.cells.push_back(std::move(text));
      }
      recWidth_ = std::max(recWidth_, row.recNo.size());
      rows_.push_back(std::move(row));
      const bool skipped = !IsFalse(Send(server_, kSkip, Args(&one, 1)));
      eof = IsTrue(IVarGet(server_, kEoF));
      // Some servers answer FALSE for the step onto the end of file; that is
      // the end of the listing unless the server recorded an error.
      if (!skipped && !(eof && RecordedError() == nullptr)) return Failed("Skip");
      if (!eof && ExactEquals(IVarGet(server_, kRecNo), recNo))
        return Stop(0, std::string(kFunction) + ": Skip did not move from record " + AsString(recNo), true);
    }
    return true;
  }

  std::string Render() const {
    std::string out, line;
    AppendPadded(line, kRecHeader, recWidth_, true);
    line += "  ";
    for (const Column& c : columns_) {
      line += ' ';
      AppendPadded(line, c.name, c.width, c.numeric);
    }
    EndLine(out, line);
    line.append(recWidth_, '-');
    line += "  ";
    for (const Column& c : columns_) {
      line += ' ';
      line.append(c.width, '-');
    }
    EndLine(out, line);
    for (const Row& row : rows_) {
      AppendPadded(line, row.recNo, recWidth_, true);
      line += ' ';
      line += row.deleted ? '*' : ' ';
      for (size_t i = 0; i < columns_.size(); ++i) {
        line += ' ';
        AppendPadded(line, row.cells[i], columns_[i].width, columns_[i].numeric);
      }
      EndLine(out, line);
    }
    return out;
  }

  const Usual& server_;
  Args args_;
  TableListing result_;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  size_t recWidth_ = kRecHeader.size();
  int stopCode_ = 0;  // why the walk stopped early: the error to raise
  std::string stopText_;
  bool stopGoesBack_ = false;  // go back to the remembered record before raising it
  Usual recorded_;             // keeps RecordedError's object alive
};

}  // namespace

TableListing FormatTable(const Usual& server) { return TableBuilder(server, Args(&server, 1)).Build(); }

Usual DbList(Args args) {
  TableListing table = TableBuilder(args[0], args).Build();
  if (!table.ok) return table.substitute;
  if (ShellOutput* out = ActiveOutput()) {
    // A table starts on a line of its own, also after `??`.
    out->EnsureLineStart();
    out->Write(table.text);
  }
  return Usual(table.records);
}

}  // namespace qds::qsh
