// Usual: the runtime's dynamic value.
//
// A 16-byte tagged value. The tag numbers are part of the host contract and
// are reported by UsualType. Scalars (LONG, FLOAT, DATE, LOGIC, SYMBOL, PTR)
// live inline; STRING, ARRAY, OBJECT and CODEBLOCK hold an intrusive
// reference, so copying a Usual never allocates.
//
// - LONG is a signed 32-bit integer; numbers that do not fit are FLOAT.
// - FLOAT carries a display length and decimals beside the double. Length 0
//   means "no fixed width": formatting then uses the default integer width.
// - DATE is a Julian day number; 0 is the empty date.
// - STRING is an immutable byte string; a null string reference is "".
// - ARRAY, OBJECT and SYMBOL each have a null value distinct from any real one
//   (the null array is not the empty array).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/runtime/object.h"
#include "host/runtime/ref_counted.h"
#include "host/runtime/symbol.h"

namespace qds {

enum class UType : uint8_t {
  Nil = 0,
  Long = 1,
  Date = 2,
  Float = 3,
  Array = 5,
  Object = 6,
  String = 7,
  Logic = 8,
  CodeBlock = 9,
  Symbol = 10,
  Ptr = 18,
};

class CodeBlock;
class Array;

// Immutable byte string with its length; allocated in one block.
class StringRep final : public RefCounted {
 public:
  static Ref<StringRep> Create(std::string_view text);
  std::string_view View() const noexcept { return {data_, size_}; }
  uint32_t Size() const noexcept { return size_; }

 protected:
  void Dispose() noexcept override;

 private:
  explicit StringRep(uint32_t size) noexcept : size_(size) {}
  uint32_t size_;
  char data_[1];
};

class Usual {
 public:
  Usual() noexcept : type_(UType::Nil) { v_.ref = nullptr; }
  Usual(int value) noexcept : type_(UType::Long) { v_.l = value; }
  Usual(double value) noexcept;  // FLOAT, length 0, decimals of SetDecimals
  Usual(bool value) noexcept : type_(UType::Logic) { v_.b = value; }
  Usual(const char* text) : Usual(std::string_view(text)) {}
  Usual(std::string_view text);
  Usual(const std::string& text) : Usual(std::string_view(text)) {}
  Usual(Symbol s) noexcept : type_(UType::Symbol) {
    v_.ref = nullptr;
    v_.sym = s.Id();
  }
  Usual(Ref<StringRep> s) noexcept : type_(UType::String) { v_.ref = s.Detach(); }
  Usual(Ref<Array> a) noexcept;
  // An object value; a CodeBlock becomes a CODEBLOCK value.
  Usual(Ref<Object> o) noexcept;
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>>>
  Usual(const Ref<T>& o) noexcept : Usual(Ref<Object>(o)) {}

  static Usual Long(int32_t v) noexcept { return Usual(static_cast<int>(v)); }
  // A LONG when the value fits, else a FLOAT with 0 decimals.
  static Usual Integer(int64_t v) noexcept;
  static Usual Float(double v, int length, int decimals) noexcept;
  static Usual Date(int32_t julian) noexcept;
  static Usual Ptr(void* p) noexcept;
  static Usual NullArray() noexcept;
  static Usual NullObject() noexcept;
  static Usual NullString() noexcept { return Usual(Ref<StringRep>()); }
  static Usual NullSymbol() noexcept { return Usual(Symbol()); }
  static Usual NullDate() noexcept { return Date(0); }

  Usual(const Usual& o) noexcept : v_(o.v_), type_(o.type_), len_(o.len_), dec_(o.dec_) {
    if (o.HoldsRef()) v_.ref->AddRef();
  }
  Usual(Usual&& o) noexcept : v_(o.v_), type_(o.type_), len_(o.len_), dec_(o.dec_) {
    o.type_ = UType::Nil;
    o.v_.ref = nullptr;
  }
  Usual& operator=(const Usual& o) noexcept {
    if (o.HoldsRef()) o.v_.ref->AddRef();
    Reset();
    v_ = o.v_;
    type_ = o.type_;
    len_ = o.len_;
    dec_ = o.dec_;
    return *this;
  }
  Usual& operator=(Usual&& o) noexcept {
    if (this != &o) {
      Reset();
      v_ = o.v_;
      type_ = o.type_;
      len_ = o.len_;
      dec_ = o.dec_;
      o.type_ = UType::Nil;
      o.v_.ref = nullptr;
    }
    return *this;
  }
  ~Usual() { Reset(); }

