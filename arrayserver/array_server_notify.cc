// qArrayServer: the Notify dispatcher and notification suspension.
//
// Relations are kept up to date whatever the suspension count: a move
// repositions the children and tells them of the change even while clients
// are silenced. Only clients hear nothing while nSuspendNotification is not
// 0, and consent is then granted without asking anyone.
//
// The suspension counter stops at 0: a ResetNotification without a matching
// SuspendNotification leaves it there (and still passes the call on to the
// children), so an unbalanced reset cannot silence the clients until some
// later suspension happens to bring the count back.
#include <utility>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "host/framework/method_adapter.h"

namespace qds {
namespace {

using array_server::AsArrayServer;
using array_server::ElementAt;
using array_server::FlagScope;
using array_server::RelationSnapshot;

bool HasClients(const Ref<Array>& clients) noexcept { return clients && clients->Size() != 0; }

// Notify(args) to a child: directly for an array server, else by message.
Usual NotifyChild(const Usual& child, Args args) {
  if (qArrayServer* server = AsArrayServer(child)) return server->Notify(args);
  return Send(child, array_server::kSymNotify, args);
}

}  // namespace

void qArrayServer::RegisterNotifyMessages(ClassDescriptor& c) {
  c.Method(
      "Notify", &Adapt<static_cast<Usual (qArrayServer::*)(Args)>(&qArrayServer::Notify)>,
      {"Notify(nCode [, uDescription])", "tells the clients and child servers of a change; FALSE when one vetoes"});
  c.Method("SuspendNotification", &Adapt<&qArrayServer::SuspendNotification>,
           {"SuspendNotification()", "stops notifications until ResetNotification"});
  c.Method("ResetNotification", &Adapt<&qArrayServer::ResetNotification>,
           {"ResetNotification()", "takes back one SuspendNotification"});
  c.Access("SuspendNotificationCount", &Adapt<&qArrayServer::SuspendNotificationCount>);
}

void qArrayServer::TellClientsNow(Args args) {
  if (nSuspendNotification == 0 && HasClients(aClients)) TellClients(Usual(aClients), args);
}

void qArrayServer::AppendListeners(std::vector<Object*>* out) const {
  DataServer::AppendListeners(out);
  if (!aRelations) return;
  for (const Usual& descriptor : aRelations->items)
    if (Object* child = array_server::ElementRef(descriptor, 1).AsObject()) out->push_back(child);
}

Usual qArrayServer::Notify(Args args) {
  ++notifyGeneration_;
  // Meant for this very call only.
  const bool skipSync = std::exchange(skipNotifySync_, false);
  // Nobody to ask or tell and nothing to keep in step: consent is granted
  // and every other notice has no effect.
  if (IsAlone()) {
    return args[0].IsNumeric() && args[0].AsLong() == NotifyIntentToMove ? Usual(true) : Usual();
  }
  Ref<Object> keep(this);  // a client may drop the last other reference
  // A code that is no number is told to the clients like any other code.
  const int code = args[0].IsNumeric() ? args[0].AsLong() : NotifyClose;
  if (code == NotifyRelationChange || code == NotifyAppend || code == NotifyFileChange) {
    if (!IsEmpty(oSelection)) SendWith(oSelection, array_server::kSymUpdate, true, true);
    if (code == NotifyRelationChange && nSuspendNotification == 0 && HasClients(aClients)) {
      const Usual fileChange(NotifyFileChange);
      TellClients(Usual(aClients), Args(&fileChange, 1));
    }
    dd_UpdateRelations(array_server::RelationChangeMode());
  }
  switch (code) {
    case NotifyIntentToMove: {
      if (nSuspendNotification != 0) return Usual(true);
      if (HasClients(aClients) && !AskClients(Usual(aClients), args)) return Usual(false);
      if (!HasChildren()) return Usual(true);
      // An alone array-server child consents without asking anyone. Such
      // children are asked in the list itself; from the first child that
      // may run code of the program's on, over a snapshot of the list as it
      // was when the asking began (unchanged until then).
      const Ref<Array> list = aRelations;
      size_t first = 0;
      for (; first < list->Size(); ++first) {
        const Usual& child = array_server::ElementRef(list->items[first], 1);
        if (IsEmpty(child)) continue;
        qArrayServer* server = AsArrayServer(child);
        if (!server || !server->IsAlone()) break;
        ++server->notifyGeneration_;
      }
      if (first == list->Size()) return Usual(true);
      const RelationSnapshot relations(list, first);
      for (size_t i = 0; i < relations.Size(); ++i) {
        const Usual child = ElementAt(relations[i], 1);
        if (IsEmpty(child)) continue;
        if (!IsConsent(NotifyChild(child, args))) return Usual(false);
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
    case NotifyFileChange: {
      // The worker that moved may have synced the children for this record
      // already; this sync may then pass over children nothing has touched.
      // Skip leaves out this sync when its worker's last sync holds.
      if (!skipSync) {
        const FlagScope notifySync(notifySync_);
        dd_UpdateRelations(array_server::SynchronizeMode());
      }
    }
      TellClientsNow(args);
      dd_UpdateRelations(array_server::RelationChangeMode());
      return Usual();
    default: TellClientsNow(args); return Usual();
  }
}

namespace {

// Passes a change of the suspension counter down to every child: array
// servers through the same virtual member, other servers by message.
void PassToChildren(const Ref<Array>& aRelations, int32_t (qArrayServer::*member)(), Symbol message) {
  if (!aRelations || aRelations->Size() == 0) return;
  const RelationSnapshot relations(aRelations);
  for (size_t i = 0; i < relations.Size(); ++i) {
    const Usual child = ElementAt(relations[i], 1);
    if (IsEmpty(child)) continue;
    if (qArrayServer* server = AsArrayServer(child)) {
      (server->*member)();
    } else {
      Send(child, message, Args());
    }
  }
}

}  // namespace

int32_t qArrayServer::SuspendNotification() {
  ++nSuspendNotification;
  PassToChildren(aRelations, &qArrayServer::SuspendNotification, array_server::kSymSuspendNotification);
  return static_cast<int32_t>(nSuspendNotification);
}

int32_t qArrayServer::ResetNotification() {
  if (nSuspendNotification > 0) --nSuspendNotification;
  PassToChildren(aRelations, &qArrayServer::ResetNotification, array_server::kSymResetNotification);
  return static_cast<int32_t>(nSuspendNotification);
}

}  // namespace qds
