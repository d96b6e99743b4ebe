/*
 * Finds record numbers in lists and views, and thins out repeated ones. Find tries the neighbours
 * of its last answer, then the sorted pairs made by Build, and falls back to Scan when the array
 * is shared or the index cannot be confirmed. Every position taken from the index is checked
 * against the list before it is answered. RecordNumberOf decides for all these paths which
 * elements count.
 */
#include "dbserver/qdb_record_numbers.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qds::qdb_server {
namespace {

// Position of `recNo` by a scan, first match by the host's `=`.
int64_t Scan(const Array* list, bool pairs, uint32_t recNo) {
  for (size_t i = 0; i < list->Size(); ++i) {
    uint32_t n = 0;
    if (RecordNumberOf(list->items[i], pairs, &n) && n == recNo) return static_cast<int64_t>(i + 1);
  }
  return 0;
}

}  // namespace

bool RecordNumberOf(const Usual& e, bool pairs, uint32_t* recNo) noexcept {
  const Usual* value = &e;
  if (pairs) {
    const Array* pair = e.AsArray();
    if (!pair || pair->Size() == 0) return false;
    value = &pair->items[0];
  }
  if (!value->IsNumeric()) return false;
  const double d = value->AsDouble();
  // The negated range test also refuses NaN, and it runs before the cast, which is undefined for
  // values out of range. So 12.0 gives 12, while 12.5 and -1 are refused.
  if (!(d >= 0 && d <= UINT32_MAX) || d != std::floor(d)) return false;
  *recNo = static_cast<uint32_t>(d);
  return true;
}

void FirstPositions::Build(const Array* list, bool pairs) {
  first_.clear();
  first_.reserve(list->Size());
  for (size_t i = 0; i < list->Size(); ++i) {
    uint32_t n = 0;
    if (RecordNumberOf(list->items[i], pairs, &n)) first_.emplace_back(n, static_cast<uint32_t>(i + 1));
  }
  // By record number, then position: the first of each run is the first occurrence.
  std::sort(first_.begin(), first_.end());
  // The list {5, 3, 5} sorts to (3,2), (5,1), (5,3); dropping repeats leaves (3,2), (5,1), and
  // isFirst_ becomes true, true, false.
  first_.erase(
      std::unique(first_.begin(), first_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
      first_.end());
  isFirst_.assign(list->Size(), false);
  for (const auto& entry : first_) isFirst_[entry.second - 1] = true;
  held_ = Ref<Array>(const_cast<Array*>(list));
  size_ = list->Size();
  last_ = 0;
}

int64_t FirstPositions::Find(const Array* list, bool pairs, uint32_t recNo) {
  if (!list) return 0;
  // The server's own reference counts as one, and held_ adds a second when it holds this same
  // array.
  const uint32_t ownHolders = list == held_.get() ? 2 : 1;
  if (list->RefCount() > ownHolders) {
    // Someone else may change the array at any time: scan, and build anew
    // once it is the server's alone again.
    Forget();
    return Scan(list, pairs, recNo);
  }
  if (list == held_.get() && list->Size() == size_) {
    // A step asks for the entry beside the last answer.
    for (const size_t p : {last_ + 1, last_, last_ - 1}) {
      uint32_t there = 0;
      // With last_ at 0, last_ - 1 wraps to a huge number that p <= size_ refuses. isFirst_ keeps
      // a later repeat from being answered as the first occurrence.
      if (p >= 1 && p <= size_ && isFirst_[p - 1] && RecordNumberOf(list->items[p - 1], pairs, &there) &&
          there == recNo) {
        last_ = p;
        return static_cast<int64_t>(p);
      }
    }
  }
  // The first pass uses the index if it fits; when its entry no longer holds the number, the
  // second pass rebuilds it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (list != held_.get() || list->Size() != size_ || attempt == 1) Build(list, pairs);
    // Stored positions start at 1, so position 0 sorts before any pair of the same record number.
    const auto it = std::lower_bound(first_.begin(), first_.end(), std::make_pair(recNo, uint32_t{0}));
    if (it == first_.end() || it->first != recNo) return 0;
    uint32_t there = 0;
    if (RecordNumberOf(list->items[it->second - 1], pairs, &there) && there == recNo) {
      last_ = it->second;
      return it->second;
    }
  }
  return Scan(list, pairs, recNo);
}

void KeepLastOccurrences(std::vector<Usual>& items) {
  // NaN is kept out of the sorted path because it would break the ordering that std::sort
  // requires.
  const bool numbers = std::all_of(items.begin(), items.end(),
                                   [](const Usual& e) { return e.IsNumeric() && !std::isnan(e.AsDouble()); });
  std::vector<bool> keep(items.size(), true);
  if (numbers) {
    // Sorted by value, then position: the last of each run of equal values stays.
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&items](size_t a, size_t b) {
      const double x = items[a].AsDouble(), y = items[b].AsDouble();
      return x < y || (x == y && a < b);
    });
    // For {4, 7, 4} the sorted indexes are 0, 2, 1; index 0 is dropped because 2 holds the same
    // value, leaving {7, 4}.
    for (size_t k = 0; k + 1 < order.size(); ++k)
      if (items[order[k]].AsDouble() == items[order[k + 1]].AsDouble()) keep[order[k]] = false;
  } else {
    for (size_t i = 0; i < items.size(); ++i)
      for (size_t j = i + 1; j < items.size() && keep[i]; ++j) keep[i] = !Equals(items[i], items[j]);
  }
  std::vector<Usual> kept;
  kept.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    if (keep[i]) kept.push_back(std::move(items[i]));
  items = std::move(kept);
}

}  // namespace qds::qdb_server
