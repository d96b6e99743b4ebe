// The base of every host object.
//
// An Object is reference counted and carries a pointer to its class
// descriptor (class.h), where its methods, accesses and assigns live, keyed by
// symbol. The few virtual hooks below let special objects answer messages that
// their class tables do not name: per-instance methods of script objects, and
// the field reads of data servers that bare names in expressions resolve to.
#pragma once

#include <cstdint>

#include "host/runtime/ref_counted.h"
#include "host/runtime/symbol.h"

namespace qds {

class Usual;
class Args;
class ClassDescriptor;

// Implemented by objects whose fields a bare name in an expression may name
// (data servers). Positions are 1-based; 0 means "no such field".
//
// A provider may also let obj:NAME skip the message lookup. DirectFieldRead
// answers TRUE, with the field's position, when IVarGet(self, NAME) is
// exactly FieldGetAt(pos), and sets the stamp under which its answer, TRUE or
// FALSE, holds: for as long as FieldStamp() answers that stamp. Stamps other
// than 0 come from NewFieldStamp, so no two providers, nor two states of one,
// share one; a provider whose FieldStamp() answers 0 has no direct reads. A
// caller may keep the answer with its stamp and use it while the stamp holds.
class FieldProvider {
 public:
  virtual uint32_t FieldPosOf(Symbol name) = 0;
  virtual Usual FieldGetAt(uint32_t pos) = 0;
  virtual void FieldPutAt(uint32_t pos, const Usual& value) = 0;
  // By default no read is direct.
  virtual bool DirectFieldRead(Symbol /*name*/, uint32_t* /*pos*/, uint64_t* stamp) {
    *stamp = 0;
    return false;
  }
  virtual uint64_t FieldStamp() const noexcept { return 0; }

 protected:
  ~FieldProvider() = default;
};

// A stamp no provider has had before (never 0).
uint64_t NewFieldStamp() noexcept;

class Object : public RefCounted {
 public:
  explicit Object(const ClassDescriptor& cls) noexcept : class_(&cls) {}

  const ClassDescriptor& Class() const noexcept { return *class_; }

  // Per-instance messages, consulted after the class tables. Each returns
  // FALSE when the object has no such member.
  virtual bool RespondsTo(Symbol message) const;
  virtual bool SendDynamic(Symbol message, Args args, Usual& result);
  virtual bool GetDynamic(Symbol name, Usual& result);
  virtual bool PutDynamic(Symbol name, const Usual& value);

  virtual FieldProvider* AsFieldProvider() noexcept { return nullptr; }

  // TRUE for code blocks, whose values carry the CODEBLOCK tag.
  bool IsBlock() const noexcept { return is_block_; }

  // Destructor hook registration: an object registered is sent Axit when its
  // last reference goes (see RegisterAxit in class.h).
  bool AxitRegistered() const noexcept { return axit_; }
  void SetAxitRegistered(bool on) noexcept { axit_ = on; }

 protected:
  void Dispose() noexcept override;
  bool is_block_ = false;

 private:
  const ClassDescriptor* class_;
  bool axit_ = false;
};

}  // namespace qds
