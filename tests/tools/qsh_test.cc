// Runs the qsh executable on small scripts and checks what it prints and the
// exit status. The build passes the path of qsh as QSH_PATH.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

std::string QshPath() { return QSH_PATH; }

struct RunResult {
  std::string output;  // standard output and standard error, in order
  int status = -1;
};

// Runs `command` through the shell and collects its output and exit status.
RunResult RunCommand(const std::string& command) {
  RunResult r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, got);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string WriteScript(std::string_view text) {
  static int serial = 0;
  std::string path =
      testing::TempDir() + "qsh_test_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + ".prg";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

enum class Via { kFile, kStdin };

RunResult RunScript(std::string_view text, Via via = Via::kFile) {
  std::string path = WriteScript(text);
  std::string command = "'" + QshPath() + "' " + (via == Via::kStdin ? "< " : "") + "'" + path + "' 2>&1";
  RunResult r = RunCommand(command);
  std::remove(path.c_str());
  return r;
}

struct Case {
  const char* name;
  const char* script;
  const char* output;
  int status;
};

const Case kCases[] = {
    {"print ends the line", "? 1, 'a'\n? 2\n", "1 a\n2\n", 0},
    {"print alone prints an empty line", "?\n? 1\n", "\n1\n", 0},
    {"double print keeps the line", "?? 1\n?? 2, 3\n?\n", "12 3\n", 0},
    {"print without blank after the mark", "?'a'\n??\"b\"\n?\n", "a\nb\n", 0},
    {"commas inside calls and strings", "? Len('a,b'), 'c, d'\n", "3 c, d\n", 0},
    {"comments after code", "? 1 // one\n? 2 && two\n", "1\n2\n", 0},
    {"comment lines", "* a comment\n   * indented\n// slashes\n&& ampersands\n? 3\n", "3\n", 0},
    {"comment markers inside strings", "? \"a // b\", 'c && d', [e // f]\n", "a // b c && d e // f\n", 0},
    {"bracket after an operand indexes", "a := {10, 20}\n? a[2] // [not a string\n", "20\n", 0},
    {"continuation joins lines", "? 1, ;\n  2, ;\n  3\n", "1 2 3\n", 0},
    {"comment after a continuation mark", "? 1 + ; // more\n  2\n", "3\n", 0},
    {"star continues as multiplication", "x := 2 ;\n * 3\n? x\n", "6\n", 0},
    {"continuation at the end of input", "? 4 ;", "4\n", 0},
    {"semicolon inside a string does not continue", "? 'a;'\n? 'b'\n", "a;\nb\n", 0},
    {"variables persist between lines", "x := 5\ny := x * 2\n? x, y\n", "5 10\n", 0},
    {"expression values are not printed", "1 + 1\n'text'\n", "", 0},
    {"quit ends the script", "? 1\nquit\n? 2\n", "1\n", 0},
    {"quit in any case", "? 1\n  Quit  // done\n? 2\n", "1\n", 0},
    {"quit keeps an earlier failure", "? nosuch\nQUIT\n", "Error line 1: Variable does not exist: NOSUCH\n", 1},
    {"error names its line and the script goes on", "? 1\n\n? nosuch\n? 3\n",
     "1\nError line 3: Variable does not exist: NOSUCH\n3\n", 1},
    {"error in a continued statement names its first line", "? 1\n? 2, ;\n  nosuch\n? 4\n",
     "1\nError line 2: Variable does not exist: NOSUCH\n4\n", 1},
    {"nothing is printed from a failing list", "? 1, nosuch, 3\n", "Error line 1: Variable does not exist: NOSUCH\n",
     1},
    {"error after a double print starts a new line", "?? 'x'\n? nosuch\n",
     "x\nError line 2: Variable does not exist: NOSUCH\n", 1},
    {"syntax error column counts in the line", "x := (1\n   x := (1\n",
     "Error line 1: Syntax error at column 8: expected ')'\n"
     "Error line 2: Syntax error at column 11: expected ')'\n",
     1},
    {"syntax error column of a print list counts in the line", "? (1\n  ?? 1, (2\n",
     "Error line 1: Syntax error at column 5: expected ')'\n"
     "Error line 2: Syntax error at column 11: expected ')'\n",
     1},
    {"uncaught break", "Break(5)\nBreak('x')\n", "Error line 1: Break 5\nError line 2: Break \"x\"\n", 1},
    {"QOut and QQOut print like ? and ??", "QOut(1, 'a')\nQQOut('b', 2)\nQOut()\nQOut()\n", "1 a\nb 2\n\n", 0},
    {"QOut from a block", "AEval({1, 2}, {|x| QQOut(x)})\n?\n", "12\n", 0},
    {"carriage returns are line ends", "? 1\r\n? 2\r\n", "1\n2\n", 0},
    {"byte-order mark is skipped", "\xEF\xBB\xBF? 1\n", "1\n", 0},
    {"first line #! is skipped but counted", "#!/usr/bin/env qsh\n? 1\n? nosuch\n",
     "1\nError line 3: Variable does not exist: NOSUCH\n", 1},
    {"error handler that returns lets the statement go on", "ErrorBlock({|e| 'instead'})\n? nosuch, 2\n", "instead 2\n",
     0},
};

class QshCaseTest : public testing::TestWithParam<Case> {};

TEST_P(QshCaseTest, PrintsAndExits) {
  const Case& c = GetParam();
  RunResult r = RunScript(c.script);
  EXPECT_EQ(r.output, c.output) << c.name;
  EXPECT_EQ(r.status, c.status) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, QshCaseTest, testing::ValuesIn(kCases));

TEST(QshTest, StandardInputRunsLikeAFile) {
  for (const Case& c : kCases) {
    RunResult r = RunScript(c.script, Via::kStdin);
    EXPECT_EQ(r.output, c.output) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

TEST(QshTest, MissingScriptIsReported) {
  RunResult r = RunCommand("'" + QshPath() + "' /nonexistent/dir/script.prg 2>&1");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output.rfind("qsh: cannot open /nonexistent/dir/script.prg", 0), 0u) << r.output;
}

TEST(QshTest, DirectoryIsNotAScript) {
  RunResult r = RunCommand("'" + QshPath() + "' '" + testing::TempDir() + "' 2>&1");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("cannot open"), std::string::npos) << r.output;
}

TEST(QshTest, TooManyArgumentsShowUsage) {
  RunResult r = RunCommand("'" + QshPath() + "' a b 2>&1");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "usage: qsh [script]\n       qsh --check table.dbf [index ...]\n");
  r = RunCommand("'" + QshPath() + "' --check 2>&1");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "usage: qsh [script]\n       qsh --check table.dbf [index ...]\n");
}

}  // namespace
