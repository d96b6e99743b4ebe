// Lists of record numbers as the record filter keeps them.
//
// FirstPositions answers where a record number first occurs in a list of
// record numbers (the record filter) or of {record number, key} pairs (a
// view), by binary search in an index built on first use: O(n log n) once,
// O(log n) a lookup, O(1) for the entries beside the last answer (a step). An element matches a record number by the
// host's `=`, so only numbers with that integral value match. The index belongs to one array of one length and is
// rebuilt for another array, another length, after Forget, and when the entry it points at no longer holds the number.
// A change in place elsewhere cannot be seen, so the index is trusted only
// while nobody but the server and the index holds the array: with another
// holder every lookup scans, and the index is rebuilt once the array is the
// server's alone again. Code that changes a list or a view in place calls
// Forget afterwards, and so does code that hands the array out (the
// RecordFilter access), since the receiver may change it and let it go
// before the next lookup.
//
// KeepLastOccurrences removes repeated record numbers, keeping the last
// occurrence of each and the relative order of the rest: O(n log n) for a
// list of numbers, a comparison of every pair by `=` otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/runtime/usual.h"

namespace qds::qdb_server {

class FirstPositions {
 public:
  // The first 1-based position of `recNo` in `list` (`pairs`: element 1 of
  // each pair), 0 when it does not occur or `list` is null.
  int64_t Find(const Array* list, bool pairs, uint32_t recNo);
  // The next lookup builds the index anew.
  void Forget() noexcept { held_ = Ref<Array>(); }

 private:
  void Build(const Array* list, bool pairs);

  Ref<Array> held_;  // the indexed array, kept alive so that its address stays its own
  size_t size_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> first_;  // {record number, first position}, by record number
  std::vector<bool> isFirst_;                         // by position: the first occurrence of its number
  size_t last_ = 0;                                   // the last position answered
};

// The record number that element `e` of a list (pairs: of a view) stands
// for, when it can equal one.
bool RecordNumberOf(const Usual& e, bool pairs, uint32_t* recNo) noexcept;

void KeepLastOccurrences(std::vector<Usual>& items);

}  // namespace qds::qdb_server
