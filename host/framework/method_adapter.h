// Adapters from typed C++ member functions to class-table entries.
//
// The framework's classes declare their messages as (mostly virtual) C++
// member functions with typed signatures and register them in their class
// descriptor through Adapt<&Class::Member>. The adapter unpacks the message's
// argument list into the parameters (a parameter beyond the passed count reads
// NIL) and wraps the result in a Usual, so that a late-bound Send reaches the
// same virtual function a C++ caller does and a subclass overrides both at once.
//
// Supported member shapes: any number of `const Usual&` parameters, or a
// single `Args` parameter for messages whose behaviour depends on PCount; a
// result of void (the message answers NIL), Usual, bool, int32_t or anything
// else a Usual can be built from.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "host/runtime/class.h"
#include "host/runtime/usual.h"

namespace qds {
namespace adapter_detail {

template <class M>
struct MemberTraits;

template <class C, class R, class... P>
struct MemberTraits<R (C::*)(P...)> {
  using Class = C;
  using Result = R;
  static constexpr size_t kArity = sizeof...(P);
  static constexpr bool kTakesArgs = (sizeof...(P) == 1) && (std::is_same_v<std::decay_t<P>, Args> && ...);
};

template <class C, class R, class... P>
struct MemberTraits<R (C::*)(P...) const> : MemberTraits<R (C::*)(P...)> {};

template <class C, class R, class... P>
struct MemberTraits<R (C::*)(P...) noexcept> : MemberTraits<R (C::*)(P...)> {};

template <class C, class R, class... P>
struct MemberTraits<R (C::*)(P...) const noexcept> : MemberTraits<R (C::*)(P...)> {};

template <class R, class F>
Usual Wrap(F&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return Usual();
  } else {
    return Usual(call());
  }
}

}  // namespace adapter_detail

// The class-table entry for member function `M`.
template <auto M>
Usual Adapt(Object& self, Args args) {
  using Traits = adapter_detail::MemberTraits<decltype(M)>;
  using C = typename Traits::Class;
  using R = typename Traits::Result;
  C& object = static_cast<C&>(self);
  if constexpr (Traits::kTakesArgs) {
    return adapter_detail::Wrap<R>([&]() -> decltype(auto) { return (object.*M)(args); });
  } else {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return adapter_detail::Wrap<R>([&]() -> decltype(auto) { return (object.*M)(args[I]...); });
    }
    (std::make_index_sequence<Traits::kArity>{});
  }
}

}  // namespace qds
