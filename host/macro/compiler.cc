/*
 * Compiles a block by one recursive walk over its syntax tree, in which an expression yields a
 * Node built from the nodes of its parts. A stack of scopes, one per block being compiled, tells a
 * parameter of the innermost block from one of an enclosing block. Reading or writing an enclosing
 * block's parameter sets flags on the scopes involved, so a block's flags are final once its whole
 * body has been walked, and its Prototype is made after that. A construct that cannot be compiled
 * ends the walk with a syntax error.
 */
#include "host/macro/compiler.h"

#include <array>
#include <string>
#include <utility>

#include "host/macro/compile_error.h"
#include "host/macro/field_reads.h"
#include "host/macro/nodes.h"
#include "host/runtime/operators.h"

namespace qds {
namespace {

// Gives null for an operator outside the list, and Assign stores that null in its Update as it
// comes. An operator with both a plain and an assigning form has to be in this switch and in
// BinaryNodeOf.
BinaryFn BinaryOf(Op op) {
  switch (op) {
    case Op::Add: return &OpAdd;
    case Op::Subtract: return &OpSubtract;
    case Op::Multiply: return &OpMultiply;
    case Op::Divide: return &OpDivide;
    case Op::Modulo: return &OpModulo;
    case Op::Power: return &OpPower;
    case Op::Equal: return &OpEqual;
    case Op::ExactEqual: return &OpExactEqual;
    case Op::NotEqual: return &OpNotEqual;
    case Op::Less: return &OpLess;
    case Op::LessEqual: return &OpLessEqual;
    case Op::Greater: return &OpGreater;
    case Op::GreaterEqual: return &OpGreaterEqual;
    case Op::Contains: return &OpContains;
    default: return nullptr;
  }
}

// A binary node specialised on its operands: parameters and constants are
// read in place.
template <BinaryFn Fn>
NodePtr MakeBinary(NodePtr a, NodePtr b) {
  // A ParamNode is a parameter of the innermost block; an OuterNode fails the cast and stays
  // behind a NodeOperand. These raw pointers look into a and b, so a branch that uses one must not
  // move the node it points into.
  const auto* pa = dynamic_cast<const ParamNode*>(a.get());
  const auto* pb = dynamic_cast<const ParamNode*>(b.get());
  const auto* cb = dynamic_cast<const ConstNode*>(b.get());
  // Pairs are tried before single matches so that the narrowest form wins. With x a parameter, x +
  // 1 is built here, x + x by the next branch, x + f() by the third, f() + 1 by the fourth and 1 +
  // x by the fifth; a constant on the left has no form of its own.
  if (pa && cb) {
    return std::make_unique<BinaryNode<Fn, ParamOperand, ConstOperand>>(ParamOperand{pa->Index()},
                                                                        ConstOperand{cb->Value()});
  }
  if (pa && pb) {
    return std::make_unique<BinaryNode<Fn, ParamOperand, ParamOperand>>(ParamOperand{pa->Index()},
                                                                        ParamOperand{pb->Index()});
  }
  if (pa) {
    return std::make_unique<BinaryNode<Fn, ParamOperand, NodeOperand>>(ParamOperand{pa->Index()},
                                                                       NodeOperand{std::move(b)});
  }
  if (cb) {
    return std::make_unique<BinaryNode<Fn, NodeOperand, ConstOperand>>(NodeOperand{std::move(a)},
                                                                       ConstOperand{cb->Value()});
  }
  if (pb) {
    return std::make_unique<BinaryNode<Fn, NodeOperand, ParamOperand>>(NodeOperand{std::move(a)},
                                                                       ParamOperand{pb->Index()});
  }
  return std::make_unique<BinaryNode<Fn>>(NodeOperand{std::move(a)}, NodeOperand{std::move(b)});
}

// The operator function is a template argument and must be known when the C++ is compiled, so the
// switch turns the operator found in the tree into one of fourteen instantiations.
NodePtr BinaryNodeOf(Op op, NodePtr a, NodePtr b) {
  switch (op) {
    case Op::Add: return MakeBinary<&OpAdd>(std::move(a), std::move(b));
    case Op::Subtract: return MakeBinary<&OpSubtract>(std::move(a), std::move(b));
    case Op::Multiply: return MakeBinary<&OpMultiply>(std::move(a), std::move(b));
    case Op::Divide: return MakeBinary<&OpDivide>(std::move(a), std::move(b));
    case Op::Modulo: return MakeBinary<&OpModulo>(std::move(a), std::move(b));
    case Op::Power: return MakeBinary<&OpPower>(std::move(a), std::move(b));
    case Op::Equal: return MakeBinary<&OpEqual>(std::move(a), std::move(b));
    case Op::ExactEqual: return MakeBinary<&OpExactEqual>(std::move(a), std::move(b));
    case Op::NotEqual: return MakeBinary<&OpNotEqual>(std::move(a), std::move(b));
    case Op::Less: return MakeBinary<&OpLess>(std::move(a), std::move(b));
    case Op::LessEqual: return MakeBinary<&OpLessEqual>(std::move(a), std::move(b));
    case Op::Greater: return MakeBinary<&OpGreater>(std::move(a), std::move(b));
    case Op::GreaterEqual: return MakeBinary<&OpGreaterEqual>(std::move(a), std::move(b));
    case Op::Contains: return MakeBinary<&OpContains>(std::move(a), std::move(b));
    default: return nullptr;
  }
}

// The index sequence spells out args[0] to args[N-1] to fill the fixed array in order. The vector
// must hold exactly N nodes: a shorter one would be read past its end, a longer one would lose its
// tail.
template <size_t N, size_t... I>
NodePtr MakeCall(Symbol name, std::vector<NodePtr>& args, std::index_sequence<I...>) {
  return std::make_unique<CallNode<N>>(name, std::array<ArgOperand, N>{ArgOperand(std::move(args[I]))...});
}

// The first two names become nodes of their own instead of calls; the other four, used as aliases,
// choose a MemvarNode or a SelectedFieldNode over the general AliasFieldNode.
const Symbol kIIf("IIF");
const Symbol kPCount("PCOUNT");
const Symbol kM("M");
const Symbol kMemvar("MEMVAR");
const Symbol kField("FIELD");
const Symbol kUnderField("_FIELD");

class Compiler {
 public:
  Ref<Prototype> Top(const Expr& list, const std::vector<Symbol>& params, std::string source) {
    return Block(params, list.kids, std::move(source), nullptr);
  }

