// qArrayServer: child relations. A relation descriptor is the array
// {oChild, cRelationExpression, bRelationBlock, lCloseChild}; descriptors
// whose child is empty are passed over everywhere.
//
// The parent seeks each child in use with the value its relation block gives
// for the parent's record after every movement (__UpdateRelations), and tells
// every child NotifyRelationChange, which the child passes on to its own
// children: a chain of relations follows its top down to the last level. A
// selective child keeps a qDSSelection tied to this server's relation value.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "arrayserver/qdsselection.h"
#include "arrayserver/selection_steps.h"
#include "host/framework/info_kinds.h"
#include "host/framework/method_adapter.h"
#include "host/framework/relation_definition.h"
#include "host/macro/macro.h"
#include "host/macro/qcodeblock.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/operators.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {

using array_server::ElementAt;
using array_server::ElementRef;
using array_server::RelationSnapshot;

namespace {

const Symbol kAcceptSelectiveRelation("__AcceptSelectiveRelation");

// A selective child checks the record its seek reaches against the parent's
// value its selection holds, which the NotifyRelationChange after the seek
// would refresh too late: the seek for the parent's new record would land
// outside the old selection and leave the child at end of file. So the value
// is refreshed first, for array-server children selective on `parent`.
void RefreshSelection(const Usual& child, const Object* parent) {
  Object* o = child.AsObject();
  if (!o || !o->Class().IsKindOf(qArrayServer::ClassInfo())) return;
  selection_steps::RefreshFromParent(static_cast<qArrayServer*>(o)->oSelection, parent);
}

}  // namespace

void qArrayServer::RegisterRelationMessages(ClassDescriptor& c) {
  c.Method("__UpdateRelations", &Adapt<&qArrayServer::dd_UpdateRelations>);
  c.Method("ClearRelation", &Adapt<&qArrayServer::ClearRelation>,
           {"ClearRelation([uRelation])", "removes relations to child servers"});
  c.Access("Children", &Adapt<&qArrayServer::Children>);
  c.Method("SetRelation", &Adapt<&qArrayServer::SetRelation>,
           {"SetRelation(oChild, uRelation)", "keeps a child server on the record that matches the key"});
  c.Method(
      "SetSelectiveRelation", &Adapt<&qArrayServer::SetSelectiveRelation>,
      {"SetSelectiveRelation(oChild, uRelation)", "shows in the child server only the records of the current key"});
  c.Method("Relation", &Adapt<&qArrayServer::Relation>);
  c.Method("__AcceptSelectiveRelation", &Adapt<&qArrayServer::dd_AcceptSelectiveRelation>);
  c.Method("__NotifyBufferFlush", &Adapt<&qArrayServer::dd_NotifyBufferFlush>);
}

bool qArrayServer::SetRelation(const Usual& oChild, const Usual& uRelation, const Usual& cRelation,
                               const Usual& lCloseChild, const Usual& lSelective) {
  RelationDefinition relation;
  if (!MakeRelationDefinition(uRelation, cRelation, "SetRelation", &relation)) return false;
  const Usual& text = relation.text;
  const Usual& block = relation.block;
  // The field-list form has no text parameter: the later ones move up.
  const Usual& closeChild = relation.fieldList ? cRelation : lCloseChild;
  const Usual& selective = relation.fieldList ? lCloseChild : lSelective;
  std::vector<Symbol> fieldNames = std::move(relation.fieldNames);
  // A child that passes notices on to this server (as a child or a client
  // of its own) would close a cycle round which every notice and consent
  // request would travel for ever.
  if (oChild.AsObject() && NoticesReach(oChild.AsObject(), this)) {
    ArgError("SetRelation", 1, "a child that is neither this server nor passes notices on to it", Args(&oChild, 1));
    return false;
  }
  Ref<Object> keep(this);
  syncMemo_.clear();
  const Usual consent = SendWith(oChild, array_server::kSymNotify, NotifyIntentToMove);
  if (!IsTrue(consent)) return false;
  if (!aRelations) aRelations = NewArray();
  aRelations->items.push_back(Usual(NewArray({oChild, text, block, Usual(IsTrue(closeChild))})));
  nRelationCount = static_cast<uint32_t>(aRelations->Size());
  if (!fieldNames.empty()) fieldListBlocks_.push_back({block, std::move(fieldNames)});
  SendWith(oChild, array_server::kSymSeek, Eval(block, Self()));
  if (IsTrue(selective)) SendWith(oChild, kAcceptSelectiveRelation, Self(), Usual(), block);
  SendWith(oChild, array_server::kSymNotify, NotifyRelationChange);
  return true;
}

