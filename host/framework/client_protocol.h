// The client notification protocol of data servers.
//
// A data server keeps its clients in registration order and tells them what
// happens to it by sending each one Notify(code, argument). For
// NotifyIntentToMove the clients answer: a LOGIC FALSE from any client vetoes
// the move and the clients after it are not asked; any answer that is not a
// LOGIC counts as consent. For every other code the answers are ignored.
//
// The helpers below walk a snapshot of the client list, so a client that
// registers or unregisters clients while it is being notified does not make
// the walk skip or repeat anyone. A client without a Notify method is passed
// over: not every object that watches a server cares about its changes.
#pragma once

#include "host/runtime/usual.h"

namespace qds {

// Notification codes (the first argument of Notify).
inline constexpr int NotifyFieldChange = -1;  // argument: the field's name symbol
inline constexpr int NotifyClose = 0;
inline constexpr int NotifyIntentToMove = 2;  // clients answer LOGIC
inline constexpr int NotifyRecordChange = 3;  // for Skip: the number of records requested
inline constexpr int NotifyGoBottom = 4;
inline constexpr int NotifyGoTop = 5;
inline constexpr int NotifyDelete = 6;
inline constexpr int NotifyAppend = 7;
inline constexpr int NotifyFileChange = 10;
inline constexpr int NotifyRelationChange = 20;
inline constexpr int NotifyClearRelation = 25;

// Sends Notify with `notifyArgs` to every object in `clients` (an ARRAY; any
// other value means no clients), in order. Answers are ignored.
void TellClients(const Usual& clients, Args notifyArgs);

// Asks every object in `clients`, in order, with Notify(`notifyArgs`...).
// Returns FALSE at the first client that answers the LOGIC FALSE (later
// clients are not asked), TRUE when none did.
bool AskClients(const Usual& clients, Args notifyArgs);

// The consent answer of one Notify reply: FALSE only for the LOGIC FALSE.
inline bool IsConsent(const Usual& answer) noexcept { return !answer.IsLogic() || answer.AsLogic(); }

}  // namespace qds
