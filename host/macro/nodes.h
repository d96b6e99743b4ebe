// The node kinds of the closure tree (see eval_node.h).
//
// Hot nodes (constants, parameters, operators, calls of up to four
// arguments) are small classes with their Eval inline, templated on the
// operator or the argument count so that an operator is a direct call and
// arguments live in a fixed array on the stack; operators and call arguments
// read parameters and constants in place rather than through a node. The
// nodes that resolve names at run time or build values are defined in
// nodes.cc.
//
// Assignment nodes take an Update: without an operator they assign the
// value; with one (for +=, ++ and the like) they combine the current value
// with it, and for x++ and x-- give the value before.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "host/macro/compiled_block.h"
#include "host/macro/eval_node.h"
#include "host/runtime/class.h"
#include "host/runtime/function_table.h"
#include "host/runtime/memvar.h"
#include "host/runtime/symbol.h"

namespace qds {

using BinaryFn = Usual (*)(const Usual&, const Usual&);
using UnaryFn = Usual (*)(const Usual&);

struct Update {
  BinaryFn op = nullptr;  // nullptr: plain assignment
  bool yieldOld = false;  // x++, x--: the node gives the value before

  // With an operator: combines `current` with `*v` into `*v`, the value to
  // store, and returns what the node gives.
  Usual Apply(Usual current, Usual* v) const {
    *v = op(current, *v);
    return yieldOld ? current : *v;
  }
};

class ConstNode final : public Node {
 public:
  explicit ConstNode(Usual v) : v_(std::move(v)) {}
  Usual Eval(Frame&) const override { return v_; }
  const Usual& Value() const noexcept { return v_; }

 private:
  Usual v_;
};

class ParamNode final : public Node {
 public:
  explicit ParamNode(uint32_t index) : index_(index) {}
  Usual Eval(Frame& f) const override { return f.vars[index_]; }
  uint32_t Index() const noexcept { return index_; }

 private:
  uint32_t index_;
};

class ParamAssignNode final : public Node {
 public:
  ParamAssignNode(uint32_t index, NodePtr value, Update how) : index_(index), value_(std::move(value)), how_(how) {}
  Usual Eval(Frame& f) const override {
    Usual v = value_->Eval(f);
    Usual given = how_.op ? how_.Apply(f.vars[index_], &v) : v;
    f.vars[index_] = v;
    return given;
  }

 private:
  uint32_t index_;
  NodePtr value_;
  Update how_;
};

// A parameter of an enclosing block, `hops` Envs above the enclosing one.
class OuterNode final : public Node {
 public:
  OuterNode(uint32_t hops, uint32_t index) : hops_(hops), index_(index) {}
  Usual Eval(Frame& f) const override { return Slot(f); }
  Usual& Slot(Frame& f) const {
    Env* e = f.outer;
    for (uint32_t h = 0; h < hops_; ++h) e = e->parent.get();
    return e->vars[index_];
  }

 private:
  uint32_t hops_;
  uint32_t index_;
};

class OuterAssignNode final : public Node {
 public:
  OuterAssignNode(uint32_t hops, uint32_t index, NodePtr value, Update how)
      : slot_(hops, index), value_(std::move(value)), how_(how) {}
  Usual Eval(Frame& f) const override {
    Usual v = value_->Eval(f);
    Usual given = how_.op ? how_.Apply(slot_.Slot(f), &v) : v;
    slot_.Slot(f) = v;
    return given;
  }

