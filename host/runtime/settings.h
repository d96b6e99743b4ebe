// The host's global settings.
//
// Each setting is read by calling its function without an argument; setting
// it returns the previous value, so callers can restore it.
#pragma once

#include <string>
#include <string_view>

namespace qds {

bool SetDeleted();                 // TRUE: deleted records are hidden
bool SetDeleted(bool on);
bool SetExact();                   // string `=` compares in full
bool SetExact(bool on);
bool SetSoftSeek();                // a failed seek lands on the next greater key
bool SetSoftSeek(bool on);
int SetDecimalSep();               // decimal separator as a character code
int SetDecimalSep(int code);
int SetThousandSep();
int SetThousandSep(int code);
int SetDecimal();                  // decimals of computed FLOAT values
int SetDecimal(int decimals);
int SetEpoch();                    // first year of the century window for 2-digit years
int SetEpoch(int year);
// Date format: a picture of dd, mm and yy or yyyy with separators,
// for example "mm/dd/yyyy" (the default) or "dd.mm.yyyy".
std::string SetDateFormat();
std::string SetDateFormat(std::string_view format);

// Restores every setting to its default (used between tests and scripts).
void ResetSettings();

}  // namespace qds
