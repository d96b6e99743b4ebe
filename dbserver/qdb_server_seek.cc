// qDBServer: Seek, Locate and their record-filter forms.
//
// The view of an order ({record number, key} pairs) is sorted in the order's
// direction, so the places a seek asks for (the first key not before the one
// sought, the first one past its matches) are found by halving: each is the
// boundary of a predicate that holds for a tail of the view. Deleted records
// are passed over from there while SetDeleted() is TRUE, as the record-filter
// navigation passes over them.
#include <string>

#include "arrayserver/selection_steps.h"
#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_server.h"
#include "dbserver/qdb_server_internal.h"
#include "host/framework/client_protocol.h"
#include "host/framework/method_adapter.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/operators.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"

namespace qds {

using qdb_server::FilterArea;
using qdb_server::Given;
using qdb_server::GoPhantom;
using qdb_server::ListPosition;

namespace {

const Symbol kSeek("Seek");
const Symbol kLocate("Locate");

bool Shown() { return !SetDeleted() || !VODBDeleted(); }

// The places a seek looks for in a view, in the order's direction.
class ViewSearch {
 public:
  ViewSearch(const Array& view, const Usual& key, bool descending)
      : view_(const_cast<Array*>(&view)), key_(key), descending_(descending) {}

  int64_t Length() const noexcept { return static_cast<int64_t>(view_->Size()); }
  const Usual& RecNoAt(int64_t p) const { return Item(p, 0); }
  const Usual& KeyAt(int64_t p) const { return Item(p, 1); }
  bool Matches(int64_t p) const { return Equals(KeyAt(p), key_); }
  // The key at p comes before the one sought (neither matches nor follows it).
  bool Before(int64_t p) const {
    return !Matches(p) && (descending_ ? OpGreater(KeyAt(p), key_) : OpLess(KeyAt(p), key_)).AsLogic();
  }
  // The key at p comes after every key that matches the one sought.
  bool Past(int64_t p) const {
    return !Matches(p) && (descending_ ? OpLess(KeyAt(p), key_) : OpGreater(KeyAt(p), key_)).AsLogic();
  }
  // The first position of the view's tail where `holds` is TRUE; 0 when none.
  template <class Holds>
  int64_t First(Holds&& holds) const {
    int64_t low = 1;
    int64_t high = Length() + 1;
    while (low < high) {
      const int64_t mid = low + (high - low) / 2;
      if (holds(mid)) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    return low > Length() ? 0 : low;
  }
  // Goes to the record at p, then on in `step`'s direction past the records
  // deleted while they are hidden. The position it stopped on, 0 when it ran
  // out (the record pointer is then on the last record tried).
  int64_t ShownFrom(int64_t p, int step) const {
    for (; p >= 1 && p <= Length(); p += step) {
      VODBGoto(RecNoAt(p));
      if (Shown()) return p;
    }
    return 0;
  }

 private:
  const Usual& Item(int64_t p, size_t i) const {
    static const Usual kNil;
    const Array* pair = view_->items[static_cast<size_t>(p - 1)].AsArray();
    return pair && pair->Size() > i ? pair->items[i] : kNil;
  }
  Ref<Array> view_;  // held: a comparison's error handler may drop the server's views
  Usual key_;
  bool descending_;
};

// A condition of RecordFilterLocate: NIL for one that always holds, a text
// compiled as a block of no parameters, any other value as it is.
Usual Condition(const Usual& value) {
  if (IsEmpty(value)) return Usual();
  if (value.IsString()) return Evaluate("{|| " + value.ToStdString() + "}");
  return value;
}

}  // namespace

// ---- The overrides ----

bool qDBServer::Seek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast) {
  if (InstalledFilter()) {
    return GuardedTest(kSeek, [&] {
      if (!Opened(kSeek) || !PrepareMove()) return false;
      const Usual soft = lSoftSeek.IsLogic() ? lSoftSeek : Usual(SetSoftSeek());
      const Usual last = lLast.IsLogic() ? lLast : Usual(false);
      nRecordFilterBofRecNo = RecNo();
      const bool found = RecordFilterSeek(uKey, soft, last, Usual(false), Usual(true));
      Notify(NotifyRecordChange);
      return found;
    });
  }
  if (oSelection.AsObject()) return SelectionSeek(uKey, lSoftSeek, lLast);
  return DBServer::Seek(uKey, lSoftSeek, lLast);
}

bool qDBServer::SelectionSeek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast) {
  return GuardedTest(kSeek, [&] {
    if (!Opened(kSeek) || !PrepareMove()) return false;
    const Usual selection = oSelection;
    bool found = false;
    {
      const FilterArea area(*this, Usual());
      const bool soft = lSoftSeek.IsLogic() ? lSoftSeek.AsLogic() : SetSoftSeek();
      found = dd_qdbSeek(uKey, soft, IsTrue(lLast));
      selection_steps::Update(selection);
      if (selection_steps::Status(selection) == -2) {
        GoPhantom();
        selection_steps::Update(selection);
        found = false;
      }
      if (!dd_ProcessConcurrency(Usual(false))) found = false;
    }
    Notify(NotifyRecordChange);
    return found;
  });
}

