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

// The path comes in as a macro holding a string literal. The callers put it between single quotes
// in a shell command, so blanks in it do no harm, but a single quote in it would end the quoting
// early.
std::string QshPath() { return QSH_PATH; }

struct RunResult {
  std::string output;  // standard output and standard error, in order
  // Stays -1 when the command could not be started and is set to -1 when it did not exit normally.
  // No test expects -1, so both show up as a wrong status.
  int status = -1;
};

// Runs `command` through the shell and collects its output and exit status.
RunResult RunCommand(const std::string& command) {
  RunResult r;
  // popen hands over standard output alone. Error messages reach `output` because the callers end
  // their commands with 2>&1, and that is also what keeps the two streams in the order they were
  // written.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  // The loop reads until end of file before pclose is called, so a command with much output never
  // blocks on a full pipe. Appending by count keeps NUL bytes.
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, got);
  // pclose waits for the command and returns a wait status, not the exit code. On Linux an exit
  // code of 1 arrives here as 256, and WEXITSTATUS turns it back into 1.
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Writes `text` to a new file and returns its path. The caller has to remove the file once the
// last command that reads it has finished.
std::string WriteScript(std::string_view text) {
  // The counter separates the scripts of one process and the process id separates test processes
  // running side by side, so no run overwrites a script that another is reading.
  static int serial = 0;
  std::string path =
      testing::TempDir() + "qsh_test_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + ".prg";
  // Binary mode keeps "\r\n" and NUL bytes as given. The unnamed stream is destroyed at the end of
  // this statement, which flushes and closes the file before qsh opens it.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

enum class Via { kFile, kStdin };

// Writes the script, runs qsh on it and removes the file. RunCommand returns after the process has
// ended, so removing the file then cannot disturb the run.
RunResult RunScript(std::string_view text, Via via = Via::kFile) {
  std::string path = WriteScript(text);
  // For a file this gives 'QSH' 'PATH' 2>&1 and for standard input 'QSH' < 'PATH' 2>&1. In the
  // second form the shell opens the file and qsh gets no argument at all.
  std::string command = "'" + QshPath() + "' " + (via == Via::kStdin ? "< " : "") + "'" + path + "' 2>&1";
  RunResult r = RunCommand(command);
  std::remove(path.c_str());
  return r;
}

// One script with the exact output and exit status it must give. The fields are C strings, so a
// script with a NUL byte cannot be a row here: the conversion to string_view would stop at that
// byte.
struct Case {
  const char* name;
  const char* script;
  const char* output;
  int status;
};

// Run-time errors name the first line of a continued statement, while syntax errors name the
// physical line and its column. Columns start at 1 and count leading blanks: "   x := (1" has ten
// characters, so the missing ')' is reported at column 11. The status is 1 as soon as one
// statement has failed, even when later ones succeed or QUIT follows. The rows also run through
// standard input, so the expected text must not depend on the script's path.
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
    {"syntax error in a continued statement names its physical line", "? 1, ;\n  (2\n",
     "Error line 2: Syntax error at column 5: expected ')'\n", 1},
    {"syntax error on a continuation line", "x := (1 + ;\n 2) +\n",
     "Error line 2: Syntax error at column 6: expected expression\n", 1},
    {"syntax error on the first of continued lines", "x := 1 * / ;\n 2\n",
     "Error line 1: Syntax error at column 10: expected expression\n", 1},
    {"statement assignment and comparison", "x = 2\n? x, x = 2\n", "2 .T.\n", 0},
    {"control statements in a script", "FOR i := 1 TO 3\n  IF i % 2 == 1\n    ?? i\n  ENDIF\nNEXT\n?\n", "13\n", 0},
    {"a FOR variable of any name", "FOR qsh_for_value := 1 TO 2\n  ?? qsh_for_value\nNEXT\n?\n", "12\n", 0},
    {"a FOR over dates", "FOR d := SToD('20240228') TO SToD('20240301')\n  ?? Day(d), ''\nNEXT\n?\n", "28 29 1 \n", 0},
    {"a [string] after IF is its condition", "s := 'abc'\nIF [b] $ s\n  ? 'yes'\nENDIF\n", "yes\n", 0},
    {"a keyword right before [ is a variable", "if := {1}\nif[1] := 5\n? if[1]\n", "5\n", 0},
    {"a syntax error in a branch not taken is reported", "IF .F.\n  ? (1\nENDIF\n? 2\n",
     "Error line 2: Syntax error at column 7: expected ')'\n2\n", 1},
    {"a structure with a syntax error does not run at all", "FOR i := 1 TO 2\n  ? i\n  ? 1 +\nNEXT\n",
     "Error line 3: Syntax error at column 8: expected expression\n", 1},
    {"quit inside a loop ends the script", "DO WHILE .T.\n  ? 1\n  QUIT\nENDDO\n? 2\n", "1\n", 0},
    {"an unclosed structure at the end names its line", "? 1\nIF .T.\n  ? 2\n", "1\nError line 2: IF without ENDIF\n",
     1},
};

class QshCaseTest : public testing::TestWithParam<Case> {};

// Each row becomes a test of its own, named by its index in kCases. The row's name is therefore
// added to the failure messages, as the index says little.
TEST_P(QshCaseTest, PrintsAndExits) {
  const Case& c = GetParam();
  RunResult r = RunScript(c.script);
  EXPECT_EQ(r.output, c.output) << c.name;
  EXPECT_EQ(r.status, c.status) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, QshCaseTest, testing::ValuesIn(kCases));

