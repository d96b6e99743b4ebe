// qDBServer: GoTop, GoBottom, Skip, GoTo, BoF, EoF, RecCount, LastRec and
// the record-filter moves and count.
//
// A move chooses its branch: the record filter when one is installed, the
// selection when the server is a selective child, DBServer otherwise. The
// first two ask consent, write the held edits and notify themselves, inside
// a guarded region as DBServer's moves do.
#include <algorithm>

#include "arrayserver/selection_steps.h"
#include "arrayserver/value_step.h"
#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_server.h"
#include "dbserver/qdb_server_internal.h"
#include "host/framework/client_protocol.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"

namespace qds {

using qdb_server::FilterArea;
using qdb_server::Given;
using qdb_server::GoPhantom;
using qdb_server::Sequence;
using qdb_server::Suspended;
using qdb_server::WithConcurrency;

namespace {

// Moves the record pointer and answers position and count questions for a server that may show
// only part of its table. A move runs its branch inside a shared frame that asks consent, moves
// and then notifies. Under a record filter, mode 0 works on positions in a sequence of record
// numbers, while mode 1 walks the table and steps over the listed records. Position indexes, the
// cursor of the last landing and the remembered BoF record stay on the server between moves, so
// code that jumps or edits a list has to reset what it makes stale.
const Symbol kGoTop("GoTop");
const Symbol kGoBottom("GoBottom");
const Symbol kSkip("Skip");
const Symbol kGoTo("GoTo");

constexpr int kInfoAppended = 6005;
constexpr int kInfoAppendCount = 6007;

}  // namespace

// ---- The sequence of mode 0 ----

Usual qdb_server::Sequence::RecNoAt(int64_t p) const {
  // Positions count from 1 and are not checked here, so the caller has to keep p within 1 and
  // Length().
  const Usual& e = list_->items[static_cast<size_t>(p - 1)];
  if (!pairs_) return e;
  const Array* pair = e.AsArray();
  return pair && pair->Size() != 0 ? pair->items[0] : Usual();
}

int64_t qdb_server::Sequence::PositionOf(uint32_t recNo) const { return positions_->Find(list_, pairs_, recNo); }

int64_t qdb_server::Sequence::CurrentPosition() const {
  // The phantom record has a number too, so end of file is tested before the lookup.
  if (VODBEof()) return Length() + 1;
  return PositionOf(VODBRecno());
}

Sequence qDBServer::CurrentSequence() {
  const uint32_t order = CurrentOrder();
  // Order 0 means natural order, where the list itself is the sequence and its entries are plain
  // numbers.
  return order == 0 ? Sequence(FilterList(), false, listPositions_) : ViewSequence(order);
}

Sequence qDBServer::ViewSequence(uint32_t order) {
  const Array* view = OrderView(order);
  // The order must be at least 1, since its index sits in slot order - 1. Growing the vector can
  // move its elements, and a Sequence points at one of them, so fetch a new Sequence rather than
  // keep one across a call for a higher order.
  if (viewPositions_.size() < order) viewPositions_.resize(order);
  return Sequence(view, true, viewPositions_[order - 1]);
}

bool qDBServer::Listed(uint32_t recNo) { return listPositions_.Find(FilterList(), false, recNo) != 0; }

void qDBServer::ForgetPositions() noexcept {
  listPositions_.Forget();
  for (auto& positions : viewPositions_) positions.Forget();
}

namespace {

// The frame of the record-filter and selection branches: consent and the
// held edits, `move`, then the notice when it succeeded.
template <class Move, class Notice>
bool FilteredMove(qDBServer& server, Symbol operation, Move&& move, Notice&& notice) {
  // A refused consent, an edit that can't be written or a failed move ends here with FALSE and no
  // notice.
  return server.GuardedTest(operation, [&] {
    if (!server.PrepareMove()) return false;
    if (!move()) return false;
    notice();
    return true;
  });
}

// The record-filter branch: the BoF record is the one the move starts from.
// The area is selected once for the reading and the move (which find it
// selected), and the previous selection is back before the notice.
template <class Move, class Notice>
bool RecordFilterMove(qDBServer& server, Symbol operation, Move&& move, Notice&& notice) {
  return FilteredMove(
      server, operation,
      [&] {
        const FilterArea area(server, Usual());
        // Read after consent and the flush but before the move. A move that gets nowhere leaves
        // RecNo equal to this number, which is how BoF recognises the top.
        server.nRecordFilterBofRecNo = server.RecNo();
        return move();
      },
      notice);
}

// A block's answer as a move's result: its LOGIC, TRUE for anything else.
bool BlockResult(const Usual& answer) noexcept { return !answer.IsLogic() || answer.AsLogic(); }

// A numeric argument of a move, or FALSE with EG_ARG recorded.
bool NumericArgument(qDBServer& server, const Usual& value, Symbol operation, const char* description) {
  if (value.IsNumeric()) return true;
  server.ClearError();
  server.RecordFailure(EG_ARG, description, operation);
  return false;
}

}  // namespace

// ---- The moving overrides ----
//
// Branches in their order of precedence: the record filter, the navigation
// block (GoTop, GoBottom, Skip), the selection, DBServer.

bool qDBServer::GoTop() { return GoToEnd(true); }

bool qDBServer::GoBottom() { return GoToEnd(false); }

// GoTop and GoBottom share this body; only the block, the end that is sought and the notice
// differ.
bool qDBServer::GoToEnd(bool top) {
  const Symbol operation = top ? kGoTop : kGoBottom;
  auto notice = [this, top] { Notify(top ? NotifyGoTop : NotifyGoBottom); };
  if (InstalledFilter()) {
    return RecordFilterMove(
        *this, operation,
        [this, top] {
          return top ? RecordFilterGoTop(Usual(false), Usual(true)) : RecordFilterGoBottom(Usual(false), Usual(true));
        },
        notice);
  }
  // The copy keeps the block alive while it runs, even if it assigns a new one to the server.
  const Usual block = top ? uGoTopBlock : uGoBottomBlock;
  if (!IsEmpty(block)) {
    return FilteredMove(
        *this, operation,
        [this, &block] { return BlockMove([this, &block] { return BlockResult(Eval(block, Self())); }); }, notice);
  }
  if (oSelection.AsObject()) {
    return FilteredMove(
        *this, operation,
        [this, top] {
          const Usual selection = oSelection;
          bool found = false;
          {
            // The inner scope puts the previous work area back before the concurrency step and the
            // notice.
            const FilterArea area(*this, Usual());
            found = dd_qdbSeek(selection_steps::Value(selection), false, !top);
            selection_steps::Update(selection);
          }
          // The bottom is the last record of the key, found or not.
          return dd_ProcessConcurrency(Usual(false)) && (found || !top);
        },
        notice);
  }
  return top ? DBServer::GoTop() : DBServer::GoBottom();
}

bool qDBServer::Skip(const Usual& nRecords) {
  const Usual count = nRecords.IsNil() ? Usual(1) : nRecords;
  // Only the branches handled here need a checked number; DBServer::Skip gets the caller's
  // argument unchanged, NIL included.
  const bool own = InstalledFilter() || !IsEmpty(uSkipBlock) || oSelection.AsObject();
  if (own && !NumericArgument(*this, count, kSkip, "qDBServer: Skip needs a number of records")) return false;
  auto notice = [this, &count] { Notify(NotifyRecordChange, count); };
  if (InstalledFilter()) {
    return RecordFilterMove(
        *this, kSkip, [this, &count] { return RecordFilterSkip(count, Usual(false), Usual(true)); }, notice);
  }
  if (!IsEmpty(uSkipBlock)) {
    return FilteredMove(
        *this, kSkip,
        [this, &count] { return BlockMove([this, &count] { return BlockSkip(db_server::RecordCount(count)); }); },
        notice);
  }
  if (oSelection.AsObject()) {
    return FilteredMove(
        *this, kSkip, [this, &count] { return SelectionSkip(db_server::RecordCount(count)); }, notice);
  }
  return DBServer::Skip(nRecords);
}

// Runs a navigation block with notifications suspended, so that moves the block makes through this
// server don't send notices of their own; FilteredMove sends one afterwards. The BoF flag is
// cleared first because only a backward BlockSkip sets it again. The concurrency step runs even
// when the move failed, and either one can make the result FALSE.
template <class Move>
bool qDBServer::BlockMove(Move&& move) {
  lSkipBlockBof = false;
  const Suspended suspended(*this);
  const FilterArea area(*this, Usual());
  const bool ok = move();
  return dd_ProcessConcurrency(Usual(false)) && ok;
}

// Calls the block once for each record, with 1 or -1, until the count is used up, the block
// answers FALSE or the table ends. An answer that is not a LOGIC counts as success. A count of 0
// is passed on in a single call.
bool qDBServer::BlockSkip(int64_t n) {
  const Usual block = uSkipBlock;
  if (n == 0) return BlockResult(Eval(block, Self(), Usual(0)));
  bool ok = true;
  auto step = [&](int direction) {
    const Usual answer = Eval(block, Self(), Usual(direction));
    if (answer.IsLogic()) ok = answer.AsLogic();
  };
  if (n > 0) {
    for (int64_t i = 0; i < n && ok && !VODBEof(); ++i) step(1);
    return ok;
  }
  // Stays 0 when no step is taken, as when the area is already at its beginning.
  uint32_t remembered = 0;
  for (int64_t i = 0; i < -n && ok && !VODBBof(); ++i) {
    remembered = VODBRecno();
    step(-1);
  }
  // From record 4, with nothing before it, Skip(-3) remembers 4, the first step hits the beginning
  // and the pointer goes back to 4. That Goto clears the area's own beginning-of-file state, so
  // lSkipBlockBof carries it for BoF.
  if (VODBBof()) {
    if (remembered != 0) VODBGoto(Usual::Integer(remembered));
    lSkipBlockBof = true;
  }
  return ok;
}

bool qDBServer::SelectionSkip(int64_t n) {
  const Usual selection = oSelection;
  bool ok = true;
  {
    const FilterArea area(*this, Usual());
    if (n > 0) {
      ok = selection_steps::Forward(
          selection, n, [] { return VODBSkip(1); }, [] { GoPhantom(); });
    } else if (n < 0) {
      // At end of file there is no record of the selection to step back from. The seek looks for
      // the key value that follows the selection's in the order, which is a smaller one when the
      // order is descending, so that the step back enters the selection at its end.
      if (VODBEof()) {
        const Usual value = selection_steps::Value(selection);
        const bool descending = dd_qdbOrderInfo(kOrderDescending).AsLogic();
        dd_qdbSeek(descending ? ValueDecrease(value) : ValueIncrease(value), true, false);
      }
      // A step out of the selection goes back to the record it started from.
      uint32_t last = 0;
      // Backward takes a positive number of steps, hence -n.
      ok = selection_steps::Backward(
          selection, -n,
          [&last] {
            last = VODBRecno();
            return VODBSkip(-1);
          },
          [] { return false; }, [&last] { VODBGoto(Usual::Integer(last)); });
    } else {
      ok = VODBSkip(0);
      // Skip(0) can still change what the record holds or where the pointer rests, so the
      // selection is brought up to date as after a real step.
      selection_steps::Update(selection);
    }
  }
  return dd_ProcessConcurrency(Usual(false)) && ok;
}

bool qDBServer::GoTo(const Usual& nRecord) {
  // There is no navigation block for GoTo, so only the filter and the selection count as own
  // branches.
  const bool own = InstalledFilter() || oSelection.AsObject();
  if (own && !NumericArgument(*this, nRecord, kGoTo, "qDBServer: GoTo needs a record number")) return false;
  auto notice = [this] { Notify(NotifyRecordChange); };
  if (InstalledFilter()) {
    return RecordFilterMove(
        *this, kGoTo, [this, &nRecord] { return RecordFilterGoto(nRecord, Usual(false), Usual(true)); }, notice);
  }
  if (oSelection.AsObject()) {
    return FilteredMove(
        *this, kGoTo,
        [this, &nRecord] {
          const Usual selection = oSelection;
          bool ok = false;
          {
            const FilterArea area(*this, Usual());
            // The record's key is not compared with the selection's value; Update runs after the
            // move, and BoF and EoF then read the status.
            ok = VODBGoto(nRecord);
            selection_steps::Update(selection);
          }
          return ok && dd_ProcessConcurrency(Usual(false));
        },
        notice);
  }
  return DBServer::GoTo(nRecord);
}

// ---- State ----

bool qDBServer::BoF() {
  // An appended record is neither before nor after the others, so this test comes ahead of the
  // branches.
  if (RecordInfo(Usual(kInfoAppended), Usual(), Usual()).AsLogic()) return false;
  // The number remembered is that of the move's start. GoTop from record 9 to 5 keeps 9, so BoF is
  // FALSE; Skip(-1) on the first listed record stays on it, so the numbers match and BoF is TRUE.
  if (InstalledFilter()) return nRecordFilterBofRecNo == RecNo();
  if (!IsEmpty(uSkipBlock)) return lSkipBlockBof;
  if (oSelection.AsObject()) {
    const int32_t status = selection_steps::Status(oSelection);
    // Status -2 makes both BoF and EoF TRUE, -1 only BoF and 1 only EoF.
    return status == -1 || status == -2;
  }
  return DBServer::BoF();
}

bool qDBServer::EoF() {
  if (RecordInfo(Usual(kInfoAppended), Usual(), Usual()).AsLogic()) return false;
  // The filter needs no branch of its own: its moves past the last record end on the phantom
  // record, where the area itself reports end of file.
  if (oSelection.AsObject()) {
    const int32_t status = selection_steps::Status(oSelection);
    return status == 1 || status == -2;
  }
  return DBServer::EoF();
}

int32_t qDBServer::LastRec() {
  return DBServer::LastRec() + RecordInfo(Usual(kInfoAppendCount), Usual(), Usual()).AsLong();
}

int32_t qDBServer::RecCount() {
  int32_t count = 0;
  if (!FilterEmpty()) {
    count = RecordFilterRecCount(Usual(false));
  } else if (oSelection.AsObject()) {
    count = SelectionCount(false);
  } else {
    count = DBServer::LastRec();  // DBServer's RecCount, without the appended records counted twice
  }
  return count + RecordInfo(Usual(kInfoAppendCount), Usual(), Usual()).AsLong();
}

// The records (keyCount: the keys) of the selection: on a large table
// counted by evaluation from its first to its last record, on a small one
// from the key positions of both.
int32_t qDBServer::SelectionCount(bool keyCount) {
  const FilterArea area(*this, Usual());
  const Usual value = selection_steps::Value(oSelection);
  // Both seeks and the evaluation move the pointer, so the starting record is kept and gone back
  // to at the end.
  const Usual start = Usual::Integer(VODBRecno());
  int64_t count = 0;
  if (dd_qdbSeek(value, true, false) && VODBFound()) {
    if (VODBLastRec() > 1000) {
      const uint32_t first = VODBRecno();
      if (dd_qdbSeek(value, false, true)) {
        const uint32_t last = VODBRecno();
        VODBGoto(Usual::Integer(first));
        // The count starts at 1 because the while block stops on the last record before that one
        // is evaluated. With records 10, 25 and 40 in order, 10 and 25 are evaluated and the total
        // is 3.
        count = 1;
        DbScope scope;
        scope.uWhile = MakeBlock([last](Args) { return Usual(VODBRecno() != last); });
        // Starts from the current record, the first of the key, instead of the top of the table.
        scope.lRest = true;
        VODBEval(MakeBlock([&count](Args) {
                   ++count;
                   return Usual();
                 }),
                 scope);
      }
    } else {
      // The exported form counts deleted records among the key positions.
      auto position = [keyCount] {
        return ToInteger(keyCount ? qdbOrderInfo(kOrderPosition, Usual(), Usual(0))
                                  : dd_qdbOrderInfo(kOrderPosition, Usual(), Usual(0)));
      };
      const int64_t first = position();
      const bool found = dd_qdbSeek(value, false, true);
      // Both ends count, so positions 12 and 15 give 15 - 12 + 1 = 4.
      if (found || keyCount) count = position() - first + 1;
    }
  }
  VODBGoto(start);
  // Positions that come out in the wrong order would give a negative number, which becomes 0.
  return static_cast<int32_t>(std::max<int64_t>(count, 0));
}

// ---- Record-filter moves ----

bool qDBServer::RecordFilterGoTop(const Usual& lSelected, const Usual& lConcurrency) {
  return RecordFilterEnd(true, lSelected, lConcurrency);
}

bool qDBServer::RecordFilterGoBottom(const Usual& lSelected, const Usual& lConcurrency) {
  return RecordFilterEnd(false, lSelected, lConcurrency);
}

bool qDBServer::RecordFilterEnd(bool top, const Usual& lSelected, const Usual& lConcurrency) {
  // The direction inwards from the chosen end, used to get past records that must not be shown.
  const int step = top ? 1 : -1;
  bool ok = false;
  {
    const FilterArea area(*this, lSelected);
    if (nRecordFilterMode == 1) {
      // From the table's end, inwards past the hidden records.
      ok = top ? VODBGoTop() : VODBGoBottom();
      if (ok && !FilterEmpty()) {
        while (ok && !(top ? VODBEof() : VODBBof()) && Listed(VODBRecno())) ok = VODBSkip(step);
      }
    } else {
      const Sequence seq = CurrentSequence();
      if (seq.Length() == 0) {
        ok = GoPhantom();
      } else {
        stepCursor_ = {};
        ok = LandAt(seq, top ? 1 : seq.Length());
        // The end record may be deleted while deleted records are hidden, so the move goes on
        // inwards. The flags say that the area is already selected and that the concurrency step
        // is left to this method. A backward skip that runs out calls RecordFilterGoTop, whose
        // forward step never turns back, so the calls can't go round in circles.
        if (ok && VODBDeleted() && SetDeleted()) ok = RecordFilterSkip(Usual(step), Usual(true), Usual(false));
      }
    }
  }
  return WithConcurrency(*this, lConcurrency, ok);
}

bool qDBServer::RecordFilterGoto(const Usual& nRecNo, const Usual& lSelected, const Usual& lConcurrency) {
  bool ok = false;
  // A jump by record number says nothing about which of several equal entries is meant, so the
  // cursor is dropped.
  stepCursor_ = {};
  {
    const FilterArea area(*this, lSelected);
    if (nRecordFilterMode == 1) {
      ok = VODBGoto(nRecNo);
    } else {
      const Sequence seq = CurrentSequence();
      const int64_t n = nRecNo.IsNumeric() ? ToInteger(nRecNo) : -1;
      // The range is tested before the cast, which would turn 4294967301 into 5 and find the wrong
      // record. A value that is not numeric has become -1 and leads to the phantom record.
      const bool listed = n >= 0 && n <= UINT32_MAX && seq.PositionOf(static_cast<uint32_t>(n)) != 0;
      ok = listed ? VODBGoto(nRecNo) : GoPhantom();
    }
  }
  return WithConcurrency(*this, lConcurrency, ok);
}

bool qDBServer::RecordFilterSkip(const Usual& nCount, const Usual& lSelected, const Usual& lConcurrency) {
  bool ok = true;
  {
    const FilterArea area(*this, lSelected);
    const int64_t n = db_server::RecordCount(nCount.IsNil() ? Usual(1) : nCount);
    ok = nRecordFilterMode == 1 ? SkipHiding(n) : SkipListed(n);
  }
  return WithConcurrency(*this, lConcurrency, ok);
}

// Skips n visible records, where listed ones are passed over without being counted. With 3 and 4
// listed, Skip(1) from 2 steps to 3, is carried on past 4 and ends on 5 in natural order.
bool qDBServer::SkipHiding(int64_t n) {
  if (FilterEmpty()) return VODBSkip(n);
  auto listed = [this] { return Listed(VODBRecno()); };
  auto passForward = [&](bool ok) {
    while (ok && !VODBEof() && listed()) ok = VODBSkip(1);
    return ok;
  };
  // Skip(0) on a listed record moves forward to the next visible one.
  if (n == 0) return passForward(VODBSkip(0));
  bool ok = true;
  if (n > 0) {
    for (int64_t i = 0; i < n && ok && !VODBEof(); ++i) ok = passForward(VODBSkip(1));
    return ok;
  }
  for (int64_t i = 0; i < -n && ok; ++i) {
    // The last visible record, to return to if only hidden ones lie before it.
    const uint32_t remembered = VODBRecno();
    ok = VODBSkip(-1);
    if (!ok || VODBBof()) break;  // at the top: further steps change nothing
    bool top = false;
    while (ok && listed()) {
      // With 1 and 2 listed, Skip(-1) from 3 passes 2 and 1 and meets the beginning of the table
      // on a hidden record, so the pointer returns to 3. The BoF record is set again because
      // earlier steps of the same skip may have left the one the move started from.
      if (VODBBof()) {
        VODBGoto(Usual::Integer(remembered));
        nRecordFilterBofRecNo = static_cast<int32_t>(remembered);
        top = true;
        break;
      }
      ok = VODBSkip(-1);
    }
    if (top) break;
  }
  return ok;
}

// Finds the position a skip starts from when a record number occurs more than once. In the list
// {3, 3, 7}, Skip(1) from the first 3 lands on the second; a lookup by number would give position
// 1 again and 7 would never be reached, while the cursor gives 2. It is trusted only for the same
// list, a later position than the first match, an unmoved pointer and an entry that still holds
// that number.
int64_t qDBServer::StepStart(const Sequence& seq) const {
  const int64_t first = seq.CurrentPosition();
  const StepCursor& c = stepCursor_;
  if (first < 1 || first > seq.Length() || c.list != seq.List() || c.position <= first || c.position > seq.Length() ||
      c.recNo != VODBRecno()) {
    return first;
  }
  const Usual at = seq.RecNoAt(c.position);
  return at.IsNumeric() && Equals(at, Usual::Integer(c.recNo)) ? c.position : first;
}

bool qDBServer::LandAt(const Sequence& seq, int64_t position) {
  const bool ok = VODBGoto(seq.RecNoAt(position));
  // No cursor is kept for a landing that failed or ended at end of file.
  if (ok && !VODBEof()) stepCursor_ = {seq.List(), position, VODBRecno()};
  return ok;
}

bool qDBServer::SkipListed(int64_t n) {
  const Sequence seq = CurrentSequence();
  const int64_t length = seq.Length();
  int64_t p = length == 0 ? 0 : StepStart(seq);
  // Cleared once StepStart has read it, so that the paths ending on the phantom record leave none
  // behind.
  stepCursor_ = {};
  // The current record is not in the sequence, or the sequence is empty, so there is no position
  // to count from.
  if (p == 0) return GoPhantom();
  bool ok = true;
  // At end of file p is Length() + 1, so Skip(-1) lands on the last entry.
  if (n < 0 && p > 1) {
    int64_t k = -n;
    // With deleted records visible the target is computed directly and held at the first position:
    // from 2, five steps back give max(1, -3) = 1.
    if (!SetDeleted()) return LandAt(seq, std::max<int64_t>(1, p - k));
    while (k > 0 && p > 1) {
      ok = LandAt(seq, p - 1);
      if (!ok) break;
      // A hidden deleted record moves the position but uses up no step. From position 4 with 2
      // deleted, Skip(-2) passes 3, 2 and 1 and stops on 1.
      if (!VODBDeleted()) --k;
      --p;
    }
    if (k > 0 && p < 2) {
      stepCursor_ = {};
      // The beginning was reached with steps left, possibly on a deleted record, so GoTop picks
      // the record to stay on. The area is selected already and the concurrency step belongs to
      // the outer call.
      ok = RecordFilterGoTop(Usual(true), Usual(false));
    }
    return ok;
  }
  if (n > 0) {
    // Deleted records can only lengthen the way, so a count that overshoots without them needs no
    // walk.
    if (p + n > length) return GoPhantom();
    if (!SetDeleted()) return LandAt(seq, p + n);
    int64_t k = n;
    while (k > 0 && p < length) {
      ok = LandAt(seq, p + 1);
      if (!ok) break;
      if (!VODBDeleted()) --k;
      ++p;
    }
    if (k > 0 && p >= length) {
      stepCursor_ = {};
      ok = GoPhantom();
    }
    return ok;
  }
  // Reached for Skip(0) and for a backward skip from the first position: the same entry is read
  // again, or the phantom record is kept at end of file.
  return p > length ? GoPhantom() : LandAt(seq, p);
}

int32_t qDBServer::RecordFilterRecCount(const Usual& lSelected) {
  const FilterArea area(*this, lSelected);
  if (nRecordFilterMode == 1) return static_cast<int32_t>(VODBLastRec());
  // Under an order this is the number of pairs in its view; deleted records among them are counted
  // too.
  return static_cast<int32_t>(CurrentSequence().Length());
}

// ---- Registration ----

void qDBServer::RegisterNavigationMessages(ClassDescriptor& c) {
  // GoTop, GoBottom, Skip, GoTo, BoF, EoF, RecCount and LastRec override
  // DBServer's virtual members, which its entries call.
  c.Method("RecordFilterGoTop", &Adapt<&qDBServer::RecordFilterGoTop>);
  // NIL for lSelected or lConcurrency counts as not given: the method then selects the area itself
  // and leaves out the concurrency step.
  c.Method("RecordFilterGoBottom", &Adapt<&qDBServer::RecordFilterGoBottom>);
  c.Method("RecordFilterGoto", &Adapt<&qDBServer::RecordFilterGoto>);
  c.Method("RecordFilterSkip", &Adapt<&qDBServer::RecordFilterSkip>);
  c.Method("RecordFilterRecCount", &Adapt<&qDBServer::RecordFilterRecCount>);
}

}  // namespace qds
