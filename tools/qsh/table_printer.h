// The shell's table printer: a data server's records as a text table.
//
// DbList(oServer) prints the records the server shows, in its current order,
// one line each, under a header line of field names and a rule line:
//
//   Rec#   NAME       AGE    PRICE BORN       OK
//   ----   ---------- --- -------- ---------- --
//      1   Smith       42     1.50 01/01/1980 T
//      2 * Jones        7    22.25 02/03/2017 F
//
// The first column is the record number, the second the deletion mark ("*"
// for a deleted record). Each field value is the text of the field's
// FieldSpec:Transform (AsString when the server gives no FieldSpec), in a
// column as wide as the widest of the field's length, its name and its texts:
// a value longer than the field's length (a date in a long date format, a
// memo) widens the column rather than being cut. Numeric fields ("N") are
// right-aligned with their header, the others left-aligned. Control
// characters in a text print as blanks, so a record stays on one line, and
// lines carry no trailing blanks.
//
// The server is driven only through late-bound messages, so any class that
// answers them prints, an array server and a DBServer over a table file
// alike: the accesses DbStruct, RecNo, EoF and Deleted, the methods GoTop,
// Skip, GoTo and FieldGet, and FieldSpec when it has it. The
// printer remembers RecNo, lists from GoTop with Skip(1) until EoF and goes
// back with GoTo(remembered) afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "host/runtime/usual.h"

namespace qds::qsh {

// What FormatTable made of a server.
struct TableListing {
  bool ok = false;      // the table was built; `text` and `records` are set
  std::string text;     // the whole table, every line ended by "\n"
  int32_t records = 0;  // the number of record lines
  Usual substitute;     // when !ok: what the error block answered for the error
};

// Builds the table of `server` as described above, without printing it.
//
// Errors are raised through the error block (the default block throws
// HostError):
// - an argument error (EG_ARG, "DbList argument 1 must be a data server,
//   got ...") when `server` is not an object answering GoTop, Skip, GoTo and
//   FieldGet, or its DbStruct is not an array; nothing is moved then;
// - when GoTop or Skip answers FALSE, an error "DbList: GoTop failed: ..."
//   with the description and generic code of the error the server recorded
//   (ErrInfo), or "DbList: GoTop answered FALSE" after a refusal. The
//   server is left where the movement left it, so that ErrInfo still tells
//   what happened. (A Skip that answers FALSE but lands on EoF with no error
//   recorded ends the listing normally: some servers answer so for the last
//   step.)
// - "DbList: Skip did not move from record N" when Skip(1) stays on the
//   record without reaching EoF (the listing would not end), after going
//   back to the remembered record.
// Errors raised by the server's own messages reach the error block as they
// are; the printer then tries to go back to the remembered record. When a
// returning error block handles one of the printer's own errors, the result
// is !ok with the block's answer in `substitute`.
TableListing FormatTable(const Usual& server);

// DbList(oServer): prints FormatTable(oServer) to the active shell output
// (nothing when there is none) and returns the number of records listed.
// After an error that the error block handled, prints nothing and returns
// what the block returned.
Usual DbList(Args args);

}  // namespace qds::qsh
