// The macro compiler: expression texts compiled into code blocks.
//
// A text is one expression, or a comma list of expressions whose value is
// the last. It is compiled once into a tree of closures (compiled_block.h)
// and can then be evaluated many times; evaluating does not allocate for
// parameter or field reads, scalar operators or calls of registered
// functions beyond what the functions themselves allocate.
//
// Names. A bare name in a block resolves to, in this order: a parameter of
// the block, or of an enclosing block (innermost first); a field of the
// server passed as the block's first argument (an object whose
// AsFieldProvider() is non-null and knows the field); a field of the
// selected work area (WorkAreaResolver); a memvar (memvar.h). A name that is
// none of these raises EG_NOVAR "Variable does not exist: NAME". Assigning
// `name := v` writes the first of: the parameter, the server's field, the
// work area's field, the memvar (created when it does not exist).
// M->name and MEMVAR->name name a memvar, FIELD->name a field of the
// selected work area, any other alias->field a field of that work area.
//
// Functions. Name(args) calls the function registered under the name
// (function_table.h), found when the text is compiled or else when the call
// is made; a function that does not exist raises EG_NOFUNC
// "Undefined function: NAME" when called, not when compiled. IIf(c, a, b)
// evaluates only the branch chosen, and PCount() in a block is the number
// of arguments the block was called with.
//
// Errors. A text that does not compile raises EG_SYNTAX through the error
// block, with the description "Syntax error at column N: expected ..." (the
// column is 1-based) and the text as the Operation; nesting too deep for the
// compiler raises EG_COMPLEXITY in the same way. Evaluation errors are
// raised by the operators (operators.h), the functions and the messages.
#pragma once

#include <string_view>
#include <vector>

#include "host/runtime/codeblock.h"
#include "host/runtime/symbol.h"
#include "host/runtime/usual.h"

namespace qds {

// Compiles `text` as one expression and evaluates it. A code block literal
// evaluates to a CODEBLOCK value, so Evaluate("{|Server| Upper(Server:NAME)}")
// is how the library turns texts into blocks. When the text does not compile
// and the error block returns, the result is the error block's value.
Usual Evaluate(std::string_view text);

// Compiles `text` as an expression (or a comma list of expressions, value of
// the last) into a parameterless code block, for compile-once-evaluate-many.
// A syntax error is raised through the error block (EG_SYNTAX, description
// with the 1-based column and what was expected, e.g.
// "Syntax error at column 7: expected ')'", Operation = the text); if the
// handler returns, the result is a null Ref. The block's Source() is `text`;
// called with arguments, its bare names see the first one as the server.
Ref<CodeBlock> CompileExpression(std::string_view text);

// As CompileExpression, for a statement of a script: `target = value` at the
// start assigns (as `target := value` would), where an expression compares.
Ref<CodeBlock> CompileStatement(std::string_view text);

// Compiles `body` as the body of a block with the given parameters (each a
// distinct name), as "{|P1, P2| body}" would be, but with error columns
// counted in `body` itself; an empty body gives NIL. The block's Source() is
// "{|P1, P2| body}". Errors as for CompileExpression.
Ref<CodeBlock> CompileBlockBody(const std::vector<std::string_view>& params, std::string_view body);

// Hooks for the work-area layer, installed when it exists; until then a bare
// name does not resolve to work-area fields, and `alias->field` raises
// EG_NOALIAS ("Alias does not exist").
struct WorkAreaResolver {
  virtual bool SelectedFieldGet(Symbol field, Usual& out) = 0;  // field of the selected work area
  virtual bool SelectedFieldPut(Symbol field, const Usual& value) = 0;
  virtual Usual AliasFieldGet(Symbol alias, Symbol field) = 0;  // raises when alias/field unknown
  virtual Usual AliasFieldPut(Symbol alias, Symbol field, const Usual& value) = 0;

 protected:
  ~WorkAreaResolver() = default;
};

// Installs the resolver (nullptr removes it). The resolver must outlive its
// installation.
void SetWorkAreaResolver(WorkAreaResolver* r);
// The installed resolver, or nullptr.
WorkAreaResolver* GetWorkAreaResolver() noexcept;

}  // namespace qds
