// Intrusive, non-atomic reference counting for the runtime's heap values.
//
// The runtime is single-threaded: counts are plain integers. A value is
// disposed when its last reference goes; `Dispose` is virtual so that objects
// can run their destructor hook (Axit) before they are freed.
#pragma once

#include <cstdint>
#include <utility>

namespace qds {

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() = default;

  void AddRef() const noexcept { ++refs_; }
  void Release() const noexcept {
    if (--refs_ == 0) const_cast<RefCounted*>(this)->Dispose();
  }
  uint32_t RefCount() const noexcept { return refs_; }

 protected:
  // Called when the count reaches zero. The default frees the value.
  virtual void Dispose() noexcept { delete this; }

 private:
  mutable uint32_t refs_ = 0;
};

// Owning smart pointer over a RefCounted type. A null Ref is valid and means
// "none" (the null array, the null object).
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  explicit Ref(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) noexcept : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Ref(const Ref<U>& o) noexcept : p_(o.get()) {
    if (p_) p_->AddRef();
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator==(const Ref& o) const noexcept { return p_ == o.p_; }

  // Gives up ownership without releasing; the caller takes the reference.
  T* Detach() noexcept { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// Allocates a T and wraps it. The only sanctioned way to create heap values.
template <class T, class... A>
Ref<T> MakeRef(A&&... args) {
  return Ref<T>(new T(std::forward<A>(args)...));
}

}  // namespace qds
