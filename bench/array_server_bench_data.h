// The data the array-server benchmarks and their SQLite companions share.
//
// Every table is the same kind of row, {NAME "C" 10, NUM "N" 10 2}: NAME a
// random 10-digit string, NUM the row's index times 0.5. The rows of a table
// of n rows, the values searched for and the record numbers visited are drawn
// from fixed seeds, so both engines in one binary work on the very same data
// and every run of a benchmark does the same work. The lists are built once
// per process and kept (a benchmark asks for them many times).
//
// Timing helpers: benchmarks whose iteration covers many rows report the cost
// of one row as a counter, from the time they measure themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/runtime/usual.h"

namespace qds::bench {

// Seeds of the three kinds of random list.
inline constexpr uint32_t kRowSeed = 42;
inline constexpr uint32_t kProbeSeed = 4242;
inline constexpr uint32_t kRecordSeed = 424242;

// A random string of 10 decimal digits.
inline std::string RandomDigits(std::mt19937& rng) {
  std::string s(10, '0');
  for (char& c : s) c = static_cast<char>('0' + rng() % 10);
  return s;
}

// `count` random 10-digit strings from `seed`, built once per (count, seed).
inline const std::vector<std::string>& DigitStrings(size_t count, uint32_t seed) {
  static std::map<std::pair<size_t, uint32_t>, std::unique_ptr<std::vector<std::string>>> cache;
  auto& slot = cache[{count, seed}];
  if (!slot) {
    slot = std::make_unique<std::vector<std::string>>();
    std::mt19937 rng(seed);
    slot->reserve(count);
    for (size_t i = 0; i < count; ++i) slot->push_back(RandomDigits(rng));
  }
  return *slot;
}

// The NAME values of a table of n rows.
inline const std::vector<std::string>& RowNames(size_t n) { return DigitStrings(n, kRowSeed); }
// The NUM value of row i (0-based).
inline double RowNum(size_t i) { return static_cast<double>(i) * 0.5; }
// Values to search for, or to write as new keys: independent of the rows.
inline const std::vector<std::string>& Probes(size_t count) { return DigitStrings(count, kProbeSeed); }

// `count` random record numbers 1..n (also SQLite rowids), built once.
inline const std::vector<uint32_t>& RandomRecords(size_t count, uint32_t n) {
  static std::map<std::pair<size_t, uint32_t>, std::unique_ptr<std::vector<uint32_t>>> cache;
  auto& slot = cache[{count, n}];
  if (!slot) {
    slot = std::make_unique<std::vector<uint32_t>>();
    std::mt19937 rng(kRecordSeed);
    slot->reserve(count);
    for (size_t i = 0; i < count; ++i) slot->push_back(static_cast<uint32_t>(rng() % n) + 1);
  }
  return *slot;
}

// The same strings as host values, made once so that the timed loops do not
// build them.
inline std::vector<Usual> AsUsuals(const std::vector<std::string>& texts) {
  std::vector<Usual> values;
  values.reserve(texts.size());
  for (const std::string& text : texts) values.emplace_back(text);
  return values;
}

// The structure {NAME "C" 10, NUM "N" 10 2}.
inline Usual NameNumStructure() {
  return Usual(NewArray({Usual(NewArray({Usual("NAME"), Usual("C"), Usual(10), Usual(0)})),
                         Usual(NewArray({Usual("NUM"), Usual("N"), Usual(10), Usual(2)}))}));
}

// The records {NAME, NUM} of a table of n rows, in a new data array.
inline Ref<Array> NameNumRecords(size_t n) {
  const std::vector<std::string>& names = RowNames(n);
  Ref<Array> data = NewArray();
  data->items.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    data->items.emplace_back(NewArray({Usual(names[i]), Usual::Float(RowNum(i), 10, 2)}));
  }
  return data;
}

// A stopwatch for the parts of an iteration that count.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Sets counter `name` to the nanoseconds per unit of `seconds` spent on
// `units` units over the whole run (all iterations together).
inline void SetNanosPer(benchmark::State& state, const char* name, double seconds, double units) {
  state.counters[name] = benchmark::Counter(units > 0 ? seconds * 1e9 / units : 0.0);
}

}  // namespace qds::bench
