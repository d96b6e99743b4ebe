/*
 * Replaces the global operator new and delete of the program it is linked into, so that heap
 * requests made through them can be counted. The new forms lead to Allocate and the delete forms
 * to Deallocate, each with its own process-wide counter. Direct calls to malloc or free are not
 * counted.
 */
#include "tests/alloc/counting_allocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace qds {
namespace {

// Constant-initialized, so allocations made by other static constructors are counted too. Relaxed
// order is enough because the counters guard no other data.
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_deallocations{0};

// malloc with the new-handler loop that operator new promises; nullptr only
// when there is no handler left to free memory.
void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  // Counted once per request, before the loop, so retries add nothing and a failed request still
  // counts.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure, while operator new must give a
  // non-null pointer even for size 0.
  if (size == 0) size = 1;
  for (;;) {
    void* p;
    // malloc already satisfies alignments up to this limit. Above it the size is rounded up: 100
    // bytes aligned to 64 become 163 / 64 * 64 = 128.
    if (alignment <= alignof(std::max_align_t)) {
      p = std::malloc(size);
    } else {
      // aligned_alloc wants a size that is a multiple of the alignment.
      p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    if (p) return p;
    // Read again on each round, because a handler may install another one or remove itself, which
    // ends the loop.
    std::new_handler handler = std::get_new_handler();
    if (!handler) return nullptr;
    handler();
  }
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* p = Allocate(size, alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

void Deallocate(void* p) noexcept {
  // Deleting a null pointer is legal and releases nothing, so it is not counted.
  if (!p) return;
  g_deallocations.fetch_add(1, std::memory_order_relaxed);
  // free accepts blocks from both malloc and aligned_alloc, so one path serves all delete forms.
  std::free(p);
}

// Equals the limit tested in Allocate, so forms without an alignment argument take the malloc
// branch.
constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

uint64_t TotalAllocations() noexcept { return g_allocations.load(std::memory_order_relaxed); }
uint64_t TotalDeallocations() noexcept { return g_deallocations.load(std::memory_order_relaxed); }

}  // namespace qds

// The replaceable global allocation functions, every form.
void* operator new(std::size_t n) { return qds::AllocateOrThrow(n, qds::kPlain); }
void* operator new[](std::size_t n) { return qds::AllocateOrThrow(n, qds::kPlain); }
// The nothrow forms call Allocate directly and so report failure as nullptr.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return qds::Allocate(n, qds::kPlain); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return qds::Allocate(n, qds::kPlain); }
void* operator new(std::size_t n, std::align_val_t a) {
  return qds::AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return qds::AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return qds::Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return qds::Allocate(n, static_cast<std::size_t>(a));
}

// Size and alignment arguments are ignored, since free needs neither.
void operator delete(void* p) noexcept { qds::Deallocate(p); }
void operator delete[](void* p) noexcept { qds::Deallocate(p); }
void operator delete(void* p, std::size_t) noexcept { qds::Deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { qds::Deallocate(p); }
// A nothrow delete is what the language calls when a constructor throws inside a nothrow new
// expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { qds::Deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { qds::Deallocate(p); }
void operator delete(void* p, std::align_val_t) noexcept { qds::Deallocate(p); }
void operator delete[](void* p, std::align_val_t) noexcept { qds::Deallocate(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { qds::Deallocate(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { qds::Deallocate(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { qds::Deallocate(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { qds::Deallocate(p); }