 private:
  OuterNode slot_;
  NodePtr value_;
  Update how_;
};

// The operands of a binary node: any node, or a parameter or a constant,
// which are read in place, without a virtual call or a copy. `kPure` operands
// have no side effects, so the other operand may be held by reference while
// they are read.
struct NodeOperand {
  static constexpr bool kPure = false;
  NodePtr node;
  Usual Get(Frame& f) const { return node->Eval(f); }
};

struct ParamOperand {
  static constexpr bool kPure = true;
  uint32_t index;
  const Usual& Get(Frame& f) const noexcept { return f.vars[index]; }
};

struct ConstOperand {
  static constexpr bool kPure = true;
  Usual value;
  const Usual& Get(Frame&) const noexcept { return value; }
};

template <BinaryFn Op, class L = NodeOperand, class R = NodeOperand>
class BinaryNode final : public Node {
 public:
  BinaryNode(L a, R b) : a_(std::move(a)), b_(std::move(b)) {}
  Usual Eval(Frame& f) const override {
    if constexpr (R::kPure) {
      decltype(auto) a = a_.Get(f);
      return Op(a, b_.Get(f));
    } else {
      // The right operand may assign the parameter the left one read.
      Usual a = a_.Get(f);
      Usual b = b_.Get(f);
      return Op(a, b);
    }
  }

 private:
  L a_;
  R b_;
};

template <UnaryFn Op>
class UnaryNode final : public Node {
 public:
  explicit UnaryNode(NodePtr a) : a_(std::move(a)) {}
  Usual Eval(Frame& f) const override { return Op(a_->Eval(f)); }

 private:
  NodePtr a_;
};

// .AND. and .OR.: the right operand is evaluated only when it decides.
class AndNode final : public Node {
 public:
  AndNode(NodePtr a, NodePtr b) : a_(std::move(a)), b_(std::move(b)) {}
  Usual Eval(Frame& f) const override;

 private:
  NodePtr a_, b_;
};

class OrNode final : public Node {
 public:
  OrNode(NodePtr a, NodePtr b) : a_(std::move(a)), b_(std::move(b)) {}
  Usual Eval(Frame& f) const override;

 private:
  NodePtr a_, b_;
};

// IIf(c, a, b): only the branch chosen is evaluated.
class IIfNode final : public Node {
 public:
  IIfNode(NodePtr c, NodePtr a, NodePtr b) : c_(std::move(c)), a_(std::move(a)), b_(std::move(b)) {}
  Usual Eval(Frame& f) const override;

 private:
  NodePtr c_, a_, b_;
};

class PCountNode final : public Node {
 public:
  Usual Eval(Frame& f) const override { return Usual(static_cast<int>(f.args.PCount())); }
};

// The function of a call: found when the text was compiled, or looked up
// when the call is first made (so that a function registered later, or never
// called, does not stop the text from compiling).
class FunctionRef {
 public:
  explicit FunctionRef(Symbol name) : name_(name), fn_(FindFunction(name)) {}
  Usual Call(Args args) const {
    if (!fn_) {
      fn_ = FindFunction(name_);
      if (!fn_) return Undefined(args);
    }
    return fn_(args);
  }

 private:
  Usual Undefined(Args args) const;
  Symbol name_;
  mutable NativeFunction fn_;
};

// An argument of a call: a parameter or a constant is copied in place,
// without the virtual call of a node.
class ArgOperand {
 public:
  explicit ArgOperand(NodePtr node) : node_(std::move(node)) {
    if (const auto* p = dynamic_cast<const ParamNode*>(node_.get())) {
      kind_ = kParam;
      index_ = p->Index();
    } else if (const auto* c = dynamic_cast<const ConstNode*>(node_.get())) {
      kind_ = kConst;
      constant_ = &c->Value();
    }
  }
  Usual Eval(Frame& f) const {
    switch (kind_) {
      case kParam: return f.vars[index_];
      case kConst: return *constant_;
      default: return node_->Eval(f);
    }
  }

 private:
  enum Kind : uint8_t { kNode, kParam, kConst };
  NodePtr node_;
  Kind kind_ = kNode;
  uint32_t index_ = 0;
  const Usual* constant_ = nullptr;  // owned by node_
};

template <size_t N>
class CallNode final : public Node {
 public:
  CallNode(Symbol name, std::array<ArgOperand, N> args) : fn_(name), args_(std::move(args)) {}
  Usual Eval(Frame& f) const override {
    std::array<Usual, N> values;
    for (size_t i = 0; i < N; ++i) values[i] = args_[i].Eval(f);
    return fn_.Call(Args(values.data(), static_cast<uint32_t>(N)));
  }

