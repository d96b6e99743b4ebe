// PropertyList: lookup, replacement and removal of {name, value} pairs.
#include "arrayserver/property_list.h"

#include "arrayserver/qascan.h"
#include "host/runtime/symbol.h"
#include "host/runtime/type_functions.h"

namespace qds {

// Elements that are not arrays, or are empty, are passed over. The stored name stands on the left
// of `=`, which matters for strings, where the left side may be longer than the right.
int32_t PropertyList::Find(const Usual& name) const {
  return qAScanIf(Usual(pairs_), [&name](const Usual& pair) {
    const Array* p = pair.AsArray();
    return p && p->Size() >= 1 && Equals(p->items[0], name);
  });
}

Usual PropertyList::Get(const Usual& name, const Usual& uDefault) const {
  const int32_t pos = Find(name);
  if (pos == 0) return uDefault;
  const Array* pair = pairs_->items[static_cast<size_t>(pos) - 1].AsArray();
  // A pair without a value gives NIL, not uDefault, because the name was found.
  return pair->Size() >= 2 ? pair->items[1] : Usual();
}

bool PropertyList::Put(const Usual& name, const Usual& value) {
  if (!pairs_) pairs_ = NewArray();
  const int32_t pos = Find(name);
  if (pos == 0) {
    pairs_->items.push_back(Usual(NewArray({name, value})));
    return true;
  }
  Array* pair = pairs_->items[static_cast<size_t>(pos) - 1].AsArray();
  // A pair holding only its name is grown first, so that the value has a slot.
  if (pair->Size() < 2) pair->items.resize(2);
  pair->items[1] = value;
  return true;
}

bool PropertyList::Delete(const Usual& name) {
  const int32_t pos = Find(name);
  if (pos == 0) return false;
  // Positions are 1-based: position 3 removes index 2.
  pairs_->items.erase(pairs_->items.begin() + (pos - 1));
  return true;
}

bool PropertyList::Exist(const Usual& name) const {
  return Find(name.IsString() ? Usual(Symbol(name.AsString())) : name) != 0;
}

}  // namespace qds
