#include "arrayserver/seek_memo.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <utility>

namespace qds {
namespace {

constexpr size_t kShortValue = 8;
constexpr size_t kFirstCapacity = 64;
// The most values held, and the note table's largest size (64 KB of tags).
constexpr size_t kMaxHeld = 16384;
constexpr size_t kMaxNoted = 16384;

// The bytes of a short value, zero-padded; with the length they are the
// whole value.
uint64_t Head(std::string_view s) noexcept {
  uint64_t h = 0;
  for (size_t i = 0; i < s.size(); ++i) h |= uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return h;
}

// Where the search for a seek's slot starts.
uint64_t HashOf(uint64_t word, uint32_t length, uint32_t from, bool exact) noexcept {
  uint64_t x = word ^ (uint64_t{length} << 1) ^ (uint64_t{from} << 32) ^ (exact ? 1 : 0);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

}  // namespace

// One cache line. `word` is a short value's bytes, or a long value's hash
// with the value itself in the same slot of long_values_.
struct alignas(64) SeekMemo::Slot {
  uint64_t word = 0;
  uint32_t length = 0;
  uint32_t from = 0;
  uint32_t generation = 0;
  bool exact = false;
  Stop stop;
};

// A seek, reduced to what a slot holds of it.
struct SeekMemo::Probe {
  Probe(std::string_view value, uint32_t from_pos, bool exact_flag) noexcept
      : text(value),
        word(value.size() <= kShortValue ? Head(value) : std::hash<std::string_view>()(value)),
        length(static_cast<uint32_t>(value.size())),
        from(from_pos),
        exact(exact_flag),
        hash(HashOf(word, length, from, exact)) {}

  std::string_view text;
  uint64_t word;
  uint32_t length;
  uint32_t from;
  bool exact;
  uint64_t hash;
};

SeekMemo::SeekMemo() { static_assert(sizeof(Slot) == 64, "a slot is one cache line"); }
SeekMemo::~SeekMemo() = default;

size_t SeekMemo::SlotOf(const Probe& probe) const noexcept {
  const size_t mask = capacity_ - 1;
  for (size_t i = probe.hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.generation != generation_) return i;
    if (s.word == probe.word && s.length == probe.length && s.from == probe.from && s.exact == probe.exact &&
        (probe.length <= kShortValue ||
         std::memcmp(long_values_[i].AsString().data(), probe.text.data(), probe.length) == 0))
      return i;
  }
}

const SeekMemo::Stop* SeekMemo::Find(const Usual& value, size_t from, bool exact) const noexcept {
  if (held_ == 0 || !value.IsString() || from > UINT32_MAX) return nullptr;
  const Slot& s = slots_[SlotOf(Probe(value.AsString(), static_cast<uint32_t>(from), exact))];
  return s.generation == generation_ ? &s.stop : nullptr;
}

void SeekMemo::Remember(const Usual& value, size_t from, bool exact, const Stop& stop, size_t limit) {
  if (!value.IsString() || from > UINT32_MAX) return;
  limit = std::min(limit, kMaxHeld);
  const Probe probe(value.AsString(), static_cast<uint32_t>(from), exact);
  // The first miss of a seek is only noted.
  const size_t noted_size = std::clamp<size_t>(std::bit_ceil(limit), kFirstCapacity, kMaxNoted);
  if (noted_size_ < noted_size) {
    noted_ = std::make_unique<uint32_t[]>(noted_size);
    noted_size_ = noted_size;
  }
  const uint32_t tag = static_cast<uint32_t>(probe.hash >> 32) | 1;
  uint32_t& note = noted_[probe.hash & (noted_size_ - 1)];
  if (note != tag) {
    note = tag;
    return;
  }
  if (held_ >= limit) Forget();
  // At most three quarters full, so that a search ends soon.
  if (4 * (held_ + 1) > 3 * capacity_) Grow();
  const size_t i = SlotOf(probe);
  Slot& s = slots_[i];
  if (s.generation != generation_) ++held_;
  s.word = probe.word;
  s.length = probe.length;
  s.from = probe.from;
  s.exact = exact;
  s.generation = generation_;
  s.stop = stop;
  if (probe.length > kShortValue) {
    if (!long_values_) long_values_ = std::make_unique<Usual[]>(capacity_);
    long_values_[i] = value;
  }
}

void SeekMemo::Forget() noexcept {
  if (held_ == 0) return;
  held_ = 0;
  if (++generation_ != 0) return;
  // After 2^32 generations old tags would come back: clear them.
  for (size_t i = 0; i < capacity_; ++i) slots_[i].generation = 0;
  generation_ = 1;
}

void SeekMemo::Grow() {
  const size_t capacity = capacity_ == 0 ? kFirstCapacity : 2 * capacity_;
  const std::unique_ptr<Slot[]> old = std::exchange(slots_, std::make_unique<Slot[]>(capacity));
  const std::unique_ptr<Usual[]> old_values =
      std::exchange(long_values_, long_values_ ? std::make_unique<Usual[]>(capacity) : nullptr);
  const size_t old_capacity = std::exchange(capacity_, capacity);
  // The new slots are of generation 0, which is free in every generation.
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < old_capacity; ++i) {
    const Slot& s = old[i];
    if (s.generation != generation_) continue;
    size_t at = HashOf(s.word, s.length, s.from, s.exact) & mask;
    while (slots_[at].generation == generation_) at = (at + 1) & mask;
    slots_[at] = s;
    if (old_values) long_values_[at] = std::move(old_values[i]);
  }
}

size_t SeekMemo::MemoryUsage() const noexcept {
  return capacity_ * (sizeof(Slot) + (long_values_ ? sizeof(Usual) : 0)) + noted_size_ * sizeof(uint32_t);
}

}  // namespace qds
