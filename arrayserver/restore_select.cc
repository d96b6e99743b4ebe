#include "arrayserver/restore_select.h"

#include "host/runtime/function_table.h"
#include "host/runtime/type_functions.h"
#include "host/runtime/usual.h"
#include "host/workarea/work_area_selection.h"

namespace qds {
namespace {

Usual FnRestoreSelect(Args args) {
  if (!args[0].IsNumeric()) return ArgError("qdbRestoreSelect", 1, "numeric", args);
  const int64_t area = ToInteger(args[0]);
  // A negative number is no work area: the selection refuses it with its
  // bound error.
  if (area < 0) return Usual(static_cast<int>(VODBSetSelect(area)));
  return Usual(static_cast<int>(qdbRestoreSelect(static_cast<uint32_t>(area))));
}

const FunctionRegistrar kRegistrar{
    {{"qdbRestoreSelect", &FnRestoreSelect,
      {"qdbRestoreSelect(nArea)", "selects a remembered work area again, as the data servers do"}}},
    "Work areas"};

}  // namespace

uint32_t qdbRestoreSelect(uint32_t nArea) { return dd_DBSSetSelect(nArea); }

SelectedArea::SelectedArea(uint32_t area) { VODBSelect(area, &previous_); }

// previous_ is a number VODBSelect read from the selection, always in range,
// so the restore raises nothing.
SelectedArea::~SelectedArea() { qdbRestoreSelect(previous_); }

}  // namespace qds

QDS_REGISTRATION_ANCHOR(restore_select);
