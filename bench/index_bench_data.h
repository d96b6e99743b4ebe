// The data the index-file benchmarks and their SQLite companion share.
//
// An order of n entries {10-byte key, record number 1..n} in one of two key
// sets: "early" keys, random 10-digit strings that differ in their first
// bytes, and "late" keys, Str(r, 10) of the record number r (blanks, then
// the digits right-aligned), which share their leading bytes. Entries are
// inserted in a random order of the records; seeks look for the keys of
// random records; key updates give random records new keys of the same set.
// All lists come from fixed seeds and are built once per process, so every
// engine in the binary does the very same work.
//
// Files go to a scratch folder (QDS_BENCH_DIR, else /tmp/qds_index_bench).
// Each engine gets the same page cache: kCacheBytes.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/array_server_bench_data.h"
#include <sys/stat.h>

namespace qds::bench {

inline constexpr size_t kCacheBytes = 4 * 1024 * 1024;
inline constexpr size_t kSeeksPerRun = 100000;
inline constexpr size_t kUpdatesPerRun = 100000;

enum class KeySet : int { kEarly = 0, kLate = 1 };
inline const char* KeySetName(KeySet set) { return set == KeySet::kEarly ? "early" : "late"; }

inline std::string LateKey(uint64_t n) {
  std::string digits = std::to_string(n);
  return std::string(10 - std::min<size_t>(10, digits.size()), ' ') + digits;
}

// The key of record r (1-based) is Keys(set, n)[r - 1].
inline const std::vector<std::string>& Keys(KeySet set, size_t n) {
  if (set == KeySet::kEarly) return DigitStrings(n, kRowSeed);
  static std::map<size_t, std::unique_ptr<std::vector<std::string>>> cache;
  auto& slot = cache[n];
  if (!slot) {
    slot = std::make_unique<std::vector<std::string>>();
    for (size_t r = 1; r <= n; ++r) slot->push_back(LateKey(r));
  }
  return *slot;
}

// New keys for updates: early keys from other seeds, late keys beyond n.
inline std::string NewKey(KeySet set, size_t n, size_t i) {
  return set == KeySet::kEarly ? Probes(kUpdatesPerRun * 4)[i % (kUpdatesPerRun * 4)] : LateKey(n + 1 + i);
}

// The records 1..n in a random order.
inline const std::vector<uint32_t>& InsertOrder(size_t n) {
  static std::map<size_t, std::unique_ptr<std::vector<uint32_t>>> cache;
  auto& slot = cache[n];
  if (!slot) {
    slot = std::make_unique<std::vector<uint32_t>>(n);
    std::iota(slot->begin(), slot->end(), 1u);
    std::shuffle(slot->begin(), slot->end(), std::mt19937(kRecordSeed));
  }
  return *slot;
}

// Random records 1..n to seek or update.
inline const std::vector<uint32_t>& Visits(size_t n) { return RandomRecords(kSeeksPerRun, static_cast<uint32_t>(n)); }

inline std::string ScratchDir() {
  const char* dir = std::getenv("QDS_BENCH_DIR");
  std::string path = dir != nullptr ? dir : "/tmp/qds_index_bench";
  mkdir(path.c_str(), 0755);
  return path;
}

}  // namespace qds::bench
