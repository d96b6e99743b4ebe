// Server:NAME in a compiled block: the node remembers the field's position
// while the server's stamp holds. Every test here evaluates ONE compiled
// block over and over, so its later evaluations read through what the first
// ones remembered, and checks that the answers stay those of the message path
// (IVarGet) as records, structures, class tables and receivers change.
#include <array>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/framework/method_adapter.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/string_functions.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::RaisedBy;
using testing::StandardData;

// One evaluation of `block` with `receiver`: the value as text, or "error: "
// and the description of the error raised.
std::string Outcome(const Usual& block, const Usual& receiver) {
  std::string text;
  Ref<Error> e = RaisedBy([&] { text = AsString(Eval(block, receiver)); });
  return e ? "error: " + e->description.ToStdString() : text;
}

// Whatever the receiver, the remembered read must answer as the message path
// does; a block compiled afresh has nothing remembered.
void ExpectRead(const Usual& block, const char* text, const Usual& receiver, const std::string& expected,
                const std::string& what) {
  // Twice: the first evaluation may fill the node's memory, the second reads through it.
  EXPECT_EQ(Outcome(block, receiver), expected) << what;
  EXPECT_EQ(Outcome(block, receiver), expected) << what << " (again)";
  EXPECT_EQ(Outcome(Evaluate(text), receiver), expected) << what << " (fresh block)";
}

// A subclass whose NoIVarGet answers the field in angle brackets: its reads
// must reach the override.
class qBracketServer final : public qArrayServer {
 public:
  qBracketServer() : qArrayServer(ClassInfo()) {}
  Usual NoIVarGet(const Usual& symName) override {
    std::string text = "<";
    text += AsString(qArrayServer::NoIVarGet(symName));
    text += ">";
    return Usual(text);
  }
  static const ClassDescriptor& ClassInfo() {
    static ClassDescriptor cls("qMemberReadBracketServer", &qArrayServer::ClassInfo(), &Construct<qBracketServer>);
    return cls;
  }
};

// {{"Name","C",3,0}, {"Code","C",3,0}, {"City","C",3,0}} with the rows
// {"n1","c1","t1"} and {"n2","c2","t2"}.
Usual ThreeFields() { return Arr({Arr({"Name", "C", 3, 0}), Arr({"Code", "C", 3, 0}), Arr({"City", "C", 3, 0})}); }
Usual ThreeRows() { return Arr({Arr({"n1", "c1", "t1"}), Arr({"n2", "c2", "t2"})}); }

using MemberReadTest = ArrayServerTest;

TEST_F(MemberReadTest, TheRememberedReadFollowsRecordsBuffersAndData) {
  const char* text = "{|Server| Server:NAME}";
  Usual block = Evaluate(text);
  Ref<qArrayServer> s = Make(StandardData(3), Usual(), Usual(1));
  const Usual name(Symbol("NAME"));
  struct Step {
    const char* what;
    std::function<void(qArrayServer&)> change;
    const char* expected;
  };
  const Step steps[] = {
      {"first record", [](qArrayServer& s) { s.GoTop(); }, "N1   "},
      {"next record", [](qArrayServer& s) { s.Skip(Usual()); }, "N2   "},
      {"edited in the buffer", [&](qArrayServer& s) { s.FieldPut(name, Usual("xy")); }, "xy   "},
      {"buffer dropped", [](qArrayServer& s) { s.Refresh(); }, "N2   "},
      {"edited and committed",
       [&](qArrayServer& s) {
         s.FieldPut(name, Usual("zz"));
         s.Commit();
       },
       "zz   "},
      {"last record", [](qArrayServer& s) { s.GoBottom(); }, "N3   "},
      {"end of file", [](qArrayServer& s) { s.Skip(Usual()); }, "     "},
      {"back to the committed record", [](qArrayServer& s) { s.GoTo(Usual(2)); }, "zz   "},
      {"field mode 0 on the first record",
       [](qArrayServer& s) {
         s.nFieldMode = 0;
         s.GoTo(Usual(1));
       },
       "N1"},
      {"appended record", [](qArrayServer& s) { s.Append(Usual()); }, ""},
      {"closed", [](qArrayServer& s) { s.Close(); }, ""},
      {"new data",
       [](qArrayServer& s) {
         s.Use(Arr({Arr({"ab"}), Arr({"cd"})}));
       },
       "ab"},
      {"a value longer than the field", [](qArrayServer& s) { s.Use(Arr({Arr({"abcdefgh"})})); }, "abcde"},
  };
  for (const Step& step : steps) {
    step.change(*s);
    ExpectRead(block, text, Usual(s), step.expected, step.what);
  }
}

