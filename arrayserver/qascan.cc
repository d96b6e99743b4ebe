/*
 * Turns the optional start and count of a scan into a bounded range and chooses, once per call,
 * the predicate that qAScanIf applies while walking that range.
 */
#include "arrayserver/qascan.h"

#include <algorithm>

#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace qascan_detail {

// With 5 elements, start 4 and count -2, the end becomes 1, the span 4 and the step -1, so
// positions 4 and 3 are examined.
Range ScanRange(const Array* target, const Usual& nStart, const Usual& nCount) noexcept {
  Range r;
  if (!target || target->Size() == 0) return r;
  const int64_t len = static_cast<int64_t>(target->Size());
  int64_t count = nCount.IsNumeric() ? ToInteger(nCount) : len;
  int64_t start;
  if (nStart.IsNumeric()) {
    start = ToInteger(nStart);
    if (start > len) return r;
  } else {
    start = count < 0 ? len : 1;
  }
  // Positions below 1 do not exist; such a start finds nothing.
  if (start < 1) return r;
  int64_t end = len;
  if (count < 0) {
    end = 1;
    // INT64_MIN has no positive counterpart, so negating it would overflow.
    count = count == INT64_MIN ? INT64_MAX : -count;
  }
  int64_t span;
  // When start equals end the step is -1 and the span 1; one element is examined, so the direction
  // does not matter.
  if (start < end) {
    r.step = 1;
    span = end - start + 1;
  } else {
    r.step = -1;
    span = start - end + 1;
  }
  r.first = start;
  r.count = std::min(count, span);
  return r;
}

}  // namespace qascan_detail

int32_t qAScan(const Usual& aTarget, const Usual& uSearch, const Usual& nStart, const Usual& nCount) {
  if (uSearch.IsCodeBlock()) {
    return qAScanIf(
        aTarget,
        [&uSearch](const Usual& element) {
          Usual answer = EvalBlock(uSearch, Args(&element, 1));
          return answer.IsLogic() && answer.AsLogic();
        },
        nStart, nCount);
  }
  if (SetExact()) {
    return qAScanIf(
        aTarget, [&uSearch](const Usual& element) { return ExactEquals(element, uSearch); }, nStart, nCount);
  }
  return qAScanIf(
      aTarget, [&uSearch](const Usual& element) { return Equals(element, uSearch); }, nStart, nCount);
}

}  // namespace qds
