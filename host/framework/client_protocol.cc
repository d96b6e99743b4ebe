/*
 * Both walks copy the client list first, then send Notify to each client that has such a method;
 * only the asking walk reads the answers.
 */
#include "host/framework/client_protocol.h"

#include <vector>

#include "host/runtime/class.h"

namespace qds {
namespace {

const Symbol kNotify("Notify");

// The clients as they are when the notification starts.
std::vector<Usual> Snapshot(const Usual& clients) {
  const Array* list = clients.AsArray();
  if (!list || list->Size() == 0) return {};
  return list->items;
}

}  // namespace

void TellClients(const Usual& clients, Args notifyArgs) {
  for (const Usual& client : Snapshot(clients)) {
    if (IsMethodOf(client, kNotify)) Send(client, kNotify, notifyArgs);
  }
}

bool AskClients(const Usual& clients, Args notifyArgs) {
  for (const Usual& client : Snapshot(clients)) {
    if (!IsMethodOf(client, kNotify)) continue;
    // Clients asked before a veto have already heard of the intent, and nothing here tells them
    // that the move is off.
    if (!IsConsent(Send(client, kNotify, notifyArgs))) return false;
  }
  return true;
}

}  // namespace qds
