/*
 * Checks the runtime functions that scripts reach by name: type tests, symbol conversion,
 * settings, messages to objects and error texts. The tests pass a registered name and values to
 * Call, or to CallError where a failure is expected, and a few go straight to the C++ functions
 * behind those names. TestCounter gives the message tests a class with state that can be traced
 * from call to call. Settings outlive a single call, so the fixture resets them on both sides of
 * each test.
 */
#include "host/runtime/type_functions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtime/function_call.h"

#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/function_table.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"

namespace qds {
namespace {

// A small class for the message functions: Init(start), Add(n), the access
// and assign Count.
class TestCounter : public Object {
 public:
  TestCounter() noexcept : Object(ClassInfo()) {}

  // A start value that is not numeric gives 0. An instance created without arguments has to start
  // there too: MessagesToATestClass adds 10 to one and expects 10.
  Usual Init(Args args) {
    count = args[0].IsNumeric() ? args[0].AsLong() : 0;
    return Usual();
  }
  Usual Add(Args args) {
    count += args[0].AsLong();
    return Usual(count);
  }
  Usual GetCount(Args) { return Usual(count); }
  // Returns the assigned value, which is what the caller of IVarPut gets back: putting 2 answers
  // 2.
  Usual PutCount(Args args) {
    count = args[0].AsLong();
    return args[0];
  }

  // The descriptor is built at the first call and lives until the program ends. The members are
  // added inside the initializer of the outer static, so they are added once, however many
  // instances pass through the constructor.
  static const ClassDescriptor& ClassInfo() {
    static const ClassDescriptor& cls = []() -> const ClassDescriptor& {
      static ClassDescriptor c("TestCounter", &ObjectClass(), &Construct<TestCounter>);
      c.Method("Init", &Thunk<TestCounter, &TestCounter::Init>)
          .Method("Add", &Thunk<TestCounter, &TestCounter::Add>)
          .Access("Count", &Thunk<TestCounter, &TestCounter::GetCount>)
          .Assign("Count", &Thunk<TestCounter, &TestCounter::PutCount>);
      return c;
    }();
    return cls;
  }

