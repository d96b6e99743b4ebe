// qAScan: the servers' linear search over an array.
//
// qAScan(aTarget, uSearch, nStart, nCount) looks for the first element, in
// scan order, that matches uSearch and answers its 1-based position, or 0.
//
// - uSearch a code block: it is evaluated with the element alone and the
//   element matches when the block answers TRUE (any other answer is no
//   match). Any other uSearch is compared with each element, the element on
//   the left: with SetExact() TRUE at the time of the call by `==`, otherwise
//   by `=` (so a STRING element matches every search string it begins with,
//   and the empty search string matches the first string element).
// - nCount, when numeric, is the largest number of elements examined; a
//   negative count scans backwards and examines at most its absolute value.
//   Otherwise the count is the array's length.
// - nStart, when numeric, is the first position examined; otherwise 1 for a
//   forward scan and the last position for a backward one. A start beyond
//   the last position gives 0 in either direction; a start below 1 also
//   gives 0.
// - A target that is not an array, or an empty array, gives 0 without
//   evaluating anything.
//
// The scan runs from the start towards position 1 for a negative count, else
// towards the last position, and stops when the count is used up. The array
// may change while a block runs: positions that no longer exist end the scan.
//
// qAScanIf is the same scan with a C++ predicate over the element, for the
// servers' own lookups.
#pragma once

#include <cstdint>

#include "host/runtime/usual.h"

namespace qds {

int32_t qAScan(const Usual& aTarget, const Usual& uSearch = Usual(), const Usual& nStart = Usual(),
               const Usual& nCount = Usual());

namespace qascan_detail {

// The positions a scan examines: from `first` by `step` (+1 or -1), at most
// `count` of them. `count` 0 means nothing is examined.
struct Range {
  int64_t first = 0;
  int64_t step = 1;
  int64_t count = 0;
};

Range ScanRange(const Array* target, const Usual& nStart, const Usual& nCount) noexcept;

}  // namespace qascan_detail

// `match(const Usual& element)` answers whether the element matches.
template <class Match>
int32_t qAScanIf(const Usual& aTarget, Match&& match, const Usual& nStart = Usual(), const Usual& nCount = Usual()) {
  Array* target = aTarget.AsArray();
  qascan_detail::Range r = qascan_detail::ScanRange(target, nStart, nCount);
  if (r.count == 0) return 0;
  Ref<Array> keep(target);  // a predicate may drop the caller's last reference
  for (int64_t pos = r.first, left = r.count; left > 0; pos += r.step, --left) {
    if (pos < 1 || pos > static_cast<int64_t>(target->Size())) return 0;
    Usual element = target->items[static_cast<size_t>(pos - 1)];
    if (match(element)) return static_cast<int32_t>(pos);
  }
  return 0;
}

}  // namespace qds