TEST(QshTest, StandardInputRunsLikeAFile) {
  // All rows run inside one test. EXPECT instead of ASSERT lets the loop go on after a failing
  // row, so one run shows each row that differs.
  for (const Case& c : kCases) {
    RunResult r = RunScript(c.script, Via::kStdin);
    EXPECT_EQ(r.output, c.output) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

TEST(QshTest, MissingScriptIsReported) {
  RunResult r = RunCommand("'" + QshPath() + "' /nonexistent/dir/script.prg 2>&1");
  // Status 2 stands for a script that could not be read, as against 1 for statements that failed
  // while it ran.
  EXPECT_EQ(r.status, 2);
  // rfind with position 0 can match at the start only, so this is a prefix test. What follows the
  // path, such as a reason from the system, is left open.
  EXPECT_EQ(r.output.rfind("qsh: cannot open /nonexistent/dir/script.prg", 0), 0u) << r.output;
}

// On Linux a directory can be opened for reading and fails at the first read, so a check of the
// open call alone would not catch this case.
TEST(QshTest, DirectoryIsNotAScript) {
  RunResult r = RunCommand("'" + QshPath() + "' '" + testing::TempDir() + "' 2>&1");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("cannot open"), std::string::npos) << r.output;
}

TEST(QshTest, WrongCommandLinesShowUsage) {
  // The arguments go into the command unquoted, so the shell splits them: "a b" is two scripts,
  // and "-e a b" is a text followed by one argument too many. "-e" and "--check" stand without the
  // operand they need.
  for (const char* args : {"a b", "-x", "--nosuch", "-e", "-e a b", "--version x", "--check"}) {
    RunResult r = RunCommand("'" + QshPath() + "' " + args + " 2>&1");
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.output.rfind("usage: qsh [script | - | -e text]\n", 0), 0u) << args << ": " << r.output;
  }
}

TEST(QshTest, HelpAndVersionOptions) {
  // Standard error is thrown away here, so the test passes only if the requested help goes to
  // standard output.
  RunResult help = RunCommand("'" + QshPath() + "' --help 2>/dev/null");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("usage: qsh", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;
  RunResult version = RunCommand("'" + QshPath() + "' --version 2>&1");
  EXPECT_EQ(version.status, 0);
  // "qsh 1.2.3"
  ASSERT_GT(version.output.size(), 5u);
  EXPECT_EQ(version.output.rfind("qsh ", 0), 0u) << version.output;
  // "qsh " takes indexes 0 to 3, so index 4 is the first character of the version. The ASSERT on
  // the size above keeps this access and back() within the string.
  EXPECT_TRUE(version.output[4] >= '0' && version.output[4] <= '9') << version.output;
  EXPECT_EQ(version.output.back(), '\n');
}

TEST(QshTest, DashReadsTheScriptFromStandardInput) {
  std::string path = WriteScript("x := 20\n? x + 1\n");
  // Here the dash itself asks for standard input, while RunScript with Via::kStdin passes no
  // argument. Both forms have to work.
  RunResult r = RunCommand("'" + QshPath() + "' - < '" + path + "' 2>&1");
  std::remove(path.c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "21\n");
}

TEST(QshTest, DashEPrintsTheValueOfAnExpression) {
  // Unlike a script, where a line such as 1 + 1 prints nothing, -e prints the value of an
  // expression. A text may hold several lines, each handled in turn.
  struct Inline {
    const char* text;
    const char* output;
    int status;
  } cases[] = {
      {"1 + 2", "3\n", 0},
      {"x = 4", "4\n", 0},  // a statement: assigns, and prints what it assigned
      {"? 'a', 'b'", "a b\n", 0},
      {"QOut('printed')", "printed\n", 0},  // NIL is not printed
      {"Upper('abc')\n? 'two lines'", "ABC\ntwo lines\n", 0},
      {"nosuch", "Error line 1: Variable does not exist: NOSUCH\n", 1},
  };
  for (const Inline& c : cases) {
    // The text stands in double quotes because the cases contain single quotes. A case must
    // therefore avoid double quotes, dollar signs, backquotes and backslashes, which the shell
    // would interpret; a line break passes through unchanged.
    RunResult r = RunCommand("'" + QshPath() + "' -e \"" + c.text + "\" 2>&1");
    EXPECT_EQ(r.output, c.output) << c.text;
    EXPECT_EQ(r.status, c.status) << c.text;
  }
}

TEST(QshTest, AFileWithNulBytesIsNoScript) {
  // The length is passed explicitly because building the string from the bare literal would stop
  // at the first NUL byte and leave nothing to refuse.
  std::string path = WriteScript(std::string("? 'ran'\n\0\x01\x02\n? 'more'\n", 18));
  RunResult file = RunCommand("'" + QshPath() + "' '" + path + "' 2>&1");
  EXPECT_EQ(file.status, 2);
  // Refused before anything ran.
  EXPECT_EQ(file.output, "qsh: " + path + " is not a script: it holds NUL bytes\n");
  // From standard input it stops at the first such line.
  RunResult piped = RunCommand("'" + QshPath() + "' - < '" + path + "' 2>&1");
  // Both runs read the same file, so it is removed after the second one.
  std::remove(path.c_str());
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.output, "ran\nqsh: standard input is not a script: it holds NUL bytes\n");
}

TEST(QshTest, AScriptStopsAfterAHundredFailedStatements) {
  std::string script = "? 'start'\n";
  for (int i = 0; i < 150; ++i) script += "? nosuch\n";
  script += "? 'end'\n";
  RunResult r = RunScript(script);
  EXPECT_EQ(r.status, 1);
  std::string expected = "start\n";
  for (int line = 2; line <= 101; ++line)
    expected += "Error line " + std::to_string(line) + ": Variable does not exist: NOSUCH\n";
  expected += "qsh: stopped after 100 failed statements\n";
  EXPECT_EQ(r.output, expected);
}

}  // namespace
