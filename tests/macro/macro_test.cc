// Evaluation of compiled texts: precedence, laziness, blocks, arrays,
// messages, name resolution and the guards against runaway evaluation.
#include "host/macro/macro.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "host/runtime/codeblock.h"
#include "host/runtime/script_object.h"
#include "macro_test_support.h"

namespace qds::testing {
namespace {

using EvalTest = MacroTest;

// Expected results are doubles so that one table can hold both LONG and FLOAT outcomes.
struct NumberCase {
  const char* text;
  double expected;
};

TEST_F(EvalTest, PrecedenceAndAssociativity) {
  // Power groups from the right, so 2 ** 3 ** 2 is 2 ** 9 = 512, and the unary minus binds tighter
  // than power, so -2 ** 2 is 4. The operators * and % share a level and run left to right: 7 % 4
  // * 2 is 3 * 2 = 6. A comma list gives its last value, and n := 10 followed by -= 2, *= 3 and /=
  // 4 passes through 8 and 24 to 6.
  const NumberCase cases[] = {
      {"1 + 2 * 3", 7},          {"(1 + 2) * 3", 9},       {"2 ** 3 ** 2", 512},
      {"2 ^ 3 ^ 2", 512},        {"-2 ** 2", 4},           {"-(2 ** 2)", -4},
      {"10 - 4 - 3", 3},         {"100 / 10 / 5", 2},      {"2 * 3 % 4", 2},
      {"7 % 4 * 2", 6},          {"2 * -3", -6},           {"- - 3", 3},
      {"1 + 2, 3 + 4", 7},       {"(1, 2, 3) * 2", 6},     {"{10, 20, 30}[2]", 20},
      {"x := y := 3, x + y", 6}, {"n := 1, n += 2, n", 3}, {"n := 10, n -= 2, n *= 3, n /= 4, n", 6},
      {"n := 7, n %= 4", 3},     {"n := 2, n ^= 3", 8},    {"n := 2, n **= 2", 4},
      {"1 + (k := 5) * 2", 11},
  };
  for (const NumberCase& c : cases) {
    Outcome o = RunText(c.text);
    // Stops at the first text that fails, with the host's own description, since the value would
    // mean nothing after an error.
    ASSERT_TRUE(o.ok) << c.text << ": " << o.description;
    EXPECT_TRUE(o.value.IsNumeric()) << c.text;
    EXPECT_DOUBLE_EQ(o.value.AsDouble(), c.expected) << c.text;
  }
}

struct LogicCase {
  const char* text;
  bool expected;
};

TEST_F(EvalTest, LogicalPrecedence) {
  // .NOT. sits between comparison and .AND.: !1 == 2 is !(1 == 2), yet .NOT. .T. .AND. .F. is
  // (.NOT. .T.) .AND. .F., which is false where the looser reading would give true. The + binds
  // tighter than $, so 'b' is looked for in 'ab'.
  const LogicCase cases[] = {
      {".T. .OR. .F. .AND. .F.", true},  // .AND. binds tighter
      {"(.T. .OR. .F.) .AND. .F.", false},
      {"!.T. .OR. .T.", true},
      {".NOT. .T. .AND. .F.", false},
      {"!1 == 2", true},  // .NOT. is looser than comparison
      {".NOT. 1 = 1 .OR. .T.", true},
      {"1 + 2 = 3", true},
      {"'a' + 'b' == 'ab'", true},
      {"1 < 2 .AND. 2 < 3", true},
      {"!!.T.", true},
      {"'b' $ 'a' + 'b'", true},
  };
  for (const LogicCase& c : cases) {
    Outcome o = RunText(c.text);
    ASSERT_TRUE(o.ok) << c.text << ": " << o.description;
    ASSERT_TRUE(o.value.IsLogic()) << c.text;
    EXPECT_EQ(o.value.AsLogic(), c.expected) << c.text;
  }
}

TEST_F(EvalTest, AndOrShortCircuitAndIIfIsLazy) {
  struct Case {
    const char* text;
    int touches;
  };
  // Each case counts how often TestTouch runs. The last two show that a skipped right side is not
  // even checked for type, so a number or a string there raises nothing.
  const Case cases[] = {
      {".F. .AND. TestTouch(.T.)", 0},
      {".T. .AND. TestTouch(.T.)", 1},
      {".T. .OR. TestTouch(.T.)", 0},
      {".F. .OR. TestTouch(.T.)", 1},
      {"IIf(.T., 1, TestTouch(2))", 0},
      {"IIf(.F., TestTouch(1), 2)", 0},
      {"IIf(.T., TestTouch(1), 2)", 1},
      {".F. .AND. 1", 0},
      {".T. .OR. 'x'", 0},
  };
  for (const Case& c : cases) {
    // The counter is global, so it has to be cleared before each text.
    g_touches = 0;
    Outcome o = RunText(c.text);
    EXPECT_TRUE(o.ok) << c.text << ": " << o.description;
    EXPECT_EQ(g_touches, c.touches) << c.text;
  }
  // A function that does not exist is not needed when its branch is not taken.
  EXPECT_EQ(Value("IIf(.F., NoSuchFunction(), 1)").AsLong(), 1);
  // The condition must be a logic value; a number is not taken as true or false.
  Outcome bad = RunText("IIf(1, 2, 3)");
  EXPECT_EQ(bad.genCode, EG_ARG);
  EXPECT_EQ(bad.description, "Argument error: IIF on LONG");
}

TEST_F(EvalTest, FunctionsAreCalledWithTheirArgumentCount) {
  // Gives the count, a colon and the arguments run together, with a dash for NIL, so one string
  // shows both how many arrived and in what order.
  RegisterFunction("TestArgs", [](Args args) -> Usual {
    std::string s = std::to_string(args.PCount()) + ":";
    for (const Usual& a : args) s += a.IsNil() ? "-" : std::to_string(a.AsLong());
    return Usual(s);
  });
  // An omitted argument still takes its place: TestArgs(1, , 3) passes three, and a lone comma
  // passes two NILs. Function names ignore case.
  const std::pair<const char*, const char*> cases[] = {
      {"TestArgs()", "0:"},
      {"TestArgs(1)", "1:1"},
      {"TestArgs(1, 2, 3, 4)", "4:1234"},
      {"TestArgs(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)", "10:12345678910"},
      {"TestArgs(1, , 3)", "3:1-3"},
      {"TestArgs(, )", "2:--"},
      {"testargs(7)", "1:7"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Value(text).AsString(), expected) << text;
}

TEST_F(EvalTest, UndefinedFunctionsRaiseWhenCalledAndResolveLate) {
  // Compiling succeeds although the function is unknown. No other test may register this name, or
  // the first call below would not fail.
  Ref<CodeBlock> b = CompileExpression("MacroLateFunction(20) + 1");
  ASSERT_TRUE(b);
  Outcome o = RunBlock(Usual(b), {});
  EXPECT_EQ(o.genCode, EG_NOFUNC);
  EXPECT_EQ(o.description, "Undefined function: MACROLATEFUNCTION");
  EXPECT_EQ(o.operation, "MACROLATEFUNCTION");
  RegisterFunction("MacroLateFunction", [](Args args) -> Usual { return Usual(args[0].AsLong() * 2); });
  // The same block, not compiled again, now finds the function and gives 20 * 2 + 1. A failed
  // lookup must therefore not be kept for good.
  EXPECT_EQ(b->Eval(Args()).AsLong(), 41);
}

TEST_F(EvalTest, BlocksTakeParametersAndGiveTheirLastValue) {
  // PCount counts the arguments passed and not the parameters declared, so a block with one
  // parameter called with three gives 3. A parameter without an argument is NIL, and assigning to
  // one changes it for the rest of the body: 5 becomes 10, then 10 + 1 = 11.
  const NumberCase cases[] = {
      {"Eval({|a, b| a + b}, 1, 2)", 3},
      {"Eval({|a, b| PCount()}, 1)", 1},
      {"Eval({|a, b| PCount()})", 0},
      {"Eval({|a| PCount()}, 1, 2, 3)", 3},
      {"Eval({|| PCount()}, NIL)", 1},
      {"Eval({|a| a := a * 2, a + 1}, 5)", 11},
      {"Eval({|a, b| IIf(b == NIL, -1, b)}, 1)", -1},
  };
  for (const NumberCase& c : cases) {
    Outcome o = RunText(c.text);
    ASSERT_TRUE(o.ok) << c.text << ": " << o.description;
    EXPECT_DOUBLE_EQ(o.value.AsDouble(), c.expected) << c.text;
  }
  // An empty body is allowed and gives NIL.
  EXPECT_TRUE(Value("Eval({|| })").IsNil());
  EXPECT_TRUE(Value("Eval({|a, b| b}, 1)").IsNil());
}

TEST_F(EvalTest, ABlockLiteralIsACodeBlockWithItsSource) {
  Usual b = Evaluate("{|a| a + 1}");
  ASSERT_TRUE(b.IsCodeBlock());
  EXPECT_EQ(b.AsCodeBlock()->Source(), "{|a| a + 1}");
  EXPECT_EQ(Eval(b, 41).AsLong(), 42);
  // An expression keeps its text as written, with no block braces added around it.
  Ref<CodeBlock> c = CompileExpression("x := 1, x + 1");
  EXPECT_EQ(c->Source(), "x := 1, x + 1");
  // A nested block's source is just its own part of the text, not the whole text it was compiled
  // from.
  Usual inner = Evaluate("Eval({|| {|x| x * 2}})");
  EXPECT_EQ(inner.AsCodeBlock()->Source(), "{|x| x * 2}");
}

TEST_F(EvalTest, CompiledOnceEvaluatedMany) {
  Ref<CodeBlock> b = CompileExpression("counter := counter + 1");
  // The variable is created after compiling, which works because the name is looked up at
  // evaluation. Setting it as counter and finding it as COUNTER also relies on names ignoring
  // case.
  SetMemvar(Symbol("counter"), Usual(0));
  for (int i = 0; i < 100; ++i) b->Eval(Args());
  EXPECT_EQ(FindMemvar(Symbol("COUNTER"))->AsLong(), 100);
}

TEST_F(EvalTest, NestedBlocksReadAndWriteOuterParameters) {
  // Blocks share the outer parameter itself and not a copy of its value. In the case with b1 and
  // b2, one block adds 10 to n and the other then reads 11, and the counter block takes its n from
  // 0 to 3 over three calls. With shadowing, the inner x gives 5 * 2 = 10 and the outer x is still
  // 1, hence 11.
  const NumberCase cases[] = {
      {"Eval({|x| Eval({|y| x + y}, 2)}, 40)", 42},
      {"Eval(Eval({|x| {|y| x + y}}, 40), 2)", 42},  // the inner block outlives the call
      {"Eval(Eval(Eval({|a| {|b| {|c| a * 100 + b * 10 + c}}}, 1), 2), 3)", 123},
      {"Eval({|a| Eval({|| Eval({|| a})})}, 7)", 7},
      {"Eval({|x| Eval({|| x := x + 1}), x}, 1)", 2},
      {"Eval({|x| Eval({|x| x * 2}, 5) + x}, 1)", 11},  // the inner parameter shadows
      {"c := Eval({|n| {|| n := n + 1}}, 0), Eval(c), Eval(c), Eval(c)", 3},
      {"Eval({|n| b1 := {|| n += 10}, b2 := {|| n}, Eval(b1), Eval(b2)}, 1)", 11},
      {"Eval({|a, b| Eval({|| a - b})}, 10, 3)", 7},
  };
  for (const NumberCase& c : cases) {
    Outcome o = RunText(c.text);
    ASSERT_TRUE(o.ok) << c.text << ": " << o.description;
    EXPECT_DOUBLE_EQ(o.value.AsDouble(), c.expected) << c.text;
  }
  // Each evaluation of the outer block captures its own parameters.
  Usual make = Evaluate("{|n| {|| n}}");
  // Both blocks are made before either is read, so a capture slot shared between the calls would
  // show 2 twice.
  Usual one = Eval(make, 1), two = Eval(make, 2);
  EXPECT_EQ(Eval(one).AsLong(), 1);
  EXPECT_EQ(Eval(two).AsLong(), 2);
}

TEST_F(EvalTest, ABlockOverAnArrayReadsTheServerParameter) {
  ASSERT_NE(FindFunction(Symbol("AEval")), nullptr) << "AEval is not registered";
  Usual server = MakeServer({{"N", Usual(10)}});
  SetMemvar(Symbol("a"), Usual(NewArray({Usual(1), Usual(2), Usual(3)})));
  SetMemvar(Symbol("total"), Usual(0));
  // The inner block's own first argument is an array element, so Server has to come from the outer
  // block. The sum is (1 + 10) + (2 + 10) + (3 + 10) = 36, kept in the memvar total because the
  // server has no such field.
  Usual block = Evaluate("{|Server| AEval(a, {|x| total := total + x + Server:N}), total}");
  EXPECT_EQ(Eval(block, server).AsLong(), 36);
}

TEST_F(EvalTest, ArraysAreReadAndAssignedByIndex) {
  // Indexes start at 1, and a[2, 1] means the same as a[2][1]. A fraction is cut off and not
  // rounded, so a[1.9] reads the first element, 5. Assigning an array to another name shares it:
  // writing b[1] changes a[1].
  const NumberCase cases[] = {
      {"a := {1, {2, 3}}, a[2][1]", 2},
      {"a := {1, {2, 3}}, a[2, 2]", 3},
      {"a := {1, {2, 3}}, a[2, 2] := 9, a[2][2]", 9},
      {"a := {1, {2, 3}}, a[2][1] := 8, a[2, 1]", 8},
      {"a := {5}, a[1] += 5, a[1]", 10},
      {"a := {5, 6}, a[1.9]", 5},
      {"a := {1}, b := a, b[1] := 100, a[1]", 100},
      {"{{1, 2}, {3, 4}}[2, 1]", 3},
  };
  for (const NumberCase& c : cases) {
    Outcome o = RunText(c.text);
    ASSERT_TRUE(o.ok) << c.text << ": " << o.description;
    EXPECT_DOUBLE_EQ(o.value.AsDouble(), c.expected) << c.text;
  }
}

struct ErrorCase {
  const char* text;
  int genCode;
  const char* description;
};

// Runs each text of the range, end excluded, and expects it to fail with the given code and
// description. It uses EXPECT and not ASSERT, so one wrong case does not hide those after it.
void ExpectErrors(const ErrorCase* begin, const ErrorCase* end) {
  for (const ErrorCase* c = begin; c != end; ++c) {
    Outcome o = RunText(c->text);
    EXPECT_FALSE(o.ok) << c->text;
    EXPECT_EQ(o.genCode, c->genCode) << c->text;
    EXPECT_EQ(o.description, c->description) << c->text;
  }
}

TEST_F(EvalTest, ArrayIndexesOutsideTheArrayAreBoundErrors) {
  // Index 0, a negative index and one past the end are all bound errors, and assigning past the
  // end does not grow the array. A null array behaves here like one without elements. A wrong
  // index type or an indexed value that is no array is an argument error that names both types.
  const ErrorCase cases[] = {
      {"a := {1, 2}, a[3]", EG_BOUND, "Array access out of bounds"},
      {"a := {1, 2}, a[0]", EG_BOUND, "Array access out of bounds"},
      {"a := {1, 2}, a[-1]", EG_BOUND, "Array access out of bounds"},
      {"a := {1, {2}}, a[2, 2]", EG_BOUND, "Array access out of bounds"},
      {"{}[1]", EG_BOUND, "Array access out of bounds"},
      {"NULL_ARRAY[1]", EG_BOUND, "Array access out of bounds"},
      {"a := {1}, a[2] := 0", EG_BOUND, "Array assign out of bounds"},
      {"NULL_ARRAY[1] := 0", EG_BOUND, "Array assign out of bounds"},
      {"a := {1}, a['x']", EG_ARG, "Argument error: [] on ARRAY and STRING"},
      {"x := 5, x[1]", EG_ARG, "Argument error: [] on LONG and LONG"},
      {"'abc'[1] := 'x'", EG_ARG, "Argument error: [] on STRING and LONG"},
  };
  ExpectErrors(std::begin(cases), std::end(cases));
}

// A small class with an access/assign pair and methods.
class TestPoint final : public Object {
 public:
  TestPoint() : Object(ClassInfo()) {}
  // Both start as NIL, which is also what X gives for a point made without arguments.
  Usual x, y;
  static const ClassDescriptor& ClassInfo() {
    // Built once, on the first call, and not freed, so the descriptor outlasts the objects that
    // refer to it.
    static ClassDescriptor* cls = [] {
      auto* c = new ClassDescriptor("MacroTestPoint", &ObjectClass(), &Construct<TestPoint>);
      c->Method("Init", [](Object& self, Args args) -> Usual {
        auto& p = static_cast<TestPoint&>(self);
        p.x = args[0];
        p.y = args[1];
        return Usual();
      });
      c->Access("X", [](Object& self, Args) -> Usual { return static_cast<TestPoint&>(self).x; });
      // Returns the stored value, so that an assignment can give a result.
      c->Assign("X", [](Object& self, Args args) -> Usual { return static_cast<TestPoint&>(self).x = args[0]; });
      c->Method("Move", [](Object& self, Args args) -> Usual {
        auto& p = static_cast<TestPoint&>(self);
        p.x = Usual(p.x.AsLong() + args[0].AsLong());
        p.y = Usual(p.y.AsLong() + args[1].AsLong());
        // Returning the receiver is what allows a chained call such as p:Move(1, 1):Sum().
        return Usual(Ref<Object>(&self));
      });
      c->Method("Sum", [](Object& self, Args) -> Usual {
        auto& p = static_cast<TestPoint&>(self);
        return Usual(p.x.AsLong() + p.y.AsLong());
      });
      return c;
    }();
    return *cls;
  }
};
// Runs ClassInfo during static initialisation, before the tests, because the texts find the class
// by name and no C++ code here would create the descriptor first. The comma only turns the call
// into a value for the constant.
const bool kPointRegistered = (TestPoint::ClassInfo(), true);

TEST_F(EvalTest, MessagesAccessesAssignsAndInstantiation) {
  // p:X += 5 needs both halves of the pair: the access reads 1 and the assign stores 6. Move(1, 1)
  // turns 1, 2 into 2, 3, hence the sum 5. Member names ignore case, as a[1]:x shows.
  const NumberCase cases[] = {
      {"p := MacroTestPoint{1, 2}, p:X", 1},
      {"p := MacroTestPoint{1, 2}, p:Sum()", 3},
      {"p := MacroTestPoint{1, 2}, p:X := 10, p:X", 10},
      {"p := MacroTestPoint{1, 2}, p:X += 5", 6},
      {"p := MacroTestPoint{1, 2}, p:Move(1, 1):Sum()", 5},
      {"MacroTestPoint{3, 4}:Sum()", 7},
      {"a := {MacroTestPoint{1, 1}}, a[1]:X := 9, a[1]:x", 9},
  };
  for (const NumberCase& c : cases) {
    Outcome o = RunText(c.text);
    ASSERT_TRUE(o.ok) << c.text << ": " << o.description;
    EXPECT_DOUBLE_EQ(o.value.AsDouble(), c.expected) << c.text;
  }
  EXPECT_TRUE(Value("MacroTestPoint{}:X").IsNil());
  EXPECT_EQ(ClassName(Value("MacroTestPoint{}")), Symbol("MACROTESTPOINT"));
  // A missing method and a missing variable have different codes, and a receiver that is no
  // object, such as 5, gives the same code as a missing variable.
  EXPECT_EQ(RunText("p := MacroTestPoint{}, p:NoSuch()").genCode, EG_NOMETHOD);
  EXPECT_EQ(RunText("p := MacroTestPoint{}, p:NoVar").genCode, EG_NOVARMETHOD);
  EXPECT_EQ(RunText("5:X").genCode, EG_NOVARMETHOD);
  Outcome noClass = RunText("NoSuchClass{1}");
  EXPECT_EQ(noClass.genCode, EG_NOCLASS);
}

// A class that gains its method only after a call site has been sent to it.
class LatePoint final : public Object {
 public:
  LatePoint() : Object(Class()) {}
  // Returns a reference that is not const, unlike TestPoint's, because a test adds a method to the
  // class later.
  static ClassDescriptor& Class() {
    static ClassDescriptor* cls = new ClassDescriptor("MacroTestLatePoint", &ObjectClass(), &Construct<LatePoint>);
    return *cls;
  }
};

// Makes the class known by name before the tests run, as for TestPoint.
const bool kLateRegistered = (LatePoint::Class(), true);

TEST_F(EvalTest, OneSendSiteFollowsItsReceiversClassAndLaterMethods) {
  // All sends below go through this single p:Sum() site, so anything it remembers about one
  // receiver is put to the test by the next.
  Usual sum = Evaluate("{|p| p:Sum()}");
  Ref<ScriptObject> scripted = MakeRef<ScriptObject>();
  // The method belongs to this one object, and its block gets the receiver as first argument.
  scripted->SetMethod(Symbol("Sum"), Evaluate("{|self| 100}"));
  // Created before the class has Sum, and used again after it has been added.
  const Usual late = Value("MacroTestLatePoint{}");
  struct Step {
    Usual receiver;
    bool ok;
    double sum;
  };
  // The order matters: the same class twice, then another kind of object, then back, so a
  // remembered method must be used only for a matching receiver. The failures near the end must
  // not spoil the site for the last point, which still gives 0 + 1.
  const Step steps[] = {
      {Value("MacroTestPoint{1, 2}"), true, 3},
      {Value("MacroTestPoint{5, 5}"), true, 10},
      {Usual(Ref<Object>(scripted)), true, 100},
      {Value("MacroTestPoint{2, 2}"), true, 4},
      {late, false, 0},
      {Usual(7), false, 0},
      {Value("MacroTestPoint{0, 1}"), true, 1},
  };
  for (const Step& s : steps) {
    Outcome o = RunBlock(sum, {s.receiver});
    ASSERT_EQ(o.ok, s.ok) << ValTypeLetter(s.receiver) << ": " << o.description;
    if (s.ok) {
      EXPECT_DOUBLE_EQ(o.value.AsDouble(), s.sum);
    } else {
      // A number as receiver of a method call fails with the same code as an object without the
      // method.
      EXPECT_EQ(o.genCode, EG_NOMETHOD);
    }
  }
  // The call site asked the late class once and was told "none"; a method
  // added to the class afterwards answers the same site.
  LatePoint::Class().Method("Sum", [](Object&, Args) { return Usual(42); });
  // The object is the one that failed in the steps above, so an existing instance sees the new
  // method too.
  Outcome o = RunBlock(sum, {late});
  ASSERT_TRUE(o.ok) << o.description;
  EXPECT_EQ(o.value.AsLong(), 42);
}

TEST_F(EvalTest, KeywordsMayNameMembers) {
  // NIL is a keyword to the lexer, but after the colon it has to be taken as a plain name.
  Usual server = MakeServer({{"NIL", Usual(5)}});
  Usual b = Evaluate("{|s| s:NIL}");
  EXPECT_EQ(Eval(b, server).AsLong(), 5);
}

TEST_F(EvalTest, ABareNameIsAParameterThenAServerFieldThenAMemvar) {
  Usual server = MakeServer({{"NAME", Usual("field")}, {"AGE", Usual(30)}});
  SetMemvar(Symbol("NAME"), Usual("memvar"));
  SetMemvar(Symbol("ONLYMEM"), Usual("only"));
  struct Case {
    const char* block;
    const char* expected;
  };
  // The blocks all get the server and "param", whatever they declare. NAME exists as a field, a
  // memvar and, in the second case, a parameter, so the result shows which one wins.
  const Case cases[] = {
      {"{|Server| NAME}", "field"},   {"{|Server, NAME| NAME}", "param"},
      {"{|Server| ONLYMEM}", "only"}, {"{|Server| Server:NAME}", "field"},
      {"{|| NAME}", "field"},  // the first argument is the server even without a parameter
  };
  for (const Case& c : cases) {
    Outcome o = RunBlock(Evaluate(c.block), {server, Usual("param")});
    ASSERT_TRUE(o.ok) << c.block << ": " << o.description;
    EXPECT_EQ(o.value.AsString(), c.expected) << c.block;
  }
  // Without a server in the first argument the memvar is seen.
  EXPECT_EQ(Eval(Evaluate("{|x| NAME}"), 5).AsString(), "memvar");
  // With no arguments at all there is no first argument to ask, and the lookup goes on to the
  // memvar.
  EXPECT_EQ(Eval(Evaluate("{|| NAME}")).AsString(), "memvar");
  Outcome none = RunBlock(Evaluate("{|Server| NOWHERE}"), {server});
  // The name is in the operation as well as in the description, so a handler can read it without
  // parsing the message.
  EXPECT_EQ(none.genCode, EG_NOVAR);
  EXPECT_EQ(none.description, "Variable does not exist: NOWHERE");
  EXPECT_EQ(none.operation, "NOWHERE");
}

TEST_F(EvalTest, AssigningABareNameWritesTheFieldOrAMemvar) {
  Usual server = MakeServer({{"NAME", Usual("old")}});
  SetMemvar(Symbol("NAME"), Usual("memvar"));
  Eval(Evaluate("{|Server| NAME := 'new'}"), server);
  // The field takes the value and the memvar of the same name stays as it was.
  EXPECT_EQ(ServerOf(server).Value("NAME").AsString(), "new");
  EXPECT_EQ(FindMemvar(Symbol("NAME"))->AsString(), "memvar");
  Eval(Evaluate("{|Server| NAME += '!'}"), server);
  EXPECT_EQ(ServerOf(server).Value("NAME").AsString(), "new!");
  // No field is called FRESH, so a plain assignment creates a memvar.
  Eval(Evaluate("{|Server| FRESH := 1}"), server);
  ASSERT_NE(FindMemvar(Symbol("FRESH")), nullptr);
  EXPECT_EQ(FindMemvar(Symbol("FRESH"))->AsLong(), 1);
  // A compound assignment reads first, so unlike := it fails for a name that does not exist.
  EXPECT_EQ(RunText("NOTYET += 1").genCode, EG_NOVAR);
  // Evaluating a block literal only builds the block; its body does not run.
  EXPECT_EQ(Value("{|p| p := 3, p}").IsCodeBlock(), true);
}

TEST_F(EvalTest, TheServerIsAskedAtEveryEvaluation) {
  Usual first = MakeServer({{"CODE", Usual(1)}});
  // CODE is the first field in one server and the second in the other, so a field position
  // remembered from the first would read the wrong value here.
  Usual second = MakeServer({{"OTHER", Usual(0)}, {"CODE", Usual(2)}});
  SetMemvar(Symbol("CODE"), Usual(3));
  Usual block = Evaluate("{|Server| CODE}");
  EXPECT_EQ(Eval(block, first).AsLong(), 1);
  EXPECT_EQ(Eval(block, second).AsLong(), 2);
  // Going back to the first server must give its own value again, not the one read last.
  EXPECT_EQ(Eval(block, first).AsLong(), 1);
  // The same server without the field any more.
  ServerOf(first).SetFields({{"ELSE", Usual(0)}});
  // With the field gone, the same compiled name falls through to the memvar, which holds 3.
  EXPECT_EQ(Eval(block, first).AsLong(), 3);
}

// Installs a resolver (nullptr: none) for its life and restores the one
// installed before.
class InstalledResolver {
 public:
  // The old resolver has to be read before the new one is set, and the initialiser list runs
  // before the body.
  explicit InstalledResolver(WorkAreaResolver* r) : saved_(GetWorkAreaResolver()) { SetWorkAreaResolver(r); }
  // Runs on an early return from a failed ASSERT too, so later tests do not meet a resolver that
  // is gone.
  ~InstalledResolver() { SetWorkAreaResolver(saved_); }

 private:
  // Not owned; it is only put back.
  WorkAreaResolver* saved_;
};

// A work area layer held in two maps. The keys are in upper case, because they are compared with
// the names of symbols.
class FakeWorkArea final : public WorkAreaResolver {
 public:
  std::map<std::string, Usual> selected;
  std::map<std::string, Usual> aliased;  // "ALIAS.FIELD"
  // False means that the selected area has no such field, which lets the lookup go on to the
  // memvars.
  bool SelectedFieldGet(Symbol field, Usual& out) override {
    auto it = selected.find(field.Name());
    if (it == selected.end()) return false;
    out = it->second;
    return true;
  }
  // Writes only to a field that exists and does not add one, so an assignment to an unknown name
  // can still go to a memvar.
  bool SelectedFieldPut(Symbol field, const Usual& value) override {
    auto it = selected.find(field.Name());
    if (it == selected.end()) return false;
    it->second = value;
    return true;
  }
  Usual AliasFieldGet(Symbol alias, Symbol field) override {
    auto it = aliased.find(alias.Name() + "." + field.Name());
    // Returns what RaiseError gives, so a value from an error block can stand in for the field.
    if (it == aliased.end()) return RaiseError(EG_NOALIAS, "Alias does not exist: " + alias.Name());
    return it->second;
  }
  Usual AliasFieldPut(Symbol alias, Symbol field, const Usual& value) override {
    // Creates the entry if it is missing, so unlike the read this does not fail for an unknown
    // alias.
    aliased[alias.Name() + "." + field.Name()] = value;
    return value;
  }
};

TEST_F(EvalTest, WorkAreaFieldsComeAfterServerFieldsAndBeforeMemvars) {
  FakeWorkArea area;
  area.selected["NAME"] = Usual("area");
  area.selected["CITY"] = Usual("Paris");
  area.aliased["CUST.NAME"] = Usual("customer");
  // Declared after area and so destroyed before it: the old resolver is back before the fake one
  // goes away.
  InstalledResolver installed(&area);
  SetMemvar(Symbol("CITY"), Usual("memvar"));
  Usual server = MakeServer({{"NAME", Usual("server")}});
  EXPECT_EQ(Eval(Evaluate("{|Server| NAME}"), server).AsString(), "server");
  EXPECT_EQ(Value("NAME").AsString(), "area");
  EXPECT_EQ(Value("CITY").AsString(), "Paris");
  // M-> and MEMVAR-> go straight to the memvar, although the selected area has a field CITY that
  // hides it from the bare name.
  EXPECT_EQ(Value("M->CITY").AsString(), "memvar");
  EXPECT_EQ(Value("MEMVAR->CITY").AsString(), "memvar");
  EXPECT_EQ(Value("FIELD->CITY").AsString(), "Paris");
  EXPECT_EQ(Value("CUST->NAME").AsString(), "customer");
  // The alias in parentheses is worked out at run time. The string 'cust ' has to be trimmed and
  // folded to upper case to match CUST; a symbol works as well.
  EXPECT_EQ(Value("cAlias := 'cust ', (cAlias)->NAME").AsString(), "customer");
  EXPECT_EQ(Value("(#CUST)->NAME").AsString(), "customer");
  Value("CITY := 'Rome'");
  // Assigning a bare name follows the same order as reading it, so the field changes and the
  // memvar does not.
  EXPECT_EQ(area.selected["CITY"].AsString(), "Rome");
  EXPECT_EQ(FindMemvar(Symbol("CITY"))->AsString(), "memvar");
  Value("M->CITY := 'Oslo', CUST->NAME := 'x', CUST->NAME += 'y', FIELD->NAME := 'z'");
  EXPECT_EQ(FindMemvar(Symbol("CITY"))->AsString(), "Oslo");
  // The += reads through the alias and writes back through it: 'x' and then 'y' give "xy".
  EXPECT_EQ(area.aliased["CUST.NAME"].AsString(), "xy");
  EXPECT_EQ(area.selected["NAME"].AsString(), "z");
  // Three different failures: a field missing from the selected area, an alias that the resolver
  // does not know, and an alias value of the wrong type.
  EXPECT_EQ(RunText("FIELD->NOPE").genCode, EG_NOVAR);
  EXPECT_EQ(RunText("OTHER->NAME").genCode, EG_NOALIAS);
  EXPECT_EQ(RunText("(5)->NAME").genCode, EG_ARG);
}

// A compiled name remembers where its variable lives; the variable's
// removal, a later creation, and a field of the same name coming into view
// are each seen at the next evaluation.
TEST_F(EvalTest, ACompiledNameFollowsItsVariableThroughRemovalAndRecreation) {
  // Compiled before TOTAL exists, and the same block is used to the end of the test.
  Usual block = Evaluate("{|| TOTAL}");
  EXPECT_EQ(RunBlock(block, {}).genCode, EG_NOVAR);
  SetMemvar(Symbol("TOTAL"), Usual(1));
  EXPECT_EQ(RunBlock(block, {}).value.AsLong(), 1);
  SetMemvar(Symbol("TOTAL"), Usual(2));
  SetMemvar(Symbol("OTHER"), Usual(3));
  // Creating another variable in between must not disturb the place remembered for TOTAL.
  EXPECT_EQ(RunBlock(block, {}).value.AsLong(), 2);
  ClearMemvars();
  // The place remembered a moment ago is no longer valid, so the name has to be looked up again
  // and fail.
  EXPECT_EQ(RunBlock(block, {}).genCode, EG_NOVAR);
  SetMemvar(Symbol("TOTAL"), Usual(4));
  EXPECT_EQ(RunBlock(block, {}).value.AsLong(), 4);
  FakeWorkArea area;
  area.selected["TOTAL"] = Usual("field");
  InstalledResolver installed(&area);
  // The memvar still holds 4, but the field now comes first although the block last found the
  // memvar.
  EXPECT_EQ(RunBlock(block, {}).value.AsString(), "field");
}

TEST_F(EvalTest, WithoutAWorkAreaLayerAliasesDoNotExist) {
  InstalledResolver none(nullptr);
  // Without a resolver FIELD is just one more unknown alias, while M-> still reaches the memvars
  // and reports a missing variable, not a missing alias.
  const ErrorCase cases[] = {
      {"CUST->NAME", EG_NOALIAS, "Alias does not exist: CUST"},
      {"CUST->NAME := 1", EG_NOALIAS, "Alias does not exist: CUST"},
      {"FIELD->NAME", EG_NOALIAS, "Alias does not exist: FIELD"},
      {"M->NOVAR", EG_NOVAR, "Variable does not exist: NOVAR"},
  };
  ExpectErrors(std::begin(cases), std::end(cases));
  EXPECT_EQ(Value("M->v := 4, v").AsLong(), 4);
}

TEST_F(EvalTest, MacroFunctionsByName) {
  EXPECT_EQ(Value("Evaluate('1 + 2')").AsLong(), 3);
  EXPECT_EQ(RunText("Evaluate(5)").genCode, EG_ARG);
  EXPECT_EQ(RunText("Eval(5)").genCode, EG_ARG);
  NativeFunction iif = FindFunction(Symbol("IIF"));
  ASSERT_NE(iif, nullptr);
  // Called as a function, IIF gets all three values already worked out, so only the choice is
  // tested here and not the laziness.
  Usual args[3] = {Usual(false), Usual(1), Usual(2)};
  EXPECT_EQ(iif(Args(args, 3)).AsLong(), 2);
  // Eval wants a block; a symbol that names a function is refused.
  EXPECT_EQ(RunText("Eval(#IIF)").genCode, EG_ARG);
  // PCount by name sees the block being evaluated.
  RegisterFunction("TestPCountByName", [](Args) -> Usual { return FindFunction(Symbol("PCOUNT"))(Args()); });
  // The PCOUNT call itself gets no arguments, so the 2 can only come from the block around it.
  EXPECT_EQ(Value("Eval({|a, b| TestPCountByName()}, 1, 2)").AsLong(), 2);
}

TEST_F(EvalTest, ErrorBlockAndBreak) {
  EXPECT_TRUE(IsEvaluable(Value("ErrorBlock()")));
  // The error block's result takes the place of the failed 1 + 'a', so x becomes the error's code.
  // ErrorBlock returns the block it replaces, which the text keeps in old and puts back.
  EXPECT_EQ(Value("old := ErrorBlock({|e| e:GenCode}), x := 1 + 'a', ErrorBlock(old), x").AsLong(), EG_ARG);
  EXPECT_EQ(RunText("1 + 'a'").genCode, EG_ARG);  // the previous block is back
  EXPECT_EQ(RunText("ErrorBlock(5)").genCode, EG_ARG);
  Outcome broke = RunText("Break(42)");
  EXPECT_FALSE(broke.ok);
  // A break ends the evaluation without being an error, and carries its value out to the caller.
  EXPECT_EQ(broke.value.AsLong(), 42);
}

// Under an error block that returns, a block calling itself twice would
// descend again after every error, in time exponential in the depth: once
// one evaluation went too deep, every further one fails at once until the
// outermost returns, and the next evaluation starts afresh.
TEST_F(EvalTest, RecursionRetriedAfterEachErrorUnwinds) {
  // Each level calls the next one twice, and the block reaches itself through the memvar g.
  SetMemvar(Symbol("g"), Evaluate("{|n| Eval(g, n + 1) + Eval(g, n + 1)}"));
  int errors = 0;
  SetErrorBlock(MakeBlock([&errors](Args) -> Usual {
    ++errors;
    return Usual(0);
  }));
  // Each error gives 0, and the sums on the way back only add zeros.
  EXPECT_EQ(Evaluate("Eval(g, 1)").AsLong(), 0);
  EXPECT_GT(errors, 0);
  // The outermost evaluation has returned, so ordinary nesting works again.
  EXPECT_EQ(Evaluate("Eval({|n| n * 2}, 21)").AsLong(), 42);
}

TEST_F(EvalTest, RunawayRecursionEndsWithAComplexityError) {
  // No condition ends this recursion, so only the depth limit can stop it.
  SetMemvar(Symbol("f"), Evaluate("{|n| Eval(f, n + 1)}"));
  Outcome o = RunText("Eval(f, 1)");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.genCode, EG_COMPLEXITY);
  EXPECT_EQ(o.description, "Evaluation nested too deeply");
  // An error block that returns a value gives that value instead.
  SetErrorBlock(MakeBlock([](Args) -> Usual { return Usual(-1); }));
  // The innermost failed call gives -1, and each level above passes it on unchanged.
  EXPECT_EQ(Evaluate("Eval(f, 1)").AsLong(), -1);
  // An error block that recurses itself is cut off as well.
  SetErrorBlock(Usual());
  SetErrorBlock(Evaluate("{|e| Eval(f, 1)}"));
  Usual recovered;
  bool ok = true;
  try {
    // The error block runs into the limit as well and so cannot supply a value, and the error
    // leaves Evaluate as a HostError.
    Evaluate("Eval(f, 1)");
  } catch (const HostError& e) {
    ok = false;
    EXPECT_EQ(e.GetError()->genCode.AsLong(), EG_COMPLEXITY);
  }
  EXPECT_FALSE(ok);
  // Ordinary recursion within the budget works.
  SetErrorBlock(Usual());
  // IIf must be lazy for this to end: at n <= 1 the branch with the next call is not evaluated.
  SetMemvar(Symbol("fact"), Evaluate("{|n| IIf(n <= 1, 1, n * Eval(fact, n - 1))}"));
  EXPECT_EQ(Value("Eval(fact, 10)").AsLong(), 3628800);
}

TEST_F(EvalTest, CompileBlockBodyCountsColumnsInTheBody) {
  Ref<CodeBlock> b = CompileBlockBody({"Server", "SkipCount"}, "SkipCount * 2");
  ASSERT_TRUE(b);
  // The parameter names and the body are put together into a complete block literal as the source.
  EXPECT_EQ(b->Source(), "{|Server, SkipCount| SkipCount * 2}");
  // The server is NIL, which does no harm because the body uses only the second parameter: 4 * 2 =
  // 8.
  EXPECT_EQ(Eval(Usual(b), Usual(), 4).AsLong(), 8);
  Ref<CodeBlock> empty = CompileBlockBody({}, "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Eval(Args()).IsNil());
  Usual recovered;
  EXPECT_FALSE(Recover([] { CompileBlockBody({"Server"}, "1 +"); }, &recovered));
  // The body is three bytes long and the missing operand is noticed at its end, column 4. Counted
  // from the start of the full literal, with its ten bytes of {|Server| in front, it would be
  // column 14.
  EXPECT_EQ(IVarGet(recovered, Symbol("Description")).AsString(), "Syntax error at column 4: expected expression");
  // The operation, too, holds the body as passed in, without the parameter list.
  EXPECT_EQ(IVarGet(recovered, Symbol("Operation")).AsString(), "1 +");
}

}  // namespace
}  // namespace qds::testing
