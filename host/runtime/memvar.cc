#include "host/runtime/memvar.h"

#include <unordered_map>

namespace qds {
namespace {
// Node-based, so a variable's address stays valid while others are added.
std::unordered_map<uint32_t, Usual>& Vars() {
  static std::unordered_map<uint32_t, Usual> vars;
  return vars;
}
uint64_t removals = 0;
}  // namespace

Usual* FindMemvar(Symbol name) noexcept {
  auto it = Vars().find(name.Id());
  return it == Vars().end() ? nullptr : &it->second;
}

void SetMemvar(Symbol name, const Usual& value) { Vars()[name.Id()] = value; }

void ClearMemvars() noexcept {
  ++removals;
  Vars().clear();
}

uint64_t MemvarRemovals() noexcept { return removals; }

}  // namespace qds
