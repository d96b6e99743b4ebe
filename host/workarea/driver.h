// Drivers: the named ways a work area reads and writes a table.
//
// A driver is a small table of parts chosen by name from a registry: the
// memo layout of its tables, the lock layout it takes (so that other xBase
// programs using the same driver respect our locks and we theirs), and the
// driver whose table code it reuses. Every driver here stores its tables in
// the dBase layout through DbfTable; "DBFNTX" (the default) keeps memos in
// ".dbt" files and locks in the NTX layout, "DBFCDX" reuses DBFNTX's table
// code with ".fpt" memos and the CDX lock layouts.
//
// The index layout is the kind of index file the driver's orders live in
// (work_area_order.h): DBFNTX one order per ".ntx" file, DBFCDX named orders
// in ".cdx" files, with a table's structural index (the ".cdx" of its own
// name, flagged in the table's header) opened with the table.
//
// Names compare in any case. The registry holds its drivers for the life of
// the process; RegisterDriver adds or replaces one.
#pragma once

#include <string>
#include <string_view>

#include "host/workarea/dbf_table.h"

namespace qds {

enum class IndexLayout : uint8_t { kNone, kNtx, kCdx };

struct Driver {
  std::string name;                 // upper case
  const Driver* super = nullptr;    // the driver whose table code this one reuses
  MemoKind memo = MemoKind::kNone;  // the memo layout of the tables it creates and opens
  std::string memoExtension;        // ".dbt", ".fpt"
  // The lock layout for the table at `tablePath`. A driver whose layout
  // depends on the table (DBFCDX: whether it has a structural index) looks
  // beside it.
  LockLayout (*locks)(const std::string& tablePath) = nullptr;
  IndexLayout index = IndexLayout::kNone;
  std::string indexExtension;    // ".ntx", ".cdx"
  bool structuralIndex = false;  // a table's index of its own name opens with it

  // The structural index of the table at `tablePath`: its name with the
  // index extension (in the case of the table's extension).
  std::string StructuralIndexPath(const std::string& tablePath) const;

  // The options DbfTable::Open takes for this driver's tables.
  DbfOpenOptions OpenOptions(const std::string& tablePath, bool shared, bool readOnly) const;
};

// The driver registered under `name` (any case), or nullptr.
const Driver* FindDriver(std::string_view name);
// Adds `driver` (its name upper-cased), replacing one of the same name.
void RegisterDriver(Driver driver);

// The default driver's name, "DBFNTX" at start. SetDefaultDriver answers
// FALSE and changes nothing for a name that is not registered.
const std::string& DefaultDriverName();
bool SetDefaultDriverName(std::string_view name);

}  // namespace qds
