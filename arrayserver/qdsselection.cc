#include "arrayserver/qdsselection.h"

#include <array>
#include <optional>

#include "arrayserver/restore_select.h"
#include "host/framework/info_kinds.h"
#include "host/framework/method_adapter.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"
#include "host/workarea/work_area_selection.h"

namespace qds {
namespace {

const Symbol kAliasSym("ALIASSYM");
const Symbol kRddName("RDDNAME");
const Symbol kInfo("Info");

constexpr int kFullStop = 46;

// A key given as text becomes the block {|Server| text}; anything else is
// kept (a block, an object answering Eval, or a plain value).
Usual KeyBlock(const Usual& key) {
  if (!key.IsString()) return key;
  Ref<CodeBlock> block = CompileBlockBody({"Server"}, key.AsString());
  return block ? Usual(block) : Usual();
}

// The value a key block gives for `server`; a plain value is its own value.
Usual KeyValue(const Usual& block, const Usual& server) {
  return IsEvaluable(block) ? Eval(block, server) : block;
}

// The work area of a server with an ALIASSYM access, 0 for other servers or
// an alias no area carries. The selection is left as it was.
int32_t AliasArea(const Usual& server) {
  if (!IsAccess(server, kAliasSym)) return 0;
  const Usual alias = IVarGet(server, kAliasSym);
  const uint32_t remembered = VODBGetSelect();
  const uint32_t area = SelectWorkArea(alias);
  qdbRestoreSelect(remembered);
  return static_cast<int32_t>(area);
}

bool PointDecimalDriver(const Usual& server) {
  if (!IsAccess(server, kRddName)) return false;
  const Usual rdd = IVarGet(server, kRddName);
  for (const char* name : {"AXDBFNTX", "AXDBFCDX", "ADSADT"})
    if (ExactEquals(rdd, Usual(name))) return true;
  return false;
}

// Selects a work area for a scope when `area` is not 0.
class AreaScope {
 public:
  explicit AreaScope(int32_t area) {
    if (area != 0) selected_.emplace(static_cast<uint32_t>(area));
  }

 private:
  std::optional<SelectedArea> selected_;
};

// The full stop as decimal separator for a scope, when `on`.
class PointDecimal {
 public:
  explicit PointDecimal(bool on) : on_(on) {
    if (on_) previous_ = SetDecimalSep(kFullStop);
  }
  ~PointDecimal() {
    if (on_) SetDecimalSep(previous_);
  }
  PointDecimal(const PointDecimal&) = delete;
  PointDecimal& operator=(const PointDecimal&) = delete;

 private:
  bool on_;
  int previous_ = 0;
};

// NIL or TRUE: the "do it" default of Update's two flags.
bool NilOrTrue(const Usual& u) noexcept { return u.IsNil() || (u.IsLogic() && u.AsLogic()); }

// An array server's own end or beginning-of-file flag, which its EoF and BoF
// accesses would answer from this selection instead.
bool RawFlag(const Usual& server, int info) {
  const Usual code(info);
  return Send(server, kInfo, Args(&code, 1)).AsLogic();
}

}  // namespace

const ClassDescriptor& qDSSelection::ClassInfo() {
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("qDSSelection", &ObjectClass(), &Construct<qDSSelection>);
    c->Describe("Data servers", {"qDSSelection{oServer, uCurrentKey, oSelectionServer, uSelectionKey}", "ties a child server to its parent's current key in a selective relation"});
    c->Method("Init", &Adapt<&qDSSelection::Init>);
    c->Method("Update", &Adapt<&qDSSelection::Update>);
    c->Method("Destruct", &Adapt<&qDSSelection::Destruct>);
    c->Method("Axit", &Adapt<&qDSSelection::Axit>);
    c->Access("CurrentValue", &Adapt<&qDSSelection::CurrentValue>);
    c->Access("SelectionServer", &Adapt<&qDSSelection::SelectionServer>);
    c->Access("SelectionValue", &Adapt<&qDSSelection::SelectionValue>);
    c->Access("Server", &Adapt<&qDSSelection::Server>);
    c->Access("Status", &Adapt<static_cast<int32_t (qDSSelection::*)()>(&qDSSelection::Status)>);
    c->Assign("Status", &Adapt<static_cast<Usual (qDSSelection::*)(const Usual&)>(&qDSSelection::Status)>);
    return c;
  }();
  return *cls;
}

