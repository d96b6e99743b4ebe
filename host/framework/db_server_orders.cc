// DBServer: index files, orders, Seek and the order checker, over the work
// area's order functions.
#include <string>

#include "host/framework/db_server.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/file_path.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// Normalises index-file arguments to a path, then hands the request to the selected work area.
// SetIndex, CreateOrder and Seek can change the position, so they run through Moved, with its
// consent, concurrency step and notice. The other operations run under a guard alone and send no
// notice. Failures of the work area are recorded on the server, and the caller gets FALSE or NIL.
const Symbol kSetIndex("SetIndex");
const Symbol kClearIndex("ClearIndex");
const Symbol kSetOrder("SetOrder");
const Symbol kCreateOrder("CreateOrder");
const Symbol kOrderInfo("OrderInfo");
const Symbol kSeek("Seek");
const Symbol kOrdVerify("OrdVerify");

// The path of an index-file argument: a STRING, a FileSpec, or NIL ("").
// FALSE for another value.
bool IndexFileName(const Usual& cIndexFile, std::string* name) {
  // The output is left untouched, so callers must pass an empty string for NIL to mean no file.
  if (cIndexFile.IsNil()) return true;
  // Surrounding blanks are dropped. A string of blanks yields an empty name and still succeeds, so
  // a caller that needs a real file has to test for that, as SetIndex does.
  if (cIndexFile.IsString()) {
    *name = std::string(AllTrimView(cIndexFile.AsString()));
    return true;
  }
  if (const auto* spec = AsFileSpec(cIndexFile)) {
    *name = spec->FullPath();
    return true;
  }
  return false;
}

}  // namespace

bool DBServer::SetIndex(const Usual& cIndexFile) {
  if (cIndexFile.IsNil()) return ClearIndex(Usual(), Usual());
  std::string bag;
  if (!IndexFileName(cIndexFile, &bag) || bag.empty()) {
    // This check runs before Moved sets up its guard, so the earlier error is cleared by hand.
    ClearError();
    RecordFailure(EG_ARG, "DBServer: SetIndex needs an index file name or FileSpec", kSetIndex);
    return false;
  }
  // The top is sought only if the file was added; a failure of either step is recorded as the
  // error of SetIndex and suppresses NotifyGoTop.
  return Moved(kSetIndex, NotifyGoTop, nullptr, [&bag] { return VODBOrdListAdd(bag) && VODBGoTop(); });
}

// Both arguments are ignored: the whole index list is cleared. Held edits are written first, while
// the open indexes can still take the changed keys.
bool DBServer::ClearIndex(const Usual&, const Usual&) {
  return GuardedTest(kClearIndex, [&] {
    if (!LeaveRecord()) return false;
    const db_server::AreaScope area(*this);
    if (VODBOrdListClear()) return true;
    RecordAreaError(kClearIndex);
    return false;
  });
}

bool DBServer::SetOrder(const Usual& uOrder, const Usual& cIndexFile) {
  return GuardedTest(kSetOrder, [&] {
    std::string bag;
    if (!IndexFileName(cIndexFile, &bag)) {
      RecordFailure(EG_ARG, "DBServer: SetOrder needs an index file name or FileSpec", kSetOrder);
      return false;
    }
    const db_server::AreaScope area(*this);
    // The call hands back the order that was in focus; it is received here but not passed on to
    // the caller.
    std::string previous;
    // Only the focus is set: no move to another record is requested and clients are not told.
    if (VODBOrdSetFocus(uOrder, bag, &previous)) return true;
    RecordAreaError(kSetOrder);
    return false;
  });
}

bool DBServer::CreateOrder(const Usual& cOrderName, const Usual& cIndexFile, const Usual& cKeyExpr, const Usual& bKey,
                           const Usual& lUnique) {
  std::string bag;
  // An omitted order name or file is accepted and becomes an empty string, and the block may be
  // NIL. The key text is required even when a block is given.
  if (!IndexFileName(cIndexFile, &bag) || !(cOrderName.IsNil() || cOrderName.IsString()) || !cKeyExpr.IsString() ||
      !(bKey.IsNil() || bKey.IsCodeBlock())) {
    ClearError();
    RecordFailure(EG_ARG, "DBServer: CreateOrder needs an order name, an index file, a key text and a key block",
                  kCreateOrder);
    return false;
  }
  const std::string order = cOrderName.IsString() ? cOrderName.ToStdString() : std::string();
  const std::string key = cKeyExpr.ToStdString();
  // Anything but a logic TRUE, NIL included, means not unique.
  const bool unique = lUnique.IsLogic() && lUnique.AsLogic();
  // Creation runs as a move, so the held edits are written before keys are built from the records,
  // and a refused move creates nothing.
  return Moved(kCreateOrder, NotifyFileChange, nullptr, [&] { return VODBOrdCreate(bag, order, key, bKey, unique); });
}

