/*
 * Checks how literal text becomes typed values and how source text is split into tokens. One group
 * of tests evaluates whole texts, so a literal passes through lexing, compiling and evaluation
 * before its type, value and decimals are compared. The other group calls Tokenize directly and
 * looks at kinds, columns and flags, which helps to tell a lexer fault from a later one. The
 * evaluating tests share the MacroTest fixture, while the token tests need none.
 */
#include "host/macro/lexer.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "host/macro/compile_error.h"
#include "macro_test_support.h"

namespace qds::testing {
namespace {

using LiteralTest = MacroTest;

struct LiteralCase {
  const char* text;
  Usual expected;
  int decimals;  // for FLOAT results
};

TEST_F(LiteralTest, EveryKindOfLiteralHasItsValueAndType) {
  // Whole numbers that fit 32 bits are LONG and larger ones FLOAT, so 3000000000 changes type but
  // -2147483648 must stay LONG although its digits alone exceed INT32_MAX. The exponent shifts the
  // decimals and the count stops at zero: 1.5e-2 has 1 + 2 = 3, 2.50E+1 has 2 - 1 = 1, and 1e3 has
  // 0.
  const LiteralCase cases[] = {
      {"12", Usual(12), 0},
      {"0", Usual(0), 0},
      {"-5", Usual(-5), 0},
      {"2147483647", Usual(INT32_MAX), 0},
      {"-2147483648", Usual::Long(INT32_MIN), 0},
      {"3000000000", Usual::Float(3000000000.0, 0, 0), 0},
      {"12.50", Usual::Float(12.5, 0, 2), 2},
      {"-12.50", Usual::Float(-12.5, 0, 2), 2},
      {".5", Usual::Float(0.5, 0, 1), 1},
      {"7.", Usual::Float(7.0, 0, 0), 0},
      {"1e3", Usual::Float(1000.0, 0, 0), 0},
      {"1.5e-2", Usual::Float(0.015, 0, 3), 3},
      {"2.50E+1", Usual::Float(25.0, 0, 1), 1},
      {"0x1F", Usual(31), 0},
      {"0XfF", Usual(255), 0},
      {"0xFFFFFFFF", Usual::Float(4294967295.0, 0, 0), 0},
      {"\"abc\"", Usual("abc"), 0},
      {"'a\"b'", Usual("a\"b"), 0},
      {"[x'y\"z]", Usual("x'y\"z"), 0},
      {"\"\"", Usual(""), 0},
      {"2000.01.01", Usual::Date(2451545), 0},
      {"2024.12.31", Usual::Date(2460676), 0},
      {"2024.2.29", Usual::Date(2460370), 0},
      {"0d20241231", Usual::Date(2460676), 0},
      {".T.", Usual(true), 0},
      {".t.", Usual(true), 0},
      {".Y.", Usual(true), 0},
      {".F.", Usual(false), 0},
      {".n.", Usual(false), 0},
      {"TRUE", Usual(true), 0},
      {"false", Usual(false), 0},
      {"NIL", Usual(), 0},
      {"#abc", Usual(Symbol("ABC")), 0},
      {"NULL_ARRAY", Usual::NullArray(), 0},
      {"NULL_OBJECT", Usual::NullObject(), 0},
      {"null_symbol", Usual::NullSymbol(), 0},
      {"NULL_STRING", Usual::NullString(), 0},
      {"NULL_DATE", Usual::NullDate(), 0},
      {"NULL_PTR", Usual::Ptr(nullptr), 0},
  };
  for (const LiteralCase& c : cases) {
    Outcome o = RunText(c.text);
    ASSERT_TRUE(o.ok) << c.text << ": " << o.description;
    // The type is compared apart from the value, so a FLOAT 12 could not pass for a LONG 12.
    EXPECT_EQ(o.value.Type(), c.expected.Type()) << c.text;
    EXPECT_TRUE(ExactEquals(o.value, c.expected)) << c.text;
    if (c.expected.IsFloat()) {
      EXPECT_EQ(o.value.FloatDecimals(), c.decimals) << c.text;
    }
  }
}

TEST_F(LiteralTest, NullValuesAreDistinctFromEmptyOnes) {
  EXPECT_EQ(Value("NULL_ARRAY").AsArray(), nullptr);
  Usual empty = Value("{}");
  // Stops the test here if the array is null, because the next line dereferences it.
  ASSERT_NE(empty.AsArray(), nullptr);
  EXPECT_EQ(empty.AsArray()->Size(), 0u);
  EXPECT_TRUE(Value("NULL_SYMBOL").AsSymbol().IsNull());
}

TEST_F(LiteralTest, ArrayLiteralsHoldTheirElementsInOrder) {
  // The gap between two commas counts as an element and holds NIL, so there are five elements and
  // not four.
  Usual a = Value("{1, 'two', {3}, , NIL}");
  ASSERT_NE(a.AsArray(), nullptr);
  const auto& items = a.AsArray()->items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].AsLong(), 1);
  EXPECT_EQ(items[1].AsString(), "two");
  ASSERT_NE(items[2].AsArray(), nullptr);
  EXPECT_EQ(items[2].AsArray()->items[0].AsLong(), 3);
  EXPECT_TRUE(items[3].IsNil());
  EXPECT_TRUE(items[4].IsNil());
  // Each evaluation of a literal builds a new array.
  Ref<CodeBlock> b = CompileExpression("{1}");
  // Compares the two array pointers. Both temporaries live until the comparison ends, so the
  // second array cannot reuse the address of the first.
  EXPECT_NE(b->Eval(Args()).AsArray(), b->Eval(Args()).AsArray());
}

