// The table of callable host functions.
//
// Maps an upper-case name to a C++ function over Usual arguments. The macro
// compiler resolves function calls here when it compiles a text; the library
// registers its functions at static-initialisation time with a
// FunctionRegistrar in the file that implements them.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "host/runtime/usual.h"

namespace qds {

using NativeFunction = Usual (*)(Args args);

// Adds or replaces a function.
void RegisterFunction(std::string_view name, NativeFunction fn);
// The function registered under `name`, or nullptr.
NativeFunction FindFunction(Symbol name) noexcept;

// Registers a list of functions when constructed (use as a file-level static).
struct FunctionRegistrar {
  FunctionRegistrar(std::initializer_list<std::pair<std::string_view, NativeFunction>> fns) {
    for (const auto& [name, fn] : fns) RegisterFunction(name, fn);
  }
};

}  // namespace qds