 private:
  // What is known of a block while its body is being compiled. The parameter list is borrowed from
  // the syntax tree or from the caller of Top, so it has to outlive the compile.
  struct Scope {
    const std::vector<Symbol>* params;
    bool ownEnv = false;      // a nested block reads these parameters
    bool readsOuter = false;  // this block (or one inside it) reads an enclosing block's parameters
  };

  // Compiles one block, top or nested. `readsOuter` is null for the top block, which has no
  // enclosing parameters to read.
  Ref<Prototype> Block(const std::vector<Symbol>& params, const std::vector<ExprPtr>& body, std::string source,
                       bool* readsOuter) {
    // Pushed before the body is compiled, so that names in the body meet these parameters before
    // those of the enclosing blocks.
    scopes_.push_back(Scope{&params});
    NodePtr node;
    // A block without a body evaluates to NIL.
    if (body.empty()) {
      node = std::make_unique<ConstNode>(Usual());
    } else {
      node = Sequence(body);
    }
    // Taken only now, because Capture sets both flags while the body and the blocks nested in it
    // are compiled. It is a copy, since the pop destroys the element.
    Scope s = scopes_.back();
    scopes_.pop_back();
    if (readsOuter) *readsOuter = s.readsOuter;
    std::vector<Symbol> fieldReads;
    // Judged on the syntax tree, which compiling leaves unchanged, and independently of the nodes
    // built above.
    const bool pure = PureFieldReads(params, body, &fieldReads);
    Ref<Prototype> proto = MakeRef<Prototype>(static_cast<uint32_t>(params.size()), s.ownEnv, std::move(node),
                                              std::move(source), pure, std::move(fieldReads));
    // A body of the single-read shape also passes the purity test, so testing `pure` first merely
    // spares the second look at bodies that cannot match.
    if (CodeBlock::FieldCall shape; pure && SingleFieldCall(params, body, &shape)) proto->SetSingleFieldCall(shape);
    return proto;
  }

  NodePtr Sequence(const std::vector<ExprPtr>& items) {
    // A lone expression is its own node, which saves a ListNode level at each evaluation.
    if (items.size() == 1) return Compile(*items[0]);
    std::vector<NodePtr> nodes;
    nodes.reserve(items.size());
    for (const ExprPtr& e : items) nodes.push_back(Compile(*e));
    return std::make_unique<ListNode>(std::move(nodes));
  }

  // `first` skips kids that the caller compiles itself, such as the receiver of a Send in kids[0].
  // It must not exceed the number of items, or the unsigned subtraction in the reserve wraps
  // around.
  std::vector<NodePtr> CompileAll(const std::vector<ExprPtr>& items, size_t first = 0) {
    std::vector<NodePtr> nodes;
    nodes.reserve(items.size() - first);
    for (size_t i = first; i < items.size(); ++i) nodes.push_back(Compile(*items[i]));
    return nodes;
  }

