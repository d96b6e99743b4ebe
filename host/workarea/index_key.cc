/*
 * Turns values into fixed-width byte strings that memcmp sorts by value, and turns numeric keys
 * back into numbers. The NTX number functions work on decimal text and the CDX ones on the bits of
 * a double. In both pairs the reader undoes the sign mapping of the writer, so the two must change
 * together.
 */
#include "host/workarea/index_key.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/runtime/date_functions.h"

namespace qds {

std::string StringKey(std::string_view text, size_t width) {
  std::string key(text.substr(0, width));
  key.resize(width, ' ');
  return key;
}

std::string LogicalKey(bool value) { return value ? "T" : "F"; }

std::string NtxNumberKey(double value, int length, int decimals) {
  if (length < 1) return std::string();
  if (decimals < 0) decimals = 0;
  if (decimals > 0 && decimals >= length - 1) decimals = std::max(0, length - 2);
  bool negative = value < 0 && !std::isnan(value);
  double magnitude = std::isnan(value) ? 0.0 : std::fabs(value);
  int intDigits = decimals > 0 ? length - decimals - 1 : length;
  // The limit is half a last digit below the next power of ten, so numbers that would round up to
  // an extra digit are clamped as well. Length 5 with 2 decimals gives 99.995: 99.996 would print
  // as "100.00", so it becomes "99.99".
  double limit = std::pow(10.0, intDigits) - std::pow(10.0, -decimals) / 2;
  std::string key;
  if (!(magnitude < limit)) {
    key.assign(static_cast<size_t>(length), '9');
    if (decimals > 0) key[static_cast<size_t>(intDigits)] = '.';
  } else {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%0*.*f", length, decimals, magnitude);
    key = buffer;
    if (key.size() > static_cast<size_t>(length)) key.assign(static_cast<size_t>(length), '9');
  }
  // A negative number that rounds to all zeros keeps the plain zero key, so it equals 0 instead of
  // sorting below it.
  bool zero = key.find_first_not_of("0.") == std::string::npos;
  if (negative && !zero) {
    for (char& c : key) {
      if (c >= '0' && c <= '9') c = static_cast<char>(',' - (c - '0'));
    }
  }
  return key;
}

double NtxKeyNumber(std::string_view key) {
  bool negative = false;
  std::string text;
  for (char c : key) {
    if (c >= '#' && c <= ',') {
      negative = true;
      text += static_cast<char>('0' + (',' - c));
    } else if (c == ' ') {
      text += '0';
    } else {
      text += c;
    }
  }
  double value = std::strtod(text.c_str(), nullptr);
  return negative ? -value : value;
}

std::string NtxDateKey(int32_t julianDay) { return DToS(julianDay); }

std::string CdxNumberKey(double value) {
  if (value == 0) value = 0;  // -0 becomes 0
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // 1.0 has the bits 3FF0... and becomes BFF0...; -1.0 has BFF0... and becomes 400F..., which
  // sorts lower.
  bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[static_cast<size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
  return key;
}

double CdxKeyNumber(std::string_view key) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 8; ++i) bits = bits << 8 | (i < key.size() ? static_cast<uint8_t>(key[i]) : 0);
  bits = (bits >> 63) != 0 ? bits & ~(uint64_t{1} << 63) : ~bits;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string CdxDateKey(int32_t julianDay) { return CdxNumberKey(julianDay); }

}  // namespace qds
