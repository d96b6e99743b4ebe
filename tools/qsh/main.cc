// qsh: the dot-prompt shell over the runtime's expression language.
//
//   qsh [script | - | -e text]
//   qsh --check table.dbf [index ...]
//
// Runs the statements of `script`, of standard input (`-`, or no argument
// when standard input is no terminal) or of `text`; with no argument at a
// terminal, reads statements typed at the prompt, with line editing and
// history. Exit status: 0 when every statement ran, 1 when any failed, 2
// when the script cannot be read, is no script or the command line is
// wrong, 130 when Ctrl-C stopped a script. --check checks a table
// and its orders (table_check.h) instead: 0 sound, 1 problems found, 2 cannot
// open.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/interrupt.h"
#include "tools/qsh/edit_line_source.h"
#include "tools/qsh/line_reader.h"
#include "tools/qsh/shell_driver.h"
#include "tools/qsh/table_check.h"

namespace {

constexpr const char* kUsage =
    "usage: qsh [script | - | -e text]\n"
    "       qsh --check table.dbf [index ...]\n"
    "  qsh            statements typed at the prompt (or read from standard input)\n"
    "  qsh script     runs the statements of the script\n"
    "  qsh -          runs the statements read from standard input\n"
    "  qsh -e text    runs the statements of the text, printing the value of an expression\n"
    "  qsh --check    checks a table and its index files, non-zero on a problem\n"
    "  qsh --version  prints the version\n"
    "  qsh --help     prints this\n";

// A script stops after this many failed statements.
constexpr int kFailureLimit = 100;

void OnInterrupt(int) { qds::RequestInterrupt(); }

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

// Whether the file holds a NUL byte, which no script does.
bool HoldsNul(std::istream& in) {
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    if (std::memchr(buffer, '\0', static_cast<size_t>(in.gcount()))) return true;
  }
  return false;
}

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--check") {
    if (argc < 3) return Usage();
    return qds::qsh::CheckTable(argv[2], std::vector<std::string>(argv + 3, argv + argc), std::cout, std::cerr);
  }
  if (first == "-h" || first == "--help") {
    std::cout << kUsage;
    return argc == 2 ? 0 : Usage();
  }
  if (first == "--version") {
    if (argc != 2) return Usage();
    std::cout << "qsh " << QSH_VERSION << '\n';
    return 0;
  }
  const bool inline_text = first == "-e";
  if (argc > (inline_text ? 3 : 2) || (inline_text && argc != 3)) return Usage();
  if (argc == 2 && first.size() > 1 && first[0] == '-') return Usage();

  qds::qsh::ShellOptions options;
  options.failureLimit = kFailureLimit;
  std::ifstream file;
  std::istringstream text;
  std::istream* in = &std::cin;
  if (inline_text) {
    text.str(argv[2]);
    in = &text;
    options.inputName = "the text of -e";
    options.echo = true;
  } else if (argc == 2 && first != "-") {
    std::error_code ec;
    if (std::filesystem::is_directory(argv[1], ec)) {
      std::cerr << "qsh: cannot open " << first << ": " << std::strerror(EISDIR) << '\n';
      return 2;
    }
    file.open(argv[1], std::ios::binary);
    if (!file) {
      std::cerr << "qsh: cannot open " << first << ": " << std::strerror(errno) << '\n';
      return 2;
    }
    if (HoldsNul(file)) {
      std::cerr << "qsh: " << first << " is not a script: it holds NUL bytes\n";
      return 2;
    }
    file.clear();
    file.seekg(0);
    in = &file;
    options.inputName = std::string(first);
  } else if (argc == 1 && isatty(STDIN_FILENO) == 1) {
    options.interactive = true;
    options.failureLimit = 0;
  }

  InstallInterruptHandler();
  qds::qsh::ShellDriver shell(std::cout, std::cerr, options);
  std::unique_ptr<qds::qsh::LineSource> source;
  if (options.interactive) {
    std::cout << "qsh " << QSH_VERSION << ", the dot prompt of qds. Help() lists what there is; QUIT or Ctrl-D leaves."
              << std::endl;
    // Keys typed are characters of the person's locale.
    std::setlocale(LC_CTYPE, "");
    source = std::make_unique<qds::qsh::EditLineSource>(stdin, stdout, qds::qsh::DefaultHistoryFile());
  } else {
    source = std::make_unique<qds::qsh::StreamLineSource>(*in);
  }
  qds::qsh::LineReader reader(*source);
  return shell.Run(reader);
}
