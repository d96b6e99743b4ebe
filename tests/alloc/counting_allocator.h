// A global allocator that counts, for tests that a code path allocates nothing.
//
// counting_allocator.cc replaces every form of the global operator new and
// delete with versions that count each call and then use malloc/free, so a
// binary that links it sees every C++ heap allocation of the library, of the
// standard library and of the test itself. Under AddressSanitizer the counting
// versions still reach the sanitizer through malloc/free, so leak and
// use-after-free checks keep working.
//
// The counts are process-wide; the tests are single-threaded, so a counter
// taken around a piece of code sees exactly that code's allocations.
#pragma once

#include <cstdint>

namespace qds {

// Calls of the global allocation / deallocation functions since start-up.
uint64_t TotalAllocations() noexcept;
uint64_t TotalDeallocations() noexcept;

// Counts the allocations and deallocations made from its construction to each
// query.
class AllocationCounter {
 public:
  AllocationCounter() noexcept : allocations_(TotalAllocations()), deallocations_(TotalDeallocations()) {}

  uint64_t Allocations() const noexcept { return TotalAllocations() - allocations_; }
  uint64_t Deallocations() const noexcept { return TotalDeallocations() - deallocations_; }

 private:
  uint64_t allocations_;
  uint64_t deallocations_;
};

}  // namespace qds
