// DataField: one field of a data server, its name and its FieldSpec.
//
// A DataField is made from a name (anything HyperLabel accepts: a SYMBOL, a
// STRING or a HyperLabel, which is then shared) and a FieldSpec. It has its
// own HyperLabel, separate from the FieldSpec's, so a server can give each a
// caption. `Name` is the name's text as given, `NameSym` its upper-case
// symbol; servers find fields by NameSym. Name and FieldSpec do not change after
// Init.
//
// Class symbol DATAFIELD. Messages: Init(uName, oFieldSpec); accesses Name,
// NameSym, HyperLabel, FieldSpec.
#pragma once

#include "host/framework/field_description.h"
#include "host/framework/hyper_label.h"
#include "host/runtime/class.h"
#include "host/runtime/usual.h"

namespace qds {

class DataField : public Object {
 public:
  DataField() noexcept : Object(ClassInfo()) {}

  // Sets name and spec. A name HyperLabel does not accept, or a second
  // argument that is not a FieldSpec, raises an argument error and leaves
  // the field unchanged. Returns the field.
  virtual Usual Init(Args args);

  const Usual& Name() const noexcept;
  Symbol NameSym() const noexcept { return oHyperLabel_ ? oHyperLabel_->NameSym() : Symbol(); }
  // Null until an Init succeeded.
  const Ref<qds::HyperLabel>& HyperLabel() const noexcept { return oHyperLabel_; }
  const Ref<qds::FieldSpec>& FieldSpec() const noexcept { return oFieldSpec_; }

  static const ClassDescriptor& ClassInfo();

 protected:
  explicit DataField(const ClassDescriptor& cls) noexcept : Object(cls) {}

 private:
  Ref<qds::HyperLabel> oHyperLabel_;
  Ref<qds::FieldSpec> oFieldSpec_;
};

// A new, initialised DataField (same rules as Init).
Ref<DataField> MakeDataField(const Usual& name, const Ref<FieldSpec>& spec);
// The DataField an OBJECT value holds, or nullptr.
DataField* AsDataField(const Usual& u) noexcept;

}  // namespace qds