bool qArrayServer::SetSelectiveRelation(const Usual& oChild, const Usual& uRelation, const Usual& cRelation,
                                        const Usual& lCloseChild) {
  if (IsFieldListRelation(uRelation)) return SetRelation(oChild, uRelation, lCloseChild, Usual(true), Usual());
  return SetRelation(oChild, uRelation, cRelation, lCloseChild, Usual(true));
}

Usual qArrayServer::Relation(const Usual& uRelation) {
  if (!aRelations) return Usual("");
  const auto& items = aRelations->items;
  if (uRelation.IsNumeric()) {
    const int64_t number = ToInteger(uRelation);
    if (number < 1 || number > static_cast<int64_t>(items.size())) return Usual("");
    const Usual text = ElementAt(items[static_cast<size_t>(number - 1)], 2);
    return text.IsString() ? text : Usual("");
  }
  if (uRelation.IsObject() && uRelation.AsObject()) {
    for (const Usual& descriptor : items) {
      if (!Equals(ElementAt(descriptor, 1), uRelation)) continue;
      const Usual text = ElementAt(descriptor, 2);
      return text.IsString() ? text : Usual("");
    }
  }
  return Usual("");
}

Usual qArrayServer::dd_AcceptSelectiveRelation(const Usual& oParent, const Usual&, const Usual& uRelation) {
  const Usual keyText(DBOI_EXPRESSION);
  Usual key = OrderInfo(Args(&keyText, 1));
  if (IsEmpty(key)) {
    const Usual keyBlock(DBOI_SETCODEBLOCK);
    key = OrderInfo(Args(&keyBlock, 1));
  }
  // An earlier selection is replaced, not destroyed: whoever else holds it
  // keeps a working object.
  oSelection = Usual(NewSelection(Self(), key, oParent, uRelation));
  return Usual(true);
}

Usual qArrayServer::dd_NotifyBufferFlush() { return Self(); }

Usual qArrayServer::dd_UpdateRelations(const Usual& uMode) {
  if (!HasChildren()) return Usual(true);
  const bool isSymbol = uMode.IsSymbol();
  const bool relationChange = isSymbol && uMode.AsSymbol() == array_server::kSymNotifyRelationChange;
  const bool synchronize = isSymbol ? uMode.AsSymbol() == array_server::kSymSynchronize : IsEmpty(uMode);
  if (relationChange) {
    TellChildrenRelationChange();
  } else if (synchronize) {
    SyncChildren();
  }
  return Usual(true);
}

// An alone array-server child hears nothing: its Notify only counts the
// notice. Such children are told in the list itself; from the first child
// that may run code of the program's on, the walk goes over a snapshot of
// the list as it was when the walk began (unchanged until then).
void qArrayServer::TellChildrenRelationChange() {
  Ref<Object> keep(this);
  const Ref<Array> list = aRelations;
  size_t i = 0;
  for (; i < list->Size(); ++i) {
    const Usual& child = array_server::ElementRef(list->items[i], 1);
    if (IsEmpty(child)) continue;
    qArrayServer* server = array_server::AsArrayServer(child);
    if (!server || !server->IsAlone()) break;
    ++server->notifyGeneration_;
  }
  if (i == list->Size()) return;
  const RelationSnapshot relations(list, i);
  for (size_t j = 0; j < relations.Size(); ++j) {
    const Usual child = ElementAt(relations[j], 1);
    if (IsEmpty(child)) continue;
    if (qArrayServer* server = array_server::AsArrayServer(child)) {
      server->Notify(NotifyRelationChange);
    } else {
      SendWith(child, array_server::kSymNotify, NotifyRelationChange);
    }
  }
}

// Relations that sync quietly run no code of the program's, so the walk
// takes them from the list itself; from the first one that may run code on,
// it goes over a snapshot of the list as it was when the walk began.
void qArrayServer::SyncChildren() {
  Ref<Object> keep(this);
  quietSync_.valid = false;
  const bool phantom = nRecNo > nLastRec;
  const Ref<Array> list = aRelations;
  size_t i = 0;
  while (i < list->Size() && SyncQuietly(i, list->items[i], phantom)) ++i;
  if (i < list->Size()) {
    // A snapshot: a child repositioned may change this server's relations.
    const RelationSnapshot relations(list, i);
    for (size_t j = 0; j < relations.Size(); ++j) SyncRelation(i + j, relations[j], phantom);
    return;
  }
  // With a filter the worker goes on to evaluate it, which may touch the
  // children.
  if (!notifySync_ && !HasFilter()) quietSync_ = {true, notifyGeneration_, nRecNo, phantom};
}

