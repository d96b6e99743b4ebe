// Interned upper-case names.
//
// A Symbol is a small integer naming an entry of the process-wide symbol
// table, so comparing symbols is comparing integers. Interning upper-cases
// the text (8-bit, byte-wise ASCII case mapping). Id 0 is the null symbol.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qds {

class Symbol {
 public:
  constexpr Symbol() noexcept = default;
  // Interns `name` (upper-cased). An empty name gives the null symbol.
  explicit Symbol(std::string_view name);

  static constexpr Symbol FromId(uint32_t id) noexcept { return Symbol(id, 0); }

  uint32_t Id() const noexcept { return id_; }
  bool IsNull() const noexcept { return id_ == 0; }
  // The upper-case name; "" for the null symbol.
  const std::string& Name() const noexcept;

  // Number of symbols interned so far (ids are below this).
  static uint32_t Count() noexcept;

  friend bool operator==(Symbol a, Symbol b) noexcept { return a.id_ == b.id_; }
  friend bool operator!=(Symbol a, Symbol b) noexcept { return a.id_ != b.id_; }

 private:
  constexpr Symbol(uint32_t id, int) noexcept : id_(id) {}
  uint32_t id_ = 0;
};

// Upper-cases ASCII letters byte by byte; other bytes stay as they are.
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);

}  // namespace qds
