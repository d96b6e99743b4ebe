// qDBServer: the navigation blocks' accesses and assigns, the Notify
// override, notification suspension, relations to children that are not
// DBServers, the selective relation this server is the child of, and named
// properties.
//
// A relation to a child that is not a DBServer lives in two places:
// aRelationChildren, through which DBServer asks the child consent and
// passes suspension and buffer flushes on, and aChildRelations ({child,
// text, block}), through which Notify seeks the child after every move of
// this server. DBServer does not know the latter, so it neither seeks these
// children nor tells them NotifyRelationChange; Notify does both.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "arrayserver/array_server.h"
#include "arrayserver/array_server_internal.h"
#include "arrayserver/property_list.h"
#include "arrayserver/qascan.h"
#include "arrayserver/qdsselection.h"
#include "arrayserver/selection_steps.h"
#include "dbserver/qdb_server.h"
#include "dbserver/qdb_server_internal.h"
#include "host/framework/client_protocol.h"
#include "host/framework/db_server_internal.h"
#include "host/framework/info_kinds.h"
#include "host/framework/method_adapter.h"
#include "host/framework/relation_definition.h"
#include "host/macro/macro.h"
#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {

namespace {

const Symbol kSeek("Seek");
const Symbol kSuspendNotification("SuspendNotification");
const Symbol kResetNotification("ResetNotification");
const Symbol kAcceptSelectiveRelation("__AcceptSelectiveRelation");
const Symbol kSetRelation("SetRelation");

// Elements of a descriptor of aChildRelations.
enum RelationElement : size_t { kChild = 0, kText = 1, kBlock = 2 };

bool IsDBServerObject(const Usual& u) noexcept {
  const Object* o = u.IsObject() ? u.AsObject() : nullptr;
  return o && o->Class().IsKindOf(DBServer::ClassInfo());
}

// The child of a descriptor of aChildRelations (NIL for a malformed one).
Usual ChildOf(const Usual& descriptor) {
  const Array* d = descriptor.AsArray();
  return d && d->Size() > kChild ? d->items[kChild] : Usual();
}

// The selection of an array-server child (NIL for another child).
Usual ArraySelectionOf(const Usual& child) {
  const qArrayServer* server = array_server::AsArrayServer(child);
  return server ? server->oSelection : Usual();
}

bool IsErrorObject(const Usual& u) noexcept {
  const Object* o = u.IsObject() ? u.AsObject() : nullptr;
  return o && o->Class().IsKindOf(Error::ClassInfo());
}

// A navigation block from a STRING: the body of a block of `params`; a text
// that does not compile raises (the error block's return leaves NIL, which
// is not stored). Any other value is the block itself.
bool NavigationBlock(const Usual& uBlock, const std::vector<std::string_view>& params, Usual* block) {
  if (!uBlock.IsString()) {
    *block = uBlock;
    return true;
  }
  const std::string_view text = uBlock.AsString();
  Ref<CodeBlock> compiled = CompileBlockBody(params, text);
  if (!compiled && !AllTrimView(text).empty()) return false;
  *block = compiled ? Usual(compiled) : Usual();
  return true;
}

// The relation {text, block} of SetRelation's uRelation for a child that is
// not a DBServer. Blocks and field lists take the forms every server shares
// (relation_definition.h); a text is the block's body and a symbol names
// one member of the parent. Any other value gives no block, so that the
// child's seek raises.
RelationDefinition ChildRelationOf(const Usual& uRelation, const Usual& cRelation) {
  RelationDefinition relation;
  if (uRelation.IsCodeBlock() || uRelation.IsObject()) {
    MakeRelationDefinition(uRelation, cRelation, "SetRelation", &relation);
  } else if (uRelation.IsArray() && uRelation.AsArray() && uRelation.AsArray()->Size() != 0) {
    MakeRelationDefinition(uRelation, Usual(), "SetRelation", &relation);
  } else if (uRelation.IsString()) {
    relation.text = uRelation;
    relation.block = CompileServerBlock(uRelation.AsString());
  } else if (uRelation.IsSymbol()) {
    relation.text = Usual(AsString(uRelation));
    relation.block = CompileServerBlock("Server:" + AsString(uRelation));
    if (!uRelation.AsSymbol().IsNull()) relation.fieldNames = {uRelation.AsSymbol()};
  }
  return relation;
}

bool IsMoveNotice(int64_t code) noexcept {
  return code == NotifyRecordChange || code == NotifyGoTop || code == NotifyGoBottom || code == NotifyAppend ||
         code == NotifyFileChange;
}

}  // namespace

