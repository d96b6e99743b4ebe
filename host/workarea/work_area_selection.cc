/*
 * Keeps one process-wide table of numbered work areas, an index from alias to area number, and the
 * number of the selected area. Opening checks its arguments, frees the target slot and then fills
 * slot and index together; closing undoes both through the same release step. Selecting by number
 * ends in VODBSetSelect and selecting by alias in VODBSymSelect, while ScopedSelect writes the
 * selection directly. Most failures are raised as errors, and an area number returned by the error
 * handler becomes the answer. The registered functions only check arguments and convert results
 * around these calls. Nothing here locks.
 */
#include "host/workarea/work_area_selection.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// One table entry. A default-constructed slot is a free area, which is why Release can reset by
// assigning Slot{}.
struct Slot {
  bool used = false;
  Symbol alias;
  std::string driver;
  std::shared_ptr<WorkAreaCursor> cursor;
};

// An alias is in byAlias exactly while its slot is in use, so both must change together. The
// selected number stays within 1..kMaxWorkAreas, even when that area is free.
struct Areas {
  std::vector<Slot> slots = std::vector<Slot>(kMaxWorkAreas + 1);  // slot 0 unused
  std::unordered_map<uint32_t, uint32_t> byAlias;                  // alias symbol id -> area
  uint32_t selected = 1;
};

// Built on the first call, so the table is ready whenever it is first needed, even during static
// initialization.
Areas& State() {
  static Areas areas;
  return areas;
}

// Takes 64 bits so that a script's number is checked before it is narrowed to uint32_t.
bool InRange(int64_t area) noexcept { return area >= 1 && area <= static_cast<int64_t>(kMaxWorkAreas); }

uint32_t LowestFree() noexcept {
  const Areas& s = State();
  // Starts at 1: slot 0 is never marked used and would otherwise always be found free. That leaves
  // 0 to mean that all areas are taken.
  for (uint32_t i = 1; i <= kMaxWorkAreas; ++i)
    if (!s.slots[i].used) return i;
  return 0;
}

// The number an error handler substitutes, or 0.
uint32_t Substituted(const Usual& handled) {
  // The range check comes before the cast: -1 would otherwise turn into 4294967295. The number is
  // only passed back as the answer; it is neither opened nor selected here.
  return handled.IsNumeric() && InRange(ToInteger(handled)) ? static_cast<uint32_t>(ToInteger(handled)) : 0;
}

// Indexes the table unchecked, so callers pass only numbers already known to be in range. The
// selection is left alone.
void Release(uint32_t area) {
  Areas& s = State();
  Slot& slot = s.slots[area];
  if (!slot.used) return;
  // The index entry goes first, while the slot still holds the alias needed to find it.
  s.byAlias.erase(slot.alias.Id());
  // Gives up the table's share of the cursor; a caller holding its own shared_ptr keeps the cursor
  // alive. Members are assigned in order, so the slot already reads as free when the cursor is let
  // go.
  slot = Slot{};
}

// ---- Registered functions ----

bool AreaArgument(const char* function, Args args, int64_t* area) {
  if (!args[0].IsNumeric()) {
    // The error handler may return, so the caller still gets false and answers with its own
    // default.
    ArgError(function, 1, "numeric", args);
    return false;
  }
  *area = ToInteger(args[0]);
  return true;
}

Usual FnVODBSelect(Args args) {
  int64_t area = 0;
  // Read before the argument check, since both the failing and the normal path answer with it.
  const uint32_t previous = VODBGetSelect();
  if (!AreaArgument("VODBSelect", args, &area)) return Usual(static_cast<int>(previous));
  VODBSelect(area, nullptr);
  return Usual(static_cast<int>(previous));
}

Usual FnVODBSetSelect(Args args) {
  int64_t area = 0;
  if (!AreaArgument("VODBSetSelect", args, &area)) return Usual(0);
  return Usual(static_cast<int>(VODBSetSelect(area)));
}

