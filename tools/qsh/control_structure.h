// Control structures of scripts: statements nested in IF, DO WHILE and FOR.
//
// The shell classifies each logical line (statement_splitter.h) and hands it
// to a StructureBuilder. A simple statement at the top is complete at once;
// a control statement opens a structure that takes the statements up to its
// closing one (ENDIF, ENDDO, NEXT or END), nested structures included, and
// is complete when it closes. The builder checks the nesting as it goes: a
// closing statement must match the open structure, ELSEIF and ELSE belong to
// an IF (ELSE once, last), EXIT and LOOP to a loop, NEXT's variable to its
// FOR. A mismatch fails with a message that names the statement, and the
// line of the structure left open when there is one; the open structures
// are then dropped, so that nothing half-built runs.
#pragma once

#include <string>
#include <vector>

#include "host/runtime/codeblock.h"
#include "tools/qsh/line_reader.h"
#include "tools/qsh/statement_splitter.h"

namespace qds::qsh {

// A statement with the statements it encloses.
struct ScriptNode {
  Statement statement;
  SourceLine source;
  std::vector<ScriptNode> body;      // IF: its first branch; DO WHILE and FOR: the loop
  std::vector<ScriptNode> branches;  // IF: its ELSEIF and ELSE statements, each with its body
  // The compiled expressions, made when the statement first runs and kept,
  // so that a loop compiles its statements once.
  mutable Ref<CodeBlock> code;   // the expression, print list, condition or FOR's start
  mutable Ref<CodeBlock> limit;  // FOR: TO
  mutable Ref<CodeBlock> step;   // FOR: STEP
  mutable Usual assign;          // FOR: the block that assigns the variable
  mutable Ref<CodeBlock> read;   // FOR: reads the variable
};

class StructureBuilder {
 public:
  enum class Outcome {
    kComplete,  // Take() gives a complete top-level statement
    kOpen,      // a structure is open and takes further statements
    kFailed,    // the statement does not fit: Failure() says why
  };

  Outcome Add(Statement statement, const SourceLine& source);

  // The completed top-level statement, after kComplete.
  ScriptNode Take();

  // TRUE while a structure is open.
  bool IsOpen() const noexcept { return !open_.empty(); }

  // Drops the open structures.
  void Reset() noexcept { open_.clear(); }

  // The failure of the last kFailed, and the line to report it on.
  const std::string& Failure() const noexcept { return failure_; }
  int FailureLine() const noexcept { return failure_line_; }

  // At the end of the input: FALSE when nothing is open; else describes the
  // innermost structure left open (as Failure() and FailureLine()), drops
  // the open structures and returns TRUE.
  bool Unclosed();

 private:
  Outcome Fail(const std::string& message, int line);
  Outcome Close(StatementKind opener, const Statement& closing, int line);
  std::vector<ScriptNode>& Target();
  Outcome Place(ScriptNode node);

  std::vector<ScriptNode> open_;
  ScriptNode done_;
  std::string failure_;
  int failure_line_ = 0;
};

}  // namespace qds::qsh