bool qDBServer::Locate(const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  if (InstalledFilter()) {
    return GuardedTest(kLocate, [&] {
      if (!Opened(kLocate) || !PrepareMove()) return false;
      nRecordFilterBofRecNo = RecNo();
      const bool found = RecordFilterLocate(uFor, uWhile, uScope, Usual(false), Usual(true));
      Notify(NotifyRecordChange);
      return found;
    });
  }
  if (oSelection.AsObject()) return SelectionLocate(uFor, uWhile, uScope);
  return DBServer::Locate(uFor, uWhile, uScope);
}

bool qDBServer::SelectionLocate(const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  return GuardedTest(kLocate, [&] {
    if (!Opened(kLocate) || !PrepareMove()) return false;
    const Usual selection = oSelection;
    Usual scope = uScope;
    // Searches that would start at the table's top start at the selection's.
    const bool fromTop =
        (uScope.IsLogic() && !uScope.AsLogic()) || (lScopeActive && uScopeWhile.IsNil() && !lScopeRest);
    if (fromTop) {
      const FilterArea area(*this, Usual());
      VODBSeek(selection_steps::Value(selection), false);
      scope = Usual(true);
    }
    // DBServer's Locate asks no one and tells no one: this move does both.
    SuspendNotification();
    bool found = DBServer::Locate(uFor, uWhile, scope);
    ResetNotification();
    if (found) {
      const FilterArea area(*this, Usual());
      selection_steps::Update(selection);
      const int32_t status = selection_steps::Status(selection);
      if (status == 1) found = false;  // beyond the selection; the record pointer stays
      if (status == -2) {
        found = false;
        GoPhantom();
        selection_steps::Update(selection);
        dd_ProcessConcurrency(Usual(false));
      }
    }
    Notify(NotifyRecordChange);
    return found;
  });
}

bool qDBServer::Opened(Symbol operation) {
  if (Used()) return true;
  RecordFailure(EG_NOTABLE, "qDBServer: the table is not open", operation);
  return false;
}

// ---- Inside the record filter ----

bool qDBServer::RecordFilterSeek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast, const Usual& lSelected,
                                 const Usual& lConcurrency) {
  bool found = false;
  {
    const FilterArea area(*this, lSelected);
    const uint32_t order = CurrentOrder();
    if (order == 0) {
      RecordFailure(EG_NOORDER, "qDBServer: a seek needs a controlling order", kSeek);
      return false;
    }
    const Array* view = OrderView(order);  // built in both modes, for later moves in mode 0
    const bool soft = IsTrue(lSoftSeek);
    const bool last = IsTrue(lLast);
    if (nRecordFilterMode == 1) {
      found = SeekHiding(uKey, soft, last);
    } else if (nRecordFilterMode == 0) {
      found = SeekListed(view, uKey, soft, last);
    }
  }
  if (Given(lConcurrency) && !dd_ProcessConcurrency(Usual(false))) return false;
  return found;
}

