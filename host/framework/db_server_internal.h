// Names and helpers shared by the files of DBServer. Not part of the
// server's interface.
#pragma once

#include <cstdint>
#include <string>

#include "host/framework/db_server.h"
#include "host/runtime/error.h"
#include "host/runtime/symbol.h"
#include "host/runtime/usual.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"

namespace qds {
namespace db_server {

// Message names. Only used once the program runs, never by other static
// initialisers.
inline const Symbol kSymNotify("Notify");
inline const Symbol kSymNotifyBufferFlush("__NotifyBufferFlush");

// Selects the server's work area for a scope and selects the previous one
// again on every path. A server whose table is no longer open there (closed,
// or closed and replaced by other code) gets a free area instead, where
// every work-area function fails with EG_NOTABLE and reads as empty.
class AreaScope {
 public:
  explicit AreaScope(DBServer& server) : previous_(VODBGetSelect()) {
    const uint32_t area = server.Used() ? server.wWorkArea : 0;
    if (area != 0 && area == previous_) return;  // selected already: nothing to undo
    VODBSelect(area, nullptr);
    restore_ = true;
  }
  ~AreaScope() {
    if (restore_) dd_DBSSetSelect(previous_);
  }
  AreaScope(const AreaScope&) = delete;
  AreaScope& operator=(const AreaScope&) = delete;

 private:
  uint32_t previous_;
  bool restore_ = false;
};

// The kinds of VODBOrderInfo the server asks for (the DBOI_* codes of
// info_kinds.h, whose area codes collide with vodb.h's, so it is not
// included beside it).
enum OrderKind : uint32_t {
  kOrderPosition = 3,           // DBOI_POSITION
  kOrderNumber = 6,             // DBOI_NUMBER
  kOrderKeyCount = 26,          // DBOI_KEYCOUNT
  kOrderScopeTop = 39,          // DBOI_SCOPETOP
  kOrderScopeBottom = 40,       // DBOI_SCOPEBOTTOM
  kOrderScopeTopClear = 41,     // DBOI_SCOPETOPCLEAR
  kOrderScopeBottomClear = 42,  // DBOI_SCOPEBOTTOMCLEAR
};

// A number of records from a message argument, held to +-2^32.
int64_t RecordCount(const Usual& n) noexcept;

}  // namespace db_server

template <class Move>
bool DBServer::Moved(Symbol operation, int code, const Usual* description, Move&& move) {
  return GuardedTest(operation, [&] {
    if (!PrepareMove()) return false;
    {
      const db_server::AreaScope area(*this);
      if (!move()) {
        RecordAreaError(operation);
        return false;
      }
    }
    if (!dd_ProcessConcurrency(Usual(true))) return false;
    if (description) {
      Notify(code, *description);
    } else {
      Notify(code);
    }
    return true;
  });
}

template <class Change>
bool DBServer::WithRecordLock(Symbol operation, Change&& change) {
  const uint32_t recNo = VODBRecno();
  const bool lock = lShared && !lReadOnly && !fileLocked_ && !VODBEof() && !RecordLockedHere(recNo);
  if (lock && !VODBRlock(Usual::Integer(recNo))) {
    RecordFailure(EG_LOCK, "DBServer: record " + std::to_string(recNo) + " is locked elsewhere", operation);
    return false;
  }
  const bool done = change();
  if (!done) RecordAreaError(operation);
  if (lock) VODBUnlock(Usual::Integer(recNo));
  return done;
}

}  // namespace qds
