// LineSource: where the shell's physical lines come from.
//
// The shell reads a script, a pipe or a person at a terminal through one
// interface. A source returns one physical line at a time, without its line
// end; at a terminal it shows the prompt first, ". " at the start of a
// statement and ".. " while a statement goes on (after a `;`, or inside an
// open control statement). A person may also interrupt the reading (Ctrl-C),
// which drops what was being typed.
#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace qds::qsh {

enum class ReadResult {
  kLine,         // a line was read
  kEnd,          // the input ended (or the person asked to leave)
  kInterrupted,  // the person interrupted the reading (the request is taken): drop the statement begun
};

inline constexpr const char* kPrompt = ". ";
inline constexpr const char* kContinuationPrompt = ".. ";

class LineSource {
 public:
  virtual ~LineSource() = default;
  // Reads the next physical line into `line`. `continuing`: the line goes on
  // a statement begun on an earlier one.
  virtual ReadResult Read(std::string& line, bool continuing) = 0;
};

// Lines of a stream. When `prompt` is given, writes the prompt to it (and
// flushes) before reading each line, for a terminal without line editing.
class StreamLineSource final : public LineSource {
 public:
  explicit StreamLineSource(std::istream& in, std::ostream* prompt = nullptr) noexcept : in_(in), prompt_(prompt) {}
  ReadResult Read(std::string& line, bool continuing) override;

 private:
  std::istream& in_;
  std::ostream* prompt_;
};

}  // namespace qds::qsh
