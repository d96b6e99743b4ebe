// DBServer: the Notify dispatcher and notification suspension.
//
// Notices of a move (NotifyRecordChange, NotifyGoTop, NotifyGoBottom,
// NotifyAppend, NotifyFileChange) first reposition the relation children,
// suspended or not; NotifyRelationChange makes a selective child follow its
// parent and NotifyClearRelation ends its selection (unless it comes from
// another parent than the selection's).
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

bool IsMoveNotice(int64_t code) noexcept {
  return code == NotifyRecordChange || code == NotifyGoTop || code == NotifyGoBottom || code == NotifyAppend ||
         code == NotifyFileChange;
}

}  // namespace

Usual DBServer::Notify(Args args) {
  Ref<Object> keep(this);  // a client may drop the last other reference
  const int64_t code = args[0].IsNumeric() ? args[0].AsLong() : -1;
  const bool intent = code == NotifyIntentToMove;
  if (code == NotifyClearRelation && (!args[1].IsObject() || args[1].AsObject() == selectionParent_.AsObject()))
    EndSelection();
  if (code == NotifyRelationChange) FollowSelection();
  if (IsMoveNotice(code)) SyncChildren();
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
  c.Method("__NotifyBufferFlush", &Adapt<&DBServer::dd_NotifyBufferFlush>);
}

}  // namespace qds
