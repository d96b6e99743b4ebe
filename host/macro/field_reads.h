// Which fields of its first parameter a block reads, when its result depends
// on them alone.
//
// A block qualifies when its body is built only of constants, reads p:NAME of
// its first parameter p, calls of pure host functions (function_table.h) and
// the operators +, - and *: nothing that reads a setting, a variable or any
// other state, nothing that changes anything. Evaluated twice with a first
// argument whose p:NAME reads give the same values, such a block gives the
// same result or raises the same error, so a caller may keep the result
// (the limit on string lengths, a guard against runaway growth rather than a
// setting, is not counted as state).
// That holds while each p:NAME is a plain read of a field (see
// FieldProvider::DirectFieldRead); a p:NAME that reaches an access method may
// run any code, which the caller has to rule out.
#pragma once

#include <vector>

#include "host/macro/ast.h"
#include "host/runtime/codeblock.h"

namespace qds {

// TRUE when the block of `params` and `body` qualifies; the names read go to
// `*reads` (each once, in the order first read).
bool PureFieldReads(const std::vector<Symbol>& params, const std::vector<ExprPtr>& body, std::vector<Symbol>* reads);

// TRUE when the body is one read p:NAME of the first parameter p, or one call
// of a pure host function (found now, as the compiled call finds it) with
// that read as its only argument; the shape goes to `*shape`.
bool SingleFieldCall(const std::vector<Symbol>& params, const std::vector<ExprPtr>& body, CodeBlock::FieldCall* shape);

}  // namespace qds
