/*
 * Describes a database field to the runtime and uses its type letter, width and decimals to format
 * and check values. Init checks its arguments before it stores them, and Transform and Validate
 * then branch on the stored letter. Transform leaves the object unchanged, while Validate rewrites
 * the status on each call, so the status belongs to the latest check only. C++ callers build a
 * spec through MakeFieldSpec, which goes through the same Init as the runtime's constructor.
 */
#include "host/framework/field_description.h"

#include <array>
#include <cmath>

#include "host/framework/method_adapter.h"
#include "host/runtime/date_functions.h"
#include "host/runtime/number_format.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {

// The descriptor is built on the first call and never deleted. Being a function-local static, it
// is ready for whichever static initialiser asks first.
const ClassDescriptor& FieldSpec::ClassInfo() {
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("FieldSpec", &ObjectClass(), &Construct<FieldSpec>);
    c->Describe("Data servers", {"FieldSpec{uName, cType, nLength, nDecimals}",
                                 "the type, length and decimals of a field; validates and formats values"});
    c->Method("Init", &Adapt<&FieldSpec::Init>);
    c->Method("Transform", &Adapt<&FieldSpec::Transform>);
    c->Method("Validate", &Adapt<&FieldSpec::Validate>);
    c->Access("HyperLabel", [](Object& s, Args) { return Usual(static_cast<FieldSpec&>(s).HyperLabel()); });
    c->Access("Name", [](Object& s, Args) {
      // The label is null until an Init succeeds, so Name answers "" and NameSym an empty symbol
      // instead of reading through null.
      const auto& label = static_cast<FieldSpec&>(s).HyperLabel();
      return label ? label->Name() : Usual("");
    });
    c->Access("NameSym", [](Object& s, Args) {
      const auto& label = static_cast<FieldSpec&>(s).HyperLabel();
      return Usual(label ? label->NameSym() : Symbol());
    });
    c->Access("ValType", [](Object& s, Args) { return static_cast<FieldSpec&>(s).ValType(); });
    c->Access("Length", [](Object& s, Args) { return Usual(static_cast<int>(static_cast<FieldSpec&>(s).Length())); });
    c->Access("Decimals",
              [](Object& s, Args) { return Usual(static_cast<int>(static_cast<FieldSpec&>(s).Decimals())); });
    c->Access("Status", [](Object& s, Args) { return static_cast<FieldSpec&>(s).Status(); });
    return c;
  }();
  return *cls;
}

// Forces the class to be registered during static initialisation, before a FieldSpec is created
// from C++.
static const bool kFieldSpecRegistered = (FieldSpec::ClassInfo(), true);

namespace {

int32_t DefaultLength(char type) noexcept {
  switch (type) {
    case 'D': return 8;
    case 'L': return 1;
    case 'M': return 10;
    // For "C" and "N" a length of 0 also switches off padding, cutting and the width check.
    default: return 0;
  }
}

// A width or decimals argument: NIL gives `fallback`; a number not below 0
// its integer part. FALSE for anything else.
bool SizeArgument(const Usual& u, int32_t fallback, int32_t* out) {
  if (u.IsNil()) {
    *out = fallback;
    return true;
  }
  if (!u.IsNumeric()) return false;
  int64_t n = ToInteger(u);
  // The range is tested on the 64-bit value, so the cast below loses nothing: 65535 is accepted,
  // 65536 refused.
  if (n < 0 || n > 0xFFFF) return false;
  *out = static_cast<int32_t>(n);
  return true;
}

}  // namespace

Usual FieldSpec::Init(Args args) {
  Usual self{Ref<Object>(this)};
  std::string_view typeText;
  if (args[1].IsString()) typeText = args[1].AsString();
  if (args[1].IsSymbol()) typeText = args[1].AsSymbol().Name();
  if (typeText.empty()) {
    ArgError("FieldSpec:Init", 2, "a type letter", args);
    return self;
  }
  // The test above guarantees a first character, so "numeric" gives 'N'. An unknown letter is not
  // refused.
  char type = AsciiUpper(typeText.substr(0, 1))[0];
  int32_t length = 0, decimals = 0;
  if (!SizeArgument(args[2], DefaultLength(type), &length)) {
    ArgError("FieldSpec:Init", 3, "a length (numeric, not below 0)", args);
    return self;
  }
  if (!SizeArgument(args[3], 0, &decimals)) {
    ArgError("FieldSpec:Init", 4, "decimals (numeric, not below 0)", args);
    return self;
  }
  // Assignments start only here, after the last refusal, so a failed Init on a spec already in use
  // leaves its old values complete.
  Ref<qds::HyperLabel> label = HyperLabelFrom(args[0]);
  oHyperLabel_ = label;
  type_ = type;
  cType_ = Usual(std::string_view(&type, 1));
  nLength_ = length;
  nDecimals_ = decimals;
  oStatus_ = Usual();
  return self;
}

