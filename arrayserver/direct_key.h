// DirectKey: a key block's value computed without evaluating the block.
//
// A key block of the shape CodeBlock::FieldCall ({|Server| Server:NAME},
// {|Server| Upper(Server:NAME)}) evaluated with a server whose NAME is a plain
// field read (FieldProvider::DirectFieldRead) gives what FieldGetAt gives for
// that field, passed through the block's function. A usable DirectKey
// computes exactly that, the same value or the same error, without the cost
// of an evaluation: an order build reads one key per record this way. For
// any other block or server it is not usable, and the caller evaluates the
// block.
#pragma once

#include <cstdint>

#include "host/runtime/codeblock.h"
#include "host/runtime/object.h"

namespace qds {

class DirectKey {
 public:
  // Looks at `block` for `server`; the answer holds while the server's
  // fields stay as they are (FieldProvider::FieldStamp).
  DirectKey(const Usual& block, FieldProvider& server);

  bool Usable() const noexcept { return pos_ != 0; }

  // The key the block gives for the server's current values.
  // Precondition: Usable().
  Usual Read() const {
    const Usual value = server_->FieldGetAt(pos_);
    return fn_ ? fn_(Args(&value, 1)) : value;
  }

 private:
  FieldProvider* server_;
  uint32_t pos_ = 0;
  NativeFunction fn_ = nullptr;
};

}  // namespace qds
