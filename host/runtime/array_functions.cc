/*
 * Implements the array functions of the script language in two layers. The lower one works on
 * Array objects with 1-based positions and cuts a start and a count to the array with CutRange;
 * the Fn functions above it check the script's arguments, raise errors through ArgError or
 * FitsArray and do the work or pass it down. The table at the end registers them under their
 * script names. A block called during a walk or a sort may resize the array or release it, so
 * those paths hold a Ref, hand out copies of elements and check the size again.
 */
#include "host/runtime/array_functions.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// 0-based [from, from + len) of a 1-based start and a count (< 0: to the
// end), cut to an array of `size` elements.
struct Range {
  size_t from = 0;
  size_t len = 0;
};

// With 5 elements, start 4 and count 10 give from 3 and len 2, while start 6 gives from 5 and len
// 0. A start of 0 or less is taken as 1 and does not shorten the count.
Range CutRange(size_t size, int64_t start, int64_t count) noexcept {
  Range r;
  // Compared with 1 before subtracting, so that the smallest int64_t cannot overflow; the cut to
  // `size` is made while the value is still signed.
  r.from = start <= 1 ? 0 : static_cast<size_t>(std::min<int64_t>(start - 1, static_cast<int64_t>(size)));
  if (r.from >= size) {
    r.from = size;
    return r;
  }
  size_t available = size - r.from;
  r.len = count < 0 ? available : std::min<size_t>(static_cast<size_t>(count), available);
  return r;
}

// "The first may stay before the second" for ASort without a block: the host
// ordering, with values that cannot be compared grouped by kind.
bool DefaultBefore(const Usual& x, const Usual& y) noexcept {
  bool comparable = false;
  int c = CompareValues(x, y, &comparable);
  // Equal values answer true, which MergeSort needs to keep them in their order.
  if (comparable) return c <= 0;
  return x.TypeNumber() <= y.TypeNumber();
}

// Stable merge sort of v[0, n) with tmp as scratch (at least n / 2 + 1). The
// left element goes first whenever before(left, right) holds, so elements
// the predicate leaves in place keep their order.
template <class Before>
void MergeSort(Usual* v, Usual* tmp, size_t n, Before& before) {
  if (n < 2) return;
  // Short runs are sorted by insertion, without the scratch space.
  if (n <= 12) {
    for (size_t i = 1; i < n; ++i) {
      if (before(v[i - 1], v[i])) continue;
      Usual x = std::move(v[i]);
      // The first shift needs no test, since before(v[i - 1], v[i]) has just answered false. With
      // 1, 3, 2 and x = 2, the 3 moves right, before(1, 2) ends the loop and 2 lands between them.
      size_t j = i;
      do {
        v[j] = std::move(v[j - 1]);
        --j;
      } while (j > 0 && !before(v[j - 1], x));
      v[j] = std::move(x);
    }
    return;
  }
  size_t half = n / 2;
  MergeSort(v, tmp, half, before);
  MergeSort(v + half, tmp, n - half, before);
  if (before(v[half - 1], v[half])) return;  // the halves are already in order
  std::move(v, v + half, tmp);
  // Only the left half was moved out. While left elements remain, k = i + (j - half) is below j,
  // so no unread right element is overwritten, and right elements that remain at the end are
  // already in place. Both indexes are bounded by their halves, so a block with inconsistent
  // answers gives an odd order but no access outside the range.
  size_t i = 0, j = half, k = 0;
  while (i < half && j < n) v[k++] = before(tmp[i], v[j]) ? std::move(tmp[i++]) : std::move(v[j++]);
  while (i < half) v[k++] = std::move(tmp[i++]);
}

}  // namespace

// Nested arrays are not copied: the new array refers to the same ones as the source.
Ref<Array> ACloneShallow(const Array& a) { return MakeRef<Array>(a.items); }