  UType Type() const noexcept { return type_; }
  int TypeNumber() const noexcept { return static_cast<int>(type_); }

  bool IsNil() const noexcept { return type_ == UType::Nil; }
  bool IsLong() const noexcept { return type_ == UType::Long; }
  bool IsFloat() const noexcept { return type_ == UType::Float; }
  bool IsNumeric() const noexcept { return type_ == UType::Long || type_ == UType::Float; }
  bool IsDate() const noexcept { return type_ == UType::Date; }
  bool IsString() const noexcept { return type_ == UType::String; }
  bool IsLogic() const noexcept { return type_ == UType::Logic; }
  bool IsArray() const noexcept { return type_ == UType::Array; }
  bool IsObject() const noexcept { return type_ == UType::Object; }
  bool IsCodeBlock() const noexcept { return type_ == UType::CodeBlock; }
  bool IsSymbol() const noexcept { return type_ == UType::Symbol; }
  bool IsPtr() const noexcept { return type_ == UType::Ptr; }

  // Accessors. Each expects the matching kind (checked by the caller); on
  // another kind they answer the kind's zero value.
  // A FLOAT is truncated, and held to the LONG range (NaN reads as 0).
  int32_t AsLong() const noexcept {
    if (type_ == UType::Long) return v_.l;
    if (type_ != UType::Float || v_.d != v_.d) return 0;
    if (v_.d >= 2147483647.0) return INT32_MAX;
    if (v_.d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v_.d);
  }
  // Numeric value of a LONG or FLOAT; 0 otherwise.
  double AsDouble() const noexcept { return type_ == UType::Float ? v_.d : type_ == UType::Long ? v_.l : 0.0; }
  int FloatLength() const noexcept { return type_ == UType::Float ? len_ : 0; }
  int FloatDecimals() const noexcept { return type_ == UType::Float ? dec_ : 0; }
  bool AsLogic() const noexcept { return type_ == UType::Logic && v_.b; }
  int32_t AsDate() const noexcept { return type_ == UType::Date ? v_.l : 0; }
  Symbol AsSymbol() const noexcept { return type_ == UType::Symbol ? Symbol::FromId(v_.sym) : Symbol(); }
  void* AsPtr() const noexcept { return type_ == UType::Ptr ? v_.ptr : nullptr; }
  std::string_view AsString() const noexcept {
    return type_ == UType::String && v_.ref ? static_cast<const StringRep*>(v_.ref)->View() : std::string_view();
  }
  std::string ToStdString() const { return std::string(AsString()); }
  // The array, or nullptr for the null array and for other kinds.
  inline Array* AsArray() const noexcept;
  Ref<Array> ArrayRef() const noexcept;
  // The object of an OBJECT or CODEBLOCK value, or nullptr.
  Object* AsObject() const noexcept {
    return (type_ == UType::Object || type_ == UType::CodeBlock) ? static_cast<Object*>(v_.ref) : nullptr;
  }
  Ref<Object> ObjectRef() const noexcept { return Ref<Object>(AsObject()); }
  CodeBlock* AsCodeBlock() const noexcept;

  // Length of a STRING, 0 otherwise.
  size_t StringLength() const noexcept { return AsString().size(); }

 private:
  bool HoldsRef() const noexcept {
    return (type_ == UType::String || type_ == UType::Array || type_ == UType::Object || type_ == UType::CodeBlock) &&
           v_.ref != nullptr;
  }
  void Reset() noexcept {
    if (HoldsRef()) v_.ref->Release();
  }

