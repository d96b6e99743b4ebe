// qdbRestoreSelect: selecting a remembered work area again.
//
// Code that selects a work area of its own for the length of an operation
// keeps the number VODBSelect hands back and gives it to qdbRestoreSelect at
// the end. The function goes through the data-server framework's selection
// (__DBSSetSelect), so restoring 0 selects the lowest free area as that does.
// SelectedArea does both for a C++ scope, on every path out of it.
#pragma once

#include <cstdint>

namespace qds {

// Selects work area `nArea` through __DBSSetSelect and answers what that
// answers (the number now selected; 0 after a refused number). Also
// registered as the function qdbRestoreSelect(nArea).
uint32_t qdbRestoreSelect(uint32_t nArea);

// Selects `area` for the scope's lifetime (VODBSelect) and restores the area
// selected before (qdbRestoreSelect) when the scope ends.
class SelectedArea {
 public:
  explicit SelectedArea(uint32_t area);
  ~SelectedArea();
  SelectedArea(const SelectedArea&) = delete;
  SelectedArea& operator=(const SelectedArea&) = delete;

 private:
  uint32_t previous_ = 0;
};

}  // namespace qds