Ref<Array> AClone(const Array& a) {
  // A NULL_ARRAY element gives a null pointer here and has nothing to copy, so it does not call
  // for the deep path.
  if (std::none_of(a.items.begin(), a.items.end(), [](const Usual& u) { return u.AsArray() != nullptr; })) {
    return ACloneShallow(a);
  }
  // Each source array maps to its one copy; copies still holding references
  // to source arrays wait in `pending`. A work list instead of recursion keeps
  // deep nesting off the C++ stack.
  std::unordered_map<const Array*, Array*> copies;
  std::vector<Array*> pending;
  auto copyOf = [&](const Array* source) -> Ref<Array> {
    auto it = copies.find(source);
    if (it != copies.end()) return Ref<Array>(it->second);
    Ref<Array> copy = ACloneShallow(*source);
    // Recorded before its elements are looked at, so an array that contains itself finds its own
    // copy and the work ends. An array reached twice is copied once and stays shared in the
    // result.
    copies.emplace(source, copy.get());
    pending.push_back(copy.get());
    return copy;
  };
  Ref<Array> root = copyOf(&a);
  while (!pending.empty()) {
    // The raw pointer stays valid because `root`, or the element the copy was stored in, holds a
    // reference.
    Array* copy = pending.back();
    pending.pop_back();
    for (Usual& item : copy->items)
      if (const Array* source = item.AsArray()) item = Usual(copyOf(source));
  }
  return root;
}

void ASort(Array& a, int64_t start, int64_t count, const Usual& block) {
  Range r = CutRange(a.Size(), start, count);
  if (r.len < 2) return;
  // Sort copies, so that an error raised by the block leaves the array as it
  // was, and a block that resizes the array cannot pull elements away.
  std::vector<Usual> work(a.items.begin() + static_cast<long>(r.from),
                          a.items.begin() + static_cast<long>(r.from + r.len));
  // Only left halves are moved into the scratch space, and the largest of them has r.len / 2
  // elements.
  std::vector<Usual> scratch(r.len / 2 + 1);
  if (block.IsNil()) {
    auto before = [](const Usual& x, const Usual& y) { return DefaultBefore(x, y); };
    MergeSort(work.data(), scratch.data(), work.size(), before);
  } else {
    auto before = [&block](const Usual& x, const Usual& y) {
      std::array<Usual, 2> pair{x, y};
      Usual answer = EvalBlock(block, Args(pair.data(), 2));
      // An answer that is not a logic TRUE counts as false and puts the right element first. A
      // block testing x < y therefore places the later of two equal elements before the earlier
      // one.
      return answer.IsLogic() && answer.AsLogic();
    };
    MergeSort(work.data(), scratch.data(), work.size(), before);
  }
  // Reached only when the sort has finished. If the block shrank the array meanwhile, results past
  // its new end are dropped.
  for (size_t i = 0; i < work.size() && r.from + i < a.Size(); ++i) a.items[r.from + i] = std::move(work[i]);
}

int64_t AScan(const Array& a, const Usual& search, int64_t start, int64_t count) {
  Range r = CutRange(a.Size(), start, count);
  const bool isBlock = search.IsCodeBlock();
  // The size is read again at each step because a block may shrink the array; if it grows, the
  // walk still ends with the range fixed at the start.
  for (size_t i = r.from; i < r.from + r.len && i < a.Size(); ++i) {
    if (isBlock) {
      // The block may change the array: hand it copies.
      std::array<Usual, 2> args{a.items[i], Usual::Integer(static_cast<int64_t>(i) + 1)};
      Usual answer = EvalBlock(search, Args(args.data(), 2));
      if (answer.IsLogic() && answer.AsLogic()) return static_cast<int64_t>(i) + 1;
    } else if (Equals(a.items[i], search)) {
      return static_cast<int64_t>(i) + 1;
    }
  }
  return 0;
}

void AIns(Array& a, int64_t pos) {
  // A position outside the array changes nothing and raises no error.
  if (pos < 1 || pos > static_cast<int64_t>(a.Size())) return;
  // The length stays the same: {1, 2, 3} with position 2 becomes {1, NIL, 2}.
  a.items.insert(a.items.begin() + (pos - 1), Usual());
  a.items.pop_back();
}

void ADel(Array& a, int64_t pos) {
  if (pos < 1 || pos > static_cast<int64_t>(a.Size())) return;
  // {1, 2, 3} with position 1 becomes {2, 3, NIL}.
  a.items.erase(a.items.begin() + (pos - 1));
  a.items.emplace_back();
}

void AFill(Array& a, const Usual& value, int64_t start, int64_t count) {
  Range r = CutRange(a.Size(), start, count);
  Usual keep = value;  // `value` may be an element of `a`
  std::fill_n(a.items.begin() + static_cast<long>(r.from), r.len, keep);
}

