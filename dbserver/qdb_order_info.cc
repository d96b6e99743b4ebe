/*
 * Turns the index-file, order and value arguments into one VODBOrderInfo question about the
 * selected work area. Both public functions start the result from uValue and hand it to
 * AreaOrderInfo, which leaves the area's answer or NIL in it. They differ in how they read their
 * arguments, in the deleted setting and in the treatment of kind 38. Neither selects an area, so
 * the caller must have done that.
 */
#include "dbserver/qdb_order_info.h"

#include <optional>
#include <string>
#include <string_view>

#include "dbserver/qdb_server_internal.h"
#include "host/framework/file_path.h"
#include "host/macro/macro.h"
#include "host/runtime/function_table.h"
#include "host/runtime/registration.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"
#include "host/workarea/vodb.h"

namespace qds {
namespace {

// The work area's own order information for `kind`; `value` keeps what the
// area answers (a failed question, such as an order that is not open,
// answers NIL).
void AreaOrderInfo(uint32_t kind, std::string_view bag, const Usual& order, Usual* value) {
  if (!VODBOrderInfo(kind, bag, order, value)) *value = Usual();
}

Usual FnQdbOrderInfo(Args args) {
  if (!args[0].IsNumeric()) return ArgError("qdbOrderInfo", 1, "numeric", args);
  return qdbOrderInfo(static_cast<uint32_t>(ToInteger(args[0])), args[1], args[2], args[3]);
}

}  // namespace

Usual qdbOrderInfo(uint32_t nKind, const Usual& uIndexFile, const Usual& uOrder, const Usual& uValue) {
  std::string bag;
  if (const auto* spec = AsFileSpec(uIndexFile)) {
    bag = spec->FullPath();
  } else if (uIndexFile.IsString()) {
    bag = uIndexFile.ToStdString();
  }
  // Lives until the function returns, so the setting spans the question below; for kinds other
  // than 3 and 26 it stays empty and nothing is changed.
  std::optional<qdb_server::DeletedSetting> shown;
  if (nKind == kOrderPosition || nKind == kOrderKeyCount) shown.emplace(false);
  Usual value = uValue;
  AreaOrderInfo(nKind, bag, uOrder, &value);
  return value;
}

Usual dd_qdbOrderInfo(uint32_t nKind, const Usual& cIndexFile, const Usual& uOrder, const Usual& uValue) {
  const std::string_view bag = cIndexFile.IsString() ? cIndexFile.AsString() : std::string_view();
  const Usual order = uOrder.IsString() && uOrder.StringLength() == 0 ? Usual() : uOrder;
  const bool keyValue = nKind == kOrderKeyValue;
  Usual value = uValue;
  // Kind 38 is asked as kind 2, so `value` first holds the text of the key expression, not a key.
  AreaOrderInfo(keyValue ? kOrderExpression : nKind, bag, order, &value);
  // A failed question left NIL, which is no STRING and falls through to the last return
  // unevaluated.
  if (keyValue && value.IsString()) {
    if (value.StringLength() == 0) return Usual();
    return Evaluate(value.AsString());
  }
  return value;
}

namespace {
const FunctionRegistrar kRegistrar{{"qdbOrderInfo", &FnQdbOrderInfo}};
}  // namespace

}  // namespace qds

QDS_REGISTRATION_ANCHOR(qdb_order_info);
