// The table checker behind `qsh --check table.dbf [index ...]`.
//
// Opens the table shared and read-only (so that it can run beside programs
// using it) with the driver its index files call for: DBFCDX when an index
// named is a ".cdx" file or the table's header flags a structural index,
// else DBFNTX. The structural index opens with the table; each index file
// named is added. Then the records and every open order are checked
// (VODBOrdVerify) and each problem is written to `out`, one line each.
// Answers the exit status: 0 when the table and its orders are sound, 1 when
// a problem was found (an index whose header reads but whose tree is damaged
// among them), 2 when the table or an index cannot be opened (the reason on
// `err`).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qds::qsh {

int CheckTable(const std::string& table, const std::vector<std::string>& indexes, std::ostream& out, std::ostream& err);

}  // namespace qds::qsh
