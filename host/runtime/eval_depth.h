// The stack that the evaluations in progress use together.
//
// Blocks evaluate blocks, and an object answering Eval may be evaluated with
// itself as the block: recursions that the program never ends. Each
// evaluation opens an EvalDepth. Past a budget of stack (2 MiB) the
// evaluation raises EG_COMPLEXITY ("Evaluation nested too deeply") through
// the error block; should the error block go on nesting, the error is thrown
// directly once a margin beyond that is used up too, so the stack is never
// exhausted. Once an evaluation went too deep, every further one raises at
// once until the outermost evaluation (or recover region, which opens an
// EvalDepth too) returns: a recursion that each level
// recovers from and tries again (a server given as its own filter, evaluated
// at every record; a block that calls itself twice under an error block that
// returns) then unwinds instead of descending again, which would take time
// exponential in the depth. Single-threaded, like the rest of the runtime.
#pragma once

#include <cstdint>
#include <string>

#include "host/runtime/usual.h"

namespace qds {

class EvalDepth {
 public:
  // `here`: an address in the caller's frame (__builtin_frame_address(0)).
  explicit EvalDepth(uintptr_t here) noexcept;
  ~EvalDepth();
  EvalDepth(const EvalDepth&) = delete;
  EvalDepth& operator=(const EvalDepth&) = delete;

  // FALSE within the budget. Past it, or after an evaluation went past it:
  // raises the error for `source` through the error block and answers TRUE
  // with the block's value in `*result`, which the evaluation returns; or
  // throws it past the margin. While that error is being raised, evaluations
  // go on (FALSE).
  bool TooDeep(const std::string& source, Usual* result) const;


 private:
  uintptr_t used_;
};

}  // namespace qds
