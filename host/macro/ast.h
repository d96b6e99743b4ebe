// The syntax tree that the parser builds and the compiler turns into a tree
// of closures.
//
// One node type with a kind; which members matter depends on the kind (see
// ExprKind). `height` is the height of the subtree: the parser keeps it
// bounded so that every recursive walk over the tree (compiling, evaluating,
// destroying) has a bounded depth.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "host/runtime/symbol.h"
#include "host/runtime/usual.h"

namespace qds {

enum class ExprKind : uint8_t {
  Literal,     // value
  Missing,     // an argument or element left out, as in F(1, , 3): NIL
  Name,        // a bare name
  AliasField,  // alias->name: `alias` names the alias, or kids[0] computes it
  Call,        // name(kids...)
  Unary,       // op kids[0] (Negate, Plus)
  Binary,      // kids[0] op kids[1]
  And,         // kids[0] .AND. kids[1]
  Or,          // kids[0] .OR. kids[1]
  Not,         // .NOT. kids[0]
  Assign,      // kids[0] := kids[1]; op is None or the operator of += -= ...;
               // ++ and -- are += 1 and -= 1, `postfix` for x++ and x--
  Index,       // kids[0][kids[1]]
  Send,        // kids[0]:name(kids[1...])
  Member,      // kids[0]:name
  New,         // name{kids...}
  Array,       // {kids...}
  Block,       // {|params| kids...}: value of the last, NIL when empty
  List,        // (kids...) and the whole text: value of the last
};

enum class Op : uint8_t {
  None,
  Add,
  Subtract,
  Multiply,
  Divide,
  Modulo,
  Power,
  Equal,
  ExactEqual,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Contains,
  Negate,
  Plus,
};

struct Expr {
  ExprKind kind = ExprKind::Literal;
  Op op = Op::None;
  uint32_t column = 1;
  uint32_t height = 1;
  bool postfix = false;  // Assign: gives the value before the assignment
  Usual value;
  Symbol name;
  Symbol alias;
  std::vector<Symbol> params;
  std::string_view source;  // Block: its text within the compiled text
  std::vector<std::unique_ptr<Expr>> kids;
};

using ExprPtr = std::unique_ptr<Expr>;

}  // namespace qds
