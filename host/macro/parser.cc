/*
 * Turns an expression text into a tree of Expr nodes by recursive descent, with precedence
 * climbing for the binary operators. The entry points at the end build a Parser on the text and
 * call Whole or Statement, which read through Assign, Binary, Prefix, Postfix and Primary, from
 * the loosest binding to the tightest. These share one lookahead token, current_, which Take
 * replaces from the lexer, so tokens are consumed strictly from left to right. Two separate limits
 * protect the stack: Nest counts the recursion of the parser itself, and Adopt bounds the height
 * of the tree it leaves behind.
 */
#include "host/macro/parser.h"

#include <cstdint>
#include <string>

#include "host/macro/compile_error.h"
#include "host/macro/lexer.h"

namespace qds {
namespace {

// How a token behaves between two operands. Or and And have node kinds of their own, while the
// other operators share ExprKind::Binary and are told apart by op.
struct BinaryInfo {
  int precedence;  // 0: not a binary operator
  bool rightAssoc;
  ExprKind kind;
  Op op;
};

// A higher number binds tighter. The gap at 3 is the place of NOT, whose operand is read with
// Binary(kCompare): it takes in comparisons but stops before .AND., so `.NOT. a = b .AND. c`
// groups as `(.NOT. (a = b)) .AND. c`.
constexpr int kOr = 1, kAnd = 2, kCompare = 4, kAdd = 5, kMul = 6, kPow = 7;

BinaryInfo InfoOf(TokenKind k) {
  switch (k) {
    case TokenKind::Or: return {kOr, false, ExprKind::Or, Op::None};
    case TokenKind::And: return {kAnd, false, ExprKind::And, Op::None};
    case TokenKind::Equal: return {kCompare, false, ExprKind::Binary, Op::Equal};
    case TokenKind::ExactEqual: return {kCompare, false, ExprKind::Binary, Op::ExactEqual};
    case TokenKind::NotEqual: return {kCompare, false, ExprKind::Binary, Op::NotEqual};
    case TokenKind::Less: return {kCompare, false, ExprKind::Binary, Op::Less};
    case TokenKind::LessEqual: return {kCompare, false, ExprKind::Binary, Op::LessEqual};
    case TokenKind::Greater: return {kCompare, false, ExprKind::Binary, Op::Greater};
    case TokenKind::GreaterEqual: return {kCompare, false, ExprKind::Binary, Op::GreaterEqual};
    case TokenKind::Dollar: return {kCompare, false, ExprKind::Binary, Op::Contains};
    case TokenKind::Plus: return {kAdd, false, ExprKind::Binary, Op::Add};
    case TokenKind::Minus: return {kAdd, false, ExprKind::Binary, Op::Subtract};
    case TokenKind::Star: return {kMul, false, ExprKind::Binary, Op::Multiply};
    case TokenKind::Slash: return {kMul, false, ExprKind::Binary, Op::Divide};
    case TokenKind::Percent: return {kMul, false, ExprKind::Binary, Op::Modulo};
    case TokenKind::Power: return {kPow, true, ExprKind::Binary, Op::Power};
    // Binary stops at precedence 0, so a closing bracket, a comma or the end of the text ends a
    // chain of operands.
    default: return {0, false, ExprKind::Literal, Op::None};
  }
}

// The operator of an assignment token; false when the token is none.
bool AssignOp(TokenKind k, Op* op) {
  switch (k) {
    // Op::None marks the plain `:=`, which does not combine the value with the old one.
    case TokenKind::Assign: *op = Op::None; return true;
    case TokenKind::AddAssign: *op = Op::Add; return true;
    case TokenKind::SubAssign: *op = Op::Subtract; return true;
    case TokenKind::MulAssign: *op = Op::Multiply; return true;
    case TokenKind::DivAssign: *op = Op::Divide; return true;
    case TokenKind::ModAssign: *op = Op::Modulo; return true;
    case TokenKind::PowAssign: *op = Op::Power; return true;
    default: return false;
  }
}

// Looks only at the outermost node. A parenthesised name is a List, so `(x) := 1` is refused;
// `x++` is an Assign, so it cannot be stepped or assigned to again.
bool Assignable(const Expr& e) {
  return e.kind == ExprKind::Name || e.kind == ExprKind::AliasField || e.kind == ExprKind::Index ||
         e.kind == ExprKind::Member;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text), lexer_(text), current_(lexer_.Next()) {}

  ExprPtr Whole(bool allowEmpty) {
    if (allowEmpty && Peek().kind == TokenKind::End) return Make(ExprKind::List, 1);
    // List does not check what follows it when its close is End; the Expect after it rejects
    // left-over tokens, as in `1 2`.
    ExprPtr list = List(TokenKind::End);
    Expect(TokenKind::End, "end of text");
    return list;
  }

