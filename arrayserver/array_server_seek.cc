// qArrayServer: seek, locate, filter and evaluation over records.
//
// The key search. A seek answers what a scan of the current order's key list
// from its first entry answers: entries hidden by the deleted scope are
// passed over; keys before the top scope are passed over (the scan is then
// "out of scope"); the first key after the bottom scope ends it; of the
// entries inside the scope the filter hides some; among the visible ones the
// scan stops at the first key equal to the value (`=`, so under SetExact()
// FALSE a key that begins with a string value matches) or, with lLast, at
// the last of the run of visible matches; a key past the value ends it, the
// server staying there with a soft seek and going to the phantom record
// without one. Running off the end goes to the phantom record.
//
// A soft seek that runs past every key inside the scope while a bottom
// scope is set lands on the last visible record inside the scope (the
// phantom record when there is none). That is where GoBottom, which
// soft-seeks the bottom scope with lLast, must end, and the span the key
// count measures.
//
// The scan is not walked entry by entry. When every key and the value (and
// the scopes) are of one orderable kind, the search jumps in the B+ tree:
// the head before the top scope and the tail after the bottom scope are
// bounds, and between them only entries that can end the scan (a match or a
// key past the value, found with KeyList::NextSeekStop) are looked at, plus
// the hidden ones among them. So the filter is evaluated only on entries
// that could match or end the scan, and a seek costs O(log n) plus the
// hidden entries it steps over. Keys of mixed kinds take the entry-by-entry
// scan, whose comparisons raise the host's operator error as the literal
// scan would.
#include <array>
#include <string>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "arrayserver/selection_steps.h"
#include "host/framework/method_adapter.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/operators.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

const Symbol kSeek("SEEK");
const Symbol kLocate("LOCATE");
const Symbol kSetFilter("SETFILTER");
const Symbol kEvalSym("__EVAL");

const Usual& AlwaysTrue() {
  static const Usual block = MakeBlock([](Args) { return Usual(true); });
  return block;
}

// Where a search ends: an entry (its record and position) or the phantom
// record.
struct Landing {
  bool phantom = true;
  uint32_t recno = 0;
  size_t pos = 0;
};

class KeySearch {
 public:
  KeySearch(qArrayServer& server, const Order& order, const Usual& value, bool soft, bool last)
      : s_(server),
        order_(order),
        keys_(order.Keys()),
        value_(value),
        soft_(soft),
        last_(last),
        showDeleted_(server.IsDeletedInScope()) {}

  // Runs the search; answers whether a match was found. landing() tells
  // where the server goes.
  bool Run() {
    const KeyKind kind = keys_.UniformKind();
    const bool fast = kind != KeyKind::kOther && KindOfKey(value_) == kind &&
                      (!order_.HasTopScope() || KindOfKey(order_.TopScope()) == kind) &&
                      (!order_.HasBottomScope() || KindOfKey(order_.BottomScope()) == kind);
    return fast ? Jumping() : Scanning();
  }

  const Landing& landing() const noexcept { return landing_; }

 private:
  bool Hidden(uint32_t rec) const { return !showDeleted_ && s_.IsDeletedRecord(rec); }

  // Positions the server on the record and asks the filter.
  bool FilterPasses(uint32_t rec) {
    s_.nRecNo = rec;
    if (!s_.HasFilter()) return true;
    s_.dd_UpdateRelations(array_server::SynchronizeMode());
    return s_.FilterPasses();
  }

  // Landing is the search's last step, so the position stays that of the
  // record (0, the phantom record, when the list has shrunk below it).
  void Land(size_t pos) {
    landing_.phantom = false;
    landing_.recno = keys_.RecNoAt(pos);
    landing_.pos = landing_.recno != 0 ? pos : 0;
  }
  void Phantom() { landing_.phantom = true; }

  // The last visible entry inside the scope at or before `from`; the
  // phantom record when an entry before the top scope, or the start of the
  // list, comes first.
  void LandBack(size_t from) {
    for (size_t j = from; j >= 1; --j) {
      const uint32_t rec = keys_.RecNoAt(j);
      if (rec == 0 || Hidden(rec)) continue;
      const Usual key = keys_.KeyAt(j);
      if (order_.BeforeTop(key)) break;
      if (order_.AfterBottom(key)) continue;
      if (!FilterPasses(rec)) continue;
      Land(j);
      return;
    }
    Phantom();
  }

  // The scan ended at the first key after the bottom scope, at `pos`.
  void AtScopeEnd(size_t pos, bool inScope) {
    if (last_ && found_) {
      Land(lastMatch_);
    } else if (!soft_ || !inScope) {
      Phantom();
    } else {
      LandBack(pos - 1);
    }
  }

