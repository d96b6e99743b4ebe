/*
 * Keeps the sorted key list of an order and gives a typed view over the descriptor array that
 * holds it. Order forwards changes to OrderKeys, and after Insert, Erase and Build copies the
 * resulting count into the descriptor. OrderKeys pairs the tree with a tally of key kinds, a
 * cursor and a seek memo. Insert, Erase, Build, ShiftRecordsFrom and Clear drop the cursor and the
 * memo, since both hold places in the tree. Const reads may still move the shared cursor.
 */
#include "arrayserver/order.h"

#include <algorithm>
#include <utility>

#include "host/runtime/operators.h"

namespace qds {
namespace {

constexpr size_t kDescriptorSize = 11;
// Must equal the number of KeyKind enumerators, which index the tally, and the size of kinds_,
// which Build assigns from an array of this length.
constexpr size_t kKindCount = 7;
// Values sought that a seek memo holds beyond one per key.
constexpr size_t kMemoSlack = 64;

// A static value, so that KeyAt can return a reference for a position that has no entry.
const Usual& Nil() {
  static const Usual nil;
  return nil;
}

}  // namespace

// Long and Float share one kind, so a list holding 3 and 3.5 still counts as uniform.
KeyKind KindOfKey(const Usual& key) noexcept {
  switch (key.Type()) {
    case UType::Nil: return KeyKind::kNil;
    case UType::Long:
    case UType::Float: return KeyKind::kNumber;
    case UType::Date: return KeyKind::kDate;
    case UType::String: return KeyKind::kString;
    case UType::Logic: return KeyKind::kLogic;
    case UType::Symbol: return KeyKind::kSymbol;
    default: return KeyKind::kOther;
  }
}

// ---- OrderKeys ----

const ClassDescriptor& OrderKeys::ClassInfo() {
  // Never made by name: the server creates its key lists itself.
  static ClassDescriptor* cls = new ClassDescriptor("qOrderKeys", &ObjectClass(), nullptr);
  return *cls;
}

OrderKeys::OrderKeys(bool descending) : Object(ClassInfo()), list_(descending) {}

void OrderKeys::Count(const Usual& key, int delta) noexcept {
  size_t& n = kinds_[static_cast<size_t>(KindOfKey(key))];
  // The tally is unsigned, so a decrement stops at zero instead of wrapping.
  n = delta > 0 ? n + 1 : (n > 0 ? n - 1 : 0);
}

bool OrderKeys::Insert(const Usual& key, uint32_t recno) {
  // Erase drops the cursor and the memo even when the record has no entry, so the insertion needs
  // no Changed of its own. If the list then refuses the key, the record is left without an entry.
  Erase(recno);
  const bool inserted = list_.Insert(key, recno);
  if (inserted) Count(key, +1);
  return inserted;
}

bool OrderKeys::InsertsQuietly(const Usual& key) const noexcept {
  if (list_.Count() == 0) return true;
  const KeyKind kind = KindOfKey(key);
  return kind != KeyKind::kOther && kind == UniformKind();
}

bool OrderKeys::Erase(uint32_t recno) {
  Changed();
  Usual old;
  if (!list_.Erase(recno, &old)) return false;
  Count(old, -1);
  return true;
}

bool OrderKeys::KeepEqualKey(uint32_t recno, const Usual& key) {
  // With every key of the list of this one kind, no comparison on the way of
  // a removal and insertion could have failed. The cursor stays valid: no
  // entry moves.
  const KeyKind kind = KindOfKey(key);
  return kind != KeyKind::kOther && kind == UniformKind() && list_.ReplaceEqualKey(recno, key);
}

bool OrderKeys::Build(std::vector<KeyEntry> entries) {
  Changed();
  // Counted into a local before the entries are moved away; kinds_ takes the new tally only once
  // the list has accepted them.
  std::array<size_t, kKindCount> kinds{};
  for (const KeyEntry& e : entries) ++kinds[static_cast<size_t>(KindOfKey(e.key))];
  if (!list_.Build(std::move(entries))) return false;
  kinds_ = kinds;
  return true;
}

bool OrderKeys::ShiftRecordsFrom(uint32_t from, int delta) {
  Changed();
  return list_.ShiftRecordsFrom(from, delta);
}

void OrderKeys::Clear() noexcept {
  Changed();
  list_.Clear();
  kinds_.fill(0);
}

// Callers check that `pos` lies in 1..Count() first. With the cursor on 7, a request for 8 or 6 is
// a single step, while 20 descends the tree again. The result refers to the shared cursor, so the
// next read may move it.
const KeyList::Cursor& OrderKeys::CursorAt(size_t pos) const {
  if (cursorSet_) {
    const size_t at = cursor_.Position();
    if (at == pos) return cursor_;
    if (at + 1 == pos) {
      cursor_.Next();
      return cursor_;
    }
    if (pos + 1 == at) {
      cursor_.Prev();
      return cursor_;
    }
  }
  cursor_ = list_.At(pos);
  cursorSet_ = true;
  return cursor_;
}

uint32_t OrderKeys::RecNoAt(size_t pos) const {
  if (pos < 1 || pos > list_.Count()) return 0;
  return CursorAt(pos).RecNo();
}

size_t OrderKeys::RecNosAfter(size_t pos, int64_t direction, std::span<uint32_t> out) const {
  if (pos < 1 || pos > list_.Count()) return 0;
  return CursorAt(pos).RecNosAhead(direction, out);
}

const Usual& OrderKeys::KeyAt(size_t pos) const {
  if (pos < 1 || pos > list_.Count()) return Nil();
  return CursorAt(pos).Key();
}

OrderKeys::SeekStop OrderKeys::NextSeekStop(size_t from, const Usual& value, bool exact) const {
  // SeekStopAt starts from position 1 at the latest.
  const size_t start = std::max<size_t>(from, 1);
  // The memo is looked up with the clamped start, so `from` 0 and 1 share a stop. A hit also puts
  // the cursor on the stop, just as a fresh search does.
  if (const SeekMemo::Stop* known = memo_.Find(value, start, exact)) {
    cursor_ = known->at;
    cursorSet_ = true;
    return {cursor_.Position(), known->test};
  }
  cursor_ = list_.SeekStopAt(start, value, exact);
  cursorSet_ = true;
  // A cursor past the last entry has no key to test, hence the check before TestForSeek.
  const SeekTest test = cursor_.Valid() ? list_.TestForSeek(cursor_, value, exact) : SeekTest::kBeyond;
  memo_.Remember(value, start, exact, {cursor_, test}, list_.Count() + kMemoSlack);
  return {cursor_.Position(), test};
}

SeekTest OrderKeys::TestForSeek(size_t pos, const Usual& value, bool exact) const {
  if (pos < 1 || pos > list_.Count()) return list_.TestForSeek(Nil(), value, exact);
  return list_.TestForSeek(CursorAt(pos), value, exact);
}

KeyKind OrderKeys::UniformKind() const noexcept {
  const size_t count = list_.Count();
  if (count == 0) return KeyKind::kOther;
  // A tally equal to the total means that all the others are zero. Five numbers give kNumber; four
  // numbers and a date match no tally and give kOther. A list of NIL keys also gives kOther.
  for (size_t k = 0; k < kKindCount; ++k) {
    if (kinds_[k] != count) continue;
    const auto kind = static_cast<KeyKind>(k);
    return kind == KeyKind::kNil ? KeyKind::kOther : kind;
  }
  return KeyKind::kOther;
}

// ---- Order ----

Order::Order(const Usual& descriptor) {
  Array* d = descriptor.AsArray();
  // The size is checked before element 8 is read, and the class before the cast below. Both
  // references are set only at the end, so a rejected descriptor leaves the view invalid.
  if (!d || d->Size() != kDescriptorSize) return;
  Object* keys = d->items[7].AsObject();
  if (!keys || &keys->Class() != &OrderKeys::ClassInfo()) return;
  d_ = Ref<Array>(d);
  keys_ = Ref<OrderKeys>(static_cast<OrderKeys*>(keys));
}

Ref<Array> Order::NewDescriptor(const Usual& cKeyExpression, const Usual& bKeyBlock, const Usual& cForExpression,
                                const Usual& bForBlock, bool lDescending) {
  // The direction goes into element 5 and into the key list; Descending() reads the list's copy.
  return NewArray({cKeyExpression, bKeyBlock, cForExpression, bForBlock, Usual(lDescending), Usual(0), Usual(0),
                   Usual(Ref<Object>(MakeRef<OrderKeys>(lDescending))), Usual(""), Usual(), Usual()});
}

bool Order::HasFor() const noexcept { return !IsEmpty(ForBlock()); }

int64_t Order::KeyPosition() const noexcept {
  const Usual& p = d_->items[5];
  // A float position is cut toward zero, 3.7 giving 3; a value that is not numeric reads as 0.
  return p.IsLong() ? p.AsLong() : (p.IsNumeric() ? static_cast<int64_t>(p.AsDouble()) : 0);
}

void Order::SetKeyPosition(int64_t pos) const noexcept { d_->items[5] = Usual::Integer(pos); }

bool Order::BeforeTop(const Usual& key) const {
  if (!HasTopScope()) return false;
  const Usual top = TopScope();
  // The scope value itself is inside the scope. With top scope 10, ascending, key 5 lies before it
  // and key 10 does not; descending, key 12 does.
  return (Descending() ? OpGreater(key, top) : OpGreater(top, key)).AsLogic();
}

bool Order::AfterBottom(const Usual& key) const {
  if (!HasBottomScope()) return false;
  const Usual bottom = BottomScope();
  return (Descending() ? OpGreater(bottom, key) : OpGreater(key, bottom)).AsLogic();
}

void Order::StoreCount() const noexcept { d_->items[6] = Usual::Integer(static_cast<int64_t>(keys_->Count())); }

bool Order::Insert(const Usual& key, uint32_t recno) const {
  const bool inserted = keys_->Insert(key, recno);
  // Stored after a refusal too, because the record's former entry may already have been removed.
  StoreCount();
  return inserted;
}

bool Order::Erase(uint32_t recno) const {
  const bool erased = keys_->Erase(recno);
  StoreCount();
  return erased;
}

bool Order::Build(std::vector<KeyEntry> entries) const {
  const bool built = keys_->Build(std::move(entries));
  StoreCount();
  return built;
}

bool Order::ShiftRecordsFrom(uint32_t from, int delta) const { return keys_->ShiftRecordsFrom(from, delta); }

}  // namespace qds

QDS_REGISTRATION_ANCHOR(order);