  // A statement: `target = value` assigns; anything else is a whole text.
  // A text that starts with a name begins with the same postfix expression
  // either way, so a syntax error found while reading it is the one the
  // whole text has too.
  ExprPtr Statement() {
    if (Peek().kind == TokenKind::Identifier) {
      ExprPtr target = Postfix();
      // `x = y = 1` assigns to x the comparison of y with 1, because Assign reads the second `=`
      // as an operator. In `x + 1 = 2` the token after x is a plus, so the text goes to the
      // fallback below.
      if (Peek().kind == TokenKind::Equal && Assignable(*target)) {
        uint32_t column = Take().column;
        ExprPtr assign = Make(ExprKind::Assign, column, std::move(target), Assign());
        Expect(TokenKind::End, "end of statement");
        return Make(ExprKind::List, 1, std::move(assign));
      }
    }
    // This parser has already moved past the start of the text, so a new one reads it again from
    // column 1; the tree in `target` is dropped.
    return Parser(text_).Whole(false);
  }

 private:
  // Counts the recursion of the parser; each counted frame stands for a
  // fixed amount of stack.
  class Nest {
   public:
    Nest(Parser& p, uint32_t column) : p_(p) {
      // One level of parentheses passes through Assign, Binary and Prefix, each with its own Nest,
      // hence the factor 3: 200 levels make 600 frames. When this throws, the destructor does not
      // run and depth_ stays raised, which no longer matters because the exception ends the parse.
      if (++p_.depth_ > 3 * kMaxNesting) FailComplexity(column, "expression nested too deeply");
    }
    ~Nest() { --p_.depth_; }

   private:
    Parser& p_;
  };

  // The parser looks one token ahead.
  const Token& Peek() const noexcept { return current_; }
  // Returns the token by value, since current_ is overwritten at once. A reference obtained from
  // Peek before the call shows the following token after it.
  Token Take() {
    Token t = std::move(current_);
    current_ = lexer_.Next();
    return t;
  }
  bool Accept(TokenKind k) {
    if (Peek().kind != k) return false;
    Take();
    return true;
  }
  Token Expect(TokenKind k, const char* what) {
    if (Peek().kind != k) FailSyntax(Peek().column, std::string("expected ") + what);
    return Take();
  }

  ExprPtr Make(ExprKind kind, uint32_t column) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->column = column;
    return e;
  }
  // Adds a child and keeps the height within the limit.
  void Adopt(Expr& parent, ExprPtr kid) {
    // A kid must be complete when it is adopted, because growth below it later would not reach the
    // parent's height. A chain such as 1+1+...+1 grows in the loop of Binary without deeper
    // recursion, so this check stops it where Nest cannot.
    if (kid->height + 1 > parent.height) {
      parent.height = kid->height + 1;
      if (parent.height > kMaxHeight) FailComplexity(parent.column, "expression too long or too deep");
    }
    parent.kids.push_back(std::move(kid));
  }
  ExprPtr Make(ExprKind kind, uint32_t column, ExprPtr a, ExprPtr b = nullptr) {
    ExprPtr e = Make(kind, column);
    Adopt(*e, std::move(a));
    if (b) Adopt(*e, std::move(b));
    return e;
  }

  // A comma list of expressions up to (not including) `close`.
  ExprPtr List(TokenKind close) {
    ExprPtr list = Make(ExprKind::List, Peek().column);
    do {
      Adopt(*list, Assign());
    } while (Accept(TokenKind::Comma));
    if (Peek().kind != close && close != TokenKind::End) {
      FailSyntax(Peek().column, close == TokenKind::RParen ? "expected ')'" : "expected '}'");
    }
    return list;
  }

  // Arguments or elements up to `close`, which is consumed; positions left
  // out become Missing.
  void Arguments(Expr& into, TokenKind close, const char* closeText) {
    // F() adds no kids, but F(,) adds two Missing ones and F(1,) adds 1 and a Missing: after a
    // comma the loop adds one more position even if the close follows.
    if (Accept(close)) return;
    for (;;) {
      if (Peek().kind == TokenKind::Comma || Peek().kind == close) {
        Adopt(into, Make(ExprKind::Missing, Peek().column));
      } else {
        Adopt(into, Assign());
      }
      if (Accept(TokenKind::Comma)) continue;
      Expect(close, closeText);
      return;
    }
  }

  ExprPtr Assign() {
    Nest nest(*this, Peek().column);
    // The left side is read whole and judged afterwards, so `a + b := 1` fails at the `:=` instead
    // of being read as `a + (b := 1)`.
    ExprPtr lhs = Binary(kOr);
    Op op;
    if (!AssignOp(Peek().kind, &op)) return lhs;
    const Token& t = Take();
    if (!Assignable(*lhs)) {
      FailSyntax(t.column, "expected a variable, field, element or property before '" + std::string(t.text) + "'");
    }
    // The recursive call groups assignments to the right: `a := b := 1` is `a := (b := 1)`.
    ExprPtr e = Make(ExprKind::Assign, t.column, std::move(lhs), Assign());
    e->op = op;
    return e;
  }