  // The scan ran past the last entry.
  void AtListEnd(size_t count, bool inScope) {
    if (last_ && found_) {
      Land(lastMatch_);
    } else if (soft_ && order_.HasBottomScope() && inScope) {
      LandBack(count);
    } else {
      Phantom();
    }
  }

  // Entry by entry, comparing with the host operators.
  bool Scanning() {
    const size_t count = keys_.Count();
    const bool descending = order_.Descending();
    bool inScope = false;
    for (size_t i = 1; i <= count && i <= keys_.Count(); ++i) {
      const uint32_t rec = keys_.RecNoAt(i);
      const Usual key = keys_.KeyAt(i);
      s_.nRecNo = rec;
      if (Hidden(rec)) continue;
      if (order_.BeforeTop(key)) {
        inScope = false;
        continue;
      }
      if (order_.AfterBottom(key)) {
        AtScopeEnd(i, inScope);
        return found_;
      }
      inScope = true;
      if (!FilterPasses(rec)) continue;
      if (IsTrue(OpEqual(key, value_))) {
        found_ = true;
        lastMatch_ = i;
        if (!last_ || i == count) {
          Land(i);
          return true;
        }
        continue;
      }
      if (IsTrue(descending ? OpLess(key, value_) : OpGreater(key, value_))) {
        if (last_ && found_) {
          Land(lastMatch_);
        } else if (!soft_) {
          Phantom();
        } else {
          Land(i);
        }
        return found_;
      }
    }
    AtListEnd(keys_.Count(), inScope);
    return found_;
  }

  // The same answer, jumping over entries that cannot end the scan.
  bool Jumping() {
    const KeyList& list = keys_.List();
    const bool exact = SetExact();
    const size_t count = list.Count();
    const size_t top = order_.HasTopScope() ? list.LowerBound(order_.TopScope()) : 1;
    const size_t bottom = order_.HasBottomScope() ? list.UpperBound(order_.BottomScope()) : count + 1;
    size_t p = top;
    while (p <= keys_.Count()) {
      const OrderKeys::SeekStop stop = p < bottom ? keys_.NextSeekStop(p, value_, exact) : OrderKeys::SeekStop{p, {}};
      const size_t q = p >= bottom ? p : std::min(stop.pos, bottom);
      if (q > keys_.Count()) break;
      const uint32_t rec = keys_.RecNoAt(q);
      if (Hidden(rec)) {
        p = q + 1;
        continue;
      }
      if (q >= bottom) {
        // LandBack settles whether an entry inside the scope was seen.
        AtScopeEnd(q, true);
        return found_;
      }
      if (!FilterPasses(rec)) {
        p = q + 1;
        continue;
      }
      // A filter may have changed the list: the stop's entry is tested anew.
      const SeekTest test = q == stop.pos && !s_.HasFilter() ? stop.test : keys_.TestForSeek(q, value_, exact);
      if (test == SeekTest::kMatch) {
        found_ = true;
        lastMatch_ = q;
        if (!last_) {
          Land(q);
          return true;
        }
        // The last visible entry of the run of matches that starts here.
        const size_t end = std::min(list.MatchRunEnd(q, value_, exact), bottom);
        for (size_t j = end - 1; j > q; --j) {
          const uint32_t r = keys_.RecNoAt(j);
          if (!Hidden(r) && FilterPasses(r)) {
            lastMatch_ = j;
            break;
          }
        }
        p = end;
        continue;
      }
      if (test == SeekTest::kBeyond) {
        if (last_ && found_) {
          Land(lastMatch_);
        } else if (!soft_) {
          Phantom();
        } else {
          Land(q);
        }
        return found_;
      }
      p = q + 1;
    }
    AtListEnd(keys_.Count(), true);
    return found_;
  }

  qArrayServer& s_;
  const Order& order_;
  const OrderKeys& keys_;
  const Usual value_;
  const bool soft_;
  const bool last_;
  const bool showDeleted_;
  bool found_ = false;
  size_t lastMatch_ = 0;
  Landing landing_;
};

// "{|Server| " + text + "}" (or "{|Server|" + text + "}") compiled.
Usual ServerBlock(std::string_view text, bool blank = true) {
  return Evaluate(std::string(blank ? "{|Server| " : "{|Server|") + std::string(text) + "}");
}

using selection_steps::Status;
using selection_steps::Update;

}  // namespace

