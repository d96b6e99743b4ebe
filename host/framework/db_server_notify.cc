// DBServer: the Notify dispatcher, notification suspension and the list of
// relation children.
//
// Walks over clients and children go over a snapshot of the list, so that
// one who changes the list while it is told does not make the walk skip or
// repeat anyone. A child without a Notify method is passed over, as a
// client is.
#include <limits>
#include <vector>

#include "host/framework/db_server.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/method_adapter.h"

namespace qds {
namespace {

std::vector<Usual> Snapshot(const Ref<Array>& list) { return list ? list->items : std::vector<Usual>(); }

}  // namespace

Usual DBServer::Notify(Args args) {
  Ref<Object> keep(this);  // a client may drop the last other reference
  const bool intent = args[0].IsNumeric() && args[0].AsLong() == NotifyIntentToMove;
  if (nSuspendCount != 0) return intent ? Usual(true) : Usual();
  if (!intent) {
    if (aClients && aClients->Size() != 0) TellClients(Usual(aClients), args);
    return Usual();
  }
  if (aClients && aClients->Size() != 0 && !AskClients(Usual(aClients), args)) return Usual(false);
  if (!lHasRelations) return Usual(true);
  for (const Usual& child : Snapshot(aRelationChildren)) {
    if (IsMethodOf(child, db_server::kSymNotify) && !IsConsent(Send(child, db_server::kSymNotify, args)))
      return Usual(false);
  }
  return Usual(true);
}

int32_t DBServer::SuspendNotification() {
  if (nSuspendCount < std::numeric_limits<uint16_t>::max()) ++nSuspendCount;
  return nSuspendCount;
}

int32_t DBServer::ResetNotification() {
  if (nSuspendCount > 0) --nSuspendCount;
  return nSuspendCount;
}

bool DBServer::ClearRelation() {
  if (!aRelationChildren || aRelationChildren->Size() == 0) {
    lHasRelations = false;
    return true;
  }
  const std::vector<Usual> children = Snapshot(aRelationChildren);
  aRelationChildren = NewArray();
  lHasRelations = false;
  const Usual clear(NotifyClearRelation);
  for (const Usual& child : children) {
    if (child.AsObject() && IsMethodOf(child, db_server::kSymNotify))
      Send(child, db_server::kSymNotify, Args(&clear, 1));
  }
  Notify(NotifyClearRelation);
  return true;
}

void DBServer::dd_ClearChildRelation(const Usual& oChild) {
  if (aRelationChildren) {
    auto& items = aRelationChildren->items;
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (it->AsObject() && it->AsObject() == oChild.AsObject()) {
        items.erase(it);
        break;
      }
    }
  }
  lHasRelations = aRelationChildren && aRelationChildren->Size() != 0;
}

void DBServer::dd_NotifyBufferFlush() {
  if (!lHasRelations) return;
  for (const Usual& child : Snapshot(aRelationChildren)) {
    if (child.AsObject() && IsMethodOf(child, db_server::kSymNotifyBufferFlush))
      Send(child, db_server::kSymNotifyBufferFlush, Args());
  }
}

// ---- Registration ----

void DBServer::RegisterNotifyMessages(ClassDescriptor& c) {
  c.Method("Notify", &Adapt<static_cast<Usual (DBServer::*)(Args)>(&DBServer::Notify)>);
  c.Method("SuspendNotification", &Adapt<&DBServer::SuspendNotification>);
  c.Method("ResetNotification", &Adapt<&DBServer::ResetNotification>);
  c.Access("Children", &Adapt<&DBServer::Children>);
  c.Access("__Clients", &Adapt<&DBServer::dd_Clients>);
  c.Method("ClearRelation", &Adapt<&DBServer::ClearRelation>);
  c.Method("__ClearChildRelation", &Adapt<&DBServer::dd_ClearChildRelation>);
  c.Method("__NotifyBufferFlush", &Adapt<&DBServer::dd_NotifyBufferFlush>);
}

}  // namespace qds
