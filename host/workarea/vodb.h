// The work-area functions: the table open in the selected work area.
//
// Each VODB* function acts on the selected work area (work_area_selection.h)
// with the xBase rules: the phantom record (LastRec + 1, blank values, EoF),
// SetDeleted() hiding deleted records from navigation, a filter hiding the
// records it rejects, VODBSkip(0) re-reading the current record, VODBGoto
// going to any record number whatever its state.
//
// Failures. A function that fails answers FALSE (or an empty value) and keeps
// the failure as a host error object, VODBErrorInfo(), until the next failure;
// it raises nothing itself. Errors raised by the caller's code that a function
// evaluates (a filter, a FOR or WHILE condition, an eval block) go through the
// error block as any evaluation's do. An operation called with no table open
// in the selected area fails with EG_NOTABLE; the plain queries of state
// (VODBRecno, VODBLastRec, VODBEof, VODBFCount, VODBStruct, ...) answer their
// neutral values there (0, TRUE for EoF and BoF, "", an empty array) without
// failing, as xBase programs expect. The script forms (DbUseArea, DbSkip,
// ...; registered for expression texts and the shell, db_functions.cc) raise
// the kept failure through the error block instead.
//
// Edits go into the area's record buffer and reach the file when the record
// is left (any move), on VODBCommit and on close; the header's count and date
// are written on VODBCommit and on close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/framework/info_kinds.h"
#include "host/runtime/error.h"
#include "host/runtime/symbol.h"
#include "host/runtime/usual.h"
#include "host/workarea/work_area.h"

