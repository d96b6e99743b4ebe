/*
 * Builds labels and publishes them to late-bound callers through a class descriptor whose entries
 * forward to the C++ members. Init first resolves its arguments into locals and only then writes
 * the fields, so an argument error leaves them untouched. MakeHyperLabel runs that same Init on a
 * fresh object, and HyperLabelFrom goes through it unless it is handed a label already.
 */
#include "host/framework/hyper_label.h"

#include <array>

#include "host/framework/method_adapter.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// The class test must come before the static_cast, which checks nothing itself. Callers take null
// as the sign to try other kinds of value.
HyperLabel* AsHyperLabel(const Usual& u) noexcept {
  Object* o = u.AsObject();
  return o && o->Class().IsKindOf(HyperLabel::ClassInfo()) ? static_cast<HyperLabel*>(o) : nullptr;
}

}  // namespace

const ClassDescriptor& HyperLabel::ClassInfo() {
  // Built once, on the first call, so static initialisers elsewhere can use it before this file's
  // own statics are set.
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("HyperLabel", &ObjectClass(), &Construct<HyperLabel>);
    c->Describe("Data servers", {"HyperLabel{uName [, cCaption [, cDescription [, cHelpContext]]]}",
                                 "the name, caption and description of a field"});
    c->Method("Init", &Adapt<&HyperLabel::Init>);
    c->Access("NameSym", [](Object& s, Args) { return Usual(static_cast<HyperLabel&>(s).NameSym()); });
    c->Access("Name", [](Object& s, Args) { return static_cast<HyperLabel&>(s).Name(); });
    c->Access("Caption", [](Object& s, Args) { return static_cast<HyperLabel&>(s).Caption(); });
    c->Access("Description", [](Object& s, Args) { return static_cast<HyperLabel&>(s).Description(); });
    c->Access("HelpContext", [](Object& s, Args) { return static_cast<HyperLabel&>(s).HelpContext(); });
    c->Assign("Caption", &Adapt<&HyperLabel::SetCaption>);
    c->Assign("Description", &Adapt<&HyperLabel::SetDescription>);
    c->Assign("HelpContext", &Adapt<&HyperLabel::SetHelpContext>);
    return c;
  }();
  return *cls;
}

// Runs ClassInfo during static initialisation, so the class is described before any label is made.
static const bool kHyperLabelRegistered = (HyperLabel::ClassInfo(), true);

Usual HyperLabel::Init(Args args) {
  const Usual& name = args[0];
  const Usual& caption = args[1];
  const Usual& description = args[2];
  Symbol sym;
  Usual text("");
  Usual defCaption, defDescription("");
  Usual defHelp;
  // Each field of the other label becomes a default that a later argument can override.
  if (const HyperLabel* other = AsHyperLabel(name)) {
    sym = other->nameSym_;
    text = other->cName_;
    defCaption = other->cCaption_;
    defDescription = other->cDescription_;
    defHelp = other->uHelpContext_;
  } else if (name.IsSymbol()) {
    sym = name.AsSymbol();
    text = Usual(sym.Name());
  } else if (name.IsString()) {
    sym = Symbol(name.AsString());
    text = name;
  } else if (!name.IsNil()) {
    // ArgError may come back, so the return is needed to keep the assignments below from running.
    ArgError("HyperLabel:Init", 1, "SYMBOL, STRING or HyperLabel", args);
    return Usual(Ref<Object>(this));
  }
  if (!caption.IsNil() && !caption.IsString()) {
    ArgError("HyperLabel:Init", 2, "STRING", args);
    return Usual(Ref<Object>(this));
  }
  if (!description.IsNil() && !description.IsString()) {
    ArgError("HyperLabel:Init", 3, "STRING", args);
    return Usual(Ref<Object>(this));
  }
  nameSym_ = sym;
  cName_ = text;
  // Init("Customer") gives the caption "Customer"; a label captioned "Client" passed as the name
  // gives "Client". An explicit "" is a STRING and wins over both.
  cCaption_ = caption.IsString() ? caption : defCaption.IsNil() ? text : defCaption;
  cDescription_ = description.IsString() ? description : defDescription;
  // Any kind of value is accepted. NIL means not given, so it cannot clear a help context taken
  // from another label.
  uHelpContext_ = args[3].IsNil() ? defHelp : args[3];
  return Usual(Ref<Object>(this));
}

namespace {

// Shared by the three assigns: a STRING is stored, NIL stores "".
bool TextArgument(const Usual& value, std::string_view what) {
  if (value.IsNil() || value.IsString()) return true;
  ArgError(what, 1, "STRING", Args(&value, 1));
  return false;
}

}  // namespace

Usual HyperLabel::SetCaption(const Usual& caption) {
  // The caller gets its own argument back, even when NIL was stored as "" or the value was
  // refused.
  if (TextArgument(caption, "HyperLabel:Caption")) cCaption_ = caption.IsNil() ? Usual("") : caption;
  return caption;
}

Usual HyperLabel::SetDescription(const Usual& description) {
  if (TextArgument(description, "HyperLabel:Description"))
    cDescription_ = description.IsNil() ? Usual("") : description;
  return description;
}

Usual HyperLabel::SetHelpContext(const Usual& helpContext) {
  uHelpContext_ = helpContext;
  return helpContext;
}

Ref<HyperLabel> MakeHyperLabel(const Usual& name, const Usual& caption, const Usual& description,
                               const Usual& helpContext) {
  auto label = MakeRef<HyperLabel>();
  std::array<Usual, 4> args{name, caption, description, helpContext};
  label->Init(Args(args.data(), 4));
  return label;
}

Ref<HyperLabel> HyperLabelFrom(const Usual& name) {
  // Shares the existing label, whereas MakeHyperLabel would copy its fields into a new one.
  if (HyperLabel* label = AsHyperLabel(name)) return Ref<HyperLabel>(label);
  return MakeHyperLabel(name);
}

}  // namespace qds

QDS_REGISTRATION_ANCHOR(hyper_label);
