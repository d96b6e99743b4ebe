// HelpText: what the help of the shell tells of a function, a class or a
// member, given where it is registered.
//
// The function table (function_table.h) and the class tables (class.h) keep
// the help of each registration beside it, so that there is one list of
// what exists and no second copy to keep in step. A registration without
// help still shows, by its name.
#pragma once

#include <string_view>

namespace qds {

struct HelpText {
  // The call as written, with the host's argument prefixes:
  // "PadR(uValue, nLength [, cFill])", "qArrayServer{aStruct [, aData]}".
  std::string_view signature;
  // One line of what it does or gives.
  std::string_view summary;
};

}  // namespace qds