// The numbers are Julian day numbers, and 0 is the answer for a date that does not exist, such as
// month 13, 31 April or year 0.
TEST_F(LiteralTest, DayNumbersFollowTheGregorianCalendar) {
  EXPECT_EQ(DayNumberOf(2000, 1, 1), 2451545);
  EXPECT_EQ(DayNumberOf(1970, 1, 1), 2440588);
  EXPECT_EQ(DayNumberOf(2024, 3, 1) - DayNumberOf(2024, 2, 28), 2);  // leap year
  EXPECT_EQ(DayNumberOf(2023, 3, 1) - DayNumberOf(2023, 2, 28), 1);
  EXPECT_EQ(DayNumberOf(2000, 2, 29) + 1, DayNumberOf(2000, 3, 1));  // 400-year rule
  EXPECT_EQ(DayNumberOf(1900, 2, 29), 0);                            // 100-year rule
  EXPECT_EQ(DayNumberOf(2024, 13, 1), 0);
  EXPECT_EQ(DayNumberOf(2024, 4, 31), 0);
  EXPECT_EQ(DayNumberOf(0, 1, 1), 0);
}

TEST_F(LiteralTest, DateLiteralsAgreeWithTheFunctionLibrary) {
  // Checked first so that a missing registration is reported as such and not as a failed
  // evaluation below.
  ASSERT_NE(FindFunction(Symbol("SToD")), nullptr) << "SToD is not registered";
  EXPECT_TRUE(Value("2024.12.31 == SToD('20241231')").AsLogic());
  EXPECT_TRUE(Value("0d19991231 == SToD('19991231')").AsLogic());
}

// Token kinds of a text, End excluded.
std::vector<TokenKind> Kinds(std::string_view text) {
  std::vector<TokenKind> kinds;
  for (const Token& t : Tokenize(text))
    if (t.kind != TokenKind::End) kinds.push_back(t.kind);
  return kinds;
}

