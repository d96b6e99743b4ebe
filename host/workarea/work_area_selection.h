// Work areas and the selected work area.
//
// The host keeps numbered work areas 1..kMaxWorkAreas. A work area is free or
// in use; one in use has an alias (an upper-case name, unique among the areas
// in use), the name of the driver it was opened with, and optionally the
// cursor of the table open in it. Exactly one area is selected at any time,
// area 1 at start; the work-area functions act on the selected one. Selecting
// a free area is allowed (it is where the next table opens).
//
// Selecting. By number: VODBSetSelect(n) selects area n, and 0 the lowest free
// area. By alias: VODBSymSelect(#ALIAS). By any value: SelectWorkArea, which
// takes NIL as "stay", a SYMBOL as an alias, a one-character STRING that is a
// digit or a letter A..J (areas 1..10) as a number, another STRING as an
// alias (trimmed, any case) and a number as a number. An alias that no area
// in use carries selects nothing and gives 0; a number outside the range
// raises EG_BOUND through the error block and leaves the selection alone.
//
// The functions VODBSelect, VODBSetSelect, VODBGetSelect, VODBSymSelect and
// __DBSSetSelect are also registered for expression texts and the shell.
// Single-threaded, like the rest of the runtime.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/runtime/symbol.h"
#include "host/runtime/usual.h"

namespace qds {

inline constexpr uint32_t kMaxWorkAreas = 1024;

// The position of the table open in a work area, as the selection layer reads
// it. Table drivers implement it; an area in use without a cursor has no
// records and stands at both end and beginning of file.
class WorkArea;
class WorkAreaCursor {
 public:
  virtual ~WorkAreaCursor() = default;
  virtual bool Eof() = 0;
  virtual bool Bof() = 0;
  // The table file's work area behind the cursor, nullptr for other cursors:
  // the work-area functions reach their table through it at every call, so
  // it is a virtual call rather than a dynamic cast.
  virtual WorkArea* AsWorkArea() noexcept { return nullptr; }
};

// ---- Areas ----

// Puts work area `area` in use under `alias` with `driver` (0: the lowest free
// area; an area in use is closed first). Raises through the error block and
// answers 0 for an area outside 1..kMaxWorkAreas (EG_BOUND), a null alias
// (EG_BADALIAS), an alias carried by another area (EG_DUPALIAS) or no free
// area left (EG_LIMIT). Otherwise answers the area's number. Does not change
// the selection.
uint32_t OpenWorkArea(uint32_t area, Symbol alias, std::string_view driver = {},
                      std::shared_ptr<WorkAreaCursor> cursor = nullptr);
// Frees area `area`; FALSE when it was not in use. The selection stays.
bool CloseWorkArea(uint32_t area);
// Frees every area and selects area 1 (a fresh start for tests and scripts).
void CloseAllWorkAreas();

// Area state; a number outside the range reads as a free area.
bool WorkAreaUsed(uint32_t area) noexcept;
Symbol WorkAreaAlias(uint32_t area) noexcept;  // the null symbol for a free area
std::string WorkAreaDriver(uint32_t area);     // "" for a free area
// The cursor of the area's table: EOF and BOF, TRUE for an area without one.
bool WorkAreaEof(uint32_t area);
bool WorkAreaBof(uint32_t area);
// The cursor the area was opened with; nullptr for a free area or one without.
std::shared_ptr<WorkAreaCursor> WorkAreaCursorOf(uint32_t area) noexcept;
// The same cursor without taking a share of it: valid until the area closes,
// for callers that run none of the program's code while they use it.
WorkAreaCursor* WorkAreaCursorIn(uint32_t area) noexcept;
// The area in use carrying `alias`, 0 when none does.
uint32_t WorkAreaOfAlias(Symbol alias) noexcept;

// ---- Selection ----

// The selected area's number.
uint32_t VODBGetSelect() noexcept;
// Selects area `area` (0: the lowest free one) and answers the number now
// selected; out of range: EG_BOUND, the selection stays, answers 0 (or what
// the error block gives when it returns a number).
uint32_t VODBSetSelect(int64_t area);
// Stores the selected number in `*previous` (when not null), then selects
// `area` as VODBSetSelect does. TRUE when the area was selected.
bool VODBSelect(int64_t area, uint32_t* previous);
// Selects the area carrying `alias` and answers its number; 0 (selection
// unchanged) when no area carries it.
uint32_t VODBSymSelect(Symbol alias);
// The data-server framework's selection: VODBSetSelect(area).
uint32_t dd_DBSSetSelect(uint32_t area);
// Selects by any value as described above and answers the number now
// selected; 0 when nothing was selected. A value of another kind raises
// EG_ARG.
uint32_t SelectWorkArea(const Usual& uArea);

// Selects area `area` for the guard's life and then the area selected
// before. Blocks evaluated for an area run with it selected, as their bare
// names read the selected area's fields.
class ScopedSelect {
 public:
  explicit ScopedSelect(uint32_t area);
  ~ScopedSelect();
  ScopedSelect(const ScopedSelect&) = delete;
  ScopedSelect& operator=(const ScopedSelect&) = delete;

 private:
  uint32_t previous_;
};

}  // namespace qds
