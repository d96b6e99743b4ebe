// A deterministic smoke run of what the libFuzzer target does: random texts
// built from the language's tokens, and random bytes, must only ever give a
// value or a host error, never a crash or a foreign exception.
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "macro_test_support.h"

namespace qds::testing {
namespace {

using FuzzSmokeTest = MacroTest;

const char* const kPieces[] = {
    "1",
    "0",
    "2.5",
    "-",
    "+",
    "*",
    "/",
    "%",
    "**",
    "^",
    "=",
    "==",
    "!=",
    "<",
    "<=",
    ">",
    ">=",
    "$",
    ".AND.",
    ".OR.",
    ".NOT.",
    "!",
    "(",
    ")",
    "[",
    "]",
    "{",
    "}",
    "|",
    ",",
    ":",
    ":=",
    "+=",
    "->",
    "a",
    "b",
    "x",
    "'s'",
    "[t]",
    "\"u\"",
    "#SYM",
    ".T.",
    ".F.",
    "NIL",
    "{||",
    "{|a|",
    "{|a, b|",
    "IIf(",
    "Eval(",
    "PCount()",
    "Len(",
    "Upper(",
    "NULL_ARRAY",
    "2024.01.31",
    "0d20240101",
    "M->",
    "FIELD->",
    "a[1]",
    "a:X",
    "Break(",
    "Evaluate('1+')",
    "ErrorBlock({|e| 0})",
    "qCodeBlock{'Server'}",
    " ",
};

TEST_F(FuzzSmokeTest, RandomTokenTextsGiveAValueOrAHostError) {
  std::mt19937 rng(20240531);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(1, 24);
  int values = 0, errors = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += kPieces[piece(rng)];
    SetMemvar(Symbol("a"), Usual(NewArray({Usual(1), Usual("z")})));
    Outcome o = RunText(text);
    (o.ok ? values : errors)++;
    SetErrorBlock(Usual());
  }
  // Both kinds of outcome occur, so the run exercises evaluation as well as errors.
  EXPECT_GT(values, 0);
  EXPECT_GT(errors, 0);
}

TEST_F(FuzzSmokeTest, RandomBytesGiveAValueOrAHostError) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 40);
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += static_cast<char>(byte(rng));
    RunText(text);
    SetErrorBlock(Usual());
  }
  SUCCEED();
}

}  // namespace
}  // namespace qds::testing
