// qDBServer: the views of orders under a record filter, and the order
// overrides (SetOrder, SetIndex, ClearIndex, OrderKeyNo, OrderKeyCount,
// OrderInfo).
//
// The view of order n is an array of {record number, key value} pairs, one
// per listed record whose key in that order is not NIL, sorted by key
// (descending orders from the greatest key), records with equal keys in
// the list's order: a stable sort by the host's `<` (`>` descending), which
// places every entry where inserting the records one by one after the
// entries with keys not above theirs would.
#include <algorithm>
#include <string>
#include <vector>

#include "arrayserver/qascan.h"
#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_server.h"
#include "dbserver/qdb_server_internal.h"
#include "host/framework/client_protocol.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/class.h"
#include "host/runtime/operators.h"
#include "host/runtime/type_functions.h"

namespace qds {

using qdb_server::FilterArea;
using qdb_server::Sequence;
using qdb_server::Suspended;
using qdb_server::WithConcurrency;

namespace {

const Symbol kCreate("CREATE");  // a pending entry: build the view again
const Symbol kSetOrder("SetOrder");
const Symbol kSetIndex("SetIndex");
const Symbol kClearIndex("ClearIndex");
const Symbol kRecordSave("RecordSave");
const Symbol kRecordRestore("RecordRestore");

// A value that is not a string reads as an empty text, so a NIL order or driver name needs no test
// at the call.
std::string Text(const Usual& u) { return u.IsString() ? u.ToStdString() : std::string(); }

// Sorts a view by key, equal keys keeping their places.
void SortView(Array& view, bool descending) {
  // The comparison must stay strict: equal keys answer false both ways, which keeps them in place.
  // Descending order therefore swaps the operator instead of reversing an ascending result. With
  // {7,"B"}, {3,"A"}, {5,"B"} the descending view is 7, 5, 3; a reversed ascending one would give
  // 5, 7, 3.
  std::stable_sort(view.items.begin(), view.items.end(), [descending](const Usual& a, const Usual& b) {
    const Usual& ka = a.AsArray()->items[1];
    const Usual& kb = b.AsArray()->items[1];
    return (descending ? OpGreater(ka, kb) : OpLess(ka, kb)).AsLogic();
  });
}

}  // namespace

// Order numbers count from 1, and 0 stands for no controlling order; a negative answer is folded
// into 0 so the unsigned result cannot wrap.
uint32_t qDBServer::CurrentOrder() {
  const int64_t order = ToInteger(dd_qdbOrderInfo(kOrderNumber));
  return order > 0 ? static_cast<uint32_t>(order) : 0;
}

// Returns the view of order n, building it on first use. n must be at least 1, because it is used
// as n - 1. The pointer is borrowed from aRecordFilterOrder, and it is null when there is no
// filter list to build from.
Array* qDBServer::OrderView(uint32_t n) {
  if (!aRecordFilterOrder.AsArray()) aRecordFilterOrder = Usual(NewArray());
  Array* views = aRecordFilterOrder.AsArray();
  // Orders opened on the work area behind the server's back have no view
  // yet: the array grows to reach them.
  if (views->Size() < n) views->items.resize(n);
  // Only a slot without an array counts as unbuilt. A view with no entries is still an array, so
  // it is not built again on every call.
  if (!views->items[n - 1].AsArray()) {
    // The build visits the listed records; the caller's record stays current.
    const Usual current = Usual::Integer(VODBRecno());
    RecordFilterOrderBuild(Usual::Integer(n), Usual(true));
    VODBGoto(current);
  }
  return aRecordFilterOrder.AsArray()->items[n - 1].AsArray();
}

// True does not mean that a view exists: an order below 1 or a missing filter list also returns
// true and stores nothing. The build moves through the listed records, so a caller that needs its
// own record back must save it first, as OrderView does.
bool qDBServer::RecordFilterOrderBuild(const Usual& nOrder, const Usual& lSelected) {
  const int64_t order = ToInteger(nOrder);
  if (order < 1 || !FilterList()) return true;
  const FilterArea area(*this, lSelected);
  if (!aRecordFilterOrder.AsArray()) aRecordFilterOrder = Usual(NewArray());
  Array* views = aRecordFilterOrder.AsArray();
  if (views->Size() < static_cast<size_t>(order)) views->items.resize(static_cast<size_t>(order));
  // The reference keeps this list alive through the loop even if visiting a record replaces the
  // filter list. The cast serves only to hold it; the list is not changed.
  const Ref<Array> list(const_cast<Array*>(FilterList()));
  Ref<Array> view = NewArray();
  // The slot and the local variable share one array, so entries added below appear in the stored
  // view. Storing it before the size test leaves an empty list with an empty view, not an unbuilt
  // slot.
  views->items[static_cast<size_t>(order - 1)] = Usual(view);
  if (list->Size() == 0) return true;
  const bool descending = dd_qdbOrderInfo(kOrderDescending, Usual(""), nOrder).AsLogic();
  view->items.reserve(list->Size());
  for (const Usual& recNo : list->items) {
    VODBGoto(recNo);
    Usual key = dd_qdbOrderInfo(kOrderKeyValue);
    // A view may be shorter than the list. For records 4, 9, 2 with keys "K", NIL, "C" it receives
    // {4,"K"} and {2,"C"}, which the ascending sort turns into 2, 4.
    if (!key.IsNil()) view->items.push_back(Usual(NewArray({recNo, std::move(key)})));
  }
  SortView(*view, descending);
  return true;
}

int32_t qDBServer::RecordFilterOrderKeyNo(const Usual& nOrder, const Usual& lSelected) {
  const FilterArea area(*this, lSelected);
  const int64_t order = IsEmpty(nOrder) ? CurrentOrder() : ToInteger(nOrder);
  if (order <= 0) return static_cast<int32_t>(VODBRecno());
  // Positions count from 1; 0 means the record has no entry in the view, for instance because its
  // key was NIL when the view was built.
  return static_cast<int32_t>(ViewSequence(static_cast<uint32_t>(order)).PositionOf(VODBRecno()));
}

// Order 0 counts the whole filter list, a positive order only its view. With five listed records,
// two of them without a key in order 1, order 0 gives 5 and order 1 gives 3. A missing list or
// view counts as 0.
int32_t qDBServer::RecordFilterOrderKeyCount(const Usual& nOrder, const Usual& lSelected) {
  const FilterArea area(*this, lSelected);
  const int64_t order = ToInteger(nOrder);
  const Array* list = order > 0 ? OrderView(static_cast<uint32_t>(order)) : FilterList();
  return list ? static_cast<int32_t>(list->Size()) : 0;
}

// Works off the pending entries, whose first element is an order number and whose third tells a
// rebuild from a change of key. A rebuild is done at once only for the current order; the others
// are dropped and left to OrderView.
bool qDBServer::RecordFilterOrderUpdate(const Usual& lSelected) {
  const Array* updates = aRecordFilterOrderUpdates.AsArray();
  if (!updates || updates->Size() == 0) return true;
  // Set only when the current order's view changes, since the other views do not affect the
  // sequence clients are moving through.
  bool notify = false;
  {
    const FilterArea area(*this, lSelected);
    // Holds the entries for the whole loop, independently of the member, which is reset at the end
    // of the block.
    const Ref<Array> pending(const_cast<Array*>(updates));
    const uint32_t current = CurrentOrder();
    // Read before the loop, because a rebuild moves the work area to other records.
    const uint32_t recNo = VODBRecno();
    for (const Usual& entry : pending->items) {
      const Array* e = entry.AsArray();
      if (!e || e->Size() < 3) continue;
      const int64_t order = ToInteger(e->items[0]);
      Array* views = aRecordFilterOrder.AsArray();
      // An order beyond the array has no view to correct; OrderView will build it from the current
      // keys when it is asked for.
      if (order < 1 || !views || static_cast<size_t>(order) > views->Size()) continue;
      // This reference stays valid only while the array is not resized. The order lies within its
      // size here, so neither the build nor the rekeying below has to grow it for this order.
      Usual& slot = views->items[static_cast<size_t>(order - 1)];
      if (e->items[2].AsSymbol() == kCreate) {
        if (static_cast<uint32_t>(order) == current) {
          RecordFilterOrderBuild(Usual::Integer(order), Usual(true));
          notify = true;
        } else {
          // Emptying the slot is enough: the next OrderView call for this order finds no array and
          // builds the view anew.
          slot = Usual();
        }
        continue;
      }
      // The slot is tested first because RekeyInView goes through OrderView, which would otherwise
      // build a complete view merely to correct one key.
      if (slot.AsArray() && RekeyInView(static_cast<uint32_t>(order), recNo) && static_cast<uint32_t>(order) == current)
        notify = true;
    }
    aRecordFilterOrderUpdates = Usual::NullArray();
  }
  // Sent after the block has closed, so the FilterArea is gone and the pending entries are already
  // cleared when clients respond.
  if (notify) Notify(NotifyFieldChange);
  return true;
}

// Replaces the key of one record inside the stored view and sorts again. False means the record
// has no entry there and nothing was changed.
bool qDBServer::RekeyInView(uint32_t order, uint32_t recNo) {
  Array* view = OrderView(order);
  const int64_t at = ViewSequence(order).PositionOf(recNo);
  if (at == 0) return false;
  view->items[static_cast<size_t>(at - 1)].AsArray()->items[1] =
      dd_qdbOrderInfo(kOrderKeyValue, Usual(""), Usual::Integer(order));
  SortView(*view, dd_qdbOrderInfo(kOrderDescending, Usual(""), Usual::Integer(order)).AsLogic());
  // The sort may shift many entries, so remembered positions no longer hold: a record at position
  // 3 whose key drops below all others is now at position 1.
  ForgetPositions();
  return true;
}

// ---- Switching, opening and closing orders ----

uint32_t qDBServer::IndexOrd() {
  const FilterArea area(*this, Usual());
  return CurrentOrder();
}

// Names are listed by order number, so element i belongs to order i + 1. RecordFilterClearIndex
// relies on this to match names with view slots.
std::vector<std::string> qDBServer::OrderNames() {
  std::vector<std::string> names;
  const int64_t orders = ToInteger(dd_qdbOrderInfo(kOrderCount));
  for (int64_t i = 1; i <= orders; ++i)
    names.push_back(Text(dd_qdbOrderInfo(kOrderName, Usual(""), Usual::Integer(i))));
  return names;
}

// Leaves the current record alone if it belongs to the sequence, and otherwise moves to the first
// record of the view or list.
void qDBServer::PlaceInSequence() {
  const uint32_t order = CurrentOrder();
  if (order != 0) {
    const Sequence seq = ViewSequence(order);
    // An empty view has no first record to go to, so the current record then stays where it is.
    if (seq.Length() != 0 && seq.PositionOf(VODBRecno()) == 0) VODBGoto(seq.RecNoAt(1));
    return;
  }
  if (Listed(VODBRecno())) return;
  if (FilterEmpty()) {
    // With nothing listed there is no record to stand on, so the server goes one step past the
    // last record, to the end of file.
    VODBGoBottom();
    VODBSkip(1);
  } else {
    VODBGoto(FilterList()->items[0]);
  }
}

bool qDBServer::RecordFilterSetOrder(const Usual& uOrder, const Usual& cIndexFile, const Usual& lSelected,
                                     const Usual& lConcurrency) {
  // Declared before the FilterArea, so it is destroyed after it, once the repositioning is
  // complete.
  const Suspended suspended(*this);
  const uint32_t before = IndexOrd();
  bool result = DBServer::SetOrder(uOrder, cIndexFile);
  // Repositioning depends on the order number having changed, not on the result, so choosing the
  // order already in force leaves the record alone.
  if (IndexOrd() != before) {
    const FilterArea area(*this, lSelected);
    if (nRecordFilterMode == 1) {
      RecordFilterSkip(Usual(0), Usual(true), Usual(false));
    } else {
      PlaceInSequence();
    }
    result = WithConcurrency(*this, lConcurrency, result);
  }
  return result;
}

bool qDBServer::RecordFilterSetIndex(const Usual& cIndexFile, const Usual& lSelected, const Usual& lConcurrency) {
  const Suspended suspended(*this);
  bool result = DBServer::SetIndex(cIndexFile);
  if (!result) return false;
  const FilterArea area(*this, lSelected);
  if (nRecordFilterMode == 1) {
    RecordFilterSkip(Usual(0), Usual(true), Usual(false));
  } else {
    // New orders come after the open ones: their views are not built yet.
    if (!aRecordFilterOrder.AsArray()) aRecordFilterOrder = Usual(NewArray());
    // Existing slots keep their views and added ones start empty. Going from two orders to three
    // keeps views 1 and 2 and leaves slot 3 for OrderView to build.
    aRecordFilterOrder.AsArray()->items.resize(static_cast<size_t>(ToInteger(dd_qdbOrderInfo(kOrderCount))));
    PlaceInSequence();
  }
  return WithConcurrency(*this, lConcurrency, result);
}

bool qDBServer::RecordFilterClearIndex(const Usual& uOrder, const Usual& cIndexFile, const Usual& lSelected,
                                       const Usual& lConcurrency) {
  const Suspended suspended(*this);
  const FilterArea area(*this, lSelected);
  if (nRecordFilterMode == 1) return WithConcurrency(*this, lConcurrency, DBServer::ClearIndex(uOrder, cIndexFile));
  // The names must be taken before the close, as they are the only link between the old order
  // numbers and the new ones.
  const std::vector<std::string> before = OrderNames();
  const bool result = DBServer::ClearIndex(uOrder, cIndexFile);
  if (result) {
    const std::vector<std::string> after = OrderNames();
    if (after.size() != before.size()) {
      // The views of the orders still open keep their order; the others go.
      Ref<Array> kept = NewArray();
      if (!after.empty()) {
        const Array* views = aRecordFilterOrder.AsArray();
        for (size_t i = 0; i < before.size(); ++i) {
          // Closing B out of A, B, C keeps slots 0 and 2, so the view of C moves from order 3 to
          // order 2.
          if (std::find(after.begin(), after.end(), before[i]) == after.end()) continue;
          // An unbuilt view is carried over as NIL instead of being skipped, since a missing slot
          // would shift every later view to the wrong order.
          kept->items.push_back(views && i < views->Size() ? views->items[i] : Usual());
        }
      }
      aRecordFilterOrder = Usual(kept);
      // Remembered positions belong to the old order numbers and would be read for the wrong views
      // after the renumbering.
      viewPositions_.clear();
    }
    RecordFilterGoto(Usual::Integer(VODBRecno()), Usual(true), Usual(false));
  }
  return WithConcurrency(*this, lConcurrency, result);
}

bool qDBServer::SetOrder(const Usual& uOrder, const Usual& cIndexFile) {
  if (!InstalledFilter()) return DBServer::SetOrder(uOrder, cIndexFile);
  return GuardedTest(kSetOrder, [&] {
    if (!PrepareMove()) return false;
    const uint32_t before = IndexOrd();
    nRecordFilterBofRecNo = 0;
    const bool result = RecordFilterSetOrder(uOrder, cIndexFile, Usual(false), Usual(true));
    // Clients are told when the order number changed, whatever the result; SetIndex and ClearIndex
    // go by the result instead.
    if (IndexOrd() != before) Notify(NotifyFileChange);
    return result;
  });
}

bool qDBServer::SetIndex(const Usual& cIndexFile) {
  if (!InstalledFilter()) return DBServer::SetIndex(cIndexFile);
  return GuardedTest(kSetIndex, [&] {
    if (!PrepareMove()) return false;
    nRecordFilterBofRecNo = RecNo();
    const bool result = RecordFilterSetIndex(cIndexFile, Usual(false), Usual(true));
    if (result) Notify(NotifyFileChange);
    return result;
  });
}

bool qDBServer::ClearIndex(const Usual& uOrder, const Usual& cIndexFile) {
  if (!InstalledFilter()) return DBServer::ClearIndex(uOrder, cIndexFile);
  return GuardedTest(kClearIndex, [&] {
    if (!PrepareMove()) return false;
    nRecordFilterBofRecNo = RecNo();
    const bool result = RecordFilterClearIndex(uOrder, cIndexFile, Usual(false), Usual(true));
    if (result) Notify(NotifyFileChange);
    return result;
  });
}

// ---- Key numbers, counts and order information ----

Usual qDBServer::OrderKeyCount(const Usual& uOrder, const Usual& cIndexFile) {
  ClearError();
  Usual count;
  if (InstalledFilter()) {
    // Turns the order's name or number into a number, which the view lookup needs. OrderInfo
    // passes this kind straight on to DBServer.
    const Usual order = OrderInfo(Usual(static_cast<int>(kOrderNumber)), cIndexFile, uOrder, Usual());
    count = Usual(RecordFilterOrderKeyCount(order, Usual(false)));
  } else if (oSelection.AsObject()) {
    count = Usual(SelectionCount(true));
  } else {
    const qdb_server::DeletedSetting shown(false);
    // Those drivers lose the record buffer while counting with children.
    const Array* children = aRelationChildren.get();
    // The buffer is saved only if the object has both methods, so that a save is not left without
    // its restore.
    const bool save = children && children->Size() != 0 && Equals(RDDName(), Usual("AX")) &&
                      IsMethodOf(Self(), kRecordSave) && IsMethodOf(Self(), kRecordRestore);
    const Usual saved = save ? Send(Self(), kRecordSave, Args()) : Usual();
    count = DBServer::OrderKeyCount(uOrder, cIndexFile);
    if (save) SendWith(Self(), kRecordRestore, saved);
  }
  return count.IsNil() ? Usual(0) : count;
}

Usual qDBServer::OrderInfo(const Usual& nKind, const Usual& cIndexFile, const Usual& uOrder, const Usual& uValue) {
  const int64_t kind = nKind.IsNumeric() ? ToInteger(nKind) : 0;
  // Only the position and the key count depend on the filter or the deleted setting; any other
  // kind, including one that is not numeric, goes to DBServer unchanged.
  if (kind != kOrderPosition && kind != kOrderKeyCount) return DBServer::OrderInfo(nKind, cIndexFile, uOrder, uValue);
  if (InstalledFilter()) {
    const Usual order = DBServer::OrderInfo(Usual(static_cast<int>(kOrderNumber)), cIndexFile, uOrder, Usual());
    return Usual(kind == kOrderPosition ? RecordFilterOrderKeyNo(order, Usual())
                                        : RecordFilterOrderKeyCount(order, Usual()));
  }
  const std::string driver = Text(RDDName());
  if (CompString(driver, "ADSADT") == 0 || CompString(driver, "AXDBF") == 0)
    return DBServer::OrderInfo(nKind, cIndexFile, uOrder, uValue);
  // The setting lasts until this object leaves scope, so it must be a named local that outlives
  // the call below.
  const qdb_server::DeletedSetting shown(false);
  return DBServer::OrderInfo(nKind, cIndexFile, uOrder, uValue);
}

Usual qDBServer::OrderKeyNo() {
  if (InstalledFilter()) return Usual(RecordFilterOrderKeyNo(Usual(), Usual(false)));
  const qdb_server::DeletedSetting shown(false);
  const FilterArea area(*this, Usual());
  const bool buffered =
      !RecordInfo(Usual(6001), Usual(), Usual()).AsLogic() && RecordInfo(Usual(6003), Usual(), Usual()).AsLogic();
  if (!buffered) VODBSkip(0);
  // A driver may not know the position until the record is read again.
  Usual position = dd_qdbOrderInfo(kOrderPosition);
  // The limit of 20 keeps a driver that gives no number from holding the loop for ever, and a
  // table closed meanwhile ends it early. If no number arrives, the position is reported as 1.
  for (int retry = 0; retry < 20 && !position.IsNumeric() && Used(); ++retry) {
    VODBSkip(0);
    position = dd_qdbOrderInfo(kOrderPosition);
  }
  return position.IsNumeric() ? position : Usual(1);
}

// The strings are the names by which the host finds these members, so renaming a C++ member leaves
// its message name as it is.
void qDBServer::RegisterOrderMessages(ClassDescriptor& c) {
  // SetOrder, SetIndex, ClearIndex, OrderKeyCount and OrderInfo override
  // DBServer's virtual members, which its entries call.
  c.Access("OrderKeyNo", &Adapt<static_cast<Usual (qDBServer::*)()>(&qDBServer::OrderKeyNo)>);
  c.Method("RecordFilterSetOrder", &Adapt<&qDBServer::RecordFilterSetOrder>);
  c.Method("RecordFilterSetIndex", &Adapt<&qDBServer::RecordFilterSetIndex>);
  c.Method("RecordFilterClearIndex", &Adapt<&qDBServer::RecordFilterClearIndex>);
  c.Method("RecordFilterOrderBuild", &Adapt<&qDBServer::RecordFilterOrderBuild>);
  c.Method("RecordFilterOrderKeyNo", &Adapt<&qDBServer::RecordFilterOrderKeyNo>);
  c.Method("RecordFilterOrderKeyCount", &Adapt<&qDBServer::RecordFilterOrderKeyCount>);
  c.Method("RecordFilterOrderUpdate", &Adapt<&qDBServer::RecordFilterOrderUpdate>);
}

}  // namespace qds
