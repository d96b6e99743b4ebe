// Drives qsh at a pseudo-terminal as a person would: typing lines, the up
// arrow, Ctrl-C. The build passes the path of qsh as QSH_PATH. Outputs the
// tests wait for are spelled differently in what is typed ("run" + "ning"
// prints running), so that the terminal's echo of the typing never matches.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

// qsh in a child process at the far end of a pseudo-terminal, with its own
// home folder (for the history file), at the prompt or running `script`.
class Terminal {
 public:
  explicit Terminal(const std::string& home, const std::string& script = "") {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("HOME", home.c_str(), 1);
      setenv("TERM", "xterm", 1);
      if (script.empty()) {
        execl(QSH_PATH, QSH_PATH, static_cast<char*>(nullptr));
      } else {
        execl(QSH_PATH, QSH_PATH, script.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Started() const { return pid_ > 0 && fd_ >= 0; }

  void Type(const std::string& keys) { ASSERT_EQ(write(fd_, keys.data(), keys.size()), ssize_t(keys.size())); }

  // Waits until `text` appears in the output after what earlier waits
  // consumed, and consumes the output up to its end. FALSE when the output
  // ends or a generous deadline (for loaded machines) passes first.
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      size_t at = output_.find(text, consumed_);
      if (at != std::string::npos) {
        consumed_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }

  // Waits for qsh to end; its exit status, or -1 when it has not ended by
  // the deadline.
  int Exit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      ReadSome(100);
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (done < 0) return -1;
    }
    return -1;
  }

  // What the terminal showed, carriage returns left out (for messages).
  std::string Output() const {
    std::string shown;
    for (char c : output_) {
      if (c != '\r') shown += c;
    }
    return shown;
  }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  int fd_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string output_;
  size_t consumed_ = 0;
};

class QshTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = testing::TempDir() + "qsh_terminal_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::string home_;
};

TEST_F(QshTerminalTest, UpArrowRecallsLinesOfThisSessionAndTheLastOne) {
  {
    Terminal t(home_);
    ASSERT_TRUE(t.Started());
    ASSERT_TRUE(t.WaitFor("Help()")) << t.Output();  // the banner
    ASSERT_TRUE(t.WaitFor(". "));
    t.Type("? 'recal' + 'led'\r");
    ASSERT_TRUE(t.WaitFor("recalled")) << t.Output();
    t.Type("? 'other'\r");
    ASSERT_TRUE(t.WaitFor("other\r\n")) << t.Output();
    // Two lines back, and Enter runs it again.
    t.Type("\x1b[A\x1b[A\r");
    ASSERT_TRUE(t.WaitFor("recalled")) << t.Output();
    t.Type("QUIT\r");
    EXPECT_EQ(t.Exit(), 0) << t.Output();
  }
  ASSERT_TRUE(std::filesystem::exists(home_ + "/.qsh_history"));
  EXPECT_EQ(std::filesystem::status(home_ + "/.qsh_history").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Terminal next(home_);
  ASSERT_TRUE(next.Started());
  ASSERT_TRUE(next.WaitFor(". "));
  // The last line of the session before was QUIT, the one before it the recall.
  next.Type("\x1b[A\x1b[A\r");
  EXPECT_TRUE(next.WaitFor("recalled")) << next.Output();
  next.Type("QUIT\r");
  EXPECT_EQ(next.Exit(), 0) << next.Output();
}

TEST_F(QshTerminalTest, CtrlCStopsTheRunningStatementAndTheSessionGoesOn) {
  Terminal t(home_);
  ASSERT_TRUE(t.Started());
  ASSERT_TRUE(t.WaitFor(". "));
  // A loop of the shell.
  t.Type("n := 0\r");
  t.Type("DO WHILE .T.\r");
  ASSERT_TRUE(t.WaitFor(".. ")) << t.Output();  // the continuation prompt
  t.Type("n++\r");
  t.Type("IF n == 1000\r");
  t.Type("? 'run' + 'ning'\r");
  t.Type("ENDIF\r");
  t.Type("ENDDO\r");
  ASSERT_TRUE(t.WaitFor("running")) << t.Output();
  t.Type("\x03");
  ASSERT_TRUE(t.WaitFor("Interrupted")) << t.Output();
  // A long evaluation inside one expression: blocks evaluated by AEval.
  t.Type("QOut('bu' + 'sy'), AEval(ArrayNew(100000), {|| AEval(ArrayNew(100000), {|x| n++})})\r");
  ASSERT_TRUE(t.WaitFor("busy")) << t.Output();
  t.Type("\x03");
  ASSERT_TRUE(t.WaitFor("Error line 8: Interrupted")) << t.Output();
  // The variables are still there (the interrupts may have come at once, before n grew further).
  t.Type("? n >= 1000, 'al' + 'ive'\r");
  EXPECT_TRUE(t.WaitFor(".T. alive")) << t.Output();
  // Ctrl-C at an empty prompt says how to leave; the second one leaves.
  ASSERT_TRUE(t.WaitFor(". "));
  t.Type("\x03");
  ASSERT_TRUE(t.WaitFor("leaves")) << t.Output();
  t.Type("\x03");
  EXPECT_EQ(t.Exit(), 1) << t.Output();  // statements failed: the interrupted ones
}

TEST_F(QshTerminalTest, CtrlCWhileTypingDropsTheLineAndAnOpenStructure) {
  Terminal t(home_);
  ASSERT_TRUE(t.Started());
  ASSERT_TRUE(t.WaitFor(". "));
  t.Type("IF .T.\r");
  ASSERT_TRUE(t.WaitFor(".. ")) << t.Output();
  t.Type("? 'dro' + 'pped'");
  ASSERT_TRUE(t.WaitFor("'pped'")) << t.Output();  // echoed: the line is being edited
  t.Type("\x03");
  ASSERT_TRUE(t.WaitFor("^C")) << t.Output();
  // Back at the start of a statement: ENDIF has nothing to close.
  t.Type("ENDIF\r");
  EXPECT_TRUE(t.WaitFor("ENDIF without IF")) << t.Output();
  t.Type("? 'st' + 'ill here'\r");
  EXPECT_TRUE(t.WaitFor("still here")) << t.Output();
  EXPECT_EQ(t.Output().find("dropped"), std::string::npos) << t.Output();
  t.Type("QUIT\r");
  EXPECT_EQ(t.Exit(), 1) << t.Output();
}

TEST_F(QshTerminalTest, CtrlCStopsAScriptWithTheStatusOfAnInterrupt) {
  const std::string script = home_ + "/loop.prg";
  std::ofstream(script) << "n := 0\n? 'running'\nDO WHILE .T.\n  n++\nENDDO\n? 'not reached'\n";
  Terminal t(home_, script);
  ASSERT_TRUE(t.Started());
  ASSERT_TRUE(t.WaitFor("running")) << t.Output();
  t.Type("\x03");
  EXPECT_TRUE(t.WaitFor("Interrupted")) << t.Output();
  EXPECT_EQ(t.Exit(), 130) << t.Output();
  EXPECT_EQ(t.Output().find("not reached"), std::string::npos) << t.Output();
}

}  // namespace
