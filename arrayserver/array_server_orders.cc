// qArrayServer: the order operations that field writes, commits and Use
// rely on. Orders themselves (creation, key lists, navigation along them)
// are built on top of these; until a server has orders, every order number
// is invalid and the operations give their natural-order answers.
#include <array>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

const Symbol kOrderInfo("ORDERINFO");
const Symbol kOrderKeyAdd("ORDERKEYADD");
const Symbol kOrderKeyDel("ORDERKEYDEL");

// Element of the order descriptor that caches the current record's key
// position.
constexpr size_t kKeyPositionElement = 6;

}  // namespace

void qArrayServer::RegisterOrderMessages(ClassDescriptor& c) {
  c.Method("OrderInfo", &Adapt<&qArrayServer::OrderInfo>);
  c.Method("OrderKeyAdd", &Adapt<&qArrayServer::OrderKeyAdd>);
  c.Method("OrderKeyDel", &Adapt<&qArrayServer::OrderKeyDel>);
  c.Method("OrderKeyNoToRecord", &Adapt<&qArrayServer::OrderKeyNoToRecord>);
  c.Method("ClearOrder", &Adapt<&qArrayServer::ClearOrder>);
}

Usual qArrayServer::OrderInfo(Args args) {
  const Usual kind = args[0];
  return Guarded(kOrderInfo, Usual(), [&]() -> Usual {
    if (!kind.IsNumeric()) return Usual();
    // Natural order: no order number is valid.
    switch (ToInteger(kind)) {
      case 1:
      case 2:
      case 5:
      case 7:
      case 8:
      case 20: return Usual("");
      case 3:
      case 4: return Usual(static_cast<int>(nRecNo));
      case 6: return Usual(static_cast<int>(nOrder));
      case 21: return Usual::Ptr(nullptr);
      case 22:
      case 23:
      case 29:
      case 43:
      case 45: return Usual(false);
      case 24: return Usual("U");
      case 25:
      case 28:
      case 35: return Usual(0);
      case 26:
      case 48: return Usual(static_cast<int>(nLastRec));
      case 27: return MakeBlock([](Args) { return Usual(); });
      case 44: return Usual(static_cast<int>(nOrderCount));
      default: return Usual();  // 38 to 42 and unknown kinds: NIL
    }
  });
}

// Without orders no order number names a key list: nothing is added or
// removed.
bool qArrayServer::OrderKeyAdd(Args) {
  return Guarded(kOrderKeyAdd, Usual(false), [] { return Usual(false); }).AsLogic();
}

bool qArrayServer::OrderKeyDel(Args) {
  return Guarded(kOrderKeyDel, Usual(false), [] { return Usual(false); }).AsLogic();
}

int32_t qArrayServer::OrderKeyNoToRecord(const Usual&, const Usual&) { return 0; }

bool qArrayServer::ClearOrder(const Usual&) { return false; }

Usual qArrayServer::OrderKeyValue(uint32_t order) {
  std::array<Usual, 3> args{Usual(38), Usual(), Usual(static_cast<int>(order))};
  return OrderInfo(Args(args.data(), 3));
}

void qArrayServer::UpdateOrderKeys(const Usual& oldKey) {
  const Usual recNo(static_cast<int>(nRecNo));
  for (uint32_t i = 1; i <= nOrderCount; ++i) {
    const Usual order(static_cast<int>(i));
    std::array<Usual, 2> del{order, recNo};
    OrderKeyDel(Args(del.data(), 2));
    std::array<Usual, 3> add{order, OrderKeyValue(i), recNo};
    OrderKeyAdd(Args(add.data(), 3));
  }
  if (nOrder == 0 || ExactEquals(OrderKeyValue(nOrder), oldKey)) return;
  const int32_t position = OrderKeyNoToRecord(Usual(static_cast<int>(nOrder)), recNo);
  if (aOrders && nOrder <= aOrders->Size()) {
    if (Array* descriptor = aOrders->items[nOrder - 1].AsArray();
        descriptor && descriptor->Size() >= kKeyPositionElement)
      descriptor->items[kKeyPositionElement - 1] = Usual(position);
  }
}

}  // namespace qds
