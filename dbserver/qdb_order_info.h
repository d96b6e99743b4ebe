// Order information of the selected work area, as qDBServer asks for it.
//
// dd_qdbOrderInfo (the library's __qdbOrderInfo) wraps the work area's order
// information (the DBOI_* kinds of host/framework/info_kinds.h) the way the
// server's methods rely on it: a `cIndexFile` that is not a STRING counts as
// "", an empty order name as NIL (the current order), and kind 38
// (DBOI_KEYVAL) is answered by evaluating the current order's key expression
// on the current record (NIL in natural order or for an empty expression).
// It is called with the server's work area selected. In natural order the
// answers the server depends on are: kind 6 0, kind 44 the number of open
// orders (0 without any), key kinds NIL.
#pragma once

#include <cstdint>

#include "dbserver/qdb_seek.h"  // dd_qdbSeek, which the server's files use beside these
#include "host/runtime/usual.h"

namespace qds {

// The order-information kinds the server asks for (the values of the
// DBOI_* names; info_kinds.h cannot be included beside vodb.h).
enum QdbOrderKind : uint32_t {
  kOrderFor = 1,          // the FOR condition's text
  kOrderExpression = 2,   // the key expression's text
  kOrderPosition = 3,     // the current record's key position
  kOrderName = 5,         // the order's name
  kOrderNumber = 6,       // the current order's number, 0 in natural order
  kOrderDescending = 22,  // TRUE for a descending order
  kOrderKeyCount = 26,    // the number of keys
  kOrderKeyValue = 38,    // the current record's key value
  kOrderCount = 44,       // the number of open orders
};

// nKind, cIndexFile, uOrder, uValue as above; answers the information.
Usual dd_qdbOrderInfo(uint32_t nKind, const Usual& cIndexFile = Usual(), const Usual& uOrder = Usual(),
                      const Usual& uValue = Usual());

// qdbOrderInfo(nKind, uIndexFile, uOrder, uValue), exported: the order
// information of the selected area as the work area gives it, with deleted
// records counted in key positions (3) and key counts (26). `uIndexFile` is
// a FileSpec (its FullPath), a STRING, or anything else for "".
Usual qdbOrderInfo(uint32_t nKind, const Usual& uIndexFile = Usual(), const Usual& uOrder = Usual(),
                   const Usual& uValue = Usual());

}  // namespace qds