Usual FnVODBGetSelect(Args) { return Usual(static_cast<int>(VODBGetSelect())); }

Usual FnVODBSymSelect(Args args) {
  Symbol alias;
  if (!NameArgument(args[0], &alias)) {
    ArgError("VODBSymSelect", 1, "SYMBOL", args);
    return Usual(0);
  }
  return Usual(static_cast<int>(VODBSymSelect(alias)));
}

Usual FnDBSSetSelect(Args args) {
  int64_t area = 0;
  if (!AreaArgument("__DBSSetSelect", args, &area)) return Usual(0);
  // Stays signed so that the error text shows the number as passed.
  if (area < 0) return Usual(static_cast<int>(VODBSetSelect(area)));  // raises the bound error
  return Usual(static_cast<int>(dd_DBSSetSelect(static_cast<uint32_t>(area))));
}

const FunctionRegistrar kRegistrar{
    {
        {"VODBSelect", &FnVODBSelect, {"VODBSelect(nArea)", "selects a work area; returns the one selected before"}},
        {"VODBSetSelect", &FnVODBSetSelect, {"VODBSetSelect(nArea)", "selects a work area (0: the lowest free one)"}},
        {"VODBGetSelect", &FnVODBGetSelect, {"VODBGetSelect()", "the number of the selected work area"}},
        {"VODBSymSelect", &FnVODBSymSelect, {"VODBSymSelect(symAlias)", "selects the work area of an alias"}},
        {"__DBSSetSelect", &FnDBSSetSelect, {"__DBSSetSelect(nArea)", "selects a work area as the data servers do"}},
    },
    "Work areas"};

}  // namespace

// ---- Areas ----

uint32_t OpenWorkArea(uint32_t area, Symbol alias, std::string_view driver, std::shared_ptr<WorkAreaCursor> cursor) {
  Areas& s = State();
  if (area != 0 && !InRange(area)) {
    return Substituted(RaiseError(EG_BOUND, "Work area number out of range: " + std::to_string(area), "OpenWorkArea"));
  }
  if (alias.IsNull()) return Substituted(RaiseError(EG_BADALIAS, "Alias missing", "OpenWorkArea"));
  const uint32_t owner = WorkAreaOfAlias(alias);
  // The same alias may be reopened in its own area. With area 0, an alias in use is refused
  // wherever it is, as its owner never equals 0.
  if (owner != 0 && owner != area) {
    return Substituted(RaiseError(EG_DUPALIAS, "Alias already in use: " + alias.Name(), "OpenWorkArea"));
  }
  if (area == 0) area = LowestFree();
  if (area == 0) return Substituted(RaiseError(EG_LIMIT, "No free work area", "OpenWorkArea"));
  // Runs after all the checks, so a refused open leaves the table already in this area untouched.
  // It also removes the old alias, which would otherwise still lead here.
  Release(area);
  Slot& slot = s.slots[area];
  slot.used = true;
  slot.alias = alias;
  slot.driver = std::string(driver);
  slot.cursor = std::move(cursor);
  s.byAlias[alias.Id()] = area;
  return area;
}

bool CloseWorkArea(uint32_t area) {
  if (!WorkAreaUsed(area)) return false;
  Release(area);
  return true;
}

void CloseAllWorkAreas() {
  for (uint32_t i = 1; i <= kMaxWorkAreas; ++i) Release(i);
  State().selected = 1;
}

// The range test short-circuits the slot access, so the accessors built on this accept any number.
bool WorkAreaUsed(uint32_t area) noexcept { return InRange(area) && State().slots[area].used; }

Symbol WorkAreaAlias(uint32_t area) noexcept { return WorkAreaUsed(area) ? State().slots[area].alias : Symbol(); }

std::string WorkAreaDriver(uint32_t area) { return WorkAreaUsed(area) ? State().slots[area].driver : std::string(); }

bool WorkAreaEof(uint32_t area) {
  if (!WorkAreaUsed(area)) return true;
  const auto& cursor = State().slots[area].cursor;
  return cursor ? cursor->Eof() : true;
}

