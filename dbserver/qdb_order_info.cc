#include "dbserver/qdb_order_info.h"

#include <string_view>

#include "host/macro/macro.h"

namespace qds {
namespace {

// The work area's own order information for `kind`. Work areas without
// orders are always in natural order: order number 0, no orders open, no
// key expression.
bool AreaOrderInfo(uint32_t kind, std::string_view /*bag*/, const Usual& /*order*/, Usual* value) {
  switch (kind) {
    case kOrderNumber:
    case kOrderCount: *value = Usual(0); return true;
    default: *value = Usual(); return true;
  }
}

}  // namespace

Usual dd_qdbOrderInfo(uint32_t nKind, const Usual& cIndexFile, const Usual& uOrder, const Usual& uValue) {
  const std::string_view bag = cIndexFile.IsString() ? cIndexFile.AsString() : std::string_view();
  const Usual order = uOrder.IsString() && uOrder.StringLength() == 0 ? Usual() : uOrder;
  const bool keyValue = nKind == kOrderKeyValue;
  Usual value = uValue;
  AreaOrderInfo(keyValue ? kOrderExpression : nKind, bag, order, &value);
  if (keyValue && value.IsString()) {
    if (value.StringLength() == 0) return Usual();
    return Evaluate(value.AsString());
  }
  return value;
}

bool dd_qdbSeek(const Usual& /*key*/, bool /*soft*/, bool /*last*/) { return false; }

}  // namespace qds
