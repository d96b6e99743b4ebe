// The tree of closures that compiled expressions run on.
//
// The compiler turns each syntax node into a Node whose Eval computes its
// value; everything that can be decided from the text (parameter slots,
// functions found in the function table, operators) is decided then, so
// evaluating does no lookups by name except for the bare names that only
// the run time can resolve (fields, variables).
//
// A Frame is one evaluation of a block. Its parameters live on the C++ stack,
// except when a nested block reads them: then they live in an Env on the
// heap, which nested blocks keep (a parameter read through an Env stays valid
// after the outer evaluation has returned).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "host/runtime/ref_counted.h"
#include "host/runtime/usual.h"

namespace qds {

// The captured parameters of one evaluation of a block.
class Env final : public RefCounted {
 public:
  Env(uint32_t count, Ref<Env> outer) : vars(count), parent(std::move(outer)) {}
  std::vector<Usual> vars;
  Ref<Env> parent;  // the captured parameters of the enclosing block
};

struct Frame {
  Usual* vars;  // this block's parameters, by position
  Args args;    // the arguments as passed: PCount and the server argument
  Env* outer;   // the enclosing block's captured parameters, or nullptr
  Env* env;     // this block's own captured parameters, or nullptr
};

class Node {
 public:
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  virtual ~Node() = default;
  virtual Usual Eval(Frame& f) const = 0;
};

using NodePtr = std::unique_ptr<Node>;

// A short run of values built one by one (the arguments of a call, the
// parameters of a block): on the stack up to N values, on the heap beyond.
// Only the values pushed are destroyed, so an error raised while the run is
// being built leaves nothing behind.
template <uint32_t N>
class LocalValues {
 public:
  explicit LocalValues(uint32_t capacity) {
    if (capacity > N) {
      heap_ = std::make_unique<Usual[]>(capacity);
      data_ = heap_.get();
    } else {
      data_ = std::launder(reinterpret_cast<Usual*>(raw_));
    }
  }
  LocalValues(const LocalValues&) = delete;
  LocalValues& operator=(const LocalValues&) = delete;
  ~LocalValues() {
    if (!heap_) {
      for (uint32_t i = 0; i < size_; ++i) data_[i].~Usual();
    }
  }

  // At most `capacity` values may be pushed.
  void Push(Usual v) {
    if (heap_) {
      data_[size_] = std::move(v);
    } else {
      new (raw_ + size_ * sizeof(Usual)) Usual(std::move(v));
    }
    ++size_;
  }
  Usual* Data() noexcept { return data_; }
  uint32_t Size() const noexcept { return size_; }
  Args AsArgs() noexcept { return Args(data_, size_); }

 private:
  alignas(Usual) unsigned char raw_[N * sizeof(Usual)];
  Usual* data_;
  std::unique_ptr<Usual[]> heap_;
  uint32_t size_ = 0;
};

}  // namespace qds
