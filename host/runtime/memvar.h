// Dynamic variables visible to every compiled expression (the shell's
// variables): a bare name that is neither a block parameter nor a field
// resolves here.
#pragma once

#include "host/runtime/usual.h"

namespace qds {

// The variable's storage, or nullptr when it does not exist.
Usual* FindMemvar(Symbol name) noexcept;
// Creates the variable if needed and assigns it.
void SetMemvar(Symbol name, const Usual& value);
// Removes every variable.
void ClearMemvars() noexcept;

}  // namespace qds