// ---- Notify ----

Usual qDBServer::Notify(Args args) {
  Ref<Object> keep(this);
  const int64_t code = args[0].IsNumeric() ? args[0].AsLong() : -1;
  const Usual& description = args[1];
  if ((code == NotifyRelationChange || code == NotifyAppend || code == NotifyFileChange) && oSelection.AsObject()) {
    const Usual selection = oSelection;
    SendWith(selection, selection_steps::kSymUpdate, true, true);
  }
  if (code == NotifyIntentToMove) {
    const Usual consent = DBServer::Notify(args);
    if (IsTrue(consent) && (description.IsNil() || IsTrue(description))) RecordFlush();
    return consent;
  }
  if (code == NotifyClearRelation) {
    if (oSelection.AsObject()) {
      const Usual selection = oSelection;
      oSelection = Usual::NullObject();
      Send(selection, qdb_server::kSymDestruct, Args());
    }
    return DBServer::Notify(args);
  }
  if (!IsMoveNotice(code)) return DBServer::Notify(args);
  // The library's own children follow this server wherever it stands (the
  // phantom record too), before the clients hear of the move. A selective
  // child takes the new value first, so that its seek is not held to the
  // old one.
  const array_server::RelationSnapshot relations(aChildRelations);
  for (const Usual& relation : relations) {
    const Array* r = relation.AsArray();
    if (!r || r->Size() <= kBlock || !r->items[kChild].AsObject()) continue;
    const Usual child = r->items[kChild];
    if (!array_server::ChildReportsUsed(child)) continue;
    selection_steps::RefreshFromParent(ArraySelectionOf(child), this);
    const Usual value = RelationValue(r->items[kBlock]);
    if (qArrayServer* server = array_server::AsArrayServer(child)) {
      server->FollowParentKey(value);
      continue;
    }
    Send(child, kSuspendNotification, Args());
    SendWith(child, kSeek, value);
    Send(child, kResetNotification, Args());
  }
  const Usual result = DBServer::Notify(args);
  if (nSuspendCount != 0) {
    if (lHasRelations && aRelationChildren) {
      const std::vector<Usual> children = aRelationChildren->items;
      for (const Usual& child : children)
        if (child.AsObject()) SendWith(child, db_server::kSymNotify, NotifyRelationChange);
    }
    return result;
  }
  // Not suspended: the children sought above hear of their new record (and
  // their selections and children follow), as DBServer tells its own.
  for (const Usual& relation : relations) {
    const Usual child = ChildOf(relation);
    if (qArrayServer* server = array_server::AsArrayServer(child)) {
      server->HearRelationChange();
    } else if (child.AsObject() && IsMethodOf(child, db_server::kSymNotify)) {
      SendWith(child, db_server::kSymNotify, NotifyRelationChange);
    }
  }
  return result;
}

// A relation on one member of this server (a symbol, or a list of one
// name) reads it as its block would, Server:NAME: through NoIVarGet unless
// the class has an access of that name.
Usual qDBServer::RelationValue(const Usual& block) {
  if (&Class() == &ClassInfo() && block.IsCodeBlock()) {
    for (const RelationMember& m : relationMembers_) {
      if (m.block.AsCodeBlock() != block.AsCodeBlock()) continue;
      if (Class().FindAccess(m.name)) break;
      return NoIVarGet(Usual(m.name));
    }
  }
  return Eval(block, Self());
}

