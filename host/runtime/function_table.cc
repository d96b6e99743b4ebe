#include "host/runtime/function_table.h"

#include <unordered_map>

namespace qds {
namespace {
std::unordered_map<uint32_t, NativeFunction>& Table() {
  static auto* table = new std::unordered_map<uint32_t, NativeFunction>();
  return *table;
}
}  // namespace

void RegisterFunction(std::string_view name, NativeFunction fn) { Table()[Symbol(name).Id()] = fn; }

NativeFunction FindFunction(Symbol name) noexcept {
  auto it = Table().find(name.Id());
  return it == Table().end() ? nullptr : it->second;
}

}  // namespace qds
