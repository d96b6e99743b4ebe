// DBServer: the error protocol.
//
// Failures are recorded, never thrown: the error object goes to uErrorInfo,
// its status label to uStatusLabel, lErrorFlag is set, and the error is
// handed to the first client that has an Error method (error_status.h).
#include <string>

#include "host/framework/db_server.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/error_status.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/error.h"

namespace qds {
namespace {

qds::Error* AsError(const Usual& u) noexcept {
  Object* o = u.AsObject();
  return o && o->Class().IsKindOf(qds::Error::ClassInfo()) ? static_cast<qds::Error*>(o) : nullptr;
}

}  // namespace

void DBServer::ClearError() noexcept {
  lErrorFlag = false;
  uErrorInfo = Usual::NullObject();
  uStatusLabel = Usual();
}

void DBServer::RecordError(const Usual& oError, Symbol operation) {
  Usual error = oError;
  if (!AsError(error)) {
    // A Break value, or nothing: recorded as an error of the server's own,
    // so that ErrInfo always answers an error object.
    Ref<DbError> made = MakeRef<DbError>();
    made->subSystem = Usual("DBSERVER");
    made->description = Usual("DBServer: " + operation.Name() + " ended by " + std::string(TypeName(oError.Type())));
    made->funcSym = Usual(operation);
    made->args = Usual(NewArray({oError}));
    error = Usual(made);
  }
  if (qds::Error* e = AsError(error); e->funcSym.AsSymbol().IsNull()) e->funcSym = Usual(operation);
  lErrorFlag = true;
  uErrorInfo = error;
  uStatusLabel = dd_GenerateStatusHL(error);
  Error(error, Usual(operation));
}

void DBServer::RecordAreaError(Symbol operation) {
  Ref<qds::Error> error = VODBErrorInfo();
  if (!error) {
    RecordFailure(EG_NOTABLE, "DBServer: the work area failed without saying why", operation);
    return;
  }
  RecordError(Usual(error), operation);
}

void DBServer::RecordFailure(int genCode, const std::string& description, Symbol operation) {
  Ref<DbError> error = MakeRef<DbError>();
  error->subSystem = Usual("DBSERVER");
  error->genCode = Usual(genCode);
  error->description = Usual(description);
  error->funcSym = Usual(operation);
  error->operation = Usual(operation.Name());
  error->fileName = cFullPath;
  RecordError(Usual(error), operation);
}

Usual DBServer::dd_GenerateStatusHL(const Usual& oError) {
  return Usual(ErrorStatusLabel(Class().Name().Name(), oHyperLabel, oError, Usual()));
}

Usual DBServer::dd_SetStatusHL(const Usual& uName, const Usual& cCaption, const Usual& cDescription) {
  uStatusLabel = Usual(MakeHyperLabel(uName, cCaption, cDescription));
  return uStatusLabel;
}

Usual DBServer::Error(const Usual& oError, const Usual& symMethod) {
  if (errorInProgress_) return Self();
  const ErrorHandOff guard(errorInProgress_);
  qds::Error* error = AsError(oError);
  if (!error) return Self();
  if (error->funcSym.AsSymbol().IsNull() && symMethod.IsSymbol()) error->funcSym = symMethod;
  error->methodSelf = Self();
  HandErrorToFirstClient(Usual(aClients), oError);
  // uErrorInfo holds the error: a MethodSelf pointing back here would be a
  // reference cycle that nothing frees. The client has seen it.
  if (error->methodSelf.AsObject() == this) error->methodSelf = Usual::NullObject();
  return Self();
}

// ---- Registration ----

void DBServer::RegisterErrorMessages(ClassDescriptor& c) {
  c.Method("__GenerateStatusHL", &Adapt<&DBServer::dd_GenerateStatusHL>);
  c.Method("__SetStatusHL", &Adapt<&DBServer::dd_SetStatusHL>);
  c.Method("Error", &Adapt<&DBServer::Error>);
  c.Access("ErrInfo", &Adapt<&DBServer::ErrInfo>);
  c.Access("Status", &Adapt<&DBServer::Status>);
}

}  // namespace qds