int32_t qDBServer::SuspendNotification() {
  if (lHasRelations && aRelationChildren) {
    const std::vector<Usual> children = aRelationChildren->items;
    for (const Usual& child : children)
      if (child.AsObject()) Send(child, kSuspendNotification, Args());
  }
  DBServer::SuspendNotification();
  return nSuspendCount;
}

int32_t qDBServer::ResetNotification() {
  if (lHasRelations && aRelationChildren) {
    const std::vector<Usual> children = aRelationChildren->items;
    for (const Usual& child : children)
      if (child.AsObject()) Send(child, kResetNotification, Args());
  }
  DBServer::ResetNotification();
  return nSuspendCount;
}

// ---- Navigation blocks ----

Usual qDBServer::SetGoTopBlock(const Usual& uBlock) {
  NavigationBlock(uBlock, {"Server"}, &uGoTopBlock);
  return uBlock;
}

Usual qDBServer::SetGoBottomBlock(const Usual& uBlock) {
  NavigationBlock(uBlock, {"Server"}, &uGoBottomBlock);
  return uBlock;
}

Usual qDBServer::SetSkipBlock(const Usual& uBlock) {
  if (NavigationBlock(uBlock, {"Server", "SkipCount"}, &uSkipBlock)) lSkipBlockBof = false;
  return uBlock;
}

// ---- Relations ----

bool qDBServer::SetRelation(const Usual& oChild, const Usual& uRelation, const Usual& cRelation,
                            const Usual& lSelective) {
  ClearError();
  if (IsEmpty(oChild) || IsDBServerObject(oChild))
    return DBServer::SetRelation(oChild, uRelation, cRelation, lSelective);
  Ref<Object> keep(this);
  bool related = false;
  Usual recovered;
  if (Recover([&] { related = RelateChild(oChild, uRelation, cRelation, lSelective); }, &recovered)) return related;
  if (IsErrorObject(recovered)) {
    lErrorFlag = true;
    uErrorInfo = recovered;
    uStatusLabel = dd_GenerateStatusHL(recovered);
  }
  return false;
}

bool qDBServer::RelateChild(const Usual& oChild, const Usual& uRelation, const Usual& cRelation,
                            const Usual& lSelective) {
  // A child that passes notices on to this server would close a cycle round
  // which every move would travel.
  if (oChild.AsObject() && NoticesReach(oChild.AsObject(), this)) {
    RecordFailure(EG_ARG, "qDBServer: a relation child must be neither this server nor pass notices on to it",
                  kSetRelation);
    return false;
  }
  if (!IsTrue(SendWith(oChild, db_server::kSymNotify, NotifyIntentToMove))) return false;
  const RelationDefinition relation = ChildRelationOf(uRelation, cRelation);
  auto same = [&oChild](const Usual& e) { return Equals(e, oChild); };
  if (!aRelationChildren) aRelationChildren = NewArray();
  if (qAScanIf(Usual(aRelationChildren), same) == 0) aRelationChildren->items.push_back(oChild);
  if (!aChildRelations) aChildRelations = NewArray();
  const Usual descriptor(NewArray({oChild, relation.text, relation.block}));
  const int32_t at = qAScanIf(Usual(aChildRelations), [&same](const Usual& d) { return same(ChildOf(d)); });
  if (at == 0) {
    aChildRelations->items.push_back(descriptor);
  } else {
    aChildRelations->items[static_cast<size_t>(at) - 1] = descriptor;
  }
  lHasRelations = true;
  ForgetRelationMembers();
  if (relation.fieldNames.size() == 1) relationMembers_.push_back({relation.block, relation.fieldNames[0]});
  SendWith(oChild, kSeek, Eval(relation.block, Self()));
  if (IsTrue(lSelective)) SendWith(oChild, kAcceptSelectiveRelation, Self(), Usual::Integer(wWorkArea), relation.block);
  SendWith(oChild, db_server::kSymNotify, NotifyRelationChange);
  return true;
}

