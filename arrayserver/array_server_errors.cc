// qArrayServer: the error protocol, named properties, Info and FieldValidate.
#include <string>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "arrayserver/qascan.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/number_format.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

const Symbol kError("Error");
const Symbol kUnknown("UNKNOWN");
const Symbol kGenCode("GenCode");
const Symbol kOSCode("OSCode");
const Symbol kFuncSym("FuncSym");

qds::Error* AsError(const Usual& u) noexcept {
  Object* o = u.AsObject();
  return o && o->Class().IsKindOf(qds::Error::ClassInfo()) ? static_cast<qds::Error*>(o) : nullptr;
}

// A member of an error-like value. Values that are no Error (a Break value
// caught by a recover region, an object of another class) answer what they
// have, NIL otherwise: recording an error must not raise one.
Usual ErrorMember(const Usual& oError, Usual qds::Error::*member, Symbol name) {
  if (const qds::Error* e = AsError(oError)) return e->*member;
  if (IsAccess(oError, name)) return IVarGet(oError, name);
  return Usual();
}

// Text of a code for the status label: "33" for the LONG 33, "" for no code.
std::string CodeText(const Usual& code) { return code.IsNumeric() ? NTrim(code) : std::string(); }

// Ends the class-wide Error guard on every path, also when a client's Error
// method raises.
class ErrorGuard {
 public:
  explicit ErrorGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~ErrorGuard() { flag_ = false; }
  ErrorGuard(const ErrorGuard&) = delete;
  ErrorGuard& operator=(const ErrorGuard&) = delete;

 private:
  bool& flag_;
};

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
  std::string serverName;
  if (const auto* label = static_cast<const qds::HyperLabel*>(oHyperLabel.AsObject())) {
    serverName = IsEmpty(label->Caption()) ? label->Name().ToStdString() : label->Caption().ToStdString();
  }
  // Separators stay a backslash and the letter n: the text is shown by
  // clients that expand them.
  std::string text = Class().Name().Name() + ": " + serverName;
  if (IsEmpty(oError)) {
    if (cMessage.IsString()) text += "\\n\\n" + cMessage.ToStdString();
    uStatusLabel = Usual(MakeHyperLabel(Usual("Unknown"), Usual(""), Usual(text)));
    return Self();
  }
  const Usual genCode = ErrorMember(oError, &qds::Error::genCode, kGenCode);
  const Usual osCode = ErrorMember(oError, &qds::Error::osCode, kOSCode);
  if (genCode.IsNumeric() && genCode.AsDouble() != 0)
    text += "\\n- " + ErrString(genCode.AsLong()) + " (" + CodeText(genCode) + ")";
  if (osCode.IsNumeric() && osCode.AsDouble() != 0)
    text += "\\n- " + DosErrString(osCode.AsLong()) + " (" + CodeText(osCode) + ")";
  if (cMessage.IsString()) text += "\\n\\n" + cMessage.ToStdString();
  const Usual funcSym = ErrorMember(oError, &qds::Error::funcSym, kFuncSym);
  uStatusLabel = Usual(MakeHyperLabel(funcSym.IsSymbol() ? funcSym : Usual(), Usual(CodeText(genCode)), Usual(text)));
  return Self();
}

Usual qArrayServer::dd_CreateErrorObject(const Usual& symFunc, const Usual& symCallFunc, const Usual& uDetail) {
  auto error = MakeRef<qds::Error>();
  error->methodSelf = Self();
  if (symFunc.IsSymbol()) error->funcSym = symFunc;
  if (symCallFunc.IsSymbol()) error->callFuncSym = symCallFunc;
  if (uDetail.IsLong()) {
    error->osCode = uDetail;
  } else if (uDetail.IsString()) {
    error->description = uDetail;
  }
  return Usual(error);
}

Usual qArrayServer::Error(const Usual& oError, const Usual& symMethod) {
  if (errorInProgress_) return Self();
  ErrorGuard guard(errorInProgress_);
  Ref<qds::Error> error(AsError(oError));
  if (!error) {
    error = MakeRef<qds::Error>();
    error->genCode = Usual(53);
    error->description = Usual(std::string("Fehler im ErrorHandler\r\nArgument: ") + ValTypeLetter(oError) + "\r\n" +
                               "Erwartet: Error-Objekt");
  }
  error->subSystem = Usual(Class().Name().Name());
  error->funcSym = symMethod.IsSymbol() ? symMethod : Usual(kUnknown);
  error->methodSelf = Self();
  if (aClients && aClients->Size() > 0) {
    const Usual client = aClients->items[0];
    if (IsMethodOf(client, kError)) SendWith(client, kError, Usual(error));
  }
  // The recorded error must not keep its server alive: oErrInfo holds the
  // error, so a MethodSelf pointing back here would be a reference cycle
  // that nothing frees. The client has seen it; the link is dropped now.
  if (error->methodSelf.AsObject() == this) error->methodSelf = Usual::NullObject();
  return Self();
}

// ---- Properties ----

namespace {

// Position of the pair whose key `=` the argument.
int32_t FindProperty(const Ref<Array>& properties, const Usual& key) {
  return qAScanIf(Usual(properties), [&key](const Usual& pair) {
    const Array* p = pair.AsArray();
    return p && p->Size() >= 1 && Equals(p->items[0], key);
  });
}

}  // namespace

Usual qArrayServer::PropertyGet(const Usual& symProperty, const Usual& uDefault) {
  const int32_t pos = FindProperty(aProperties, symProperty);
  if (pos == 0) return uDefault;
  return array_server::ElementAt(aProperties->items[static_cast<size_t>(pos) - 1], 2);
}

bool qArrayServer::PropertyPut(const Usual& symProperty, const Usual& uValue) {
  if (!aProperties) aProperties = NewArray();
  const int32_t pos = FindProperty(aProperties, symProperty);
  if (pos == 0) {
    aProperties->items.push_back(Usual(NewArray({symProperty, uValue})));
    return true;
  }
  Array* pair = aProperties->items[static_cast<size_t>(pos) - 1].AsArray();
  if (pair->Size() < 2) pair->items.resize(2);
  pair->items[1] = uValue;
  return true;
}

bool qArrayServer::PropertyDelete(const Usual& symProperty) {
  const int32_t pos = FindProperty(aProperties, symProperty);
  if (pos == 0) return false;
  aProperties->items.erase(aProperties->items.begin() + (pos - 1));
  return true;
}

bool qArrayServer::PropertyExist(const Usual& symProperty) {
  const Usual key = symProperty.IsString() ? Usual(Symbol(symProperty.AsString())) : symProperty;
  return FindProperty(aProperties, key) != 0;
}

// ---- Info and validation ----

Usual qArrayServer::Info(const Usual& nInfo) {
  if (!nInfo.IsNumeric()) return Usual();
  switch (ToInteger(nInfo)) {
    case 25: return Usual(IsAnsi());
    case 26: return Usual(lBof);
    case 27: return Usual(lEof);
    case 28: return Filter();
    case 30: return Usual(FCount());
    default: return Usual();
  }
}

bool qArrayServer::FieldValidate(const Usual& uField, const Usual& uValue) {
  const int32_t pos = FieldPos(uField);
  if (pos <= 0 || static_cast<size_t>(pos) > fields_.size()) return false;
  if (fields_[static_cast<size_t>(pos) - 1].type == 'M' && uValue.IsArray()) return true;
  return DataServer::FieldValidate(Usual(pos), uValue);
}

}  // namespace qds
