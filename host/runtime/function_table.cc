/*
 * Keeps the callable functions in one hash table keyed by symbol id, which RegisterFunction fills
 * and the lookups read. Registering a name again overwrites its whole entry. An entry whose
 * function is null counts as absent for lookup, purity and help alike.
 */
#include "host/runtime/function_table.h"

#include <algorithm>
#include <unordered_map>

namespace qds {
namespace {

struct Entry {
  NativeFunction fn;
  Purity purity;
  FunctionDoc doc;
};

// Built at first use and never destroyed, so static registrars in other files can fill it in any
// order and lookups still work during exit.
std::unordered_map<uint32_t, Entry>& Table() {
  static auto* table = new std::unordered_map<uint32_t, Entry>();
  return *table;
}

const Entry* Find(Symbol name) noexcept {
  auto it = Table().find(name.Id());
  return it == Table().end() ? nullptr : &it->second;
}

}  // namespace

void RegisterFunction(std::string_view name, NativeFunction fn, Purity purity, std::string_view topic, HelpText help) {
  Table()[Symbol(name).Id()] =
      Entry{fn, purity,
            FunctionDoc{std::string(name), std::string(topic), std::string(help.signature), std::string(help.summary)}};
}

NativeFunction FindFunction(Symbol name) noexcept {
  const Entry* e = Find(name);
  return e ? e->fn : nullptr;
}

bool IsPureFunction(Symbol name) noexcept {
  const Entry* e = Find(name);
  return e && e->fn && e->purity == Purity::kPure;
}

std::vector<FunctionDoc> FunctionDocs() {
  std::vector<FunctionDoc> docs;
  for (const auto& [id, entry] : Table()) {
    if (entry.fn) docs.push_back(entry.doc);
  }
  std::sort(docs.begin(), docs.end(),
            [](const FunctionDoc& a, const FunctionDoc& b) { return AsciiUpper(a.name) < AsciiUpper(b.name); });
  return docs;
}

}  // namespace qds

QDS_LINK_REGISTRATIONS(function_table);
