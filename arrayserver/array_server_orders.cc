// qArrayServer: orders, the order-info dispatcher, scopes and key upkeep.
//
// aOrders holds one descriptor per order (order.h); element 8 of each is
// the order's key list as an order-statistic B+ tree, so that key upkeep,
// key positions and counts cost O(log n) while positions and the sequence
// stay those of the sorted entry list. nKeyPosition of the current order is
// the cached position navigation relies on; SetOrder, CreateOrder,
// ClearOrder and the workers set it, OrderKeyAdd/OrderKeyDel leave it to
// their callers.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "arrayserver/direct_key.h"
#include "host/framework/info_kinds.h"
#include "host/framework/method_adapter.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/interrupt.h"
#include "host/runtime/number_format.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {

Usual array_server::ServerBlock(const Usual& text) {
  return Evaluate("{|Server| " + std::string(text.AsString()) + "}");
}

namespace {

const Symbol kCreateOrder("CREATEORDER");
const Symbol kOrderInfo("ORDERINFO");
const Symbol kOrderKeyAdd("ORDERKEYADD");
const Symbol kOrderKeyDel("ORDERKEYDEL");
const Symbol kOrderScope("ORDERSCOPE");

Usual Number(int64_t n) { return Usual::Integer(n); }

using array_server::ServerBlock;

// A key or FOR condition given as text, block, qCodeBlock or other object:
// its text (or "") and its block. Any other value gives "" and NIL.
void TakeExpression(const Usual& u, Usual* text, Usual* block) {
  *text = Usual("");
  *block = Usual();
  if (u.IsString()) {
    *text = u;
    *block = ServerBlock(u);
  } else if (u.IsCodeBlock()) {
    *block = u;
  } else if (u.IsObject() && u.AsObject()) {
    *block = u;
    if (Usual expression = array_server::QCodeBlockText(u); expression.IsString()) *text = expression;
  }
}

// The order number an order parameter names: NIL and 0 the current order
// (when `emptyIsCurrent`), a number itself, a STRING the first order of that
// name (case and trailing blanks ignored); -1 for anything else.
int64_t OrderNumber(const qArrayServer& s, const Usual& uOrder, bool emptyIsCurrent) {
  if (uOrder.IsNil()) return emptyIsCurrent ? s.nOrder : -1;
  if (uOrder.IsNumeric()) {
    const double v = uOrder.AsDouble();
    if (v != v || v < -1e9 || v > 1e9) return -1;
    const int64_t n = ToInteger(uOrder);
    return n == 0 && emptyIsCurrent ? s.nOrder : n;
  }
  if (uOrder.IsString() && s.aOrders) {
    const std::string wanted = Upper(RTrimView(uOrder.AsString()));
    for (uint32_t i = 1; i <= s.nOrderCount && i <= s.aOrders->Size(); ++i) {
      const Order order = s.OrderAt(i);
      if (order.Valid() && order.Name().IsString() && Upper(RTrimView(order.Name().AsString())) == wanted) return i;
    }
  }
  return -1;
}

// The key size OrderInfo reports: a STRING's length, DATE 8, LOGIC 1, the
// length of Str() of a number, 0 otherwise.
int KeySize(const Usual& key) {
  if (key.IsString()) return static_cast<int>(key.StringLength());
  if (key.IsDate()) return 8;
  if (key.IsLogic()) return 1;
  if (key.IsNumeric()) return static_cast<int>(Str(key).size());
  return 0;
}

// The decimals of a numeric key: the digits after the last decimal
// separator of Str(key).
int KeyDecimals(const Usual& key) {
  if (!key.IsNumeric()) return 0;
  const std::string s = Str(key);
  const size_t p = s.rfind(static_cast<char>(SetDecimalSep()));
  return p == std::string::npos ? 0 : static_cast<int>(s.size() - (p + 1));
}

}  // namespace

