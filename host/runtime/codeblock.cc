/*
 * Evaluates code blocks, and objects that stand in for them by having an Eval method. EvalBlock
 * runs a real block directly, sends Eval to such an object, and raises an argument error for
 * anything else.
 */
#include "host/runtime/codeblock.h"

#include "host/runtime/error.h"
#include "host/runtime/eval_depth.h"
#include "host/runtime/interrupt.h"

namespace qds {
namespace {
const Symbol kEval("Eval");

Usual EvalMethod(Object& self, Args args) { return static_cast<CodeBlock&>(self).Eval(args); }
}  // namespace

const ClassDescriptor& CodeBlock::ClassInfo() {
  static ClassDescriptor* cls = [] {
    // With no factory, CreateInstance refuses this class; MakeBlock wraps a native function
    // instead.
    auto* c = new ClassDescriptor("CodeBlock", &ObjectClass(), nullptr);
    c->Describe("Code blocks", {"{|params| expressions}", "a compiled block of code, evaluated by Eval"});
    c->Method("Eval", &EvalMethod);
    return c;
  }();
  return *cls;
}

Usual MakeBlock(std::function<Usual(Args)> fn) { return Usual(MakeRef<NativeBlock>(std::move(fn))); }

// Accepts the same values that EvalBlock can run, so a caller can test first.
bool IsEvaluable(const Usual& block) noexcept {
  return block.IsCodeBlock() || (block.IsObject() && IsMethodOf(block, kEval));
}

Usual EvalBlock(const Usual& block, Args args) {
  if (CodeBlock* cb = block.AsCodeBlock()) {
    Ref<CodeBlock> keep(cb);  // the block may drop the last other reference to itself
    return cb->Eval(args);
  }
  if (block.IsObject() && IsMethodOf(block, kEval)) {
    // An object may be sent Eval with itself as the block, without end.
    CheckInterrupt();
    const EvalDepth depth(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    // When the nesting is too deep, `raised` is returned and Eval is not sent, which ends the
    // recursion.
    if (Usual raised; depth.TooDeep(ClassName(block).Name() + ":Eval", &raised)) return raised;
    return Send(block, kEval, args);
  }
  return RaiseError(EG_ARG, std::string("Argument error: Eval expects a code block, got ") + TypeName(block.Type()),
                    "EVAL", Args(&block, 1));
}

}  // namespace qds

QDS_REGISTRATION_ANCHOR(codeblock);
