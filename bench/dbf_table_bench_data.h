// The rows of the table-file benchmarks and the scratch folder they write
// to: 1,000,000 records {NAME C 10, NUM N 10 2, DATE D}, the same for the
// DbfTable side and the SQLite side, so that both do the same work.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace qds::bench {

inline constexpr uint32_t kTableRows = 1000000;

inline std::string TableRowName(uint32_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "N%07u", i);
  return buf;
}
inline double TableRowNum(uint32_t i) { return static_cast<double>(i % 100000) / 100.0; }
inline int32_t TableRowDate(uint32_t i) { return 2451545 + static_cast<int32_t>(i % 10000); }  // from 2000-01-01

// A folder under the system's temporary folder, removed with everything in it.
class BenchFolder {
 public:
  BenchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qds-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The process's resident memory (VmRSS) in KiB.
inline long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

}  // namespace qds::bench