static const bool kSelectionRegistered = (qDSSelection::ClassInfo(), true);

Ref<qDSSelection> NewSelection(const Usual& oServer, const Usual& uCurrentKey, const Usual& oSelectionServer,
                               const Usual& uSelectionKey) {
  auto selection = MakeRef<qDSSelection>();
  std::array<Usual, 4> args{oServer, uCurrentKey, oSelectionServer, uSelectionKey};
  selection->Init(Args(args.data(), 4));
  return selection;
}

Usual qDSSelection::Init(Args args) {
  const Usual self{Ref<Object>(this)};
  if (!args[0].IsObject() || !args[0].AsObject()) {
    ArgError("qDSSelection:Init", 1, "OBJECT", args);
    return self;
  }
  if (!args[2].IsObject() || !args[2].AsObject()) {
    ArgError("qDSSelection:Init", 3, "OBJECT", args);
    return self;
  }
  oServer = args[0];
  nServerArea = AliasArea(oServer);
  nSelectionFlags = PointDecimalDriver(oServer) ? kPointDecimalDriver : 0;
  bCurrentValueBlock = KeyBlock(args[1]);
  oSelectionServer = args[2];
  nSelectionArea = AliasArea(oSelectionServer);
  bSelectionValueBlock = KeyBlock(args[3]);
  nStatus = 0;
  RegisterAxit(this);
  return self;
}

int32_t qDSSelection::Update(const Usual& lCurrent, const Usual& lSelection) {
  Ref<Object> keep(this);  // a block may drop the child's reference to the selection
  PointDecimal decimal((nSelectionFlags & kPointDecimalDriver) != 0);
  if (NilOrTrue(lSelection)) {
    AreaScope area(nSelectionArea);
    uSelectionValue = KeyValue(bSelectionValueBlock, oSelectionServer);
  }
  const bool current = NilOrTrue(lCurrent);
  bool eof;
  bool bof;
  if (nServerArea != 0) {
    AreaScope area(nServerArea);
    if (current) uCurrentValue = KeyValue(bCurrentValueBlock, oServer);
    eof = WorkAreaEof(static_cast<uint32_t>(nServerArea));
    bof = WorkAreaBof(static_cast<uint32_t>(nServerArea));
  } else {
    if (current) uCurrentValue = KeyValue(bCurrentValueBlock, oServer);
    eof = RawFlag(oServer, DBI_EOF);
    bof = RawFlag(oServer, DBI_BOF);
  }
  if (eof) {
    nStatus = 1;
  } else if (Equals(uCurrentValue, uSelectionValue)) {
    nStatus = bof ? -1 : 0;
  } else {
    nStatus = -2;
  }
  return nStatus;
}

void qDSSelection::Destruct() {
  if (!InCollect()) UnRegisterAxit(this);
  oServer = Usual::NullObject();
  bCurrentValueBlock = Usual();
  uCurrentValue = Usual();
  oSelectionServer = Usual::NullObject();
  bSelectionValueBlock = Usual();
  uSelectionValue = Usual();
}

Usual qDSSelection::Status(const Usual& uStatus) {
  if (!uStatus.IsNumeric()) return ArgError("qDSSelection:Status", 1, "numeric", Args(&uStatus, 1));
  nStatus = static_cast<int32_t>(ToInteger(uStatus));
  return uStatus;
}

}  // namespace qds

QDS_REGISTRATION_ANCHOR(qdsselection);