  // Reads one operand, then folds in operators of at least minPrecedence and leaves looser ones to
  // the caller. In `1 + 2 * 3` the right side of the plus is Binary(6), which takes `2 * 3` whole;
  // in `1 * 2 + 3` the right side of the star is Binary(7), which returns 2 at the plus, and the
  // loop then builds `(1 * 2) + 3`.
  ExprPtr Binary(int minPrecedence) {
    Nest nest(*this, Peek().column);
    ExprPtr lhs = Prefix();
    for (;;) {
      BinaryInfo info = InfoOf(Peek().kind);
      if (info.precedence == 0 || info.precedence < minPrecedence) return lhs;
      uint32_t column = Take().column;
      // Asking for one level more groups equal operators to the left: `8 - 3 - 2` is `(8 - 3) -
      // 2`. Power asks for its own level again, so `2 ** 3 ** 2` is `2 ** (3 ** 2)`.
      ExprPtr rhs = Binary(info.rightAssoc ? info.precedence : info.precedence + 1);
      lhs = Make(info.kind, column, std::move(lhs), std::move(rhs));
      lhs->op = info.op;
    }
  }

  // Binary calls this for its operands, so a sign binds tighter than power: `-2 ** 2` is `(-2) **
  // 2`.
  ExprPtr Prefix() {
    Nest nest(*this, Peek().column);
    const Token& t = Peek();
    switch (t.kind) {
      case TokenKind::Not: {
        uint32_t column = Take().column;
        return Make(ExprKind::Not, column, Binary(kCompare));
      }
      case TokenKind::Increment:
      case TokenKind::Decrement: {
        Token op = Take();
        return Step(op, Prefix(), false);
      }
      case TokenKind::Minus:
      case TokenKind::Plus: {
        // Read before Take, because `t` refers to current_ and would then show the first token of
        // the operand.
        bool minus = t.kind == TokenKind::Minus;
        uint32_t column = Take().column;
        ExprPtr operand = Prefix();
        // A negative number literal is a literal, not an operation.
        if (minus && operand->kind == ExprKind::Literal && operand->value.IsNumeric()) {
          Usual v = operand->value;
          if (v.IsLong()) {
            // Widened before negating, since the smallest LONG has no positive counterpart in 32
            // bits: `- -2147483648` comes here with INT32_MIN and must give 2147483648.
            operand->value = Usual::Integer(-int64_t{v.AsLong()});
          } else if (v.FloatDecimals() == 0 && v.AsDouble() == 2147483648.0) {
            operand->value = Usual::Long(INT32_MIN);  // spelled as a whole number, it fits a LONG once negated
          } else {
            operand->value = Usual::Float(-v.AsDouble(), v.FloatLength(), v.FloatDecimals());
          }
          operand->column = column;
          return operand;
        }
        ExprPtr e = Make(ExprKind::Unary, column, std::move(operand));
        e->op = minus ? Op::Negate : Op::Plus;
        return e;
      }
      default: return Postfix();
    }
  }

  // A name after ':' or '->': an identifier or a keyword spelled as a name.
  Symbol MemberName(const char* what) {
    // Tests `word` and not the kind, since a keyword constant such as NIL is a Literal token and
    // still a valid name here.
    if (!Peek().word) FailSyntax(Peek().column, std::string("expected ") + what);
    return Symbol(Take().text);
  }

  ExprPtr Postfix() {
    ExprPtr e = Primary();
    for (;;) {
      switch (Peek().kind) {
        case TokenKind::LBracket: {
          Take();
          do {
            uint32_t column = Peek().column;
            // Each index wraps what was read so far, so `a[i, j]` becomes Index(Index(a, i), j).
            e = Make(ExprKind::Index, column, std::move(e), Assign());
          } while (Accept(TokenKind::Comma));
          Expect(TokenKind::RBracket, "']'");
          break;
        }
        case TokenKind::Colon: {
          uint32_t column = Take().column;
          Symbol name = MemberName("a message or property name after ':'");
          if (Accept(TokenKind::LParen)) {
            // The receiver is adopted before the arguments, so it is kid 0 and the arguments start
            // at kid 1.
            ExprPtr send = Make(ExprKind::Send, column, std::move(e));
            send->name = name;
            Arguments(*send, TokenKind::RParen, "')'");
            e = std::move(send);
          } else {
            e = Make(ExprKind::Member, column, std::move(e));
            e->name = name;
          }
          break;
        }
        case TokenKind::Arrow: {
          uint32_t column = Take().column;
          Symbol field = MemberName("a field name after '->'");
          ExprPtr f = Make(ExprKind::AliasField, column);
          // A plain name is stored in `alias` and the node gets no kid; otherwise the expression
          // that computes the alias is the only kid.
          if (e->kind == ExprKind::Name) {
            f->alias = e->name;
          } else {
            Adopt(*f, std::move(e));
          }
          f->name = field;
          e = std::move(f);
          break;
        }
        case TokenKind::Increment:
        case TokenKind::Decrement: {
          Token op = Take();
          e = Step(op, std::move(e), true);
          break;
        }
        default: return e;
      }
    }
  }

