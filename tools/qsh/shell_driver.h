// ShellDriver: runs a script's statements one after another.
//
// Each logical line (line_reader.h) is split into a statement
// (statement_splitter.h) and, once its control structure is complete
// (control_structure.h), executed: `?`/`??` lists are compiled as one array
// literal, so commas inside calls and strings are left to the real parser,
// then printed (printer.h); other statements are compiled as statements
// (`name = value` assigns) and their values dropped; IF, DO WHILE and FOR
// run their branches and loops, EXIT and LOOP leave or restart the innermost
// loop. Shell variables are the runtime's memvars: `x := 1` creates one.
// Each statement is compiled once: a simple one when it runs, a control
// structure whole before any of it runs.
//
// An error ends its top-level statement (the whole control structure it is
// in). It is reported on the error stream as
//   Error line N: <description>
// where N is the physical line of the failing statement (its first line)
// and the description is the error's Description (or the standard text of
// its GenCode). A syntax error of the statement itself names the physical
// line and the column in it where the error is, also inside a statement
// continued over several lines. An uncaught Break is reported as
// "Error line N: Break <value>", the value printed as inside an array
// (strings quoted). The script then goes on; the exit status is 1 when any
// statement failed, else 0.
//
// Interrupts (interrupt.h): each top-level statement starts with none
// pending, and the loops of control structures check at every turn. An
// interrupt ends the statement with "Error line N: Interrupted"; a session
// at a terminal goes on with the next statement and its variables, a script
// stops there (exit status 130).
#pragma once

#include <ostream>
#include <string>

#include "host/runtime/error.h"
#include "tools/qsh/control_structure.h"
#include "tools/qsh/line_reader.h"
#include "tools/qsh/shell_output.h"

namespace qds::qsh {

struct ShellOptions {
  // A person at a terminal: an interrupt ends only its statement.
  bool interactive = false;
  // A script stops after this many failed statements; 0: never.
  int failureLimit = 0;
  // Expression statements print their value (unless NIL), as for `qsh -e`.
  bool echo = false;
  // The input as messages name it.
  std::string inputName = "standard input";
};

inline constexpr int kExitInterrupted = 130;

class ShellDriver {
 public:
  // Prints values to `out` and errors to `err`. While the driver lives, its
  // output is the active one (QOut and QQOut print there); the previous active
  // output is restored when it goes.
  ShellDriver(std::ostream& out, std::ostream& err, ShellOptions options = {});
  ~ShellDriver();
  ShellDriver(const ShellDriver&) = delete;
  ShellDriver& operator=(const ShellDriver&) = delete;

  // Executes every statement of `reader` until QUIT or the end of the input,
  // reports a control structure left open, then releases the shell
  // variables. Returns the exit status: 1 when any statement failed, 2 when
  // the input is no script (a NUL byte), 130 after an interrupt stopped a
  // script, else 0.
  int Run(LineReader& reader);

  // Takes one logical line; runs it when it completes a top-level statement.
  // Returns FALSE when the script is to end (QUIT, an interrupted script,
  // the failure limit).
  bool Execute(const SourceLine& line);

  bool AnyFailed() const noexcept { return failures_ > 0; }

 private:
  enum class Flow { kOn, kExit, kLoop, kQuit };

  // Where an error would be: the statement's line, and while a text of it
  // compiles, that text and what to add to its 0-based offsets to make them
  // offsets of the logical line.
  struct Position {
    const SourceLine* where = nullptr;
    const std::string* compiling = nullptr;
    long delta = 0;
  };

  bool RunTop(const ScriptNode& node);
  Flow Run(const ScriptNode& node);
  Flow RunList(const std::vector<ScriptNode>& list);
  Flow RunFor(const ScriptNode& node);
  void Print(const ScriptNode& node);
  bool Condition(const ScriptNode& node);
  // The block of the statement's expression, print list, condition or FOR
  // start (compiled now if not yet); null for the other statements.
  CodeBlock* Code(const ScriptNode& node);
  // FOR's TO and STEP blocks (compiled now if not yet); Step is null
  // without a STEP.
  CodeBlock* Limit(const ScriptNode& node);
  CodeBlock* Step(const ScriptNode& node);
  // Compiles every expression of a structure.
  void Prepare(const ScriptNode& node);
  // The block compiled from `text` into `slot` (compiled now if not yet);
  // null when the error block took a compile error and returned.
  CodeBlock* Compiled(Ref<CodeBlock>& slot, const SourceLine& source, std::string text, long delta,
                      Ref<CodeBlock> (*compile)(std::string_view));
  void At(const SourceLine& source) noexcept { position_ = Position{&source, nullptr, 0}; }
  void ReportError(const Error& e);
  void Report(int line, const std::string& message);

  ShellOutput output_;
  std::ostream& err_;
  ShellOutput* previous_;
  ShellOptions options_;
  StructureBuilder builder_;
  Position position_;
  std::string compiling_;
  int failures_ = 0;
  bool reported_ = false;  // the running top-level statement reported an error
  bool stop_ = false;
  bool interrupted_ = false;
};

}  // namespace qds::qsh
