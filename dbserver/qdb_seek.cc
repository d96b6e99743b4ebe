/*
 * Seeks a key in the selected work area by a route chosen from the driver and the flags.
 * NativeSeek passes the last flag to the driver through the scope, a plain VODBSeek handles first
 * matches and soft seeks elsewhere, and EmulatedLast builds a last match from a neighbouring key
 * and a step back. FnQdbSeek checks the script's flags before it calls dd_qdbSeek.
 */
#include "dbserver/qdb_seek.h"

#include <string>

#include "arrayserver/value_step.h"
#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_server_internal.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/registration.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"
#include "host/workarea/vodb.h"

namespace qds {

using qdb_server::GoPhantom;

namespace {

// The selected area's driver, or the default one on a free area.
std::string SelectedDriver() { return Upper(VODBUsed() ? VODBRddName() : VODBDefaultDriver()); }

bool NativeLast(const std::string& driver) { return driver == "DBFCDX" || driver == "AXDBFCDX" || driver == "ADSADT"; }

bool NativeSeek(const Usual& key, bool soft, bool last) {
  DbScope lastOnly;
  lastOnly.lLast = last;
  VODBSetScope(lastOnly);
  VODBSeek(key, soft);
  if (!VODBFailed()) {
    VODBSetScope(DbScope());
    return VODBFound();
  }
  Ref<Error> error = VODBErrorInfo();
  error->funcSym = Usual(Symbol("DBSEEK"));
  return IsTrue(RaiseError(error)) && VODBFound();
}

// The last record of `key`: the record before the first one past the key.
bool EmulatedLast(const Usual& key) {
  const bool descending = dd_qdbOrderInfo(kOrderDescending).AsLogic();
  // With keys 10, 10, 11 in ascending order, seeking just past 10 lands on 11, and the step back
  // reaches the second 10. A descending order has smaller keys further on, so the value is
  // decreased instead.
  VODBSeek(descending ? ValueDecrease(key) : ValueIncrease(key), true);
  bool found = false;
  if (VODBSkip(-1)) {
    Usual recordKey;
    if (VODBOrderInfo(kOrderKeyValue, "", Usual(0), &recordKey)) found = Equals(recordKey, key);
  }
  // The step back may have landed on a record with another key, which must not stay current after
  // a miss.
  if (!found && !VODBEof()) GoPhantom();
  return found;
}

Usual FnQdbSeek(Args args) {
  // Arguments are indexed from 0 but reported from 1, hence i + 1.
  for (uint32_t i = 1; i <= 2; ++i)
    if (!args[i].IsNil() && !args[i].IsLogic()) return ArgError("qdbSeek", i + 1, "LOGIC", args);
  return Usual(dd_qdbSeek(args[0], IsTrue(args[1]), IsTrue(args[2])));
}

}  // namespace

bool dd_qdbSeek(const Usual& key, bool soft, bool last) {
  const Usual sought = key.IsNil() ? Usual("") : key;
  if (NativeLast(SelectedDriver())) return NativeSeek(sought, soft, last);
  if (!last || soft) {
    VODBSeek(sought, soft);
    return !VODBFailed() && VODBFound();
  }
  return EmulatedLast(sought);
}

namespace {
const FunctionRegistrar kRegistrar{{"qdbSeek", &FnQdbSeek}};
}  // namespace

}  // namespace qds

QDS_REGISTRATION_ANCHOR(qdb_seek);
