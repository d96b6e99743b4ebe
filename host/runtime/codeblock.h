// Code blocks: callable values with positional parameters.
//
// A CodeBlock is an Object whose value kind is CODEBLOCK. Missing arguments
// read as NIL; surplus arguments are ignored by blocks that do not use them.
// EvalBlock also accepts any object that answers Eval (qCodeBlock and the
// like), so callers can take either wherever a block is accepted.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "host/runtime/class.h"
#include "host/runtime/function_table.h"
#include "host/runtime/usual.h"

namespace qds {

class CodeBlock : public Object {
 public:
  virtual Usual Eval(Args args) = 0;
  // The source text when the block was compiled from one, else "".
  virtual std::string Source() const { return {}; }
  // The fields of its first argument the block reads as arg:NAME, when its
  // result depends on those reads alone and its evaluation changes nothing
  // (given that each read is a plain field read); nullptr otherwise.
  virtual const std::vector<Symbol>* PureFieldReads() const noexcept { return nullptr; }

  // A pure block whose whole body is one read arg:NAME of its first
  // argument, or one pure function called with that read as its only
  // argument (Upper(arg:NAME)): evaluating it gives fn(read), or the read
  // itself when fn is nullptr. A caller that has made sure the read is a
  // plain field read may compute that instead of evaluating the block.
  struct FieldCall {
    Symbol field;
    NativeFunction fn = nullptr;
  };
  // The block's FieldCall, or nullptr when its body has another shape.
  virtual const FieldCall* SingleFieldCall() const noexcept { return nullptr; }

  static const ClassDescriptor& ClassInfo();

 protected:
  CodeBlock() noexcept : Object(ClassInfo()) { is_block_ = true; }
};

// A code block around a C++ callable.
class NativeBlock final : public CodeBlock {
 public:
  explicit NativeBlock(std::function<Usual(Args)> fn) : fn_(std::move(fn)) {}
  Usual Eval(Args args) override { return fn_(args); }

 private:
  std::function<Usual(Args)> fn_;
};

Usual MakeBlock(std::function<Usual(Args)> fn);

// TRUE for a CODEBLOCK value or an object with an Eval method.
bool IsEvaluable(const Usual& block) noexcept;
// Evaluates a block or an object answering Eval; anything else raises an
// argument error through the error block.
Usual EvalBlock(const Usual& block, Args args);

template <class... A>
Usual Eval(const Usual& block, A&&... args) {
  std::array<Usual, sizeof...(A)> list{Usual(std::forward<A>(args))...};
  return EvalBlock(block, Args(list.data(), static_cast<uint32_t>(list.size())));
}

}  // namespace qds
