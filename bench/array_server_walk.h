// The timed walk that the array-server benchmarks share: GoTop, then
// Skip(1) to end of file, once per benchmark iteration.
#pragma once

#include <cstdint>

#include <benchmark/benchmark.h>

#include "arrayserver/array_server.h"
#include "bench/array_server_bench_data.h"

namespace qds::bench {

// Walks `server` once per iteration of `state`, calling `row()` at each
// record before the Skip(1) that leaves it; adds the records visited to
// `*rows` and returns the seconds the walks took.
template <class Row>
double TimeWalks(benchmark::State& state, qArrayServer& server, Row row, int64_t* rows) {
  const Usual one(1);
  double seconds = 0;
  for (auto _ : state) {
    Stopwatch watch;
    server.GoTop();
    while (!server.EoF()) {
      row();
      server.Skip(one);
      ++*rows;
    }
    seconds += watch.Seconds();
  }
  return seconds;
}

}  // namespace qds::bench
