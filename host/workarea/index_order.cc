/*
 * Implements the cursor moves of an order on top of a layout's LowerBound, StepForward and
 * StepBack. A move opens a ReadScope, works, and stamps the cursor last, because opening the scope
 * can itself advance the stamp. A cursor with an outdated stamp is first searched for by its
 * entry.
 */
#include "host/workarea/index_order.h"

#include <cstring>

#include "host/runtime/error.h"
#include "host/workarea/storage_error.h"

namespace qds {
namespace {

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

int IndexOrder::Compare(const uint8_t* key, uint32_t recno, const Target& target) const noexcept {
  int c = target.key.empty() ? 0 : std::memcmp(key, target.key.data(), target.key.size());
  if (c != 0) return Spec().descending ? -c : c;
  // With tie -1 the matching entries count as after the target, so LowerBound stops on the first
  // of them; with +1 they count as before it and the search runs past the last. An empty key
  // matches every entry, which is how First and Last aim at the ends.
  if (target.tie != 0) return -target.tie;
  return recno < target.recno ? -1 : recno > target.recno ? 1 : 0;
}

int IndexOrder::CompareEntries(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb) const noexcept {
  int c = std::memcmp(a, b, KeyLength());
  if (c != 0) return Spec().descending ? -c : c;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

bool IndexOrder::Matches(const IndexCursor& cursor, std::string_view prefix) const noexcept {
  return cursor.valid && cursor.key.compare(0, prefix.size(), prefix) == 0;
}

bool IndexOrder::Seek(IndexCursor& cursor, std::string_view prefix, bool last) {
  ReadScope scope(*this);
  prefix = prefix.substr(0, KeyLength());
  LowerBound(Target{prefix, 0, last ? 1 : -1}, cursor);
  if (last) StepBack(cursor);
  cursor.stamp = Stamp();
  return Matches(cursor, prefix);
}

bool IndexOrder::First(IndexCursor& cursor) {
  ReadScope scope(*this);
  LowerBound(Target{{}, 0, -1}, cursor);
  cursor.stamp = Stamp();
  return cursor.valid;
}

bool IndexOrder::Last(IndexCursor& cursor) {
  ReadScope scope(*this);
  LowerBound(Target{{}, 0, 1}, cursor);
  StepBack(cursor);
  cursor.stamp = Stamp();
  return cursor.valid;
}

bool IndexOrder::Locate(IndexCursor& cursor, const Target& target) {
  LowerBound(target, cursor);
  return cursor.valid && Compare(Bytes(cursor.key), cursor.recno, target) == 0;
}

bool IndexOrder::Next(IndexCursor& cursor) {
  if (!cursor.valid) {
    if (cursor.end == 1) return false;
    return First(cursor);
  }
  ReadScope scope(*this);
  // Copied because Target only views its key, while LowerBound overwrites cursor.key.
  std::string fromKey = cursor.key;
  uint32_t fromRecno = cursor.recno;
  if (cursor.stamp != Stamp()) {
    // If the entry is gone, Locate already stands on the one that followed it, and another step
    // would skip that one.
    if (Locate(cursor, Target{fromKey, fromRecno, 0})) StepForward(cursor);
  } else {
    StepForward(cursor);
  }
  cursor.stamp = Stamp();
  CheckStep(cursor, fromKey, fromRecno, true);
  return cursor.valid;
}

bool IndexOrder::Previous(IndexCursor& cursor) {
  if (!cursor.valid) {
    if (cursor.end == -1) return false;
    return Last(cursor);
  }
  ReadScope scope(*this);
  std::string fromKey = cursor.key;
  uint32_t fromRecno = cursor.recno;
  // Found or not, the cursor ends at or just after the old place, so one step back is right in
  // both cases.
  if (cursor.stamp != Stamp()) Locate(cursor, Target{fromKey, fromRecno, 0});
  StepBack(cursor);
  cursor.stamp = Stamp();
  CheckStep(cursor, fromKey, fromRecno, false);
  return cursor.valid;
}

void IndexOrder::CheckStep(const IndexCursor& cursor, const std::string& fromKey, uint32_t fromRecno,
                           bool forward) const {
  if (!cursor.valid) return;
  int c = CompareEntries(Bytes(cursor.key), cursor.recno, Bytes(fromKey), fromRecno);
  if (forward ? c > 0 : c < 0) return;
  throw StorageError(EG_CORRUPTION, 0, "index order " + Spec().name + ": entries out of order (the tree is damaged)");
}

}  // namespace qds