bool qDBServer::ClearRelation() {
  const bool result = DBServer::ClearRelation();
  if (!lHasRelations) aChildRelations = NewArray();
  ForgetRelationMembers();
  return result;
}

// Keeps the member reads of the blocks still in aChildRelations only.
void qDBServer::ForgetRelationMembers() {
  std::erase_if(relationMembers_, [this](const RelationMember& m) {
    return !aChildRelations ||
           qAScanIf(Usual(aChildRelations), [&m](const Usual& d) {
             const Array* a = d.AsArray();
             return a && a->Size() > kBlock && a->items[kBlock].AsCodeBlock() == m.block.AsCodeBlock();
           }) == 0;
  });
}

void qDBServer::dd_ClearChildRelation(const Usual& oChild) {
  DBServer::dd_ClearChildRelation(oChild);
  if (!lHasRelations || !aChildRelations) {
    aChildRelations = NewArray();
    return;
  }
  const int32_t at = qAScanIf(Usual(aChildRelations), [&oChild](const Usual& d) { return Equals(ChildOf(d), oChild); });
  if (at != 0) aChildRelations->items.erase(aChildRelations->items.begin() + (at - 1));
  ForgetRelationMembers();
}

Usual qDBServer::dd_AcceptSelectiveRelation(const Usual& oParent, const Usual&, const Usual& uRelation) {
  const Usual key = OrderInfo(Usual(DBOI_EXPRESSION), Usual(), Usual(), Usual());
  // An earlier selection is replaced, not destroyed: whoever else holds it
  // keeps a working object.
  oSelection = Usual(NewSelection(Self(), key, oParent, uRelation));
  return Usual();
}

void qDBServer::FollowParent(const Object* parent, const Usual& value, bool atEnd) {
  Ref<Object> keep(this);
  const Usual selection = oSelection;
  selection_steps::RefreshFromParent(selection, parent);
  DBServer::FollowParent(parent, value, atEnd);
  if (!IsEmpty(selection) && IVarGet(selection, selection_steps::kSymSelectionServer).AsObject() == parent)
    selection_steps::Update(selection);
}

// ---- Properties ----

Usual qDBServer::PropertyGet(const Usual& symName, const Usual& uDefault) {
  return PropertyList(aProperties).Get(symName, uDefault);
}

bool qDBServer::PropertyPut(const Usual& symName, const Usual& uValue) {
  return PropertyList(aProperties).Put(symName, uValue);
}

bool qDBServer::PropertyDelete(const Usual& symName) { return PropertyList(aProperties).Delete(symName); }

bool qDBServer::PropertyExist(const Usual& symName) { return PropertyList(aProperties).Exist(symName); }

// ---- Registration ----

void qDBServer::RegisterRelationMessages(ClassDescriptor& c) {
  // Notify, SuspendNotification, ResetNotification, SetRelation,
  // ClearRelation, __ClearChildRelation and __AcceptSelectiveRelation
  // override DBServer's virtual members, which its entries call.
  c.Access("GoTopBlock", &Adapt<&qDBServer::GoTopBlock>);
  c.Assign("GoTopBlock", &Adapt<&qDBServer::SetGoTopBlock>);
  c.Access("GoBottomBlock", &Adapt<&qDBServer::GoBottomBlock>);
  c.Assign("GoBottomBlock", &Adapt<&qDBServer::SetGoBottomBlock>);
  c.Access("SkipBlock", &Adapt<&qDBServer::SkipBlock>);
  c.Assign("SkipBlock", &Adapt<&qDBServer::SetSkipBlock>);
  c.Access("aChildRelations", &Adapt<&qDBServer::ChildRelations>);
  c.Access("oSelection", &Adapt<&qDBServer::Selection>);
  c.Method("PropertyGet", &Adapt<&qDBServer::PropertyGet>);
  c.Method("PropertyPut", &Adapt<&qDBServer::PropertyPut>);
  c.Method("PropertyDelete", &Adapt<&qDBServer::PropertyDelete>);
  c.Method("PropertyExist", &Adapt<&qDBServer::PropertyExist>);
}

}  // namespace qds
