#include "host/workarea/unique_alias.h"

#include "host/runtime/function_table.h"
#include "host/runtime/symbol.h"
#include "host/runtime/type_functions.h"
#include "host/runtime/usual.h"
#include "host/workarea/work_area_selection.h"

namespace qds {

std::string dd_ConstructUniqueAlias(std::string_view prefix) {
  // At most kMaxWorkAreas areas are in use, so one of the first
  // kMaxWorkAreas + 1 numbers is free.
  for (uint32_t n = 1;; ++n) {
    std::string alias = std::string(prefix) + std::to_string(n);
    if (WorkAreaOfAlias(Symbol(alias)) == 0) return alias;
  }
}

namespace {

Usual FnConstructUniqueAlias(Args a) {
  if (a[0].IsSymbol()) return Usual(dd_ConstructUniqueAlias(a[0].AsSymbol().Name()));
  if (!a[0].IsString()) return ArgError("__ConstructUniqueAlias", 1, "STRING", a);
  return Usual(dd_ConstructUniqueAlias(a[0].AsString()));
}

const FunctionRegistrar kRegistrar{{"__ConstructUniqueAlias", &FnConstructUniqueAlias}};

}  // namespace
}  // namespace qds

QDS_REGISTRATION_ANCHOR(unique_alias);
