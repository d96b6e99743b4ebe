/*
 * Keeps a stack of unfinished structures, innermost last, and grows it one statement at a time.
 * Add() pushes an opener, attaches ELSEIF and ELSE to the IF on top, and sends closing statements
 * to Close(), which pops the top node and hands it to Place(). Place() nests a finished node in
 * the structure now on top or, with the stack empty, parks it for Take(). Fail() empties the
 * stack, so the Add() after a failure starts again at the top level.
 */
#include "tools/qsh/control_structure.h"

#include "host/runtime/symbol.h"

namespace qds::qsh {
namespace {

bool IsOpener(StatementKind k) noexcept {
  return k == StatementKind::kIf || k == StatementKind::kDoWhile || k == StatementKind::kFor;
}

bool IsLoop(StatementKind k) noexcept { return k == StatementKind::kDoWhile || k == StatementKind::kFor; }

// The statement that closes a structure opened by `k`.
const char* CloserOf(StatementKind k) noexcept {
  // Only openers enter open_, so the default means FOR.
  switch (k) {
    case StatementKind::kIf: return "ENDIF";
    case StatementKind::kDoWhile: return "ENDDO";
    default: return "NEXT";
  }
}

}  // namespace

StructureBuilder::Outcome StructureBuilder::Fail(const std::string& message, int line) {
  failure_ = message;
  failure_line_ = line;
  // Name the structure the statement met, then drop it.
  if (!open_.empty()) {
    // `top` points into open_, so the text has to be built before clear().
    const ScriptNode& top = open_.back();
    failure_ += std::string(" (") + KeywordOf(top.statement.kind) + " of line " + std::to_string(top.source.number) +
                " is open)";
  }
  open_.clear();
  return Outcome::kFailed;
}

// Needs an open structure. Statements go to the IF's own body until an ELSEIF or ELSE arrives,
// then to the latest branch.
std::vector<ScriptNode>& StructureBuilder::Target() {
  ScriptNode& top = open_.back();
  return top.branches.empty() ? top.body : top.branches.back().body;
}

StructureBuilder::Outcome StructureBuilder::Place(ScriptNode node) {
  if (open_.empty()) {
    done_ = std::move(node);
    return Outcome::kComplete;
  }
  Target().push_back(std::move(node));
  return Outcome::kOpen;
}

// `opener` is the kind the closing statement requires; kEnd stands for any of them.
StructureBuilder::Outcome StructureBuilder::Close(StatementKind opener, const Statement& closing, int line) {
  const char* keyword = KeywordOf(closing.kind);
  const std::string without = opener == StatementKind::kEnd ? "IF, DO WHILE or FOR" : KeywordOf(opener);
  if (open_.empty()) return Fail(std::string(keyword) + " without " + without, line);
  StatementKind open = open_.back().statement.kind;
  // END closes whatever is open.
  if (opener != StatementKind::kEnd && open != opener) {
    return Fail(std::string(keyword) + " without " + without, line);
  }
  // A bare NEXT closes the FOR unchecked; names are compared without regard to case, so NEXT i
  // closes FOR I.
  if (closing.kind == StatementKind::kNext && !closing.name.empty() && open == StatementKind::kFor &&
      AsciiUpper(closing.name) != AsciiUpper(open_.back().statement.name)) {
    return Fail("NEXT " + closing.name + " does not match FOR " + open_.back().statement.name, line);
  }
  // The node leaves the stack first, because Place() reads an empty stack as top level. For a FOR
  // inside an IF, one entry remains, so the loop joins the IF's body and the result is kOpen.
  ScriptNode node = std::move(open_.back());
  open_.pop_back();
  return Place(std::move(node));
}

StructureBuilder::Outcome StructureBuilder::Add(Statement statement, const SourceLine& source) {
  const int line = source.number;
  switch (statement.kind) {
    case StatementKind::kBad: return Fail(statement.error, line);
    case StatementKind::kElseIf:
    case StatementKind::kElse: {
      const char* keyword = KeywordOf(statement.kind);
      if (open_.empty() || open_.back().statement.kind != StatementKind::kIf) {
        return Fail(std::string(keyword) + " without IF", line);
      }
      ScriptNode& top = open_.back();
      // Nothing can follow an ELSE, so checking the last branch is enough.
      if (!top.branches.empty() && top.branches.back().statement.kind == StatementKind::kElse) {
        return Fail(std::string(keyword) + " after ELSE", line);
      }
      // The branch is not pushed on open_: the IF stays on top, and one ENDIF closes it with all
      // its branches.
      top.branches.push_back(ScriptNode{std::move(statement), source, {}, {}, {}, {}, {}, {}, {}});
      return Outcome::kOpen;
    }
    case StatementKind::kEndIf: return Close(StatementKind::kIf, statement, line);
    case StatementKind::kEndDo: return Close(StatementKind::kDoWhile, statement, line);
    case StatementKind::kNext: return Close(StatementKind::kFor, statement, line);
    case StatementKind::kEnd: return Close(StatementKind::kEnd, statement, line);
    case StatementKind::kExit:
    case StatementKind::kLoop: {
      bool inLoop = false;
      // The whole stack is searched, since an EXIT may sit in an IF within the loop.
      for (const ScriptNode& n : open_) inLoop = inLoop || IsLoop(n.statement.kind);
      if (!inLoop) return Fail(std::string(KeywordOf(statement.kind)) + " outside a loop", line);
      break;
    }
    default: break;
  }
  ScriptNode node{std::move(statement), source, {}, {}, {}, {}, {}, {}, {}};
  if (IsOpener(node.statement.kind)) {
    open_.push_back(std::move(node));
    return Outcome::kOpen;
  }
  return Place(std::move(node));
}

// Moves the node out, so call it once for each kComplete.
ScriptNode StructureBuilder::Take() { return std::move(done_); }

bool StructureBuilder::Unclosed() {
  if (open_.empty()) return false;
  const ScriptNode& top = open_.back();
  failure_ = std::string(KeywordOf(top.statement.kind)) + " without " + CloserOf(top.statement.kind);
  // Reports the line of the opener, not the end of the input.
  failure_line_ = top.source.number;
  open_.clear();
  return true;
}

}  // namespace qds::qsh
