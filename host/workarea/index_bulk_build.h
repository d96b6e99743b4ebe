// IndexBulkBuild: the entries of an order being built from every record,
// gathered in any order and sorted once, so that the index layout can write
// its pages left to right (IndexOrder::BulkLoad) instead of inserting one
// entry at a time.
//
// Entries are {key of the order's fixed width, record number}. Sort puts
// them in the order's own sequence (index_order.h): keys by bytes, the other
// way round for a descending order, record numbers ascending among equal
// keys; for a unique order it keeps only the entry of the lowest record
// number of each key, the one inserts in record order would have kept.
// Memory grows with the entries: Bytes() tells the caller when to write a
// batch out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qds {

class IndexBulkBuild {
 public:
  IndexBulkBuild(uint16_t keyLength, bool descending, bool unique);

  // Adds {key, recno}; `key` has the key length (the caller's duty).
  void Add(std::string_view key, uint32_t recno);
  // Puts the entries in the order's sequence (see above); Add may follow
  // only after Clear.
  void Sort();
  void Clear();

  size_t Size() const noexcept { return recnos_.size(); }
  bool Empty() const noexcept { return recnos_.empty(); }
  // The memory the entries hold, in bytes.
  size_t Bytes() const noexcept { return keys_.size() + recnos_.size() * sizeof(uint32_t); }
  uint16_t KeyLength() const noexcept { return keyLength_; }
  // Entry i (0-based): in the order added, or after Sort in the order's sequence.
  const uint8_t* Key(size_t i) const noexcept {
    return reinterpret_cast<const uint8_t*>(keys_.data()) + i * keyLength_;
  }
  std::string_view KeyView(size_t i) const noexcept {
    return std::string_view(keys_).substr(i * keyLength_, keyLength_);
  }
  uint32_t RecNo(size_t i) const noexcept { return recnos_[i]; }

 private:
  uint16_t keyLength_;
  bool descending_;
  bool unique_;
  std::string keys_;  // side by side, keyLength_ bytes each
  std::vector<uint32_t> recnos_;
};

}  // namespace qds
