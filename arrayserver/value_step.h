// Stepping key values: the next value above or below a value, and the
// collation table that steps strings.
//
// qValueIncrease and qValueDecrease serve to position just past a run of
// equal keys (a soft seek for the value after the run). Numbers step by one
// unit of their last written decimal, dates by a day, logicals flip, and
// strings step one character along the collation table: the 256 character
// codes sorted by the host collation (CompString), built on first use and
// kept for the life of the process. Script functions of the same names
// (and qGetAsciiTable) are registered.
#pragma once

#include <array>
#include <cstdint>

#include "host/runtime/usual.h"

namespace qds {

// The collation table: element k (0-based) is the code of the (k+1)-th
// character in collation order.
const std::array<uint8_t, 256>& CollationTable();
// Position (1..256) of character `code` in the collation table.
int CollationPosition(uint8_t code);
// The table as the host array of 256 LONG codes; the same array every call.
Usual AsciiTable();

// LONG or DATE: +1; FLOAT: + 1/10^n, n the decimals written by
// NTrim(Frac(value)); STRING: the last character that is not last in the
// collation steps to the next one (the characters after it stay), and when
// all are last the first character of the table is appended; "" gives the
// first character; LOGIC: the negation; any other value NIL.
Usual ValueIncrease(const Usual& value);
// LONG or DATE: -1; FLOAT: - 1/10^n as above; STRING: the last character
// steps to the previous one, or is dropped when it is first in the
// collation; "" gives ""; LOGIC: the negation; any other value NIL.
Usual ValueDecrease(const Usual& value);

}  // namespace qds
