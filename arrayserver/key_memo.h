// KeyMemo: an order's latest keys, each with the field values it came from.
//
// FieldPut brings every order's key up to date, and Append computes every
// order's key of the blank record; most of those evaluations read fields
// that did not change. For a key block whose result depends only on the
// fields it reads from the server (CodeBlock::PureFieldReads, each read a
// plain field read: FieldProvider::DirectFieldRead), a key is a function of
// the raw values of those fields among the current values and of how they
// are read (the structure, the field mode). The memo keeps the last two keys
// computed with the raw values they came from, and answers a key again when
// the raw values are the same. Values that can change inside (arrays,
// objects) never match, so such a key is always evaluated.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/runtime/codeblock.h"
#include "host/runtime/object.h"
#include "host/runtime/usual.h"

namespace qds {

class KeyMemo {
 public:
  // Makes the memo ready for `block` on `server`, whose field reads also
  // depend on `readMode` (for an array server its nFieldMode); what it held
  // for another block or another state of the server is dropped. FALSE when
  // the memo cannot serve the block.
  bool Prepare(const Usual& block, FieldProvider& server, int32_t readMode);

  // The key kept for the current values `values` (the array FieldGetAt reads
  // from; nullptr reads as all NIL), or nullptr. Precondition: Prepare
  // answered TRUE for the state the values are read in.
  const Usual* Find(const Array* values) noexcept;

  // Keeps `key` as the key for `values`, in place of the older of the two.
  void Remember(const Array* values, const Usual& key);

 private:
  struct Entry {
    bool valid = false;
    std::vector<Usual> raw;  // one value per position read
    Usual key;
  };

  void Clear() noexcept;

  Ref<CodeBlock> block_;  // held, so that no other block takes its address
  uint64_t stamp_ = 0;
  int32_t readMode_ = 0;
  bool readsFields_ = false;
  bool ready_ = false;
  std::vector<uint32_t> positions_;
  std::array<Entry, 2> entries_;
  uint8_t older_ = 0;  // the entry Remember replaces
};

}  // namespace qds
