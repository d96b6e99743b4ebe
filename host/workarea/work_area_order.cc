/*
 * Makes, opens and walks the orders of a work area. Create and OpenFile settle an order's blocks
 * and key type first, since Encode relies on the type to turn any value, from a record, a seek or
 * a scope, into comparable key bytes. Navigation shares one cursor: a step finds the record's
 * entry, moves in the index and passes through Answer, which applies the scopes. A rebuild with
 * gathered keys calls BeginBuild, then BuildKey for the records, then EndBuild, which writes what
 * is left. While damage_ is set, reading raises an error and key upkeep does nothing.
 */
#include "host/workarea/work_area_order.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/string_functions.h"
#include "host/workarea/index_key.h"

namespace qds {
namespace {

// Numeric keys of an expression that is not a bare numeric field get this
// width and these decimals in the NTX layout.
constexpr int kNumberLength = 16;
constexpr int kNumberDecimals = 4;

// The most memory the keys of a build hold before they are written.
constexpr size_t kBuildBytes = 64 * 1024 * 1024;

// Compiles `text` into a block; a text that does not compile is a StorageError.
Usual CompileText(const std::string& text, const char* what) {
  Ref<CodeBlock> block;
  Usual recovered;
  // A failed Recover and a null block end in the same StorageError, which names the text, so
  // callers have one kind of error to handle.
  if (!Recover([&] { block = CompileExpression(text); }, &recovered) || !block)
    throw StorageError(EG_SYNTAX, 0, std::string("the ") + what + " " + text + " does not compile");
  return Usual(Ref<Object>(block));
}

// An index file is opened or created in the same sharing and read-only mode as its work area.
IndexOpenOptions OptionsOf(const WorkArea& area) {
  IndexOpenOptions options;
  options.shared = area.Shared();
  options.readOnly = area.ReadOnly();
  return options;
}

}  // namespace

// index_ reads the member ntx_, not the parameter, which has been moved from by then; this relies
// on ntx_ being declared before index_. With both pointers null, as for the probe in Create,
// index_ is null and no method that reads it may be called.
IndexedOrder::IndexedOrder(Key, WorkArea& area, IndexLayout layout, std::string path, std::shared_ptr<CdxFile> bag,
                           std::unique_ptr<NtxIndex> ntx, IndexOrder* index)
    : area_(area),
      layout_(layout),
      path_(std::move(path)),
      bag_(std::move(bag)),
      ntx_(std::move(ntx)),
      index_(ntx_ ? ntx_.get() : index) {}

// A block that is handed in wins over its text, yet the text is kept either way. A blank FOR text
// leaves forBlock_ NIL, which BufferHolds takes to mean that the record belongs to the order.
void IndexedOrder::Compile(std::string keyText, Usual keyBlock, std::string forText, Usual forBlock) {
  keyText_ = std::move(keyText);
  forText_ = std::move(forText);
  keyBlock_ = keyBlock.IsNil() ? CompileText(keyText_, "key expression") : std::move(keyBlock);
  if (!forBlock.IsNil()) {
    forBlock_ = std::move(forBlock);
  } else if (!AllTrimView(forText_).empty()) {
    forBlock_ = CompileText(forText_, "FOR condition");
  }
}

std::unique_ptr<IndexedOrder> IndexedOrder::Create(WorkArea& area, IndexLayout layout, const std::string& path,
                                                   std::shared_ptr<CdxFile> bag, const OrderDefinition& definition) {
  // The file keeps the texts, from which the order is compiled when opened again.
  if (AllTrimView(definition.keyExpr).empty()) throw StorageError(EG_ARG, 0, "an order needs a key expression");
  if (!definition.keyBlock.IsNil() && !IsEvaluable(definition.keyBlock))
    throw StorageError(EG_ARG, 0, "the key block is not a block");
  // The key's type and width from its value on a blank record.
  IndexedOrder probe(Key(), area, layout, path, nullptr, nullptr, nullptr);
  // The key is compiled and tried before an index file is created or a tag replaced, so a bad
  // expression raises its error while the old index is still in place.
  probe.Compile(definition.keyExpr, definition.keyBlock, definition.forExpr, definition.forBlock);
  const Usual sample = area.EvalOnBlank(probe.keyBlock_);
  OrderSpec spec;
  spec.name = definition.name;
  spec.keyExpr = definition.keyExpr;
  spec.forExpr = definition.forExpr;
  spec.unique = definition.unique;
  spec.descending = definition.descending;
  if (sample.IsString()) {
    spec.keyType = 'C';
    // Limited before the cast, because a plain cast would wrap: a length of 70000 would become
    // 4464 instead of staying at the top of the range, 65535.
    spec.keyLength = static_cast<uint16_t>(std::min<size_t>(sample.StringLength(), 0xFFFF));
    if (spec.keyLength == 0) throw StorageError(EG_ARG, 0, "the key " + definition.keyExpr + " is empty");
  } else if (sample.IsNumeric()) {
    spec.keyType = 'N';
    if (layout == IndexLayout::kCdx) {
      spec.keyLength = 8;
    } else {
      // FieldPos counts from 1 and gives 0 when the text is not a field name, hence pos - 1 below.
      // A bare numeric field of length 10 with 2 decimals gives a key of 10 and 2; an expression
      // such as that field times 2 gets 16 and 4.
      const uint32_t pos = area.FieldPos(AllTrimView(definition.keyExpr));
      const bool field = pos != 0 && area.Table().Fields()[pos - 1].type == 'N';
      spec.keyLength = field ? area.Table().Fields()[pos - 1].length : kNumberLength;
      spec.keyDecimals = field ? area.Table().Fields()[pos - 1].decimals : kNumberDecimals;
      if (spec.keyDecimals >= spec.keyLength - 1) spec.keyDecimals = static_cast<uint16_t>(spec.keyLength - 2);
    }
  } else if (sample.IsDate()) {
    spec.keyType = 'D';
    spec.keyLength = 8;
  } else if (sample.IsLogic()) {
    spec.keyType = 'L';
    spec.keyLength = 1;
  } else {
    throw StorageError(
        EG_DATATYPE, 0,
        "the key " + definition.keyExpr + " has type " + std::string(1, ValTypeLetter(sample)) + ", not C N D or L");
  }
  std::unique_ptr<IndexedOrder> order;
  if (layout == IndexLayout::kNtx) {
    order = std::make_unique<IndexedOrder>(Key(), area, layout, path, nullptr,
                                           NtxIndex::Create(path, spec, OptionsOf(area)), nullptr);
  } else {
    if (!bag) bag = CdxFile::Create(path, OptionsOf(area));
    if (bag->Tag(spec.name)) bag->DeleteTag(spec.name);
    CdxTag& tag = bag->AddTag(spec);
    order = std::make_unique<IndexedOrder>(Key(), area, layout, path, bag, nullptr, &tag);
  }
  // The blocks tried on the blank record are taken over, not compiled again. keyType_ has to be
  // set too, or Encode would treat the keys as strings, its default.
  order->keyText_ = probe.keyText_;
  order->forText_ = probe.forText_;
  order->keyBlock_ = probe.keyBlock_;
  order->forBlock_ = probe.forBlock_;
  order->keyType_ = spec.keyType;
  return order;
}

std::vector<std::unique_ptr<IndexedOrder>> IndexedOrder::OpenFile(WorkArea& area, IndexLayout layout,
                                                                  const std::string& path,
                                                                  std::shared_ptr<CdxFile> bag) {
  std::vector<std::unique_ptr<IndexedOrder>> orders;
  if (layout == IndexLayout::kNtx) {
    auto ntx = NtxIndex::Open(path, OptionsOf(area));
    orders.push_back(std::make_unique<IndexedOrder>(Key(), area, layout, path, nullptr, std::move(ntx), nullptr));
  } else {
    if (!bag) bag = CdxFile::Open(path, OptionsOf(area));
    for (const std::string& name : bag->TagNames()) {
      CdxTag* tag = bag->Tag(name);
      if (tag) orders.push_back(std::make_unique<IndexedOrder>(Key(), area, layout, path, bag, nullptr, tag));
    }
  }
  for (auto& order : orders) {
    const OrderSpec& spec = order->index_->Spec();
    order->Compile(spec.keyExpr, Usual(), spec.forExpr, Usual());
    order->keyType_ = spec.keyType;
    // An NTX header keeps no key type, nor does the header of a CDX tag
    // written by another program: the key's value on a blank record tells.
    auto* tag = layout == IndexLayout::kCdx ? static_cast<CdxTag*>(order->index_) : nullptr;
    // tag is null for an NTX order, so the first test alone sends it to the blank record and
    // KeyTypeStored is asked of CDX tags only.
    if (!tag || !tag->KeyTypeStored()) {
      const Usual sample = area.EvalOnBlank(order->keyBlock_);
      order->keyType_ = sample.IsNumeric() ? 'N' : sample.IsDate() ? 'D' : sample.IsLogic() ? 'L' : 'C';
      if (tag) tag->SetKeyType(order->keyType_);
    }
    // Reaching both ends tests the tree without reading all of it. Corruption is noted in this
    // order alone, so the other tags of the file still open; a different error ends the whole
    // call.
    try {
      IndexCursor probe;
      order->index_->First(probe);
      order->index_->Last(probe);
    } catch (const StorageError& e) {
      if (e.genCode != EG_CORRUPTION) throw;
      order->damage_ = e.what();
    }
  }
  return orders;
}

// ---- Keys ----

std::string IndexedOrder::Encode(const Usual& value, bool prefix, bool exact) const {
  // mismatch throws in every case, so the conversion after each type test sees only a value of the
  // right type, and the return at the end is never reached.
  const OrderSpec& spec = index_->Spec();
  auto mismatch = [&] {
    throw StorageError(EG_DATATYPE, 0,
                       "a value of type " + std::string(1, ValTypeLetter(value)) + " for the order " + spec.name +
                           " of type " + std::string(1, keyType_));
  };
  const bool cdx = layout_ == IndexLayout::kCdx;
  switch (keyType_) {
    case 'C': {
      if (!value.IsString()) mismatch();
      // With a key width of 10, a seek for "SMI" stays three bytes long and matches "SMITH". With
      // exact it goes on to StringKey and takes the full width, so only the whole key matches.
      if (prefix && !exact && value.StringLength() < spec.keyLength) return value.ToStdString();
      return StringKey(value.AsString(), spec.keyLength);
    }
    case 'N':
      if (!value.IsNumeric()) mismatch();
      return cdx ? CdxNumberKey(value.AsDouble()) : NtxNumberKey(value.AsDouble(), spec.keyLength, spec.keyDecimals);
    case 'D':
      if (!value.IsDate()) mismatch();
      return cdx ? CdxDateKey(value.AsDate()) : NtxDateKey(value.AsDate());
    case 'L':
      if (!value.IsLogic()) mismatch();
      return LogicalKey(value.AsLogic());
    default: mismatch();
  }
  return {};
}

bool IndexedOrder::BufferHolds() {
  if (forBlock_.IsNil()) return true;
  const Usual holds = area_.EvalOnBuffer(forBlock_);
  // Only a logical false shuts a record out; a condition that yields NIL or a number keeps it in
  // the order.
  return !(holds.IsLogic() && !holds.AsLogic());
}

Usual IndexedOrder::BufferKeyValue() { return BufferHolds() ? area_.EvalOnBuffer(keyBlock_) : Usual(); }

// The FOR condition comes first, so the key expression is not evaluated on a record that fails it.
// No value means no key, which differs from a blank key.
std::optional<std::string> IndexedOrder::BufferKey() {
  if (!BufferHolds()) return std::nullopt;
  return Encode(area_.EvalOnBuffer(keyBlock_), false, true);
}

void IndexedOrder::CheckUsable() const {
  if (!damage_.empty())
    throw StorageError(EG_CORRUPTION, 0, damage_ + " (the order " + Name() + " is open for a rebuild only)");
}

// A damaged order gets all its keys anew from the rebuild.
void IndexedOrder::InsertKey(std::string_view key, uint32_t recno) {
  if (damage_.empty()) index_->Insert(key, recno);
}
void IndexedOrder::DeleteKey(std::string_view key, uint32_t recno) {
  if (damage_.empty()) index_->Delete(key, recno);
}
void IndexedOrder::Flush() { index_->Flush(); }

void IndexedOrder::BeginBuild() { build_ = std::make_unique<IndexBulkBuild>(KeyLength(), Descending(), Unique()); }

void IndexedOrder::BuildKey(std::string_view key, uint32_t recno) {
  // Outside a build the key goes straight into the index.
  if (!build_) return InsertKey(key, recno);
  build_->Add(key, recno);
  // Tested after the key is added, so a batch may pass the limit by one key.
  if (build_->Bytes() >= kBuildBytes) WriteBuild();
}

void IndexedOrder::EndBuild() {
  if (build_) WriteBuild();
  // Dropping the build sends later BuildKey calls back to plain inserts.
  build_.reset();
}

void IndexedOrder::WriteBuild() {
  // BulkLoad is given sorted keys, and the batch is emptied afterwards so that the next one does
  // not load them again.
  build_->Sort();
  index_->BulkLoad(*build_);
  build_->Clear();
}

// An NTX file is made anew; a CDX tag is replaced, and when the file is
// damaged its pages are left unused rather than followed into the free list.
void IndexedOrder::Clear() {
  // The definition is copied, not referenced, because the index that holds it is destroyed below.
  // The cursor is reset since it belongs to the old entries.
  const OrderSpec spec = index_->Spec();
  cursor_ = IndexCursor();
  if (layout_ == IndexLayout::kNtx) {
    // The old index object is released before a new file is made at the same path, and index_ must
    // then be pointed at the new one.
    ntx_.reset();
    ntx_ = NtxIndex::Create(path_, spec, OptionsOf(area_));
    index_ = ntx_.get();
  } else {
    bag_->DeleteTag(spec.name, damage_.empty() && bag_->Verify().empty());
    index_ = &bag_->AddTag(spec);
  }
  damage_.clear();
}

// ---- Scopes ----

bool IndexedOrder::InTop(std::string_view key) const noexcept {
  // Only the bytes both sides have are compared, so a scope works as a prefix: with the top at
  // "B", the key "BAKER" compares equal and is inside, while "ADAMS" is not. A descending order
  // turns the test round.
  if (top_.empty()) return true;
  const int c = std::memcmp(key.data(), top_.data(), std::min(key.size(), top_.size()));
  return Descending() ? c <= 0 : c >= 0;
}

bool IndexedOrder::InBottom(std::string_view key) const noexcept {
  if (bottom_.empty()) return true;
  const int c = std::memcmp(key.data(), bottom_.data(), std::min(key.size(), bottom_.size()));
  return Descending() ? c >= 0 : c <= 0;
}

void IndexedOrder::SetScope(bool bottom, const Usual& value) {
  // Encoding comes before either member changes, so a value of the wrong type raises its error and
  // leaves the old scope whole. An empty string encodes to no bytes and therefore sets no limit.
  std::string encoded = value.IsNil() ? std::string() : Encode(value, true, false);
  (bottom ? bottom_ : top_) = std::move(encoded);
  (bottom ? bottomValue_ : topValue_) = value;
}

// The index knows nothing of scopes, so each step is judged here after it is made. The cursor
// stays where it landed even when the answer is 0.
uint32_t IndexedOrder::Answer(bool moved) {
  if (!moved || !cursor_.Valid()) return 0;
  if (!InTop(cursor_.Key()) || !InBottom(cursor_.Key())) return 0;
  return cursor_.RecNo();
}

// ---- Navigation ----

uint32_t IndexedOrder::First() {
  CheckUsable();
  if (top_.empty()) return Answer(index_->First(cursor_));
  // The seek may land beyond the bottom scope: with both scopes at "M" and the keys "ADAMS" and
  // "NASH", it stops on "NASH" and Answer gives 0.
  index_->Seek(cursor_, top_, false);
  return Answer(cursor_.Valid());
}

uint32_t IndexedOrder::Last() {
  CheckUsable();
  if (bottom_.empty()) return Answer(index_->Last(cursor_));
  // Seeking with last set lands on the final entry the bottom prefix covers, so a bottom of "B"
  // includes "BYRD".
  index_->Seek(cursor_, bottom_, true);
  return Answer(cursor_.Valid());
}

void IndexedOrder::LowerBound(std::string_view key, uint32_t recno) {
  // Entries with equal keys are passed until the record number is reached. If records 3, 7 and 9
  // share the key, 7 stops on its own entry and 8 stops on that of 9.
  index_->Seek(cursor_, key, false);
  while (cursor_.Valid() && cursor_.Key() == key && cursor_.RecNo() < recno) index_->Next(cursor_);
}

IndexedOrder::Place IndexedOrder::FindRecord(uint32_t recno) {
  // In exclusive use every change of a record reaches the order: a cursor on
  // the record's entry in an order unchanged since stands on its key, unless
  // the buffer holds a change not written yet. Spares computing the key.
  if (cursor_.RecNo() == recno && !area_.Shared() && index_->Placed(cursor_) &&
      !(recno == area_.RecNo() && area_.BufferChanged()))
    return Place::kOn;
  const std::optional<std::string> key = area_.RecordKey(*this, recno);
  if (!key) return Place::kNoKey;
  // Key and record must both agree before the cursor is reused, since a record whose key has
  // changed may have left it on the old entry.
  if (!(cursor_.Valid() && cursor_.RecNo() == recno && cursor_.Key() == *key)) LowerBound(*key, recno);
  // kAfter also covers a cursor that ran past the last entry, so callers must test Valid before
  // reading it.
  return cursor_.Valid() && cursor_.RecNo() == recno ? Place::kOn : Place::kAfter;
}

uint32_t IndexedOrder::Next(uint32_t recno) {
  CheckUsable();
  switch (FindRecord(recno)) {
    case Place::kOn: return Answer(index_->Next(cursor_));
    case Place::kAfter:  // a record without its entry: the entry that follows its key
      return Answer(cursor_.Valid());
    case Place::kNoKey: break;
  }
  return 0;
}

uint32_t IndexedOrder::Prior(uint32_t recno) {
  CheckUsable();
  if (FindRecord(recno) == Place::kNoKey) return 0;
  // One step back serves both places: if record 8 lacks its entry and the cursor stands on that of
  // 9, the entry before it is also the one before 8.
  return Answer(index_->Previous(cursor_));
}

// ---- Seek ----

std::string IndexedOrder::SeekKey(const Usual& value, bool exact) const { return Encode(value, true, exact); }

uint32_t IndexedOrder::Seek(std::string_view prefix, bool last) {
  CheckUsable();
  // A key outside the scopes seeks the nearest end of them.
  if (!last && !InTop(prefix)) {
    prefix = top_;
  } else if (last && !InBottom(prefix)) {
    prefix = bottom_;
  }
  // The entry found need not begin with the value sought: with the top at "C", a seek for "A"
  // starts from "C". CursorMatches, given the original prefix, tells whether it was a hit.
  index_->Seek(cursor_, prefix, last);
  return Answer(cursor_.Valid());
}

bool IndexedOrder::CursorMatches(std::string_view prefix) const noexcept {
  // A key shorter than the prefix does not match, and an empty prefix matches any valid cursor.
  return cursor_.Valid() && cursor_.Key().substr(0, prefix.size()) == prefix;
}

// ---- Counting ----

uint64_t IndexedOrder::VisibleKeyCount() {
  CheckUsable();
  // With no scope and no hidden records the index's own count serves; otherwise the entries in
  // scope are visited and their records tested one by one.
  if (!area_.Hides() && !Scoped()) return index_->KeyCount();
  uint64_t count = 0;
  IndexCursor walk;
  bool on = top_.empty() ? index_->First(walk) : (index_->Seek(walk, top_, false), walk.Valid());
  // Keys come in order, so the first one past the bottom scope ends the walk.
  for (; on && InBottom(walk.Key()); on = index_->Next(walk))
    if (InTop(walk.Key()) && area_.RecordVisible(walk.RecNo())) ++count;
  return count;
}

uint64_t IndexedOrder::VisibleKeyNo(uint32_t recno) {
  CheckUsable();
  if (FindRecord(recno) != Place::kOn) return 0;
  if (!InTop(cursor_.Key()) || !InBottom(cursor_.Key())) return 0;
  if (!area_.Hides() && !Scoped()) return index_->KeyPosition(cursor_);
  if (!area_.RecordVisible(recno)) return 0;
  uint64_t position = 0;
  // A separate cursor walks, because cursor_ marks the entry to be reached. The loop needs no test
  // of the bottom scope, as that entry is already known to lie inside it.
  IndexCursor walk;
  bool on = top_.empty() ? index_->First(walk) : (index_->Seek(walk, top_, false), walk.Valid());
  for (; on; on = index_->Next(walk)) {
    if (area_.RecordVisible(walk.RecNo())) ++position;
    if (walk.RecNo() == recno && walk.Key() == cursor_.Key()) return position;
  }
  return 0;
}

uint32_t IndexedOrder::VisibleRecordAt(uint64_t position) {
  CheckUsable();
  // Zero is turned away first because position is unsigned and counting down from it would wrap.
  // For position 2, the first visible record lowers it to 1 and the second to 0, which is the
  // answer; hidden records do not count.
  if (position == 0) return 0;
  IndexCursor walk;
  bool on = top_.empty() ? index_->First(walk) : (index_->Seek(walk, top_, false), walk.Valid());
  for (; on && InBottom(walk.Key()); on = index_->Next(walk))
    if (area_.RecordVisible(walk.RecNo()) && --position == 0) return walk.RecNo();
  return 0;
}

// ---- Checking ----

std::vector<std::string> IndexedOrder::Verify() {
  const std::string& name = Name();
  std::vector<std::string> problems;
  if (!damage_.empty()) return {"order " + name + ": " + damage_};
  for (const std::string& p : index_->Verify()) problems.push_back("order " + name + ": " + p);
  // The checks below walk the entries, which makes sense only when the page structure is sound.
  if (!problems.empty()) return problems;
  auto problem = [&](const std::string& text) { problems.push_back("order " + name + ": " + text); };
  // The entries, by record.
  const uint32_t count = area_.LastRec();
  // One slot more than there are records, so a record number is its own index and slot 0 stays
  // unused.
  std::vector<std::string> keyOf(count + 1);
  std::vector<uint8_t> seen(count + 1, 0);
  std::set<std::string> keys;
  IndexCursor walk;
  for (bool on = index_->First(walk); on; on = index_->Next(walk)) {
    const uint32_t recno = walk.RecNo();
    if (recno == 0 || recno > count) {
      problem("an entry for record " + std::to_string(recno) + ", beyond the table's " + std::to_string(count));
      // Skipping the entry keeps its record number from indexing beyond the vectors.
      continue;
    }
    if (seen[recno]++ != 0) {
      problem("record " + std::to_string(recno) + " has more than one entry");
      continue;
    }
    keyOf[recno] = walk.key;
    keys.insert(walk.key);
  }
  for (uint32_t recno = 1; recno <= count; ++recno) {
    const std::optional<std::string> key = area_.RecordKey(*this, recno);
    const std::string where = "record " + std::to_string(recno);
    if (!key) {
      if (seen[recno]) problem(where + " has an entry but its FOR condition fails");
    } else if (!seen[recno]) {
      // In a unique order a record may lack an entry when another holds its key: if records 2 and
      // 5 are both "SMITH" and only 2 is entered, 5 is not reported.
      if (!Unique() || keys.count(*key) == 0) problem(where + " has no entry");
    } else if (keyOf[recno] != *key) {
      problem(where + " has the entry \"" + keyOf[recno] + "\" but its key is \"" + *key + "\"");
    }
  }
  return problems;
}

}  // namespace qds
