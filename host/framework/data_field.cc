/*
 * Builds a data server's field object from a name and a FieldSpec, and describes its class to the
 * runtime. MakeDataField fills a new object through the same Init that is registered as a method,
 * so both ways share its argument checks.
 */
#include "host/framework/data_field.h"

#include <array>

#include "host/framework/method_adapter.h"
#include "host/runtime/type_functions.h"

namespace qds {

const ClassDescriptor& DataField::ClassInfo() {
  // Built once, on the first call, and not deleted, so the returned reference stays valid.
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("DataField", &ObjectClass(), &Construct<DataField>);
    c->Describe("Data servers",
                {"DataField{uName, oFieldSpec}", "a field of a data server: its name and its FieldSpec"});
    c->Method("Init", &Adapt<&DataField::Init>);
    c->Access("Name", [](Object& s, Args) { return static_cast<DataField&>(s).Name(); });
    c->Access("NameSym", [](Object& s, Args) { return Usual(static_cast<DataField&>(s).NameSym()); });
    c->Access("HyperLabel", [](Object& s, Args) { return Usual(static_cast<DataField&>(s).HyperLabel()); });
    c->Access("FieldSpec", [](Object& s, Args) { return Usual(static_cast<DataField&>(s).FieldSpec()); });
    return c;
  }();
  return *cls;
}

// The comma expression runs ClassInfo() during static initialization, so the class is built even
// if nothing has asked for it.
static const bool kDataFieldRegistered = (DataField::ClassInfo(), true);

const Usual& DataField::Name() const noexcept {
  // Static because the method returns a reference; it serves a field that has no label yet.
  static const Usual empty("");
  return oHyperLabel_ ? oHyperLabel_->Name() : empty;
}

Usual DataField::Init(Args args) {
  Usual self{Ref<Object>(this)};
  const Usual& name = args[0];
  if (!name.IsNil() && !name.IsSymbol() && !name.IsString() &&
      !IsInstanceOfUsual(name, qds::HyperLabel::ClassInfo().Name())) {
    ArgError("DataField:Init", 1, "SYMBOL, STRING or HyperLabel", args);
    return self;
  }
  qds::FieldSpec* spec = AsFieldSpec(args[1]);
  if (!spec) {
    ArgError("DataField:Init", 2, "a FieldSpec", args);
    return self;
  }
  // Both members are set only after both checks, so a rejected argument leaves the field as it
  // was.
  oHyperLabel_ = HyperLabelFrom(name);
  oFieldSpec_ = Ref<qds::FieldSpec>(spec);
  return self;
}

Ref<DataField> MakeDataField(const Usual& name, const Ref<FieldSpec>& spec) {
  auto field = MakeRef<DataField>();
  std::array<Usual, 2> args{name, Usual(spec)};
  field->Init(Args(args.data(), 2));
  return field;
}

DataField* AsDataField(const Usual& u) noexcept {
  Object* o = u.AsObject();
  return o && o->Class().IsKindOf(DataField::ClassInfo()) ? static_cast<DataField*>(o) : nullptr;
}

}  // namespace qds

QDS_REGISTRATION_ANCHOR(data_field);
