#include "tools/qsh/shell_driver.h"

#include <exception>
#include <new>

#include "host/macro/macro.h"
#include "host/runtime/error.h"
#include "host/runtime/memvar.h"
#include "tools/qsh/print_functions.h"
#include "tools/qsh/printer.h"
#include "tools/qsh/statement_splitter.h"

namespace qds::qsh {
namespace {

// Moves the column a syntax error names ("... column 7 ...") by `delta`, so
// that it counts in the script line instead of the compiled text.
std::string ShiftColumn(std::string text, long delta) {
  static constexpr std::string_view kColumn = "column ";
  size_t at = text.find(kColumn);
  if (at == std::string::npos || delta == 0) return text;
  size_t first = at + kColumn.size(), last = first;
  while (last < text.size() && text[last] >= '0' && text[last] <= '9') ++last;
  if (last == first || last - first > 9) return text;
  long column = std::stol(text.substr(first, last - first)) + delta;
  if (column < 1) return text;
  return text.replace(first, last - first, std::to_string(column));
}

// The description of an error. `compiled` is the text the statement
// compiled and `delta` what to add to its columns to make them columns of
// the line.
std::string Describe(const Error& e, const std::string& compiled, long delta) {
  std::string text(e.description.AsString());
  if (text.empty()) text = ErrString(e.genCode.AsLong());
  if (text.empty()) text = "Error " + std::to_string(e.genCode.AsLong());
  // Only the statement's own compile errors have columns of this line; those
  // of texts compiled while it runs count in their own text.
  int code = e.genCode.AsLong();
  if ((code == EG_SYNTAX || code == EG_COMPLEXITY) && e.operation.IsString() && e.operation.AsString() == compiled)
    text = ShiftColumn(std::move(text), delta);
  return text;
}

const Error* AsError(const Usual& value) {
  Object* o = value.AsObject();
  if (o && o->Class().IsKindOf(Error::ClassInfo())) return static_cast<const Error*>(o);
  return nullptr;
}

}  // namespace

ShellDriver::ShellDriver(std::ostream& out, std::ostream& err)
    : output_(out), err_(err), previous_(SetActiveOutput(&output_)) {
  RegisterPrintFunctions();
}

ShellDriver::~ShellDriver() { SetActiveOutput(previous_); }

int ShellDriver::Run(LineReader& reader) {
  SourceLine line;
  while (reader.Next(line)) {
    bool go_on = Execute(line);
    // Statement by statement, so that what a script printed is never lost.
    output_.Flush();
    if (!go_on) break;
  }
  output_.Flush();
  // Release the script's values while the whole runtime is still alive.
  ClearMemvars();
  output_.Flush();
  return failed_ ? 1 : 0;
}

bool ShellDriver::Execute(const SourceLine& line) {
  Statement statement = SplitStatement(line.text);
  std::string compiled;
  long delta = 0;
  try {
    switch (statement.kind) {
      case StatementKind::kEmpty: return true;
      case StatementKind::kQuit: return false;
      case StatementKind::kExpression:
        compiled = statement.text;
        delta = static_cast<long>(statement.offset);
        Evaluate(compiled);
        return true;
      case StatementKind::kPrintLine:
      case StatementKind::kPrint: {
        std::string text;
        if (!statement.text.empty()) {
          compiled = "{" + statement.text + "}";
          delta = static_cast<long>(statement.offset) - 1;
          Usual values = Evaluate(compiled);
          // Not an array: the script's error handler took a compile error
          // and returned.
          const Array* list = values.AsArray();
          if (!list) return true;
          text = FormatList(Args(list->items));
        }
        output_.Write(text);
        if (statement.kind == StatementKind::kPrintLine) output_.EndLine();
        return true;
      }
    }
  } catch (const HostError& e) {
    Report(line.number, e.GetError() ? Describe(*e.GetError(), compiled, delta) : std::string(e.what()));
  } catch (const BreakSignal& b) {
    if (const Error* e = AsError(b.value)) {
      Report(line.number, Describe(*e, compiled, delta));
    } else {
      Report(line.number, "Break " + FormatElement(b.value));
    }
  } catch (const std::bad_alloc&) {
    Report(line.number, ErrString(EG_MEM));
  } catch (const std::exception& e) {
    Report(line.number, e.what());
  }
  return true;
}

void ShellDriver::Report(int line, const std::string& message) {
  failed_ = true;
  output_.EnsureLineStart();
  output_.Flush();
  err_ << "Error line " << line << ": " << message << '\n';
  err_.flush();
}

}  // namespace qds::qsh