bool qArrayServer::QuietSyncHolds() const noexcept {
  return quietSync_.valid && quietSync_.generation == notifyGeneration_ && quietSync_.recNo == nRecNo &&
         quietSync_.phantom == (nRecNo > nLastRec);
}

void qArrayServer::SyncRelation(size_t relation, const Usual& descriptor, bool phantom) {
  const Usual child = ElementAt(descriptor, 1);
  if (IsEmpty(child)) return;
  qArrayServer* server = array_server::AsArrayServer(child);
  if (!array_server::ChildReportsUsed(child)) return;
  if (server) {
    const Array* d = descriptor.AsArray();
    if (notifySync_ && SyncStillValid(relation, d, *server)) return;
    server->SuspendNotification();
    Usual key;
    bool quiet = false;
    if (!phantom && !FieldListValue(ElementAt(descriptor, 3), &key, &quiet))
      key = Eval(ElementAt(descriptor, 3), Self());
    RefreshSelection(child, this);
    if (phantom) {
      // On the phantom record every child goes to its own end of file.
      server->GoBottom();
      server->Skip(Usual(1));
    } else if (server->IsAlone() && !server->HasFilter()) {
      SeekAloneChild(*server, key);
    } else {
      server->Seek(key, Usual(), Usual());
    }
    server->ResetNotification();
    if (!notifySync_) RememberSync(relation, d, *server);
    return;
  }
  Send(child, array_server::kSymSuspendNotification, Args());
  if (phantom) {
    Send(child, array_server::kSymGoBottom, Args());
    SendWith(child, array_server::kSymSkip, 1);
  } else {
    SendWith(child, array_server::kSymSeek, Eval(ElementAt(descriptor, 3), Self()));
  }
  Send(child, array_server::kSymResetNotification, Args());
}

namespace {

// Key kinds whose comparisons with each other never raise.
bool ComparesQuietly(KeyKind kind) noexcept {
  return kind == KeyKind::kString || kind == KeyKind::kNumber || kind == KeyKind::kDate;
}

// Whether the child's seek for `key` compares only values that compare
// without error, so that it cannot fail: natural order (no search at all),
// an empty key list, or keys, scopes and `key` all of one such kind (the
// search then jumps through the list, see array_server_seek.cc).
bool SeeksQuietly(const qArrayServer& child, const Usual& key) {
  const Order order = child.CurrentOrder();
  if (!order.Valid() || order.KeyCount() == 0) return true;
  const KeyKind kind = order.Keys().UniformKind();
  return ComparesQuietly(kind) && KindOfKey(key) == kind &&
         (!order.HasTopScope() || KindOfKey(order.TopScope()) == kind) &&
         (!order.HasBottomScope() || KindOfKey(order.BottomScope()) == kind);
}

}  // namespace

// A quiet sync: the child is an alone array server of this class, in use,
// without filter or pending edits; the relation block is a field list of
// one field this server answers as a field; and the child's seek cannot
// fail. Then the Seek of the full sync comes down to committing nothing,
// clearing the child's error flag and the key search, while the suspension
// around it is heard by nobody.
bool qArrayServer::SyncQuietly(size_t relation, const Usual& descriptor, bool phantom) {
  const Array* d = descriptor.AsArray();
  if (!d || d->Size() < 3) return IsEmpty(ElementAt(descriptor, 1));
  const Usual& child = d->items[0];
  if (IsEmpty(child)) return true;
  qArrayServer* server = array_server::AsArrayServer(child);
  if (!server || !server->IsAlone() || server->HasFilter() || server->lBufferChanged) return false;
  if (!server->Used()) return true;
  if (notifySync_ && SyncStillValid(relation, d, *server)) return true;
  if (phantom) return false;
  Usual key;
  bool quiet = false;
  if (!FieldListValue(d->items[2], &key, &quiet) || !quiet || !SeeksQuietly(*server, key)) return false;
  ++server->notifyGeneration_;  // NotifyIntentToMove
  server->Commit();
  server->lErrorFlag = false;
  server->dd_Seek(key, Usual(), Usual());
  ++server->notifyGeneration_;  // NotifyRecordChange
  if (!notifySync_ && !quietWindow_) RememberSync(relation, d, *server);
  return true;
}

