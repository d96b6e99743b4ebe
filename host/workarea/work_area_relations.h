// Relations between work areas.
//
// A relation ties a child area to a parent area through a block evaluated
// with the parent selected (its bare field names read the parent's record).
// After every move of the parent (a VODB function that moved its cursor:
// navigation, seek, locate, append, and the re-reads of locking), each child
// seeks the block's value in its controlling order, or goes to that record
// number in natural order; it lands at end of file when nothing matches, when
// the value is no number in natural order, or when the parent is at end of
// file. The child's move moves its own children, so a chain follows its top.
// A relation ends with ClearAreaRelations on the parent, or when either area's
// table closes. A child may not be the parent or above it (EG_ARG). Failures
// are raised through the error block, as by the script forms.
//
// Script forms: DbSetRelation(nArea | cAlias, bRelation, cRelation),
// DbClearRelation(), DbRelation(n) (the text of the selected area's n-th
// relation, "" when none) and DbRSelect(n) (its child area, 0 when none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/runtime/usual.h"
#include "host/workarea/work_area.h"

namespace qds {

// Relates area `child` to the selected area through `block` (text `text`
// for VODBRelation) and positions the child at once.
bool SetAreaRelation(uint32_t child, const Usual& block, std::string_view text);
// Ends the selected area's relations.
bool ClearAreaRelations();
// The text and the child area of the selected area's relation `n` (1-based);
// "" and 0 when there is none.
std::string AreaRelationText(uint32_t n);
uint32_t AreaRelationChild(uint32_t n);

// Positions the children of `parent` for its current record (the hook the
// VODB functions call after a move).
void SyncAreaRelations(const std::shared_ptr<WorkArea>& parent);

}  // namespace qds
