/*
 * Checks how texts are parsed: which error a bad text gives and at which column, how deep a text
 * may nest, what tree comes out, and what increments and assignments do when run. Most tests
 * evaluate a text through the fixture's helpers and look at the value or the recovered error. The
 * tree tests call the parser directly and walk the kids of the nodes, so they need no fixture.
 * Memvars live on between the texts of one test, so a row that reads a variable has to set it
 * first.
 */
#include "host/macro/parser.h"

#include <string>

#include <gtest/gtest.h>

#include "host/runtime/string_functions.h"
#include "macro_test_support.h"

namespace qds::testing {
namespace {

using SyntaxTest = MacroTest;

// The text serves twice: it is run, and the error's operation must repeat it whole.
struct BadText {
  std::string text;
  int genCode;
  std::string description;
};

// Columns count from 1. Something missing at the end is reported one past the last character: "(1
// + 2" has six, so column 7. A bad or unterminated literal is reported where it starts, so x +
// "abc gives column 5.
TEST_F(SyntaxTest, BadTextsGiveTheColumnAndWhatWasExpected) {
  // The last rows deal with assignment targets, and the column is that of the operator, not of the
  // operand. A call, a number, a parenthesised name and the result of a++ are no targets: in "a++
  // ++" the second ++ at column 5 is refused.
  const BadText cases[] = {
      {"(1 + 2", EG_SYNTAX, "Syntax error at column 7: expected ')'"},
      {"((1)", EG_SYNTAX, "Syntax error at column 5: expected ')'"},
      {"1 + 2)", EG_SYNTAX, "Syntax error at column 6: expected end of text"},
      {"1 2", EG_SYNTAX, "Syntax error at column 3: expected end of text"},
      {"1 +", EG_SYNTAX, "Syntax error at column 4: expected expression"},
      {"* 2", EG_SYNTAX, "Syntax error at column 1: expected expression"},
      {"1 + * 2", EG_SYNTAX, "Syntax error at column 5: expected expression"},
      {"", EG_SYNTAX, "Syntax error at column 1: expected expression"},
      {"   ", EG_SYNTAX, "Syntax error at column 4: expected expression"},
      {"()", EG_SYNTAX, "Syntax error at column 2: expected expression"},
      {"1,", EG_SYNTAX, "Syntax error at column 3: expected expression"},
      {"'abc", EG_SYNTAX, "Syntax error at column 1: unterminated string"},
      {"x + \"abc", EG_SYNTAX, "Syntax error at column 5: unterminated string"},
      {"[abc", EG_SYNTAX, "Syntax error at column 1: unterminated string"},
      {"2024.13.01", EG_SYNTAX, "Syntax error at column 1: invalid date literal"},
      {"2023.02.29", EG_SYNTAX, "Syntax error at column 1: invalid date literal"},
      {"0d2024123", EG_SYNTAX, "Syntax error at column 1: invalid date literal"},
      {"1 + 0d20240230", EG_SYNTAX, "Syntax error at column 5: invalid date literal"},
      {"12abc", EG_SYNTAX, "Syntax error at column 1: invalid number"},
      {"1.2.3", EG_SYNTAX, "Syntax error at column 1: invalid number"},
      {"0x", EG_SYNTAX, "Syntax error at column 1: invalid number"},
      {"1e999", EG_SYNTAX, "Syntax error at column 1: number out of range"},
      {"a @ b", EG_SYNTAX, "Syntax error at column 3: unexpected character '@'"},
      {"a \x01", EG_SYNTAX, "Syntax error at column 3: unexpected character 0x01"},
      {".X.", EG_SYNTAX, "Syntax error at column 1: unknown operator '.X.'"},
      {"a . b", EG_SYNTAX, "Syntax error at column 3: unexpected character '.'"},
      {"#", EG_SYNTAX, "Syntax error at column 1: expected a symbol name after '#'"},
      {"{1, 2", EG_SYNTAX, "Syntax error at column 6: expected '}'"},
      {"{|a| a", EG_SYNTAX, "Syntax error at column 7: expected '}'"},
      {"{|a a| a}", EG_SYNTAX, "Syntax error at column 5: expected '|'"},
      {"{|1| 1}", EG_SYNTAX, "Syntax error at column 3: expected parameter name"},
      {"{|a, a| a}", EG_SYNTAX, "Syntax error at column 6: duplicate parameter A"},
      {"f(1, 2", EG_SYNTAX, "Syntax error at column 7: expected ')'"},
      {"a[1", EG_SYNTAX, "Syntax error at column 4: expected ']'"},
      {"a:", EG_SYNTAX, "Syntax error at column 3: expected a message or property name after ':'"},
      {"a->1", EG_SYNTAX, "Syntax error at column 4: expected a field name after '->'"},
      {"1 := 2", EG_SYNTAX, "Syntax error at column 3: expected a variable, field, element or property before ':='"},
      {"a + b += 2", EG_SYNTAX,
       "Syntax error at column 7: expected a variable, field, element or property before '+='"},
      {"f() := 2", EG_SYNTAX, "Syntax error at column 5: expected a variable, field, element or property before ':='"},
      {"IIf(.T., 1)", EG_SYNTAX, "Syntax error at column 1: expected 3 arguments to IIF"},
      {"5++", EG_SYNTAX, "Syntax error at column 2: expected a variable, field, element or property with '++'"},
      {"--f()", EG_SYNTAX, "Syntax error at column 1: expected a variable, field, element or property with '--'"},
      {"a++ ++", EG_SYNTAX, "Syntax error at column 5: expected a variable, field, element or property with '++'"},
      {"(a)++", EG_SYNTAX, "Syntax error at column 4: expected a variable, field, element or property with '++'"},
  };
  for (const BadText& c : cases) {
    Outcome o = RunText(c.text);
    EXPECT_FALSE(o.ok) << c.text;
    EXPECT_EQ(o.genCode, c.genCode) << c.text;
    EXPECT_EQ(o.description, c.description) << c.text;
    EXPECT_EQ(o.operation, c.text) << c.text;
  }
}

// If the error block returns instead of unwinding, compiling gives a null block, which a caller
// must test before using it. The handler runs once for each bad text.
TEST_F(SyntaxTest, CompileExpressionGivesANullBlockWhenTheHandlerReturns) {
  int calls = 0;
  Usual seen;
  // Returns a LOGIC, so the last check can tell the handler's value from a plain NIL.
  SetErrorBlock(MakeBlock([&](Args args) -> Usual {
    ++calls;
    seen = args[0];
    return Usual(false);
  }));
  EXPECT_FALSE(CompileExpression("1 +"));
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(seen.IsObject());
  EXPECT_EQ(IVarGet(seen, Symbol("GenCode")).AsLong(), EG_SYNTAX);
  // Evaluate hands back what the handler returned.
  Usual r = Evaluate("(");
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(r.IsLogic());
}

TEST_F(SyntaxTest, AnErrorInsideANestedBlockIsReportedAtItsColumn) {
  // The column counts from the start of the whole text, not of the block: the } that stands where
  // an operand should be is character 15.
  Outcome o = RunText("Eval({|a| a + }, 1)");
  EXPECT_EQ(o.genCode, EG_SYNTAX);
  EXPECT_EQ(o.description, "Syntax error at column 15: expected expression");
}

// Joins n copies of s; an n of 0 or less gives an empty string.
std::string Repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Each text grows deep in another way: brackets, prefix operators, left and right chains, indexes,
// calls, blocks and messages. The unclosed ones, such as 5000 times {, must hit the limit before
// the missing bracket is noticed. Without a limit, recursion over such texts could exhaust the
// stack.
TEST_F(SyntaxTest, NestingAndChainsBeyondTheLimitsAreTooComplex) {
  const std::string cases[] = {
      Repeat("(", 5000) + "1" + Repeat(")", 5000),
      Repeat("- ", 5000) + "1",
      Repeat("!", 5000) + ".T.",
      "1" + Repeat("+1", 5000),
      "a" + Repeat("[1]", 5000),
      "2" + Repeat("**2", 5000),
      Repeat("{", 5000),
      Repeat("f(", 5000),
      Repeat("a := ", 5000) + "1",
      Repeat("{||", 5000) + "1" + Repeat("}", 5000),
      "o" + Repeat(":m", 5000),
  };
  for (const std::string& text : cases) {
    Outcome o = RunText(text);
    EXPECT_FALSE(o.ok) << text.substr(0, 20);
    EXPECT_EQ(o.genCode, EG_COMPLEXITY) << text.substr(0, 20) << ": " << o.description;
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the column open.
    EXPECT_EQ(o.description.rfind("Operation too complex at column ", 0), 0u) << o.description;
  }
}

// These depths must stay allowed, so the limits lie between them and the 5000 of the test before.
// An even number of minus signs, 100, gives back 3.
TEST_F(SyntaxTest, DeepButReasonableTextsCompileAndRun) {
  EXPECT_EQ(Value(Repeat("(", 150) + "7" + Repeat(")", 150)).AsLong(), 7);
  EXPECT_EQ(Value("0" + Repeat("+1", 900)).AsLong(), 900);
  // Blanks between the minus signs: "--" is the decrement operator.
  EXPECT_EQ(Value(Repeat("- ", 100) + "3").AsLong(), 3);
}

TEST_F(SyntaxTest, AHugeFlatTextCompiles) {
  // Width is not depth: a long list of elements is fine.
  std::string text = "{" + Repeat("1,", 100000) + "1}";
  // 100000 times "1," and the final 1 make 100001 elements.
  Usual a = Value(text);
  ASSERT_NE(a.AsArray(), nullptr);
  EXPECT_EQ(a.AsArray()->Size(), 100001u);
}

// The root returned by the parser holds one kid for each expression of the comma list. An
// assignment has its target in kids[0] and its value in kids[1], so the inner assignment must sit
// in kids[1]: a := (b := 1).
TEST(ParserTreeTest, AssignmentIsRightAssociativeAndComparisonsLeft) {
  ExprPtr list = ParseExpressionList("a := b := 1");
  ASSERT_EQ(list->kids.size(), 1u);
  const Expr& outer = *list->kids[0];
  EXPECT_EQ(outer.kind, ExprKind::Assign);
  EXPECT_EQ(outer.kids[1]->kind, ExprKind::Assign);

  // Comparisons group from the left, so the inner comparison is kids[0] and the name c is kids[1].
  ExprPtr cmp = ParseExpressionList("a = b = c");
  const Expr& top = *cmp->kids[0];
  EXPECT_EQ(top.kind, ExprKind::Binary);
  EXPECT_EQ(top.kids[0]->kind, ExprKind::Binary);  // (a = b) = c
  EXPECT_EQ(top.kids[1]->kind, ExprKind::Name);
}

// a[1, 2] gives the same shape as a[1][2]: the outer index is applied to the node for a[1], which
// in turn is applied to the name a.
TEST(ParserTreeTest, TwoIndexesInOneBracketAreNested) {
  ExprPtr list = ParseExpressionList("a[1, 2]");
  const Expr& e = *list->kids[0];
  ASSERT_EQ(e.kind, ExprKind::Index);
  ASSERT_EQ(e.kids[0]->kind, ExprKind::Index);
  EXPECT_EQ(e.kids[0]->kids[0]->kind, ExprKind::Name);
}

// A blank block body is a root without kids, whereas a blank text given to Evaluate is a syntax
// error.
TEST(ParserTreeTest, BlockBodiesMayBeEmpty) {
  EXPECT_TRUE(ParseBlockBody("  ")->kids.empty());
  EXPECT_EQ(ParseBlockBody("1, 2")->kids.size(), 2u);
}

// The result is compared in printed form, so one table can hold numbers, strings and logic values.
struct Case {
  std::string text;
  std::string value;  // as AsString prints it
};

TEST_F(SyntaxTest, IncrementsAndCompoundAssignmentsOnEveryTarget) {
  // Operands run left to right: in n++ + n the left side gives 5 and the right side already sees
  // 6, making 11. The compound chain goes 5, 7, 6, 18, 9. In a[i++]++ the index is taken once, so
  // a[1] becomes 11, a[2] stays 20 and i ends at 2. A nested block changes the outer block's
  // parameter itself, not a copy.
  const Case cases[] = {
      // Prefix gives the new value, postfix the one before; the variable changes either way.
      {"n := 5, ++n", "6"},
      {"n := 5, n++", "5"},
      {"n := 5, n++, n", "6"},
      {"n := 5, --n", "4"},
      {"n := 5, n--, n", "4"},
      {"n := 5, n++ + n", "11"},
      {"n := 5, -n++", "-5"},
      {"n := 1.5, n++, n", "2.5"},
      {"d := SToD('20240228'), d++, DToS(d)", "20240229"},
      {"n := 5, n += 2, n -= 1, n *= 3, n /= 2", "9"},
      {"s := 'a', s += 'b'", "ab"},
      // Elements, nested elements, block parameters and outer parameters.
      {"a := {1, {2}}, a[1]++, ++a[2][1], a[1] + a[2, 1]", "5"},
      {"Eval({|p| p++, ++p, p}, 1)", "3"},
      {"Eval({|p| Eval({|| p++}), p}, 1)", "2"},
      // The index of an element is evaluated once.
      {"a := {10, 20}, i := 1, a[i++]++, AsString(a[1]) + '/' + AsString(a[2]) + '/' + AsString(i)", "11/20/2"},
      // After x++ an operand ends, so # compares.
      {"n := 1, n++ # 2", ".T."},
      // Between two operands -- is still a minus and a negative number when spaced.
      {"5 - -3", "8"},
  };
  for (const Case& c : cases) EXPECT_EQ(AsString(Value(c.text)), c.value) << c.text;
}

// An increment follows the rules of adding 1, so a string raises the argument error, and a name
// that does not exist raises the missing-variable error instead of starting from zero.
TEST_F(SyntaxTest, IncrementsRaiseTheOperatorsErrors) {
  Outcome o = RunText("s := 'a', s++");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.genCode, EG_ARG) << o.description;
  o = RunText("undefined_name++");
  EXPECT_EQ(o.genCode, EG_NOVAR) << o.description;
}

// Only the first = after a target at the start of a statement assigns; later ones compare. So x =
// 3 = 3 stores the result of 3 = 3, which is .T.
TEST_F(SyntaxTest, AStatementAssignsWithEqualsWhereAnExpressionCompares) {
  const Case cases[] = {
      {"x = 3", "3"},    {"x = 1 + 2 * 3", "7"},        {"x = 3 = 3", ".T."},  // the value is a comparison
      {"a[1] = 9", "9"}, {"a := {1}, a[1] = 9", ".F."},  // a list that starts with := compares later
      {"x == 3", ".F."},                                 // == compares even at the start of a statement
      {"x := 4", "4"},   {"Upper('a') = 'A'", ".T."},    // a call is no target: the statement compares
  };
  for (const Case& c : cases) {
    // Rows assign to X and A, so both are made anew for each one. A needs one element for a[1] to
    // be a valid target.
    ClearMemvars();
    SetMemvar(Symbol("X"), Usual(0));
    SetMemvar(Symbol("A"), Usual(NewArray(1)));
    Ref<CodeBlock> block = CompileStatement(c.text);
    // Stops here on a null block, because the next step calls through it.
    ASSERT_TRUE(block) << c.text;
    Usual v = block->Eval(Args());
    EXPECT_EQ(AsString(v), c.value) << c.text;
  }
  // In an expression the same text compares and leaves the variable.
  SetMemvar(Symbol("X"), Usual(0));
  EXPECT_EQ(Value("x = 3").AsLogic(), false);
  EXPECT_EQ(FindMemvar(Symbol("X"))->AsLong(), 0);
  // A statement target = value takes nothing after the value.
  ClearMemvars();
  int raised = 0;
  // A returning handler lets CompileStatement come back with a null block instead of unwinding out
  // of the test, and the counter shows that the error was raised once.
  SetErrorBlock(MakeBlock([&](Args) -> Usual {
    ++raised;
    return Usual();
  }));
  EXPECT_FALSE(CompileStatement("x = 1, 2"));
  EXPECT_EQ(raised, 1);
}

}  // namespace
}  // namespace qds::testing
