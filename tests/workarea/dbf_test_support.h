// Shared pieces of the table-file tests: a scratch folder (scratch_dir.h),
// whole-file reads and writes, and an expectation that a call raises a
// StorageError of a given generic code.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "host/workarea/storage_error.h"
#include "tests/scratch_dir.h"

namespace qds::testing {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The generic code of the StorageError that `f` raises; -1 when it raises none.
template <class F>
int StorageCode(F&& f) {
  try {
    f();
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()), "") << "a storage error names what went wrong";
    return e.genCode;
  }
  return -1;
}

// Integers of a file's bytes, as the layouts store them.
inline uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
inline uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
inline uint32_t Be32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 | static_cast<unsigned char>(s[at + 1]) << 16 |
         static_cast<unsigned char>(s[at + 2]) << 8 | static_cast<unsigned char>(s[at + 3]);
}

}  // namespace qds::testing