void qArrayServer::RegisterOrderMessages(ClassDescriptor& c) {
  c.Method("CreateOrder", &Adapt<&qArrayServer::CreateOrder>,
           {"CreateOrder(uKey [, uFor [, uWhile [, lDescending]]])",
            "builds an order from a key expression and makes it current"});
  c.Method("ClearOrder", &Adapt<&qArrayServer::ClearOrder>,
           {"ClearOrder([uOrder])", "removes an order (every order when none is named)"});
  c.Method("SetOrder", &Adapt<&qArrayServer::SetOrder>,
           {"SetOrder([uOrder])", "makes an order current (none: natural order)"});
  c.Method("IndexOrd", &Adapt<&qArrayServer::IndexOrd>, {"IndexOrd()", "the number of the current order"});
  c.Method("IndexKey", &Adapt<&qArrayServer::IndexKey>, {"IndexKey([uOrder])", "the key expression of an order"});
  c.Method("OrderInfo", &Adapt<&qArrayServer::OrderInfo>,
           {"OrderInfo(nKind [, oIndexFile [, uOrder [, uValue]]])", "information on an order by its kind code"});
  c.Method("OrderKeyCount", &Adapt<&qArrayServer::OrderKeyCount>,
           {"OrderKeyCount([uOrder])", "the number of keys in the order's scope"});
  c.Method("OrderKeyNo", &Adapt<&qArrayServer::OrderKeyNo>,
           {"OrderKeyNo([uOrder])", "the position of the current record in the order"});
  c.Access("OrderKeyNo", &Adapt<&qArrayServer::OrderKeyNo>);
  c.Assign("OrderKeyNo", &Adapt<&qArrayServer::SetOrderKeyNo>);
  c.Access("OrderKeyVal", &Adapt<&qArrayServer::OrderKeyVal>);
  c.Method("OrderKeyGoTo", &Adapt<&qArrayServer::OrderKeyGoTo>,
           {"OrderKeyGoTo(nKeyNo)", "goes to the record at a key position"});
  c.Method("OrderKeyNoToRecord", &Adapt<&qArrayServer::OrderKeyNoToRecord>);
  c.Method("OrderKeyAdd", &Adapt<&qArrayServer::OrderKeyAdd>);
  c.Method("OrderKeyDel", &Adapt<&qArrayServer::OrderKeyDel>);
  c.Method("OrderScope", &Adapt<&qArrayServer::OrderScope>,
           {"OrderScope(nScope [, uValue])", "sets (or clears) the top (0) or bottom (1) scope"});
  c.Method("ClearOrderScope", &Adapt<&qArrayServer::ClearOrderScope>, {"ClearOrderScope()", "clears both scopes"});
  c.Access("OrderTopScope", &Adapt<&qArrayServer::OrderTopScope>);
  c.Assign("OrderTopScope", &Adapt<&qArrayServer::SetOrderTopScope>);
  c.Access("OrderBottomScope", &Adapt<&qArrayServer::OrderBottomScope>);
  c.Assign("OrderBottomScope", &Adapt<&qArrayServer::SetOrderBottomScope>);
  // The seek file has no registration call of its own in the class builder.
  RegisterSeekMessages(c);
}

Order qArrayServer::OrderAt(uint32_t n) const {
  if (n < 1 || n > nOrderCount || !aOrders || n > aOrders->Size()) return Order();
  return Order(aOrders->items[n - 1]);
}

// ---- Creating, clearing, selecting ----

