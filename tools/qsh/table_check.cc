/*
 * Picks a driver, opens the table in a work area, adds the named indexes, verifies records and
 * orders, and prints the findings with a closing summary. A failure to open or verify is written
 * to `err` and gives 2; once the table is open, each return closes the work area first.
 */
#include "tools/qsh/table_check.h"

#include <filesystem>
#include <fstream>

#include "host/framework/info_kinds.h"
#include "host/runtime/string_functions.h"
#include "host/workarea/vodb.h"

namespace qds::qsh {
namespace {

bool EndsWithCdx(const std::string& path) { return Upper(std::filesystem::path(path).extension().string()) == ".CDX"; }

// Byte 28 of the table's header, bit 0: a structural index.
bool FlagsStructuralIndex(const std::string& table) {
  std::ifstream in(table, std::ios::binary);
  char header[29] = {};
  // A file that cannot be read up to byte 28 counts as unflagged; opening it then decides what is
  // reported.
  return in.read(header, sizeof header) && (header[28] & 0x01) != 0;
}

std::string Failure() {
  const Ref<Error> e = VODBErrorInfo();
  return e ? e->Message() : std::string("unknown failure");
}

long OrderCount() {
  Usual count;
  VODBOrderInfo(DBOI_ORDERCOUNT, "", Usual(), &count);
  return count.AsLong();
}

}  // namespace

int CheckTable(const std::string& table, const std::vector<std::string>& indexes, std::ostream& out,
               std::ostream& err) {
  bool cdx = FlagsStructuralIndex(table);
  // One `.cdx` among the names is enough, in upper or lower case.
  for (const std::string& index : indexes) cdx = cdx || EndsWithCdx(index);
  const char* driver = cdx ? "DBFCDX" : "DBFNTX";
  if (!VODBUseArea(true, driver, table, "", true, true)) {
    err << "qsh: cannot check " << table << ": " << Failure() << '\n';
    return 2;
  }
  for (const std::string& index : indexes) {
    // An index whose orders open for a rebuild only is checked (its damage
    // is a problem found); one that does not open at all cannot be.
    const long before = OrderCount();
    // A count that grew despite the failure means orders were opened, so the check goes on.
    if (!VODBOrdListAdd(index) && OrderCount() == before) {
      err << "qsh: cannot check " << index << ": " << Failure() << '\n';
      VODBCloseArea();
      return 2;
    }
  }
  Usual problems;
  if (!VODBOrdVerify(&problems)) {
    err << "qsh: cannot check " << table << ": " << Failure() << '\n';
    VODBCloseArea();
    return 2;
  }
  const Array* list = problems.AsArray();
  // A null array counts as no problems.
  const size_t found = list ? list->Size() : 0;
  for (size_t i = 0; i < found; ++i) out << table << ": " << list->items[i].AsString() << '\n';
  out << table << ": " << VODBLastRec() << " records, " << OrderCount() << " orders, "
      << (found == 0 ? std::string("sound") : std::to_string(found) + " problems") << '\n';
  VODBCloseArea();
  return found == 0 ? 0 : 1;
}

}  // namespace qds::qsh