// A value of the wrong kind leaves the switch by break and gets the AsString text at the end;
// nothing is refused here.
Usual FieldSpec::Transform(const Usual& value) {
  switch (type_) {
    case 'C':
      if (value.IsNil()) return Usual(Space(nLength_));
      if (value.IsString()) {
        // With Length 5, "ab" becomes "ab" and three blanks, and "abcdefg" becomes "abcde". A
        // string of exactly 5, or a Length of 0, skips the copy.
        if (nLength_ == 0 || value.StringLength() == static_cast<size_t>(nLength_)) return value;
        return Usual(PadR(value.AsString(), static_cast<size_t>(nLength_)));
      }
      break;
    case 'M':
      if (value.IsNil()) return Usual("");
      if (value.IsString()) return value;
      break;
    case 'N':
      if (value.IsNil() || value.IsNumeric()) {
        Usual n = value.IsNil() ? Usual(0) : value;
        // With Length 8 and Decimals 2, 3.14159 gives four blanks and "3.14". Without a Length,
        // Str chooses its own layout and Decimals is not used.
        return nLength_ > 0 ? Usual(Str(n, nLength_, nDecimals_)) : Usual(Str(n));
      }
      break;
    case 'D':
      if (value.IsNil() || value.IsDate()) return Usual(DToC(value.AsDate()));
      break;
    case 'L':
      if (value.IsNil() || value.IsLogic()) return Usual(LTOC(value.AsLogic()));
      break;
    default: break;
  }
  return Usual(AsString(value));
}

namespace {

// TRUE when `value` surely fits `length` characters with `decimals`
// decimals: with a place for the sign and the decimal part, its magnitude
// is below the largest integer part that still leaves room after rounding.
// FALSE means "format it to find out" (Str prints asterisks when it does
// not fit), so the answer is always that of Str.
bool FitsWithoutFormatting(const Usual& value, int length, int decimals) {
  // Length 8 with 2 decimals leaves 8 - 3 - 1 = 4 integer digits, so the limit is 10000 and
  // magnitudes below 9999 pass. The margin of 1 covers rounding up: 9999.999 would need a fifth
  // digit, so it goes to Str. Up to 15 digits a double holds every integer exactly; beyond that
  // the shortcut is not taken.
  const int integerDigits = length - (decimals > 0 ? decimals + 1 : 0) - 1;
  if (integerDigits < 1 || integerDigits > 15) return false;
  double limit = 1;
  for (int i = 0; i < integerDigits; ++i) limit *= 10;
  const double magnitude = std::fabs(value.AsDouble());
  return magnitude < limit - 1;
}

}  // namespace

// The label carries the field's own name and caption, so a client can show which field refused. On
// a spec without a label the name is NIL and the caption "".
void FieldSpec::Refuse(const std::string& why) {
  Usual name = oHyperLabel_ ? Usual(oHyperLabel_->NameSym()) : Usual();
  Usual caption = oHyperLabel_ ? oHyperLabel_->Caption() : Usual("");
  oStatus_ = Usual(MakeHyperLabel(name, caption, Usual(why)));
}

bool FieldSpec::Validate(const Usual& value) {
  // Cleared first, so that an acceptance never shows the reason of an earlier refusal.
  oStatus_ = Usual();
  if (value.IsNil()) return true;
  const char* expected = nullptr;
  switch (type_) {
    case 'C':
      if (!value.IsString()) {
        // Trailing blanks count: "abc" followed by two blanks is too long for a field of 3.
        expected = "STRING";
      } else if (nLength_ > 0 && value.StringLength() > static_cast<size_t>(nLength_)) {
        Refuse("Value too long: " + std::to_string(value.StringLength()) + " characters for a field of " +
               std::to_string(nLength_));
        return false;
      }
      break;
    case 'N':
      if (!value.IsNumeric()) {
        expected = "numeric";
      } else if (nLength_ > 0 && !FitsWithoutFormatting(value, nLength_, nDecimals_) &&
                 Str(value, nLength_, nDecimals_).find('*') != std::string::npos) {
        Refuse("Value does not fit the field's width of " + std::to_string(nLength_) + " with " +
               std::to_string(nDecimals_) + " decimals");
        return false;
      }
      break;
    case 'D':
      if (!value.IsDate()) expected = "DATE";
      break;
    case 'L':
      if (!value.IsLogic()) expected = "LOGIC";
      break;
    default: break;
  }
  if (expected) {
    Refuse(std::string("Wrong data type: ") + TypeName(value.Type()) + " for a field of type " + std::string(1, type_) +
           " (" + expected + " expected)");
    return false;
  }
  return true;
}

// If ArgError returns after a bad argument, the caller still gets a spec, but one without label or
// type letter.
Ref<FieldSpec> MakeFieldSpec(const Usual& name, const Usual& type, const Usual& length, const Usual& decimals) {
  auto spec = MakeRef<FieldSpec>();
  std::array<Usual, 4> args{name, type, length, decimals};
  spec->Init(Args(args.data(), 4));
  return spec;
}

// Also accepts objects of derived classes; NIL and other objects give nullptr.
FieldSpec* AsFieldSpec(const Usual& u) noexcept {
  Object* o = u.AsObject();
  return o && o->Class().IsKindOf(FieldSpec::ClassInfo()) ? static_cast<FieldSpec*>(o) : nullptr;
}

}  // namespace qds

QDS_REGISTRATION_ANCHOR(field_description);
