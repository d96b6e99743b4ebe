// The rows of the relation benchmarks: a parent of 1,000,000 records {ID N
// 8, KEY C 6} whose KEY takes kChildRows values spread over the table, and a
// child of kChildRows rows {KEY C 6, NAME C 10}, one per key, the same for
// the qDBServer side and the SQLite side.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/dbf_table_bench_data.h"

namespace qds::bench {

inline constexpr uint32_t kChildRows = 1000;

inline std::string RelationKey(uint32_t k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%05u", k);
  return buf;
}
// The key of parent record i (0-based): neighbours have different keys.
inline std::string ParentKey(uint32_t i) { return RelationKey((i * 7919u) % kChildRows); }
inline std::string ChildName(uint32_t k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "name%05u", k);
  return buf;
}

}  // namespace qds::bench
