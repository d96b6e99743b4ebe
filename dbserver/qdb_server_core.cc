// qDBServer: members, Init, Close, Destruct, the record filter's assignment,
// mode and flags.
#include <array>
#include <string>

#include "arrayserver/selection_steps.h"
#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_record_buffer.h"
#include "dbserver/qdb_server.h"
#include "dbserver/qdb_server_internal.h"
#include "host/framework/client_protocol.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/array_functions.h"
#include "host/runtime/class.h"
#include "host/runtime/registration.h"
#include "host/runtime/type_functions.h"

namespace qds {

using qdb_server::FilterArea;
using qdb_server::ListPosition;

namespace {

// Builds and tears down the server and installs the list of record numbers that filters it. Init
// sets the filter's defaults before the base class's Init runs, and Close writes the held edits
// and lets go of the selection before the base closes. Assigning a filter stores a private copy,
// tidies it by the flags, moves the record pointer to suit the mode and the current order, and
// then sends a file-change notice. The flags are read during that assignment, so they have to be
// set first.
const Symbol kRecordFilter("RecordFilter");
const Symbol kRecordFilterMode("RecordFilterMode");

}  // namespace

qDBServer::~qDBServer() = default;

const ClassDescriptor& qDBServer::ClassInfo() {
  // Built on the first call and never freed, so references to the descriptor stay valid.
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("qDBServer", &DBServer::ClassInfo(), &Construct<qDBServer>);
    RegisterCoreMessages(*c);
    RegisterNavigationMessages(*c);
    RegisterOrderMessages(*c);
    RegisterSeekMessages(*c);
    RegisterBufferMessages(*c);
    RegisterRelationMessages(*c);
    return c;
  }();
  return *cls;
}

Ref<qDBServer> NewQDBServer(const Usual& cFile, const Usual& lShare, const Usual& lReadOnly, const Usual& cDriver,
                            const Usual& aRDDs) {
  auto server = MakeRef<qDBServer>();
  const std::array<Usual, 5> args{cFile, lShare, lReadOnly, cDriver, aRDDs};
  // MakeRef only constructs the object, so Init is called by hand; the argument array has to live
  // until it returns.
  server->Init(Args(args.data(), static_cast<uint32_t>(args.size())));
  return server;
}

// ---- Life ----

Usual qDBServer::Init(Args args) {
  // Set before DBServer::Init, so that a virtual member it calls already finds mode 0, the sort
  // flag and real arrays.
  nRecordFilterMode = 0;
  nRecordFilterFlags = kFlagSort;
  aChildRelations = NewArray();
  aProperties = NewArray();
  RecordInfo(Usual(kInfoResetBuffer), Usual(), Usual());
  return DBServer::Init(args);
}

bool qDBServer::Close() {
  // The flush has to come before the buffer slots are emptied and before the base closes the
  // table.
  RecordFlush();
  if (aRecordBuffer) {
    // The slot constants count from 1, items from 0.
    aRecordBuffer->items[kBufferValues - 1] = Usual(NewArray());
    aRecordBuffer->items[kBufferSnapshots - 1] = Usual(NewArray());
  }
  if (oSelection.AsObject()) {
    // The local copy keeps the selection alive while its parent is told and its own Destruct runs,
    // even if one of these messages clears oSelection.
    const Usual selection = oSelection;
    const Usual parent = IVarGet(selection, selection_steps::kSymSelectionServer);
    if (parent.AsObject() && IsMethodOf(parent, qdb_server::kSymClearChildRelation))
      SendWith(parent, qdb_server::kSymClearChildRelation, Self());
    Send(selection, qdb_server::kSymDestruct, Args());
    oSelection = Usual::NullObject();
  }
  return DBServer::Close();
}

// Releases only what this class adds; Axit goes on to the base's Destruct. Edits are flushed
// first, while the buffer array still exists.
void qDBServer::Destruct() {
  if (!InCollect()) UnRegisterAxit(this);
  if (Used()) RecordFlush();
  aProperties = Ref<Array>();
  aRecordBuffer = Ref<Array>();
  aChildRelations = Ref<Array>();
  oSelection = Usual::NullObject();
  aRecordFilter = Usual::NullArray();
  aRecordFilterOrder = Usual::NullArray();
  aRecordFilterOrderUpdates = Usual::NullArray();
  uSkipBlock = Usual();
  uGoTopBlock = Usual();
  uGoBottomBlock = Usual();
}

void qDBServer::Axit() {
  Destruct();
  DBServer::Destruct();
}

// ---- The record filter ----

