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
// error block as any evaluation's do. A function called with no table open in
// the selected area fails with EG_NOTABLE. The script forms (DbUseArea,
// DbSkip, ...; registered for expression texts and the shell) raise the kept
// failure through the error block instead.
//
// Edits go into the area's record buffer and reach the file when the record
// is left (any move), on VODBCommit and on close; the header's count and date
// are written on VODBCommit and on close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/runtime/error.h"
#include "host/runtime/symbol.h"
#include "host/runtime/usual.h"

namespace qds {

// The error object of the last failure of a VODB function (a DbError with
// SubSystem the driver's name, GenCode, OsCode, Description, FileName and
// Operation filled); the null object before any.
Ref<Error> VODBErrorInfo();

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
bool VODBUseArea(bool newArea, std::string_view driver, std::string_view file, std::string_view alias,
                 bool shared, bool readOnly);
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
bool VODBUsed();  // a table is open in the selected area
std::string VODBAlias();  // "" for a free area
std::string VODBRddName();  // the area's driver, "" for a free area

// ---- Navigation ----
bool VODBGoTop();
bool VODBGoBottom();
bool VODBSkip(int64_t count);
bool VODBGoto(const Usual& recno);  // a number; other values fail with EG_ARG

// ---- Fields ----
uint32_t VODBFCount();
uint32_t VODBFieldPos(Symbol name);            // 0 when the area has no such field
std::string VODBFieldName(uint32_t pos);       // "" outside 1..FCount
bool VODBFieldGet(uint32_t pos, Usual* value);  // the current record's (blank on the phantom record)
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
// Drops the edits of the current record that have not reached the file and
// reads the record again from the file.
bool VODBBuffRefresh();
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
// The scope of Locate and Eval: uFor and uWhile are blocks or NIL; nNext > 0
// visits at most that many records from the current one; a numeric uRecno
// visits that record only; lRest starts at the current record (else at the
// top, unless a WHILE or NEXT is given).
struct DbScope {
  Usual uFor;
  Usual uWhile;
  int64_t nNext = 0;
  Usual uRecno;
  bool lRest = false;
};
// Stops on the first record of the scope that passes FOR: Found() TRUE.
// Else stands at the end of the scope (EoF when it ran out) with Found()
// FALSE. Remembers the FOR, WHILE and scope for VODBContinue.
bool VODBLocate(const DbScope& scope);
bool VODBContinue();
// Evaluates `block` on every record of the scope that passes FOR.
bool VODBEval(const Usual& block, const DbScope& scope);

// ---- Information ----
// Area information (DBI_ kinds): 1 ISDBF, 5 file name (DBI_FULLPATH), ...;
// NIL for a kind the driver does not know.
bool VODBInfo(uint32_t kind, Usual* value);
// Record information (DBRI_ kinds): 1 deleted, 2 locked, 3 record length,
// 4 record number, 5 buffer (the raw record), 6 updated (buffer changed).
bool VODBRecordInfo(uint32_t kind, const Usual& recno, Usual* value);
// Driver information (RDDI_ kinds); NIL for a kind it does not know.
bool VODBRDDInfo(uint32_t kind, Usual* value);

}  // namespace qds