void ACopy(const Array& src, Array& dst, int64_t start, int64_t count, int64_t target) {
  Range from = CutRange(src.Size(), start, count);
  // The room runs from `target` to the end of dst, which is not extended. Copying from position 2
  // of 5 elements to position 2 of 3 gives n = min(4, 2) = 2.
  Range to = CutRange(dst.Size(), target, -1);
  size_t n = std::min(from.len, to.len);
  if (n == 0) return;
  // Through a copy, so that overlapping ranges of one array work.
  std::vector<Usual> values(src.items.begin() + static_cast<long>(from.from),
                            src.items.begin() + static_cast<long>(from.from + n));
  std::move(values.begin(), values.end(), dst.items.begin() + static_cast<long>(to.from));
}

namespace {

// Raises EG_LIMIT for an array longer than kMaxArrayLength; TRUE when it fits.
bool FitsArray(uint64_t size, const char* function, Args args) {
  // RaiseError may return, so the false result tells the caller to stop; the callers then return
  // without creating or resizing an array.
  if (size <= kMaxArrayLength) return true;
  std::string description =
      std::string("Limit exceeded: ") + function + " array of " + std::to_string(size) + " elements";
  RaiseError(MakeError(EG_LIMIT, description, AsciiUpper(function), args));
  return false;
}

// An optional numeric argument; `fallback` when NIL.
bool OptionalCount(const Usual& u, int64_t fallback, int64_t* out) {
  // NIL stands for an argument left out. A false result means a value that is not numeric, and
  // *out is then not set.
  if (u.IsNil()) {
    *out = fallback;
    return true;
  }
  if (!u.IsNumeric()) return false;
  *out = ToInteger(u);
  return true;
}

// Each item gets its nested array from a call of its own, so changing one row does not change
// another. `dims` must hold at least one count; FnArrayNew deals with the empty list itself.
Ref<Array> NewDimensions(const std::vector<size_t>& dims, size_t level) {
  Ref<Array> a = NewArray(dims[level]);
  if (level + 1 < dims.size())
    for (Usual& item : a->items) item = Usual(NewDimensions(dims, level + 1));
  return a;
}

Usual FnArrayNew(Args a) {
  std::vector<size_t> dims;
  // ArrayNew(3, 4) checks 3 and then 12, before anything is allocated. A count of 0 keeps the
  // total at 0 from there on, which is right because an empty level has no items to nest deeper
  // arrays in.
  uint64_t total = 1;
  for (uint32_t i = 0; i < a.PCount(); ++i) {
    if (!a[i].IsNumeric() || ToInteger(a[i]) < 0) return ArgError("ArrayNew", i + 1, "numeric 0 or more", a);
    uint64_t n = static_cast<uint64_t>(ToInteger(a[i]));
    // Elements created at this level; saturates past the limit.
    total = n != 0 && total > kMaxArrayLength / n ? kMaxArrayLength + 1 : total * n;
    if (!FitsArray(total, "ArrayNew", a)) return Usual::NullArray();
    dims.push_back(static_cast<size_t>(n));
  }
  if (dims.empty()) return Usual(NewArray());
  return Usual(NewDimensions(dims, 0));
}

Usual FnArrayCreate(Args a) {
  if (!a[0].IsNumeric() || ToInteger(a[0]) < 0) return ArgError("ArrayCreate", 1, "numeric 0 or more", a);
  uint64_t n = static_cast<uint64_t>(ToInteger(a[0]));
  if (!FitsArray(n, "ArrayCreate", a)) return Usual::NullArray();
  return Usual(NewArray(static_cast<size_t>(n)));
}

Usual FnArrayBuild(Args) { return Usual(NewArray()); }

Usual FnALen(Args a) {
  if (!a[0].IsArray()) return ArgError("ALen", 1, "ARRAY", a);
  // NULL_ARRAY passes IsArray but has no Array behind it; its length is 0.
  return Usual::Integer(a[0].AsArray() ? static_cast<int64_t>(a[0].AsArray()->Size()) : 0);
}

Usual FnAAdd(Args a) {
  Array* arr = a[0].AsArray();
  // Tests the pointer and not the type, so NULL_ARRAY is an error here, unlike in ALen: there is
  // no array to append to.
  if (!arr) return ArgError("AAdd", 1, "ARRAY", a);
  if (!FitsArray(arr->Size() + 1, "AAdd", a)) return a[1];
  arr->items.push_back(a[1]);
  return a[1];
}

Usual FnASize(Args a) {
  Array* arr = a[0].AsArray();
  if (!arr) return ArgError("ASize", 1, "ARRAY", a);
  if (!a[1].IsNumeric() || ToInteger(a[1]) < 0) return ArgError("ASize", 2, "numeric 0 or more", a);
  uint64_t n = static_cast<uint64_t>(ToInteger(a[1]));
  if (!FitsArray(n, "ASize", a)) return a[0];
  // Elements cut off may hold references to this array, so it is kept alive until the resize is
  // done.
  Ref<Array> keep(arr);
  arr->items.resize(static_cast<size_t>(n));
  return a[0];
}

Usual FnAIns(Args a) {
  if (!a[0].IsArray()) return ArgError("AIns", 1, "ARRAY", a);
  if (!a[1].IsNumeric()) return ArgError("AIns", 2, "numeric", a);
  if (Array* arr = a[0].AsArray()) AIns(*arr, ToInteger(a[1]));
  return a[0];
}

Usual FnADel(Args a) {
  if (!a[0].IsArray()) return ArgError("ADel", 1, "ARRAY", a);
  if (!a[1].IsNumeric()) return ArgError("ADel", 2, "numeric", a);
  if (Array* arr = a[0].AsArray()) {
    Ref<Array> keep(arr);  // the deleted element may hold the last other reference
    ADel(*arr, ToInteger(a[1]));
  }
  return a[0];
}

Usual FnAFill(Args a) {
  if (!a[0].IsArray()) return ArgError("AFill", 1, "ARRAY", a);
  int64_t start, count;
  if (!OptionalCount(a[2], 1, &start)) return ArgError("AFill", 3, "numeric", a);
  if (!OptionalCount(a[3], -1, &count)) return ArgError("AFill", 4, "numeric", a);
  // CutRange takes a negative count as "to the end", which is reserved for a count left out.
  // AFill(a, 0, 2) fills from position 2 on, while AFill(a, 0, 2, -1) fills nothing.
  if (!a[3].IsNil() && count < 0) count = 0;
  if (Array* arr = a[0].AsArray()) {
    Ref<Array> keep(arr);
    AFill(*arr, a[1], start, count);
  }
  return a[0];
}

Usual FnACopy(Args a) {
  if (!a[0].IsArray()) return ArgError("ACopy", 1, "ARRAY", a);
  if (!a[1].IsArray()) return ArgError("ACopy", 2, "ARRAY", a);
  int64_t start, count, target;
  if (!OptionalCount(a[2], 1, &start)) return ArgError("ACopy", 3, "numeric", a);
  if (!OptionalCount(a[3], -1, &count)) return ArgError("ACopy", 4, "numeric", a);
  if (!OptionalCount(a[4], 1, &target)) return ArgError("ACopy", 5, "numeric", a);
  if (!a[3].IsNil() && count < 0) count = 0;
  if (a[0].AsArray() && a[1].AsArray()) {
    // Overwriting elements of the target may release references to the target itself.
    Ref<Array> keep(a[1].AsArray());
    ACopy(*a[0].AsArray(), *a[1].AsArray(), start, count, target);
  }
  return a[1];
}

Usual FnAClone(Args a) {
  if (!a[0].IsArray()) return ArgError("AClone", 1, "ARRAY", a);
  // NULL_ARRAY has nothing to copy and is returned as it is.
  if (!a[0].AsArray()) return a[0];
  return Usual(AClone(*a[0].AsArray()));
}

Usual FnACloneShallow(Args a) {
  if (!a[0].IsArray()) return ArgError("ACloneShallow", 1, "ARRAY", a);
  if (!a[0].AsArray()) return a[0];
  return Usual(ACloneShallow(*a[0].AsArray()));
}

Usual FnAEval(Args a) {
  if (!a[0].IsArray()) return ArgError("AEval", 1, "ARRAY", a);
  if (!IsEvaluable(a[1])) return ArgError("AEval", 2, "CODEBLOCK", a);
  int64_t start, count;
  if (!OptionalCount(a[2], 1, &start)) return ArgError("AEval", 3, "numeric", a);
  if (!OptionalCount(a[3], -1, &count)) return ArgError("AEval", 4, "numeric", a);
  if (!a[3].IsNil() && count < 0) count = 0;
  // Holds the array for the whole walk, since the block may drop the other references to it.
  Ref<Array> arr(a[0].AsArray());
  if (!arr) return a[0];
  Range r = CutRange(arr->Size(), start, count);
  // The block may resize the array: the range was fixed at the start, and
  // positions that no longer exist end the walk.
  for (size_t i = r.from; i < r.from + r.len && i < arr->Size(); ++i) {
    std::array<Usual, 2> args{arr->items[i], Usual::Integer(static_cast<int64_t>(i) + 1)};
    EvalBlock(a[1], Args(args.data(), 2));
  }
  return a[0];
}

Usual FnAScan(Args a) {
  if (!a[0].IsArray()) return ArgError("AScan", 1, "ARRAY", a);
  int64_t start, count;
  if (!OptionalCount(a[2], 1, &start)) return ArgError("AScan", 3, "numeric", a);
  if (!OptionalCount(a[3], -1, &count)) return ArgError("AScan", 4, "numeric", a);
  if (!a[3].IsNil() && count < 0) count = 0;
  Ref<Array> arr(a[0].AsArray());
  if (!arr) return Usual(0);
  return Usual::Integer(AScan(*arr, a[1], start, count));
}

Usual FnASort(Args a) {
  if (!a[0].IsArray()) return ArgError("ASort", 1, "ARRAY", a);
  int64_t start, count;
  if (!OptionalCount(a[1], 1, &start)) return ArgError("ASort", 2, "numeric", a);
  if (!OptionalCount(a[2], -1, &count)) return ArgError("ASort", 3, "numeric", a);
  if (!a[2].IsNil() && count < 0) count = 0;
  // Checked before any sorting starts; NIL is allowed and selects DefaultBefore.
  if (!a[3].IsNil() && !IsEvaluable(a[3])) return ArgError("ASort", 4, "CODEBLOCK", a);
  Ref<Array> arr(a[0].AsArray());
  if (arr) ASort(*arr, start, count, a[3]);
  return a[0];
}

Usual FnATail(Args a) {
  if (!a[0].IsArray()) return ArgError("ATail", 1, "ARRAY", a);
  Array* arr = a[0].AsArray();
  // NULL_ARRAY and an empty array both give NIL; back() must not be called on an empty vector.
  if (!arr || arr->Size() == 0) return Usual();
  return arr->items.back();
}

// Constructed during static initialisation, with the script name, function and help text of each
// entry. The functions repeat their name in the ArgError and FitsArray calls, so a rename has to
// change both places.
const FunctionRegistrar registrar{
    {
        {"ArrayNew", &FnArrayNew, {"ArrayNew([nCount, ...])", "a new array of NILs, nested for each count"}},
        {"ArrayCreate", &FnArrayCreate, {"ArrayCreate(nCount)", "a new array of NILs"}},
        {"ArrayBuild", &FnArrayBuild, {"ArrayBuild()", "a new empty array"}},
        {"ALen", &FnALen, {"ALen(aArray)", "the number of elements"}},
        {"AAdd", &FnAAdd, {"AAdd(aArray, uValue)", "appends the value; returns it"}},
        {"ASize", &FnASize, {"ASize(aArray, nLength)", "cuts or extends the array with NILs"}},
        {"AIns", &FnAIns, {"AIns(aArray, nPosition)", "inserts a NIL, dropping the last element"}},
        {"ADel", &FnADel, {"ADel(aArray, nPosition)", "deletes an element, putting NIL last"}},
        {"AFill", &FnAFill, {"AFill(aArray, uValue [, nStart [, nCount]])", "sets elements to the value"}},
        {"ACopy",
         &FnACopy,
         {"ACopy(aSource, aTarget [, nStart [, nCount [, nTargetStart]]])", "copies elements into another array"}},
        {"AClone", &FnAClone, {"AClone(aArray)", "a copy, nested arrays copied too"}},
        {"ACloneShallow", &FnACloneShallow, {"ACloneShallow(aArray)", "a copy of the top level"}},
        {"AEval",
         &FnAEval,
         {"AEval(aArray, bBlock [, nStart [, nCount]])", "evaluates the block with each element and its position"}},
        {"AScan",
         &FnAScan,
         {"AScan(aArray, uValue | bBlock [, nStart [, nCount]])", "the position of the first match; 0 when none"}},
        {"ASort", &FnASort, {"ASort(aArray [, nStart [, nCount [, bOrder]]])", "sorts in place, stable"}},
        {"ATail", &FnATail, {"ATail(aArray)", "the last element"}},
    },
    "Arrays"};

}  // namespace
}  // namespace qds

QDS_REGISTRATION_ANCHOR(array_functions);
