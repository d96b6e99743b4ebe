#include "host/runtime/function_table.h"

#include <unordered_map>

namespace qds {
namespace {

struct Entry {
  NativeFunction fn;
  Purity purity;
};

std::unordered_map<uint32_t, Entry>& Table() {
  static auto* table = new std::unordered_map<uint32_t, Entry>();
  return *table;
}

const Entry* Find(Symbol name) noexcept {
  auto it = Table().find(name.Id());
  return it == Table().end() ? nullptr : &it->second;
}

}  // namespace

void RegisterFunction(std::string_view name, NativeFunction fn, Purity purity) {
  Table()[Symbol(name).Id()] = Entry{fn, purity};
}

NativeFunction FindFunction(Symbol name) noexcept {
  const Entry* e = Find(name);
  return e ? e->fn : nullptr;
}

bool IsPureFunction(Symbol name) noexcept {
  const Entry* e = Find(name);
  return e && e->fn && e->purity == Purity::kPure;
}

}  // namespace qds

QDS_LINK_REGISTRATIONS(function_table);
