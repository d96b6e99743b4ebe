// QOut and QQOut: printing from expressions.
//
// QOut(a, b, ...) prints its arguments as `? a, b, ...` does (separated by one
// blank, then the end of the line); QQOut prints them as `??` does, without
// ending the line. Both print to the active shell output (shell_output.h),
// print nothing when there is none, and return NIL.
#pragma once

#include "host/runtime/usual.h"

namespace qds::qsh {

Usual QOut(Args args);
Usual QQOut(Args args);

// Adds QOut, QQOut and DbList to the function table, replacing any earlier entries.
void RegisterPrintFunctions();

}  // namespace qds::qsh
