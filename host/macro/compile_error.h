// A failure found while compiling an expression text.
//
// The lexer, parser and compiler throw CompileError from anywhere inside a
// compilation; the public entry points (macro.h) catch it and raise it as a
// host error through the error block, so it never leaves the macro compiler.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace qds {

class CompileError : public std::exception {
 public:
  // `genCode` is EG_SYNTAX or EG_COMPLEXITY; `column` is 1-based.
  CompileError(int genCode, uint32_t column, std::string detail);

  int GenCode() const noexcept { return gen_code_; }
  uint32_t Column() const noexcept { return column_; }
  // "Syntax error at column 7: expected ')'".
  const std::string& Description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  int gen_code_;
  uint32_t column_;
  std::string description_;
};

[[noreturn]] void FailSyntax(uint32_t column, const std::string& detail);
[[noreturn]] void FailComplexity(uint32_t column, const std::string& detail);

}  // namespace qds
