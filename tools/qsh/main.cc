// qsh: the dot-prompt shell over the runtime's expression language.
//
//   qsh [script]
//   qsh --check table.dbf [index ...]
//
// Runs the statements of `script`, or of standard input when no script is
// given (with a ". " prompt when standard input is a terminal). Exit status:
// 0 when every statement ran, 1 when any failed, 2 when the script cannot be
// read or the command line is wrong. --check checks a table and its orders
// (table_check.h) instead: 0 sound, 1 problems found, 2 cannot open.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qsh/line_reader.h"
#include "tools/qsh/shell_driver.h"
#include "tools/qsh/table_check.h"

namespace {

constexpr const char* kUsage = "usage: qsh [script]\n       qsh --check table.dbf [index ...]\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--check") {
    if (argc < 3) {
      std::cerr << kUsage;
      return 2;
    }
    return qds::qsh::CheckTable(argv[2], std::vector<std::string>(argv + 3, argv + argc), std::cout, std::cerr);
  }
  if (argc > 2) {
    std::cerr << kUsage;
    return 2;
  }
  std::ifstream file;
  std::istream* in = &std::cin;
  bool interactive = false;
  if (argc == 2) {
    std::string_view arg = argv[1];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(argv[1], ec)) {
      std::cerr << "qsh: cannot open " << arg << ": " << std::strerror(EISDIR) << '\n';
      return 2;
    }
    file.open(argv[1], std::ios::binary);
    if (!file) {
      std::cerr << "qsh: cannot open " << arg << ": " << std::strerror(errno) << '\n';
      return 2;
    }
    in = &file;
  } else {
    interactive = isatty(STDIN_FILENO) == 1;
  }
  qds::qsh::ShellDriver shell(std::cout, std::cerr);
  qds::qsh::LineReader reader(*in, interactive ? &std::cout : nullptr);
  return shell.Run(reader);
}
