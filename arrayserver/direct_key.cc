/*
 * Reduces a key block to a field position and an optional function, once, at construction.
 */
#include "arrayserver/direct_key.h"

namespace qds {

DirectKey::DirectKey(const Usual& block, FieldProvider& server) : server_(&server) {
  const CodeBlock* cb = block.AsCodeBlock();
  const CodeBlock::FieldCall* shape = cb ? cb->SingleFieldCall() : nullptr;
  // Returning early leaves pos_ at 0, which makes Usable() false.
  if (!shape) return;
  uint32_t pos = 0;
  uint64_t stamp = 0;
  if (!server.DirectFieldRead(shape->field, &pos, &stamp)) return;
  pos_ = pos;
  fn_ = shape->fn;
}

}  // namespace qds
