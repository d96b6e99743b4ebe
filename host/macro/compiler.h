// The compiler: turns a syntax tree into a tree of closures.
//
// It resolves what the text decides: parameters (of the block, or of an
// enclosing block through the Env chain), functions found in the function
// table, the lazy forms IIf(c, a, b) and PCount(), the operators. It also
// works out which blocks must keep their parameters in an Env because a
// nested block reads them. Names it cannot resolve are left to the run time
// (NameNode).
#pragma once

#include <string>
#include <vector>

#include "host/macro/ast.h"
#include "host/macro/compiled_block.h"

namespace qds {

// Compiles `list` (a List node: the body) as a block with `params`, whose
// Source() is `source`. Throws CompileError.
Ref<Prototype> CompileTopBlock(const Expr& list, const std::vector<Symbol>& params, std::string source);

}  // namespace qds
