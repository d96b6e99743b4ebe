// The time of day of the host language, on the local clock.
//
// Seconds() is the time since midnight in seconds as a FLOAT with two
// decimals (hundredths); Time() the same instant as "hh:mm:ss" on a 24-hour
// clock. Both are registered for expression texts and the shell.
#pragma once

#include <string>

namespace qds {

// Seconds since local midnight, to the hundredth (0.00 .. 86399.99).
double SecondsSinceMidnight() noexcept;
// "hh:mm:ss" of a count of seconds since midnight (the fraction dropped).
std::string TimeOfDay(double seconds);

}  // namespace qds
