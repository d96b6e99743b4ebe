// DBServer: GoTop, GoBottom, Skip and GoTo.
//
// Each is a move (DBServer::Moved): consent, the held edits written, the
// work area moved with the server's area selected, the concurrency mode's
// locks, then the notice. A refusal answers FALSE with nothing changed; a
// failure of the work area or of a lock answers FALSE with the error
// recorded and no notice.
#include <algorithm>

#include "host/framework/db_server.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/type_functions.h"

namespace qds {

int64_t db_server::RecordCount(const Usual& n) noexcept {
  constexpr int64_t kLimit = int64_t{1} << 32;
  return std::clamp<int64_t>(ToInteger(n), -kLimit, kLimit);
}

namespace {

const Symbol kGoTop("GoTop");
const Symbol kGoBottom("GoBottom");
const Symbol kSkip("Skip");
const Symbol kGoTo("GoTo");

}  // namespace

bool DBServer::PrepareMove() {
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  return LeaveRecord();
}

bool DBServer::GoTop() {
  return Moved(kGoTop, NotifyGoTop, nullptr, [] { return VODBGoTop(); });
}

bool DBServer::GoBottom() {
  return Moved(kGoBottom, NotifyGoBottom, nullptr, [] { return VODBGoBottom(); });
}

bool DBServer::Skip(const Usual& nRecords) {
  const Usual count = nRecords.IsNil() ? Usual(1) : nRecords;
  if (!count.IsNumeric()) {
    ClearError();
    RecordFailure(EG_ARG, "DBServer: Skip needs a number of records", kSkip);
    return false;
  }
  return Moved(kSkip, NotifyRecordChange, &count, [&count] { return VODBSkip(db_server::RecordCount(count)); });
}

bool DBServer::GoTo(const Usual& nRecord) {
  if (!nRecord.IsNumeric()) {
    ClearError();
    RecordFailure(EG_ARG, "DBServer: GoTo needs a record number", kGoTo);
    return false;
  }
  return Moved(kGoTo, NotifyRecordChange, nullptr, [&nRecord] { return VODBGoto(nRecord); });
}

// ---- Registration ----

void DBServer::RegisterNavigationMessages(ClassDescriptor& c) {
  c.Method("GoTop", &Adapt<&DBServer::GoTop>);
  c.Method("GoBottom", &Adapt<&DBServer::GoBottom>);
  c.Method("Skip", &Adapt<&DBServer::Skip>);
  c.Method("GoTo", &Adapt<&DBServer::GoTo>);
}

}  // namespace qds
