// The shell's value printer.
//
// FormatValue gives the text that `?` prints for a value:
//   strings     their text (inside arrays: quoted, "..." or '...' or [...])
//   numbers     as AsString gives them: a LONG as its digits, a FLOAT with its
//               decimals, no padding
//   logicals    .T. / .F.          NIL           NIL
//   dates       in the date format (DToC)
//   symbols     #NAME              arrays        {1, "a", {2}}
//   objects     the class name (ClassName, upper case: SCRIPTOBJECT)
//   code blocks their source text, or {|| ... } when they have none
//   null values NULL_ARRAY, NULL_OBJECT, NULL_SYMBOL, NULL_PTR
// An array that contains itself prints the inner occurrence as {...}, and so
// do arrays nested more than 100 deep.
#pragma once

#include <string>

#include "host/runtime/usual.h"

namespace qds::qsh {

// The text `?` prints for `value`.
std::string FormatValue(const Usual& value);
// The text of `value` as an element of a printed array (strings quoted).
std::string FormatElement(const Usual& value);
// The values separated by one blank, as `? a, b, c` prints them.
std::string FormatList(Args values);

}  // namespace qds::qsh