bool qArrayServer::CreateOrder(const Usual& uKey, const Usual& uFor, const Usual& uWhile, const Usual& lDescending,
                               const Usual& uEvalBlock, const Usual& nEvery) {
  // Texts compile here, ahead of consent and outside the guarded region: a
  // text that does not compile raises to the caller and changes nothing.
  Usual cKey, bKey;
  TakeExpression(uKey, &cKey, &bKey);
  if (IsEmpty(bKey)) return false;
  Usual cFor, bFor;
  TakeExpression(uFor, &cFor, &bFor);
  Usual bWhile;
  if (uWhile.IsString()) {
    bWhile = ServerBlock(uWhile);
  } else if (uWhile.IsCodeBlock() || (uWhile.IsObject() && uWhile.AsObject())) {
    bWhile = uWhile;
  }
  const bool descending = lDescending.IsLogic() && lDescending.AsLogic();
  const int64_t every = nEvery.IsNil() ? (uEvalBlock.IsNil() ? 0 : 1) : (nEvery.IsNumeric() ? ToInteger(nEvery) : 0);

  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  return Guarded(kCreateOrder, Usual(false),
                 [&]() -> Usual {
                   if (!aOrders) aOrders = NewArray();
                   if (nOrderCount == 0) nOrder = 1;
                   const Ref<Array> descriptor = Order::NewDescriptor(cKey, bKey, cFor, bFor, descending);
                   aOrders->items.push_back(Usual(descriptor));
                   nOrderCount = static_cast<uint32_t>(aOrders->Size());
                   const uint32_t number = nOrderCount;
                   const Order order{Usual(descriptor)};
                   {
                     array_server::Suspension quiet(*this);
                     lEof = false;
                     const uint32_t saved = nRecNo;
                     const Usual self = Self();
                     const Args serverArg(&self, 1);
                     std::vector<KeyEntry> entries;
                     entries.reserve(nLastRec);
                     const bool hasFor = !IsEmpty(bFor);
                     const bool hasRelations = aRelations && aRelations->Size() != 0;
                     // Without other user code in the loop (conditions,
                     // children's synchronisation) nothing can change the
                     // structure, so a plain key read stays plain throughout.
                     const bool keyAlone = !hasFor && !hasRelations && bWhile.IsNil() && every <= 0;
                     const DirectKey direct(keyAlone ? bKey : Usual(), *this);
                     for (uint32_t i = 1; i <= nLastRec; ++i) {
                       CheckInterrupt();
                       nRecNo = i;
                       if (hasRelations) dd_UpdateRelations(array_server::SynchronizeMode());
                       if (!bWhile.IsNil() && !IsTrue(EvalBlock(bWhile, serverArg))) break;
                       if (every > 0 && i % every == 0 && !uEvalBlock.IsNil() && !IsTrue(EvalBlock(uEvalBlock, Args())))
                         break;
                       if (!hasFor || IsTrue(EvalBlock(bFor, serverArg)))
                         entries.push_back(KeyEntry{direct.Usable() ? direct.Read() : EvalBlock(bKey, serverArg), i});
                     }
                     order.Build(std::move(entries));
                     nRecNo = saved;
                     dd_UpdateRelations(array_server::SynchronizeMode());
                     const int32_t pos = OrderKeyNoToRecord(Number(number), Number(nRecNo));
                     order.SetKeyPosition(pos);
                     if (nOrderCount == 1 && nOrder == number && pos == 0) {
                       GoTop();
                     } else if (nRecNo > nLastRec) {
                       lEof = true;
                     }
                   }
                   Notify(NotifyFileChange);
                   return Usual(true);
                 })
      .AsLogic();
}

bool qArrayServer::ClearOrder(const Usual& uOrder) {
  if (nOrderCount == 0 || !aOrders) return false;
  int64_t number = 0;
  if (!uOrder.IsNil()) {
    number = OrderNumber(*this, uOrder, true);
    if (number < 1 || number > nOrderCount) return false;
  }
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  if (uOrder.IsNil()) {
    nOrderCount = 0;
    nOrder = 0;
    aOrders = NewArray();
    Notify(NotifyFileChange);
    return true;
  }
  if (static_cast<size_t>(number) <= aOrders->Size())
    aOrders->items.erase(aOrders->items.begin() + static_cast<std::ptrdiff_t>(number - 1));
  nOrderCount = static_cast<uint32_t>(aOrders->Size());
  if (nOrderCount > 0) {
    // Order 1 becomes current, whichever order went.
    nOrder = 1;
    const int32_t pos = OrderKeyNoToRecord(Number(1), Number(nRecNo));
    OrderAt(1).SetKeyPosition(pos);
    if (pos != 0) {
      Notify(NotifyFileChange);
      return true;
    }
  } else {
    nOrder = 0;
  }
  {
    array_server::Suspension quiet(*this);
    GoTop();
  }
  Notify(NotifyFileChange);
  return true;
}

bool qArrayServer::SetOrder(const Usual& uOrder) {
  // Numbers 0..nOrderCount, or an order's name.
  if (!uOrder.IsNumeric() && !uOrder.IsString()) return false;
  const int64_t number = OrderNumber(*this, uOrder, false);
  if (number < 0 || number > nOrderCount) return false;
  if (uOrder.IsNumeric() && (uOrder.AsDouble() < 0 || uOrder.AsDouble() > nOrderCount)) return false;
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  nOrder = static_cast<uint32_t>(number);
  if (nOrder != 0) {
    const int32_t pos = OrderKeyNoToRecord(Number(nOrder), Number(nRecNo));
    OrderAt(nOrder).SetKeyPosition(pos);
    if (pos == 0) {
      array_server::Suspension quiet(*this);
      GoTop();
    }
  }
  Notify(NotifyFileChange);
  return true;
}