void qArrayServer::RegisterSeekMessages(ClassDescriptor& c) {
  c.Method("Seek", &Adapt<&qArrayServer::Seek>,
           {"Seek(uKey [, lSoftSeek [, lLast]])", "goes to the first (or last) record with the key; TRUE when found"});
  c.Method("__Seek", &Adapt<&qArrayServer::dd_Seek>);
  c.Method("Locate", &Adapt<&qArrayServer::Locate>,
           {"Locate([uFor [, uWhile [, uScope]]])", "goes to the next record that meets a condition"});
  c.Method("__Locate", &Adapt<&qArrayServer::dd_Locate>);
  c.Method("SetFilter", &Adapt<&qArrayServer::SetFilter>,
           {"SetFilter(uFilter)", "shows only the records a block or text accepts"});
  c.Method("ClearFilter", &Adapt<&qArrayServer::ClearFilter>, {"ClearFilter()", "removes the filter"});
  c.Method(
      "Eval", &Adapt<&qArrayServer::EvalRecords>,
      {"Eval(bBlock [, uFor [, uWhile [, uScope]]])", "evaluates a block for each record that meets the conditions"});
  c.Method("__Eval", &Adapt<&qArrayServer::dd_Eval>);
}

// ---- Seek ----

bool qArrayServer::dd_Seek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast) {
  const Order order = CurrentOrder();
  if (!order.Valid()) return false;
  const bool soft = lSoftSeek.IsNil() ? SetSoftSeek() : IsTrue(lSoftSeek);
  const bool last = IsTrue(lLast);
  lEof = false;
  lBof = false;
  KeySearch search(*this, order, uKey, soft, last);
  const bool found = search.Run();
  const Landing& landing = search.landing();
  const size_t pos = landing.phantom ? 0 : landing.pos;
  if (pos == 0) {
    order.SetKeyPosition(static_cast<int64_t>(order.KeyCount()) + 1);
    nRecNo = nLastRec + 1;
    lEof = true;
  } else {
    order.SetKeyPosition(static_cast<int64_t>(pos));
    nRecNo = landing.recno;
  }
  return found;
}

bool qArrayServer::Seek(const Usual& uKey, const Usual& lSoftSeek, const Usual& lLast) {
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  return Guarded(kSeek, Usual(false),
                 [&] {
                   bool found = dd_Seek(uKey, lSoftSeek, lLast);
                   if (!IsEmpty(oSelection)) {
                     const Usual selection = oSelection;
                     Update(selection);
                     if (Status(selection) == -2) {
                       // The record reached lies outside the selection.
                       nRecNo = nLastRec + 1;
                       lEof = true;
                       if (const Order order = CurrentOrder(); order.Valid()) {
                         order.SetKeyPosition(static_cast<int64_t>(order.KeyCount()) + 1);
                         if (order.KeyCount() == 0) lBof = true;
                       } else if (nLastRec == 0) {
                         lBof = true;
                       }
                       Update(selection);
                       found = false;
                     }
                   }
                   Notify(NotifyRecordChange);
                   return Usual(found);
                 })
      .AsLogic();
}

// ---- Locate ----

namespace {

// __Locate's work; `testFirst` searches from the current record itself
// instead of the one after it in rest mode.
bool LocateFrom(qArrayServer& s, const Usual& uFor, const Usual& uWhile, const Usual& uScope, bool testFirst) {
  Usual forBlock = uFor.IsNil() ? AlwaysTrue() : (uFor.IsString() ? ServerBlock(uFor.AsString(), false) : uFor);
  bool rest = false;
  Usual whileBlock;
  if (uWhile.IsNil()) {
    whileBlock = AlwaysTrue();
  } else {
    whileBlock = uWhile.IsString() ? ServerBlock(uWhile.AsString(), false) : uWhile;
    rest = true;
  }
  Usual count;
  if (uScope.IsNumeric()) {
    count = uScope;
  } else if (!uScope.IsNil()) {
    rest = IsTrue(uScope);
  }
  if (rest && !testFirst) s.dd_Skip(Usual(1));
  std::array<Usual, 7> args{AlwaysTrue(), forBlock, whileBlock, count, Usual(rest), Usual(true), Usual(false)};
  s.dd_Eval(Args(args.data(), 7));
  return !s.EoF();
}

}  // namespace

bool qArrayServer::dd_Locate(const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  return LocateFrom(*this, uFor, uWhile, uScope, false);
}

bool qArrayServer::Locate(const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  return Guarded(kLocate, Usual(false),
                 [&] {
                   bool found;
                   if (IsEmpty(oSelection)) {
                     found = dd_Locate(uFor, uWhile, uScope);
                   } else {
                     const Usual selection = oSelection;
                     if (uScope.IsLogic() && !uScope.AsLogic()) {
                       // The whole selection: from its first record, which is
                       // tested too (rest mode would begin after it).
                       dd_Seek(selection_steps::Value(selection), Usual(false), Usual());
                       found = LocateFrom(*this, uFor, uWhile, Usual(true), true);
                     } else {
                       found = dd_Locate(uFor, uWhile, uScope);
                     }
                     if (found) {
                       Update(selection);
                       const int32_t status = Status(selection);
                       if (status == 1) {
                         found = false;
                       } else if (status == -2) {
                         found = false;
                         dd_GoBottom();
                         dd_Skip(Usual(1));
                         Update(selection);
                       }
                     }
                   }
                   Notify(NotifyRecordChange);
                   return Usual(found);
                 })
      .AsLogic();
}

