/*
 * Turns expression texts into code blocks: a parse function builds a tree, CompileTopBlock makes a
 * prototype of it, and a CompiledBlock with no outer environment wraps that. The entry points
 * differ in the parse function, the parameters and the source text they pass. A CompileError is
 * caught here and raised through the error block instead of reaching the caller.
 */
#include "host/macro/macro.h"

#include <optional>
#include <string>

#include "host/macro/compile_error.h"
#include "host/macro/compiled_block.h"
#include "host/macro/compiler.h"
#include "host/macro/parser.h"
#include "host/runtime/error.h"

namespace qds {
namespace {

WorkAreaResolver* g_resolver = nullptr;

using ParseFn = ExprPtr (*)(std::string_view);

// Compiles a block whose body is `body`, parsed by `parse`. On a compile
// error, raises it and returns a null Ref, with what the error block returned
// in `*handled`.
Ref<CodeBlock> Compile(const std::vector<Symbol>& params, std::string_view body, ParseFn parse, std::string source,
                       Usual* handled) {
  std::optional<CompileError> failure;
  try {
    ExprPtr tree = parse(body);
    Ref<Prototype> proto = CompileTopBlock(*tree, params, std::move(source));
    return Ref<CodeBlock>(MakeRef<CompiledBlock>(std::move(proto), nullptr));
  } catch (const CompileError& e) {
    // Copied out so that the error block runs after the catch clause has ended, with no
    // CompileError still being handled.
    failure = e;
  }
  Ref<Error> error = MakeError(failure->GenCode(), failure->Description(), body);
  Usual result = RaiseError(error);
  if (handled) *handled = std::move(result);
  return nullptr;
}

}  // namespace

Usual Evaluate(std::string_view text) {
  Usual handled;
  Ref<CodeBlock> block = Compile({}, text, &ParseExpressionList, std::string(text), &handled);
  if (!block) return handled;
  return block->Eval(Args());
}

Ref<CodeBlock> CompileExpression(std::string_view text) {
  return Compile({}, text, &ParseExpressionList, std::string(text), nullptr);
}

Ref<CodeBlock> CompileStatement(std::string_view text) {
  return Compile({}, text, &ParseStatement, std::string(text), nullptr);
}

Ref<CodeBlock> CompileBlockBody(const std::vector<std::string_view>& params, std::string_view body) {
  std::vector<Symbol> symbols;
  // Parameters a and b with body a+b give the source {|a, b| a+b}. Just the body is parsed; the
  // names travel beside it as symbols.
  std::string source = "{|";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) source += ", ";
    source += params[i];
    symbols.emplace_back(params[i]);
  }
  source += "| ";
  source += body;
  source += "}";
  return Compile(symbols, body, &ParseBlockBody, std::move(source), nullptr);
}

void SetWorkAreaResolver(WorkAreaResolver* r) { g_resolver = r; }

WorkAreaResolver* GetWorkAreaResolver() noexcept { return g_resolver; }

}  // namespace qds