int32_t qArrayServer::IndexOrd() {
  std::array<Usual, 1> args{Usual(DBOI_NUMBER)};
  return OrderInfo(Args(args.data(), 1)).AsLong();
}

Usual qArrayServer::IndexKey(const Usual& uOrder) {
  std::array<Usual, 3> args{Usual(DBOI_EXPRESSION), Usual(), uOrder};
  return OrderInfo(Args(args.data(), 3));
}

// ---- OrderInfo ----

namespace {

// One OrderInfo request once its order is resolved.
struct InfoRequest {
  int64_t kind = 0;
  int64_t number = 0;     // the order asked for (nOrder when none was named)
  Usual value;            // uValue
  bool hasValue = false;  // uValue was passed (a NIL included)
};

}  // namespace

Usual qArrayServer::OrderInfo(Args args) {
  InfoRequest request;
  const Usual kind = args[0];
  const Usual uOrder = args[2];
  request.number = IsEmpty(uOrder) ? nOrder : OrderNumber(*this, uOrder, true);
  request.value = args[3];
  request.hasValue = args.PCount() >= 4;
  return Guarded(kOrderInfo, Usual(), [&]() -> Usual {
    if (!kind.IsNumeric()) return Usual();
    request.kind = ToInteger(kind);
    // Answers one request; the scope clears come back here as scope sets.
    std::function<Usual(const InfoRequest&)> answer = [&](const InfoRequest& r) -> Usual {
      const bool valid = r.number >= 1 && r.number <= nOrderCount;
      const Order order = valid ? OrderAt(static_cast<uint32_t>(r.number)) : Order();
      const bool ok = order.Valid();
      const bool current = ok && r.number == nOrder;
      switch (r.kind) {
        case DBOI_CONDITION: return ok ? order.ForExpression() : Usual("");
        case DBOI_EXPRESSION: return ok ? order.KeyExpression() : Usual("");
        case DBOI_POSITION: {
          if (!ok) return Number(nRecNo);
          const int64_t pos = current ? order.KeyPosition() : OrderKeyNoToRecord(Number(r.number), Number(nRecNo));
          if (current && r.value.IsNumeric()) OrderKeyGoTo(r.value);
          return Number(pos);
        }
        case DBOI_RECNO: return Number(nRecNo);
        case DBOI_NAME: {
          if (!ok) return Usual("");
          const Usual old = order.Name();
          if (r.value.IsString()) order.SetName(r.value);
          return old;
        }
        case DBOI_NUMBER: return Number(nOrder);
        case DBOI_BAGNAME:
        case DBOI_BAGEXT:
        case DBOI_FULLPATH: return Usual("");
        case DBOI_FILEHANDLE: return Usual::Ptr(nullptr);
        case DBOI_ISDESC: return Usual(ok && order.Descending());
        case DBOI_ISCOND: return Usual(ok && !order.HasFor());
        case DBOI_KEYTYPE: {
          if (!ok) return Usual("U");
          const char letter = ValTypeLetter(Eval(order.KeyBlock(), Self()));
          return Usual(std::string(1, letter));
        }
        case DBOI_KEYSIZE: return Usual(ok ? KeySize(Eval(order.KeyBlock(), Self())) : 0);
        case DBOI_KEYCOUNT: return ok ? KeyCountOf(order) : Number(nLastRec);
        case DBOI_SETCODEBLOCK: return ok ? order.KeyBlock() : MakeBlock([](Args) { return Usual(); });
        case DBOI_KEYDEC: return Usual(ok ? KeyDecimals(Eval(order.KeyBlock(), Self())) : 0);
        case DBOI_HPLOCKING:
        case DBOI_UNIQUE:
        case DBOI_CUSTOM: return Usual(false);
        case DBOI_LOCKOFFSET: return Usual(0);
        case DBOI_KEYVAL: return ok ? Eval(order.KeyBlock(), Self()) : Usual();
        case DBOI_SCOPETOP:
        case DBOI_SCOPEBOTTOM: {
          if (!ok) return Usual();
          const bool top = r.kind == DBOI_SCOPETOP;
          const Usual old = top ? order.TopScope() : order.BottomScope();
          if (r.hasValue) SetScope(order, top, r.value);
          return old;
        }
        case DBOI_SCOPETOPCLEAR:
        case DBOI_SCOPEBOTTOMCLEAR: {
          InfoRequest clear;
          clear.kind = r.kind == DBOI_SCOPETOPCLEAR ? DBOI_SCOPETOP : DBOI_SCOPEBOTTOM;
          clear.number = nOrder;
          clear.hasValue = true;
          return answer(clear);
        }
        case DBOI_ORDERCOUNT: return Number(nOrderCount);
        case DBOI_KEYCOUNTRAW: return ok ? Number(static_cast<int64_t>(order.KeyCount())) : Number(nLastRec);
        default: return Usual();
      }
    };
    return answer(request);
  });
}