TEST_F(MemberReadTest, OneBlockOverServersOfDifferentStructures) {
  const char* text = "{|Server| Server:NAME}";
  Usual block = Evaluate(text);
  Ref<qArrayServer> first = Make(StandardData(3));
  first->GoTo(Usual(2));
  Ref<qArrayServer> sameLayout = Make(StandardData(1));
  Ref<qArrayServer> second =
      NewArrayServer(Arr({Arr({"Qty", "N", 4, 0}), Arr({"Name", "C", 8, 0})}), Arr({Arr({7, "second"})}));
  Ref<qArrayServer> without = NewArrayServer(Arr({Arr({"Qty", "N", 4, 0})}), Arr({Arr({7})}));
  // Wider than the structures whose names are found by a scan.
  Ref<Array> wideStruct = NewArray();
  Ref<Array> wideRow = NewArray();
  for (int i = 1; i <= 12; ++i) {
    std::string field = "F";
    field += std::to_string(i);
    if (i == 10) field = "Name";
    wideStruct->items.push_back(Arr({Usual(field), "C", 6, 0}));
    wideRow->items.push_back(Usual(i == 10 ? "wide" : "x"));
  }
  Ref<qArrayServer> wide = NewArrayServer(Usual(wideStruct), Arr({Usual(wideRow)}));
  struct Case {
    const char* what;
    Ref<qArrayServer> server;
    const char* expected;
  };
  const Case cases[] = {
      {"NAME first", first, "N2"},
      {"NAME second", second, "second"},
      {"no NAME", without, "error: No exported variable: NAME of QARRAYSERVER"},
      {"NAME first again", first, "N2"},
      {"NAME tenth of twelve", wide, "wide"},
      {"NAME first, another server", sameLayout, "N1"},
      {"no NAME after a remembered read", without, "error: No exported variable: NAME of QARRAYSERVER"},
      {"NAME second again", second, "second"},
  };
  for (const Case& c : cases) ExpectRead(block, text, Usual(c.server), c.expected, c.what);
  // An error block that answers a value makes the missing field read that
  // value, and nothing is remembered for it.
  SetErrorBlock(MakeBlock([](Args) { return Usual("recovered"); }));
  ExpectRead(block, text, Usual(without), "recovered", "no NAME, error answered");
}

TEST_F(MemberReadTest, AStructureChangedAfterTheReadIsSeen) {
  const char* text = "{|Server| Server:NAME}";
  Usual block = Evaluate(text);
  Ref<qArrayServer> s = NewArrayServer(ThreeFields(), ThreeRows());
  struct Step {
    const char* what;
    std::function<void(qArrayServer&)> change;
    const char* expected;
  };
  const Step steps[] = {
      {"first structure", [](qArrayServer&) {}, "n1"},
      {"NAME moved to the second field",
       [](qArrayServer& s) {
         s.DbStruct(Arr({Arr({"Code", "C", 3, 0}), Arr({"Name", "C", 3, 0}), Arr({"City", "C", 3, 0})}));
       },
       "c1"},
      {"NAME gone",
       [](qArrayServer& s) {
         s.DbStruct(Arr({Arr({"Code", "C", 3, 0}), Arr({"City", "C", 3, 0})}));
       },
       "error: No exported variable: NAME of QARRAYSERVER"},
      {"the first structure again", [](qArrayServer& s) { s.DbStruct(ThreeFields()); }, "n1"},
      {"emptied of fields", [](qArrayServer& s) { s.DbStruct(Arr({})); },
       "error: No exported variable: NAME of QARRAYSERVER"},
      {"NAME third",
       [](qArrayServer& s) {
         s.DbStruct(Arr({Arr({"Code", "C", 3, 0}), Arr({"City", "C", 3, 0}), Arr({"Name", "C", 3, 0})}));
       },
       "t1"},
      // Init without a structure empties nFieldCount; NoIVarGet still finds
      // the names of the structure before, and reads the record.
      {"Init without a structure", [](qArrayServer& s) { s.Init(Args()); }, "t1"},
  };
  for (const Step& step : steps) {
    step.change(*s);
    ExpectRead(block, text, Usual(s), step.expected, step.what);
  }
}