bool qDBServer::SeekListed(const Array* view, const Usual& key, bool soft, bool last) {
  if (!view || view->Size() == 0) {
    GoPhantom();
    return false;
  }
  const ViewSearch v(*view, key, dd_qdbOrderInfo(kOrderDescending).AsLogic());
  const bool hiding = SetDeleted();
  if (!last) {
    int64_t p = v.First([&v](int64_t i) { return !v.Before(i); });
    if (p > 0 && hiding) p = v.ShownFrom(p, 1);
    if (p == 0) {
      GoPhantom();
      return false;
    }
    const bool match = v.Matches(p);
    if (match || soft) {
      VODBGoto(v.RecNoAt(p));
    } else {
      GoPhantom();
    }
    return match;
  }
  // The last match is the record shown before the first one past the matches.
  int64_t p = v.First([&v](int64_t i) { return v.Past(i); });
  if (p > 0 && hiding) p = v.ShownFrom(p, 1);
  const int64_t past = p;
  int64_t candidate = 0;
  if (past == 0) {
    candidate = hiding ? v.ShownFrom(v.Length(), -1) : v.Length();
  } else if (past > 1) {
    candidate = hiding ? v.ShownFrom(past - 1, -1) : past - 1;
  }
  if (candidate > 0 && v.Matches(candidate)) {
    VODBGoto(v.RecNoAt(candidate));
    return true;
  }
  // No match: a soft seek stands on the first key past it, when there is one.
  if (soft && past > 0) {
    VODBGoto(v.RecNoAt(past));
  } else {
    GoPhantom();
  }
  return false;
}

bool qDBServer::SeekHiding(const Usual& key, bool soft, bool last) {
  VODBSeek(key, soft, last);
  if (VODBFailed()) {
    RecordAreaError(kSeek);
    return false;
  }
  const bool found = VODBFound();
  auto listed = [this] { return ListPosition(aRecordFilter, VODBRecno()) != 0; };
  auto passHidden = [&listed] {
    while (!VODBEof() && listed() && VODBSkip(1)) {
    }
  };
  if (VODBEof() || FilterEmpty() || !listed()) return found;
  if (last && found) {
    // The last match is hidden: the shown record before it may match too.
    const Usual lastMatch = Usual::Integer(VODBRecno());
    while (VODBSkip(-1) && !VODBBof()) {
      if (listed()) continue;
      if (Equals(dd_qdbOrderInfo(kOrderKeyValue), key)) return true;
      break;
    }
    if (!soft) {
      GoPhantom();
      return false;
    }
    VODBGoto(lastMatch);
  }
  VODBSkip(1);
  passHidden();
  if (VODBEof()) return false;
  if (!last && found && Equals(dd_qdbOrderInfo(kOrderKeyValue), key)) return true;
  if (!soft) GoPhantom();
  return false;
}

bool qDBServer::RecordFilterLocate(const Usual& uFor, const Usual& uWhile, const Usual& uScope, const Usual& lSelected,
                                   const Usual& lConcurrency) {
  bool found = false;
  {
    const FilterArea area(*this, lSelected);
    Usual forBlock;
    Usual whileBlock;
    int64_t next = 0;
    bool rest = false;
    if (uFor.IsNil() && uWhile.IsNil() && uScope.IsNil()) {
      if (lScopeActive) {
        forBlock = Condition(uScopeFor);
        whileBlock = Condition(uScopeWhile);
        rest = lScopeRest || !whileBlock.IsNil();
        next = nScopeNext;
      }
    } else {
      forBlock = Condition(uFor);
      whileBlock = Condition(uWhile);
      rest = !whileBlock.IsNil();
      if (uScope.IsNumeric()) {
        next = ToInteger(uScope);
      } else if (!uScope.IsNil()) {
        rest = IsTrue(uScope);
      }
    }
    auto answer = [this](const Usual& block) { return Eval(block, Self()); };
    if (rest) {
      RecordFilterSkip(Usual(1), Usual(true), Usual(false));
    } else {
      RecordFilterGoTop(Usual(true), Usual(false));
    }
    while (!VODBEof()) {
      if (!whileBlock.IsNil()) {
        const Usual goOn = answer(whileBlock);
        if (goOn.IsLogic() && !goOn.AsLogic()) break;
      }
      if (forBlock.IsNil() || IsTrue(answer(forBlock))) {
        found = true;
        break;
      }
      if (next != 0 && --next == 0) break;
      RecordFilterSkip(Usual(1), Usual(true), Usual(false));
    }
  }
  if (Given(lConcurrency) && !dd_ProcessConcurrency(Usual(false))) return false;
  return found;
}

// ---- Registration ----

void qDBServer::RegisterSeekMessages(ClassDescriptor& c) {
  // Seek and Locate override DBServer's virtual members, which its entries call.
  c.Method("RecordFilterSeek", &Adapt<&qDBServer::RecordFilterSeek>);
  c.Method("RecordFilterLocate", &Adapt<&qDBServer::RecordFilterLocate>);
}

}  // namespace qds
