/*
 * Keeps the process's list of table drivers and derives from each what opening a table needs. One
 * registry, built on first use with two drivers, sits behind the free functions; lookup,
 * registration and the choice of default go through the same name search. A driver's lock function
 * is called with the table's path when options are built, so for DBFCDX the lock offsets depend on
 * whether an index file lies beside the table at that moment.
 */
#include "host/workarea/driver.h"

#include <deque>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/runtime/string_functions.h"

namespace qds {
namespace {

LockLayout NtxLocks(const std::string&) { return LockLayout::Ntx(); }

// The extension follows the case of the table's own, which matters on case-sensitive file systems:
// with ".cdx", CUST.DBF gives CUST.CDX and cust.dbf gives cust.cdx, while a mixed Cust.Dbf or a
// name without an extension takes the extension as passed.
std::string IndexBeside(const std::string& tablePath, const std::string& extension) {
  std::filesystem::path path(tablePath);
  const bool upper = !path.extension().empty() && path.extension().string() == Upper(path.extension().string());
  path.replace_extension(upper ? Upper(extension) : extension);
  return path.string();
}

// A FoxPro table's structural index is the compound index file of the
// table's own base name, beside it.
bool HasStructuralIndex(const std::string& tablePath) {
  // With the error code overload a failed lookup counts as no index instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(IndexBeside(tablePath, ".cdx"), ec);
}

LockLayout CdxLocks(const std::string& tablePath) {
  return HasStructuralIndex(tablePath) ? LockLayout::CdxStructural() : LockLayout::CdxPlain();
}

struct Registry {
  std::deque<Driver> drivers;  // a deque keeps the addresses that `super` and callers hold
  std::string defaultName = "DBFNTX";

  Registry() {
    Driver& ntx = drivers.emplace_back();
    ntx.name = "DBFNTX";
    ntx.memo = MemoKind::kDbt;
    ntx.memoExtension = ".dbt";
    ntx.locks = &NtxLocks;
    ntx.index = IndexLayout::kNtx;
    ntx.indexExtension = ".ntx";
    Driver& cdx = drivers.emplace_back();
    cdx.name = "DBFCDX";
    cdx.super = &ntx;
    cdx.memo = MemoKind::kFpt;
    cdx.memoExtension = ".fpt";
    cdx.locks = &CdxLocks;
    cdx.index = IndexLayout::kCdx;
    cdx.indexExtension = ".cdx";
    cdx.structuralIndex = true;
  }
};

Registry& State() {
  static Registry registry;
  return registry;
}

Driver* Find(std::string_view name) {
  const std::string key = Upper(AllTrimView(name));
  for (Driver& d : State().drivers)
    if (d.name == key) return &d;
  return nullptr;
}

}  // namespace

DbfOpenOptions Driver::OpenOptions(const std::string& tablePath, bool shared, bool readOnly) const {
  DbfOpenOptions options;
  options.shared = shared;
  options.readOnly = readOnly;
  options.memo = memo;
  options.locks = locks(tablePath);
  return options;
}

std::string Driver::StructuralIndexPath(const std::string& tablePath) const {
  return IndexBeside(tablePath, indexExtension);
}

const Driver* FindDriver(std::string_view name) { return Find(name); }

void RegisterDriver(Driver driver) {
  driver.name = Upper(driver.name);
  // Assigning in place keeps the driver's address, so pointers held by callers or by another
  // driver's `super` see the new contents.
  if (Driver* existing = Find(driver.name)) {
    *existing = std::move(driver);
  } else {
    State().drivers.push_back(std::move(driver));
  }
}

const std::string& DefaultDriverName() { return State().defaultName; }

bool SetDefaultDriverName(std::string_view name) {
  const Driver* d = Find(name);
  if (!d) return false;
  State().defaultName = d->name;
  return true;
}

}  // namespace qds
