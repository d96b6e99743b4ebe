// Dynamic variables visible to every compiled expression (the shell's
// variables): a bare name that is neither a block parameter nor a field
// resolves here.
#pragma once

#include <cstdint>

#include "host/runtime/usual.h"

namespace qds {

// The variable's storage, or nullptr when it does not exist.
Usual* FindMemvar(Symbol name) noexcept;
// Creates the variable if needed and assigns it.
void SetMemvar(Symbol name, const Usual& value);
// Removes every variable.
void ClearMemvars() noexcept;
// Counts the removals of variables: a variable's storage stays where it is
// while this is unchanged (creating others moves none).
uint64_t MemvarRemovals() noexcept;

// One name's FindMemvar answer, remembered: a compiled name that reads a
// variable finds its storage again without a lookup until variables are
// removed. A name not found is looked up again next time.
class MemvarSlot {
 public:
  Usual* Find(Symbol name) noexcept {
    const uint64_t removals = MemvarRemovals();
    if (!found_ || removals_ != removals) {
      found_ = FindMemvar(name);
      removals_ = removals;
    }
    return found_;
  }

 private:
  Usual* found_ = nullptr;
  uint64_t removals_ = 0;
};

}  // namespace qds
