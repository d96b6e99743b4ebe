// Class descriptors and late-bound messages.
//
// Every host class has one ClassDescriptor: its name symbol, its parent and
// three tables keyed by symbol (methods, accesses, assigns). Lookups walk up
// the parents; a per-class cache indexed by symbol id makes a repeated lookup
// one array read. Classes register at static-initialisation time; a file
// that registers one carries a registration anchor (registration.h) so that
// a static link keeps it.
//
// The message functions here raise host errors (error.h) when a message has
// no receiver: no method, no exported variable, not an object.
//
// A class and each of its members may carry help (help_text.h), which the
// shell's Help() shows; a member without help shows by its name.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/runtime/help_text.h"
#include "host/runtime/object.h"
#include "host/runtime/registration.h"
#include "host/runtime/usual.h"

namespace qds {

// One entry of a class table. Methods get the message arguments; accesses get
// none; assigns get the assigned value as their only argument.
using NativeMethod = Usual (*)(Object& self, Args args);
using ObjectFactory = Ref<Object> (*)();

class ClassDescriptor {
 public:
  // Registers the class under the upper-cased `name`. `factory` (may be
  // null) builds an uninitialised instance for CreateInstance.
  ClassDescriptor(std::string_view name, const ClassDescriptor* parent, ObjectFactory factory);
  ClassDescriptor(const ClassDescriptor&) = delete;
  ClassDescriptor& operator=(const ClassDescriptor&) = delete;

  Symbol Name() const noexcept { return name_; }
  const ClassDescriptor* Parent() const noexcept { return parent_; }
  ObjectFactory Factory() const noexcept { return factory_; }

  // Adds or overrides a member of this class, with its help.
  ClassDescriptor& Method(std::string_view name, NativeMethod fn, HelpText help = {});
  ClassDescriptor& Access(std::string_view name, NativeMethod fn, HelpText help = {});
  ClassDescriptor& Assign(std::string_view name, NativeMethod fn, HelpText help = {});

  // The class's help: the topic it belongs to, how an instance is made and
  // what it is.
  ClassDescriptor& Describe(std::string_view topic, HelpText help);

  enum class MemberKind { kMethod, kAccess, kAssign };
  struct MemberDoc {
    std::string name;  // as registered
    MemberKind kind;
    std::string signature;
    std::string summary;
  };
  // The members this class itself defines (not those it inherits), by kind
  // and then in the order of their upper-case names.
  std::vector<MemberDoc> MemberDocs() const;
  // The class name as registered ("qArrayServer"), and its help.
  const std::string& Spelled() const noexcept { return spelled_; }
  const std::string& Topic() const noexcept { return topic_; }
  const std::string& Signature() const noexcept { return signature_; }
  const std::string& Summary() const noexcept { return summary_; }

  // The member found on this class or the nearest ancestor; nullptr if none.
  NativeMethod FindMethod(Symbol s) const noexcept { return Find(kMethod, s); }
  NativeMethod FindAccess(Symbol s) const noexcept { return Find(kAccess, s); }
  NativeMethod FindAssign(Symbol s) const noexcept { return Find(kAssign, s); }

  // TRUE when this class is `cls` or derives from it.
  bool IsKindOf(Symbol cls) const noexcept;
  bool IsKindOf(const ClassDescriptor& cls) const noexcept;

  // Changes whenever a class or a member of one is added: a lookup
  // remembered outside the class tables holds while this stays the same.
  static uint64_t Generation() noexcept { return generation_; }

 private:
  enum Kind { kMethod, kAccess, kAssign, kKinds };
  NativeMethod Find(Kind k, Symbol s) const noexcept;
  NativeMethod Resolve(Kind k, Symbol s) const noexcept;
  ClassDescriptor& Add(Kind k, std::string_view name, NativeMethod fn, HelpText help);

  Symbol name_;
  const ClassDescriptor* parent_;
  ObjectFactory factory_;
  std::unordered_map<uint32_t, NativeMethod> tables_[kKinds];
  std::unordered_map<uint32_t, MemberDoc> docs_[kKinds];
  std::string spelled_, topic_, signature_, summary_;
  // Resolved lookups by symbol id; valid while cache_generation_ matches.
  mutable std::vector<NativeMethod> cache_[kKinds];
  mutable uint64_t cache_generation_ = 0;
  // Bumped whenever a table changes, so every class cache is rebuilt lazily.
  static inline uint64_t generation_ = 1;
};

// The class registered under `name`, or nullptr.
const ClassDescriptor* FindClass(Symbol name) noexcept;

// Every registered class, in the order of their names.
std::vector<const ClassDescriptor*> RegisteredClasses();

// Adapter from a member function `Usual T::M(Args)` to a NativeMethod, so that
// late-bound callers reach the same virtual function as C++ callers.
template <class T, Usual (T::*M)(Args)>
Usual Thunk(Object& self, Args args) {
  return (static_cast<T&>(self).*M)(args);
}

// Builds an instance of T for CreateInstance; T must be default-constructible.
template <class T>
Ref<Object> Construct() {
  return Ref<Object>(MakeRef<T>());
}

// Late-bound messages. `Send` calls a method by name (raising "no exported
// method" when there is none); IVarGet/IVarPut read and write a property
// through an access/assign, a per-instance member, or the class's
// NoIVarGet/NoIVarPut fallback, raising "no exported variable" otherwise.
Usual Send(const Usual& receiver, Symbol message, Args args);
Usual IVarGet(const Usual& receiver, Symbol name);
Usual IVarPut(const Usual& receiver, Symbol name, const Usual& value);

template <class... A>
Usual SendWith(const Usual& receiver, Symbol message, A&&... args) {
  std::array<Usual, sizeof...(A)> list{Usual(std::forward<A>(args))...};
  return Send(receiver, message, Args(list.data(), static_cast<uint32_t>(list.size())));
}

// Sends `message` to every element of `array`; returns the array.
Usual ASend(const Usual& array, Symbol message, Args args);

bool IsMethodOf(const Usual& receiver, Symbol message) noexcept;
bool IsAccess(const Usual& receiver, Symbol name) noexcept;
bool IsAssign(const Usual& receiver, Symbol name) noexcept;
bool IsInstanceOf(const Object* object, Symbol cls) noexcept;
// As IsInstanceOf, FALSE for a value that is not an object.
bool IsInstanceOfUsual(const Usual& value, Symbol cls) noexcept;
// The class name symbol of an object (CODEBLOCK for code blocks); the null
// symbol for other values.
Symbol ClassName(const Usual& value) noexcept;
// Builds an instance of the named class and sends it Init with `args` (when the
// class has an Init). Raises "no class" errors through the error block.
Usual CreateInstance(Symbol cls, Args args);

// Destructor registration: a registered object is sent Axit when its last
// reference goes, unless it was unregistered first.
void RegisterAxit(Object* object) noexcept;
void UnRegisterAxit(Object* object) noexcept;
// TRUE while an Axit sent by the collector is running.
bool InCollect() noexcept;

// The root class every descriptor derives from; answers nothing itself.
const ClassDescriptor& ObjectClass();

}  // namespace qds