// Stores a scope of `order` after consent and a commit, then goes to the top
// of the current order, which applies its scopes.
void qArrayServer::SetScope(const Order& order, bool top, const Usual& value) {
  if (!IsConsent(Notify(NotifyIntentToMove))) return;
  Commit();
  if (top) {
    order.SetTopScope(value);
  } else {
    order.SetBottomScope(value);
  }
  {
    array_server::Suspension quiet(*this);
    dd_GoTop();
  }
  Notify(NotifyFileChange);
}

// The key count of a valid order: the span of key positions between the
// first and the last record the current order shows (scopes, a selection);
// nKeyCount when the current order has no scope.
Usual qArrayServer::KeyCountOf(const Order& order) {
  const Order current = CurrentOrder();
  const auto position = [this] {
    const Order now = CurrentOrder();
    return now.Valid() ? now.KeyPosition() : static_cast<int64_t>(nRecNo);
  };
  if (!IsEmpty(oSelection)) {
    const Usual value = IVarGet(oSelection, Symbol("SelectionValue"));
    const Usual saved = RecordSave();
    int64_t count = 0;
    if (dd_Seek(value, Usual(true), Usual())) {
      const int64_t first = position();
      dd_Seek(value, Usual(false), Usual(true));
      const int64_t last = position();
      if (last >= first) count = last - first + 1;
    }
    RecordRestore(saved);
    return Number(count);
  }
  if (!current.Valid() || (!current.HasTopScope() && !current.HasBottomScope()))
    return Number(static_cast<int64_t>(order.KeyCount()));
  const Usual saved = RecordSave();
  int64_t count = 0;
  dd_GoTop();
  if (!lEof) {
    const int64_t first = position();
    dd_GoBottom();
    const int64_t last = position();
    if (last >= first) count = last - first + 1;
  }
  RecordRestore(saved);
  return Number(count);
}

Usual qArrayServer::OrderKeyCount(const Usual& uOrder) {
  std::array<Usual, 3> args{Usual(DBOI_KEYCOUNT), Usual(), uOrder};
  return OrderInfo(Args(args.data(), 3));
}

Usual qArrayServer::OrderKeyNo(const Usual& uOrder) {
  std::array<Usual, 3> args{Usual(DBOI_POSITION), Usual(), uOrder};
  return OrderInfo(Args(args.data(), 3));
}

Usual qArrayServer::SetOrderKeyNo(const Usual& nKeyNo) {
  std::array<Usual, 4> args{Usual(DBOI_POSITION), Usual(), Number(nOrder), nKeyNo};
  OrderInfo(Args(args.data(), 4));
  return nKeyNo;
}

Usual qArrayServer::OrderKeyVal() {
  std::array<Usual, 1> args{Usual(DBOI_KEYVAL)};
  return OrderInfo(Args(args.data(), 1));
}

bool qArrayServer::OrderKeyGoTo(const Usual& nKeyNo) {
  const Order order = CurrentOrder();
  if (!order.Valid()) return false;
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  const int64_t n = nKeyNo.IsNumeric() ? ToInteger(nKeyNo) : 0;
  const int64_t count = static_cast<int64_t>(order.KeyCount());
  if (n >= 1 && n <= count) return GoTo(Number(order.Keys().RecNoAt(static_cast<size_t>(n))));
  {
    array_server::Suspension quiet(*this);
    if (n < 1) {
      GoTop();
    } else {
      GoBottom();
    }
  }
  Skip(Usual(n < 1 ? -1 : 1));
  return true;
}

int32_t qArrayServer::OrderKeyNoToRecord(const Usual& nOrder, const Usual& nRecNo) {
  const int64_t number = OrderNumber(*this, nOrder, true);
  if (number < 1 || number > nOrderCount || !nRecNo.IsNumeric()) return 0;
  const Order order = OrderAt(static_cast<uint32_t>(number));
  if (!order.Valid()) return 0;
  const double rec = nRecNo.AsDouble();
  if (!(rec >= 1 && rec <= KeyList::kMaxRecNo) || rec != static_cast<double>(static_cast<int64_t>(rec))) return 0;
  return static_cast<int32_t>(order.Keys().PositionOf(static_cast<uint32_t>(rec)));
}

