// Help(): what functions and classes there are, and what one of them does.
//
//   Help()                  lists the functions and the classes by topic
//   Help("PadR")            a function: its call and one line of meaning
//   Help(#qArrayServer)     a class: how it is made, what it is, its parent
//                           and the members it defines
//   Help("Seek")            every method, access or assign of that name
//   Help("qArrayServer:Seek") one member of one class
// Names in any case. Everything comes from the function table and the class
// tables (help_text.h); a registration without help shows by its name.
// Help prints to the active shell output (shell_output.h) and returns NIL;
// an unknown name prints that nothing has it.
#pragma once

#include "host/runtime/usual.h"

namespace qds::qsh {

Usual Help(Args args);

// Adds Help to the function table, replacing any earlier entry.
void RegisterHelpFunction();

}  // namespace qds::qsh
