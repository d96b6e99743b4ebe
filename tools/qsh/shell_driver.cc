/*
 * Runs statements as they are read: each logical line is split and handed to the structure
 * builder, and once a top-level statement or control structure is complete, RunTop executes its
 * tree. Code blocks are compiled on first need and kept in the tree's nodes, so a loop body
 * compiles once. QUIT, EXIT and LOOP travel upward as Flow values, while errors travel as
 * exceptions to RunTop, which reports them and lets the next statement run. position_ follows the
 * statement at work, so that a report can name its line.
 */
#include "tools/qsh/shell_driver.h"

#include <exception>
#include <new>

#include "host/macro/macro.h"
#include "host/runtime/error.h"
#include "host/runtime/interrupt.h"
#include "host/runtime/memvar.h"
#include "host/runtime/operators.h"
#include "host/runtime/symbol.h"
#include "tools/qsh/help_function.h"
#include "tools/qsh/print_functions.h"
#include "tools/qsh/printer.h"

namespace qds::qsh {
namespace {

constexpr std::string_view kColumn = "column ";

// The column a syntax error names ("... column 7 ..."), or 0.
long ColumnIn(const std::string& text, size_t* first, size_t* last) {
  size_t at = text.find(kColumn);
  if (at == std::string::npos) return 0;
  *first = at + kColumn.size();
  *last = *first;
  while (*last < text.size() && text[*last] >= '0' && text[*last] <= '9') ++*last;
  // More than nine digits are refused, which keeps the number within the range of long for stol.
  if (*last == *first || *last - *first > 9) return 0;
  return std::stol(text.substr(*first, *last - *first));
}

const Error* AsError(const Usual& value) {
  Object* o = value.AsObject();
  if (o && o->Class().IsKindOf(Error::ClassInfo())) return static_cast<const Error*>(o);
  return nullptr;
}

// The parameter name of the block that assigns the FOR variable `name`:
// never the name itself, which the parameter would hide.
std::string ForValueParameter(const std::string& name) {
  // The comparison ignores case because names do: FOR Qsh_For_Value gets the parameter
  // qsh_for_next, and any other variable gets qsh_for_value.
  return AsciiUpper(name) == "QSH_FOR_VALUE" ? "qsh_for_next" : "qsh_for_value";
}

}  // namespace

ShellDriver::ShellDriver(std::ostream& out, std::ostream& err, ShellOptions options)
    : output_(out), err_(err), previous_(SetActiveOutput(&output_)), options_(std::move(options)) {
  RegisterPrintFunctions();
  RegisterHelpFunction();
}

// Gives the active output back to whoever had it before the constructor; output_ dies with this
// object and must not stay active.
ShellDriver::~ShellDriver() { SetActiveOutput(previous_); }

int ShellDriver::Run(LineReader& reader) {
  SourceLine line;
  bool notAScript = false;
  for (;;) {
    ReadResult r = reader.Next(line, builder_.IsOpen());
    // Tested before the result, because a NUL byte in a continuation line comes back as kLine with
    // half a statement, which must not run.
    if (reader.NotAScript()) {
      notAScript = true;
      break;
    }
    if (r == ReadResult::kEnd) break;
    if (r == ReadResult::kInterrupted) {
      // What was being typed is dropped, open structures included.
      builder_.Reset();
      continue;
    }
    bool goOn = Execute(line);
    // Statement by statement, so that what a script printed is never lost.
    output_.Flush();
    if (!goOn) break;
  }
  if (notAScript) {
    output_.EnsureLineStart();
    output_.Flush();
    err_ << "qsh: " << options_.inputName << " is not a script: it holds NUL bytes\n";
  } else if (!stop_ && builder_.Unclosed()) {
    Report(builder_.FailureLine(), builder_.Failure());
  }
  output_.Flush();
  // Release the script's values while the whole runtime is still alive.
  ClearMemvars();
  output_.Flush();
  if (notAScript) return 2;
  if (interrupted_) return kExitInterrupted;
  return failures_ > 0 ? 1 : 0;
}

// Returns whether reading should go on. A line inside an open structure is only stored; a
// structural failure is reported without running anything and stops the shell only when the
// failure limit is reached.
bool ShellDriver::Execute(const SourceLine& line) {
  Statement statement = SplitStatement(line.text);
  if (statement.kind == StatementKind::kEmpty) return true;
  switch (builder_.Add(std::move(statement), line)) {
    case StructureBuilder::Outcome::kOpen: return true;
    case StructureBuilder::Outcome::kFailed: Report(builder_.FailureLine(), builder_.Failure()); return !stop_;
    case StructureBuilder::Outcome::kComplete: break;
  }
  return RunTop(builder_.Take());
}

bool ShellDriver::RunTop(const ScriptNode& node) {
  // A script that was interrupted between two statements stops; at a
  // terminal an interrupt left from the reading is stale.
  if (InterruptRequested() && !options_.interactive) {
    Report(node.source.number, "Interrupted");
    ClearInterrupt();
    interrupted_ = stop_ = true;
    return false;
  }
  ClearInterrupt();
  reported_ = false;
  At(node.source);
  Flow flow = Flow::kOn;
  try {
    // A structure compiles whole before any of it runs, so that a syntax
    // error in a branch not taken is reported too.
    if (!node.body.empty() || !node.branches.empty()) Prepare(node);
    flow = Run(node);
  } catch (const HostError& e) {
    if (const Error* error = e.GetError().get()) {
      ReportError(*error);
    } else {
      Report(position_.where->number, e.what());
    }
  } catch (const BreakSignal& b) {
    if (const Error* e = AsError(b.value)) {
      ReportError(*e);
    } else {
      // FormatElement quotes a string, so Break("x") is reported as Break "x".
      Report(position_.where->number, "Break " + FormatElement(b.value));
    }
  } catch (const std::bad_alloc&) {
    Report(position_.where->number, ErrString(EG_MEM));
  } catch (const std::exception& e) {
    Report(position_.where->number, e.what());
  }
  if (InterruptRequested()) {
    // A guarded operation may have taken the interrupt as its own error.
    if (!reported_) Report(position_.where->number, "Interrupted");
    ClearInterrupt();
    if (!options_.interactive) interrupted_ = stop_ = true;
  }
  // The position points into the node, which is destroyed once RunTop returns, so it must not
  // outlive the call.
  position_ = Position{};
  return flow != Flow::kQuit && !stop_;
}

// Falls back from the error's description to the standard text of its code, and then to the bare
// number. For a syntax error in the statement's own text it also replaces the column with the one
// in the physical line.
void ShellDriver::ReportError(const Error& e) {
  std::string text(e.description.AsString());
  const int code = e.genCode.AsLong();
  if (text.empty()) text = ErrString(code);
  if (text.empty()) text = "Error " + std::to_string(code);
  const std::string operation = e.operation.IsString() ? e.operation.ToStdString() : std::string();
  int line = position_.where->number;
  // Only the statement's own compile errors have columns of this line; those
  // of texts compiled while it runs count in their own text.
  size_t first = 0, last = 0;
  long column = 0;
  if ((code == EG_SYNTAX || code == EG_COMPLEXITY) && position_.compiling && operation == *position_.compiling &&
      (column = ColumnIn(text, &first, &last)) > 0) {
    // For `? a +* b` the compiled text is "{a +* b}" and the delta is 1. An error at column 5, the
    // `*`, becomes offset 4 + 1 = 5 in the logical line, which is column 6. A negative offset lies
    // before the line's text, so the message then keeps its column.
    long offset = column - 1 + position_.delta;
    if (offset >= 0) {
      size_t physical = 0;
      position_.where->Locate(static_cast<size_t>(offset), &line, &physical);
      text.replace(first, last - first, std::to_string(physical));
    }
  }
  Report(line, text);
}

void ShellDriver::Report(int line, const std::string& message) {
  ++failures_;
  reported_ = true;
  // The terminal echoed the Ctrl-C ("^C") where the output stands.
  if (options_.interactive && InterruptRequested()) output_.EndLine();
  // The output is flushed before err_ is written, so that both appear in the right order when they
  // share a terminal.
  output_.EnsureLineStart();
  output_.Flush();
  err_ << "Error line " << line << ": " << message << '\n';
  // A limit of 0 means no limit. With a limit of 100 the hundredth failure sets stop_, and the
  // check of stop_ keeps the notice from appearing twice.
  if (options_.failureLimit > 0 && failures_ >= options_.failureLimit && !stop_) {
    err_ << "qsh: stopped after " << failures_ << " failed statements\n";
    stop_ = true;
  }
  err_.flush();
}

// Compiles `text` into `slot` unless the slot is already filled. `delta` is what must be added to
// an offset in `text` to get the offset in the logical line. The text is held in compiling_
// because position_ points to it; when `compile` throws, the closing At is skipped and ReportError
// can still match the error to this text.
CodeBlock* ShellDriver::Compiled(Ref<CodeBlock>& slot, const SourceLine& source, std::string text, long delta,
                                 Ref<CodeBlock> (*compile)(std::string_view)) {
  if (!slot) {
    compiling_ = std::move(text);
    position_ = Position{&source, &compiling_, delta};
    slot = compile(compiling_);
    At(source);
  }
  return slot.get();
}

CodeBlock* ShellDriver::Code(const ScriptNode& node) {
  const Statement& s = node.statement;
  const long offset = static_cast<long>(s.offset);
  switch (s.kind) {
    case StatementKind::kExpression: return Compiled(node.code, node.source, s.text, offset, &CompileStatement);
    case StatementKind::kPrintLine:
    case StatementKind::kPrint:
      if (s.text.empty()) return nullptr;
      // The braces make the print list an array literal, so one block yields all values. The added
      // `{` shifts the text by one, hence offset - 1.
      return Compiled(node.code, node.source, "{" + s.text + "}", offset - 1, &CompileExpression);
    case StatementKind::kIf:
    case StatementKind::kElseIf:
    case StatementKind::kDoWhile:
    case StatementKind::kFor: return Compiled(node.code, node.source, s.text, offset, &CompileExpression);
    default: return nullptr;
  }
}

CodeBlock* ShellDriver::Limit(const ScriptNode& node) {
  const StatementText& limit = node.statement.limit;
  return Compiled(node.limit, node.source, limit.text, static_cast<long>(limit.offset), &CompileExpression);
}

CodeBlock* ShellDriver::Step(const ScriptNode& node) {
  const StatementText& step = node.statement.step;
  if (step.text.empty()) return nullptr;
  return Compiled(node.step, node.source, step.text, static_cast<long>(step.offset), &CompileExpression);
}

// Compiles the node and everything below it without evaluating anything. The first syntax error
// throws and ends the walk, so none of the structure runs.
void ShellDriver::Prepare(const ScriptNode& node) {
  Code(node);
  if (node.statement.kind == StatementKind::kFor) {
    Limit(node);
    Step(node);
  }
  for (const ScriptNode& n : node.body) Prepare(n);
  for (const ScriptNode& n : node.branches) Prepare(n);
}

ShellDriver::Flow ShellDriver::RunList(const std::vector<ScriptNode>& list) {
  for (const ScriptNode& node : list) {
    Flow flow = Run(node);
    // EXIT, LOOP and QUIT skip the rest of the list and pass up through enclosing IFs until a loop
    // or RunTop takes them.
    if (flow != Flow::kOn) return flow;
  }
  return Flow::kOn;
}

ShellDriver::Flow ShellDriver::Run(const ScriptNode& node) {
  const Statement& s = node.statement;
  At(node.source);
  switch (s.kind) {
    case StatementKind::kQuit: return Flow::kQuit;
    case StatementKind::kExit: return Flow::kExit;
    case StatementKind::kLoop: return Flow::kLoop;
    case StatementKind::kExpression:
      if (CodeBlock* code = Code(node)) {
        Usual value = code->Eval(Args());
        // NIL is not echoed, so a call made for its effect, such as QOut(1), adds no line of its
        // own.
        if (options_.echo && !value.IsNil()) {
          output_.Write(FormatValue(value));
          output_.EndLine();
        }
      }
      return Flow::kOn;
    case StatementKind::kPrintLine:
    case StatementKind::kPrint: Print(node); return Flow::kOn;
    case StatementKind::kIf:
      if (Condition(node)) return RunList(node.body);
      for (const ScriptNode& branch : node.branches) {
        // ELSE is recognised by its kind first: it has no code, so Condition would answer false
        // for it.
        if (branch.statement.kind == StatementKind::kElse || Condition(branch)) return RunList(branch.body);
      }
      return Flow::kOn;
    case StatementKind::kDoWhile:
      for (;;) {
        CheckInterrupt();
        if (!Condition(node)) break;
        // LOOP needs no case here: RunList has already left the body, and the next pass tests the
        // condition again.
        Flow flow = RunList(node.body);
        if (flow == Flow::kExit) break;
        if (flow == Flow::kQuit) return flow;
      }
      return Flow::kOn;
    case StatementKind::kFor: return RunFor(node);
    default: return Flow::kOn;
  }
}

void ShellDriver::Print(const ScriptNode& node) {
  const Statement& s = node.statement;
  std::string text;
  if (!s.text.empty()) {
    CodeBlock* list = Code(node);
    if (!list) return;
    Usual values = list->Eval(Args());
    // Not an array: the script's error handler took an error and returned.
    const Array* items = values.AsArray();
    if (!items) return;
    text = FormatList(Args(items->items));
  }
  output_.Write(text);
  if (s.kind == StatementKind::kPrintLine) output_.EndLine();
}

bool ShellDriver::Condition(const ScriptNode& node) {
  const Statement& s = node.statement;
  CodeBlock* code = Code(node);
  if (!code) return false;
  Usual value = code->Eval(Args());
  if (value.IsLogic()) return value.AsLogic();
  std::string keyword = KeywordOf(s.kind);
  // If an error handler takes the error and returns a logical, that becomes the condition's
  // result; anything else counts as false.
  Usual handled = RaiseError(
      MakeError(EG_ARG, "Argument error: " + keyword + " condition must be LOGIC, got " + TypeName(value.Type()),
                keyword, Args(&value, 1)));
  return handled.IsLogic() && handled.AsLogic();
}

// Evaluates the limit and the step once, then assigns the start value. The variable is read anew
// on each pass, so changes made by the body count. FOR i := 1 TO 5 STEP 2 runs with 1, 3 and 5 and
// leaves i at 7.
ShellDriver::Flow ShellDriver::RunFor(const ScriptNode& node) {
  const Statement& s = node.statement;
  CodeBlock* start = Code(node);
  CodeBlock* limit = Limit(node);
  CodeBlock* step = Step(node);
  if (!start || !limit || (!s.step.text.empty() && !step)) return Flow::kOn;
  if (node.assign.IsNil()) {
    const std::string value = ForValueParameter(s.name);
    // For the variable i this builds {|qsh_for_value| i := qsh_for_value}, which assigns through
    // the language's own rules. Both helper blocks stay in the node, so an inner FOR does not
    // rebuild them for each outer pass.
    node.assign = Evaluate("{|" + value + "| " + s.name + " := " + value + "}");
    node.read = CompileExpression(s.name);
  }
  Usual to = limit->Eval(Args());
  Usual by = step ? step->Eval(Args()) : Usual(1);
  if (!by.IsNumeric()) {
    RaiseError(MakeError(EG_ARG, std::string("Argument error: FOR STEP must be numeric, got ") + TypeName(by.Type()),
                         "FOR", Args(&by, 1)));
    return Flow::kOn;
  }
  // Only a negative step counts down. A step of 0 counts as upward and never moves the variable by
  // itself.
  const bool down = by.AsDouble() < 0;
  Eval(node.assign, start->Eval(Args()));
  for (;;) {
    CheckInterrupt();
    // The body has moved the position to its own statements; an error in the test or the increment
    // belongs to the FOR line.
    At(node.source);
    Usual past = down ? OpLess(node.read->Eval(Args()), to) : OpGreater(node.read->Eval(Args()), to);
    // A comparison that gives no logical, as when a handler answered its error, ends the loop
    // rather than letting it run on.
    if (!past.IsLogic() || past.AsLogic()) break;
    Flow flow = RunList(node.body);
    if (flow == Flow::kExit) break;
    if (flow == Flow::kQuit) return flow;
    At(node.source);
    Eval(node.assign, OpAdd(node.read->Eval(Args()), by));
  }
  return Flow::kOn;
}

}  // namespace qds::qsh
