// PropertyList: the named properties of a server, kept as {name, value}
// pairs in an array.
//
// Both servers (qArrayServer, qDBServer) keep their properties the same
// way: a name is found as the first pair whose first element `=` the name
// given (qAScan over the pairs), a new name is appended at the end, an
// existing one has only its value replaced, and a removed pair closes up
// the array. Names are meant to be symbols; Exist takes a STRING as the
// symbol of that name. The list works on the server's own array (a null
// array reads as empty and is created by the first Put); it does not copy
// it.
#pragma once

#include <cstdint>

#include "host/runtime/usual.h"

namespace qds {

class PropertyList {
 public:
  explicit PropertyList(Ref<Array>& pairs) noexcept : pairs_(pairs) {}

  // The value of the pair named `name`; `uDefault` when there is none.
  Usual Get(const Usual& name, const Usual& uDefault) const;
  // Replaces the value of the pair named `name` or appends {name, value}. TRUE.
  bool Put(const Usual& name, const Usual& value);
  // Removes the pair named `name`; FALSE when there is none.
  bool Delete(const Usual& name);
  // TRUE when a pair is named `name` (a STRING is converted to a SYMBOL).
  bool Exist(const Usual& name) const;

 private:
  // 1-based position of the pair named `name`, 0 when none.
  int32_t Find(const Usual& name) const;

  Ref<Array>& pairs_;
};

}  // namespace qds
