// The work of array_server_shell.prg done by SQLite in memory through its C
// API, so that the script's figures can be set beside SQLite's from runs on
// one machine state: n rows t(name TEXT, num REAL) with name the script's
// Str((i * 7919) % 1000003, 10) and num = i, inserted in one transaction;
// CREATE INDEX on upper(name); SELECT name ORDER BY upper(name), reading the
// name of every row. Prints ns a row (ms for the index) in the script's words.
// Usage: array_server_shell_sqlite [n]   (n defaults to 1,000,000)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/array_server_bench_data.h"
#include "bench/sqlite_bench_db.h"

namespace {

// Str(v, 10) of a whole number: right-aligned in 10 characters.
std::string Str10(long long v) {
  std::string digits = std::to_string(v);
  return std::string(digits.size() < 10 ? 10 - digits.size() : 0, ' ') + digits;
}

}  // namespace

int main(int argc, char** argv) {
  using qds::bench::Db;
  using qds::bench::Statement;
  using qds::bench::Stopwatch;
  const long long n = argc > 1 ? std::atoll(argv[1]) : 1000000;
  if (n <= 0) {
    std::fprintf(stderr, "usage: %s [rows]\n", argv[0]);
    return 2;
  }
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(n));
  for (long long i = 1; i <= n; ++i) names.push_back(Str10((i * 7919) % 1000003));

  Db db;
  db.Exec("CREATE TABLE t(name TEXT, num REAL)");
  Stopwatch insertWatch;
  db.Exec("BEGIN");
  {
    Statement insert(db, "INSERT INTO t(rowid, name, num) VALUES(?1, ?2, ?3)");
    for (long long i = 1; i <= n; ++i) {
      insert.BindInt(1, i);
      insert.BindText(2, names[static_cast<size_t>(i - 1)]);
      insert.BindDouble(3, static_cast<double>(i));
      insert.Step();
      insert.Reset();
    }
  }
  db.Exec("COMMIT");
  const double insertSeconds = insertWatch.Seconds();
  std::printf("insert: %.0f ns/row\n", insertSeconds * 1e9 / static_cast<double>(n));

  Stopwatch indexWatch;
  db.Exec("CREATE INDEX t_upper_name ON t(upper(name))");
  std::printf("CREATE INDEX on upper(name): %.0f ms\n", indexWatch.Seconds() * 1e3);

  Statement scan(db, "SELECT name FROM t ORDER BY upper(name)");
  long long rows = 0;
  size_t bytes = 0;
  Stopwatch scanWatch;
  while (scan.Step()) {
    bytes += static_cast<size_t>(sqlite3_column_bytes(scan.get(), 0));
    benchmark::DoNotOptimize(sqlite3_column_text(scan.get(), 0));
    ++rows;
  }
  const double scanSeconds = scanWatch.Seconds();
  std::printf("ordered scan reading name: %.0f ns/row\n", scanSeconds * 1e9 / static_cast<double>(n));
  if (rows != n || bytes != static_cast<size_t>(n) * 10) {
    std::fprintf(stderr, "scan read %lld rows, %zu bytes\n", rows, bytes);
    return 1;
  }
  return 0;
}
