// DBServer: Locate, Continue, Eval and the default scope.
//
// Conditions and eval blocks are given the server as their argument, so
// that {|Server| Server:NAME = "x"} and a bare NAME both read the server's
// fields; a STRING is compiled as "{|Server| " + text + "}". The work area
// evaluates them inside the guarded operation, so an error they raise is
// recorded on the server.
#include <algorithm>

#include "host/framework/db_server.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/type_functions.h"

namespace qds {

using db_server::AreaScope;

namespace {

const Symbol kLocate("Locate");
const Symbol kContinue("Continue");
const Symbol kEval("Eval");

// The user's condition or block as a work-area block of no parameters: it
// evaluates `block` with `server`. The server is held by pointer: the work
// area keeps the last Locate's blocks for Continue, and a reference would
// keep the server alive through its own work area. The area closes with
// the server (Destruct), so the pointer does not outlive it.
Usual ServerBlock(const Usual& block, DBServer* server) {
  if (block.IsNil()) return Usual();
  Usual evaluable = block;
  if (block.IsString()) {
    Ref<CodeBlock> compiled = CompileBlockBody({"Server"}, block.AsString());
    if (!compiled) return Usual();
    evaluable = Usual(Ref<Object>(compiled));
  }
  return MakeBlock([evaluable, server](Args) {
    const Usual self{Ref<Object>(server)};
    return EvalBlock(evaluable, Args(&self, 1));
  });
}

}  // namespace

DbScope DBServer::ScopeOf(const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  DbScope scope;
  scope.uFor = ServerBlock(uFor, this);
  scope.uWhile = ServerBlock(uWhile, this);
  if (uScope.IsNumeric()) {
    scope.nNext = std::max<int64_t>(db_server::RecordCount(uScope), 0);
  } else if (uScope.IsLogic()) {
    scope.lRest = uScope.AsLogic();
  }
  return scope;
}

bool DBServer::Locate(const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  const bool byDefault = uFor.IsNil() && uWhile.IsNil() && uScope.IsNil() && lScopeActive;
  // The texts are compiled inside the move, whose guard records their errors.
  return Moved(kLocate, NotifyRecordChange, nullptr,
               [&] {
                 DbScope scope = byDefault ? ScopeOf(uScopeFor, uScopeWhile, Usual()) : ScopeOf(uFor, uWhile, uScope);
                 if (byDefault) {
                   scope.nNext = nScopeNext;
                   scope.lRest = lScopeRest;
                 }
                 return VODBLocate(scope);
               }) &&
         Found();
}

bool DBServer::Continue() {
  return Moved(kContinue, NotifyRecordChange, nullptr, [] { return VODBContinue(); }) && Found();
}

bool DBServer::EvalRecords(const Usual& uBlock, const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  return GuardedTest(kEval, [&] {
    if (!PrepareMove()) return false;
    bool done = false;
    Usual start;
    {
      const AreaScope area(*this);
      start = Usual::Integer(VODBRecno());
    }
    done = dd_DbServerEval(uBlock, uFor, uWhile, uScope);
    {
      const AreaScope area(*this);
      VODBGoto(start);
    }
    return done && dd_ProcessConcurrency(Usual(true));
  });
}

bool DBServer::dd_DbServerEval(const Usual& uBlock, const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  if (!IsEvaluable(uBlock) && !uBlock.IsString()) {
    RecordFailure(EG_ARG, "DBServer: Eval needs a block", kEval);
    return false;
  }
  const DbScope scope = ScopeOf(uFor, uWhile, uScope);
  const Usual block = ServerBlock(uBlock, this);
  const AreaScope area(*this);
  if (!VODBEval(block, scope)) {
    RecordAreaError(kEval);
    return false;
  }
  return true;
}

// ---- The default scope ----

Usual DBServer::SetForBlock(const Usual& uFor) {
  uScopeFor = uFor;
  lScopeActive = true;
  return uFor;
}

Usual DBServer::SetWhileBlock(const Usual& uWhile) {
  uScopeWhile = uWhile;
  lScopeActive = true;
  return uWhile;
}

Usual DBServer::Scope() const {
  if (nScopeNext > 0) return Usual(nScopeNext);
  return lScopeRest ? Usual(true) : Usual();
}

Usual DBServer::SetScope(const Usual& uScope) {
  nScopeNext = uScope.IsNumeric() ? static_cast<int32_t>(std::max<int64_t>(ToInteger(uScope), 0)) : 0;
  lScopeRest = uScope.IsLogic() && uScope.AsLogic();
  lScopeActive = true;
  return uScope;
}

bool DBServer::ClearScope() {
  lScopeActive = false;
  uScopeFor = Usual();
  uScopeWhile = Usual();
  nScopeNext = 0;
  lScopeRest = false;
  return true;
}

// ---- Registration ----

void DBServer::RegisterLocateMessages(ClassDescriptor& c) {
  c.Method("Locate", &Adapt<&DBServer::Locate>);
  c.Method("Continue", &Adapt<&DBServer::Continue>);
  c.Method("Eval", &Adapt<&DBServer::EvalRecords>);
  c.Method("__DbServerEval", &Adapt<&DBServer::dd_DbServerEval>);
  c.Access("ForBlock", &Adapt<&DBServer::ForBlock>);
  c.Assign("ForBlock", &Adapt<&DBServer::SetForBlock>);
  c.Access("WhileBlock", &Adapt<&DBServer::WhileBlock>);
  c.Assign("WhileBlock", &Adapt<&DBServer::SetWhileBlock>);
  c.Access("Scope", &Adapt<&DBServer::Scope>);
  c.Assign("Scope", &Adapt<&DBServer::SetScope>);
  c.Method("ClearScope", &Adapt<&DBServer::ClearScope>);
}

}  // namespace qds
