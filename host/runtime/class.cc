/*
 * Keeps the table of classes by name and carries out late-bound calls against it. Adding a class
 * or member bumps one shared generation counter; the next lookup on a class notices, empties that
 * class's cache and refills it by walking up the parents. Send, IVarGet and IVarPut ask the class
 * tables first, then the object's own dynamic hooks, and raise a host error last; the two property
 * functions try a fallback method before that. Dispose uses the same Send to run Axit before an
 * object is deleted.
 */
#include "host/runtime/class.h"

#include <algorithm>

#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"

namespace qds {
namespace {

// The last stamp NewFieldStamp handed out.
uint64_t g_field_stamp = 0;

// Marks a cache slot whose lookup has not been resolved yet.
Usual Unresolved(Object&, Args) { return {}; }

// Built on first use, so descriptors constructed during static initialisation in other files find
// it ready whatever the order. The map is never freed, so lookups still work while the program
// shuts down.
std::unordered_map<uint32_t, const ClassDescriptor*>& Registry() {
  static auto* registry = new std::unordered_map<uint32_t, const ClassDescriptor*>();
  return *registry;
}

// A counter rather than a flag, because an Axit may release another registered object: the depth
// then goes 1, 2, 1, 0, and InCollect stays TRUE until the outermost Axit is done.
int g_collect_depth = 0;

const Symbol kNoIVarGet("NoIVarGet");
const Symbol kNoIVarPut("NoIVarPut");
const Symbol kAxit("Axit");
const Symbol kInit("Init");

std::string Describe(const Usual& receiver) {
  Symbol cls = ClassName(receiver);
  return cls.IsNull() ? std::string(TypeName(receiver.Type())) : cls.Name();
}

}  // namespace

ClassDescriptor::ClassDescriptor(std::string_view name, const ClassDescriptor* parent, ObjectFactory factory)
    : name_(name), parent_(parent), factory_(factory), spelled_(name) {
  // The bare pointer is stored, so a descriptor must outlive every lookup. A second class of the
  // same name replaces the first here.
  Registry()[name_.Id()] = this;
  ++generation_;
}

ClassDescriptor& ClassDescriptor::Add(Kind k, std::string_view name, NativeMethod fn, HelpText help) {
  const uint32_t id = Symbol(name).Id();
  tables_[k][id] = fn;
  // The help is replaced along with the function, so overriding a member without help clears the
  // earlier text. The cast needs Kind and MemberKind to list their values in the same order.
  docs_[k][id] =
      MemberDoc{std::string(name), static_cast<MemberKind>(k), std::string(help.signature), std::string(help.summary)};
  ++generation_;
  return *this;
}

ClassDescriptor& ClassDescriptor::Method(std::string_view name, NativeMethod fn, HelpText help) {
  return Add(kMethod, name, fn, help);
}
ClassDescriptor& ClassDescriptor::Access(std::string_view name, NativeMethod fn, HelpText help) {
  return Add(kAccess, name, fn, help);
}
ClassDescriptor& ClassDescriptor::Assign(std::string_view name, NativeMethod fn, HelpText help) {
  return Add(kAssign, name, fn, help);
}

ClassDescriptor& ClassDescriptor::Describe(std::string_view topic, HelpText help) {
  topic_ = topic;
  signature_ = help.signature;
  summary_ = help.summary;
  return *this;
}

std::vector<ClassDescriptor::MemberDoc> ClassDescriptor::MemberDocs() const {
  std::vector<MemberDoc> docs;
  for (const auto& table : docs_) {
    size_t first = docs.size();
    for (const auto& [id, doc] : table) docs.push_back(doc);
    // Hash map order is arbitrary, so each kind is sorted alone, from where its entries began:
    // after three methods, the accesses are sorted from index 3 and the methods stay in front.
    std::sort(docs.begin() + static_cast<std::ptrdiff_t>(first), docs.end(),
              [](const MemberDoc& a, const MemberDoc& b) { return AsciiUpper(a.name) < AsciiUpper(b.name); });
  }
  return docs;
}

NativeMethod ClassDescriptor::Resolve(Kind k, Symbol s) const noexcept {
  for (const ClassDescriptor* c = this; c; c = c->parent_) {
    auto it = c->tables_[k].find(s.Id());
    if (it != c->tables_[k].end()) return it->second;
  }
  return nullptr;
}

NativeMethod ClassDescriptor::Find(Kind k, Symbol s) const noexcept {
  // The counter is shared by all classes because a method added to a parent also changes what its
  // children resolve. It starts at 1 and cache_generation_ at 0, so the first lookup passes
  // through here.
  if (cache_generation_ != generation_) {
    for (auto& c : cache_) c.clear();
    cache_generation_ = generation_;
  }
  // The cache covers the first symbols interned (class members, field and
  // message names come early); rarer names are resolved each time, so the
  // cache stays small however many names a long script interns.
  constexpr uint32_t kCachedIds = 1u << 14;
  uint32_t id = s.Id();
  if (id >= kCachedIds) return Resolve(k, s);
  std::vector<NativeMethod>& cache = cache_[k];
  // Sized to the symbols interned so far, to avoid regrowing for each new id: id 5 with 300
  // symbols gives 300 slots, with 20000 symbols the cap of 16384.
  if (id >= cache.size()) cache.resize(std::min(kCachedIds, std::max<uint32_t>(id + 1, Symbol::Count())), &Unresolved);
  NativeMethod& slot = cache[id];
  // A miss is stored as nullptr, which differs from Unresolved, so an absent member is also
  // searched for only once per generation.
  if (slot == &Unresolved) slot = Resolve(k, s);
  return slot;
}

bool ClassDescriptor::IsKindOf(Symbol cls) const noexcept {
  for (const ClassDescriptor* c = this; c; c = c->parent_)
    if (c->name_ == cls) return true;
  return false;
}

bool ClassDescriptor::IsKindOf(const ClassDescriptor& cls) const noexcept {
  for (const ClassDescriptor* c = this; c; c = c->parent_)
    if (c == &cls) return true;
  return false;
}

const ClassDescriptor* FindClass(Symbol name) noexcept {
  auto it = Registry().find(name.Id());
  return it == Registry().end() ? nullptr : it->second;
}

std::vector<const ClassDescriptor*> RegisteredClasses() {
  std::vector<const ClassDescriptor*> classes;
  for (const auto& [id, cls] : Registry()) classes.push_back(cls);
  std::sort(classes.begin(), classes.end(),
            [](const ClassDescriptor* a, const ClassDescriptor* b) { return a->Name().Name() < b->Name().Name(); });
  return classes;
}

uint64_t NewFieldStamp() noexcept { return ++g_field_stamp; }

const ClassDescriptor& ObjectClass() {
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("Object", nullptr, nullptr);
    c->Describe("Objects", {"Object", "the root of every class; answers nothing itself"});
    return c;
  }();
  return *cls;
}