 private:
  FunctionRef fn_;
  std::array<ArgOperand, N> args_;
};

template <>
class CallNode<0> final : public Node {
 public:
  explicit CallNode(Symbol name) : fn_(name) {}
  Usual Eval(Frame&) const override { return fn_.Call(Args()); }

 private:
  FunctionRef fn_;
};

// Evaluates argument nodes into a LocalValues run.
template <class Values>
void EvalInto(Values& out, const std::vector<NodePtr>& nodes, Frame& f) {
  for (const NodePtr& n : nodes) out.Push(n->Eval(f));
}

class CallManyNode final : public Node {
 public:
  CallManyNode(Symbol name, std::vector<NodePtr> args) : fn_(name), args_(std::move(args)) {}
  Usual Eval(Frame& f) const override;

 private:
  FunctionRef fn_;
  std::vector<NodePtr> args_;
};

// A bare name that is not a parameter: a field of the server in the first
// argument, a field of the selected work area, or a memvar.
class NameNode final : public Node {
 public:
  explicit NameNode(Symbol name) : name_(name) {}
  Usual Eval(Frame& f) const override;

 private:
  Symbol name_;
  mutable MemvarSlot memvar_;
};

class NameAssignNode final : public Node {
 public:
  NameAssignNode(Symbol name, NodePtr value, Update how) : name_(name), value_(std::move(value)), how_(how) {}
  Usual Eval(Frame& f) const override;

 private:
  Symbol name_;
  NodePtr value_;
  Update how_;
};

// M->name and MEMVAR->name: a memvar only.
class MemvarNode final : public Node {
 public:
  explicit MemvarNode(Symbol name) : name_(name) {}
  Usual Eval(Frame& f) const override;

 private:
  Symbol name_;
};

class MemvarAssignNode final : public Node {
 public:
  MemvarAssignNode(Symbol name, NodePtr value, Update how) : name_(name), value_(std::move(value)), how_(how) {}
  Usual Eval(Frame& f) const override;

 private:
  Symbol name_;
  NodePtr value_;
  Update how_;
};

// FIELD->name: a field of the selected work area only.
class SelectedFieldNode final : public Node {
 public:
  explicit SelectedFieldNode(Symbol name) : name_(name) {}
  Usual Eval(Frame& f) const override;

 private:
  Symbol name_;
};

class SelectedFieldAssignNode final : public Node {
 public:
  SelectedFieldAssignNode(Symbol name, NodePtr value, Update how) : name_(name), value_(std::move(value)), how_(how) {}
  Usual Eval(Frame& f) const override;

 private:
  Symbol name_;
  NodePtr value_;
  Update how_;
};

// alias->field and (expression)->field: `alias_node` (when set) computes the
// alias as a string or a symbol.
class AliasFieldNode final : public Node {
 public:
  AliasFieldNode(Symbol alias, NodePtr aliasNode, Symbol field)
      : alias_(alias), alias_node_(std::move(aliasNode)), field_(field) {}
  Usual Eval(Frame& f) const override;

 private:
  Symbol alias_;
  NodePtr alias_node_;
  Symbol field_;
};

class AliasFieldAssignNode final : public Node {
 public:
  AliasFieldAssignNode(Symbol alias, NodePtr aliasNode, Symbol field, NodePtr value, Update how)
      : alias_(alias), alias_node_(std::move(aliasNode)), field_(field), value_(std::move(value)), how_(how) {}
  Usual Eval(Frame& f) const override;

 private:
  Symbol alias_;
  NodePtr alias_node_;
  Symbol field_;
  NodePtr value_;
  Update how_;
};

class IndexNode final : public Node {
 public:
  IndexNode(NodePtr base, NodePtr index) : base_(std::move(base)), index_(std::move(index)) {}
  Usual Eval(Frame& f) const override;

