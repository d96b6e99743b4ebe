// The table of callable host functions.
//
// Maps an upper-case name to a C++ function over Usual arguments. The macro
// compiler resolves function calls here when it compiles a text; the library
// registers its functions at static-initialisation time with a
// FunctionRegistrar in the file that implements them; such a file carries a
// registration anchor (registration.h) so that a static link keeps it.
//
// A function registered as pure answers from its arguments alone: it reads
// no setting and no other state, and changes nothing (it may raise an error
// for bad arguments, the same one for the same arguments). The compiler uses
// this to tell which texts are pure functions of their inputs.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "host/runtime/registration.h"
#include "host/runtime/usual.h"

namespace qds {

using NativeFunction = Usual (*)(Args args);

enum class Purity : uint8_t { kEffects, kPure };

// Adds or replaces a function; a replaced function keeps no purity it had.
void RegisterFunction(std::string_view name, NativeFunction fn, Purity purity = Purity::kEffects);

// The function registered under `name`, or nullptr.
NativeFunction FindFunction(Symbol name) noexcept;

// Whether the function registered under `name` is pure (see above).
bool IsPureFunction(Symbol name) noexcept;

// Registers a list of functions when constructed (use as a file-level static).
struct FunctionRegistrar {
  FunctionRegistrar(std::initializer_list<std::pair<std::string_view, NativeFunction>> fns,
                    Purity purity = Purity::kEffects) {
    for (const auto& [name, fn] : fns) RegisterFunction(name, fn, purity);
  }
};

}  // namespace qds
