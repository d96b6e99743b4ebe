// qArrayServer: child relations. A relation descriptor is the array
// {oChild, cRelationExpression, bRelationBlock, lCloseChild}; descriptors
// whose child is empty are passed over everywhere.
#include <vector>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/type_functions.h"

namespace qds {

using array_server::ElementAt;

void qArrayServer::RegisterRelationMessages(ClassDescriptor& c) {
  c.Method("__UpdateRelations", &Adapt<&qArrayServer::dd_UpdateRelations>);
  c.Method("ClearRelation", &Adapt<&qArrayServer::ClearRelation>);
  c.Access("Children", &Adapt<&qArrayServer::Children>);
}

Usual qArrayServer::dd_UpdateRelations(const Usual& uMode) {
  if (!aRelations || aRelations->Size() == 0) return Usual(true);
  const bool synchronize = IsEmpty(uMode) || (uMode.IsSymbol() && uMode.AsSymbol() == array_server::kSymSynchronize);
  const bool relationChange = uMode.IsSymbol() && uMode.AsSymbol() == array_server::kSymNotifyRelationChange;
  if (!synchronize && !relationChange) return Usual(true);
  Ref<Object> keep(this);
  // A snapshot: a child repositioned may change this server's relations.
  const std::vector<Usual> descriptors = aRelations->items;
  for (const Usual& descriptor : descriptors) {
    const Usual child = ElementAt(descriptor, 1);
    if (IsEmpty(child)) continue;
    if (relationChange) {
      SendWith(child, array_server::kSymNotify, NotifyRelationChange);
      continue;
    }
    if (!array_server::ChildReportsUsed(child)) continue;
    Send(child, array_server::kSymSuspendNotification, Args());
    if (nRecNo > nLastRec) {
      // On the phantom record every child goes to its own end of file.
      Send(child, array_server::kSymGoBottom, Args());
      SendWith(child, array_server::kSymSkip, 1);
    } else {
      const Usual key = Eval(ElementAt(descriptor, 3), Self());
      SendWith(child, array_server::kSymSeek, key);
    }
    Send(child, array_server::kSymResetNotification, Args());
  }
  return Usual(true);
}

bool qArrayServer::ClearRelation(const Usual& uRelation) {
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  if (!aRelations) aRelations = NewArray();
  if (uRelation.IsNil()) {
    if (aRelations->Size() == 0) return true;
    const Ref<Array> relations = aRelations;
    for (size_t i = relations->Size(); i > 0; --i) {
      if (i > relations->Size()) continue;  // a child took relations away
      const Usual descriptor = relations->items[i - 1];
      const Usual child = ElementAt(descriptor, 1);
      if (IsEmpty(child) || !array_server::ChildReportsUsed(child)) continue;
      SendWith(child, array_server::kSymNotify, NotifyClearRelation);
      const Usual closeChild = ElementAt(descriptor, 4);
      if (closeChild.IsLogic() && closeChild.AsLogic()) Send(child, array_server::kSymClose, Args());
    }
    aRelations = NewArray();
    nRelationCount = 0;
    Notify(NotifyClearRelation);
    return true;
  }
  int64_t number = 0;
  if (uRelation.IsNumeric()) {
    number = ToInteger(uRelation);
  } else if (IsInstanceOfUsual(uRelation, DataServer::ClassInfo().Name())) {
    for (size_t i = 0; i < aRelations->Size(); ++i) {
      if (Equals(ElementAt(aRelations->items[i], 1), uRelation)) {
        number = static_cast<int64_t>(i + 1);
        break;
      }
    }
  }
  if (number < 1 || number > static_cast<int64_t>(aRelations->Size())) return false;
  const Usual descriptor = aRelations->items[static_cast<size_t>(number - 1)];
  const Usual child = ElementAt(descriptor, 1);
  if (!IsEmpty(child)) {
    SendWith(child, array_server::kSymNotify, NotifyClearRelation);
    const Usual closeChild = ElementAt(descriptor, 4);
    if (closeChild.IsLogic() && closeChild.AsLogic()) Send(child, array_server::kSymClose, Args());
  }
  // The child may have changed the list while it was told; remove the
  // descriptor itself.
  auto& items = aRelations->items;
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->AsArray() == descriptor.AsArray()) {
      items.erase(it);
      break;
    }
  }
  nRelationCount = static_cast<uint32_t>(aRelations->Size());
  Notify(NotifyClearRelation);
  return true;
}

Usual qArrayServer::Children() {
  Ref<Array> children = NewArray();
  if (aRelations) {
    for (const Usual& descriptor : aRelations->items) {
      Usual child = ElementAt(descriptor, 1);
      if (!IsEmpty(child)) children->items.push_back(child);
    }
  }
  return Usual(children);
}

}  // namespace qds
