// Array functions of the host language.
//
// Arrays are shared and mutable; positions are 1-based. As in the host, AIns
// and ADel keep the length (AIns drops the last element, ADel puts NIL last),
// and ranges that reach past the end are cut to the array rather than failing.
//
// The same file registers ArrayNew, ArrayCreate, ArrayBuild, ALen, AAdd,
// ASize, AIns, ADel, AFill, ACopy, AClone, ACloneShallow, AEval, AScan, ASort
// and ATail. In those, an omitted (NIL) count means "to the end" and a count
// given below 0 means none; the null array reads as an empty array, except
// that AAdd and ASize need a real one. AEval and AScan blocks get the element
// and its position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/runtime/usual.h"

namespace qds {

// Longest array the functions build; a longer one raises EG_LIMIT.
inline constexpr size_t kMaxArrayLength = size_t{1} << 26;

// A copy of `a` in which every nested array is copied too. An array reached
// twice (shared, or containing itself) is copied once and the copy shared the
// same way, so cycles are reproduced instead of recursing forever. Objects
// and other reference values are shared, not copied.
Ref<Array> AClone(const Array& a);
// A copy of the top level only: nested arrays are shared with `a`.
Ref<Array> ACloneShallow(const Array& a);

// Sorts `count` elements from position `start` (1-based; count < 0: to the
// end) in place with a stable merge sort. `block` (NIL: ascending in the host
// ordering, values of kinds that cannot be compared grouped by kind) gets two
// elements and answers TRUE when the first may stay before the second; any
// other answer counts as FALSE. When the block raises an error, the array is
// left as it was and the error goes on to the caller.
void ASort(Array& a, int64_t start, int64_t count, const Usual& block);

// Position of the first element from `start` on, at most `count` elements
// (count < 0: to the end), that equals `search` under `=`, or for which the
// CODEBLOCK `search`, given the element and its position, answers TRUE.
// 0 when none does.
int64_t AScan(const Array& a, const Usual& search, int64_t start = 1, int64_t count = -1);

// Inserts a NIL at `pos`, moving the rest up and dropping the last element.
// Positions outside 1..ALen change nothing.
void AIns(Array& a, int64_t pos);
// Removes the element at `pos`, moving the rest down and putting NIL last.
// Positions outside 1..ALen change nothing.
void ADel(Array& a, int64_t pos);
// Stores `value` in `count` elements from `start` (count < 0: to the end).
void AFill(Array& a, const Usual& value, int64_t start = 1, int64_t count = -1);
// Copies `count` elements of `src` from `start` into `dst` from `target`
// (count < 0: as many as there are); never grows `dst`.
void ACopy(const Array& src, Array& dst, int64_t start = 1, int64_t count = -1, int64_t target = 1);

}  // namespace qds
