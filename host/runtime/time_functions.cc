/*
 * Reads the local clock as seconds since midnight and turns such a count into text. Seconds and
 * Time both start from SecondsSinceMidnight.
 */
#include "host/runtime/time_functions.h"

#include <cmath>
#include <ctime>

#include "host/runtime/function_table.h"
#include "host/runtime/usual.h"

namespace qds {

double SecondsSinceMidnight() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // Integer division truncates, so 999999999 ns gives 99 and never carries into the next second.
  const long hundredths = now.tv_nsec / 10000000L;
  return (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) + hundredths / 100.0;
}

std::string TimeOfDay(double seconds) {
  // Non-finite and non-positive counts give 0, and the modulo wraps whole days: 90061.5 becomes
  // 3661, shown as "01:01:01".
  long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(seconds) % 86400 : 0;
  char text[9];
  const long parts[3] = {whole / 3600, whole / 60 % 60, whole % 60};
  for (int i = 0; i < 3; ++i) {
    text[i * 3] = static_cast<char>('0' + parts[i] / 10);
    text[i * 3 + 1] = static_cast<char>('0' + parts[i] % 10);
    if (i < 2) text[i * 3 + 2] = ':';
  }
  return std::string(text, 8);
}

namespace {

Usual FnSeconds(Args) { return Usual::Float(SecondsSinceMidnight(), 0, 2); }
Usual FnTime(Args) { return Usual(TimeOfDay(SecondsSinceMidnight())); }

const FunctionRegistrar kRegistrar{{"Seconds", &FnSeconds}, {"Time", &FnTime}};

}  // namespace
}  // namespace qds

QDS_REGISTRATION_ANCHOR(time_functions);
