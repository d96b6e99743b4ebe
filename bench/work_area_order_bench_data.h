// The data the work-area order benchmarks and their SQLite companion share.
//
// A table of n records {NAME C 10, NUM N 10 2} with an order on Upper(NAME),
// in one of two key sets (index_bench_data.h): "early" names are random
// 10-digit strings that differ in their first bytes, "late" names are
// Str(r, 10) of the record number r, which share their leading bytes. NUM of
// record r is RowNum(r - 1). Seeks look for the names of random records with
// the soft flag; key updates give random records new names of the same set.
// Every list comes from a fixed seed, so both engines do the very same work.
#pragma once

#include <string>
#include <vector>

#include "bench/index_bench_data.h"

namespace qds::bench {

inline constexpr size_t kOrderSeeks = 1000000;
inline constexpr size_t kOrderUpdates = 100000;
// The table sizes of the seek and update figures; the others run at the larger.
inline constexpr size_t kSmallTable = 10000;
inline constexpr size_t kLargeTable = 1000000;

// The NAME of record r (1-based) is Names(set, n)[r - 1].
inline const std::vector<std::string>& Names(KeySet set, size_t n) { return Keys(set, n); }

// The records whose names the seeks look for.
inline const std::vector<uint32_t>& SeekRecords(size_t n) {
  return RandomRecords(kOrderSeeks, static_cast<uint32_t>(n));
}

// The names the seeks look for, in the order of the seeks (made anew, so
// that the seeks read them from memory in sequence as a caller's input).
inline const std::vector<std::string>& SeekNames(KeySet set, size_t n) {
  static std::map<std::pair<KeySet, size_t>, std::unique_ptr<std::vector<std::string>>> made;
  auto& slot = made[{set, n}];
  if (!slot) {
    slot = std::make_unique<std::vector<std::string>>();
    for (uint32_t r : SeekRecords(n)) slot->push_back(Names(set, n)[r - 1]);
  }
  return *slot;
}

// The records whose names the updates change: the first kOrderUpdates of SeekRecords.
inline uint32_t UpdateRecord(size_t n, size_t i) { return SeekRecords(n)[i % kOrderSeeks]; }

// The new name of update i: early names from other seeds, late names beyond n.
inline std::string UpdatedName(KeySet set, size_t n, size_t i) { return NewKey(set, n, i); }

}  // namespace qds::bench