bool WorkAreaBof(uint32_t area) {
  if (!WorkAreaUsed(area)) return true;
  const auto& cursor = State().slots[area].cursor;
  return cursor ? cursor->Bof() : true;
}

std::shared_ptr<WorkAreaCursor> WorkAreaCursorOf(uint32_t area) noexcept {
  return WorkAreaUsed(area) ? State().slots[area].cursor : nullptr;
}

WorkAreaCursor* WorkAreaCursorIn(uint32_t area) noexcept {
  return WorkAreaUsed(area) ? State().slots[area].cursor.get() : nullptr;
}

uint32_t WorkAreaOfAlias(Symbol alias) noexcept {
  if (alias.IsNull()) return 0;
  const Areas& s = State();
  auto it = s.byAlias.find(alias.Id());
  return it == s.byAlias.end() ? 0 : it->second;
}

// ---- Selection ----

uint32_t VODBGetSelect() noexcept { return State().selected; }

uint32_t VODBSetSelect(int64_t area) {
  if (area == 0) {
    // Selecting does not reserve: with areas 1 and 2 in use, 0 selects 3, and selects 3 again
    // until something is opened there.
    const uint32_t free = LowestFree();
    if (free == 0) return Substituted(RaiseError(EG_LIMIT, "No free work area", "VODBSetSelect"));
    State().selected = free;
    return free;
  }
  if (!InRange(area)) {
    return Substituted(RaiseError(EG_BOUND, "Work area number out of range: " + std::to_string(area), "VODBSetSelect"));
  }
  State().selected = static_cast<uint32_t>(area);
  return State().selected;
}

bool VODBSelect(int64_t area, uint32_t* previous) {
  if (previous) *previous = VODBGetSelect();
  return VODBSetSelect(area) != 0;
}

uint32_t VODBSymSelect(Symbol alias) {
  const uint32_t area = WorkAreaOfAlias(alias);
  // Needs no range check, as the index holds only numbers of open areas.
  if (area != 0) State().selected = area;
  return area;
}

uint32_t dd_DBSSetSelect(uint32_t area) { return VODBSetSelect(area); }

uint32_t SelectWorkArea(const Usual& uArea) {
  if (uArea.IsNil()) return VODBGetSelect();
  if (uArea.IsSymbol()) return VODBSymSelect(uArea.AsSymbol());
  if (uArea.IsString()) {
    const std::string_view text = uArea.AsString();
    // Tested before trimming: "B" is area 2, but " B" has two characters and is looked up as alias
    // B. "0" selects the lowest free area, "J" gives 10, and "K" falls through to the alias
    // lookup.
    if (text.size() == 1) {
      const char c = text[0];
      if (c >= '0' && c <= '9') return VODBSetSelect(c - '0');
      if (c >= 'A' && c <= 'J') return VODBSetSelect(c - 'A' + 1);
      if (c >= 'a' && c <= 'j') return VODBSetSelect(c - 'a' + 1);
    }
    return VODBSymSelect(Symbol(AllTrimView(text)));  // symbols are upper case
  }
  if (uArea.IsNumeric()) return VODBSetSelect(ToInteger(uArea));
  return Substituted(ArgError("SelectWorkArea", 1, "a work-area number or alias", Args(&uArea, 1)));
}

ScopedSelect::ScopedSelect(uint32_t area) : previous_(VODBGetSelect()) {
  // Bypasses VODBSetSelect, so 0 or an out-of-range number keeps the current selection instead of
  // picking a free area or raising an error.
  if (area != previous_ && InRange(area)) State().selected = area;
}

// Restores the number whatever the guarded code selected meanwhile, also during exception
// unwinding, and without a call that could raise. Nested guards unwind in reverse order.
ScopedSelect::~ScopedSelect() { State().selected = previous_; }

}  // namespace qds

QDS_REGISTRATION_ANCHOR(work_area_selection);
