// Relations between work areas: the list of relations, the repositioning of
// children after a move of their parent, and the script functions.
//
// Areas are held weakly: a relation whose parent or child table closed is
// dropped the next time the list is read.
#include "host/workarea/work_area_relations.h"

#include <algorithm>
#include <vector>

#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/registration.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"

namespace qds {
namespace {

struct AreaRelation {
  std::weak_ptr<WorkArea> parent;
  std::weak_ptr<WorkArea> child;
  Usual block;
  std::string text;
};

std::vector<AreaRelation>& Relations() {
  static std::vector<AreaRelation> relations;
  return relations;
}

// The live relations of `parent`, in the order they were set; the dead ones
// are dropped on the way.
std::vector<AreaRelation> RelationsOf(const WorkArea* parent) {
  auto& all = Relations();
  all.erase(std::remove_if(all.begin(), all.end(),
                           [](const AreaRelation& r) { return r.parent.expired() || r.child.expired(); }),
            all.end());
  std::vector<AreaRelation> mine;
  for (const AreaRelation& r : all) {
    if (r.parent.lock().get() == parent) mine.push_back(r);
  }
  return mine;
}

// Whether `target` is `from` or below it through relations.
bool Reaches(const WorkArea* from, const WorkArea* target) {
  if (from == target) return true;
  for (const AreaRelation& r : RelationsOf(from)) {
    if (Reaches(r.child.lock().get(), target)) return true;
  }
  return false;
}

}  // namespace

bool SetAreaRelation(uint32_t child, const Usual& block, std::string_view text) {
  const std::shared_ptr<WorkArea> parent = SelectedWorkArea();
  const std::shared_ptr<WorkArea> area = WorkAreaAt(child);
  if (!parent || !area) {
    RaiseError(EG_NOTABLE, "DbSetRelation: no table in use in the parent or the child area", "DbSetRelation");
    return false;
  }
  if (!IsEvaluable(block)) {
    RaiseError(EG_ARG, "DbSetRelation: the relation must be a code block", "DbSetRelation");
    return false;
  }
  if (Reaches(area.get(), parent.get())) {
    RaiseError(EG_ARG, "DbSetRelation: the child area must be neither the parent nor above it", "DbSetRelation");
    return false;
  }
  Relations().push_back({parent, area, block, std::string(text)});
  try {
    SyncAreaRelations(parent);
  } catch (...) {
    // A relation that cannot position its child now would fail every move.
    auto& all = Relations();
    all.erase(
        std::remove_if(all.begin(), all.end(),
                       [&](const AreaRelation& r) { return r.parent.lock() == parent && r.child.lock() == area; }),
        all.end());
    throw;
  }
  return true;
}

bool ClearAreaRelations() {
  const std::shared_ptr<WorkArea> parent = SelectedWorkArea();
  auto& all = Relations();
  all.erase(std::remove_if(all.begin(), all.end(),
                           [&](const AreaRelation& r) { return r.parent.expired() || r.parent.lock() == parent; }),
            all.end());
  return true;
}

std::string AreaRelationText(uint32_t n) {
  const std::vector<AreaRelation> mine = RelationsOf(SelectedWorkArea().get());
  return n >= 1 && n <= mine.size() ? mine[n - 1].text : std::string();
}

uint32_t AreaRelationChild(uint32_t n) {
  const std::vector<AreaRelation> mine = RelationsOf(SelectedWorkArea().get());
  if (n < 1 || n > mine.size()) return 0;
  const std::shared_ptr<WorkArea> child = mine[n - 1].child.lock();
  return child ? child->Number() : 0;
}

void SyncAreaRelations(const std::shared_ptr<WorkArea>& parent) {
  if (Relations().empty()) return;
  for (const AreaRelation& r : RelationsOf(parent.get())) {
    const std::shared_ptr<WorkArea> child = r.child.lock();
    if (!child) continue;
    const bool atEnd = parent->Eof();
    const Usual value = atEnd ? Usual() : parent->EvalOnBuffer(r.block);
    // The child's moves go through the VODB functions, which move its own
    // children in turn.
    const ScopedSelect select(child->Number());
    const Usual phantom = Usual::Integer(int64_t{child->LastRec()} + 1);
    if (atEnd) {
      VODBGoto(phantom);
    } else if (child->ControllingOrder() != 0) {
      if (!VODBSeek(value, false) && VODBFailed()) RaiseError(VODBErrorInfo());
    } else {
      VODBGoto(value.IsNumeric() ? value : phantom);
    }
  }
}

namespace {

// DbSetRelation(nArea | cAlias, bRelation, cRelation).
Usual FnDbSetRelation(Args args) {
  uint32_t child = 0;
  if (args[0].IsNumeric()) {
    child = static_cast<uint32_t>(ToInteger(args[0]));
  } else if (args[0].IsString() || args[0].IsSymbol()) {
    child = WorkAreaOfAlias(args[0].IsSymbol() ? args[0].AsSymbol() : Symbol(Upper(AllTrimView(args[0].AsString()))));
  } else {
    return ArgError("DbSetRelation", 1, "a work-area number or alias", args);
  }
  SetAreaRelation(child, args[1], args[2].IsString() ? args[2].AsString() : std::string_view());
  return Usual();
}

Usual FnDbClearRelation(Args) {
  ClearAreaRelations();
  return Usual();
}

Usual FnDbRelation(Args args) {
  return Usual(AreaRelationText(args[0].IsNumeric() ? static_cast<uint32_t>(ToInteger(args[0])) : 1));
}

Usual FnDbRSelect(Args args) {
  return Usual::Integer(AreaRelationChild(args[0].IsNumeric() ? static_cast<uint32_t>(ToInteger(args[0])) : 1));
}

const FunctionRegistrar kRegistrar{
    {"DbSetRelation", &FnDbSetRelation},
    {"DbClearRelation", &FnDbClearRelation},
    {"DbRelation", &FnDbRelation},
    {"DbRSelect", &FnDbRSelect},
};

}  // namespace
}  // namespace qds

QDS_REGISTRATION_ANCHOR(work_area_relations);
