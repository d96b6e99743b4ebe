// The work-area functions of scripts and the shell, under their common
// names (DbUseArea, DbSkip, FieldGet, ...). Each calls its VODB function on
// the selected area and raises the failure it keeps through the error block;
// a refused lock answers FALSE without an error. Arguments of the wrong kind
// raise EG_ARG. The results are those of the common xBase forms: NIL for the
// actions, the value or state for the queries.
#include <string>
#include <utility>

#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"

namespace qds {
namespace {

// `result`, or the kept failure raised when the VODB call failed.
Usual Outcome(bool ok, Usual result = Usual()) {
  // Both tests are needed: a false `ok` with no kept failure, such as a refused lock, is not an
  // error and falls through to `result`, which is NIL unless the caller gave one.
  if (!ok && VODBFailed()) return RaiseError(VODBErrorInfo());
  return result;
}

// `result`, or the kept failure raised when the VODB call behind it failed.
Usual Checked(Usual result) { return VODBFailed() ? RaiseError(VODBErrorInfo()) : result; }

// Argument checks: TRUE and the value when the argument is of the kind (or
// NIL, giving the default); else the argument error is raised and FALSE.
bool OptLogic(const char* fn, Args args, uint32_t i, bool fallback, bool* out) {
  // The wrappers index their arguments without checking how many were passed, so an omitted
  // argument has to read as NIL and take the default here.
  if (args[i].IsNil()) {
    *out = fallback;
  } else if (args[i].IsLogic()) {
    *out = args[i].AsLogic();
  } else {
    // `i` counts from 0 while the reported position counts from 1, hence i + 1. `*out` keeps the
    // caller's value on this path.
    ArgError(fn, i + 1, "LOGIC", args);
    return false;
  }
  return true;
}

// There is no fallback parameter: NIL gives an empty string, so the VODB call behind it cannot
// tell an omitted name from an empty one.
bool OptString(const char* fn, Args args, uint32_t i, std::string* out) {
  if (args[i].IsNil()) {
    out->clear();
  } else if (args[i].IsString()) {
    *out = args[i].ToStdString();
  } else {
    ArgError(fn, i + 1, "STRING", args);
    return false;
  }
  return true;
}

// NIL is refused here, unlike in the Opt helpers. Callers with an optional number test IsNil()
// first and keep their own default, as DbSkip does with 1.
bool Number(const char* fn, Args args, uint32_t i, int64_t* out) {
  if (!args[i].IsNumeric()) {
    ArgError(fn, i + 1, "numeric", args);
    return false;
  }
  *out = ToInteger(args[i]);
  return true;
}

// A field position argument: 1..UINT32_MAX, else 0 (no such field).
uint32_t FieldNumber(int64_t n) { return n >= 1 && n <= UINT32_MAX ? static_cast<uint32_t>(n) : 0; }

// Only checks; there is no output value. Callers go on to read args[i] themselves, which is then
// NIL or something evaluable.
bool OptBlock(const char* fn, Args args, uint32_t i) {
  if (args[i].IsNil() || IsEvaluable(args[i])) return true;
  ArgError(fn, i + 1, "code block", args);
  return false;
}

// The scope arguments bFor, bWhile, nNext, nRecord, lRest from `first` on.
bool Scope(const char* fn, Args args, uint32_t first, DbScope* scope) {
  // DbEval passes first = 1 because its own block is argument 0, so its nNext is args[3] and a
  // wrong one is reported as argument 4. DbLocate passes 0, which makes nNext args[2].
  if (!OptBlock(fn, args, first) || !OptBlock(fn, args, first + 1)) return false;
  scope->uFor = args[first];
  scope->uWhile = args[first + 1];
  // With NIL the test stops before Number, so nNext keeps the value DbScope was constructed with.
  if (!args[first + 2].IsNil() && !Number(fn, args, first + 2, &scope->nNext)) return false;
  // The record is checked but not converted: uRecno stays a Usual, so NIL still tells that no
  // record was given. The reported position is first + 4 because the index is first + 3.
  if (!args[first + 3].IsNil() && !args[first + 3].IsNumeric()) {
    ArgError(fn, first + 4, "numeric", args);
    return false;
  }
  scope->uRecno = args[first + 3];
  return OptLogic(fn, args, first + 4, false, &scope->lRest);
}

// ---- Opening and closing ----

Usual FnDbCreate(Args args) {
  std::string file, driver, alias;
  bool newArea = false;
  if (!args[0].IsString()) return ArgError("DbCreate", 1, "STRING", args);
  if (!args[1].IsArray()) return ArgError("DbCreate", 2, "ARRAY", args);
  // The Opt helpers have already raised the error when they return FALSE, so the wrapper just
  // leaves with NIL. The two checks above raise and return in one step.
  if (!OptString("DbCreate", args, 2, &driver) || !OptLogic("DbCreate", args, 3, false, &newArea) ||
      !OptString("DbCreate", args, 4, &alias))
    return Usual();
  file = args[0].ToStdString();
  // `newArea` is false both for an omitted argument and for an explicit FALSE; the last parameter
  // tells the two apart.
  return Outcome(VODBCreate(file, args[1], driver, newArea, alias, !args[3].IsNil()));
}

Usual FnDbUseArea(Args args) {
  bool newArea = false, shared = false, readOnly = false;
  std::string driver, file, alias;
  // The chain stops at the first wrong argument, so one call raises at most one argument error,
  // and no area is touched until all six have passed.
  if (!OptLogic("DbUseArea", args, 0, false, &newArea) || !OptString("DbUseArea", args, 1, &driver) ||
      !OptString("DbUseArea", args, 2, &file) || !OptString("DbUseArea", args, 3, &alias) ||
      !OptLogic("DbUseArea", args, 4, false, &shared) || !OptLogic("DbUseArea", args, 5, false, &readOnly))
    return Usual();
  return Outcome(VODBUseArea(newArea, driver, file, alias, shared, readOnly));
}

Usual FnDbCloseArea(Args) { return Outcome(VODBCloseArea()); }
Usual FnDbCloseAll(Args) { return Outcome(VODBCloseAll()); }

// ---- Selection ----

Usual FnDbSelectArea(Args args) {
  // The selection has already been attempted here. A result of 0 means an unknown alias only when
  // a name was given; for a number or NIL it is accepted without an error.
  if (SelectWorkArea(args[0]) == 0 && !(args[0].IsNumeric() || args[0].IsNil())) {
    const std::string name = args[0].IsSymbol() ? args[0].AsSymbol().Name() : Upper(AllTrimView(args[0].AsString()));
    return RaiseError(MakeError(EG_NOALIAS, "Alias does not exist: " + name, "DbSelectArea", args));
  }
  return Usual();
}

Usual FnSelect(Args args) {
  // Without an argument this answers the number of the current area; with one it looks up the
  // alias, blanks around it removed, and does not change the selection.
  if (args[0].IsNil()) return Usual::Integer(VODBGetSelect());
  Symbol alias;
  if (!NameArgument(args[0], &alias)) return ArgError("Select", 1, "STRING", args);
  return Usual::Integer(WorkAreaOfAlias(Symbol(AllTrimView(alias.Name()))));
}

Usual FnAlias(Args args) {
  if (args[0].IsNil()) return Usual(VODBAlias());
  int64_t area = 0;
  if (!Number("Alias", args, 0, &area)) return Usual("");
  // The range is tested while the number is still 64-bit and signed. Cast first, -1 would become
  // 4294967295 and 4294967297 would become 1, a valid area. Numbers out of range answer an empty
  // string.
  return Usual(area >= 0 && area <= kMaxWorkAreas ? WorkAreaAlias(static_cast<uint32_t>(area)).Name() : "");
}

Usual FnUsed(Args) { return Usual(VODBUsed()); }

// ---- State ----

Usual FnRecNo(Args) { return Usual::Integer(VODBRecno()); }
// VODBLastRec runs first, as the argument, so Checked sees the failure it may have kept. The
// queries around it return their value without that test.
Usual FnLastRec(Args) { return Checked(Usual::Integer(VODBLastRec())); }
Usual FnEof(Args) { return Usual(VODBEof()); }
Usual FnBof(Args) { return Usual(VODBBof()); }
Usual FnFound(Args) { return Usual(VODBFound()); }
Usual FnDeleted(Args) { return Usual(VODBDeleted()); }
Usual FnRddName(Args) { return Usual(VODBRddName()); }

Usual FnRddSetDefault(Args args) {
  // Read before the change below, so that the call answers the driver that was the default until
  // now.
  const std::string previous = VODBDefaultDriver();
  if (args[0].IsNil()) return Usual(previous);
  if (!args[0].IsString()) return ArgError("RddSetDefault", 1, "STRING", args);
  if (!VODBSetDefaultDriver(args[0].AsString()))
    return RaiseError(MakeError(EG_ARG, "Unknown driver: " + Upper(args[0].AsString()), "RddSetDefault", args));
  return Usual(previous);
}

// ---- Navigation ----

Usual FnDbGoTop(Args) { return Outcome(VODBGoTop()); }
Usual FnDbGoBottom(Args) { return Outcome(VODBGoBottom()); }

Usual FnDbSkip(Args args) {
  int64_t count = 1;
  // NIL leaves the count at 1. An explicit 0 is passed on as 0 and not replaced by the default.
  if (!args[0].IsNil() && !Number("DbSkip", args, 0, &count)) return Usual();
  return Outcome(VODBSkip(count));
}

Usual FnDbGoto(Args args) {
  if (!args[0].IsNumeric()) return ArgError("DbGoto", 1, "numeric", args);
  return Outcome(VODBGoto(args[0]));
}

// ---- Editing ----

Usual FnDbAppend(Args args) {
  // Set to the same default OptLogic uses, so DbAppend() and DbAppend(.T.) make the same call.
  bool release = true;
  if (!OptLogic("DbAppend", args, 0, true, &release)) return Usual();
  return Outcome(VODBAppend(release));
}

Usual FnDbDelete(Args) { return Outcome(VODBDelete()); }
Usual FnDbRecall(Args) { return Outcome(VODBRecall()); }
Usual FnDbCommit(Args) { return Outcome(VODBCommit()); }
Usual FnDbCommitAll(Args) { return Outcome(VODBCommitAll()); }
Usual FnDbPack(Args) { return Outcome(VODBPack()); }
Usual FnDbZap(Args) { return Outcome(VODBZap()); }

// ---- Fields ----

Usual FnFieldGet(Args args) {
  int64_t pos = 0;
  if (!Number("FieldGet", args, 0, &pos)) return Usual();
  Usual value;
  // The call needs its own statement: C++ does not fix the order in which arguments are evaluated,
  // so within Outcome(...) `value` could be copied before VODBFieldGet fills it. FieldNumber turns
  // positions such as -1 or 4294967297 into 0, where a plain cast would make the latter field 1.
  const bool ok = VODBFieldGet(FieldNumber(pos), &value);
  return Outcome(ok, value);
}

Usual FnFieldPut(Args args) {
  int64_t pos = 0;
  if (!Number("FieldPut", args, 0, &pos)) return Usual();
  // Answers the value as it was passed in; the field is not read back, so a change made while
  // storing it does not show in the result.
  return Outcome(VODBFieldPut(FieldNumber(pos), args[1]), args[1]);
}

Usual FnFieldPos(Args args) {
  Symbol name;
  if (!NameArgument(args[0], &name)) return ArgError("FieldPos", 1, "STRING", args);
  return Usual::Integer(VODBFieldPos(Symbol(AllTrimView(name.Name()))));
}

Usual FnFieldName(Args args) {
  int64_t pos = 0;
  if (!Number("FieldName", args, 0, &pos)) return Usual("");
  return Usual(VODBFieldName(FieldNumber(pos)));
}

Usual FnFCount(Args) { return Usual::Integer(VODBFCount()); }
Usual FnDbStruct(Args) { return VODBStruct(); }

// ---- Filter ----

Usual FnDbSetFilter(Args args) {
  std::string text;
  // Tested directly and not through OptBlock, which would let NIL pass. The text is optional and
  // becomes empty when omitted.
  if (!IsEvaluable(args[0])) return ArgError("DbSetFilter", 1, "code block", args);
  if (!OptString("DbSetFilter", args, 1, &text)) return Usual();
  return Outcome(VODBSetFilter(args[0], text));
}

Usual FnDbFilter(Args) { return Usual(VODBFilter()); }
Usual FnDbClearFilter(Args) { return Outcome(VODBClearFilter()); }

// ---- Locks ----

// RLock() and DbRLock() release the record locks held, then lock the
// current record; DbRLock(n) locks record n and keeps the others.
Usual LockCurrentAlone() {
  // The release must come first and succeed; otherwise the answer is FALSE, or the kept failure is
  // raised, and no lock is tried.
  if (!VODBUnlock(Usual())) return Checked(Usual(false));
  // A refusal here answers FALSE with the earlier record locks already released; they are not
  // taken again.
  return Checked(Usual(VODBRlock(Usual())));
}

Usual FnDbRLock(Args args) {
  if (args[0].IsNil()) return LockCurrentAlone();
  if (!args[0].IsNumeric()) return ArgError("DbRLock", 1, "numeric", args);
  // Checked is used because the logical value is itself the answer. Outcome with its default
  // result would turn a granted or refused lock into NIL.
  return Checked(Usual(VODBRlock(args[0])));
}

Usual FnRLock(Args) { return LockCurrentAlone(); }

Usual FnDbRUnlock(Args args) {
  if (!args[0].IsNil() && !args[0].IsNumeric()) return ArgError("DbRUnlock", 1, "numeric", args);
  // With NIL this is the same call that DbUnlock makes.
  return Outcome(VODBUnlock(args[0]));
}

Usual FnDbUnlock(Args) { return Outcome(VODBUnlock(Usual())); }
Usual FnFLock(Args) { return Checked(Usual(VODBFlock())); }
Usual FnDbRLockList(Args) { return VODBLockList(); }

// ---- Scoped operations ----

Usual FnDbEval(Args args) {
  if (!IsEvaluable(args[0])) return ArgError("DbEval", 1, "code block", args);
  DbScope scope;
  // The scope follows the block, so it starts at argument 1; DbLocate has no block of its own and
  // starts at 0.
  if (!Scope("DbEval", args, 1, &scope)) return Usual();
  return Outcome(VODBEval(args[0], scope));
}

Usual FnDbLocate(Args args) {
  DbScope scope;
  if (!Scope("DbLocate", args, 0, &scope)) return Usual();
  return Outcome(VODBLocate(scope));
}

Usual FnDbContinue(Args) { return Outcome(VODBContinue()); }

// ---- Orders ----

// The controlling order's number, 0 in natural order or without a table.
uint32_t IndexOrdNumber() {
  Usual value;
  // Asked first so that an area without a table gives 0 and the order query, which could fail
  // there, is not made.
  if (!VODBUsed()) return 0;
  // A failed query also gives 0 here; both callers wrap the number in Checked, which raises the
  // kept failure instead of answering that 0.
  return VODBOrderInfo(6, "", Usual(), &value) ? static_cast<uint32_t>(ToInteger(value)) : 0;
}

// An order argument: NIL, a number or a name.
bool OrderArgument(const char* fn, Args args, uint32_t i) {
  // The value is not extracted: it goes on as a Usual, leaving it to the VODB call to tell a
  // position from a name.
  if (args[i].IsNil() || args[i].IsNumeric() || args[i].IsString()) return true;
  ArgError(fn, i + 1, "numeric or STRING", args);
  return false;
}

// VODBOrderInfo(kind, cBag at `bagArg`, the order at `orderArg`).
Usual OrderInfo(const char* fn, Args args, uint32_t kind, uint32_t orderArg, uint32_t bagArg) {
  std::string bag;
  if (!OrderArgument(fn, args, orderArg) || !OptString(fn, args, bagArg, &bag)) return Usual();
  Usual value;
  const bool ok = VODBOrderInfo(kind, bag, args[orderArg], &value);
  return Outcome(ok, value);
}

// The conditions OrdCondSet leaves for the next OrdCreate.
struct OrderConditions {
  std::string forText;
  Usual forBlock;
  bool descending = false;
};

OrderConditions& PendingConditions() {
  // One set for the whole process, not one per work area: conditions set while one area is
  // selected still apply if OrdCreate runs in another.
  static OrderConditions conditions;
  return conditions;
}

// OrdCondSet(cFor, bFor, ..., lDescend at 11): the FOR condition and the
// direction of the next OrdCreate; the other arguments are not used.
Usual FnOrdCondSet(Args args) {
  // Filled locally and stored only once all checks have passed, so a wrong argument leaves the
  // earlier pending conditions as they were. A valid call replaces them all; OrdCondSet() without
  // arguments therefore clears them.
  OrderConditions conditions;
  if (!OptString("OrdCondSet", args, 0, &conditions.forText) || !OptBlock("OrdCondSet", args, 1) ||
      !OptLogic("OrdCondSet", args, 10, false, &conditions.descending))
    return Usual(false);
  conditions.forBlock = args[1];
  PendingConditions() = std::move(conditions);
  return Usual(true);
}

Usual FnOrdCreate(Args args) {
  std::string bag, name, key;
  bool unique = false;
  if (!OptString("OrdCreate", args, 0, &bag) || !OptString("OrdCreate", args, 1, &name) ||
      !OptString("OrdCreate", args, 2, &key) || !OptBlock("OrdCreate", args, 3) ||
      !OptLogic("OrdCreate", args, 4, false, &unique))
    return Usual();
  // Taking the conditions also resets them, before the order is built, so they serve one OrdCreate
  // even when it fails. A wrong argument returns above this point and leaves them pending.
  const OrderConditions conditions = std::exchange(PendingConditions(), OrderConditions());
  const bool ok =
      VODBOrdCreate(bag, name, key, args[3], unique, conditions.forText, conditions.forBlock, conditions.descending);
  return Outcome(ok);
}

Usual FnDbSeek(Args args) {
  bool soft = false, last = false;
  if (!OptLogic("DbSeek", args, 1, false, &soft) || !OptLogic("DbSeek", args, 2, false, &last)) return Usual();
  const bool found = VODBSeek(args[0], soft, last);
  // A key that is not found is no failure: found is false, VODBFailed() is false, so the first
  // argument is true and the answer is FALSE. An error is raised only when a failure was kept.
  return Outcome(found || !VODBFailed(), Usual(found));
}

Usual FnOrdListAdd(Args args) {
  std::string bag, order;
  if (!OptString("OrdListAdd", args, 0, &bag) || !OptString("OrdListAdd", args, 1, &order)) return Usual();
  return Outcome(VODBOrdListAdd(bag, order));
}

Usual FnOrdListClear(Args) { return Outcome(VODBOrdListClear()); }
Usual FnOrdListRebuild(Args) { return Outcome(VODBOrdListRebuild()); }

Usual FnOrdSetFocus(Args args) {
  std::string bag, previous;
  if (!OrderArgument("OrdSetFocus", args, 0) || !OptString("OrdSetFocus", args, 1, &bag)) return Usual();
  const bool ok = VODBOrdSetFocus(args[0], bag, &previous);
  return Outcome(ok, Usual(previous));
}

// Scripts give the order first and the bag second, hence orderArg 0 and bagArg 1, while
// VODBOrderInfo takes the bag first. The number before them picks the query.
Usual FnOrdKeyNo(Args args) { return OrderInfo("OrdKeyNo", args, 3, 0, 1); }
Usual FnOrdKeyCount(Args args) { return OrderInfo("OrdKeyCount", args, 26, 0, 1); }
Usual FnOrdName(Args args) { return OrderInfo("OrdName", args, 5, 0, 1); }
Usual FnOrdNumber(Args args) {
  // Without an order this answers as IndexOrd() does, including 0 when the area has no table.
  if (args[0].IsNil()) return Checked(Usual::Integer(IndexOrdNumber()));
  return OrderInfo("OrdNumber", args, 6, 0, 1);
}
Usual FnOrdKey(Args args) { return OrderInfo("OrdKey", args, 2, 0, 1); }
Usual FnOrdFor(Args args) { return OrderInfo("OrdFor", args, 1, 0, 1); }
Usual FnOrdBagName(Args args) { return OrderInfo("OrdBagName", args, 7, 0, 1); }
Usual FnIndexOrd(Args) { return Checked(Usual::Integer(IndexOrdNumber())); }

// OrdScope(nScope, uValue): 0 the top scope, 1 the bottom one; with a
// second argument sets it (NIL clears). Answers the scope as it was.
Usual FnOrdScope(Args args) {
  int64_t which = 0;
  if (!Number("OrdScope", args, 0, &which)) return Usual();
  // Other numbers answer NIL without raising an error.
  if (which != 0 && which != 1) return Usual();
  // Used both ways: it carries the new scope into VODBOrderInfo and brings the former one back.
  Usual value = args[1];
  // OrdScope(0) and OrdScope(0, NIL) both read NIL as the second argument; the argument count
  // tells the query from the clearing.
  const bool clear = args.PCount() >= 2 && value.IsNil();
  // OrdScope(0, "A") gives 39 and OrdScope(1, "A") gives 40; with an explicit NIL they become 41
  // and 42. OrdScope(0) also uses 39, with a NIL value, and so just reads the scope.
  const uint32_t kind = which == 0 ? (clear ? 41 : 39) : (clear ? 42 : 40);
  const bool ok = VODBOrderInfo(kind, "", Usual(), &value);
  return Outcome(ok, value);
}

// DbOrderInfo(nKind, cBag, uOrder, uValue)
Usual FnDbOrderInfo(Args args) {
  int64_t kind = 0;
  std::string bag;
  if (!Number("DbOrderInfo", args, 0, &kind) || !OptString("DbOrderInfo", args, 1, &bag) ||
      !OrderArgument("DbOrderInfo", args, 2))
    return Usual();
  // A copy, because VODBOrderInfo writes its answer into the same variable that brings the new
  // setting in.
  Usual value = args[3];
  const bool ok = VODBOrderInfo(static_cast<uint32_t>(kind), bag, args[2], &value);
  return Outcome(ok, value);
}

Usual FnOrdVerify(Args) {
  Usual problems;
  const bool ok = VODBOrdVerify(&problems);
  return Outcome(ok, problems);
}

// The entries are registered when this object is constructed, during static initialization.
// Several names may share a handler: RecCount answers as LastRec, and the forms with leading
// underscores as DbLocate and DbContinue. A new function needs its entry here to be reachable by
// name.
const FunctionRegistrar kRegistrar{
    {"DbCreate", &FnDbCreate},
    {"DbUseArea", &FnDbUseArea},
    {"DbCloseArea", &FnDbCloseArea},
    {"DbCloseAll", &FnDbCloseAll},
    {"DbSelectArea", &FnDbSelectArea},
    {"Select", &FnSelect},
    {"Alias", &FnAlias},
    {"Used", &FnUsed},
    {"RecNo", &FnRecNo},
    {"LastRec", &FnLastRec},
    {"RecCount", &FnLastRec},
    {"Eof", &FnEof},
    {"Bof", &FnBof},
    {"Found", &FnFound},
    {"Deleted", &FnDeleted},
    {"RddName", &FnRddName},
    {"RddSetDefault", &FnRddSetDefault},
    {"DbGoTop", &FnDbGoTop},
    {"DbGoBottom", &FnDbGoBottom},
    {"DbSkip", &FnDbSkip},
    {"DbGoto", &FnDbGoto},
    {"DbAppend", &FnDbAppend},
    {"DbDelete", &FnDbDelete},
    {"DbRecall", &FnDbRecall},
    {"DbCommit", &FnDbCommit},
    {"DbCommitAll", &FnDbCommitAll},
    {"DbPack", &FnDbPack},
    {"DbZap", &FnDbZap},
    {"FieldGet", &FnFieldGet},
    {"FieldPut", &FnFieldPut},
    {"FieldPos", &FnFieldPos},
    {"FieldName", &FnFieldName},
    {"FCount", &FnFCount},
    {"DbStruct", &FnDbStruct},
    {"DbSetFilter", &FnDbSetFilter},
    {"DbFilter", &FnDbFilter},
    {"DbClearFilter", &FnDbClearFilter},
    {"DbRLock", &FnDbRLock},
    {"RLock", &FnRLock},
    {"DbRUnlock", &FnDbRUnlock},
    {"DbUnlock", &FnDbUnlock},
    {"FLock", &FnFLock},
    {"DbRLockList", &FnDbRLockList},
    {"DbEval", &FnDbEval},
    {"DbLocate", &FnDbLocate},
    {"__DbLocate", &FnDbLocate},
    {"DbContinue", &FnDbContinue},
    {"__DbContinue", &FnDbContinue},
    {"OrdCondSet", &FnOrdCondSet},
    {"OrdCreate", &FnOrdCreate},
    {"DbSeek", &FnDbSeek},
    {"OrdListAdd", &FnOrdListAdd},
    {"OrdListClear", &FnOrdListClear},
    {"OrdListRebuild", &FnOrdListRebuild},
    {"OrdSetFocus", &FnOrdSetFocus},
    {"OrdKeyNo", &FnOrdKeyNo},
    {"OrdKeyCount", &FnOrdKeyCount},
    {"OrdScope", &FnOrdScope},
    {"OrdName", &FnOrdName},
    {"OrdNumber", &FnOrdNumber},
    {"OrdKey", &FnOrdKey},
    {"OrdFor", &FnOrdFor},
    {"OrdBagName", &FnOrdBagName},
    {"IndexOrd", &FnIndexOrd},
    {"DbOrderInfo", &FnDbOrderInfo},
    {"OrdVerify", &FnOrdVerify},
};

}  // namespace
}  // namespace qds

QDS_REGISTRATION_ANCHOR(db_functions);
