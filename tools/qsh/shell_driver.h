// ShellDriver: runs a script's statements one after another.
//
// Each logical line (line_reader.h) is split into a statement
// (statement_splitter.h) and executed: `?`/`??` lists are compiled as one
// array literal, so commas inside calls and strings are left to the real
// parser, then printed (printer.h); other expressions are evaluated and their
// values dropped. Shell variables are the runtime's memvars: `x := 1` creates
// one.
//
// An error ends only its statement. It is reported on the error stream as
//   Error line N: <description>
// where N is the first physical line of the statement and the description is
// the error's Description (or the standard text of its GenCode). Column
// numbers in syntax errors of the statement itself count within the line.
// An uncaught Break is reported as "Error line N: Break <value>", the value
// printed as inside an array (strings quoted). The script
// then goes on; the exit status is 1 when any statement failed, else 0.
#pragma once

#include <ostream>
#include <string>

#include "tools/qsh/line_reader.h"
#include "tools/qsh/shell_output.h"

namespace qds::qsh {

class ShellDriver {
 public:
  // Prints values to `out` and errors to `err`. While the driver lives, its
  // output is the active one (QOut and QQOut print there); the previous active
  // output is restored when it goes.
  ShellDriver(std::ostream& out, std::ostream& err);
  ~ShellDriver();
  ShellDriver(const ShellDriver&) = delete;
  ShellDriver& operator=(const ShellDriver&) = delete;

  // Executes every statement of `reader` until QUIT or the end of the input,
  // then releases the shell variables. Returns the exit status: 1 when any
  // statement failed, else 0.
  int Run(LineReader& reader);

  // Executes one logical line. Returns FALSE when it was QUIT.
  bool Execute(const SourceLine& line);

  bool AnyFailed() const noexcept { return failed_; }

 private:
  void Report(int line, const std::string& message);

  ShellOutput output_;
  std::ostream& err_;
  ShellOutput* previous_;
  bool failed_ = false;
};

}  // namespace qds::qsh