  union Payload {
    int32_t l;
    double d;
    bool b;
    uint32_t sym;
    RefCounted* ref;
    void* ptr;
  } v_;
  UType type_;
  uint8_t len_ = 0;
  uint8_t dec_ = 0;
};

static_assert(sizeof(Usual) == 16, "Usual must stay 16 bytes");

// The shared, resizable array behind an ARRAY value. Elements are stored
// 0-based; the host's 1-based positions are translated at the API.
class Array final : public RefCounted {
 public:
  Array() = default;
  explicit Array(size_t n) : items(n) {}
  explicit Array(std::vector<Usual> v) : items(std::move(v)) {}

  size_t Size() const noexcept { return items.size(); }
  // 1-based element access; outside 1..Size() raises a bound error and
  // answers what the error block returns.
  Usual At(int64_t pos1) const;
  void Put(int64_t pos1, Usual value);

  std::vector<Usual> items;

 protected:
  // Frees nested arrays in a loop rather than by recursion, so that a chain
  // nested a million deep cannot overflow the stack.
  void Dispose() noexcept override;

 private:
  Array* next_pending_ = nullptr;  // link in the queue of arrays being freed
};

inline Array* Usual::AsArray() const noexcept { return type_ == UType::Array ? static_cast<Array*>(v_.ref) : nullptr; }

// Creates a new array of `n` NIL elements.
Ref<Array> NewArray(size_t n = 0);
Ref<Array> NewArray(std::initializer_list<Usual> items);

// The argument list of a call: knows how many arguments were passed, so that
// NIL passed and nothing passed differ (PCount). Indexing is 0-based; an index
// at or beyond the count reads NIL.
class Args {
 public:
  constexpr Args() noexcept = default;
  constexpr Args(const Usual* data, uint32_t count) noexcept : data_(data), count_(count) {}
  Args(const std::vector<Usual>& v) noexcept : data_(v.data()), count_(static_cast<uint32_t>(v.size())) {}

  uint32_t PCount() const noexcept { return count_; }
  const Usual& operator[](uint32_t i) const noexcept { return i < count_ ? data_[i] : Nil(); }
  const Usual* begin() const noexcept { return data_; }
  const Usual* end() const noexcept { return data_ + count_; }
  // The arguments from `first` on.
  Args From(uint32_t first) const noexcept { return first >= count_ ? Args() : Args(data_ + first, count_ - first); }

  static const Usual& Nil() noexcept;

 private:
  const Usual* data_ = nullptr;
  uint32_t count_ = 0;
};

// Value-type letter as the host's ValType gives it: "U" NIL, "N" numeric,
// "D", "A", "O", "C", "L", "B" code block, "#" symbol, "P" pointer.
char ValTypeLetter(const Usual& u) noexcept;
// TRUE only for the LOGIC TRUE: a condition that answers anything else fails.
inline bool IsTrue(const Usual& u) noexcept { return u.IsLogic() && u.AsLogic(); }
// TRUE for NIL, 0, "" or blanks, the empty date, FALSE, an empty array, and
// the null array, object, symbol and pointer.
bool IsEmpty(const Usual& u) noexcept;

// `==`: exact equality. Strings compare in full; LONG and FLOAT by value;
// objects, arrays and blocks by identity. Values of different kinds are not
// equal (NIL equals only NIL).
bool ExactEquals(const Usual& a, const Usual& b) noexcept;
// `=`: as `==`, except strings: with SetExact() FALSE the left string must
// begin with the right one (an empty right string matches anything); with
// SetExact() TRUE they must be equal after ignoring trailing blanks.
bool Equals(const Usual& a, const Usual& b) noexcept;
// Three-way comparison of two strings in the host collation (byte order; a
// proper prefix sorts first).
int CompString(std::string_view a, std::string_view b) noexcept;
// Ordering of two values of the same kind (numbers, strings, dates, logicals,
// symbols by name). `comparable` is set FALSE when the kinds cannot be ordered.
int CompareValues(const Usual& a, const Usual& b, bool* comparable = nullptr) noexcept;

// Name of a type tag, as used in error texts ("LONG", "STRING", ...).
const char* TypeName(UType t) noexcept;

}  // namespace qds
