// qDBServer: the Notify override, notification suspension, relations to
// children that are not DBServers, the selective relation this server is the
// child of, and named properties.
#include "arrayserver/selection_steps.h"
#include "dbserver/qdb_server.h"
#include "dbserver/qdb_server_internal.h"
#include "host/framework/client_protocol.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"

namespace qds {

namespace {

const Symbol kSeek("Seek");
const Symbol kUsed("Used");
const Symbol kSuspendNotification("SuspendNotification");
const Symbol kResetNotification("ResetNotification");

bool IsMoveNotice(int64_t code) noexcept {
  return code == NotifyRecordChange || code == NotifyGoTop || code == NotifyGoBottom || code == NotifyAppend ||
         code == NotifyFileChange;
}

}  // namespace

// ---- Notify ----

Usual qDBServer::Notify(Args args) {
  Ref<Object> keep(this);
  const int64_t code = args[0].IsNumeric() ? args[0].AsLong() : -1;
  const Usual& description = args[1];
  if ((code == NotifyRelationChange || code == NotifyAppend || code == NotifyFileChange) && oSelection.AsObject()) {
    const Usual selection = oSelection;
    SendWith(selection, selection_steps::kSymUpdate, true, true);
  }
  if (code == NotifyIntentToMove) {
    const Usual consent = DBServer::Notify(args);
    if (IsTrue(consent) && (description.IsNil() || IsTrue(description))) RecordFlush();
    return consent;
  }
  if (code == NotifyClearRelation) {
    if (oSelection.AsObject()) {
      const Usual selection = oSelection;
      oSelection = Usual::NullObject();
      Send(selection, qdb_server::kSymDestruct, Args());
    }
    return DBServer::Notify(args);
  }
  if (!IsMoveNotice(code)) return DBServer::Notify(args);
  // The library's own children follow this server wherever it stands (the
  // phantom record too), before the clients hear of the move.
  if (aChildRelations) {
    const std::vector<Usual> relations = aChildRelations->items;
    for (const Usual& relation : relations) {
      const Array* r = relation.AsArray();
      if (!r || r->Size() < 3 || !r->items[0].AsObject()) continue;
      const Usual child = r->items[0];
      if (!IsTrue(Send(child, kUsed, Args()))) continue;
      Send(child, kSuspendNotification, Args());
      SendWith(child, kSeek, Eval(r->items[2], Self()));
      Send(child, kResetNotification, Args());
    }
  }
  const Usual result = DBServer::Notify(args);
  if (nSuspendCount != 0 && lHasRelations && aRelationChildren) {
    const std::vector<Usual> children = aRelationChildren->items;
    for (const Usual& child : children)
      if (child.AsObject()) SendWith(child, db_server::kSymNotify, NotifyRelationChange);
  }
  return result;
}

// ---- Registration ----

void qDBServer::RegisterRelationMessages(ClassDescriptor&) {
  // Notify overrides DBServer's virtual member, which its entry calls.
}

}  // namespace qds