// Object hooks: plain objects have no per-instance members.
bool Object::RespondsTo(Symbol) const { return false; }
bool Object::SendDynamic(Symbol, Args, Usual&) { return false; }
bool Object::GetDynamic(Symbol, Usual&) { return false; }
bool Object::PutDynamic(Symbol, const Usual&) { return false; }

void Object::Dispose() noexcept {
  if (axit_) {
    // Keep the object alive while its destructor hook runs.
    axit_ = false;
    // Without this reference, the end of `self` below would drop the count to zero and enter
    // Dispose again, deleting the object too early. The final Release comes back with axit_
    // cleared and deletes, unless Axit stored a reference elsewhere.
    AddRef();
    ++g_collect_depth;
    try {
      Usual self{Ref<Object>(this)};
      if (Class().FindMethod(kAxit)) Send(self, kAxit, Args());
    } catch (...) {
      // An Axit must not throw out of a release; the error is dropped.
    }
    --g_collect_depth;
    Release();
    return;
  }
  delete this;
}

Usual Send(const Usual& receiver, Symbol message, Args args) {
  Object* o = receiver.AsObject();
  if (!o) {
    return RaiseError(EG_NOMETHOD, "No exported method: " + message.Name() + " of " + Describe(receiver),
                      message.Name(), args);
  }
  if (NativeMethod m = o->Class().FindMethod(message)) return m(*o, args);
  Usual result;
  if (o->SendDynamic(message, args, result)) return result;
  return RaiseError(EG_NOMETHOD, "No exported method: " + message.Name() + " of " + Describe(receiver),
                    message.Name(), args);
}

