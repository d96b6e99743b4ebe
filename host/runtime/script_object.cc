/*
 * Keeps an object's methods and properties as symbol and value pairs in two separate vectors and
 * answers late-bound sends, reads and assignments from them. SetMethodMessage turns the script's
 * first argument into a symbol and passes it to SetMethod, which validates and stores the block;
 * SendDynamic later finds that block and evaluates it. The class descriptor is built on first use,
 * by the registration static or by the first constructor, whichever runs first.
 */
#include "host/runtime/script_object.h"

#include <array>
#include <string>

#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"

namespace qds {
namespace {

// The cast is unchecked and relies on this thunk being attached to the ScriptObject descriptor
// alone.
Usual SetMethodThunk(Object& self, Args args) { return static_cast<ScriptObject&>(self).SetMethodMessage(args); }

// Most messages carry few arguments: those calls build the block's argument
// list on the stack.
constexpr uint32_t kInlineArgs = 8;

}  // namespace

const ClassDescriptor& ScriptObject::ClassInfo() {
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("ScriptObject", &ObjectClass(), &Construct<ScriptObject>);
    c->Describe("Objects",
                {"ScriptObject{}", "an object for scripts: methods attached as blocks, properties by assigning"});
    c->Method("SetMethod", &SetMethodThunk,
              {"SetMethod(symName, bMethod)", "attaches a method: the block gets the object, then the arguments"});
    return c;
  }();
  return *cls;
}

// Registers the class by name before any script can instantiate it.
static const bool kScriptObjectRegistered = (ScriptObject::ClassInfo(), true);

// The pointer leads into the vector, so adding or removing a member invalidates it; copy the value
// before running script code.
const Usual* ScriptObject::Find(const Members& members, Symbol name) noexcept {
  for (const auto& [sym, value] : members)
    if (sym == name) return &value;
  return nullptr;
}

void ScriptObject::SetMethod(Symbol name, const Usual& block) {
  if (name.IsNull()) {
    RaiseError(EG_ARG, "Argument error: SetMethod needs a method name", "SETMETHOD");
    return;
  }
  if (Class().FindMethod(name)) {
    RaiseError(EG_ARG, "Argument error: SetMethod cannot replace the class method " + name.Name(), "SETMETHOD");
    return;
  }
  for (auto it = methods_.begin(); it != methods_.end(); ++it) {
    if (it->first != name) continue;
    if (block.IsNil()) {
      methods_.erase(it);
      return;
    }
    // A non-NIL block leaves the old entry alone until it has been checked, so a rejected block
    // does not cost the object its method.
    break;
  }
  // Removing a method that was never attached does nothing and raises nothing.
  if (block.IsNil()) return;
  if (!IsEvaluable(block)) {
    RaiseError(EG_ARG,
               std::string("Argument error: SetMethod argument 2 must be a code block, got ") + TypeName(block.Type()),
               "SETMETHOD", Args(&block, 1));
    return;
  }
  for (auto& [sym, value] : methods_) {
    if (sym == name) {
      value = block;
      return;
    }
  }
  methods_.emplace_back(name, block);
}

Usual ScriptObject::SetMethodMessage(Args args) {
  const Usual& name = args[0];
  Symbol sym;
  if (name.IsSymbol()) {
    sym = name.AsSymbol();
  } else if (name.IsString()) {
    sym = Symbol(name.AsString());
  } else {
    RaiseError(
        EG_ARG,
        std::string("Argument error: SetMethod argument 1 must be SYMBOL or STRING, got ") + TypeName(name.Type()),
        "SETMETHOD", Args(&name, 1));
    return Usual(Ref<Object>(this));
  }
  SetMethod(sym, args[1]);
  return Usual(Ref<Object>(this));
}

bool ScriptObject::RespondsTo(Symbol message) const { return HasMethod(message); }

bool ScriptObject::SendDynamic(Symbol message, Args args, Usual& result) {
  const Usual* found = Find(methods_, message);
  if (!found) return false;
  // The method may replace or remove itself, or drop the last other reference
  // to this object, while it runs: hold both for the call.
  Usual block = *found;
  Usual self{Ref<Object>(this)};
  // The object itself takes one slot: a message with 7 arguments gives 8 and fits the stack list,
  // one with 8 gives 9 and goes to the vector.
  uint32_t count = args.PCount() + 1;
  if (count <= kInlineArgs) {
    std::array<Usual, kInlineArgs> list;
    list[0] = self;
    for (uint32_t i = 1; i < count; ++i) list[i] = args[i - 1];
    result = EvalBlock(block, Args(list.data(), count));
  } else {
    std::vector<Usual> list;
    list.reserve(count);
    list.push_back(self);
    list.insert(list.end(), args.begin(), args.end());
    result = EvalBlock(block, Args(list));
  }
  return true;
}

bool ScriptObject::GetDynamic(Symbol name, Usual& result) {
  const Usual* found = Find(properties_, name);
  if (!found) return false;
  result = *found;
  return true;
}

// Accepts every name, creating the property when it is new; a method of the same name is
// unaffected, as the two live in different vectors.
bool ScriptObject::PutDynamic(Symbol name, const Usual& value) {
  for (auto& [sym, slot] : properties_) {
    if (sym == name) {
      slot = value;
      return true;
    }
  }
  properties_.emplace_back(name, value);
  return true;
}

}  // namespace qds

QDS_REGISTRATION_ANCHOR(script_object);
