/*
 * Forwards text to a stream, remembering whether it ended a line, and holds the pointer to the
 * active output.
 */
#include "tools/qsh/shell_output.h"

namespace qds::qsh {
namespace {
ShellOutput* g_active = nullptr;
}  // namespace

void ShellOutput::Write(std::string_view text) {
  // back() below needs at least one character.
  if (text.empty()) return;
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  at_line_start_ = text.back() == '\n';
}

void ShellOutput::EnsureLineStart() {
  if (!at_line_start_) EndLine();
}

ShellOutput* ActiveOutput() noexcept { return g_active; }

ShellOutput* SetActiveOutput(ShellOutput* output) noexcept {
  ShellOutput* previous = g_active;
  g_active = output;
  return previous;
}

}  // namespace qds::qsh