Usual DBServer::OrderInfo(const Usual& nKind, const Usual& cIndexFile, const Usual& uOrder, const Usual& uValue) {
  return Guarded(kOrderInfo, Usual(), [&] {
    std::string bag;
    if (!nKind.IsNumeric() || !IndexFileName(cIndexFile, &bag)) {
      RecordFailure(EG_ARG, "DBServer: OrderInfo needs a kind number and an index file name", kOrderInfo);
      return Usual();
    }
    const db_server::AreaScope area(*this);
    // Carries data both ways: it enters with the caller's setting and comes back with the answer.
    Usual value = uValue;
    if (VODBOrderInfo(static_cast<uint32_t>(ToInteger(nKind)), bag, uOrder, &value)) return value;
    RecordAreaError(kOrderInfo);
    return Usual();
  });
}

Usual DBServer::OrderKeyCount(const Usual& uOrder, const Usual& cIndexFile) {
  return OrderInfo(Usual(static_cast<int>(db_server::kOrderKeyCount)), cIndexFile, uOrder, Usual());
}

// Position and count are both OrderInfo queries, so a failure gives NIL with the error recorded,
// not zero.
Usual DBServer::OrderKeyNo(const Usual& uOrder, const Usual& cIndexFile) {
  return OrderInfo(Usual(static_cast<int>(db_server::kOrderPosition)), cIndexFile, uOrder, Usual());
}

bool DBServer::Seek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast) {
  // Without a logic argument the program-wide soft-seek setting decides, whereas lLast simply
  // defaults to FALSE.
  const bool soft = lSoftSeek.IsLogic() ? lSoftSeek.AsLogic() : SetSoftSeek();
  const bool last = lLast.IsLogic() && lLast.AsLogic();
  // A seek that finds nothing still moves (to end of file or the next
  // greater key); only a failure of the work area is one of the move.
  if (!Moved(kSeek, NotifyRecordChange, nullptr, [&] {
        // The result is dropped on purpose: returning it would turn a plain miss into a failed
        // move, with an error recorded and no notice sent.
        VODBSeek(uKey, soft, last);
        return !VODBFailed();
      }))
    return false;
  // FALSE here means the key was not matched although the move succeeded. The caller tells this
  // from a failure by the recorded error.
  return Found();
}

Usual DBServer::OrdVerify() {
  return Guarded(kOrdVerify, Usual(), [&] {
    // Held edits are written first so that the check compares the orders with current data. A
    // refusal answers NIL.
    if (!LeaveRecord()) return Usual();
    const db_server::AreaScope area(*this);
    Usual problems;
    // What the checker found is returned as data; an error is recorded only when the check itself
    // could not be carried out.
    if (VODBOrdVerify(&problems)) return problems;
    RecordAreaError(kOrdVerify);
    return Usual();
  });
}

// ---- Registration ----

void DBServer::RegisterOrderMessages(ClassDescriptor& c) {
  c.Method("SetIndex", &Adapt<&DBServer::SetIndex>);
  c.Method("ClearIndex", &Adapt<&DBServer::ClearIndex>);
  c.Method("SetOrder", &Adapt<&DBServer::SetOrder>);
  c.Method("CreateOrder", &Adapt<&DBServer::CreateOrder>);
  c.Method("OrderInfo", &Adapt<&DBServer::OrderInfo>);
  c.Method("OrderKeyCount", &Adapt<&DBServer::OrderKeyCount>);
  c.Method("OrderKeyNo", &Adapt<&DBServer::OrderKeyNo>);
  c.Method("Seek", &Adapt<&DBServer::Seek>);
  c.Method("OrdVerify", &Adapt<&DBServer::OrdVerify>);
}

}  // namespace qds
