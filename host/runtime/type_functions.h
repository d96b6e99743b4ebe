// Type tests, symbols, settings, messages and error texts for scripts, and
// the argument checking shared by the whole function library.
//
// The library's functions take their arguments as Usual values. When one has
// the wrong kind, the function raises an argument error (EG_ARG) through the
// error block with a description that names the function, the argument and
// the kinds involved, for example
//   "Argument error: SubStr argument 1 must be STRING, got LONG".
// The error records the arguments, the function's symbol and the argument
// number. When the error block returns a value (a handler that substitutes),
// the function returns that value instead of its own result.
//
// This file also registers, for scripts and expression texts, ValType,
// UsualType, the Is* tests, Empty, String2Symbol, Symbol2String, the settings
// functions (no argument or NIL: read; an argument: set and return the
// previous value), Send, ASend, IVarGet, IVarPut, IsMethodOf, IsAccess,
// IsInstanceOf, IsInstanceOfUsual, ClassName, CreateInstance, ErrString and
// DosErrString.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/runtime/usual.h"

namespace qds {

// Raises the argument error described above for argument `argNo` (1-based)
// of `function`, which must be of kind `expected` ("STRING", "numeric", ...).
// Returns what the error block returns.
Usual ArgError(std::string_view function, uint32_t argNo, std::string_view expected, Args args);

// Numeric argument as an integer: truncated toward zero and clamped to the
// int64 range (NaN gives 0). Only meaningful for numeric values.
int64_t ToInteger(const Usual& n) noexcept;

// A SYMBOL argument, or a STRING taken as a name (upper-cased). FALSE for
// other kinds; `*out` is then untouched.
bool NameArgument(const Usual& u, Symbol* out);

}  // namespace qds
