// ScriptObject: an object whose behaviour is attached at run time.
//
// Scripts need small objects of their own: a client that vetoes a move, one
// that logs notifications, one that handles Error. A ScriptObject (class
// symbol SCRIPTOBJECT) starts empty and grows two kinds of per-instance
// members:
//
// - methods, attached with SetMethod(#Name, block). Sending the message
//   evaluates the block with the object as its first argument, followed by the
//   message's arguments; the block's value is the message's result. Because
//   the object is passed in at each call, a block never has to hold a
//   reference to its own object, so attaching one creates no cycle.
// - properties, created by the first assignment (`o:Log := {}`) and read back
//   by name. Reading a property that was never assigned raises "No exported
//   variable" as for any object; sending a message with no method raises "No
//   exported method".
//
// Members of the class itself (SetMethod) take precedence over per-instance
// ones and cannot be replaced.
#pragma once

#include <utility>
#include <vector>

#include "host/runtime/class.h"
#include "host/runtime/usual.h"

namespace qds {

class ScriptObject final : public Object {
 public:
  ScriptObject() noexcept : Object(ClassInfo()) {}

  // Attaches `block` (a code block or an object answering Eval) as the
  // method `name`, replacing an earlier one; a NIL block removes the method.
  // A null name, a name the class itself answers, or a `block` that cannot be
  // evaluated raises an argument error (EG_ARG) and changes nothing.
  void SetMethod(Symbol name, const Usual& block);
  // The late-bound form: SetMethod(symbol or string, block). Returns the
  // object, so calls can be chained.
  Usual SetMethodMessage(Args args);

  bool HasMethod(Symbol name) const noexcept { return Find(methods_, name) != nullptr; }
  bool HasProperty(Symbol name) const noexcept { return Find(properties_, name) != nullptr; }

  bool RespondsTo(Symbol message) const override;
  bool SendDynamic(Symbol message, Args args, Usual& result) override;
  bool GetDynamic(Symbol name, Usual& result) override;
  bool PutDynamic(Symbol name, const Usual& value) override;

  static const ClassDescriptor& ClassInfo();

 private:
  // Few members per object: a vector searched linearly beats a hash map and
  // keeps the members in the order they were added.
  using Members = std::vector<std::pair<Symbol, Usual>>;
  static const Usual* Find(const Members& members, Symbol name) noexcept;

  Members methods_;
  Members properties_;
};

}  // namespace qds
