// qCodeBlock: an evaluable object made from an expression text.
//
// A qCodeBlock carries the text it was made from in its EXPRESSION property
// and evaluates like a code block: Eval(args...) evaluates the text as the
// body of a block whose first parameter is Server, as "{|Server| " + text +
// "}" would, so the text may name the server's fields and send it messages.
// The text is compiled once, when the object is initialised. Since it
// answers Eval, EvalBlock (codeblock.h) and the library accept it wherever
// they accept a code block.
//
// Scripts make one with qCodeBlock{"Upper(Server:NAME)"}; C++ with
// MakeRef<QCodeBlock>("Upper(Server:NAME)"). A text that does not compile
// raises the syntax error through the error block at initialisation; if the
// error block returns, the object keeps its text and its Eval raises EG_ARG.
#pragma once

#include <string>
#include <string_view>

#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"

namespace qds {

class QCodeBlock : public Object {
 public:
  // An object without text, for CreateInstance; Init gives it one.
  QCodeBlock() noexcept : Object(ClassInfo()) {}
  // Initialises with `expression` (compiles it at once).
  explicit QCodeBlock(std::string_view expression);

  // Init(cExpression): stores and compiles the text. A non-string raises
  // EG_ARG. Returns the object.
  virtual Usual Init(Args args);
  // Eval(args...): the value of the text with the arguments as the block's
  // parameters (the first is Server).
  virtual Usual Eval(Args args);
  // The EXPRESSION property: the text as given.
  virtual Usual Expression(Args args);

  const std::string& ExpressionText() const noexcept { return text_; }

  static const ClassDescriptor& ClassInfo();

 private:
  void Compile(std::string_view text);

  std::string text_;
  Ref<CodeBlock> block_;
};

}  // namespace qds