namespace qds {

// The error object of the last failure of a VODB function (a DbError with
// SubSystem the driver's name, GenCode, OsCode, Description, FileName and
// Operation filled); the null object before any.
Ref<Error> VODBErrorInfo();
// TRUE when the latest VODB call ended in a failure (kept in VODBErrorInfo).
// A refused lock or a Locate that found nothing is no failure.
bool VODBFailed() noexcept;

// ---- Drivers ----
// The default driver's name ("DBFNTX"); VODBSetDefaultDriver changes it and
// answers the previous one (an unknown name: FALSE result, nothing changed).
std::string VODBDefaultDriver();
bool VODBSetDefaultDriver(std::string_view driver);
// TRUE when a driver of that name (any case) is registered.
bool VODBDriverExists(std::string_view driver);

// ---- Opening, creating, closing ----
// Opens `file` (".dbf" added when it has no extension) in the selected area,
// or in the lowest free area when `newArea` (which it then selects). `driver`
// "" means the default; `alias` "" means the file's base name, upper-cased
// with characters other than letters, digits and "_" made "_". Shared and
// read-only as given. The area goes to the top of the table.
bool VODBUseArea(bool newArea, std::string_view driver, std::string_view file, std::string_view alias, bool shared,
                 bool readOnly);
// Creates `file` (".dbf" added when it has no extension) with the structure
// `aStruct` ({name, type, length, decimals} per field) through `driver`.
// When `open` the new table is opened exclusively as by VODBUseArea
// (`newArea`, `alias`), else no area changes.
bool VODBCreate(std::string_view file, const Usual& aStruct, std::string_view driver, bool newArea,
                std::string_view alias, bool open);
// Commits and closes the selected area's table; the area becomes free.
bool VODBCloseArea();
// Closes every area and selects area 1.
bool VODBCloseAll();

// ---- State of the selected area ----
uint32_t VODBRecno();
uint32_t VODBLastRec();  // the record count (re-read from the header when shared)
bool VODBEof();
bool VODBBof();
bool VODBFound();
bool VODBDeleted();
bool VODBUsed();            // a table is open in the selected area
std::string VODBAlias();    // "" for a free area
std::string VODBRddName();  // the area's driver, "" for a free area

// ---- Navigation ----
bool VODBGoTop();
bool VODBGoBottom();
bool VODBSkip(int64_t count);
bool VODBGoto(const Usual& recno);  // a number; other values fail with EG_ARG

// ---- Fields ----
uint32_t VODBFCount();
uint32_t VODBFieldPos(Symbol name);                   // 0 when the area has no such field
std::string VODBFieldName(uint32_t pos);              // "" outside 1..FCount
bool VODBFieldGet(uint32_t pos, Usual* value);        // the current record's (blank on the phantom record)
bool VODBFieldPut(uint32_t pos, const Usual& value);  // EG_READONLY, EG_DATATYPE, EG_DATAWIDTH, EG_UNLOCKED
// {name, type, length, decimals} for each field, as DbStruct gives it.
Usual VODBStruct();
// Field information by kind: 1 name, 2 type letter, 3 length, 4 decimals.
bool VODBFieldInfo(uint32_t kind, uint32_t pos, Usual* value);

// ---- Editing ----
// Appends a blank record and goes to it. `releaseLocks` releases the record
// locks held first (shared mode); the new record is locked in shared mode.
bool VODBAppend(bool releaseLocks);
bool VODBDelete();
bool VODBRecall();
bool VODBPack();    // exclusive only (EG_SHARED)
bool VODBZap();     // exclusive only
bool VODBCommit();  // the record buffer and the header to the file
bool VODBCommitAll();

// ---- Locks ----
// Locks the record `recno` (NIL: the current record), keeping other record
// locks held. FALSE when another process holds it.
bool VODBRlock(const Usual& recno);
// Releases the lock of record `recno`, or every lock of the area for NIL.
bool VODBUnlock(const Usual& recno);
bool VODBFlock();
// The record numbers locked by this area, ascending.
Usual VODBLockList();

// ---- Filter ----
// Installs `block` (evaluated with no argument; a record it answers FALSE
// for is hidden) with its text `text` for VODBFilter. Does not move.
bool VODBSetFilter(const Usual& block, std::string_view text);
bool VODBClearFilter();
std::string VODBFilter();  // the filter's text, "" without a filter

// ---- Scoped operations ----
// The scope (DbScope, work_area.h) of Locate and Eval.
// Stops on the first record of the scope that passes FOR: Found() TRUE.
// Else stands at the end of the scope (EoF when it ran out) with Found()
// FALSE. Remembers the FOR, WHILE and scope for VODBContinue.
bool VODBLocate(const DbScope& scope);
bool VODBContinue();
// Evaluates `block` on every record of the scope that passes FOR.
bool VODBEval(const Usual& block, const DbScope& scope);

// ---- Information ----
// Area information of `kind` (DBI_* in info_kinds.h); NIL for a kind it does
// not answer.
bool VODBInfo(uint32_t kind, Usual* value);
// Information of `kind` (DBRI_* in info_kinds.h) on record `recno` (NIL: the current one, as
// buffered); another record is read from the file without moving.
bool VODBRecordInfo(uint32_t kind, const Usual& recno, Usual* value);
// Kinds of driver information.
enum RddInfoKind : uint32_t {
  RDDI_ISDBF = 1,      // LOGIC
  RDDI_CANPUTREC = 2,  // LOGIC
  RDDI_TABLEEXT = 5,   // ".dbf"
  RDDI_MEMOEXT = 6,    // ".dbt", ".fpt"
};
// Information of `kind` on the selected area's driver (the default driver
// when no table is open); NIL for a kind not listed.
bool VODBRDDInfo(uint32_t kind, Usual* value);

// ---- Orders ----
// Orders live in index files of the area's driver (work_area_order.h):
// DBFNTX one order per ".ntx" file, DBFCDX named orders in ".cdx" files. A
// file name without an extension gets the driver's. An order argument
// `order` is NIL or 0 for the controlling order, a number (1-based, in the
// order the orders were opened) or a name (any case; in `bag` when that is
// not ""); an order that is not open fails with EG_NOORDER.

// Creates the order `order` in the index file `bag` from the key expression
// `keyExpr` (its block `keyBlock` when given, else compiled from the text;
// bare field names read the area's fields), keeping only the records that
// pass `forExpr` / `forBlock` when given, unique and descending as asked.
// DBFNTX: "" for `bag` means a file named after the order; DBFCDX: the
// table's structural index, which the table's header then flags. The order
// is built from every record, opened (replacing an open order of the same
// file and name) and made controlling, and the area goes to the top.
// EG_SYNTAX for a text that does not compile, EG_DATATYPE for a key value
// that is not C N D or L, EG_ARG for a bad name or width, EG_CREATE.
bool VODBOrdCreate(std::string_view bag, std::string_view order, std::string_view keyExpr, const Usual& keyBlock,
                   bool unique, std::string_view forExpr = {}, const Usual& forBlock = Usual(),
                   bool descending = false);
// Opens the orders of the index file `bag` (every tag of a CDX file, or only
// `order` when not ""); the first becomes controlling when none was. EG_OPEN
// for a missing file, EG_CORRUPTION for a damaged one: a file whose header
// cannot be read stays closed; an order whose header reads but whose tree is
// damaged stays open for OrdListRebuild only (never controlling).
bool VODBOrdListAdd(std::string_view bag, std::string_view order = {});
// Closes every open order but those of the structural index; natural order.
bool VODBOrdListClear();
// Empties every open order and builds it again from the records; goes to the top.
bool VODBOrdListRebuild();
// Makes `order` controlling (NIL or 0: natural order); `previous` gets the
// name of the order that was ("" for natural order). Does not move.
bool VODBOrdSetFocus(const Usual& order, std::string_view bag, std::string* previous);
bool VODBSetOrder(uint32_t order);  // by number, 0 natural order
// Seeks `key` in the controlling order (WorkArea::Seek): a string shorter
// than the key width finds the first key that begins with it while
// SetExact() is FALSE; `soft` stands on the next greater key when none
// matches (EoF when there is none); `last` on the last match. Answers
// VODBFound(). EG_NOORDER in natural order, EG_DATATYPE for a key of
// another type than the order's.
bool VODBSeek(const Usual& key, bool soft, bool last = false);
// The scope of the next seek: on "DBFCDX" a scope with only `lLast` set
// makes the next VODBSeek land on the last match, as if called with `last`.
// Other members and drivers are kept for nothing.
bool VODBSetScope(const DbScope& scope);
// Order information of `kind` (DBOI_* of host/framework/info_kinds.h) on
// `order` of the area: 1 FOR text, 2 key expression, 3 key position of the
// current record among the keys navigation shows (natural order: the record
// number; a numeric `*value` then goes to the record at that position of the
// controlling order, the phantom record when there is none), 4 record number, 5 name, 6 the order's number (NIL: the
// controlling order's, 0 for natural order), 7 index file name, 8 its
// extension, 20 its full path, 22 descending, 23 has a FOR condition, 24 key
// type, 25 key width, 26 the number of keys navigation shows inside the
// scopes (natural order: LastRec), 27 key block, 28 key decimals, 38 key
// value of the current record, 39 and 40 the top and bottom scope (a
// non-NIL `*value` sets it; the previous value is answered), 41 and 42 clear
// them, 43 unique, 44 the number of open orders, 48 the order's entries,
// scopes and visibility ignored. Other kinds, and order kinds in natural
// order, answer NIL (or "", 0, FALSE as the kind's type is).
bool VODBOrderInfo(uint32_t kind, std::string_view bag, const Usual& order, Usual* value);
// Checks the table and its open orders: every record's deletion flag and
// fields readable (memo blocks inside the memo file), then each order's page
// structure, then every record's key present exactly once and equal to its
// key expression's value now, no entry without its record. The current
// record is written and read again first, as by VODBSkip(0). `problems` gets
// an array of texts, empty when all is sound.
bool VODBOrdVerify(Usual* problems);

}  // namespace qds