  // Where a name is a parameter: the scope level and its index.
  bool FindParam(Symbol name, size_t* level, uint32_t* index) const {
    // Runs from the innermost scope outwards, so an inner parameter hides an outer one of the same
    // name: in {|x| {|x| x}} the body reads the inner x. The decrement inside the test lets the
    // unsigned counter stop after 0.
    for (size_t l = scopes_.size(); l-- > 0;) {
      const std::vector<Symbol>& ps = *scopes_[l].params;
      for (size_t i = 0; i < ps.size(); ++i) {
        if (ps[i] == name) {
          *level = l;
          *index = static_cast<uint32_t>(i);
          return true;
        }
      }
    }
    return false;
  }

  // Records that the innermost block reads a parameter of block `level`, so
  // the blocks from there inwards keep and pass on their Envs. Returns the
  // number of Env hops above the innermost block's outer Env.
  uint32_t Capture(size_t level) {
    // Needs a level below the innermost one. Callers handle the block's own parameters first; for
    // those the subtraction at the end would wrap around.
    size_t inner = scopes_.size() - 1;
    // Blocks in between are marked even if nobody reads their own parameters, because their Env is
    // a link in the parent chain. For three nested blocks where the innermost reads a parameter of
    // the outermost, level is 0 and inner is 2: blocks 0 and 1 keep an Env, blocks 1 and 2 read
    // outwards, and the result is 1, one hop from block 1's Env to block 0's.
    for (size_t l = level; l < inner; ++l) scopes_[l].ownEnv = true;
    for (size_t l = level + 1; l <= inner; ++l) scopes_[l].readsOuter = true;
    return static_cast<uint32_t>(inner - 1 - level);
  }

  NodePtr Compile(const Expr& e) {
    switch (e.kind) {
      case ExprKind::Literal: return std::make_unique<ConstNode>(e.value);
      case ExprKind::Missing: return std::make_unique<ConstNode>(Usual());
      case ExprKind::Name: return Name(e);
      case ExprKind::AliasField: return AliasField(e);
      case ExprKind::Call: return Call(e);
      case ExprKind::Unary:
        if (e.op == Op::Negate) return std::make_unique<UnaryNode<&OpNegate>>(Compile(*e.kids[0]));
        return std::make_unique<UnaryNode<&OpUnaryPlus>>(Compile(*e.kids[0]));
      // C++ may compile the two kids in either order. The tree comes out the same, since Capture
      // does nothing to the scopes but set flags to true.
      case ExprKind::Binary: return BinaryNodeOf(e.op, Compile(*e.kids[0]), Compile(*e.kids[1]));
      case ExprKind::And: return std::make_unique<AndNode>(Compile(*e.kids[0]), Compile(*e.kids[1]));
      case ExprKind::Or: return std::make_unique<OrNode>(Compile(*e.kids[0]), Compile(*e.kids[1]));
      case ExprKind::Not: return std::make_unique<UnaryNode<&OpNot>>(Compile(*e.kids[0]));
      case ExprKind::Assign: return Assign(e);
      case ExprKind::Index: return std::make_unique<IndexNode>(Compile(*e.kids[0]), Compile(*e.kids[1]));
      // kids[0] is the receiver and the arguments start at kids[1].
      case ExprKind::Send: return std::make_unique<SendNode>(Compile(*e.kids[0]), e.name, CompileAll(e.kids, 1));
      case ExprKind::Member: return std::make_unique<MemberNode>(Compile(*e.kids[0]), e.name);
      case ExprKind::New: return std::make_unique<NewNode>(e.name, CompileAll(e.kids));
      case ExprKind::Array: return std::make_unique<ArrayNode>(CompileAll(e.kids));
      case ExprKind::Block: {
        bool readsOuter = false;
        // The source is copied into a string because the Prototype owns its text. The flag comes
        // back through `readsOuter` and tells the BlockNode whether the new block reads enclosing
        // parameters.
        Ref<Prototype> proto = Block(e.params, e.kids, std::string(e.source), &readsOuter);
        return std::make_unique<BlockNode>(std::move(proto), readsOuter);
      }
      case ExprKind::List: return Sequence(e.kids);
    }
    // Reached for a kind without a case above, since each case returns.
    FailSyntax(e.column, "unsupported expression");
  }

  NodePtr Name(const Expr& e) {
    size_t level;
    uint32_t index;
    if (FindParam(e.name, &level, &index)) {
      if (level == scopes_.size() - 1) return std::make_unique<ParamNode>(index);
      // A parameter of an enclosing block. Capture both marks the scopes and gives the hops, so it
      // has to run for each such access, reads and assignments alike.
      return std::make_unique<OuterNode>(Capture(level), index);
    }
    return std::make_unique<NameNode>(e.name);
  }

  // An alias given as an expression sits in kids[0], so a non-empty kids means that the alias is
  // not one of these fixed words.
  bool IsMemvarAlias(const Expr& e) const { return e.kids.empty() && (e.alias == kM || e.alias == kMemvar); }
  bool IsFieldAlias(const Expr& e) const { return e.kids.empty() && (e.alias == kField || e.alias == kUnderField); }

