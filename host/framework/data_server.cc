/*
 * Implements the base data server: a registry of client objects, lookup of fields by position or
 * name, validation of values, and the class descriptor that exposes these to messages. Names
 * become 1-based positions through the virtual FieldPosOf, and DataFieldAt turns a position into a
 * field, with 0 standing for "not found" throughout. Registration refuses clients whose listeners
 * lead back to the server, so that Notify can pass a notice along without looping. Field values
 * are not stored here: reads and writes become FieldGet and FieldPut messages to the server
 * itself.
 */
#include "host/framework/data_server.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "host/framework/method_adapter.h"
#include "host/runtime/error.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

const Symbol kFieldGet("FieldGet");
const Symbol kFieldPut("FieldPut");

Usual HyperLabelAccess(Object& s, Args) { return static_cast<DataServer&>(s).oHyperLabel; }

// NIL is stored as the null object and an existing HyperLabel is shared; other values are
// converted. The answer is the assigned value itself, not the label made from it.
Usual HyperLabelAssign(Object& s, Args a) {
  auto& server = static_cast<DataServer&>(s);
  if (a[0].IsNil() || IsInstanceOfUsual(a[0], HyperLabel::ClassInfo().Name())) {
    server.oHyperLabel = a[0].IsNil() ? Usual::NullObject() : a[0];
  } else {
    server.oHyperLabel = Usual(HyperLabelFrom(a[0]));
  }
  return a[0];
}

}  // namespace

const ClassDescriptor& DataServer::ClassInfo() {
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("DataServer", &ObjectClass(), &Construct<DataServer>);
    c->Describe("Data servers", {"DataServer{}", "the data-server framework: fields, clients and their notifications"});
    c->Method("Init", &Adapt<&DataServer::Init>);
    c->Method("RegisterClient", &Adapt<&DataServer::RegisterClient>);
    c->Method("UnRegisterClient", &Adapt<&DataServer::UnRegisterClient>);
    c->Method("FieldValidate", &Adapt<&DataServer::FieldValidate>);
    c->Method("DataField", &Adapt<&DataServer::DataField>);
    // Notify is overloaded, so the cast picks the version that takes the whole argument list.
    c->Method("Notify", &Adapt<static_cast<Usual (DataServer::*)(Args)>(&DataServer::Notify)>);
    c->Access("FCount", [](Object& s, Args) { return Usual(static_cast<DataServer&>(s).FCount()); });
    c->Access("HyperLabel", &HyperLabelAccess);
    c->Assign("HyperLabel", &HyperLabelAssign);
    return c;
  }();
  return *cls;
}

// Evaluating ClassInfo during static initialisation registers the class before a script asks for
// it by name.
static const bool kDataServerRegistered = (DataServer::ClassInfo(), true);

DataServer::DataServer(const ClassDescriptor& cls) : Object(cls), aDataFields(NewArray()), aClients(NewArray()) {}

// Fresh arrays replace the old ones instead of being emptied, so a holder of an earlier array
// keeps its contents.
Usual DataServer::Init(Args) {
  oHyperLabel = Usual::NullObject();
  uStatusLabel = Usual();
  nFieldCount = 0;
  aDataFields = NewArray();
  aClients = NewArray();
  return Usual(Ref<Object>(this));
}

void DataServer::AppendListeners(std::vector<Object*>* out) const {
  if (!aClients) return;
  for (const Usual& c : aClients->items)
    if (Object* o = c.AsObject()) out->push_back(o);
}

// Walks the listeners depth first with an explicit stack. `seen` keeps a listener reachable by two
// paths from being expanded twice and ends the walk if a cycle already exists.
bool NoticesReach(Object* from, const Object* target) {
  std::vector<Object*> pending{from};
  std::vector<Object*> seen;
  while (!pending.empty()) {
    Object* o = pending.back();
    pending.pop_back();
    if (o == target) return true;
    if (std::find(seen.begin(), seen.end(), o) != seen.end()) continue;
    seen.push_back(o);
    if (o->Class().IsKindOf(DataServer::ClassInfo())) static_cast<const DataServer*>(o)->AppendListeners(&pending);
  }
  return false;
}

bool DataServer::RegisterClient(const Usual& oClient) {
  // The walk starts at the client: if A already has client B, B.RegisterClient(A) goes from A to
  // B, finds this server and refuses. A client that is this server matches at the first step.
  if (!oClient.AsObject() || NoticesReach(oClient.AsObject(), this)) return false;
  if (!aClients) aClients = NewArray();
  for (const Usual& c : aClients->items)
    if (c.AsObject() == oClient.AsObject()) return true;
  aClients->items.push_back(oClient);
  return true;
}

