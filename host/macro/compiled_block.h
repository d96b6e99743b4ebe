// Code blocks compiled from expression texts.
//
// A Prototype is the compiled form of one block of a text: its parameter
// count, its body and its source. A CompiledBlock is a CODEBLOCK value made
// from a prototype; a block nested in another block also keeps the Env of
// the enclosing evaluation, through which it reads the enclosing block's
// parameters.
//
// Evaluating a block checks how much stack the nested evaluations in
// progress use: past a budget an EG_COMPLEXITY error ("Evaluation nested too
// deeply") is raised through the error block; should the error block go on
// nesting, the error is thrown directly once a small margin is also used
// up, so runaway recursion never exhausts the stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/macro/eval_node.h"
#include "host/runtime/codeblock.h"

namespace qds {

class Prototype final : public RefCounted {
 public:
  // `ownEnv`: the parameters are read by nested blocks, so each evaluation
  // keeps them in an Env.
  // `pure`: the body depends on the fields in `fieldReads` of its first
  // parameter alone (see field_reads.h).
  Prototype(uint32_t paramCount, bool ownEnv, NodePtr body, std::string source, bool pure = false,
            std::vector<Symbol> fieldReads = {})
      : paramCount_(paramCount),
        ownEnv_(ownEnv),
        pure_(pure),
        body_(std::move(body)),
        source_(std::move(source)),
        fieldReads_(std::move(fieldReads)) {}

  uint32_t ParamCount() const noexcept { return paramCount_; }
  bool OwnEnv() const noexcept { return ownEnv_; }
  const Node& Body() const noexcept { return *body_; }
  const std::string& Source() const noexcept { return source_; }
  const std::vector<Symbol>* PureFieldReads() const noexcept { return pure_ ? &fieldReads_ : nullptr; }
  // The body's shape when it is one field read or one function of it.
  void SetSingleFieldCall(CodeBlock::FieldCall shape) noexcept {
    fieldCall_ = shape;
    hasFieldCall_ = true;
  }
  const CodeBlock::FieldCall* SingleFieldCall() const noexcept { return hasFieldCall_ ? &fieldCall_ : nullptr; }

 private:
  uint32_t paramCount_;
  bool ownEnv_;
  bool pure_;
  NodePtr body_;
  std::string source_;
  std::vector<Symbol> fieldReads_;
  CodeBlock::FieldCall fieldCall_;
  bool hasFieldCall_ = false;
};

class CompiledBlock final : public CodeBlock {
 public:
  CompiledBlock(Ref<Prototype> proto, Ref<Env> outer) : proto_(std::move(proto)), outer_(std::move(outer)) {}

  // Evaluates the body with `args` as the parameters (missing ones NIL).
  // The caller keeps the block alive meanwhile (EvalBlock does), since the
  // body may drop the last other reference to it.
  Usual Eval(Args args) override;
  std::string Source() const override { return proto_->Source(); }
  const std::vector<Symbol>* PureFieldReads() const noexcept override { return proto_->PureFieldReads(); }
  const FieldCall* SingleFieldCall() const noexcept override { return proto_->SingleFieldCall(); }

 private:
  Ref<Prototype> proto_;
  Ref<Env> outer_;
};

// The number of arguments passed to the compiled block being evaluated
// (the innermost one); 0 outside any.
uint32_t CurrentBlockPCount() noexcept;

}  // namespace qds