  NodePtr AliasField(const Expr& e) {
    if (IsMemvarAlias(e)) return std::make_unique<MemvarNode>(e.name);
    if (IsFieldAlias(e)) return std::make_unique<SelectedFieldNode>(e.name);
    // Null when the alias is a plain name, which then travels in e.alias.
    NodePtr aliasNode = e.kids.empty() ? nullptr : Compile(*e.kids[0]);
    return std::make_unique<AliasFieldNode>(e.alias, std::move(aliasNode), e.name);
  }

  NodePtr Call(const Expr& e) {
    if (e.name == kIIf) {
      // The count is checked here because the three kids are indexed directly below.
      if (e.kids.size() != 3) FailSyntax(e.column, "expected 3 arguments to IIF");
      return std::make_unique<IIfNode>(Compile(*e.kids[0]), Compile(*e.kids[1]), Compile(*e.kids[2]));
    }
    // With arguments, PCOUNT is compiled as an ordinary call.
    if (e.name == kPCount && e.kids.empty()) return std::make_unique<PCountNode>();
    std::vector<NodePtr> args = CompileAll(e.kids);
    // Up to four arguments sit in an array inside the node, its size part of the node's type; five
    // or more go to CallManyNode in a vector.
    switch (args.size()) {
      case 0: return std::make_unique<CallNode<0>>(e.name);
      case 1: return MakeCall<1>(e.name, args, std::make_index_sequence<1>());
      case 2: return MakeCall<2>(e.name, args, std::make_index_sequence<2>());
      case 3: return MakeCall<3>(e.name, args, std::make_index_sequence<3>());
      case 4: return MakeCall<4>(e.name, args, std::make_index_sequence<4>());
      default: return std::make_unique<CallManyNode>(e.name, std::move(args));
    }
  }

  // kids[0] is the target and kids[1] the value. The kind of target picks the node, while the
  // operator and the postfix flag go into it unchanged as an Update.
  NodePtr Assign(const Expr& e) {
    const Expr& target = *e.kids[0];
    const Update op{BinaryOf(e.op), e.postfix};
    switch (target.kind) {
      case ExprKind::Name: {
        size_t level;
        uint32_t index;
        if (FindParam(target.name, &level, &index)) {
          if (level == scopes_.size() - 1) {
            return std::make_unique<ParamAssignNode>(index, Compile(*e.kids[1]), op);
          }
          // Assigning to an enclosing parameter captures it just as reading does, so that the
          // write lands in the Env which the other blocks share.
          uint32_t hops = Capture(level);
          return std::make_unique<OuterAssignNode>(hops, index, Compile(*e.kids[1]), op);
        }
        return std::make_unique<NameAssignNode>(target.name, Compile(*e.kids[1]), op);
      }
      case ExprKind::AliasField: {
        if (IsMemvarAlias(target)) return std::make_unique<MemvarAssignNode>(target.name, Compile(*e.kids[1]), op);
        if (IsFieldAlias(target)) {
          return std::make_unique<SelectedFieldAssignNode>(target.name, Compile(*e.kids[1]), op);
        }
        NodePtr aliasNode = target.kids.empty() ? nullptr : Compile(*target.kids[0]);
        return std::make_unique<AliasFieldAssignNode>(target.alias, std::move(aliasNode), target.name,
                                                      Compile(*e.kids[1]), op);
      }
      case ExprKind::Index: {
        // Base and index are compiled in statements of their own, ahead of the value, so the
        // leftmost part with a syntax error is the one reported.
        NodePtr base = Compile(*target.kids[0]);
        NodePtr index = Compile(*target.kids[1]);
        return std::make_unique<IndexAssignNode>(std::move(base), std::move(index), Compile(*e.kids[1]), op);
      }
      case ExprKind::Member: {
        NodePtr receiver = Compile(*target.kids[0]);
        return std::make_unique<MemberAssignNode>(std::move(receiver), target.name, Compile(*e.kids[1]), op);
      }
      // Anything else cannot be assigned to, for example a call or a literal on the left. The
      // column reported is that of the assignment, not of its target.
      default: FailSyntax(e.column, "expected a variable, field, element or property before ':='");
    }
  }

  // The innermost block is last, and a scope's index is the level that FindParam returns.
  std::vector<Scope> scopes_;
};

}  // namespace

// A new Compiler for each text: an error thrown midway skips the pops in Block, and the leftover
// scopes go away with the object.
Ref<Prototype> CompileTopBlock(const Expr& list, const std::vector<Symbol>& params, std::string source) {
  return Compiler().Top(list, params, std::move(source));
}

}  // namespace qds
