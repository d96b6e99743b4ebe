// DBServer: relations to child servers.
//
// A relation is {child, text, block, selective}. After every move of this
// server (Notify, see db_server_notify.cc) SyncChildren positions each child
// for the new record: a DBServer child moves itself (FollowParent), with its
// own notices, so that its children follow it in turn; another server is
// sent Seek (or GoBottom and Skip(1) at end of file) between
// SuspendNotification and ResetNotification, then NotifyRelationChange, the
// protocol the array server answers.
//
// The walks go over a snapshot of the relations: a child moved may change
// this server's relations.
#include <algorithm>
#include <vector>

#include "host/framework/db_server.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/method_adapter.h"
#include "host/framework/relation_definition.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/operators.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// These names must match what the receiver registers; RegisterRelationMessages at the end of this
// file registers the three relation messages under the same spelling.
const Symbol kSetRelation("SetRelation");
const Symbol kAcceptSelectiveRelation("__AcceptSelectiveRelation");
const Symbol kClearChildRelation("__ClearChildRelation");
const Symbol kSeek("Seek");
const Symbol kGoBottom("GoBottom");
const Symbol kSkip("Skip");
const Symbol kSuspendNotification("SuspendNotification");
const Symbol kResetNotification("ResetNotification");

// Null for a value that is no object and for a server of another class. SyncRelation relies on
// that null to choose between a direct FollowParent call and the message protocol.
DBServer* AsDBServer(const Usual& u) noexcept {
  Object* o = u.IsObject() ? u.AsObject() : nullptr;
  return o && o->Class().IsKindOf(DBServer::ClassInfo()) ? static_cast<DBServer*>(o) : nullptr;
}

}  // namespace

// Adds the children to the listeners the base class collects. Reading aRelationChildren instead of
// relations_ adds a child once here even when several relations lead to it.
void DBServer::AppendListeners(std::vector<Object*>* out) const {
  DataServer::AppendListeners(out);
  if (!aRelationChildren) return;
  for (const Usual& child : aRelationChildren->items)
    if (Object* o = child.AsObject()) out->push_back(o);
}

// Everything that can refuse comes first: the cycle test, the parse, a trial evaluation and the
// child's consent. Only then are the relation, the child list and the back pointer changed, so a
// refusal has nothing to undo.
bool DBServer::SetRelation(const Usual& oChild, const Usual& uRelation, const Usual& cRelation,
                           const Usual& lSelective) {
  return GuardedTest(kSetRelation, [&] {
    if (!oChild.IsObject() || !oChild.AsObject()) {
      RecordFailure(EG_ARG, "DBServer: SetRelation needs a child server", kSetRelation);
      return false;
    }
    // A child that passes notices on to this server (as a child or a client
    // of its own) would close a cycle round which every move would travel.
    if (NoticesReach(oChild.AsObject(), this)) {
      RecordFailure(EG_ARG, "DBServer: a relation child must be neither this server nor pass notices on to it",
                    kSetRelation);
      return false;
    }
    RelationDefinition relation;
    if (!MakeRelationDefinition(uRelation, cRelation, "SetRelation", &relation)) {
      // The general failure is recorded only when lErrorFlag is still clear, so that it does not
      // replace one already recorded.
      if (!lErrorFlag) RecordFailure(EG_ARG, "DBServer: the relation is not valid", kSetRelation);
      return false;
    }
    // With a field list the third argument is free to carry the selective flag, so
    // SetRelation(child, fields, TRUE) is selective; in the other forms the flag is the fourth
    // argument.
    const bool selective = IsTrue(relation.fieldList ? cRelation : lSelective);
    // A block that fails here would fail on every move: nothing is kept.
    if (!EoF()) Eval(relation.block, Self());
    // The child is asked before anything is stored. Its refusal returns FALSE without recording a
    // failure here.
    if (!IsConsent(SendWith(oChild, db_server::kSymNotify, NotifyIntentToMove))) return false;
    Ref<Object> keep(this);
    // A second relation to the same child gets its own entry here, while aRelationChildren keeps
    // the child once. Relation(n) counts these entries, not the children.
    relations_.push_back({oChild, relation.text, relation.block, selective});
    if (!aRelationChildren) aRelationChildren = NewArray();
    auto& children = aRelationChildren->items;
    if (std::none_of(children.begin(), children.end(),
                     [&](const Usual& c) { return c.AsObject() == oChild.AsObject(); }))
      children.push_back(oChild);
    lHasRelations = true;
    // parents_ holds plain pointers that own nothing, each parent once. They let the child find
    // its parents in LeaveParents, and must be removed whenever the relation ends.
    if (DBServer* child = AsDBServer(oChild);
        child && std::find(child->parents_.begin(), child->parents_.end(), this) == child->parents_.end())
      child->parents_.push_back(this);
    // This has to precede the first synchronisation: FollowParent scopes the child only if
    // selectionParent_ already names this server.
    if (selective) SendWith(oChild, kAcceptSelectiveRelation, Self(), Usual::Integer(wWorkArea), relation.block);
    // Only the new relation is synchronised, so the child stands on the right record without
    // waiting for the next move and the other children stay where they are.
    SyncRelation(relations_.back(), EoF());
    return true;
  });
}