  // ++ and -- (the token `op`) on `target`: target += 1 or target -= 1,
  // giving the value before when `postfix`.
  ExprPtr Step(const Token& op, ExprPtr target, bool postfix) {
    if (!Assignable(*target)) {
      FailSyntax(op.column, "expected a variable, field, element or property with '" + std::string(op.text) + "'");
    }
    ExprPtr one = Make(ExprKind::Literal, op.column);
    one->value = Usual(1);
    ExprPtr e = Make(ExprKind::Assign, op.column, std::move(target), std::move(one));
    e->op = op.kind == TokenKind::Increment ? Op::Add : Op::Subtract;
    // `++x` and `x++` build the same tree apart from this flag.
    e->postfix = postfix;
    return e;
  }

  ExprPtr Primary() {
    const Token& t = Peek();
    switch (t.kind) {
      case TokenKind::Literal: {
        ExprPtr e = Make(ExprKind::Literal, t.column);
        e->value = Take().value;
        return e;
      }
      case TokenKind::Identifier: {
        // Taken by value, as the Accept calls below move current_ on while the name is still
        // needed.
        Token name = Take();
        if (Accept(TokenKind::LParen)) {
          ExprPtr call = Make(ExprKind::Call, name.column);
          call->name = Symbol(name.text);
          Arguments(*call, TokenKind::RParen, "')'");
          return call;
        }
        if (Accept(TokenKind::LBrace)) {
          ExprPtr made = Make(ExprKind::New, name.column);
          made->name = Symbol(name.text);
          Arguments(*made, TokenKind::RBrace, "'}'");
          return made;
        }
        ExprPtr e = Make(ExprKind::Name, name.column);
        e->name = Symbol(name.text);
        return e;
      }
      case TokenKind::LParen: {
        Take();
        ExprPtr list = List(TokenKind::RParen);
        list->column = t.column;
        Expect(TokenKind::RParen, "')'");
        return list;
      }
      // A brace right after a name was handled above as an object creation, so this one opens an
      // array or a block.
      case TokenKind::LBrace: return Braces();
      default: FailSyntax(t.column, "expected expression");
    }
  }

  ExprPtr Braces() {
    const Token& open = Take();
    if (!Accept(TokenKind::Pipe)) {
      ExprPtr array = Make(ExprKind::Array, open.column);
      Arguments(*array, TokenKind::RBrace, "'}'");
      return array;
    }
    ExprPtr block = Make(ExprKind::Block, open.column);
    // A second pipe directly after the first means that the block has no parameters.
    if (!Accept(TokenKind::Pipe)) {
      do {
        if (Peek().kind != TokenKind::Identifier) FailSyntax(Peek().column, "expected parameter name");
        Token p = Take();
        Symbol name(p.text);
        for (Symbol other : block->params) {
          if (other == name) FailSyntax(p.column, "duplicate parameter " + name.Name());
        }
        block->params.push_back(name);
      } while (Accept(TokenKind::Comma));
      Expect(TokenKind::Pipe, "'|'");
    }
    if (Peek().kind != TokenKind::RBrace) {
      ExprPtr body = List(TokenKind::RBrace);
      // The expressions become direct kids of the block and the List node is dropped; `{|x|}` gets
      // no kids.
      for (auto& kid : body->kids) Adopt(*block, std::move(kid));
    }
    const Token& close = Expect(TokenKind::RBrace, "'}'");
    // Columns are 1-based and both braces are included: for `{|x| x}` starting at column 5 the
    // closing brace is at 11, which gives substr(4, 7).
    block->source = text_.substr(open.column - 1, close.column - open.column + 1);
    return block;
  }

  // A view, so the caller's text must outlive the parser. Statement needs it for its second
  // reading and Braces for the block source.
  std::string_view text_;
  // Must stay declared before current_, whose initialiser calls lexer_.Next(): members are
  // initialised in declaration order.
  Lexer lexer_;
  Token current_;
  int depth_ = 0;
};

}  // namespace

ExprPtr ParseExpressionList(std::string_view text) { return Parser(text).Whole(false); }

ExprPtr ParseBlockBody(std::string_view text) { return Parser(text).Whole(true); }

ExprPtr ParseStatement(std::string_view text) { return Parser(text).Statement(); }

}  // namespace qds