Usual IVarGet(const Usual& receiver, Symbol name) {
  Object* o = receiver.AsObject();
  if (o) {
    if (NativeMethod a = o->Class().FindAccess(name)) return a(*o, Args());
    Usual result;
    if (o->GetDynamic(name, result)) return result;
    // Asked only after the access and the per-instance member are both missing; it gets the
    // property name as a symbol.
    if (NativeMethod f = o->Class().FindMethod(kNoIVarGet)) {
      Usual arg(name);
      return f(*o, Args(&arg, 1));
    }
  }
  return RaiseError(EG_NOVARMETHOD, "No exported variable: " + name.Name() + " of " + Describe(receiver),
                    name.Name());
}

Usual IVarPut(const Usual& receiver, Symbol name, const Usual& value) {
  Object* o = receiver.AsObject();
  if (o) {
    if (NativeMethod a = o->Class().FindAssign(name)) {
      a(*o, Args(&value, 1));
      // The result is the value assigned, whatever the assign function returned.
      return value;
    }
    if (o->PutDynamic(name, value)) return value;
    if (NativeMethod f = o->Class().FindMethod(kNoIVarPut)) {
      Usual args[2] = {Usual(name), value};
      f(*o, Args(args, 2));
      return value;
    }
  }
  return RaiseError(EG_NOVARMETHOD, "No exported variable: " + name.Name() + " of " + Describe(receiver),
                    name.Name(), Args(&value, 1));
}

Usual ASend(const Usual& array, Symbol message, Args args) {
  if (Array* a = array.AsArray()) {
    // The message may drop the array, resize it or overwrite the element, so the array is held,
    // its size is read again on each pass and the element is sent from a copy.
    Ref<Array> keep(a);
    for (size_t i = 0; i < a->Size(); ++i) Send(Usual(a->items[i]), message, args);
  }
  return array;
}

// Counts per-instance methods too, whereas IsAccess and IsAssign look at the class tables alone.
bool IsMethodOf(const Usual& receiver, Symbol message) noexcept {
  Object* o = receiver.AsObject();
  return o && (o->Class().FindMethod(message) || o->RespondsTo(message));
}

bool IsAccess(const Usual& receiver, Symbol name) noexcept {
  Object* o = receiver.AsObject();
  return o && o->Class().FindAccess(name);
}

bool IsAssign(const Usual& receiver, Symbol name) noexcept {
  Object* o = receiver.AsObject();
  return o && o->Class().FindAssign(name);
}

bool IsInstanceOf(const Object* object, Symbol cls) noexcept {
  return object && object->Class().IsKindOf(cls);
}

bool IsInstanceOfUsual(const Usual& value, Symbol cls) noexcept {
  return IsInstanceOf(value.AsObject(), cls);
}

Symbol ClassName(const Usual& value) noexcept {
  Object* o = value.AsObject();
  return o ? o->Class().Name() : Symbol();
}

Usual CreateInstance(Symbol cls, Args args) {
  const ClassDescriptor* c = FindClass(cls);
  if (!c || !c->Factory()) {
    return RaiseError(EG_NOCLASS, "Class does not exist: " + cls.Name(), cls.Name(), args);
  }
  Usual object(c->Factory()());
  // `object` holds the instance while Init runs, and what Init returns is ignored. Without an
  // Init, `args` are dropped and no error is raised.
  if (c->FindMethod(kInit)) Send(object, kInit, args);
  return object;
}

void RegisterAxit(Object* object) noexcept {
  if (object) object->SetAxitRegistered(true);
}

void UnRegisterAxit(Object* object) noexcept {
  if (object) object->SetAxitRegistered(false);
}

bool InCollect() noexcept { return g_collect_depth > 0; }

}  // namespace qds

QDS_LINK_REGISTRATIONS(class_table);
