// qArrayServer: the Notify dispatcher and notification suspension.
//
// Relations are kept up to date whatever the suspension count: a move
// repositions the children and tells them of the change even while clients
// are silenced. Only clients hear nothing while nSuspendNotification is not
// 0, and consent is then granted without asking anyone.
#include <array>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "host/framework/method_adapter.h"

namespace qds {
namespace {

const Usual& SynchronizeMode() {
  static const Usual mode{array_server::kSymSynchronize};
  return mode;
}

const Usual& RelationChangeMode() {
  static const Usual mode{array_server::kSymNotifyRelationChange};
  return mode;
}

}  // namespace

void qArrayServer::RegisterNotifyMessages(ClassDescriptor& c) {
  c.Method("Notify", &Adapt<static_cast<Usual (qArrayServer::*)(Args)>(&qArrayServer::Notify)>);
  c.Method("SuspendNotification", &Adapt<&qArrayServer::SuspendNotification>);
  c.Method("ResetNotification", &Adapt<&qArrayServer::ResetNotification>);
  c.Access("SuspendNotificationCount", &Adapt<&qArrayServer::SuspendNotificationCount>);
}

void qArrayServer::TellClientsNow(Args args) {
  if (nSuspendNotification == 0) TellClients(Usual(aClients), args);
}

Usual qArrayServer::Notify(Args args) {
  Ref<Object> keep(this);  // a client may drop the last other reference
  const int code = args[0].IsNumeric() ? args[0].AsLong() : NotifyClose;
  if (code == NotifyRelationChange || code == NotifyAppend || code == NotifyFileChange) {
    if (!IsEmpty(oSelection)) SendWith(oSelection, array_server::kSymUpdate, true, true);
    if (code == NotifyRelationChange && nSuspendNotification == 0) {
      const Usual fileChange(NotifyFileChange);
      TellClients(Usual(aClients), Args(&fileChange, 1));
    }
    dd_UpdateRelations(RelationChangeMode());
  }
  switch (code) {
    case NotifyIntentToMove: {
      if (nSuspendNotification != 0) return Usual(true);
      if (!AskClients(Usual(aClients), args)) return Usual(false);
      const Ref<Array> relations = aRelations;
      if (!relations) return Usual(true);
      // A snapshot: a child asked may change the relations.
      const std::vector<Usual> descriptors = relations->items;
      for (const Usual& descriptor : descriptors) {
        const Usual child = array_server::ElementAt(descriptor, 1);
        if (IsEmpty(child)) continue;
        if (!IsConsent(Send(child, array_server::kSymNotify, args))) return Usual(false);
      }
      return Usual(true);
    }
    case NotifyClearRelation:
      if (!IsEmpty(oSelection)) {
        const Usual selection = oSelection;
        oSelection = Usual::NullObject();
        Send(selection, array_server::kSymDestruct, Args());
      }
      TellClientsNow(args);
      return Usual();
    case NotifyRecordChange:
    case NotifyGoTop:
    case NotifyGoBottom:
    case NotifyAppend:
    case NotifyFileChange:
      dd_UpdateRelations(SynchronizeMode());
      TellClientsNow(args);
      dd_UpdateRelations(RelationChangeMode());
      return Usual();
    default: TellClientsNow(args); return Usual();
  }
}

int32_t qArrayServer::SuspendNotification() {
  ++nSuspendNotification;
  if (const Ref<Array> relations = aRelations) {
    const std::vector<Usual> descriptors = relations->items;
    for (const Usual& descriptor : descriptors) {
      const Usual child = array_server::ElementAt(descriptor, 1);
      if (!IsEmpty(child)) Send(child, array_server::kSymSuspendNotification, Args());
    }
  }
  return static_cast<int32_t>(nSuspendNotification);
}

int32_t qArrayServer::ResetNotification() {
  // An unmatched reset stays at 0 rather than silencing clients until some
  // later suspension happens to bring the count back.
  if (nSuspendNotification > 0) --nSuspendNotification;
  if (const Ref<Array> relations = aRelations) {
    const std::vector<Usual> descriptors = relations->items;
    for (const Usual& descriptor : descriptors) {
      const Usual child = array_server::ElementAt(descriptor, 1);
      if (!IsEmpty(child)) Send(child, array_server::kSymResetNotification, Args());
    }
  }
  return static_cast<int32_t>(nSuspendNotification);
}

}  // namespace qds
