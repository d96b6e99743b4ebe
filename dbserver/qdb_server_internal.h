// Names and helpers shared by the files of qDBServer. Not part of the
// server's interface.
#pragma once

#include <cstdint>
#include <optional>

#include "arrayserver/qascan.h"
#include "arrayserver/restore_select.h"
#include "dbserver/qdb_server.h"
#include "host/runtime/settings.h"
#include "host/runtime/symbol.h"
#include "host/runtime/usual.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"

namespace qds {
namespace qdb_server {

inline const Symbol kSymClearChildRelation("__ClearChildRelation");
inline const Symbol kSymDestruct("Destruct");

// Moves the selected area to the phantom record.
inline bool GoPhantom() {
  VODBGoBottom();
  return VODBSkip(1);
}

// The record-filter methods' lSelected: NIL and FALSE mean "select it here".
inline bool Given(const Usual& flag) noexcept { return !IsEmpty(flag); }

// Selects the server's work area for a scope unless the caller has
// (lSelected), restoring the previous selection with qdbRestoreSelect. An
// area that is selected already stays so, with nothing to restore.
class FilterArea {
 public:
  FilterArea(const DBServer& server, const Usual& lSelected) {
    if (!Given(lSelected) && VODBGetSelect() != server.wWorkArea) area_.emplace(server.wWorkArea);
  }

 private:
  std::optional<SelectedArea> area_;
};

// SetDeleted(hide) for a scope; the setting is restored on every path.
class DeletedSetting {
 public:
  explicit DeletedSetting(bool hide) : saved_(SetDeleted(hide)) {}
  ~DeletedSetting() { SetDeleted(saved_); }
  DeletedSetting(const DeletedSetting&) = delete;
  DeletedSetting& operator=(const DeletedSetting&) = delete;

 private:
  bool saved_;
};

// Position (1-based) of record `recNo` in a list of record numbers, by the
// host's `=`; 0 when it is not listed.
inline int32_t ListPosition(const Usual& list, uint32_t recNo) {
  const Usual wanted = Usual::Integer(recNo);
  return qAScanIf(list, [&wanted](const Usual& e) { return Equals(e, wanted); });
}

// Notifications suspended for a scope.
class Suspended {
 public:
  explicit Suspended(DBServer& server) : server_(server) { server_.SuspendNotification(); }
  ~Suspended() { server_.ResetNotification(); }
  Suspended(const Suspended&) = delete;
  Suspended& operator=(const Suspended&) = delete;

 private:
  DBServer& server_;
};

// The concurrency step of the record-filter moves: with lConcurrency given,
// __ProcessConcurrency(FALSE) after the move, its FALSE making the result FALSE.
inline bool WithConcurrency(DBServer& server, const Usual& lConcurrency, bool result) {
  if (Given(lConcurrency) && !server.dd_ProcessConcurrency(Usual(false))) return false;
  return result;
}

// The sequence mode 0 walks: the record filter itself in natural order, the
// view of the current order ({record number, key} pairs) otherwise.
class Sequence {
 public:
  // `positions` indexes `list`'s first positions.
  Sequence(const Array* list, bool pairs, FirstPositions& positions)
      : list_(list), pairs_(pairs), positions_(&positions) {}
  int64_t Length() const noexcept { return list_ ? static_cast<int64_t>(list_->Size()) : 0; }
  // The record number at position p (1..Length()), as a value for VODBGoto.
  Usual RecNoAt(int64_t p) const;
  // Position of the current record: the first match of VODBRecno(), Length()
  // + 1 at end of file, 0 when it is not in the sequence.
  int64_t CurrentPosition() const;
  // The first position holding `recNo`; 0 when none.
  int64_t PositionOf(uint32_t recNo) const;
  const Array* List() const noexcept { return list_; }

 private:
  const Array* list_;
  bool pairs_;
  FirstPositions* positions_;
};

}  // namespace qdb_server
}  // namespace qds