bool DataServer::UnRegisterClient(const Usual& oClient) {
  if (!aClients || !oClient.AsObject()) return false;
  auto& items = aClients->items;
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->AsObject() == oClient.AsObject()) {
      // Erasing invalidates the iterator, so the loop must end here; registration admits no
      // duplicates, so one removal is enough.
      items.erase(it);
      return true;
    }
  }
  return false;
}

uint32_t DataServer::ScanFieldName(Symbol name) const noexcept {
  if (!aDataFields || name.IsNull()) return 0;
  const auto& items = aDataFields->items;
  // Both bounds are needed because the count and the array are separate public members that a
  // derived server may set independently.
  for (size_t i = 0; i < items.size() && i < nFieldCount; ++i) {
    const qds::DataField* f = AsDataField(items[i]);
    if (f && f->NameSym() == name) return static_cast<uint32_t>(i + 1);
  }
  return 0;
}

qds::DataField* DataServer::DataFieldAt(uint32_t pos) const noexcept {
  // Position 0 must be rejected before the subtraction below, where the unsigned value would wrap.
  if (!aDataFields || pos < 1 || pos > nFieldCount || pos > aDataFields->Size()) return nullptr;
  return AsDataField(aDataFields->items[pos - 1]);
}

bool DataServer::FieldValidate(const Usual& uField, const Usual& uValue) {
  uint32_t pos = 0;
  Symbol name;
  if (uField.IsNumeric()) {
    int64_t n = ToInteger(uField);
    // The range is tested in 64 bits before narrowing; otherwise 4294967297 would become position
    // 1.
    if (n >= 1 && n <= nFieldCount) pos = static_cast<uint32_t>(n);
  } else if (NameArgument(uField, &name)) {
    pos = FieldPosOf(name);
  }
  qds::DataField* field = DataFieldAt(pos);
  if (!field || !field->FieldSpec()) return false;
  if (field->FieldSpec()->Validate(uValue)) return true;
  // Only a refusal by the spec sets the label; an unknown field or an accepted value leaves the
  // previous one in place.
  uStatusLabel = field->FieldSpec()->Status();
  return false;
}

Usual DataServer::DataField(const Usual& n) {
  uint32_t pos = 0;
  Symbol name;
  if (n.IsNumeric()) {
    int64_t i = ToInteger(n);
    if (i >= 1 && i <= nFieldCount) pos = static_cast<uint32_t>(i);
  } else if (NameArgument(n, &name)) {
    pos = FieldPosOf(name);
  }
  if (qds::DataField* field = DataFieldAt(pos)) return Usual(Ref<Object>(field));
  Ref<Error> e = MakeError(EG_BOUND, "DataField: no field " + AsString(n), "DATAFIELD", Args(&n, 1));
  e->funcSym = Usual(Symbol("DataField"));
  return RaiseError(e);
}

Usual DataServer::Notify(Args args) {
  // Only the intent to move yields an answer from the clients; other codes are told to them and
  // give NIL.
  if (args[0].IsNumeric() && args[0].AsLong() == NotifyIntentToMove) return Usual(AskClients(Usual(aClients), args));
  TellClients(Usual(aClients), args);
  return Usual();
}

Usual DataServer::Notify(int code) {
  Usual arg(code);
  return Notify(Args(&arg, 1));
}

Usual DataServer::Notify(int code, const Usual& description) {
  std::array<Usual, 2> args{Usual(code), description};
  return Notify(Args(args.data(), 2));
}

uint32_t DataServer::FieldPosOf(Symbol name) { return ScanFieldName(name); }

// Sending a message instead of calling a member lets a FieldGet defined by a derived class answer,
// since this class registers none.
Usual DataServer::FieldGetAt(uint32_t pos) {
  Usual arg(static_cast<int>(pos));
  return Send(Usual(Ref<Object>(this)), kFieldGet, Args(&arg, 1));
}

void DataServer::FieldPutAt(uint32_t pos, const Usual& value) {
  std::array<Usual, 2> args{Usual(static_cast<int>(pos)), value};
  Send(Usual(Ref<Object>(this)), kFieldPut, Args(args.data(), 2));
}

}  // namespace qds

QDS_REGISTRATION_ANCHOR(data_server);
