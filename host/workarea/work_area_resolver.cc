// The macro language's view of work-area fields: a bare name that is a field
// of the selected area reads and assigns it, FIELD->NAME names the selected
// area's field, ALIAS->NAME the field of the area carrying the alias. Reads
// and writes go through the VODB functions on that area (selected for the
// time of the access), so their failures (a bad value, an unlocked record)
// are raised through the error block like the script functions' are.
#include <memory>
#include <string>

#include "host/macro/macro.h"
#include "host/runtime/error.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area.h"
#include "host/workarea/work_area_selection.h"

namespace qds {
namespace {

// The value read, or the kept failure raised.
Usual Read(uint32_t pos) {
  Usual value;
  if (!VODBFieldGet(pos, &value)) return RaiseError(VODBErrorInfo());
  return value;
}

void Write(uint32_t pos, const Usual& value) {
  if (!VODBFieldPut(pos, value)) RaiseError(VODBErrorInfo());
}

class Resolver final : public WorkAreaResolver {
 public:
  bool SelectedFieldGet(Symbol field, Usual& out) override {
    const uint32_t pos = SelectedFieldPos(field);
    if (pos == 0) return false;
    out = Read(pos);
    return true;
  }

  bool SelectedFieldPut(Symbol field, const Usual& value) override {
    const uint32_t pos = SelectedFieldPos(field);
    if (pos == 0) return false;
    Write(pos, value);
    return true;
  }

  Usual AliasFieldGet(Symbol alias, Symbol field) override {
    Usual failure;
    const uint32_t area = AreaOf(alias, &failure);
    if (area == 0) return failure;
    ScopedSelect selected(area);
    const uint32_t pos = VODBFieldPos(field);
    if (pos == 0) return NoField(alias, field);
    return Read(pos);
  }

  Usual AliasFieldPut(Symbol alias, Symbol field, const Usual& value) override {
    Usual failure;
    const uint32_t area = AreaOf(alias, &failure);
    if (area == 0) return failure;
    ScopedSelect selected(area);
    const uint32_t pos = VODBFieldPos(field);
    if (pos == 0) return NoField(alias, field);
    Write(pos, value);
    return value;
  }

 private:
  static uint32_t SelectedFieldPos(Symbol field) {
    // Most names a block reads are no fields: an unused area answers before
    // the shared area is taken.
    if (!WorkAreaUsed(VODBGetSelect())) return 0;
    const std::shared_ptr<WorkArea> area = SelectedWorkArea();
    return area ? area->FieldPos(field.Name()) : 0;
  }

  // The area carrying `alias`; 0 with the raised error's answer in `*failure`.
  static uint32_t AreaOf(Symbol alias, Usual* failure) {
    const uint32_t area = WorkAreaOfAlias(alias);
    if (area == 0) *failure = RaiseError(MakeError(EG_NOALIAS, "Alias does not exist: " + alias.Name(), alias.Name()));
    return area;
  }

  static Usual NoField(Symbol alias, Symbol field) {
    const std::string name = alias.Name() + "->" + field.Name();
    return RaiseError(MakeError(EG_NOVAR, "Variable does not exist: " + name, name));
  }
};

struct Installer {
  Installer() { SetWorkAreaResolver(&resolver); }
  ~Installer() { SetWorkAreaResolver(nullptr); }
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;
  Resolver resolver;
};

const Installer kInstalled;

}  // namespace
}  // namespace qds

QDS_REGISTRATION_ANCHOR(work_area_resolver);