// ---- Filter ----

bool qArrayServer::SetFilter(Args args) {
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  lErrorFlag = false;
  Ref<Object> keep(this);
  bool result = false;
  Usual recovered;
  const bool ok = Recover(
      [&] {
        if (HasFilter()) ClearFilter();
        for (size_t i = 0; i < 2; ++i) {
          const Usual u = args[i];
          if (u.IsString()) {
            cFilter = u;
          } else if (u.IsCodeBlock()) {
            uFilterBlock = u;
          } else if (u.IsObject() && u.AsObject()) {
            uFilterBlock = u;
            if (Usual expression = array_server::QCodeBlockText(u); expression.IsString()) cFilter = expression;
          }
        }
        if (IsEmpty(uFilterBlock) && !IsEmpty(cFilter)) uFilterBlock = ServerBlock(cFilter.AsString());
        aFilterArgs = NewArray({args[2], args[3], args[4], args[5], args[6]});
        {
          array_server::Suspension quiet(*this);
          result = GoTop();
        }
        Notify(NotifyFileChange);
      },
      &recovered);
  if (ok) return result;
  // A filter that failed to install is no filter.
  cFilter = Usual("");
  uFilterBlock = Usual();
  ReportError(recovered, kSetFilter);
  return false;
}

bool qArrayServer::ClearFilter() {
  if (!HasFilter()) return false;
  cFilter = Usual("");
  uFilterBlock = Usual();
  {
    array_server::Suspension quiet(*this);
    GoTop();
  }
  Notify(NotifyFileChange);
  return true;
}

Usual qArrayServer::SetFilterText(const Usual& uFilter) {
  SetFilter(Args(&uFilter, 1));
  return uFilter;
}

// ---- Evaluation ----

bool qArrayServer::dd_Eval(Args args) {
  const Usual uBlock = args[0], uFor = args[1], uWhile = args[2], nNext = args[3];
  const bool rest = IsTrue(args[4]);
  const bool stopAfterFirst = IsTrue(args[5]);
  const bool restore = args[6].IsNil() || IsTrue(args[6]);
  Ref<Object> keep(this);
  array_server::Suspension quiet(*this);
  const Usual saved(RecNo());
  lErrorFlag = false;
  bool result = true;
  Usual recovered;
  const bool ok = Recover(
      [&] {
        const Usual self = Self();
        if (!rest) GoTop();
        int64_t left = nNext.IsNumeric() ? array_server::RecordCount(nNext) : 0;
        const bool counted = left != 0;
        while (!EoF()) {
          if (!uWhile.IsNil() && !IsTrue(Eval(uWhile, self))) break;
          if (uFor.IsNil() || IsTrue(Eval(uFor, self))) {
            if (!uBlock.IsNil()) {
              const Usual r = Eval(uBlock, self);
              if (r.IsLogic()) {
                result = result && r.AsLogic();
                if (!result) break;
              }
            }
            if (stopAfterFirst) break;
          }
          if (counted && --left == 0) break;
          // A Skip that fails (a scope that cannot be compared, say) leaves
          // the record where it was: going on would never reach the end.
          if (!Skip(Usual(1)) && lErrorFlag) {
            result = false;
            break;
          }
        }
      },
      &recovered);
  if (!ok) {
    ReportError(recovered, kEvalSym);
    result = false;
  }
  if (restore) {
    const bool failed = !ok;
    const Usual error = oErrInfo;
    SetRecNo(saved);
    // The move back is a guarded operation of its own: keep the loop's error.
    if (failed) {
      lErrorFlag = true;
      oErrInfo = error;
    }
  }
  return result;
}

bool qArrayServer::EvalRecords(const Usual& uBlock, const Usual& uFor, const Usual& uWhile, const Usual& uScope) {
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  // Texts compile outside any guarded region: one that does not compile
  // raises to the caller.
  const Usual block = uBlock.IsString() ? ServerBlock(uBlock.AsString()) : uBlock;
  const Usual forBlock = uFor.IsString() ? ServerBlock(uFor.AsString()) : uFor;
  const Usual whileBlock = uWhile.IsString() ? ServerBlock(uWhile.AsString()) : uWhile;
  Usual count;
  bool rest = false;
  if (uScope.IsNumeric()) {
    count = uScope;
  } else if (!uScope.IsNil()) {
    rest = IsTrue(uScope);
  }
  std::array<Usual, 7> args{block, forBlock, whileBlock, count, Usual(rest), Usual(), Usual()};
  const bool result = dd_Eval(Args(args.data(), 7));
  Notify(NotifyFileChange);
  return result;
}

}  // namespace qds
