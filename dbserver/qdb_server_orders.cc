// qDBServer: the views of orders under a record filter.
//
// The view of order n is an array of {record number, key value} pairs, one
// per listed record whose key in that order is not NIL, sorted by key
// (descending orders from the greatest key), records with equal keys in
// the list's order.
#include <algorithm>

#include "arrayserver/qascan.h"
#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_server.h"
#include "dbserver/qdb_server_internal.h"
#include "host/framework/client_protocol.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/operators.h"
#include "host/runtime/type_functions.h"

namespace qds {

using qdb_server::FilterArea;

namespace {
const Symbol kCreate("CREATE");  // a pending entry: build the view again
}  // namespace

uint32_t qDBServer::CurrentOrder() {
  const int64_t order = ToInteger(dd_qdbOrderInfo(kOrderNumber));
  return order > 0 ? static_cast<uint32_t>(order) : 0;
}

Array* qDBServer::OrderView(uint32_t n) {
  if (!aRecordFilterOrder.AsArray()) aRecordFilterOrder = Usual(NewArray());
  Array* views = aRecordFilterOrder.AsArray();
  // Orders opened on the work area behind the server's back have no view
  // yet: the array grows to reach them.
  if (views->Size() < n) views->items.resize(n);
  if (!views->items[n - 1].AsArray()) RecordFilterOrderBuild(Usual::Integer(n), Usual(true));
  return aRecordFilterOrder.AsArray()->items[n - 1].AsArray();
}

bool qDBServer::RecordFilterOrderBuild(const Usual& nOrder, const Usual& lSelected) {
  const int64_t order = ToInteger(nOrder);
  if (order < 1 || !FilterList()) return true;
  const FilterArea area(*this, lSelected);
  if (!aRecordFilterOrder.AsArray()) aRecordFilterOrder = Usual(NewArray());
  Array* views = aRecordFilterOrder.AsArray();
  if (views->Size() < static_cast<size_t>(order)) views->items.resize(static_cast<size_t>(order));
  const Ref<Array> list(const_cast<Array*>(FilterList()));
  Ref<Array> view = NewArray();
  views->items[static_cast<size_t>(order - 1)] = Usual(view);
  if (list->Size() == 0) return true;
  const bool descending = dd_qdbOrderInfo(kOrderDescending, Usual(""), nOrder).AsLogic();
  view->items.reserve(list->Size());
  for (const Usual& recNo : list->items) {
    VODBGoto(recNo);
    Usual key = dd_qdbOrderInfo(kOrderKeyValue);
    if (key.IsNil()) continue;
    // The first entry whose key sorts after the new one; the new entry
    // goes there, after every entry with an equal key.
    const int32_t at = qAScanIf(Usual(view), [&key, descending](const Usual& pair) {
      const Usual& other = pair.AsArray()->items[1];
      return (descending ? OpLess(other, key) : OpGreater(other, key)).AsLogic();
    });
    const auto pos = at == 0 ? view->items.end() : view->items.begin() + (at - 1);
    view->items.insert(pos, Usual(NewArray({recNo, std::move(key)})));
  }
  return true;
}

int32_t qDBServer::RecordFilterOrderKeyNo(const Usual& nOrder, const Usual& lSelected) {
  const FilterArea area(*this, lSelected);
  const int64_t order = IsEmpty(nOrder) ? CurrentOrder() : ToInteger(nOrder);
  if (order <= 0) return static_cast<int32_t>(VODBRecno());
  const Array* view = OrderView(static_cast<uint32_t>(order));
  if (!view) return 0;
  return static_cast<int32_t>(qdb_server::Sequence(view, true).PositionOf(VODBRecno()));
}

int32_t qDBServer::RecordFilterOrderKeyCount(const Usual& nOrder, const Usual& lSelected) {
  const FilterArea area(*this, lSelected);
  const int64_t order = ToInteger(nOrder);
  const Array* list = order > 0 ? OrderView(static_cast<uint32_t>(order)) : FilterList();
  return list ? static_cast<int32_t>(list->Size()) : 0;
}

bool qDBServer::RecordFilterOrderUpdate(const Usual& lSelected) {
  const Array* updates = aRecordFilterOrderUpdates.AsArray();
  if (!updates || updates->Size() == 0) return true;
  bool notify = false;
  {
    const FilterArea area(*this, lSelected);
    const Ref<Array> pending(const_cast<Array*>(updates));
    const uint32_t current = CurrentOrder();
    const uint32_t recNo = VODBRecno();
    for (const Usual& entry : pending->items) {
      const Array* e = entry.AsArray();
      if (!e || e->Size() < 3) continue;
      const int64_t order = ToInteger(e->items[0]);
      Array* views = aRecordFilterOrder.AsArray();
      if (order < 1 || !views || static_cast<size_t>(order) > views->Size()) continue;
      Usual& slot = views->items[static_cast<size_t>(order - 1)];
      if (e->items[2].AsSymbol() == kCreate) {
        if (static_cast<uint32_t>(order) == current) {
          RecordFilterOrderBuild(Usual::Integer(order), Usual(true));
          notify = true;
        } else {
          slot = Usual();
        }
        continue;
      }
      Array* view = slot.AsArray();
      const int64_t at = view ? qdb_server::Sequence(view, true).PositionOf(recNo) : 0;
      if (at == 0) continue;
      view->items[static_cast<size_t>(at - 1)].AsArray()->items[1] =
          dd_qdbOrderInfo(kOrderKeyValue, Usual(""), Usual::Integer(order));
      const bool descending = dd_qdbOrderInfo(kOrderDescending, Usual(""), Usual::Integer(order)).AsLogic();
      std::stable_sort(view->items.begin(), view->items.end(), [descending](const Usual& a, const Usual& b) {
        const Usual& ka = a.AsArray()->items[1];
        const Usual& kb = b.AsArray()->items[1];
        return (descending ? OpGreater(ka, kb) : OpLess(ka, kb)).AsLogic();
      });
      if (static_cast<uint32_t>(order) == current) notify = true;
    }
    aRecordFilterOrderUpdates = Usual::NullArray();
  }
  if (notify) Notify(NotifyFieldChange);
  return true;
}

Usual qDBServer::OrderKeyNo() {
  if (InstalledFilter()) return Usual(RecordFilterOrderKeyNo(Usual(), Usual(false)));
  const qdb_server::DeletedShown shown;
  const FilterArea area(*this, Usual());
  const bool buffered =
      !RecordInfo(Usual(6001), Usual(), Usual()).AsLogic() && RecordInfo(Usual(6003), Usual(), Usual()).AsLogic();
  if (!buffered) VODBSkip(0);
  // A driver may not know the position until the record is read again.
  Usual position = dd_qdbOrderInfo(kOrderPosition);
  for (int retry = 0; retry < 20 && !position.IsNumeric() && Used(); ++retry) {
    VODBSkip(0);
    position = dd_qdbOrderInfo(kOrderPosition);
  }
  return position.IsNumeric() ? position : Usual(1);
}

void qDBServer::RegisterOrderMessages(ClassDescriptor& c) {
  c.Access("OrderKeyNo", &Adapt<&qDBServer::OrderKeyNo>);
  c.Method("RecordFilterOrderBuild", &Adapt<&qDBServer::RecordFilterOrderBuild>);
  c.Method("RecordFilterOrderKeyNo", &Adapt<&qDBServer::RecordFilterOrderKeyNo>);
  c.Method("RecordFilterOrderKeyCount", &Adapt<&qDBServer::RecordFilterOrderKeyCount>);
  c.Method("RecordFilterOrderUpdate", &Adapt<&qDBServer::RecordFilterOrderUpdate>);
}

}  // namespace qds
