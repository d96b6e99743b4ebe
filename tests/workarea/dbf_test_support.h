// Shared pieces of the table-file tests: a scratch folder removed afterwards,
// whole-file reads and writes, and an expectation that a call raises a
// StorageError of a given generic code.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "host/workarea/storage_error.h"

namespace qds::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qds-dbf-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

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

}  // namespace qds::testing
