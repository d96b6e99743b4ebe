#include "host/runtime/codeblock.h"

#include "host/runtime/error.h"

namespace qds {
namespace {
const Symbol kEval("Eval");

Usual EvalMethod(Object& self, Args args) { return static_cast<CodeBlock&>(self).Eval(args); }
}  // namespace

const ClassDescriptor& CodeBlock::ClassInfo() {
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("CodeBlock", &ObjectClass(), nullptr);
    c->Method("Eval", &EvalMethod);
    return c;
  }();
  return *cls;
}

Usual MakeBlock(std::function<Usual(Args)> fn) { return Usual(MakeRef<NativeBlock>(std::move(fn))); }

bool IsEvaluable(const Usual& block) noexcept {
  return block.IsCodeBlock() || (block.IsObject() && IsMethodOf(block, kEval));
}

Usual EvalBlock(const Usual& block, Args args) {
  if (CodeBlock* cb = block.AsCodeBlock()) {
    Ref<CodeBlock> keep(cb);  // the block may drop the last other reference to itself
    return cb->Eval(args);
  }
  if (block.IsObject() && IsMethodOf(block, kEval)) return Send(block, kEval, args);
  return RaiseError(EG_ARG, std::string("Argument error: Eval expects a code block, got ") + TypeName(block.Type()),
                    "EVAL", Args(&block, 1));
}

}  // namespace qds
