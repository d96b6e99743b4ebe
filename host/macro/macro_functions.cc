// The functions of the macro compiler's own table: Evaluate, Eval, IIf,
// ErrorBlock, Break and PCount, callable by name from texts and from C++
// through FindFunction. (In a compiled text IIf and PCount() are compiled
// specially; these entries serve calls by name, such as Eval(#IIf...).)
#include <string>

#include "host/macro/compiled_block.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"

namespace qds {
namespace {

Usual RaiseArgument(const char* function, int position, const char* expected, Args args) {
  std::string text = std::string("Argument error: ") + function + " argument " + std::to_string(position) +
                     " must be " + expected + ", got " + TypeName(args[position - 1].Type());
  Ref<Error> e = MakeError(EG_ARG, text, function, args);
  e->argNum = Usual(position);
  return RaiseError(e);
}

// Evaluate(cText): compiles and evaluates the text.
Usual FnEvaluate(Args args) {
  if (!args[0].IsString()) return RaiseArgument("EVALUATE", 1, "STRING", args);
  return Evaluate(args[0].AsString());
}

// Eval(block, args...): evaluates a block, or an object answering Eval.
Usual FnEval(Args args) { return EvalBlock(args[0], args.From(1)); }

// IIf(lCondition, uTrue, uFalse), both branches already evaluated.
Usual FnIIf(Args args) {
  if (!args[0].IsLogic()) return RaiseArgument("IIF", 1, "LOGIC", args);
  return args[0].AsLogic() ? args[1] : args[2];
}

// ErrorBlock([bHandler]): the current handler; with an argument, installs it
// (NIL restores the default) and returns the previous one.
Usual FnErrorBlock(Args args) {
  if (args.PCount() == 0) return ErrorBlock();
  if (!args[0].IsNil() && !IsEvaluable(args[0])) return RaiseArgument("ERRORBLOCK", 1, "a code block", args);
  return SetErrorBlock(args[0]);
}

// Break(uValue): ends the nearest recover region with the value.
Usual FnBreak(Args args) { Break(args[0]); }

// PCount(): the number of arguments of the block being evaluated.
Usual FnPCount(Args) { return Usual(static_cast<int>(CurrentBlockPCount())); }

const FunctionRegistrar kMacroFunctions{
    {
        {"Evaluate", &FnEvaluate, {"Evaluate(cText)", "compiles and evaluates an expression text"}},
        {"Eval", &FnEval, {"Eval(bBlock [, uArg, ...])", "evaluates a code block with the arguments"}},
        {"IIf", &FnIIf, {"IIf(lCondition, uTrue, uFalse)", "one of two values (only the one chosen is evaluated)"}},
        {"ErrorBlock", &FnErrorBlock, {"ErrorBlock([bHandler])", "the error handler; installs a new one"}},
        {"Break", &FnBreak, {"Break(uValue)", "ends the nearest recover region with the value"}},
        {"PCount", &FnPCount, {"PCount()", "the number of arguments the block was called with"}},
    },
    "Code blocks"};

}  // namespace
}  // namespace qds

QDS_REGISTRATION_ANCHOR(macro_functions);
