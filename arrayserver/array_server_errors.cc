// qArrayServer: the error protocol, named properties, Info and FieldValidate.
#include <string>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "arrayserver/property_list.h"
#include "host/framework/error_status.h"
#include "host/framework/info_kinds.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/number_format.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// Records a server's last failure, passes it to a client, and answers queries about named
// properties, server state and field values. ReportError is the path for a failed operation:
// dd_CreateErrorInfo stores the error and sets the flag, then Error fills in the origin and hands
// the object over. That order lets a client's handler already find the failure in oErrInfo.
const Symbol kUnknown("UNKNOWN");

// Gives null for a value that holds no object or one outside the Error class tree; the class test
// has to come before the static_cast.
qds::Error* AsError(const Usual& u) noexcept {
  Object* o = u.AsObject();
  return o && o->Class().IsKindOf(qds::Error::ClassInfo()) ? static_cast<qds::Error*>(o) : nullptr;
}

}  // namespace

void qArrayServer::RegisterErrorMessages(ClassDescriptor& c) {
  c.Method("__CreateErrorInfo", &Adapt<&qArrayServer::dd_CreateErrorInfo>);
  c.Method("__CreateErrorObject", &Adapt<&qArrayServer::dd_CreateErrorObject>);
  c.Method("Error", &Adapt<&qArrayServer::Error>);
  c.Access("ErrInfo", &Adapt<&qArrayServer::ErrInfo>,
           {"ErrInfo", "the error of the last failed operation, or NULL_OBJECT"});
  c.Method("PropertyGet", &Adapt<&qArrayServer::PropertyGet>,
           {"PropertyGet(symName [, uDefault])", "a named property, or the default"});
  c.Method("PropertyPut", &Adapt<&qArrayServer::PropertyPut>,
           {"PropertyPut(symName, uValue)", "sets a named property"});
  c.Method("PropertyDelete", &Adapt<&qArrayServer::PropertyDelete>, {"PropertyDelete(symName)", "removes a property"});
  c.Method("PropertyExist", &Adapt<&qArrayServer::PropertyExist>,
           {"PropertyExist(symName)", "TRUE when the property is set"});
  c.Method("Info", &Adapt<&qArrayServer::Info>);
  c.Method("FieldValidate", &Adapt<&qArrayServer::FieldValidate>);
}

void qArrayServer::ReportError(const Usual& oError, Symbol operation) {
  dd_CreateErrorInfo(oError, Usual());
  Error(oError, Usual(operation));
}

Usual qArrayServer::dd_CreateErrorInfo(const Usual& oError, const Usual& cMessage) {
  lErrorFlag = true;
  oErrInfo = oError;
  uStatusLabel = Usual(ErrorStatusLabel(Class().Name().Name(), oHyperLabel, oError, cMessage));
  return Self();
}

Usual qArrayServer::dd_CreateErrorObject(const Usual& symFunc, const Usual& symCallFunc, const Usual& uDetail) {
  auto error = MakeRef<qds::Error>();
  error->methodSelf = Self();
  if (symFunc.IsSymbol()) error->funcSym = symFunc;
  if (symCallFunc.IsSymbol()) error->callFuncSym = symCallFunc;
  // The kind of detail picks the field: a long becomes the OS code, a string the description. Any
  // other kind leaves both untouched.
  if (uDetail.IsLong()) {
    error->osCode = uDetail;
  } else if (uDetail.IsString()) {
    error->description = uDetail;
  }
  return Usual(error);
}

Usual qArrayServer::Error(const Usual& oError, const Usual& symMethod) {
  // A failure that arises while a client is still handling an earlier one stops here, so handlers
  // don't nest without end. Through ReportError it has by then already replaced oErrInfo.
  if (errorInProgress_) return Self();
  const ErrorHandOff guard(errorInProgress_);
  Ref<qds::Error> error(AsError(oError));
  // Clients are always handed an Error object. A value of another kind is swapped for a new one
  // that names its type letter; oErrInfo isn't changed here and keeps what was recorded.
  if (!error) {
    error = MakeRef<qds::Error>();
    error->genCode = Usual(53);
    error->description = Usual(std::string("Fehler im ErrorHandler\r\nArgument: ") + ValTypeLetter(oError) + "\r\n" +
                               "Erwartet: Error-Objekt");
  }
  error->subSystem = Usual(Class().Name().Name());
  error->funcSym = symMethod.IsSymbol() ? symMethod : Usual(kUnknown);
  error->methodSelf = Self();
  HandErrorToFirstClient(Usual(aClients), Usual(error));
  // The recorded error must not keep its server alive: oErrInfo holds the
  // error, so a MethodSelf pointing back here would be a reference cycle
  // that nothing frees. The client has seen it; the link is dropped now.
  if (error->methodSelf.AsObject() == this) error->methodSelf = Usual::NullObject();
  return Self();
}

// ---- Properties ----

Usual qArrayServer::PropertyGet(const Usual& symProperty, const Usual& uDefault) {
  // No list object is kept between calls: each of the four property methods builds its own over
  // aProperties.
  return PropertyList(aProperties).Get(symProperty, uDefault);
}

bool qArrayServer::PropertyPut(const Usual& symProperty, const Usual& uValue) {
  return PropertyList(aProperties).Put(symProperty, uValue);
}

bool qArrayServer::PropertyDelete(const Usual& symProperty) { return PropertyList(aProperties).Delete(symProperty); }

bool qArrayServer::PropertyExist(const Usual& symProperty) { return PropertyList(aProperties).Exist(symProperty); }

// ---- Info and validation ----

Usual qArrayServer::Info(const Usual& nInfo) {
  // Tested before the conversion, so a non-numeric argument gets the same empty answer as an
  // unknown constant.
  if (!nInfo.IsNumeric()) return Usual();
  switch (ToInteger(nInfo)) {
    case DBI_ISANSI: return Usual(IsAnsi());
    case DBI_BOF: return Usual(lBof);
    case DBI_EOF: return Usual(lEof);
    case DBI_DBFILTER: return Filter();
    case DBI_FCOUNT: return Usual(FCount());
    default: return Usual();
  }
}

bool qArrayServer::FieldValidate(const Usual& uField, const Usual& uValue) {
  const int32_t pos = FieldPos(uField);
  // Positions count from 1. With three fields, 3 reads fields_[2], while 0 and 4 are refused. The
  // sign test must precede the cast, which would turn a negative position into a huge index.
  if (pos <= 0 || static_cast<size_t>(pos) > fields_.size()) return false;
  // An array for an 'M' field is accepted here without asking the base class.
  if (fields_[static_cast<size_t>(pos) - 1].type == 'M' && uValue.IsArray()) return true;
  // Hands on the resolved position, not the caller's name or symbol.
  return DataServer::FieldValidate(Usual(pos), uValue);
}

}  // namespace qds