bool DBServer::SetSelectiveRelation(const Usual& oChild, const Usual& uRelation, const Usual& cRelation) {
  // SetRelation reads the flag of a field list from its third argument, so TRUE goes there and
  // cRelation is not used.
  if (IsFieldListRelation(uRelation)) return SetRelation(oChild, uRelation, Usual(true), Usual());
  return SetRelation(oChild, uRelation, cRelation, Usual(true));
}

// A number is a position counted from 1: with three relations, 2 gives relations_[1] and 4 gives
// "". An object gives the text of its first relation, even if it has more. An unknown child also
// gives "".
Usual DBServer::Relation(const Usual& uRelation) {
  if (uRelation.IsNumeric()) {
    const int64_t n = ToInteger(uRelation);
    if (n < 1 || n > static_cast<int64_t>(relations_.size())) return Usual("");
    return relations_[static_cast<size_t>(n - 1)].text;
  }
  for (const ChildRelation& r : relations_) {
    if (uRelation.IsObject() && r.child.AsObject() == uRelation.AsObject()) return r.text;
  }
  return Usual("");
}

// One parent and block are kept, so a later selective relation replaces the earlier one. Nothing
// moves here; the parent positions the child afterwards through SyncRelation. The work area
// argument is ignored.
Usual DBServer::dd_AcceptSelectiveRelation(const Usual& oParent, const Usual&, const Usual& uRelation) {
  selectionParent_ = oParent;
  selectionBlock_ = uRelation;
  return Usual(true);
}

void DBServer::SyncChildren() {
  if (!lHasRelations || relations_.empty()) return;
  Ref<Object> keep(this);
  // Read once before a child moves, so that every relation in this pass is handled with the same
  // end-of-file state.
  const bool atEnd = EoF();
  const std::vector<ChildRelation> relations = relations_;
  for (const ChildRelation& r : relations) SyncRelation(r, atEnd);
}

void DBServer::SyncRelation(const ChildRelation& relation, bool atEnd) {
  const Usual& child = relation.child;
  if (!child.AsObject()) return;
  // At end of file there is no record to take a key from, so the block is not evaluated and the
  // value stays NIL.
  const Usual value = atEnd ? Usual() : Eval(relation.block, Self());
  if (DBServer* server = AsDBServer(child)) {
    // A child that is not in use is passed over; its relation stays and takes effect at a later
    // move once it is.
    if (server->Used()) server->FollowParent(this, value, atEnd);
    return;
  }
  // A selective child refreshes its selection before the seek, which would
  // otherwise be held to the old one.
  if (relation.selective) SendWith(child, db_server::kSymNotify, NotifyRelationChange);
  Send(child, kSuspendNotification, Args());
  // GoBottom lands on the last record and Skip(1) steps beyond it, which leaves the child at end
  // of file like its parent.
  if (atEnd) {
    Send(child, kGoBottom, Args());
    SendWith(child, kSkip, 1);
  } else {
    SendWith(child, kSeek, value);
  }
  Send(child, kResetNotification, Args());
  SendWith(child, db_server::kSymNotify, NotifyRelationChange);
}

// Top and bottom get the same value, which narrows the order to the keys matching it. Each call
// receives its own variable, since VODBOrderInfo takes a pointer and could write through it.
void DBServer::ScopeTo(const Usual& value) {
  const db_server::AreaScope area(*this);
  Usual top = value;
  Usual bottom = value;
  VODBOrderInfo(db_server::kOrderScopeTop, "", Usual(), &top);
  VODBOrderInfo(db_server::kOrderScopeBottom, "", Usual(), &bottom);
}

// Moves this server to the record its parent asks for. The scope is set first, because a seek
// under the previous scope could miss the new key. With an active order the value is a key to
// seek; without one a numeric value is a record number, and any other value leads to the phantom
// record.
void DBServer::FollowParent(const Object* parent, const Usual& value, bool atEnd) {
  Ref<Object> keep(this);
  if (selectionParent_.AsObject() == parent) ScopeTo(value);
  // One past the last record: with 120 records, GoTo(121) puts the server at end of file.
  const Usual phantom = Usual::Integer(int64_t{LastRec()} + 1);
  if (atEnd) {
    GoTo(phantom);
    return;
  }
  Usual order;
  {
    // The inner block ends the area scope before Seek or GoTo moves the server and its notices go
    // out.
    const db_server::AreaScope area(*this);
    VODBOrderInfo(db_server::kOrderNumber, "", Usual(), &order);
  }
  if (order.IsNumeric() && ToInteger(order) > 0) {
    Seek(value, Usual(false), Usual(false));
  } else {
    GoTo(value.IsNumeric() ? value : phantom);
  }
}

