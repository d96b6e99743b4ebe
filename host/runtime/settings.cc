/*
 * Keeps all settings in one process-wide struct; getters return copies and setters exchange the
 * value through Swap, handing back the old one.
 */
#include "host/runtime/settings.h"

#include <utility>

namespace qds {
namespace {

// These initialisers are the defaults: ResetSettings assigns a fresh Settings, so a new field is
// reset without further code.
struct Settings {
  bool deleted = false;
  bool exact = false;
  bool softSeek = false;
  int decimalSep = '.';
  int thousandSep = ',';
  int decimals = 2;
  int epoch = 1950;
  std::string dateFormat = "mm/dd/yyyy";
};

// Being local to the function, the struct is ready even when a static initialiser of another file
// reads a setting.
Settings& Current() {
  static Settings s;
  return s;
}

template <class T, class U>
T Swap(T& slot, U value) {
  return std::exchange(slot, T(value));
}

}  // namespace

bool SetDeleted() { return Current().deleted; }
bool SetDeleted(bool on) { return Swap(Current().deleted, on); }
bool SetExact() { return Current().exact; }
bool SetExact(bool on) { return Swap(Current().exact, on); }
bool SetSoftSeek() { return Current().softSeek; }
bool SetSoftSeek(bool on) { return Swap(Current().softSeek, on); }
int SetDecimalSep() { return Current().decimalSep; }
int SetDecimalSep(int code) { return Swap(Current().decimalSep, code); }
int SetThousandSep() { return Current().thousandSep; }
int SetThousandSep(int code) { return Swap(Current().thousandSep, code); }
int SetDecimal() { return Current().decimals; }
int SetDecimal(int decimals) { return Swap(Current().decimals, decimals); }
int SetEpoch() { return Current().epoch; }
int SetEpoch(int year) { return Swap(Current().epoch, year); }
std::string SetDateFormat() { return Current().dateFormat; }
// The format is copied into a string before the exchange, so the caller's buffer may go away
// afterwards.
std::string SetDateFormat(std::string_view format) { return Swap(Current().dateFormat, std::string(format)); }

void ResetSettings() { Current() = Settings(); }

}  // namespace qds
