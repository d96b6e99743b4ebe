/*
 * Implements the tagged value Usual, the strings and arrays it refers to, and the tests and
 * comparisons on values. A constructor sets the type tag and the matching field of `v_`; for
 * strings, arrays and objects it takes over one reference through Detach. Equality is layered:
 * Equals handles string pairs and leaves the rest to ExactEquals, which compares numbers as
 * doubles and passes the other non-string kinds to SameScalar. CompareValues gives an order
 * instead and reports when there is none.
 */
#include "host/runtime/usual.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/settings.h"

namespace qds {

// Header and text share one raw allocation, with a terminating zero after the text.
Ref<StringRep> StringRep::Create(std::string_view text) {
  void* mem = ::operator new(sizeof(StringRep) + text.size());
  auto* rep = new (mem) StringRep(static_cast<uint32_t>(text.size()));
  if (!text.empty()) std::memcpy(rep->data_, text.data(), text.size());
  rep->data_[text.size()] = '\0';
  return Ref<StringRep>(rep);
}

// Mirrors Create: memory from a raw operator new needs the destructor called by hand and then the
// matching operator delete.
void StringRep::Dispose() noexcept {
  this->~StringRep();
  ::operator delete(this);
}

Usual::Usual(double value) noexcept : type_(UType::Float) {
  v_.d = value;
  // The setting is captured now, so a later SetDecimal does not alter this value.
  dec_ = static_cast<uint8_t>(std::clamp(SetDecimal(), 0, 99));
}

Usual::Usual(std::string_view text) : type_(UType::String) {
  // An empty string needs no allocation: it is a null reference with the String tag.
  v_.ref = text.empty() ? nullptr : StringRep::Create(text).Detach();
}

Usual::Usual(Ref<Array> a) noexcept : type_(UType::Array) { v_.ref = a.Detach(); }

Usual::Usual(Ref<Object> o) noexcept : type_(UType::Object) {
  // Blocks arrive as objects and are retagged here. This must precede Detach, which gives up the
  // pointer being tested.
  if (o && o->IsBlock()) type_ = UType::CodeBlock;
  v_.ref = o.Detach();
}

Usual Usual::Integer(int64_t v) noexcept {
  // Values outside 32 bits become a FLOAT without decimals, such as 3000000000; beyond 2^53 the
  // double may round.
  if (v >= INT32_MIN && v <= INT32_MAX) return Long(static_cast<int32_t>(v));
  return Float(static_cast<double>(v), 0, 0);
}

Usual Usual::Float(double v, int length, int decimals) noexcept {
  Usual u;
  u.type_ = UType::Float;
  u.v_.d = v;
  // Clamping comes before the narrowing; a length of 300 would otherwise wrap to 44.
  u.len_ = static_cast<uint8_t>(std::clamp(length, 0, 255));
  u.dec_ = static_cast<uint8_t>(std::clamp(decimals, 0, 99));
  return u;
}

Usual Usual::Date(int32_t julian) noexcept {
  Usual u;
  u.type_ = UType::Date;
  u.v_.l = julian < 0 ? 0 : julian;
  return u;
}

Usual Usual::Ptr(void* p) noexcept {
  Usual u;
  u.type_ = UType::Ptr;
  u.v_.ptr = p;
  return u;
}

Usual Usual::NullArray() noexcept { return Usual(Ref<Array>()); }
Usual Usual::NullObject() noexcept { return Usual(Ref<Object>()); }

Ref<Array> Usual::ArrayRef() const noexcept { return Ref<Array>(AsArray()); }

CodeBlock* Usual::AsCodeBlock() const noexcept {
  return type_ == UType::CodeBlock ? static_cast<CodeBlock*>(static_cast<Object*>(v_.ref)) : nullptr;
}

Usual Array::At(int64_t pos1) const {
  // Position 1 is items[0]. Out of range, the caller gets whatever RaiseError returns.
  if (pos1 < 1 || pos1 > static_cast<int64_t>(items.size())) {
    return RaiseError(EG_BOUND, "Array access out of bounds", "array access");
  }
  return items[static_cast<size_t>(pos1 - 1)];
}

void Array::Put(int64_t pos1, Usual value) {
  if (pos1 < 1 || pos1 > static_cast<int64_t>(items.size())) {
    // If the error block returns, the array is unchanged and the value is dropped.
    RaiseError(EG_BOUND, "Array assign out of bounds", "array assign");
    return;
  }
  items[static_cast<size_t>(pos1 - 1)] = std::move(value);
}

void Array::Dispose() noexcept {
  // Arrays whose last reference goes while another array is being freed join
  // an intrusive queue that the outermost release drains; nothing allocates.
  static Array* pending = nullptr;
  static bool draining = false;
  next_pending_ = pending;
  pending = this;
  // A nested call only queues its array, so deeply nested arrays do not recurse deeply.
  if (draining) return;
  draining = true;
  while (pending) {
    Array* a = pending;
    // The link is read before the delete, which destroys the array's elements and may put more
    // arrays on `pending`.
    pending = a->next_pending_;
    delete a;
  }
  draining = false;
}

Ref<Array> NewArray(size_t n) { return MakeRef<Array>(n); }

Ref<Array> NewArray(std::initializer_list<Usual> items) {
  return MakeRef<Array>(std::vector<Usual>(items));
}

const Usual& Args::Nil() noexcept {
  static const Usual nil;
  return nil;
}

char ValTypeLetter(const Usual& u) noexcept {
  switch (u.Type()) {
    case UType::Nil: return 'U';
    case UType::Long:
    case UType::Float: return 'N';
    case UType::Date: return 'D';
    case UType::Array: return 'A';
    case UType::Object: return 'O';
    case UType::String: return 'C';
    case UType::Logic: return 'L';
    case UType::CodeBlock: return 'B';
    case UType::Symbol: return '#';
    case UType::Ptr: return 'P';
  }
  return 'U';
}

bool IsEmpty(const Usual& u) noexcept {
  switch (u.Type()) {
    case UType::Nil: return true;
    case UType::Long:
    case UType::Float: return u.AsDouble() == 0.0;
    case UType::Date: return u.AsDate() == 0;
    case UType::Array: return u.AsArray() == nullptr || u.AsArray()->Size() == 0;
    case UType::Object:
    case UType::CodeBlock: return u.AsObject() == nullptr;
    case UType::String: {
      // Tabs and line ends count as blank too, unlike in TrimRightBlanks. A string of length 0
      // skips the loop and is empty.
      for (char c : u.AsString())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
      return true;
    }
    case UType::Logic: return !u.AsLogic();
    case UType::Symbol: return u.AsSymbol().IsNull();
    case UType::Ptr: return u.AsPtr() == nullptr;
  }
  return true;
}

namespace {

// Expects both values to have the same type. Arrays and objects compare by identity, so two arrays
// with equal elements differ. Numbers and strings are settled in ExactEquals before this is
// called.
bool SameScalar(const Usual& a, const Usual& b) noexcept {
  switch (a.Type()) {
    case UType::Nil: return true;
    case UType::Date: return a.AsDate() == b.AsDate();
    case UType::Logic: return a.AsLogic() == b.AsLogic();
    case UType::Symbol: return a.AsSymbol() == b.AsSymbol();
    case UType::Ptr: return a.AsPtr() == b.AsPtr();
    case UType::Array: return a.AsArray() == b.AsArray();
    case UType::Object:
    case UType::CodeBlock: return a.AsObject() == b.AsObject();
    default: return false;
  }
}

std::string_view TrimRightBlanks(std::string_view s) noexcept {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

}  // namespace

bool ExactEquals(const Usual& a, const Usual& b) noexcept {
  // LONG 1 equals FLOAT 1.0, whatever the stored length and decimals.
  if (a.IsNumeric() && b.IsNumeric()) return a.AsDouble() == b.AsDouble();
  if (a.Type() != b.Type()) return false;
  if (a.IsString()) return a.AsString() == b.AsString();
  return SameScalar(a, b);
}

bool Equals(const Usual& a, const Usual& b) noexcept {
  if (a.IsString() && b.IsString()) {
    std::string_view l = a.AsString(), r = b.AsString();
    // Trailing blanks do not count in exact mode: "AB " equals "AB".
    if (SetExact()) return TrimRightBlanks(l) == TrimRightBlanks(r);
    // Otherwise the right side need only be a prefix of the left, so order matters: "ABC" = "AB"
    // holds, "AB" = "ABC" does not, and a right side of "" matches any string.
    return l.substr(0, std::min(l.size(), r.size())) == r && l.size() >= r.size();
  }
  return ExactEquals(a, b);
}

int CompString(std::string_view a, std::string_view b) noexcept {
  size_t n = std::min(a.size(), b.size());
  // memcmp orders bytes as unsigned. It is skipped for n == 0, since an empty view may hold a null
  // pointer.
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  // With a common prefix the shorter string sorts first: "AB" against "ABC" gives -1.
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A result of 0 means equal only if `*comparable` is true: a LONG against a STRING gives 0 with
// false. Pass null to ignore the distinction.
int CompareValues(const Usual& a, const Usual& b, bool* comparable) noexcept {
  if (comparable) *comparable = true;
  auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (a.IsNumeric() && b.IsNumeric()) return three(a.AsDouble(), b.AsDouble());
  if (a.Type() == b.Type()) {
    switch (a.Type()) {
      case UType::String: return CompString(a.AsString(), b.AsString());
      case UType::Date: return three(a.AsDate(), b.AsDate());
      case UType::Logic: return three(a.AsLogic(), b.AsLogic());
      // Compares names because ids follow the order of interning, not the alphabet.
      case UType::Symbol: return CompString(a.AsSymbol().Name(), b.AsSymbol().Name());
      case UType::Nil: return 0;
      default: break;
    }
  }
  if (comparable) *comparable = false;
  return 0;
}

// ArgError prints these names as the type it got.
const char* TypeName(UType t) noexcept {
  switch (t) {
    case UType::Nil: return "NIL";
    case UType::Long: return "LONG";
    case UType::Date: return "DATE";
    case UType::Float: return "FLOAT";
    case UType::Array: return "ARRAY";
    case UType::Object: return "OBJECT";
    case UType::String: return "STRING";
    case UType::Logic: return "LOGIC";
    case UType::CodeBlock: return "CODEBLOCK";
    case UType::Symbol: return "SYMBOL";
    case UType::Ptr: return "PTR";
  }
  return "?";
}

}  // namespace qds
