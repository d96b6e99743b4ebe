// The operators' type rules, through the C++ API (operators.h) and through
// compiled texts.
#include "host/runtime/operators.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "macro_test_support.h"

namespace qds::testing {
namespace {

using OperatorTest = MacroTest;

// One text and the value it must give. The type is checked apart from the value because equality
// crosses number types: 1 == 1.00 holds although one side is LONG and the other FLOAT. Rows whose
// expected value is not FLOAT carry 0 in decimals, which is then not looked at.
struct ValueCase {
  const char* text;
  Usual expected;
  int decimals;  // checked for FLOAT results
};

// Runs the rows in order under the same settings and memvars. The ASSERT inside returns from this
// helper alone, so a text that raises an error skips the rows after it while the calling test
// carries on.
void ExpectValues(const ValueCase* begin, const ValueCase* end) {
  for (const ValueCase* c = begin; c != end; ++c) {
    Outcome o = RunText(c->text);
    ASSERT_TRUE(o.ok) << c->text << ": " << o.description;
    // The std::string on one side makes this a comparison of characters, whatever TypeName
    // returns.
    EXPECT_EQ(TypeName(o.value.Type()), std::string(TypeName(c->expected.Type()))) << c->text;
    EXPECT_TRUE(ExactEquals(o.value, c->expected)) << c->text << " gave " << o.value.AsDouble();
    if (c->expected.IsFloat()) {
      EXPECT_EQ(o.value.FloatDecimals(), c->decimals) << c->text;
    }
  }
}

// A whole result stays LONG while it fits 32 bits and becomes FLOAT beyond that: 2147483647 + 1
// gives 2147483648.0 instead of wrapping. Division gives LONG only when it leaves no remainder, so
// 6 / 3 is 2 but 7 / 2 is 3.5. The remainder takes the sign of the left operand: -7 % 3 is -1 and
// 7 % -3 is 1.
TEST_F(OperatorTest, NumbersStayLongWhileTheyFit) {
  // Overflowing sums and products carry 0 decimals, while an overflowing power carries the 2 of
  // the decimals setting. The row -(-2147483647 - 1) negates the lowest LONG, the one LONG whose
  // negation does not fit.
  const ValueCase cases[] = {
      {"2 + 3", Usual(5), 0},
      {"2 - 5", Usual(-3), 0},
      {"6 * 7", Usual(42), 0},
      {"2147483647 + 1", Usual::Float(2147483648.0, 0, 0), 0},
      {"-2147483647 - 2", Usual::Float(-2147483649.0, 0, 0), 0},
      {"65536 * 65536", Usual::Float(4294967296.0, 0, 0), 0},
      {"6 / 3", Usual(2), 0},
      {"-6 / 3", Usual(-2), 0},
      {"7 / 2", Usual::Float(3.5, 0, 2), 2},
      {"7 % 3", Usual(1), 0},
      {"-7 % 3", Usual(-1), 0},
      {"7 % -3", Usual(1), 0},
      {"2 ** 10", Usual(1024), 0},
      {"2 ^ 0", Usual(1), 0},
      {"2 ** 31", Usual::Float(2147483648.0, 0, 2), 2},
      {"-(-2147483647 - 1)", Usual::Float(2147483648.0, 0, 0), 0},
      {"+5", Usual(5), 0},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

// Addition and subtraction keep the larger count of decimals, so 1.25 + 1.5 has 2. Multiplication
// adds the counts, so 1.5 * 1.25 has 1 + 2 = 3. Division and power ignore the operands' counts and
// use the decimals setting, 2 after the fixture's reset. Negation keeps the count of its operand.
TEST_F(OperatorTest, FloatDecimalsFollowTheOperator) {
  const ValueCase cases[] = {
      {"1 + 1.5", Usual::Float(2.5, 0, 1), 1},
      {"1.25 + 1.5", Usual::Float(2.75, 0, 2), 2},
      {"1.25 - 1", Usual::Float(0.25, 0, 2), 2},
      {"1.5 * 1.25", Usual::Float(1.875, 0, 3), 3},
      {"2 * 1.5", Usual::Float(3.0, 0, 1), 1},
      {"6.0 / 3", Usual::Float(2.0, 0, 2), 2},
      {"1 / 8", Usual::Float(0.125, 0, 2), 2},
      {"7.5 % 2", Usual::Float(1.5, 0, 1), 1},
      {"2 ** 0.5", Usual::Float(std::sqrt(2.0), 0, 2), 2},
      {"2 ** -1", Usual::Float(0.5, 0, 2), 2},
      {"-1.50", Usual::Float(-1.5, 0, 2), 2},
      {"-(1.50)", Usual::Float(-1.5, 0, 2), 2},
  };
  ExpectValues(std::begin(cases), std::end(cases));
  // Raising the setting to 4 shows that quotients and powers read it when they are evaluated.
  // SetDecimal is global; the fixture's ResetSettings is there so that later tests do not inherit
  // it.
  SetDecimal(4);
  EXPECT_EQ(Value("1 / 3").FloatDecimals(), 4);
  EXPECT_EQ(Value("2 ** 0.5").FloatDecimals(), 4);
}

// Minus takes the trailing blanks off the left string and puts them after the right one, so no
// character is lost: 'ab  ' - 'cd ' is abcd, then the blank of the right side, then the two moved
// ones. $ asks whether the left string occurs in the right one, and an empty left string always
// does.
TEST_F(OperatorTest, StringsConcatenateAndMinusMovesTrailingBlanks) {
  const ValueCase cases[] = {
      {"'ab' + 'cd'", Usual("abcd"), 0},     {"'' + 'cd'", Usual("cd"), 0},           {"'ab' + ''", Usual("ab"), 0},
      {"'ab  ' - 'cd'", Usual("abcd  "), 0}, {"'ab  ' - 'cd '", Usual("abcd   "), 0}, {"'  ' - 'x'", Usual("x  "), 0},
      {"'a ' - ''", Usual("a "), 0},         {"'ab' - 'cd'", Usual("abcd"), 0},       {"'b' $ 'abc'", Usual(true), 0},
      {"'bd' $ 'abc'", Usual(false), 0},     {"'' $ 'abc'", Usual(true), 0},          {"'abc' $ 'b'", Usual(false), 0},
  };
  ExpectValues(std::begin(cases), std::end(cases));
  // Longer than the stack buffer used for short results.
  std::string big(700, 'x');
  // Two strings of 700 give 1400 characters; both length and content are checked, since a cut or
  // garbled copy could pass one of them.
  Usual r = OpAdd(Usual(big), Usual(big));
  EXPECT_EQ(r.StringLength(), 1400u);
  EXPECT_EQ(r.AsString(), big + big);
}

// Day 2460370 is 2024.02.29, reached from both sides because 2024 is a leap year. A fraction of a
// day is dropped, so + 1.9 moves one day. The difference of two dates is a signed LONG count of
// days, and a null date stays null whatever is added or subtracted.
TEST_F(OperatorTest, DateArithmetic) {
  const ValueCase cases[] = {
      {"2024.02.28 + 1", Usual::Date(2460370), 0}, {"1 + 2024.02.28", Usual::Date(2460370), 0},
      {"2024.03.01 - 1", Usual::Date(2460370), 0}, {"2024.02.28 + 1.9", Usual::Date(2460370), 0},
      {"2024.03.01 - 2024.02.01", Usual(29), 0},   {"2024.02.01 - 2024.03.01", Usual(-29), 0},
      {"NULL_DATE + 5", Usual::NullDate(), 0},     {"NULL_DATE - 5", Usual::NullDate(), 0},
      {"2024.01.01 < 2024.01.02", Usual(true), 0}, {"2024.01.01 = 0d20240101", Usual(true), 0},
  };
  ExpectValues(std::begin(cases), std::end(cases));
}

// With exact off, = compares strings only as far as the right one reaches: 'abc' = 'ab' holds but
// 'ab' = 'abc' does not. != is the opposite of =, not of ==, so 'abc' != 'ab' is false. NIL may be
// compared for equality with other types without an error. A # between two operands means not
// equal, while before a name it starts a symbol.
TEST_F(OperatorTest, ComparisonsFollowEqualsAndExactEquals) {
  const ValueCase cases[] = {
      {"1 = 1.0", Usual(true), 0},
      {"1 == 1.00", Usual(true), 0},
      {"'abc' = 'ab'", Usual(true), 0},
      {"'ab' = 'abc'", Usual(false), 0},
      {"'abc' = ''", Usual(true), 0},
      {"'abc' == 'ab'", Usual(false), 0},
      {"'abc' != 'ab'", Usual(false), 0},
      {"'abc' <> 'abd'", Usual(true), 0},
      {"'abc' # 'abc'", Usual(false), 0},
      {"NIL == NIL", Usual(true), 0},
      {"NIL = 1", Usual(false), 0},
      {"'a' == NIL", Usual(false), 0},
      {"1 != NIL", Usual(true), 0},
      {"NIL != NIL", Usual(false), 0},
      {"1 < 2", Usual(true), 0},
      {"2 <= 2.0", Usual(true), 0},
      {"3 > 2.5", Usual(true), 0},
      {"'a' >= 'b'", Usual(false), 0},
      {"'ab' < 'abc'", Usual(true), 0},
      {".F. < .T.", Usual(true), 0},
      {"#ALPHA < #BETA", Usual(true), 0},
      {"#A == #a", Usual(true), 0},
      {"NULL_ARRAY == NULL_ARRAY", Usual(true), 0},
      {"{} == {}", Usual(false), 0},
  };
  ExpectValues(std::begin(cases), std::end(cases));
  // With exact on, = needs the whole string to match but still ignores trailing blanks. != follows
  // the setting too, so 'abc' != 'ab' turns from false to true.
  SetExact(true);
  EXPECT_TRUE(Value("'abc' = 'abc  '").AsLogic());
  EXPECT_FALSE(Value("'abc' = 'ab'").AsLogic());
  EXPECT_TRUE(Value("'abc' != 'ab'").AsLogic());
}

TEST_F(OperatorTest, ArraysAndObjectsCompareByIdentity) {
  EXPECT_TRUE(Value("a := {1}, b := a, a == b").AsLogic());
  // Uses the variable a that the text before left behind as a memvar. The new {1} has equal
  // contents but is another array, so == is false.
  EXPECT_FALSE(Value("a == {1}").AsLogic());
}

// A text that must fail, with the error's code, its full description and the operator it names.
struct ErrorCase {
  const char* text;
  int genCode;
  const char* description;
  const char* operation;
};

// Types are named left then right, and a unary operator names one. .AND. and .OR. report a wrong
// left operand alone, so 1 .AND. .T. names LONG only, while .T. .AND. 1 names both. Results that
// are not finite numbers are errors too: 1e300 * 1e300 raises an overflow instead of giving
// infinity.
TEST_F(OperatorTest, WrongKindsRaiseArgumentErrorsNamingOperatorAndTypes) {
  const ErrorCase cases[] = {
      {"'a' + 1", EG_ARG, "Argument error: + on STRING and LONG", "+"},
      {"1 + 'a'", EG_ARG, "Argument error: + on LONG and STRING", "+"},
      {"NIL + 1", EG_ARG, "Argument error: + on NIL and LONG", "+"},
      {"2024.01.01 + 2024.01.01", EG_ARG, "Argument error: + on DATE and DATE", "+"},
      {"1 - 2024.01.01", EG_ARG, "Argument error: - on LONG and DATE", "-"},
      {"2024.01.01 - 'x'", EG_ARG, "Argument error: - on DATE and STRING", "-"},
      {".T. * 2", EG_ARG, "Argument error: * on LOGIC and LONG", "*"},
      {"'a' * 2", EG_ARG, "Argument error: * on STRING and LONG", "*"},
      {"1.5 / 'x'", EG_ARG, "Argument error: / on FLOAT and STRING", "/"},
      {"{} % 2", EG_ARG, "Argument error: % on ARRAY and LONG", "%"},
      {"2 ** #A", EG_ARG, "Argument error: ** on LONG and SYMBOL", "**"},
      {"-'a'", EG_ARG, "Argument error: - on STRING", "-"},
      {"+.T.", EG_ARG, "Argument error: + on LOGIC", "+"},
      {"!1", EG_ARG, "Argument error: .NOT. on LONG", ".NOT."},
      {"1 < 'a'", EG_ARG, "Argument error: < on LONG and STRING", "<"},
      {"'a' >= 1", EG_ARG, "Argument error: >= on STRING and LONG", ">="},
      {"{} < {}", EG_ARG, "Argument error: < on ARRAY and ARRAY", "<"},
      {"NIL < 1", EG_ARG, "Argument error: < on NIL and LONG", "<"},
      {"1 == '1'", EG_ARG, "Argument error: == on LONG and STRING", "=="},
      {"1 = .T.", EG_ARG, "Argument error: = on LONG and LOGIC", "="},
      {"'a' != #A", EG_ARG, "Argument error: != on STRING and SYMBOL", "!="},
      {"1 $ 'a'", EG_ARG, "Argument error: $ on LONG and STRING", "$"},
      {"1 .AND. .T.", EG_ARG, "Argument error: .AND. on LONG", ".AND."},
      {".T. .AND. 1", EG_ARG, "Argument error: .AND. on LOGIC and LONG", ".AND."},
      {"'x' .OR. .T.", EG_ARG, "Argument error: .OR. on STRING", ".OR."},
      {".F. .OR. NIL", EG_ARG, "Argument error: .OR. on LOGIC and NIL", ".OR."},
      {"1 / 0", EG_ZERODIV, "Zero divisor: /", "/"},
      {"1.5 / 0.0", EG_ZERODIV, "Zero divisor: /", "/"},
      {"1 % 0", EG_ZERODIV, "Zero divisor: %", "%"},
      {"0 ** -1", EG_ZERODIV, "Zero divisor: **", "**"},
      {"(-8) ** 0.5", EG_NUMERR, "Numeric error: **", "**"},
      {"1e300 * 1e300", EG_NUMOVERFLOW, "Numeric overflow: *", "*"},
  };
  for (const ErrorCase& c : cases) {
    // If a text succeeds by mistake, the outcome keeps code 0 and empty strings, so the checks
    // below can still run and the loop goes on to the next row.
    Outcome o = RunText(c.text);
    EXPECT_FALSE(o.ok) << c.text;
    EXPECT_EQ(o.genCode, c.genCode) << c.text;
    EXPECT_EQ(o.description, c.description) << c.text;
    EXPECT_EQ(o.operation, c.operation) << c.text;
  }
}

// The error keeps the operands in its Args array, left one first, so a handler can inspect the
// values and not just their types.
TEST_F(OperatorTest, TheErrorRecordsTheOperands) {
  Usual recovered;
  ASSERT_FALSE(Recover([] { OpSubtract(Usual("x"), Usual(3)); }, &recovered));
  Usual args = IVarGet(recovered, Symbol("Args"));
  ASSERT_NE(args.AsArray(), nullptr);
  ASSERT_EQ(args.AsArray()->Size(), 2u);
  EXPECT_EQ(args.AsArray()->items[0].AsString(), "x");
  EXPECT_EQ(args.AsArray()->items[1].AsLong(), 3);
}

// When the error block returns, its value takes the place of the operator's result and evaluation
// goes on. The value is not checked against the operator's usual type: the comparison here gives
// 99, not a LOGIC.
TEST_F(OperatorTest, AReturningErrorBlockSubstitutesTheResult) {
  SetErrorBlock(MakeBlock([](Args) -> Usual { return Usual(99); }));
  EXPECT_EQ(OpAdd(Usual("a"), Usual(1)).AsLong(), 99);
  EXPECT_EQ(OpDivide(Usual(1), Usual(0)).AsLong(), 99);
  EXPECT_EQ(OpLess(Usual(1), Usual("a")).AsLong(), 99);
  EXPECT_EQ(Evaluate("1 .AND. .T.").AsLong(), 99);
  // The first + fails and becomes 99, then the second + adds 1 to that, giving 100.
  EXPECT_EQ(Evaluate("'a' + 1 + 1").AsLong(), 100);
}

// The limit is inclusive: with 5 allowed, abdef fits and the six characters of 'abc' + 'def' do
// not. Minus counts the blanks it moves, so 'abc ' - 'de' also comes to 6.
TEST_F(OperatorTest, StringResultsBeyondTheLimitOverflow) {
  size_t previous = SetMaxStringLength(5);
  Outcome o = RunText("'abc' + 'def'");
  EXPECT_EQ(o.genCode, EG_STROVERFLOW);
  EXPECT_EQ(o.description, "String overflow: +");
  EXPECT_EQ(RunText("'ab' + 'def'").value.AsString(), "abdef");
  EXPECT_EQ(RunText("'abc ' - 'de'").genCode, EG_STROVERFLOW);
  // SetMaxStringLength returns the limit it replaces; this puts the earlier one back and checks
  // that 5 was in force until now.
  EXPECT_EQ(SetMaxStringLength(previous), 5u);
}

// Calls the functions directly, with no text to compile. Negation keeps the display length of a
// FLOAT, here 10, and LONG and FLOAT compare by value, so 1 <= 1.5 holds.
TEST_F(OperatorTest, CppCallersGetTheSameRules) {
  EXPECT_EQ(OpAdd(Usual(2), Usual(3)).AsLong(), 5);
  EXPECT_TRUE(OpExactEqual(OpAdd(Usual("ab"), Usual("c")), Usual("abc")).AsLogic());
  EXPECT_TRUE(OpNotEqual(Usual(1), Usual(2)).AsLogic());
  EXPECT_TRUE(OpGreaterEqual(Usual(2), Usual(2)).AsLogic());
  EXPECT_TRUE(OpContains(Usual("b"), Usual("abc")).AsLogic());
  EXPECT_TRUE(OpNot(Usual(false)).AsLogic());
  EXPECT_EQ(OpNegate(Usual::Float(1.5, 10, 2)).FloatLength(), 10);
  EXPECT_EQ(OpUnaryPlus(Usual(4)).AsLong(), 4);
  EXPECT_EQ(OpMultiply(Usual(3), Usual(4)).AsLong(), 12);
  EXPECT_EQ(OpModulo(Usual(9), Usual(4)).AsLong(), 1);
  EXPECT_EQ(OpPower(Usual(3), Usual(2)).AsLong(), 9);
  EXPECT_TRUE(OpEqual(Usual("abc"), Usual("a")).AsLogic());
  EXPECT_TRUE(OpLessEqual(Usual(1), Usual(1.5)).AsLogic());
  EXPECT_FALSE(OpGreater(Usual(1), Usual(1.5)).AsLogic());
}

}  // namespace
}  // namespace qds::testing
