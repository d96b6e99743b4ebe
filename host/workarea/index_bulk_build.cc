#include "host/workarea/index_bulk_build.h"

#include <algorithm>
#include <cstring>

namespace qds {
namespace {

// What the sort moves: the key's first bytes as a number that compares as
// they do, and where the entry is.
struct SortItem {
  uint64_t prefix;
  uint32_t index;
  uint32_t recno;
};

uint64_t Prefix(const uint8_t* key, size_t length) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = v << 8 | (i < length ? key[i] : 0);
  return v;
}

}  // namespace

IndexBulkBuild::IndexBulkBuild(uint16_t keyLength, bool descending, bool unique)
    : keyLength_(keyLength), descending_(descending), unique_(unique) {}

void IndexBulkBuild::Add(std::string_view key, uint32_t recno) {
  keys_.append(key.data(), keyLength_);
  recnos_.push_back(recno);
}

void IndexBulkBuild::Clear() {
  keys_.clear();
  recnos_.clear();
}

void IndexBulkBuild::Sort() {
  const size_t n = recnos_.size();
  std::vector<SortItem> items(n);
  for (size_t i = 0; i < n; ++i) items[i] = {Prefix(Key(i), keyLength_), static_cast<uint32_t>(i), recnos_[i]};
  const size_t rest = keyLength_ > 8 ? keyLength_ - 8u : 0;
  // Negative, zero or positive as key a sorts before, with or after key b in the order.
  auto keyOrder = [&](const SortItem& a, const SortItem& b) {
    int c = a.prefix < b.prefix ? -1 : a.prefix > b.prefix ? 1 : 0;
    if (c == 0 && rest != 0) c = std::memcmp(Key(a.index) + 8, Key(b.index) + 8, rest);
    return descending_ ? -c : c;
  };
  std::sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
    const int c = keyOrder(a, b);
    return c != 0 ? c < 0 : a.recno < b.recno;
  });
  std::string keys;
  keys.reserve(keys_.size());
  std::vector<uint32_t> recnos;
  recnos.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (unique_ && i > 0 && keyOrder(items[i - 1], items[i]) == 0) continue;
    keys.append(reinterpret_cast<const char*>(Key(items[i].index)), keyLength_);
    recnos.push_back(items[i].recno);
  }
  keys_ = std::move(keys);
  recnos_ = std::move(recnos);
}

}  // namespace qds
