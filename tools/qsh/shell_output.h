// ShellOutput: where the shell's printing goes.
//
// `?`, `??`, and the QOut/QQOut functions all write through one ShellOutput,
// which remembers whether the last text ended a line. The shell uses that to
// start error messages on a line of their own after a `??`. One output is
// active at a time, so that functions called from expressions (which have
// no other way to reach the shell) can print to it.
#pragma once

#include <ostream>
#include <string_view>

namespace qds::qsh {

class ShellOutput {
 public:
  explicit ShellOutput(std::ostream& out) noexcept : out_(out) {}
  ShellOutput(const ShellOutput&) = delete;
  ShellOutput& operator=(const ShellOutput&) = delete;

  void Write(std::string_view text);
  void EndLine() { Write("\n"); }
  // Ends the current line unless it is already ended (or nothing was written).
  void EnsureLineStart();
  void Flush() { out_.flush(); }
  bool AtLineStart() const noexcept { return at_line_start_; }

 private:
  std::ostream& out_;
  bool at_line_start_ = true;
};

// The output that QOut and QQOut print to; nullptr when no shell runs.
ShellOutput* ActiveOutput() noexcept;
// Makes `output` (may be nullptr) the active output; returns the previous one.
ShellOutput* SetActiveOutput(ShellOutput* output) noexcept;

}  // namespace qds::qsh
