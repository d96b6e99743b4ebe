/*
 * Evaluates the tree nodes that resolve names, call functions, send messages or build values. A
 * node evaluates its operands through their own Eval with the same Frame, checks their types, then
 * acts. When a check fails, the node returns what the raised error's handler gave, so that value
 * takes the place of the expression's result. Assigning nodes compute the new value first, combine
 * it with the current one when an Update has an operator, store it, and return the value the
 * Update chooses.
 */
#include "host/macro/nodes.h"

#include <string>

#include "host/macro/macro.h"
#include "host/runtime/class.h"
#include "host/runtime/error.h"
#include "host/runtime/memvar.h"
#include "host/runtime/operators.h"

namespace qds {
namespace {

constexpr uint32_t kArgsOnStack = 8;

// The server whose fields bare names see: the block's first argument, when
// it provides fields.
FieldProvider* ServerOf(const Frame& f) noexcept {
  // Checked before args[0] is looked at: a block called without arguments has no server, and bare
  // names go on to the work area and the memvars.
  if (f.args.PCount() == 0) return nullptr;
  Object* o = f.args[0].AsObject();
  return o ? o->AsFieldProvider() : nullptr;
}

Usual RaiseNoVar(Symbol name) {
  return RaiseError(MakeError(EG_NOVAR, "Variable does not exist: " + name.Name(), name.Name()));
}

Usual RaiseNoAlias(Symbol alias) {
  return RaiseError(MakeError(EG_NOALIAS, "Alias does not exist: " + alias.Name(), alias.Name()));
}

Usual RaisePair(std::string_view op, const Usual& a, const Usual& b) {
  Usual both[2] = {a, b};
  return RaiseOperandError(op, Args(both, 2));
}

Usual RaiseBound(const char* text, const char* operation, const Usual& base, const Usual& index) {
  Usual both[2] = {base, index};
  return RaiseError(MakeError(EG_BOUND, text, operation, Args(both, 2)));
}

// The 0-based slot that a 1-based index names; false outside the array.
bool SlotOf(const Usual& index, size_t size, size_t* slot) noexcept {
  // The fraction is dropped after the range test: with size 3, an index of 3.9 names slot 2, while
  // 0.5 and 4.0 are refused. The test is written as a negated condition so that a NaN is refused
  // too, before the cast.
  double d = index.AsDouble();
  if (!(d >= 1.0 && d < static_cast<double>(size) + 1.0)) return false;
  *slot = static_cast<size_t>(d) - 1;
  return true;
}

// The alias an (expression)->field names: a string or a symbol.
bool AliasFrom(const Usual& value, Symbol* alias, Usual* failure) {
  if (value.IsSymbol()) {
    *alias = value.AsSymbol();
    return true;
  }
  if (value.IsString()) {
    // Spaces around the name are dropped, so " CUST " names the same alias as "CUST"; other white
    // space stays part of it.
    std::string_view s = value.AsString();
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    *alias = Symbol(s);
    return true;
  }
  *failure = RaiseOperandError("->", Args(&value, 1));
  return false;
}

}  // namespace

// A false left operand is returned at once and the right one never runs. A left operand of the
// wrong type is reported alone, a wrong right one together with the left.
Usual AndNode::Eval(Frame& f) const {
  Usual a = a_->Eval(f);
  if (!a.IsLogic()) return RaiseOperandError(".AND.", Args(&a, 1));
  if (!a.AsLogic()) return a;
  Usual b = b_->Eval(f);
  if (!b.IsLogic()) return RaisePair(".AND.", a, b);
  return b;
}

Usual OrNode::Eval(Frame& f) const {
  Usual a = a_->Eval(f);
  if (!a.IsLogic()) return RaiseOperandError(".OR.", Args(&a, 1));
  if (a.AsLogic()) return a;
  Usual b = b_->Eval(f);
  if (!b.IsLogic()) return RaisePair(".OR.", a, b);
  return b;
}

Usual IIfNode::Eval(Frame& f) const {
  Usual c = c_->Eval(f);
  if (!c.IsLogic()) return RaiseOperandError("IIF", Args(&c, 1));
  return (c.AsLogic() ? a_ : b_)->Eval(f);
}

// The error carries the call's arguments and the name as a symbol, so a handler can see what was
// called and with what.
Usual FunctionRef::Undefined(Args args) const {
  Ref<Error> e = MakeError(EG_NOFUNC, "Undefined function: " + name_.Name(), name_.Name(), args);
  e->funcSym = Usual(name_);
  return RaiseError(e);
}

Usual CallManyNode::Eval(Frame& f) const {
  LocalValues<kArgsOnStack> values(static_cast<uint32_t>(args_.size()));
  EvalInto(values, args_, f);
  return fn_.Call(values.AsArgs());
}

Usual NameNode::Eval(Frame& f) const {
  if (FieldProvider* p = ServerOf(f)) {
    // Position 0 means that the server does not know the field, and the search goes on.
    if (uint32_t pos = p->FieldPosOf(name_)) return p->FieldGetAt(pos);
  }
  if (WorkAreaResolver* r = GetWorkAreaResolver()) {
    Usual out;
    if (r->SelectedFieldGet(name_, out)) return out;
  }
  if (Usual* m = memvar_.Find(name_)) return *m;
  return RaiseNoVar(name_);
}

Usual NameAssignNode::Eval(Frame& f) const {
  // The value is computed before the target is looked up, so the target is chosen from the state
  // that the value's side effects leave.
  Usual v = value_->Eval(f);
  if (FieldProvider* p = ServerOf(f)) {
    if (uint32_t pos = p->FieldPosOf(name_)) {
      // With 5 in the field, 1 from value_ and an adding operator, v becomes 6 and is stored;
      // given is 5 when yieldOld is set, else 6.
      Usual given = how_.op ? how_.Apply(p->FieldGetAt(pos), &v) : v;
      p->FieldPutAt(pos, v);
      return given;
    }
  }
  if (WorkAreaResolver* r = GetWorkAreaResolver()) {
    if (how_.op) {
      Usual current;
      // Reading first tells whether the work area has the field: an operator needs its current
      // value, and without one the memvar is tried instead.
      if (r->SelectedFieldGet(name_, current)) {
        Usual given = how_.Apply(current, &v);
        r->SelectedFieldPut(name_, v);
        return given;
      }
    } else if (r->SelectedFieldPut(name_, v)) {
      return v;
    }
  }
  Usual given = v;
  if (how_.op) {
    Usual* m = FindMemvar(name_);
    // An operator needs a value to start from, so a missing memvar is an error here, while a plain
    // assignment goes on to SetMemvar.
    if (!m) return RaiseNoVar(name_);
    // A copy: the operator may raise, and the handler may clear memvars.
    given = how_.Apply(*m, &v);
  }
  // Stored by name and not through m, which may no longer be valid once the operator has run.
  SetMemvar(name_, v);
  return given;
}

Usual MemvarNode::Eval(Frame&) const {
  if (Usual* m = FindMemvar(name_)) return *m;
  return RaiseNoVar(name_);
}

Usual MemvarAssignNode::Eval(Frame& f) const {
  Usual v = value_->Eval(f);
  Usual given = v;
  if (how_.op) {
    Usual* m = FindMemvar(name_);
    if (!m) return RaiseNoVar(name_);
    given = how_.Apply(*m, &v);
  }
  SetMemvar(name_, v);
  return given;
}

Usual SelectedFieldNode::Eval(Frame&) const {
  WorkAreaResolver* r = GetWorkAreaResolver();
  // No resolver is reported as a missing alias, a field that the resolver does not find as a
  // missing variable.
  if (!r) return RaiseNoAlias(Symbol("FIELD"));
  Usual out;
  if (r->SelectedFieldGet(name_, out)) return out;
  return RaiseNoVar(name_);
}

Usual SelectedFieldAssignNode::Eval(Frame& f) const {
  Usual v = value_->Eval(f);
  WorkAreaResolver* r = GetWorkAreaResolver();
  if (!r) return RaiseNoAlias(Symbol("FIELD"));
  Usual given = v;
  if (how_.op) {
    Usual current;
    if (!r->SelectedFieldGet(name_, current)) return RaiseNoVar(name_);
    given = how_.Apply(current, &v);
  }
  if (!r->SelectedFieldPut(name_, v)) return RaiseNoVar(name_);
  return given;
}

Usual AliasFieldNode::Eval(Frame& f) const {
  Symbol alias = alias_;
  if (alias_node_) {
    Usual failure;
    // The alias is settled before anything else: a value that is neither string nor symbol ends
    // the evaluation with the handler's result.
    if (!AliasFrom(alias_node_->Eval(f), &alias, &failure)) return failure;
  }
  WorkAreaResolver* r = GetWorkAreaResolver();
  if (!r) return RaiseNoAlias(alias);
  return r->AliasFieldGet(alias, field_);
}

Usual AliasFieldAssignNode::Eval(Frame& f) const {
  Symbol alias = alias_;
  if (alias_node_) {
    Usual failure;
    if (!AliasFrom(alias_node_->Eval(f), &alias, &failure)) return failure;
  }
  Usual v = value_->Eval(f);
  WorkAreaResolver* r = GetWorkAreaResolver();
  if (!r) return RaiseNoAlias(alias);
  // The current value is read just for an operator; a plain assignment never calls AliasFieldGet.
  Usual given = how_.op ? how_.Apply(r->AliasFieldGet(alias, field_), &v) : v;
  r->AliasFieldPut(alias, field_, v);
  return given;
}

Usual IndexNode::Eval(Frame& f) const {
  Usual base = base_->Eval(f);
  Usual index = index_->Eval(f);
  if (!base.IsArray() || !index.IsNumeric()) return RaisePair("[]", base, index);
  Array* a = base.AsArray();
  size_t slot;
  if (!a || !SlotOf(index, a->Size(), &slot))
    return RaiseBound("Array access out of bounds", "array access", base, index);
  return a->items[slot];
}

Usual IndexAssignNode::Eval(Frame& f) const {
  Usual base = base_->Eval(f);
  Usual index = index_->Eval(f);
  Usual v = value_->Eval(f);
  if (!base.IsArray() || !index.IsNumeric()) return RaisePair("[]", base, index);
  Array* a = base.AsArray();
  size_t slot;
  // The bounds are tested after all three operands have run, so an index or value expression that
  // resizes the array is judged by the new size.
  if (!a || !SlotOf(index, a->Size(), &slot))
    return RaiseBound("Array assign out of bounds", "array assign", base, index);
  Usual given = v;
  if (how_.op) {
    given = how_.Apply(a->items[slot], &v);
    // The operator's error block may have resized the array.
    if (!SlotOf(index, a->Size(), &slot)) return RaiseBound("Array assign out of bounds", "array assign", base, index);
  }
  a->items[slot] = v;
  return given;
}

NativeMethod SendNode::MethodFor(const Object& receiver) const noexcept {
  const ClassDescriptor& cls = receiver.Class();
  const uint64_t generation = ClassDescriptor::Generation();
  // The answer is kept even when the class has no such method: the null is then returned without a
  // new lookup, and Eval falls back on Send. A change of class or of generation replaces it.
  if (method_.cls != &cls || method_.generation != generation) method_ = {&cls, generation, cls.FindMethod(message_)};
  return method_.method;
}

Usual SendNode::Eval(Frame& f) const {
  Usual receiver = receiver_->Eval(f);
  LocalValues<kArgsOnStack> values(static_cast<uint32_t>(args_.size()));
  // Arguments are evaluated after the receiver and before the method is looked up, so a class
  // change they cause is seen through the generation.
  EvalInto(values, args_, f);
  if (Object* o = receiver.AsObject()) {
    if (NativeMethod m = MethodFor(*o)) return m(*o, values.AsArgs());
  }
  return Send(receiver, message_, values.AsArgs());
}

Usual MemberNode::Eval(Frame& f) const {
  Usual receiver = receiver_->Eval(f);
  Object* o = receiver.AsObject();
  FieldProvider* p = o ? o->AsFieldProvider() : nullptr;
  if (!p) return IVarGet(receiver, name_);
  // Here o is not null, since p came from it. A fresh node has a null class and so asks on its
  // first read.
  if (&o->Class() != direct_.cls || p->FieldStamp() != direct_.stamp) {
    uint32_t pos = 0;
    uint64_t stamp = 0;
    // Put back to 0 in case the call wrote a position before refusing; 0 sends this read and later
    // matching ones to IVarGet.
    if (!p->DirectFieldRead(name_, &pos, &stamp)) pos = 0;
    direct_ = {&o->Class(), stamp, pos};
  }
  return direct_.pos ? p->FieldGetAt(direct_.pos) : IVarGet(receiver, name_);
}

Usual MemberAssignNode::Eval(Frame& f) const {
  Usual receiver = receiver_->Eval(f);
  Usual v = value_->Eval(f);
  Usual given = how_.op ? how_.Apply(IVarGet(receiver, name_), &v) : v;
  IVarPut(receiver, name_, v);
  return given;
}

Usual NewNode::Eval(Frame& f) const {
  LocalValues<kArgsOnStack> values(static_cast<uint32_t>(args_.size()));
  EvalInto(values, args_, f);
  return CreateInstance(cls_, values.AsArgs());
}

Usual ArrayNode::Eval(Frame& f) const {
  Ref<Array> a = NewArray(elements_.size());
  // The array is not reachable by the element expressions, so its size holds while they run, left
  // to right.
  for (size_t i = 0; i < elements_.size(); ++i) a->items[i] = elements_[i]->Eval(f);
  return Usual(std::move(a));
}

BlockNode::BlockNode(Ref<Prototype> proto, bool readsOuter) : proto_(std::move(proto)) {
  // A null environment is enough here, because nothing in the block looks outward.
  if (!readsOuter) shared_ = Usual(MakeRef<CompiledBlock>(proto_, nullptr));
}

Usual BlockNode::Eval(Frame& f) const {
  if (!shared_.IsNil()) return shared_;
  // The new block takes its own Ref to the current environment, so the parameters it reads stay
  // alive after this evaluation ends.
  return Usual(MakeRef<CompiledBlock>(proto_, Ref<Env>(f.env)));
}

Usual ListNode::Eval(Frame& f) const {
  // The list must have at least one item, or the subtraction would wrap around. The values before
  // the last are dropped, and those items run for their side effects.
  size_t last = items_.size() - 1;
  for (size_t i = 0; i < last; ++i) items_[i]->Eval(f);
  return items_[last]->Eval(f);
}

}  // namespace qds