Usual qDBServer::SetRecordFilter(const Usual& aRecNos) {
  // NULL_ARRAY removes the filter, while an empty array is installed as a list without records.
  const bool nullArray = aRecNos.IsArray() && !aRecNos.AsArray();
  ClearError();
  if (!aRecNos.IsArray()) {
    RecordFailure(EG_ARG, "qDBServer: RecordFilter needs an array of record numbers or NULL_ARRAY", kRecordFilter);
    return aRecNos;
  }
  // A refusal leaves the old filter and the record pointer as they were.
  if (!IsConsent(Notify(NotifyIntentToMove))) return aRecNos;
  // The edits held for the current record belong to it: they are written
  // before the record pointer moves (a failure is recorded, nothing changes).
  if (!nullArray && !LeaveRecord()) return aRecNos;
  if (nullArray) {
    aRecordFilter = Usual::NullArray();
    aRecordFilterOrder = Usual::NullArray();
    nRecordFilterBofRecNo = 0;
  } else {
    // The area stays selected for the whole branch and is restored at its end, before the notice
    // goes out.
    const FilterArea area(*this, Usual());
    const uint32_t orders = static_cast<uint32_t>(ToInteger(dd_qdbOrderInfo(kOrderCount)));
    const uint32_t order = CurrentOrder();
    // Sorting and removing duplicates work in place, so they are done on a copy and the caller's
    // array keeps its order.
    aRecordFilter = Usual(AClone(*aRecNos.AsArray()));
    if (nRecordFilterFlags & kFlagSort) ASort(*aRecordFilter.AsArray(), 1, -1, Usual());
    if (nRecordFilterFlags & kFlagUnique) RecordFilterRemoveDuplicateRecNo();
    aRecordFilterOrder = Usual(NewArray(orders));
    nRecordFilterBofRecNo = 0;
    if (nRecordFilterMode == 1) {
      // Mode 1 hides the listed records: with 5 and 6 listed and the pointer on 5, the walk in
      // natural order ends on 7.
      bool moved = VODBSkip(0);
      while (moved && !VODBEof() && ListPosition(aRecordFilter, VODBRecno()) != 0) moved = VODBSkip(1);
    } else if (FilterEmpty()) {
      VODBGoBottom();
      VODBSkip(1);
      // BoF compares RecNo with this number, here that of the phantom record.
      nRecordFilterBofRecNo = static_cast<int32_t>(VODBRecno());
    } else if (orders == 0 || order == 0) {
      VODBGoto(FilterList()->items[0]);
    } else {
      const Array* view = OrderView(order);
      if (view && view->Size() != 0) {
        // A view holds {record number, key} pairs, so this is the record number of its first pair.
        VODBGoto(view->items[0].AsArray()->items[0]);
      } else {
        VODBGoBottom();
        VODBSkip(1);
      }
    }
    dd_ProcessConcurrency(Usual(false));
  }
  Notify(NotifyFileChange);
  return aRecNos;
}

Usual qDBServer::SetRecordFilterMode(const Usual& nMode) {
  // A value that is not numeric becomes -1 and fails the same range test as a wrong number.
  const int64_t mode = nMode.IsNumeric() ? ToInteger(nMode) : -1;
  ClearError();
  if (mode != 0 && mode != 1) {
    RecordFailure(EG_ARG, "qDBServer: RecordFilterMode is 0 or 1", kRecordFilterMode);
    return nMode;
  }
  nRecordFilterMode = static_cast<int32_t>(mode);
  if (!FilterEmpty()) {
    // The remembered record belongs to a move made under the previous mode.
    nRecordFilterBofRecNo = 0;
    Notify(NotifyFileChange);
  }
  return nMode;
}

Usual qDBServer::SetRecordFilterFlags(const Usual& nFlags) {
  nRecordFilterFlags = static_cast<uint32_t>(ToInteger(nFlags));
  return nFlags;
}

bool qDBServer::RecordFilterRemoveDuplicateRecNo() {
  Array* list = aRecordFilter.AsArray();
  if (!list || list->Size() == 0) return true;
  qdb_server::KeepLastOccurrences(list->items);
  // The list was changed in place, so positions indexed from its old contents no longer hold.
  ForgetPositions();
  return true;
}

// ---- Registration ----

void qDBServer::RegisterCoreMessages(ClassDescriptor& c) {
  // Init, Close and Destruct override DBServer's virtual members, which its
  // entries call; Axit is the class's own.
  c.Method("Axit", &Adapt<&qDBServer::Axit>);
  c.Access("RecordFilter", &Adapt<&qDBServer::RecordFilter>);
  c.Assign("RecordFilter", &Adapt<&qDBServer::SetRecordFilter>);
  c.Access("RecordFilterMode", &Adapt<&qDBServer::RecordFilterMode>);
  c.Assign("RecordFilterMode", &Adapt<&qDBServer::SetRecordFilterMode>);
  c.Access("RecordFilterFlags", &Adapt<&qDBServer::RecordFilterFlags>);
  c.Assign("RecordFilterFlags", &Adapt<&qDBServer::SetRecordFilterFlags>);
  c.Method("RecordFilterRemoveDuplicateRecNo", &Adapt<&qDBServer::RecordFilterRemoveDuplicateRecNo>);
}

// The comma expression runs ClassInfo during static initialisation, which registers the class
// without an explicit call.
static const bool kQDBServerRegistered = (qDBServer::ClassInfo(), true);

}  // namespace qds

QDS_REGISTRATION_ANCHOR(qdb_server_core);
