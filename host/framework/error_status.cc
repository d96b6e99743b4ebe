#include "host/framework/error_status.h"

#include <string>

#include "host/runtime/class.h"
#include "host/runtime/error.h"
#include "host/runtime/number_format.h"

namespace qds {
namespace {

const Symbol kError("Error");
const Symbol kGenCode("GenCode");
const Symbol kOSCode("OSCode");
const Symbol kFuncSym("FuncSym");

// A member of an error-like value. Values that are no Error (a Break value
// caught by a recover region, an object of another class) answer what they
// have, NIL otherwise: recording an error must not raise one.
Usual ErrorMember(const Usual& oError, Usual qds::Error::*member, Symbol name) {
  Object* o = oError.AsObject();
  if (o && o->Class().IsKindOf(qds::Error::ClassInfo())) return static_cast<const qds::Error*>(o)->*member;
  if (IsAccess(oError, name)) return IVarGet(oError, name);
  return Usual();
}

// Text of a code for the status label: "33" for the LONG 33, "" for no code.
std::string CodeText(const Usual& code) { return code.IsNumeric() ? NTrim(code) : std::string(); }

}  // namespace

Ref<HyperLabel> ErrorStatusLabel(std::string_view className, const Usual& oServerLabel, const Usual& oError,
                                 const Usual& cMessage) {
  std::string serverName;
  Object* labelObject = oServerLabel.AsObject();
  if (labelObject && labelObject->Class().IsKindOf(HyperLabel::ClassInfo())) {
    const auto* label = static_cast<const HyperLabel*>(labelObject);
    serverName = IsEmpty(label->Caption()) ? label->Name().ToStdString() : label->Caption().ToStdString();
  }
  std::string text = std::string(className) + ": " + serverName;
  if (IsEmpty(oError)) {
    if (cMessage.IsString()) text += "\\n\\n" + cMessage.ToStdString();
    return MakeHyperLabel(Usual("Unknown"), Usual(""), Usual(text));
  }
  const Usual genCode = ErrorMember(oError, &qds::Error::genCode, kGenCode);
  const Usual osCode = ErrorMember(oError, &qds::Error::osCode, kOSCode);
  if (genCode.IsNumeric() && genCode.AsDouble() != 0)
    text += "\\n- " + ErrString(genCode.AsLong()) + " (" + CodeText(genCode) + ")";
  if (osCode.IsNumeric() && osCode.AsDouble() != 0)
    text += "\\n- " + DosErrString(osCode.AsLong()) + " (" + CodeText(osCode) + ")";
  if (cMessage.IsString()) text += "\\n\\n" + cMessage.ToStdString();
  const Usual funcSym = ErrorMember(oError, &qds::Error::funcSym, kFuncSym);
  return MakeHyperLabel(funcSym.IsSymbol() ? funcSym : Usual(), Usual(CodeText(genCode)), Usual(text));
}

bool HandErrorToFirstClient(const Usual& clients, const Usual& oError) {
  const Array* list = clients.AsArray();
  if (!list || list->Size() == 0) return false;
  const Usual client = list->items[0];
  if (!IsMethodOf(client, kError)) return false;
  SendWith(client, kError, oError);
  return true;
}

}  // namespace qds
