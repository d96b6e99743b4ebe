#include "tools/qsh/line_source.h"

namespace qds::qsh {

ReadResult StreamLineSource::Read(std::string& line, bool continuing) {
  if (prompt_) {
    *prompt_ << (continuing ? kContinuationPrompt : kPrompt);
    prompt_->flush();
  }
  if (!std::getline(in_, line)) {
    // Interactive input ended without a newline: end the prompt's line.
    if (prompt_) *prompt_ << '\n';
    return ReadResult::kEnd;
  }
  return ReadResult::kLine;
}

}  // namespace qds::qsh