// ---- Key upkeep ----

namespace {

// A record number parameter: 1..KeyList::kMaxRecNo, or 0.
uint32_t RecordNumber(const Usual& nRecNo) {
  if (!nRecNo.IsNumeric()) return 0;
  const int64_t n = ToInteger(nRecNo);
  return n >= 1 && n <= KeyList::kMaxRecNo ? static_cast<uint32_t>(n) : 0;
}

}  // namespace

bool qArrayServer::OrderKeyAdd(Args args) {
  const int64_t number = OrderNumber(*this, args[0], true);
  const uint32_t order = number >= 1 && number <= nOrderCount ? static_cast<uint32_t>(number) : 0;
  return AddKeyEntry(order, args[1], RecordNumber(args[2]), IsTrue(args[3]));
}

bool qArrayServer::OrderKeyDel(Args args) {
  const int64_t number = OrderNumber(*this, args[0], true);
  const uint32_t order = number >= 1 && number <= nOrderCount ? static_cast<uint32_t>(number) : 0;
  return DeleteKeyEntry(order, RecordNumber(args[1]), IsTrue(args[2]));
}

bool qArrayServer::AddKeyEntry(uint32_t number, const Usual& uKey, uint32_t rec, bool shift) {
  return AddKeyEntry(OrderAt(number), uKey, rec, shift);
}

bool qArrayServer::AddKeyEntry(const Order& order, const Usual& uKey, uint32_t rec, bool shift) {
  // Without renumbering or a FOR condition, a key that compares without
  // error with every key held goes in without a recover region: nothing on
  // the way can raise.
  if (!shift && order.Valid() && rec != 0 && rec <= KeyList::kMaxRecNo && !order.HasFor() &&
      order.Keys().InsertsQuietly(uKey)) {
    lErrorFlag = false;
    return order.Insert(uKey, rec);
  }
  return Guarded(kOrderKeyAdd, Usual(false),
                 [&]() -> Usual {
                   if (!order.Valid() || rec == 0) return Usual(false);
                   if (shift) order.ShiftRecordsFrom(rec, +1);
                   if (order.HasFor() && !IsTrue(Eval(order.ForBlock(), Self()))) return Usual(false);
                   return Usual(order.Insert(uKey, rec));
                 })
      .AsLogic();
}

bool qArrayServer::DeleteKeyEntry(uint32_t number, uint32_t rec, bool shift) {
  return DeleteKeyEntry(OrderAt(number), rec, shift);
}

bool qArrayServer::DeleteKeyEntry(const Order& order, uint32_t rec, bool shift) {
  if (!shift) {
    // Removing an entry compares nothing and cannot fail: no recover region.
    lErrorFlag = false;
    return order.Valid() && rec != 0 && order.Erase(rec);
  }
  return Guarded(kOrderKeyDel, Usual(false),
                 [&]() -> Usual {
                   if (!order.Valid() || rec == 0) return Usual(false);
                   const bool erased = order.Erase(rec);
                   if (rec < KeyList::kMaxRecNo) order.ShiftRecordsFrom(rec + 1, -1);
                   return Usual(erased);
                 })
      .AsLogic();
}

// ---- Scopes ----

Usual qArrayServer::OrderScope(Args args) {
  const Usual nScope = args[0], uValue = args[1];
  const bool set = args.PCount() >= 2;
  return Guarded(kOrderScope, Usual(), [&]() -> Usual {
    if (!nScope.IsNumeric()) return Usual();
    const int64_t which = ToInteger(nScope);
    if (which != 0 && which != 1) return Usual();
    if (!set) {
      std::array<Usual, 1> clear{Usual(which == 0 ? DBOI_SCOPETOPCLEAR : DBOI_SCOPEBOTTOMCLEAR)};
      return OrderInfo(Args(clear.data(), 1));
    }
    std::array<Usual, 4> put{Usual(which == 0 ? DBOI_SCOPETOP : DBOI_SCOPEBOTTOM), Usual(), Usual(), uValue};
    return OrderInfo(Args(put.data(), 4));
  });
}

