// Index keys: the fixed-width byte strings that orders compare.
//
// An order compares keys as bytes (memcmp), so each kind of value is written
// in a form whose byte order is the value order:
//
// - Strings: padded with blanks to the key width, or cut to it.
// - Logicals: "T" or "F" ("F" sorts first).
// - NTX numbers: the text of the number with the key's length and decimals,
//   zero-padded on the left ("0012.50"). A negative number is written the
//   same way from its magnitude and then each digit d becomes the byte
//   ',' - d (',' for 0 down to '#' for 9; the point stays), the form other
//   xBase readers of NTX files decode: every negative key sorts below every
//   key of zero or more, and a larger magnitude sorts lower. A number too
//   wide for the key is clamped to the widest one (all nines). Decimals are
//   kept below length - 1 so that a digit leads.
// - NTX dates: "YYYYMMDD"; the empty date is 8 blanks (below every date).
// - CDX numbers: the IEEE double in big-endian byte order with the sign bit
//   set for numbers of zero or more and every bit inverted for negative ones;
//   -0 is written as 0. 8 bytes.
// - CDX dates: the day number as a CDX number (the empty date is 0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qds {

std::string StringKey(std::string_view text, size_t width);
std::string LogicalKey(bool value);

std::string NtxNumberKey(double value, int length, int decimals);
// The number an NTX numeric key stands for (blanks read as digits of 0).
double NtxKeyNumber(std::string_view key);
std::string NtxDateKey(int32_t julianDay);

std::string CdxNumberKey(double value);
double CdxKeyNumber(std::string_view key);  // the 8 bytes of CdxNumberKey back to the number
std::string CdxDateKey(int32_t julianDay);

}  // namespace qds
