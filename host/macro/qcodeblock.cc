/*
 * Makes an object that evaluates its source text like a code block. Init and the text constructor
 * both go through Compile, which sets text_ and block_ together; Eval runs block_ and Expression
 * gives back text_. An empty block_ marks an object without a compiled text, for which Eval raises
 * EG_ARG.
 */
#include "host/macro/qcodeblock.h"

#include "host/macro/macro.h"
#include "host/runtime/error.h"

namespace qds {

QCodeBlock::QCodeBlock(std::string_view expression) : QCodeBlock() { Compile(expression); }

void QCodeBlock::Compile(std::string_view text) {
  text_ = std::string(text);
  // Cleared first, so that if compiling throws, the previous block does not stay behind under the
  // new text.
  block_ = nullptr;
  block_ = CompileBlockBody({"Server"}, text);
}

Usual QCodeBlock::Init(Args args) {
  if (!args[0].IsString()) {
    Ref<Error> e = MakeError(
        EG_ARG,
        std::string("Argument error: qCodeBlock:Init argument 1 must be STRING, got ") + TypeName(args[0].Type()),
        "INIT", args);
    e->argNum = Usual(1);
    RaiseError(e);
    // Reached when RaiseError returns; the earlier text and block are left as they were.
    return Usual(Ref<Object>(this));
  }
  Compile(args[0].AsString());
  return Usual(Ref<Object>(this));
}

Usual QCodeBlock::Eval(Args args) {
  if (!block_) {
    return RaiseError(
        MakeError(EG_ARG, "Argument error: qCodeBlock has no compiled expression: " + text_, "EVAL", args));
  }
  Ref<CodeBlock> keep = block_;  // the evaluation may re-initialise this object
  return keep->Eval(args);
}

Usual QCodeBlock::Expression(Args) { return Usual(text_); }

const ClassDescriptor& QCodeBlock::ClassInfo() {
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("qCodeBlock", &ObjectClass(), &Construct<QCodeBlock>);
    c->Describe("Code blocks",
                {"qCodeBlock{cExpression}", "an evaluable object that keeps its source text in EXPRESSION"});
    c->Method("Init", &Thunk<QCodeBlock, &QCodeBlock::Init>);
    c->Method("Eval", &Thunk<QCodeBlock, &QCodeBlock::Eval>);
    c->Access("Expression", &Thunk<QCodeBlock, &QCodeBlock::Expression>);
    return c;
  }();
  return *cls;
}

static const bool kQCodeBlockRegistered = (QCodeBlock::ClassInfo(), true);

}  // namespace qds

QDS_REGISTRATION_ANCHOR(qcodeblock);
