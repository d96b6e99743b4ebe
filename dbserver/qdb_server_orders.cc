// qDBServer: the views of orders under a record filter.
//
// The view of order n is an array of {record number, key value} pairs, one
// per listed record whose key in that order is not NIL, sorted by key
// (descending orders from the greatest key), records with equal keys in
// the list's order.
#include "arrayserver/qascan.h"
#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_server.h"
#include "dbserver/qdb_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/operators.h"
#include "host/runtime/type_functions.h"

namespace qds {

using qdb_server::FilterArea;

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

void qDBServer::RegisterOrderMessages(ClassDescriptor& c) {
  c.Method("RecordFilterOrderBuild", &Adapt<&qDBServer::RecordFilterOrderBuild>);
}

}  // namespace qds
