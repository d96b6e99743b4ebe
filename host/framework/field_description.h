// FieldSpec: the type, width and decimals of a field, with the formatting
// and validation that follow from them.
//
// A FieldSpec is made from a name (for its HyperLabel), a type letter, a
// length and a number of decimals, and does not change afterwards, so servers
// may cache what it says. Type letters: "C" character, "N" numeric, "D" date,
// "L" logic, "M" memo; any other letter is kept and gets no typed treatment.
// The letter is the first character of the type given, upper-cased.
//
// Transform(value) gives the value's display text:
//   "C"  a STRING padded with blanks or cut to Length;
//   "M"  a STRING as it is;
//   "N"  a number right-aligned in Length positions with Decimals decimals
//        (asterisks when it does not fit, as Str does);
//   "D"  a DATE in the SetDateFormat() layout (DToC);
//   "L"  "T" or "F".
// NIL is shown as the type's empty value ("", 0, the empty date, FALSE);
// a value of another kind than the type, and every value of the other type
// letters, is shown as AsString gives it.
//
// Validate(value) answers whether a field of this spec accepts the value. It
// refuses a value of the wrong kind for "C" (STRING), "N" (numeric), "D"
// (DATE) and "L" (LOGIC), a STRING longer than Length, and a number that does
// not fit Length positions with Decimals decimals. NIL (an empty field) is
// accepted, and so is anything for the other type letters. A field of Length
// 0 is not width-checked. After a refusal, Status holds a HyperLabel whose
// description says why; after an acceptance Status is NIL.
//
// Class symbol FIELDSPEC. Messages: Init(uName, cType, nLength, nDecimals),
// Transform(value), Validate(value); accesses HyperLabel, Name, NameSym,
// ValType, Length, Decimals, Status.
#pragma once

#include <cstdint>
#include <string>

#include "host/framework/hyper_label.h"
#include "host/runtime/class.h"
#include "host/runtime/usual.h"

namespace qds {

class FieldSpec : public Object {
 public:
  FieldSpec() noexcept : Object(ClassInfo()) {}

  // Sets the spec. The name is anything HyperLabel accepts; the type a STRING
  // or SYMBOL whose first character is the letter; length and decimals are
  // numbers not below 0 (NIL: 8 for "D", 1 for "L", 10 for "M", else 0;
  // decimals 0). Bad arguments raise an argument error and leave the spec
  // unchanged. Returns the spec.
  virtual Usual Init(Args args);

  virtual Usual Transform(const Usual& value);
  virtual bool Validate(const Usual& value);

  // The type letter as a one-character STRING ("" before Init).
  const Usual& ValType() const noexcept { return cType_; }
  char TypeLetter() const noexcept { return type_; }
  int32_t Length() const noexcept { return nLength_; }
  int32_t Decimals() const noexcept { return nDecimals_; }
  // Null until an Init succeeded.
  const Ref<qds::HyperLabel>& HyperLabel() const noexcept { return oHyperLabel_; }
  const Usual& Status() const noexcept { return oStatus_; }

  static const ClassDescriptor& ClassInfo();

 protected:
  explicit FieldSpec(const ClassDescriptor& cls) noexcept : Object(cls) {}

 private:
  void Refuse(const std::string& why);

  Ref<qds::HyperLabel> oHyperLabel_;
  Usual cType_ = Usual("");
  char type_ = 0;
  int32_t nLength_ = 0;
  int32_t nDecimals_ = 0;
  Usual oStatus_;
};

// A new, initialised FieldSpec (same rules as Init).
Ref<FieldSpec> MakeFieldSpec(const Usual& name, const Usual& type, const Usual& length = Usual(),
                             const Usual& decimals = Usual());
// The FieldSpec an OBJECT value holds, or nullptr.
FieldSpec* AsFieldSpec(const Usual& u) noexcept;

}  // namespace qds
