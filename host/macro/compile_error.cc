/*
 * Builds the exception that abandons a compilation, composing the message once in the constructor
 * so that what() can return a pointer into a string the exception owns.
 */
#include "host/macro/compile_error.h"

#include "host/runtime/error.h"

namespace qds {

CompileError::CompileError(int genCode, uint32_t column, std::string detail)
    : gen_code_(genCode),
      column_(column),
      description_(ErrString(genCode) + " at column " + std::to_string(column) + ": " + detail) {}

void FailSyntax(uint32_t column, const std::string& detail) { throw CompileError(EG_SYNTAX, column, detail); }

void FailComplexity(uint32_t column, const std::string& detail) { throw CompileError(EG_COMPLEXITY, column, detail); }

}  // namespace qds
