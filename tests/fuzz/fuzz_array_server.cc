// libFuzzer target: a qArrayServer and a second one that the input may relate
// to it as a child, driven through a sequence of late-bound messages with
// arbitrary arguments, as a script would send them. Every message must answer
// a value or raise a host error; never a crash, a sanitizer report, a hang or
// an exception other than the runtime's own. Such an exception is not caught
// here: it terminates at its throw point, so the report shows where it came
// from.
//
// The input decodes as: deleted scope and field mode of each server, its
// records, then up to kMaxOps operations, each a receiver (parent or child),
// an entry of kMessages or a setting switch, and the arguments, each drawn
// from a palette of values (Value below). The palette includes the servers
// themselves, a client that vetoes moves on demand, expression texts, code
// blocks, qCodeBlocks, the previous operation's result, and blocks that send
// one more message to a server while they run (a filter or a key that edits
// the table it is evaluated on).
//
// Inputs stay small: at most kMaxOps operations, arrays of at most four
// elements nested twice, strings of at most 4 KiB. Leak detection stays on.
// The input can build value cycles that reference counting does not collect
// by design (a record holding the data array, a server registered as a client
// of the other); at the end the harness closes and destructs both servers,
// which breaks the cycles the servers promise to break, then unregisters the
// clients and empties every array the input handled.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "arrayserver/array_server.h"
#include "host/macro/macro.h"
#include "host/macro/qcodeblock.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/memvar.h"
#include "host/runtime/operators.h"
#include "host/runtime/script_object.h"
#include "host/runtime/settings.h"

