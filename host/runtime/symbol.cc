/*
 * Keeps one stored copy of each distinct upper-cased name and uses its index as the id. The
 * constructor looks the name up in the map and appends to the deque only when it is new; Name goes
 * back from id to text.
 */
#include "host/runtime/symbol.h"

#include <deque>
#include <unordered_map>

namespace qds {
namespace {

struct SymbolTable {
  // A deque keeps the strings at stable addresses while the table grows.
  std::deque<std::string> names{std::string()};
  // Keys are views into `names`, so a stored string must not change or go away.
  std::unordered_map<std::string_view, uint32_t> ids;
};

SymbolTable& Table() {
  static SymbolTable* table = new SymbolTable();  // lives for the process
  return *table;
}

}  // namespace

std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

Symbol::Symbol(std::string_view name) {
  if (name.empty()) return;
  SymbolTable& t = Table();
  std::string upper = AsciiUpper(name);
  auto it = t.ids.find(upper);
  if (it != t.ids.end()) {
    id_ = it->second;
    return;
  }
  // The size before the push is the new entry's index; the first name gets 1 because "" holds 0.
  id_ = static_cast<uint32_t>(t.names.size());
  t.names.push_back(std::move(upper));
  t.ids.emplace(t.names.back(), id_);
}

const std::string& Symbol::Name() const noexcept { return Table().names[id_]; }

uint32_t Symbol::Count() noexcept { return static_cast<uint32_t>(Table().names.size()); }

}  // namespace qds