// Server:NAME on a server of this class with no access NAME reads the field
// NAME (NoIVarGet, then FieldGet). A name that is no field is left to the
// block, which raises "No exported variable" for it.
bool qArrayServer::FieldListValue(const Usual& block, Usual* value, bool* quiet) {
  if (!block.IsCodeBlock() || !IsPlainClass()) return false;
  const FieldListBlock* list = nullptr;
  for (const FieldListBlock& f : fieldListBlocks_) {
    if (f.block.AsCodeBlock() == block.AsCodeBlock()) {
      list = &f;
      break;
    }
  }
  if (!list) return false;
  const size_t count = std::min<size_t>(nFieldCount, fields_.size());
  const size_t names = list->names.size();
  std::array<uint32_t, 4> small{};
  std::vector<uint32_t> large;
  uint32_t* positions = small.data();
  if (names > small.size()) {
    large.resize(names);
    positions = large.data();
  }
  for (size_t i = 0; i < names; ++i) {
    const Symbol name = list->names[i];
    positions[i] = FieldIndexOf(name);
    if (positions[i] < 1 || positions[i] > count || Class().FindAccess(name)) return false;
  }
  Usual result = FieldGetPos(positions[0]);
  // "+" of the values, as the block adds them (it raises as the block would).
  for (size_t i = 1; i < names; ++i) result = OpAdd(result, FieldGetPos(positions[i]));
  *quiet = names == 1;
  *value = std::move(result);
  return true;
}

void qArrayServer::FollowParentKey(const Usual& key) {
  Ref<Object> keep(this);
  if (IsAlone()) {
    SeekAloneChild(*this, key);
  } else if (IsPlainClass()) {
    SuspendNotification();
    Seek(key, Usual(), Usual());
    ResetNotification();
  } else {
    const Usual self = Self();
    Send(self, array_server::kSymSuspendNotification, Args());
    SendWith(self, array_server::kSymSeek, key);
    Send(self, array_server::kSymResetNotification, Args());
  }
}

void qArrayServer::HearRelationChange() {
  if (IsAlone()) {
    ++notifyGeneration_;
  } else if (IsPlainClass()) {
    Notify(NotifyRelationChange);
  } else {
    SendWith(Self(), array_server::kSymNotify, NotifyRelationChange);
  }
}

// The child's Seek with its notices reduced to what they do for a server
// that is alone and suspended: consent granted, the record change heard by
// nobody. Without a filter its seek runs no code of the program's, so it is
// still alone when the seek ends. Errors are still recorded on the child.
void qArrayServer::SeekAloneChild(qArrayServer& child, const Usual& key) {
  ++child.notifyGeneration_;  // NotifyIntentToMove
  child.Commit();
  child.Guarded(array_server::kSymSeek, Usual(false), [&] {
    const bool found = child.dd_Seek(key, Usual(), Usual());
    ++child.notifyGeneration_;  // NotifyRecordChange
    return Usual(found);
  });
}

namespace {

uint8_t SeekSettings() noexcept {
  return static_cast<uint8_t>((SetDeleted() ? 1 : 0) | (SetExact() ? 2 : 0) | (SetSoftSeek() ? 4 : 0));
}

}  // namespace

// Valid only for the Notify that follows the worker's sync (one generation
// later), for the same relation and parent record, and a child whose
// notifications, position, current order, keys, buffer, error flag and the
// settings a seek reads are all as the worker's sync left them. Nothing can
// have changed the parent's record in between without notifying, so the
// relation value is the one the worker's sync sought, and the child's seek
// would land where it stands. A memo serves once.
bool qArrayServer::SyncStillValid(size_t relation, const Array* descriptor, const qArrayServer& child) {
  if (relation >= syncMemo_.size()) return false;
  SyncMemo& m = syncMemo_[relation];
  bool valid = m.descriptor == descriptor && m.generation + 1 == notifyGeneration_ && m.recNo == nRecNo &&
               m.phantom == (nRecNo > nLastRec) && m.childGeneration == child.notifyGeneration_ &&
               m.childRecNo == child.nRecNo && m.childOrder == child.nOrder && m.childEof == child.lEof &&
               m.childBof == child.lBof && !child.lBufferChanged && !child.lErrorFlag && m.settings == SeekSettings();
  if (valid) {
    const Order order = child.CurrentOrder();
    valid = m.childKeyPosition == (order.Valid() ? order.KeyPosition() : 0) &&
            m.childKeyCount == (order.Valid() ? order.KeyCount() : 0);
  }
  m.descriptor = nullptr;
  return valid;
}