 private:
  NodePtr base_, index_;
};

class IndexAssignNode final : public Node {
 public:
  IndexAssignNode(NodePtr base, NodePtr index, NodePtr value, Update how)
      : base_(std::move(base)), index_(std::move(index)), value_(std::move(value)), how_(how) {}
  Usual Eval(Frame& f) const override;

 private:
  NodePtr base_, index_, value_;
  Update how_;
};

// obj:Name(args): a message sent late-bound.
// obj:Message(args): a late-bound send. The node remembers the method the
// last receiver's class answered with, while no class table has changed
// since (ClassDescriptor::Generation): a receiver of that class is sent the
// message without a lookup; any other receiver, or a class without the
// method, goes through Send.
class SendNode final : public Node {
 public:
  SendNode(NodePtr receiver, Symbol message, std::vector<NodePtr> args)
      : receiver_(std::move(receiver)), message_(message), args_(std::move(args)) {}
  Usual Eval(Frame& f) const override;

 private:
  NativeMethod MethodFor(const Object& receiver) const noexcept;

  NodePtr receiver_;
  Symbol message_;
  std::vector<NodePtr> args_;
  struct Remembered {
    const ClassDescriptor* cls = nullptr;
    uint64_t generation = 0;
    NativeMethod method = nullptr;
  };
  mutable Remembered method_;
};

// obj:Name: a property read. For a receiver that provides fields, the node
// remembers its answer to DirectFieldRead under the receiver's class and
// stamp: while both match, a direct read reads the field itself and any
// other read goes to IVarGet without asking again.
class MemberNode final : public Node {
 public:
  MemberNode(NodePtr receiver, Symbol name) : receiver_(std::move(receiver)), name_(name) {}
  Usual Eval(Frame& f) const override;

 private:
  struct DirectRead {
    const ClassDescriptor* cls = nullptr;  // nullptr: nothing remembered
    uint64_t stamp = 0;
    uint32_t pos = 0;  // the field read directly; 0: the read goes to IVarGet
  };

  NodePtr receiver_;
  Symbol name_;
  mutable DirectRead direct_;
};

class MemberAssignNode final : public Node {
 public:
  MemberAssignNode(NodePtr receiver, Symbol name, NodePtr value, Update how)
      : receiver_(std::move(receiver)), name_(name), value_(std::move(value)), how_(how) {}
  Usual Eval(Frame& f) const override;

 private:
  NodePtr receiver_;
  Symbol name_;
  NodePtr value_;
  Update how_;
};

// ClassName{args}: CreateInstance.
class NewNode final : public Node {
 public:
  NewNode(Symbol cls, std::vector<NodePtr> args) : cls_(cls), args_(std::move(args)) {}
  Usual Eval(Frame& f) const override;

 private:
  Symbol cls_;
  std::vector<NodePtr> args_;
};

// {a, b}: a new array each time.
class ArrayNode final : public Node {
 public:
  explicit ArrayNode(std::vector<NodePtr> elements) : elements_(std::move(elements)) {}
  Usual Eval(Frame& f) const override;

 private:
  std::vector<NodePtr> elements_;
};

// A block literal. A block that reads no parameter of an enclosing block is
// the same value at every evaluation, made once at compile time; one that
// does is made anew with the Env of the evaluation that creates it.
class BlockNode final : public Node {
 public:
  BlockNode(Ref<Prototype> proto, bool readsOuter);
  Usual Eval(Frame& f) const override;

 private:
  Ref<Prototype> proto_;
  Usual shared_;  // the block itself when it reads nothing outside
};

// (a, b, c) and the top of a text: evaluates all, gives the last.
class ListNode final : public Node {
 public:
  explicit ListNode(std::vector<NodePtr> items) : items_(std::move(items)) {}
  Usual Eval(Frame& f) const override;

 private:
  std::vector<NodePtr> items_;
};

}  // namespace qds
