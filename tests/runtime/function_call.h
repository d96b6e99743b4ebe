// Calls a registered host function by name, as scripts do, so that tests
// exercise the registration as well as the function.
#pragma once

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/error.h"
#include "host/runtime/function_table.h"

namespace qds {

inline Usual Call(std::string_view name, std::vector<Usual> args) {
  NativeFunction fn = FindFunction(Symbol(name));
  if (!fn) {
    ADD_FAILURE() << name << " is not registered";
    return Usual();
  }
  return fn(Args(args));
}

// The error a call raises, caught in a recover region; null (and a failure)
// when the call completes or ends with something other than an error.
inline Ref<Error> CallError(std::string_view name, std::vector<Usual> args) {
  Usual recovered;
  if (Recover([&] { Call(name, args); }, &recovered)) {
    ADD_FAILURE() << name << " raised no error";
    return nullptr;
  }
  Object* o = recovered.AsObject();
  if (!o || !o->Class().IsKindOf(Error::ClassInfo())) {
    ADD_FAILURE() << name << " ended with something other than an error";
    return nullptr;
  }
  return Ref<Error>(static_cast<Error*>(o));
}

}  // namespace qds
