// Aliases for work areas opened behind the program's back.
//
// dd_ConstructUniqueAlias (registered for expression texts and the shell as
// __ConstructUniqueAlias) builds an alias from a prefix and the lowest number
// from 1 on that no work area in use carries: "_QASCS_" gives "_QASCS_1",
// or "_QASCS_2" while an area is open as _QASCS_1. The alias comes back as
// the prefix's text followed by the number; aliases compare upper-cased.
#pragma once

#include <string>
#include <string_view>

namespace qds {

std::string dd_ConstructUniqueAlias(std::string_view prefix);

}  // namespace qds