TEST(LexerTest, BracketAndHashDependOnWhatPrecedes) {
  using K = TokenKind;
  // After an operand such as a name or a closing parenthesis, [ opens an index and # means not
  // equal. Elsewhere [ starts a string and # a symbol, which is why [1] is one Literal inside f( )
  // but three tokens after a.
  EXPECT_EQ(Kinds("a[1]"), (std::vector<K>{K::Identifier, K::LBracket, K::Literal, K::RBracket}));
  EXPECT_EQ(Kinds("f([1])"), (std::vector<K>{K::Identifier, K::LParen, K::Literal, K::RParen}));
  EXPECT_EQ(Kinds("(a)[1]"),
            (std::vector<K>{K::LParen, K::Identifier, K::RParen, K::LBracket, K::Literal, K::RBracket}));
  EXPECT_EQ(Kinds("a # b"), (std::vector<K>{K::Identifier, K::NotEqual, K::Identifier}));
  EXPECT_EQ(Kinds("a = #b"), (std::vector<K>{K::Identifier, K::Equal, K::Literal}));
  EXPECT_EQ(Kinds("x := [a]"), (std::vector<K>{K::Identifier, K::Assign, K::Literal}));
}

TEST(LexerTest, OperatorsAreTakenLongestFirst) {
  using K = TokenKind;
  // Several spellings share a kind: ** and ^ are both Power, != and <> both NotEqual. A shorter
  // match first would split **= into Star, Star and Equal.
  EXPECT_EQ(
      Kinds(":= : -> - -= += + ** * *= ^ ^= **= == = != ! <> <= < >= > $ % %= / /="),
      (std::vector<K>{K::Assign,  K::Colon,    K::Arrow,     K::Minus,     K::SubAssign, K::AddAssign, K::Plus,
                      K::Power,   K::Star,     K::MulAssign, K::Power,     K::PowAssign, K::PowAssign, K::ExactEqual,
                      K::Equal,   K::NotEqual, K::Not,       K::NotEqual,  K::LessEqual, K::Less,      K::GreaterEqual,
                      K::Greater, K::Dollar,   K::Percent,   K::ModAssign, K::Slash,     K::DivAssign}));
  EXPECT_EQ(Kinds(".and. .Or. .NOT."), (std::vector<K>{K::And, K::Or, K::Not}));
}

TEST(LexerTest, DottedWordsEndNumbersAndDates) {
  using K = TokenKind;
  // The dot has to go to .AND. here, although 7. on its own is a valid number.
  EXPECT_EQ(Kinds("1.AND.2"), (std::vector<K>{K::Literal, K::And, K::Literal}));
  EXPECT_EQ(Kinds("2024.12.31.OR.x"), (std::vector<K>{K::Literal, K::Or, K::Identifier}));
  // The text starts like a date but no day follows, so the lexer must fall back to the number
  // 2024.12 and leave the next dot to .AND.
  std::vector<Token> t = Tokenize("2024.12.AND.x");
  ASSERT_GE(t.size(), 2u);
  EXPECT_TRUE(t[0].value.IsFloat());
  EXPECT_EQ(t[1].kind, K::And);
}

TEST(LexerTest, ColumnsAreOneBasedByteOffsets) {
  // The quote is byte 7 and the text is 9 bytes long, so End stands at column 10, one past the
  // last byte.
  std::vector<Token> t = Tokenize("ab +  'x'");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].column, 1u);
  EXPECT_EQ(t[1].column, 4u);
  EXPECT_EQ(t[2].column, 7u);
  EXPECT_EQ(t[3].kind, TokenKind::End);
  EXPECT_EQ(t[3].column, 10u);
}

TEST(LexerTest, KeywordsAreWordsButNotIdentifiers) {
  std::vector<Token> t = Tokenize("nil Name");
  EXPECT_EQ(t[0].kind, TokenKind::Literal);
  // A keyword is a Literal by kind, so the word flag is what still shows that it was spelled as a
  // word.
  EXPECT_TRUE(t[0].word);
  EXPECT_EQ(t[1].kind, TokenKind::Identifier);
  EXPECT_TRUE(t[1].word);
}

}  // namespace
}  // namespace qds::testing
