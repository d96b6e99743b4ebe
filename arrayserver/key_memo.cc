#include "arrayserver/key_memo.h"

#include <bit>

namespace qds {
namespace {

const Usual kNil;

// The raw value FieldGetAt(pos) reads: NIL past the end of the values.
inline const Usual& RawAt(const Array* values, uint32_t pos) noexcept {
  return values && pos <= values->Size() ? values->items[pos - 1] : kNil;
}

// TRUE when every read of `a` gives what the same read of `b` gives: the same
// kind and the same value, a FLOAT with the same length and decimals too.
inline bool SameValue(const Usual& a, const Usual& b) noexcept {
  if (a.Type() != b.Type()) return false;
  switch (a.Type()) {
    case UType::Nil: return true;
    case UType::Long: return a.AsLong() == b.AsLong();
    case UType::Float:
      return std::bit_cast<uint64_t>(a.AsDouble()) == std::bit_cast<uint64_t>(b.AsDouble()) &&
             a.FloatLength() == b.FloatLength() && a.FloatDecimals() == b.FloatDecimals();
    case UType::Date: return a.AsDate() == b.AsDate();
    case UType::String: {
      // Mostly the very same string: a value kept from the record it was read in.
      const std::string_view x = a.AsString(), y = b.AsString();
      return x.size() == y.size() && (x.data() == y.data() || x == y);
    }
    case UType::Logic: return a.AsLogic() == b.AsLogic();
    case UType::Symbol: return a.AsSymbol() == b.AsSymbol();
    default: return false;
  }
}

}  // namespace

bool KeyMemo::Prepare(const Usual& block, FieldProvider& server, int32_t readMode) {
  CodeBlock* cb = block.AsCodeBlock();
  // A block that reads no field depends on neither the stamp nor the values.
  if (cb && cb == block_.get() && readMode == readMode_ &&
      (!readsFields_ || (stamp_ != 0 && stamp_ == server.FieldStamp())))
    return ready_;
  Clear();
  block_ = Ref<CodeBlock>(cb);
  readMode_ = readMode;
  const std::vector<Symbol>* reads = cb ? cb->PureFieldReads() : nullptr;
  if (!reads) return false;
  readsFields_ = !reads->empty();
  for (const Symbol name : *reads) {
    uint32_t pos = 0;
    if (!server.DirectFieldRead(name, &pos, &stamp_)) {
      // Tried again once the server's stamp changes.
      positions_.clear();
      return false;
    }
    positions_.push_back(pos);
  }
  ready_ = true;
  return true;
}

const Usual* KeyMemo::Find(const Array* values) noexcept {
  for (uint8_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (!e.valid) continue;
    size_t k = 0;
    while (k < positions_.size() && SameValue(e.raw[k], RawAt(values, positions_[k]))) ++k;
    if (k == positions_.size()) {
      older_ = static_cast<uint8_t>(1 - i);
      return &e.key;
    }
  }
  return nullptr;
}

void KeyMemo::Remember(const Array* values, const Usual& key) {
  Entry& e = entries_[older_];
  e.raw.resize(positions_.size());
  for (size_t i = 0; i < positions_.size(); ++i) e.raw[i] = RawAt(values, positions_[i]);
  e.key = key;
  e.valid = true;
  older_ = static_cast<uint8_t>(1 - older_);
}

void KeyMemo::Clear() noexcept {
  block_ = Ref<CodeBlock>();
  stamp_ = 0;
  readsFields_ = false;
  ready_ = false;
  positions_.clear();
  for (Entry& e : entries_) e = Entry();
  older_ = 0;
}

}  // namespace qds