TEST_F(MemberReadTest, MembersAddedToTheClassLaterWin) {
  // The left operand reads first and stops being a field read; the right one
  // stays one, and must not make the left one's memory valid again.
  const char* text = "{|Server| Server:LATEACCESS + Server:OTHERFIELD}";
  Usual block = Evaluate(text);
  Ref<qArrayServer> s =
      NewArrayServer(Arr({Arr({"LateAccess", "C", 3, 0}), Arr({"OtherField", "C", 3, 0})}), Arr({Arr({"aaa", "bbb"})}));
  // Class tables take members at run time; the descriptor is handed out const.
  auto& cls = const_cast<ClassDescriptor&>(qArrayServer::ClassInfo());
  // The class's own NoIVarGet is back whatever the test does.
  struct Restore {
    ClassDescriptor& cls;
    ~Restore() { cls.Method("NoIVarGet", &Adapt<&qArrayServer::NoIVarGet>); }
  } restore{cls};
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* expected;
  };
  const Step steps[] = {
      {"the fields", [] {}, "aaabbb"},
      {"another NoIVarGet", [&] { cls.Method("NoIVarGet", [](Object&, Args) -> Usual { return Usual("nv"); }); },
       "nvnv"},
      {"the class's NoIVarGet again", [&] { cls.Method("NoIVarGet", &Adapt<&qArrayServer::NoIVarGet>); }, "aaabbb"},
      {"an access LATEACCESS",
       [&] { cls.Access("LateAccess", [](Object&, Args) -> Usual { return Usual("access"); }); }, "accessbbb"},
  };
  for (const Step& step : steps) {
    step.change();
    ExpectRead(block, text, Usual(s), step.expected, step.what);
  }
}

TEST_F(MemberReadTest, OtherReceiversGoThroughTheMessages) {
  const char* text = "{|o| o:NAME}";
  Usual block = Evaluate(text);
  Ref<qArrayServer> server = NewArrayServer(ThreeFields(), ThreeRows());
  auto bracket = MakeRef<qBracketServer>();
  std::array<Usual, 2> init{ThreeFields(), ThreeRows()};
  bracket->Init(Args(init.data(), 2));
  bracket->GoTo(Usual(2));
  auto script = MakeRef<ScriptObject>();
  script->PutDynamic(Symbol("NAME"), Usual("script"));
  struct Case {
    const char* what;
    Usual receiver;
    const char* expected;
  };
  const Case cases[] = {
      {"NIL", Usual(), "error: No exported variable: NAME of NIL"},
      {"a number", Usual(5), "error: No exported variable: NAME of LONG"},
      {"a script object", Usual(script), "script"},
      {"a data server without fields", Usual(MakeRef<DataServer>()), "error: No exported variable: NAME of DATASERVER"},
      {"a subclass overriding NoIVarGet", Usual(bracket), "<n2>"},
  };
  for (const Case& c : cases) {
    ExpectRead(block, text, Usual(server), "n1", std::string("the array server before ") + c.what);
    ExpectRead(block, text, c.receiver, c.expected, c.what);
  }
}

}  // namespace
}  // namespace qds