void qArrayServer::RememberSync(size_t relation, const Array* descriptor, const qArrayServer& child) {
  if (syncMemo_.size() <= relation) syncMemo_.resize(relation + 1);
  SyncMemo& m = syncMemo_[relation];
  const Order order = child.CurrentOrder();
  m.descriptor = descriptor;
  m.generation = notifyGeneration_;
  m.recNo = nRecNo;
  m.phantom = nRecNo > nLastRec;
  m.childGeneration = child.notifyGeneration_;
  m.childRecNo = child.nRecNo;
  m.childOrder = child.nOrder;
  m.childKeyPosition = order.Valid() ? order.KeyPosition() : 0;
  m.childKeyCount = order.Valid() ? order.KeyCount() : 0;
  m.childEof = child.lEof;
  m.childBof = child.lBof;
  m.settings = SeekSettings();
}

bool qArrayServer::ClearRelation(const Usual& uRelation) {
  syncMemo_.clear();
  if (!IsConsent(Notify(NotifyIntentToMove))) return false;
  Commit();
  if (!aRelations) aRelations = NewArray();
  // Field-list blocks of relations no longer in the list are forgotten.
  const auto forgetCleared = [this] {
    std::erase_if(fieldListBlocks_, [this](const FieldListBlock& f) {
      return std::none_of(aRelations->items.begin(), aRelations->items.end(), [&](const Usual& descriptor) {
        return ElementRef(descriptor, 3).AsCodeBlock() == f.block.AsCodeBlock();
      });
    });
  };
  if (uRelation.IsNil()) {
    if (aRelations->Size() == 0) return true;
    const Ref<Array> relations = aRelations;
    for (size_t i = relations->Size(); i > 0; --i) {
      if (i > relations->Size()) continue;  // a child took relations away
      const Usual descriptor = relations->items[i - 1];
      const Usual child = ElementAt(descriptor, 1);
      if (IsEmpty(child) || !array_server::ChildReportsUsed(child)) continue;
      SendWith(child, array_server::kSymNotify, NotifyClearRelation);
      const Usual closeChild = ElementAt(descriptor, 4);
      if (closeChild.IsLogic() && closeChild.AsLogic()) Send(child, array_server::kSymClose, Args());
    }
    aRelations = NewArray();
    nRelationCount = 0;
    forgetCleared();
    Notify(NotifyClearRelation);
    return true;
  }
  int64_t number = 0;
  if (uRelation.IsNumeric()) {
    number = ToInteger(uRelation);
  } else if (IsInstanceOfUsual(uRelation, DataServer::ClassInfo().Name())) {
    for (size_t i = 0; i < aRelations->Size(); ++i) {
      if (Equals(ElementAt(aRelations->items[i], 1), uRelation)) {
        number = static_cast<int64_t>(i + 1);
        break;
      }
    }
  }
  if (number < 1 || number > static_cast<int64_t>(aRelations->Size())) return false;
  const Usual descriptor = aRelations->items[static_cast<size_t>(number - 1)];
  const Usual child = ElementAt(descriptor, 1);
  if (!IsEmpty(child)) {
    SendWith(child, array_server::kSymNotify, NotifyClearRelation);
    const Usual closeChild = ElementAt(descriptor, 4);
    if (closeChild.IsLogic() && closeChild.AsLogic()) Send(child, array_server::kSymClose, Args());
  }
  // The child may have changed the list while it was told; remove the
  // descriptor itself.
  auto& items = aRelations->items;
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->AsArray() == descriptor.AsArray()) {
      items.erase(it);
      break;
    }
  }
  nRelationCount = static_cast<uint32_t>(aRelations->Size());
  forgetCleared();
  Notify(NotifyClearRelation);
  return true;
}

Usual qArrayServer::Children() {
  Ref<Array> children = NewArray();
  if (aRelations) {
    for (const Usual& descriptor : aRelations->items) {
      Usual child = ElementAt(descriptor, 1);
      if (!IsEmpty(child)) children->items.push_back(child);
    }
  }
  return Usual(children);
}

}  // namespace qds