  int count = 0;
};

// Runs ClassInfo before main, so that CreateInstance can find the class by name while no instance
// exists yet. The comma drops the returned reference and leaves true to store.
const bool registered = (TestCounter::ClassInfo(), true);

class TypeFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
};

TEST_F(TypeFunctionsTest, ArgErrorDescribesAndRecordsTheCall) {
  Usual args[2] = {Usual(5), Usual("x")};
  Usual recovered;
  // Recover answers FALSE when its body raised an error, and leaves the error object in recovered.
  EXPECT_FALSE(Recover([&] { ArgError("SubStr", 1, "STRING", Args(args, 2)); }, &recovered));
  auto* e = static_cast<Error*>(recovered.AsObject());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
  // Arguments count from 1, so argument 1 is the 5, and its kind gives the LONG at the end of the
  // text.
  EXPECT_EQ(e->description.AsString(), "Argument error: SubStr argument 1 must be STRING, got LONG");
  EXPECT_EQ(e->operation.AsString(), "SUBSTR");
  EXPECT_EQ(e->funcSym.AsSymbol(), Symbol("SUBSTR"));
  EXPECT_EQ(e->argNum.AsLong(), 1);
  ASSERT_NE(e->args.AsArray(), nullptr);
  EXPECT_EQ(e->args.AsArray()->Size(), 2u);
  // At also counts from 1: item 2 is the "x" passed as the second argument.
  EXPECT_EQ(e->args.AsArray()->At(2).AsString(), "x");

  // With an error block that returns, ArgError returns too, and its result is the block's value.
  // The previous block goes back at once, so later errors do not turn into 42.
  Usual previous = SetErrorBlock(MakeBlock([](Args) { return Usual(42); }));
  Usual substituted = ArgError("Left", 2, "numeric", Args(args, 2));
  SetErrorBlock(previous);
  EXPECT_EQ(substituted.AsLong(), 42);
}

TEST_F(TypeFunctionsTest, HelpersForArguments) {
  EXPECT_EQ(ToInteger(Usual(7)), 7);
  // The fraction is cut toward zero: -3.9 becomes -3, where rounding down would give -4.
  EXPECT_EQ(ToInteger(Usual::Float(-3.9, 0, 1)), -3);
  // Values beyond the 64-bit range stop at its ends. A plain C++ cast of such a double would be
  // undefined.
  EXPECT_EQ(ToInteger(Usual::Float(1e300, 0, 0)), INT64_MAX);
  EXPECT_EQ(ToInteger(Usual::Float(-1e300, 0, 0)), INT64_MIN);
  Symbol s;
  EXPECT_TRUE(NameArgument(Usual("name"), &s));
  EXPECT_EQ(s, Symbol("NAME"));
  EXPECT_TRUE(NameArgument(Usual(Symbol("other")), &s));
  EXPECT_EQ(s, Symbol("OTHER"));
  // A refused argument leaves the output symbol as it was, so s still holds OTHER from the call
  // before.
  EXPECT_FALSE(NameArgument(Usual(1), &s));
  EXPECT_EQ(s, Symbol("OTHER"));
}

TEST_F(TypeFunctionsTest, TypeTestsOverEveryKind) {
  struct Case {
    Usual value;
    const char* letter;
    int tag;
    const char* test;  // the one Is* function that answers TRUE
  } cases[] = {
      {Usual(), "U", 0, "IsNil"},
      {Usual(1), "N", 1, "IsLong"},
      {Usual::Date(1), "D", 2, "IsDate"},
      {Usual::Float(1.5, 0, 1), "N", 3, "IsFloat"},
      {Usual(NewArray()), "A", 5, "IsArray"},
      {Usual::NullObject(), "O", 6, "IsObject"},
      {Usual("s"), "C", 7, "IsString"},
      {Usual(true), "L", 8, "IsLogic"},
      {MakeBlock([](Args) { return Usual(); }), "B", 9, "IsCodeBlock"},
      {Usual(Symbol("x")), "#", 10, "IsSymbol"},
  };
  const char* tests[] = {"IsNil",    "IsLong",   "IsDate",  "IsFloat",     "IsArray",
                         "IsObject", "IsString", "IsLogic", "IsCodeBlock", "IsSymbol"};
  // Every value goes through all ten tests, and just the one named in its row may answer TRUE.
  // IsNumeric stays out of that list, which allows a single TRUE per row, and is compared with the
  // value's own IsNumeric instead.
  for (const Case& c : cases) {
    EXPECT_EQ(Call("ValType", {c.value}).AsString(), c.letter) << c.tag;
    EXPECT_EQ(Call("UsualType", {c.value}).AsLong(), c.tag);
    for (const char* test : tests)
      EXPECT_EQ(Call(test, {c.value}).AsLogic(), std::string(test) == c.test) << test << " " << c.tag;
    EXPECT_EQ(Call("IsNumeric", {c.value}).AsLogic(), c.value.IsNumeric()) << c.tag;
  }
  // A string of blanks is empty, but blanks before other text do not make it so. Among numbers,
  // being negative is not being empty.
  EXPECT_TRUE(Call("Empty", {Usual("  ")}).AsLogic());
  EXPECT_TRUE(Call("Empty", {Usual::NullArray()}).AsLogic());
  EXPECT_FALSE(Call("Empty", {Usual(" x")}).AsLogic());
  EXPECT_FALSE(Call("Empty", {Usual(-1)}).AsLogic());
}

TEST_F(TypeFunctionsTest, SymbolsAndStrings) {
  Usual s = Call("String2Symbol", {"abc"});
  ASSERT_TRUE(s.IsSymbol());
  EXPECT_EQ(s.AsSymbol(), Symbol("ABC"));
  EXPECT_TRUE(Call("String2Symbol", {""}).AsSymbol().IsNull());
  // The name comes back in upper case because the symbol was stored that way; the spelling "Name"
  // is not kept.
  EXPECT_EQ(Call("Symbol2String", {Usual(Symbol("Name"))}).AsString(), "NAME");
  Ref<Error> e = CallError("String2Symbol", {5});
  if (e) {
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
  }
  e = CallError("Symbol2String", {5});
  if (e) {
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
  }
}

TEST_F(TypeFunctionsTest, SettingsReadSetAndReturnThePrevious) {
  struct Case {
    const char* name;
    // The initial value must be the one ResetSettings leaves, and next must differ from it, or the
    // checks could not tell a set from a read.
    Usual initial, next;
  } cases[] = {
      {"SetDeleted", Usual(false), Usual(true)},  {"SetExact", Usual(false), Usual(true)},
      {"SetSoftSeek", Usual(false), Usual(true)}, {"SetDecimalSep", Usual(46), Usual(44)},
      {"SetThousandSep", Usual(44), Usual(46)},   {"SetDecimal", Usual(2), Usual(4)},
      {"SetEpoch", Usual(1950), Usual(1980)},     {"SetDateFormat", Usual("mm/dd/yyyy"), Usual("dd.mm.yyyy")},
  };
  // The order matters: read, set, read again, then pass NIL. For SetDecimal the four answers are
  // 2, 2, 4, 4: the set returns the old 2, and NIL changes nothing. Each setting keeps its new
  // value after the loop, and the checks below build on that.
  for (const Case& c : cases) {
    EXPECT_TRUE(ExactEquals(Call(c.name, {}), c.initial)) << c.name;
    EXPECT_TRUE(ExactEquals(Call(c.name, {c.next}), c.initial)) << c.name << " returns the previous value";
    EXPECT_TRUE(ExactEquals(Call(c.name, {}), c.next)) << c.name;
    EXPECT_TRUE(ExactEquals(Call(c.name, {Usual()}), c.next)) << c.name << ": NIL reads";
  }
  EXPECT_TRUE(SetExact());
  EXPECT_EQ(SetDateFormat(), "dd.mm.yyyy");
  // The answer is the previous value, the 44 left by the loop. The string "," is character 44 as
  // well, so the setting stays a comma.
  EXPECT_EQ(Call("SetDecimalSep", {","}).AsLong(), 44) << "a one-character string names the character";
  EXPECT_EQ(SetDecimalSep(), ',');
}

TEST_F(TypeFunctionsTest, SettingsRejectBadValues) {
  struct Case {
    const char* name;
    Usual value;
  } cases[] = {
      {"SetDeleted", Usual(1)},      {"SetExact", Usual("T")},       {"SetSoftSeek", Usual(0)},
      {"SetDecimalSep", Usual(300)}, {"SetDecimalSep", Usual("ab")}, {"SetThousandSep", Usual(true)},
      {"SetDecimal", Usual(-1)},     {"SetDecimal", Usual("2")},     {"SetEpoch", Usual(0)},
      {"SetDateFormat", Usual(1)},
  };
  // The rows mix wrong kinds, such as a number for a logic setting, with values of a fitting kind
  // but out of range, such as character 300 or -1 decimals.
  for (const Case& c : cases) {
    Ref<Error> e = CallError(c.name, {c.value});
    if (e) {
      EXPECT_EQ(e->genCode.AsLong(), EG_ARG) << c.name;
    }
  }
  // A rejected value must not be stored: these two settings still have their values from the
  // reset.
  EXPECT_FALSE(SetDeleted());
  EXPECT_EQ(SetDecimal(), 2);
}

TEST_F(TypeFunctionsTest, MessagesToATestClass) {
  // The count can be followed through the test: Init sets 5, adding 3 gives 8, adding 1 gives 9,
  // IVarPut sets 2, and the ASend at the end adds 10 for 12.
  Usual o = Call("CreateInstance", {Usual(Symbol("TestCounter")), 5});
  ASSERT_TRUE(o.IsObject());
  EXPECT_EQ(Call("IVarGet", {o, Usual(Symbol("Count"))}).AsLong(), 5) << "Init got the arguments";
  EXPECT_EQ(Call("Send", {o, Usual(Symbol("Add")), 3}).AsLong(), 8);
  EXPECT_EQ(Call("Send", {o, "add", 1}).AsLong(), 9) << "a string names the message";
  EXPECT_EQ(Call("IVarPut", {o, "Count", 2}).AsLong(), 2);
  // Reads the C++ field itself, to show that the assign reached the object and did not merely
  // return its argument.
  EXPECT_EQ(static_cast<TestCounter*>(o.AsObject())->count, 2);
  EXPECT_TRUE(Call("IsMethodOf", {o, Usual(Symbol("Add"))}).AsLogic());
  EXPECT_FALSE(Call("IsMethodOf", {o, Usual(Symbol("Nope"))}).AsLogic());
  EXPECT_TRUE(Call("IsAccess", {o, "count"}).AsLogic());
  EXPECT_FALSE(Call("IsAccess", {o, "Add"}).AsLogic());
  EXPECT_TRUE(Call("IsInstanceOf", {o, Usual(Symbol("TESTCOUNTER"))}).AsLogic());
  EXPECT_TRUE(Call("IsInstanceOf", {o, "Object"}).AsLogic()) << "the root class";
  EXPECT_FALSE(Call("IsInstanceOf", {o, "Error"}).AsLogic());
  // A value that is no object answers FALSE here; it does not raise an error.
  EXPECT_FALSE(Call("IsInstanceOf", {5, "TestCounter"}).AsLogic());
  EXPECT_TRUE(Call("IsInstanceOfUsual", {o, "TestCounter"}).AsLogic());
  EXPECT_FALSE(Call("IsInstanceOfUsual", {"text", "TestCounter"}).AsLogic());
  EXPECT_EQ(Call("ClassName", {o}).AsSymbol(), Symbol("TESTCOUNTER"));
  EXPECT_TRUE(Call("ClassName", {5}).AsSymbol().IsNull());

  Usual other = Call("CreateInstance", {"testcounter"});
  ASSERT_TRUE(other.IsObject());
  Usual both(NewArray({o, other}));
  // Compares the array pointers: ASend returns the very array it was given, not a new one with the
  // results.
  EXPECT_EQ(Call("ASend", {both, "Add", 10}).AsArray(), both.AsArray());
  EXPECT_EQ(static_cast<TestCounter*>(o.AsObject())->count, 12);
  EXPECT_EQ(static_cast<TestCounter*>(other.AsObject())->count, 10);
}

TEST_F(TypeFunctionsTest, MessageFailures) {
  Usual o = CreateInstance(Symbol("TestCounter"), Args());
  struct Case {
    const char* name;
    std::vector<Usual> args;
    // EG_ARG stands for an argument of the wrong kind. A usable name that finds nothing gets a
    // code of its own for methods, variables and classes, and sending to a number counts as a
    // missing method.
    int genCode;
  } cases[] = {
      {"Send", {o, 5}, EG_ARG},
      {"Send", {o, "Nope"}, EG_NOMETHOD},
      {"Send", {5, "Add"}, EG_NOMETHOD},
      {"ASend", {o, "Add"}, EG_ARG},
      {"IVarGet", {o, 1}, EG_ARG},
      {"IVarGet", {o, "Missing"}, EG_NOVARMETHOD},
      {"IVarPut", {o, Usual(), 1}, EG_ARG},
      {"IsMethodOf", {o, 1}, EG_ARG},
      {"IsAccess", {o, true}, EG_ARG},
      {"IsInstanceOf", {o, 1}, EG_ARG},
      {"IsInstanceOfUsual", {o}, EG_ARG},
      {"CreateInstance", {5}, EG_ARG},
      {"CreateInstance", {"NoSuchClass"}, EG_NOCLASS},
  };
  for (const Case& c : cases) {
    Ref<Error> e = CallError(c.name, c.args);
    // The check on e keeps a null reference from being followed when the call gave no error
    // object.
    if (e) {
      EXPECT_EQ(e->genCode.AsLong(), c.genCode) << c.name;
    }
  }
}

TEST_F(TypeFunctionsTest, ErrorTexts) {
  EXPECT_EQ(Call("ErrString", {EG_ARG}).AsString(), ErrString(EG_ARG));
  EXPECT_EQ(Call("ErrString", {EG_ZERODIV}).AsString(), "Zero divisor");
  EXPECT_EQ(Call("DosErrString", {2}).AsString(), "File not found");
  // A string of digits is refused, not converted to a number.
  Ref<Error> e = CallError("ErrString", {"1"});
  if (e) {
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
  }
  e = CallError("DosErrString", {Usual()});
  if (e) {
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
  }
}

TEST_F(TypeFunctionsTest, RegisteredNames) {
  // Looks each name up in the function table, so a registration that gets lost is reported by its
  // name.
  for (const char* name : {"ValType",        "UsualType",         "IsNil",       "IsNumeric",      "IsLong",
                           "IsFloat",        "IsString",          "IsDate",      "IsLogic",        "IsArray",
                           "IsObject",       "IsSymbol",          "IsCodeBlock", "Empty",          "String2Symbol",
                           "Symbol2String",  "SetDeleted",        "SetExact",    "SetSoftSeek",    "SetDecimalSep",
                           "SetThousandSep", "SetDecimal",        "SetEpoch",    "SetDateFormat",  "Send",
                           "ASend",          "IVarGet",           "IVarPut",     "IsMethodOf",     "IsAccess",
                           "IsInstanceOf",   "IsInstanceOfUsual", "ClassName",   "CreateInstance", "ErrString",
                           "DosErrString"}) {
    EXPECT_NE(FindFunction(Symbol(name)), nullptr) << name;
  }
}

}  // namespace
}  // namespace qds