void DBServer::FollowSelection() {
  if (!selectionParent_.AsObject()) return;
  // A local copy, because the move below sends notices, and a handler that ends the selection
  // would clear the member while its object is still in use.
  const Usual parent = selectionParent_;
  FollowParent(parent.AsObject(), Eval(selectionBlock_, parent), false);
}

// The link is dropped before the scopes are cleared, so a repeated call returns at the first test.
// A server no longer in use has no order to clear and only loses the link.
void DBServer::EndSelection() {
  if (!selectionParent_.AsObject()) return;
  selectionParent_ = Usual::NullObject();
  selectionBlock_ = Usual();
  if (!Used()) return;
  const db_server::AreaScope area(*this);
  Usual none;
  VODBOrderInfo(db_server::kOrderScopeTopClear, "", Usual(), &none);
  VODBOrderInfo(db_server::kOrderScopeBottomClear, "", Usual(), &none);
}

bool DBServer::ClearRelation() {
  Ref<Object> keep(this);
  // The children are copied and all relation state is emptied before a message goes out, so a
  // child that reacts to the notice finds the relation already gone. Without children no notice is
  // sent at all.
  const std::vector<Usual> children = aRelationChildren ? aRelationChildren->items : std::vector<Usual>();
  DetachChildren();
  relations_.clear();
  aRelationChildren = NewArray();
  lHasRelations = false;
  if (children.empty()) return true;
  for (const Usual& child : children) {
    if (child.AsObject() && IsMethodOf(child, db_server::kSymNotify))
      SendWith(child, db_server::kSymNotify, NotifyClearRelation, Self());
  }
  Notify(NotifyClearRelation);
  return true;
}

// Removes every relation to this child, not just one, along with its back pointer. It sends no
// notice, as the child itself asks for this in LeaveParents.
void DBServer::dd_ClearChildRelation(const Usual& oChild) {
  Object* child = oChild.AsObject();
  if (!child) return;
  if (aRelationChildren) {
    auto& items = aRelationChildren->items;
    items.erase(std::remove_if(items.begin(), items.end(), [&](const Usual& c) { return c.AsObject() == child; }),
                items.end());
  }
  relations_.erase(std::remove_if(relations_.begin(), relations_.end(),
                                  [&](const ChildRelation& r) { return r.child.AsObject() == child; }),
                   relations_.end());
  if (DBServer* server = AsDBServer(oChild)) {
    auto& parents = server->parents_;
    parents.erase(std::remove(parents.begin(), parents.end(), this), parents.end());
  }
  lHasRelations = aRelationChildren && aRelationChildren->Size() != 0;
}

// Each parent answers by erasing itself from parents_, hence the walk over a copy and the renewed
// lookup before each use. The parents may hold the last references to this server, so keep holds
// one until the end.
void DBServer::LeaveParents() {
  Ref<Object> keep(this);
  EndSelection();
  const std::vector<DBServer*> parents = parents_;
  for (DBServer* parent : parents) {
    // A parent is alive while it lists this server (it holds it).
    if (std::find(parents_.begin(), parents_.end(), parent) == parents_.end()) continue;
    SendWith(Usual(Ref<Object>(parent)), kClearChildRelation, Self());
  }
  parents_.clear();
}

// Removes only the back pointers and sends nothing. It finds the children through relations_, so
// it must run before that list is cleared, as ClearRelation does.
void DBServer::DetachChildren() noexcept {
  for (const ChildRelation& r : relations_) {
    if (DBServer* server = AsDBServer(r.child)) {
      auto& parents = server->parents_;
      parents.erase(std::remove(parents.begin(), parents.end(), this), parents.end());
    }
  }
}

// ---- Registration ----

void DBServer::RegisterRelationMessages(ClassDescriptor& c) {
  c.Method("SetRelation", &Adapt<&DBServer::SetRelation>);
  c.Method("SetSelectiveRelation", &Adapt<&DBServer::SetSelectiveRelation>);
  c.Method("Relation", &Adapt<&DBServer::Relation>);
  c.Method("ClearRelation", &Adapt<&DBServer::ClearRelation>);
  c.Method("__ClearChildRelation", &Adapt<&DBServer::dd_ClearChildRelation>);
  c.Method("__AcceptSelectiveRelation", &Adapt<&DBServer::dd_AcceptSelectiveRelation>);
}

}  // namespace qds