namespace {

using qds::Args;
using qds::Ref;
using qds::Usual;

constexpr int kMaxOps = 64;
constexpr size_t kMaxElements = 4;
constexpr int kMaxDepth = 2;
constexpr size_t kMaxString = 4096;

enum Kind { kMethod, kAccess, kAssign };
struct Message {
  const char* name;
  Kind kind;
  int maxArgs;
};

// The public messages of the array server and its framework base, with the
// most arguments each takes. Init, Destruct and Axit are left out: the
// harness builds and releases the servers itself.
constexpr Message kMessages[] = {
    {"GoTop", kMethod, 0}, {"GoBottom", kMethod, 0}, {"Skip", kMethod, 1}, {"GoTo", kMethod, 1},
    {"__GoTop", kMethod, 0}, {"__GoBottom", kMethod, 0}, {"__Skip", kMethod, 1}, {"__GoTo", kMethod, 1},
    {"Seek", kMethod, 3}, {"__Seek", kMethod, 3}, {"Locate", kMethod, 3}, {"__Locate", kMethod, 3},
    {"SetFilter", kMethod, 7}, {"ClearFilter", kMethod, 0}, {"Eval", kMethod, 4}, {"__Eval", kMethod, 7},
    {"Append", kMethod, 1}, {"Delete", kMethod, 1}, {"Recall", kMethod, 0}, {"RecallAll", kMethod, 0},
    {"Pack", kMethod, 0}, {"Zap", kMethod, 0}, {"Commit", kMethod, 0}, {"Refresh", kMethod, 0},
    {"RecordSave", kMethod, 0}, {"RecordRestore", kMethod, 1}, {"FieldGet", kMethod, 1}, {"FieldPut", kMethod, 2},
    {"FieldGetFormatted", kMethod, 1}, {"FieldInfo", kMethod, 3}, {"FieldPos", kMethod, 1},
    {"FieldSym", kMethod, 1}, {"FieldSpec", kMethod, 1}, {"FieldHyperLabel", kMethod, 1},
    {"DefaultValue", kMethod, 1}, {"IsRecordEmpty", kMethod, 0}, {"RecordGet", kMethod, 0},
    {"RecordPut", kMethod, 2}, {"CreateOrder", kMethod, 6}, {"ClearOrder", kMethod, 1}, {"SetOrder", kMethod, 1},
    {"IndexOrd", kMethod, 0}, {"IndexKey", kMethod, 1}, {"OrderInfo", kMethod, 4}, {"OrderKeyCount", kMethod, 1},
    {"OrderKeyNo", kMethod, 1}, {"OrderKeyGoTo", kMethod, 1}, {"OrderKeyNoToRecord", kMethod, 2},
    {"OrderKeyAdd", kMethod, 4}, {"OrderKeyDel", kMethod, 3}, {"OrderScope", kMethod, 2},
    {"ClearOrderScope", kMethod, 0}, {"Notify", kMethod, 2}, {"SuspendNotification", kMethod, 0},
    {"ResetNotification", kMethod, 0}, {"SetRelation", kMethod, 5}, {"SetSelectiveRelation", kMethod, 4},
    {"ClearRelation", kMethod, 1}, {"Relation", kMethod, 1}, {"__UpdateRelations", kMethod, 1},
    {"__AcceptSelectiveRelation", kMethod, 3}, {"__NotifyBufferFlush", kMethod, 0}, {"Use", kMethod, 1},
    {"Close", kMethod, 0}, {"Info", kMethod, 1}, {"FieldValidate", kMethod, 2}, {"PropertyGet", kMethod, 2},
    {"PropertyPut", kMethod, 2}, {"PropertyDelete", kMethod, 1}, {"PropertyExist", kMethod, 1},
    {"Error", kMethod, 2}, {"__CreateErrorInfo", kMethod, 2}, {"__CreateErrorObject", kMethod, 3},
    {"IsDeletedInScope", kMethod, 0}, {"IsAnsi", kMethod, 0}, {"FLock", kMethod, 0}, {"RLock", kMethod, 1},
    {"RLockVerify", kMethod, 0}, {"Unlock", kMethod, 0}, {"RegisterClient", kMethod, 1},
    {"UnRegisterClient", kMethod, 1}, {"DataField", kMethod, 1}, {"NoIVarGet", kMethod, 1},
    {"NoIVarPut", kMethod, 2}, {"BoF", kAccess, 0}, {"EoF", kAccess, 0}, {"RecNo", kAccess, 0},
    {"LastRec", kAccess, 0}, {"RecCount", kAccess, 0}, {"Deleted", kAccess, 0}, {"Used", kAccess, 0},
    {"DbStruct", kAccess, 0}, {"Data", kAccess, 0}, {"Children", kAccess, 0}, {"ErrInfo", kAccess, 0},
    {"OrderKeyNo", kAccess, 0}, {"OrderKeyVal", kAccess, 0}, {"OrderTopScope", kAccess, 0},
    {"OrderBottomScope", kAccess, 0}, {"Filter", kAccess, 0}, {"C", kAccess, 0}, {"N", kAccess, 0},
    {"RecNo", kAssign, 1}, {"DeletedScope", kAssign, 1}, {"Filter", kAssign, 1}, {"OrderKeyNo", kAssign, 1},
    {"OrderTopScope", kAssign, 1}, {"OrderBottomScope", kAssign, 1}, {"ReadOnly", kAssign, 1},
    {"DbStruct", kAssign, 1}, {"C", kAssign, 1}, {"D", kAssign, 1},
};
constexpr int kMessageCount = static_cast<int>(std::size(kMessages));
// Operations past the messages: switch the client's veto, SetDeleted,
// SetExact, SetSoftSeek.
constexpr int kSwitchCount = 4;

// Key, FOR, filter, relation and block texts: field reads, expressions of
// every key type, messages to the server, and texts that fail to compile or
// raise when evaluated.
constexpr std::string_view kTexts[] = {
    "C", "N", "D", "L", "M", "Upper(C)", "N * 2", "-N", "C + Str(N)", "!L", "N > 1", "Left(C, 1)",
    "Server:C", "Server:RecNo", "Server:FieldGet(2)", "DToS(D)", "IIf(L, C, 'x')", "Server:Deleted",
    ".T.", ".F.", "NIL", "{1, 2}", "#SYM", "Server", "1/0", "Nope()", "NOFIELD", "C +", "", "N = 2",
};

Usual Structure() {
  auto row = [](const char* name, const char* type, int length, int decimals) {
    return Usual(qds::NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
  };
  return Usual(qds::NewArray(
      {row("C", "C", 10, 0), row("N", "N", 10, 2), row("D", "D", 8, 0), row("L", "L", 1, 0), row("M", "M", 10, 0)}));
}

class Harness {
 public:
  explicit Harness(FuzzedDataProvider& in) : in_(in) {
    client_ = Usual(MakeClient());
    for (Usual& server : servers_) {
      const Usual deletedScope = Value(0);
      const Usual fieldMode = Value(0);
      server = Usual(qds::NewArrayServer(Structure(), Records(), deletedScope, fieldMode));
    }
  }

  void Run() {
    for (int op = 0; op < kMaxOps && in_.remaining_bytes() > 0; ++op) {
      Usual recovered;
      qds::Recover([&] { Step(); }, &recovered);
    }
  }

  void TearDown() {
    Usual recovered;
    for (const Usual& server : servers_) qds::Recover([&] { Send(server, "Close", Args()); }, &recovered);
    for (const Usual& server : servers_) qds::Recover([&] { Send(server, "Destruct", Args()); }, &recovered);
    for (const Usual& server : servers_) static_cast<qds::DataServer*>(server.AsObject())->aClients = Ref<Array>();
    for (const Ref<Array>& array : arrays_) array->items.clear();
  }

 private:
  using Array = qds::Array;

  static Usual Send(const Usual& receiver, const char* name, Args args) {
    return qds::Send(receiver, qds::Symbol(name), args);
  }

  // A client that answers FALSE to NotifyIntentToMove while veto_ is set and
  // has an Error method.
  Ref<qds::ScriptObject> MakeClient() {
    auto client = qds::MakeRef<qds::ScriptObject>();
    client->SetMethod(qds::Symbol("Notify"), qds::MakeBlock([this](Args a) -> Usual {
                        const bool intentToMove = a[1].IsNumeric() && a[1].AsDouble() == qds::NotifyIntentToMove;
                        return veto_ && intentToMove ? Usual(false) : Usual();
                      }));
    client->SetMethod(qds::Symbol("Error"), qds::MakeBlock([](Args) { return Usual(); }));
    return client;
  }

  Usual Records() {
    const int count = in_.ConsumeIntegralInRange(0, 6);
    Ref<Array> data = qds::NewArray();
    for (int k = 1; k <= count; ++k) {
      Ref<Array> record = qds::NewArray({Usual(std::string(1, static_cast<char>('a' + k % 3))), Usual(k % 4),
                                         Usual::Date(2450000 + k), Usual(k % 2 == 1), Usual()});
      if (in_.ConsumeBool()) record->items[in_.ConsumeIntegralInRange<size_t>(0, 4)] = Value(1);
      data->items.push_back(Usual(Keep(record)));
    }
    return Usual(Keep(data));
  }

  void Step() {
    reentered_ = false;
    const Usual& receiver = servers_[in_.ConsumeBool() ? 1 : 0];
    const int choice = in_.ConsumeIntegralInRange(0, kMessageCount + kSwitchCount - 1);
    if (choice >= kMessageCount) return Switch(choice - kMessageCount);
    const Message& m = kMessages[choice];
    std::vector<Usual> args;
    const int count = m.kind == kMethod ? in_.ConsumeIntegralInRange(0, m.maxArgs) : m.maxArgs;
    for (int i = 0; i < count; ++i) args.push_back(Value(0));
    lastResult_ = Usual();  // the previous result may be an argument, but is not held across the call
    Usual result;
    const qds::Symbol name(m.name);
    switch (m.kind) {
      case kMethod: result = qds::Send(receiver, name, Args(args)); break;
      case kAccess: result = qds::IVarGet(receiver, name); break;
      case kAssign: result = qds::IVarPut(receiver, name, args[0]); break;
    }
    lastResult_ = Remember(result);
  }

  void Switch(int which) {
    const bool on = in_.ConsumeBool();
    switch (which) {
      case 0: veto_ = on; break;
      case 1: qds::SetDeleted(on); break;
      case 2: qds::SetExact(on); break;
      default: qds::SetSoftSeek(on); break;
    }
  }

  // One argument value from the palette.
  Usual Value(int depth) {
    switch (in_.ConsumeIntegralInRange(0, 31)) {
      case 0: return Usual();
      case 1: return Usual(in_.ConsumeIntegralInRange(-2, 8));
      case 2: return Usual(in_.ConsumeIntegral<int32_t>());
      case 3: return Usual(std::numeric_limits<int32_t>::max());
      case 4: return Usual(std::numeric_limits<int32_t>::min());
      case 5: return Usual(in_.ConsumeIntegralInRange(-100, 100) / 4.0);
      case 6: return Usual(std::nan(""));
      case 7: return Usual(in_.ConsumeBool() ? HUGE_VAL : -HUGE_VAL);
      case 8: return Usual(in_.ConsumeBool() ? 1e300 : 4294967296.0);
      case 9: return Usual::Float(in_.ConsumeIntegralInRange(-50, 50) / 8.0, in_.ConsumeIntegralInRange(0, 255),
                                  in_.ConsumeIntegralInRange(0, 255));
      case 10: return Usual(in_.ConsumeRandomLengthString(16));
      case 11: return Usual(std::string(in_.ConsumeIntegralInRange<size_t>(0, kMaxString), 'x'));
      case 12: return Usual(Text());
      case 13: return Usual::Date(in_.ConsumeIntegral<int32_t>());
      case 14: return Usual::Date(in_.ConsumeIntegralInRange(2449998, 2450008));
      case 15: return Usual(in_.ConsumeBool());
      case 16: return Usual(qds::Symbol(Text()));
      case 17: return Usual::NullSymbol();
      case 18: return Usual(Keep(qds::NewArray()));
      case 19: return depth < kMaxDepth ? Usual(ArrayOf(depth)) : Usual();
      case 20: return Usual::NullArray();
      case 21: return Usual::NullObject();
      case 22: return Usual::NullString();
      case 23: return Usual::Ptr(nullptr);
      case 24: return servers_[0];
      case 25: return servers_[1];
      case 26: return client_;
      case 27: return Compiled([&] { return qds::Evaluate("{|Server| " + std::string(Text()) + "}"); });
      case 28: return Compiled([&] { return Usual(qds::MakeRef<qds::QCodeBlock>(Text())); });
      case 29: return depth < kMaxDepth ? ReenteringBlock(depth) : Usual();
      case 30: return lastResult_;
      default: return Usual(in_.ConsumeIntegralInRange(1, 5));  // a field position
    }
  }

  // A block made from a text of kTexts; NIL when the text does not compile.
  template <class Make>
  static Usual Compiled(Make&& make) {
    Usual block;
    Usual recovered;
    qds::Recover([&] { block = make(); }, &recovered);
    return block;
  }

  std::string_view Text() { return kTexts[in_.ConsumeIntegralInRange<size_t>(0, std::size(kTexts) - 1)]; }

  Ref<Array> ArrayOf(int depth) {
    Ref<Array> array = qds::NewArray();
    const size_t count = in_.ConsumeIntegralInRange<size_t>(1, kMaxElements);
    for (size_t i = 0; i < count; ++i) array->items.push_back(Value(depth + 1));
    return Keep(array);
  }

  // A block that sends a message chosen now to a server and answers its
  // result: user code that moves or edits the server it is evaluated for.
  // Only the first such block to run in an operation sends its message, once;
  // the others answer TRUE. Repeating it would let a FOR condition that moves
  // the server keep a record loop going forever, a hang of the input's own.
  Usual ReenteringBlock(int depth) {
    const Usual target = servers_[in_.ConsumeBool() ? 1 : 0];
    const Message& m = kMessages[in_.ConsumeIntegralInRange(0, kMessageCount - 1)];
    std::vector<Usual> args;
    if (m.kind != kAccess)
      for (int i = 0; i < m.maxArgs; ++i) args.push_back(Value(depth + 1));
    // The block must not hold the servers: it may be stored in one of them.
    const size_t index = target.AsObject() == servers_[0].AsObject() ? 0 : 1;
    return qds::MakeBlock([this, index, m, args](Args) -> Usual {
      if (reentered_) return Usual(true);
      reentered_ = true;
      const qds::Symbol name(m.name);
      switch (m.kind) {
        case kMethod: return qds::Send(servers_[index], name, Args(args));
        case kAccess: return qds::IVarGet(servers_[index], name);
        default: return qds::IVarPut(servers_[index], name, args[0]);
      }
    });
  }

  Ref<Array> Keep(Ref<Array> array) {
    arrays_.push_back(array);
    return array;
  }

  // Keeps the arrays of a result (nested ones too), so that TearDown can
  // empty them.
  Usual Remember(const Usual& value, int depth = 0) {
    if (Array* array = value.AsArray(); array && depth <= kMaxDepth + 1) {
      Keep(value.ArrayRef());
      for (const Usual& item : array->items) Remember(item, depth + 1);
    }
    return value;
  }

  FuzzedDataProvider& in_;
  Usual servers_[2];  // servers_[0] is the parent the seeds relate servers_[1] to
  Usual client_;
  Usual lastResult_;
  bool veto_ = false;
  bool reentered_ = false;  // a ReenteringBlock has sent its message in this operation
  std::vector<Ref<Array>> arrays_;
};

void ResetState() {
  qds::ClearMemvars();
  qds::SetErrorBlock(Usual());
  qds::ResetSettings();
  qds::SetMaxStringLength(64 * 1024);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ResetState();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  {
    Harness harness(in);
    harness.Run();
    harness.TearDown();
  }
  ResetState();
  return 0;
}