Usual qArrayServer::ClearOrderScope() {
  std::array<Usual, 2> top{Usual(0), Usual()};
  OrderScope(Args(top.data(), 2));
  std::array<Usual, 2> bottom{Usual(1), Usual()};
  OrderScope(Args(bottom.data(), 2));
  return Self();
}

Usual qArrayServer::OrderTopScope() {
  std::array<Usual, 1> args{Usual(DBOI_SCOPETOP)};
  return OrderInfo(Args(args.data(), 1));
}

Usual qArrayServer::SetOrderTopScope(const Usual& uValue) {
  std::array<Usual, 4> args{Usual(DBOI_SCOPETOP), Usual(), Usual(), uValue};
  OrderInfo(Args(args.data(), 4));
  return uValue;
}

Usual qArrayServer::OrderBottomScope() {
  std::array<Usual, 1> args{Usual(DBOI_SCOPEBOTTOM)};
  return OrderInfo(Args(args.data(), 1));
}

Usual qArrayServer::SetOrderBottomScope(const Usual& uValue) {
  std::array<Usual, 4> args{Usual(DBOI_SCOPEBOTTOM), Usual(), Usual(), uValue};
  OrderInfo(Args(args.data(), 4));
  return uValue;
}

// ---- Field writes' upkeep ----

Usual qArrayServer::OrderKeyValue(uint32_t order) { return OrderKeyValue(OrderAt(order)); }

Usual qArrayServer::OrderKeyValue(const Order& order) {
  // A key block that only reads fields gives the key it gave for the same
  // field values, without running.
  KeyMemo* memo = order.Valid() ? &order.Keys().Memo() : nullptr;
  if (memo && !memo->Prepare(order.KeyBlock(), *this, nFieldMode)) memo = nullptr;
  // Such a block runs no code that could change the server, so the values
  // it reads are these both before and after it runs.
  const Array* values = memo ? CurrentValues() : nullptr;
  if (memo) {
    if (const Usual* key = memo->Find(values)) {
      lErrorFlag = false;
      return *key;
    }
  }
  // OrderInfo(38, NIL, order) without the dispatcher: the same guarded
  // evaluation of the key block, recorded as ORDERINFO when it fails.
  Usual key = Guarded(kOrderInfo, Usual(), [&]() -> Usual {
    if (!order.Valid()) return Usual();
    const Usual block = order.KeyBlock();
    if (const DirectKey direct(block, *this); direct.Usable()) return direct.Read();
    return Eval(block, Self());
  });
  if (memo && !lErrorFlag) memo->Remember(values, key);
  return key;
}

Usual qArrayServer::KeyBeforeWrite() {
  if (const Order current = CurrentOrder(); current.Valid())
    if (const Usual* stored = current.Keys().List().KeyOf(nRecNo)) return *stored;
  return OrderKeyValue(nOrder);
}

void qArrayServer::UpdateOrderKeys(const Usual& oldKey) {
  if (nOrderCount == 0) return;  // nothing to bring up to date, no position to cache
  const Usual recNo = Number(nRecNo);
  Usual currentKey;
  bool currentKnown = false;
  for (uint32_t i = 1; i <= nOrderCount; ++i) {
    const Order o = OrderAt(i);
    const Usual key = OrderKeyValue(o);
    const bool computed = !lErrorFlag;
    if (i == nOrder) {
      currentKey = key;
      currentKnown = computed;
    }
    // A key that did not change keeps its entry where it is: deleting and
    // adding it again would put it back at the same place. The pair still
    // leaves lErrorFlag clear, as each of its calls does.
    if (computed && o.Valid() && !o.HasFor() && o.KeepEqualKey(nRecNo, key)) {
      lErrorFlag = false;
      continue;
    }
    DeleteKeyEntry(o, nRecNo, false);
    AddKeyEntry(o, key, nRecNo, false);
  }
  if (nOrder == 0) return;
  // The current order's key was computed above from the same values; it is
  // computed again only when that failed, which also settles lErrorFlag as
  // a second evaluation would.
  if (currentKnown)
    lErrorFlag = false;
  else
    currentKey = OrderKeyValue(nOrder);
  if (ExactEquals(currentKey, oldKey)) return;
  const int32_t position = OrderKeyNoToRecord(Number(nOrder), recNo);
  if (const Order current = CurrentOrder(); current.Valid()) current.SetKeyPosition(position);
}

}  // namespace qds
