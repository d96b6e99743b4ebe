/*
 * Checks the ordering side of qArrayServer: key lists built from record data, kept up as records
 * change, and used for movement, scopes and queries. A test makes a server over a few in-memory
 * records, creates orders on it, then compares the record numbers of the key list with a sequence
 * worked out by hand. Orders are numbered from 1 in order of creation, and number 0 selects
 * natural order. State builds up within a test, so each expectation depends on the calls above it.
 * Some tests edit aData, aDeleted and nLastRec directly, and must then keep these three in step
 * before calling the key upkeep. The last test covers the functions that step a value to its
 * neighbour.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "arrayserver/value_step.h"
#include "host/macro/qcodeblock.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/function_table.h"
#include "host/runtime/number_format.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/type_functions.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::StandardData;
using testing::Veto;

// Records with the given names (other fields: Qty = position).
Usual Names(std::initializer_list<const char*> names) {
  // The row layout must match the fields the servers under test are made with: Name first, Price
  // second, Qty third, Ok fifth. Record 2 gets Price 3.0, Qty 2 and Ok FALSE.
  Ref<Array> data = NewArray();
  int k = 0;
  for (const char* n : names) {
    ++k;
    data->items.push_back(Arr({Usual(n), Usual(k * 1.5), Usual(k), Usual(), Usual(k % 2 == 1), Usual()}));
  }
  return Usual(data);
}

// Passing NIL as the order asks about the current one, or about natural order when none is set.
// The argument array is a local, so it outlives the call that reads it.
Usual Info(const Ref<qArrayServer>& s, int kind, const Usual& order = Usual()) {
  std::array<Usual, 3> args{Usual(kind), Usual(), order};
  return s->OrderInfo(Args(args.data(), 3));
}

// The record numbers of order n's key list, in sequence.
std::vector<int> Sequence(const Ref<qArrayServer>& s, uint32_t n) {
  // Reads the entries straight from the list, so scopes, filters and the server's position have no
  // influence on the result. The order number counts from 1.
  std::vector<int> out;
  for (const KeyEntry& e : s->OrderAt(n).Keys().List().Entries()) out.push_back(static_cast<int>(e.recno));
  return out;
}

class ArrayServerOrdersTest : public ArrayServerTest {};

TEST_F(ArrayServerOrdersTest, KeysOfEveryKind) {
  // The names are out of order on purpose: sorted they run a, b, c, d, which are records 4, 2, 3,
  // 1.
  Ref<qArrayServer> s = Make(Names({"d", "b", "c", "a"}));
  Usual text = Usual("Server:Name");
  // The block gets the server as its first argument and reads field 1, the name. It has no source
  // text, so its order reports an empty key expression, while the text and the QCodeBlock report
  // theirs.
  Usual block =
      MakeBlock([](Args a) { return Send(a[0], Symbol("FieldGet"), Args(std::array<Usual, 1>{Usual(1)}.data(), 1)); });
  Usual qblock(Ref<Object>(MakeRef<QCodeBlock>("Server:Name")));
  const struct {
    Usual key;
    const char* expression;
  } cases[] = {{text, "Server:Name"}, {block, ""}, {qblock, "Server:Name"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(s->CreateOrder(c.key, Usual(), Usual(), Usual(), Usual(), Usual()));
    const uint32_t n = s->nOrderCount;
    // Each kind of key must give the same list, since all three read the same field.
    EXPECT_EQ(Sequence(s, n), (std::vector<int>{4, 2, 3, 1}));
    EXPECT_EQ(Info(s, 2, Usual(static_cast<int>(n))).AsString(), c.expression);
  }
  EXPECT_EQ(s->nOrder, 1u);  // only the first order becomes current
  // A number is no key: the call answers FALSE without raising, and the count of three shows that
  // no order was added.
  EXPECT_FALSE(s->CreateOrder(Usual(42), Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_EQ(s->nOrderCount, 3u);
}

TEST_F(ArrayServerOrdersTest, CreateOrderSyntaxErrorRaisesBeforeAnyChange) {
  Ref<qArrayServer> s = Make(Names({"a"}));
  // A text that does not compile raises to the caller. A key that compiles but fails while it is
  // evaluated behaves differently: CreateOrder then answers FALSE and sets lErrorFlag.
  Ref<Error> e =
      testing::RaisedBy([&] { s->CreateOrder(Usual("Server:Name +"), Usual(), Usual(), Usual(), Usual(), Usual()); });
  ASSERT_TRUE(e);
  EXPECT_EQ(s->nOrderCount, 0u);
}

TEST_F(ArrayServerOrdersTest, ForWhileEvalAndDescending) {
  Ref<qArrayServer> s = Make(StandardData(6));
  // FOR: odd Qty only.
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Qty"), Usual("Server:Qty % 2 = 1"), Usual(), Usual(true), Usual(), Usual()));
  // Qty equals the record number here, so the condition keeps 1, 3 and 5, and the descending flag
  // turns them round.
  EXPECT_EQ(Sequence(s, 1), (std::vector<int>{5, 3, 1}));
  EXPECT_EQ(s->OrderKeyCount(Usual()).AsLong(), 3);
  // The second argument is a record number and the result its place in the order. Record 2 fails
  // the condition and has no key, hence 0; record 1 has the lowest key and so stands third.
  EXPECT_EQ(s->OrderKeyNoToRecord(Usual(1), Usual(2)), 0);
  EXPECT_EQ(s->OrderKeyNoToRecord(Usual(1), Usual(1)), 3);
  EXPECT_TRUE(Info(s, 22).AsLogic());
  EXPECT_FALSE(Info(s, 23).AsLogic());
  // WHILE stops the scan.
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Qty"), Usual(), Usual("Server:Qty < 4"), Usual(), Usual(), Usual()));
  EXPECT_EQ(Sequence(s, 2), (std::vector<int>{1, 2, 3}));
  // The eval block every 2 records; FALSE at its second call stops before record 4.
  int calls = 0;
  // The first call compares 1 < 2 and lets the scan go on; the second compares 2 < 2 and ends it.
  // Keys gathered before the stop are kept.
  Usual every = MakeBlock([&](Args) { return Usual(++calls < 2); });
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Qty"), Usual(), Usual(), Usual(), every, Usual(2)));
  EXPECT_EQ(Sequence(s, 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(calls, 2);
}

TEST_F(ArrayServerOrdersTest, EqualKeysRunByRecordNumberInEitherDirection) {
  Ref<qArrayServer> s = Make(Names({"x", "x", "x"}));
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(false), Usual(), Usual()));
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(true), Usual(), Usual()));
  EXPECT_EQ(Sequence(s, 1), (std::vector<int>{1, 2, 3}));
  // Descending order is the exact reverse of ascending order, ties included, so equal keys run
  // from the highest record number down.
  EXPECT_EQ(Sequence(s, 2), (std::vector<int>{3, 2, 1}));
  // Upkeep keeps the rule: a new record 4 with the same key.
  s->aData->items.push_back(Arr({"x", 1, 1, Usual(), true, Usual()}));
  // The record was appended behind the server's back, so its deleted mark and the record count
  // have to be brought up by hand before the keys are added.
  s->aDeleted.push_back(0);
  s->nLastRec = 4;
  // The new record belongs at the end of the ascending order and at the front of the descending
  // one.
  for (int n = 1; n <= 2; ++n) {
    std::array<Usual, 3> add{Usual(n), Usual("x"), Usual(4)};
    EXPECT_TRUE(s->OrderKeyAdd(Args(add.data(), 3)));
  }
  EXPECT_EQ(Sequence(s, 1), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Sequence(s, 2), (std::vector<int>{4, 3, 2, 1}));
}

TEST_F(ArrayServerOrdersTest, LogicKeysPutFalseFirst) {
  Ref<qArrayServer> s = Make(StandardData(4));  // Ok: T F T F
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Ok"), Usual(), Usual(), Usual(), Usual(), Usual()));
  // Records 2 and 4 are FALSE and come first; within each value the record numbers still ascend.
  EXPECT_EQ(Sequence(s, 1), (std::vector<int>{2, 4, 1, 3}));
  EXPECT_EQ(Info(s, 24).AsString(), "L");
  EXPECT_EQ(Info(s, 25).AsLong(), 1);
}

TEST_F(ArrayServerOrdersTest, ShiftedUpkeepRenumbers) {
  Ref<qArrayServer> s = Make(StandardData(5));
  // The condition holds for the five records present, so they all start with a key. It is there to
  // reject the record inserted below, whose Qty is 99.
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Qty"), Usual("Server:Qty <> 99"), Usual(), Usual(), Usual(), Usual()));
  // A record inserted at 2: the others move up, its key is added with lShift.
  s->aData->items.insert(s->aData->items.begin() + 1, Arr({"new", 0, 99, Usual(), true, Usual()}));
  s->aDeleted.insert(s->aDeleted.begin() + 1, 0);
  s->nLastRec = 6;
  // Puts the server on the inserted record, so that a condition reading Server:Qty finds 99.
  s->dd_GoTo(Usual(2));
  // The fourth argument is lShift. Old records 2 to 5 are now 3 to 6, and their entries must be
  // renumbered even though the new record itself gets no key.
  std::array<Usual, 4> add{Usual(1), Usual(99), Usual(2), Usual(true)};
  EXPECT_FALSE(s->OrderKeyAdd(Args(add.data(), 4)));  // the FOR leaves it out
  // FALSE has two meanings, left out by the condition or failed; lErrorFlag tells them apart.
  EXPECT_FALSE(s->lErrorFlag);
  EXPECT_EQ(Sequence(s, 1), (std::vector<int>{1, 3, 4, 5, 6}));
  // Removing record 4 with lShift.
  std::array<Usual, 3> del{Usual(1), Usual(4), Usual(true)};
  EXPECT_TRUE(s->OrderKeyDel(Args(del.data(), 3)));
  // Entry 4 goes, then 5 and 6 become 4 and 5.
  EXPECT_EQ(Sequence(s, 1), (std::vector<int>{1, 3, 4, 5}));
  std::array<Usual, 3> none{Usual(1), Usual(2), Usual(true)};
  EXPECT_FALSE(s->OrderKeyDel(Args(none.data(), 3)));  // no entry, still renumbers
  // Record 2 had no key, so nothing is removed and the answer is FALSE, yet 3, 4 and 5 still move
  // down to 2, 3 and 4.
  EXPECT_EQ(Sequence(s, 1), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ArrayServerOrdersTest, FieldPutKeepsKeysAndPosition) {
  Ref<qArrayServer> s = Make(Names({"b", "d", "f"}));
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(), Usual(), Usual()));
  s->dd_GoTo(Usual(3));
  EXPECT_EQ(s->OrderKeyNo(Usual()).AsLong(), 3);
  s->FieldPut(Usual(1), Usual("a"));
  // The edit turns "f" into "a", so record 3 goes from last to first. The server stays on that
  // record, and its key number changes from 3 to 1 without an explicit commit in the test.
  EXPECT_EQ(s->OrderKeyNo(Usual()).AsLong(), 1);
  EXPECT_EQ(Sequence(s, 1), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(s->OrderKeyVal().AsString(), "a");
}

TEST_F(ArrayServerOrdersTest, ClearAndSetOrder) {
  Ref<qArrayServer> s = Make(Names({"c", "a", "b"}));
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(), Usual(), Usual()));
  s->dd_GoTo(Usual(3));
  // There are three orders, so 4 names none; a refused selection leaves the current order as it
  // was.
  EXPECT_FALSE(s->SetOrder(Usual(4)));
  EXPECT_EQ(s->nOrder, 1u);
  EXPECT_TRUE(s->SetOrder(Usual(2)));
  EXPECT_EQ(s->IndexOrd(), 2);
  // Changing the order, here and to natural order below, changes the sequence but not the record
  // the server stands on.
  EXPECT_EQ(s->RecNo(), 3);
  EXPECT_TRUE(s->SetOrder(Usual(0)));
  EXPECT_EQ(s->RecNo(), 3);
  EXPECT_TRUE(s->SetOrder(Usual(3)));
  // Order 3 is current when order 2 is cleared. Order 1 becomes current afterwards, rather than
  // the old order 3 under its new number 2.
  EXPECT_TRUE(s->ClearOrder(Usual(2)));
  EXPECT_EQ(s->nOrder, 1u);
  EXPECT_EQ(s->nOrderCount, 2u);
  EXPECT_FALSE(s->ClearOrder(Usual(5)));
  // NIL clears all orders at once and keeps the record, here 3. With no order left, the same call
  // answers FALSE.
  EXPECT_TRUE(s->ClearOrder(Usual()));
  EXPECT_EQ(s->nOrderCount, 0u);
  EXPECT_EQ(s->RecNo(), 3);
  EXPECT_FALSE(s->ClearOrder(Usual()));
  // A single order cleared: to the top in natural order.
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_TRUE(s->ClearOrder(Usual(1)));
  EXPECT_EQ(s->RecNo(), 1);
  // Names select too.
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(), Usual(), Usual()));
  // The fourth argument gives order 1 a new name, and the call answers the name it had before,
  // which was empty.
  std::array<Usual, 4> name{Usual(5), Usual(), Usual(1), Usual("byname")};
  EXPECT_EQ(s->OrderInfo(Args(name.data(), 4)).AsString(), "");
  EXPECT_EQ(Info(s, 5).AsString(), "byname");
  // The lookup ignores case: the name was stored in lower case.
  EXPECT_TRUE(s->SetOrder(Usual("BYNAME")));
  EXPECT_FALSE(s->SetOrder(Usual("nosuch")));
}

TEST_F(ArrayServerOrdersTest, VetoesChangeNothing) {
  Ref<qArrayServer> s = Make(Names({"c", "a", "b"}));
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(), Usual(), Usual()));
  Watch(s, "v", Veto);
  EXPECT_FALSE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_FALSE(s->SetOrder(Usual(0)));
  EXPECT_FALSE(s->ClearOrder(Usual()));
  EXPECT_FALSE(s->OrderKeyGoTo(Usual(1)));
  // An assignment yields the assigned value even when it is refused, so the result says nothing
  // about success; reading the scope back shows that it is still NIL.
  EXPECT_TRUE(s->SetOrderTopScope(Usual("b")).AsString() == "b");
  EXPECT_TRUE(s->OrderTopScope().IsNil());
  EXPECT_EQ(s->nOrderCount, 1u);
  EXPECT_EQ(s->nOrder, 1u);
}

TEST_F(ArrayServerOrdersTest, OrderInfoTable) {
  Ref<qArrayServer> s = Make(StandardData(3));
  // Natural order: the "otherwise" column.
  const struct {
    int kind;
    Usual expected;
  } natural[] = {{1, Usual("")},     {2, Usual("")},   {3, Usual(1)},  {4, Usual(1)},  {6, Usual(0)},
                 {22, Usual(false)}, {24, Usual("U")}, {25, Usual(0)}, {26, Usual(3)}, {35, Usual(0)},
                 {38, Usual()},      {44, Usual(0)},   {48, Usual(3)}, {99, Usual()}};
  // These are the answers when no order is current. They are usable defaults rather than errors:
  // kinds 26 and 48 count the three records, kind 3 gives the record's own position, and an
  // unknown kind such as 99 gives NIL.
  for (const auto& c : natural) EXPECT_TRUE(ExactEquals(Info(s, c.kind), c.expected)) << c.kind;
  // The condition drops record 1, so the list holds records 2 and 3 with the keys 3.0 and 4.5.
  // That makes record 3 the second key of two.
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Price"), Usual("Server:Qty > 1"), Usual(), Usual(), Usual(), Usual()));
  s->dd_GoTo(Usual(3));
  EXPECT_EQ(Info(s, 1).AsString(), "Server:Qty > 1");
  EXPECT_EQ(Info(s, 3).AsLong(), 2);
  EXPECT_EQ(Info(s, 24).AsString(), "N");
  // The width of a numeric key is the length of its text form, so it is compared with Str of the
  // key rather than with a fixed number.
  EXPECT_EQ(Info(s, 25).AsLong(), static_cast<int>(Str(Info(s, 38)).size()));
  EXPECT_EQ(Info(s, 28).AsLong(), 2);
  EXPECT_EQ(Info(s, 26).AsLong(), 2);
  EXPECT_EQ(Info(s, 48).AsLong(), 2);
  EXPECT_TRUE(IsEvaluable(Info(s, 27)));
  EXPECT_EQ(Info(s, 38).AsDouble(), 4.5);
  EXPECT_TRUE(Info(s, 21).IsPtr());
  EXPECT_EQ(Info(s, 44).AsLong(), 1);
}

TEST_F(ArrayServerOrdersTest, ScopesAndKeyCount) {
  Ref<qArrayServer> s = Make(Names({"e", "a", "c", "b", "d"}));
  // The order runs a, b, c, d, e, which are records 2, 4, 3, 5, 1.
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_TRUE(s->OrderTopScope().IsNil());
  // Selector 0 is the top scope. With a value the call sets the scope and answers the previous
  // one, NIL here.
  std::array<Usual, 2> setTop{Usual(0), Usual("b")};
  EXPECT_TRUE(s->OrderScope(Args(setTop.data(), 2)).IsNil());
  EXPECT_EQ(s->RecNo(), 4);  // moved to the top: "b"
  s->SetOrderBottomScope(Usual("d"));
  // Both limits belong to the range, so b, c and d are counted.
  EXPECT_EQ(s->OrderKeyCount(Usual()).AsLong(), 3);
  EXPECT_TRUE(s->GoBottom());
  EXPECT_EQ(s->RecNo(), 5);
  // Bottom scope between keys: GoBottom lands on the last key inside.
  s->SetOrderBottomScope(Usual("cc"));
  EXPECT_TRUE(s->GoBottom());
  EXPECT_EQ(s->RecNo(), 3);
  // No key equals "cc"; b and c lie within it and d lies beyond.
  EXPECT_EQ(s->OrderKeyCount(Usual()).AsLong(), 2);
  // A selector without a value clears that scope and still answers the value it had.
  std::array<Usual, 1> clearTop{Usual(0)};
  EXPECT_EQ(s->OrderScope(Args(clearTop.data(), 1)).AsString(), "b");
  EXPECT_TRUE(s->OrderTopScope().IsNil());
  s->ClearOrderScope();
  EXPECT_TRUE(s->OrderBottomScope().IsNil());
  EXPECT_EQ(s->OrderKeyCount(Usual()).AsLong(), 5);
  // A selector that names neither scope gives NIL and raises nothing.
  std::array<Usual, 2> bad{Usual(7), Usual("x")};
  EXPECT_TRUE(s->OrderScope(Args(bad.data(), 2)).IsNil());
}

TEST_F(ArrayServerOrdersTest, DescendingScopesFollowTheSequence) {
  Ref<qArrayServer> s = Make(Names({"e", "a", "c", "b", "d"}));
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(true), Usual(), Usual()));
  // Top and bottom follow the order's sequence e, d, c, b, a, not the size of the keys, so the top
  // scope is the larger value.
  s->SetOrderTopScope(Usual("d"));
  s->SetOrderBottomScope(Usual("b"));
  EXPECT_TRUE(s->GoTop());
  EXPECT_EQ(s->RecNo(), 5);  // "d"
  EXPECT_TRUE(s->GoBottom());
  EXPECT_EQ(s->RecNo(), 4);  // "b"
  EXPECT_EQ(s->OrderKeyCount(Usual()).AsLong(), 3);
  // Key "a" still follows "b" in the list, but it lies outside the scope, so the move ends at end
  // of file.
  EXPECT_TRUE(s->Skip(Usual(1)));
  EXPECT_TRUE(s->EoF());
}

TEST_F(ArrayServerOrdersTest, OrderKeyGoToAndKeyNoAssign) {
  Ref<qArrayServer> s = Make(Names({"c", "a", "b"}));
  EXPECT_FALSE(s->OrderKeyGoTo(Usual(1)));  // natural order
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_TRUE(s->OrderKeyGoTo(Usual(2)));
  EXPECT_EQ(s->RecNo(), 3);
  // Key numbers outside the list do not fail. 0 stands on the first key, record 2, with BoF set; 4
  // is one past the three keys and goes to end of file.
  EXPECT_TRUE(s->OrderKeyGoTo(Usual(0)));
  EXPECT_TRUE(s->BoF());
  EXPECT_EQ(s->RecNo(), 2);
  EXPECT_TRUE(s->OrderKeyGoTo(Usual(4)));
  EXPECT_TRUE(s->EoF());
  s->SetOrderKeyNo(Usual(3));
  EXPECT_EQ(s->RecNo(), 1);
  EXPECT_EQ(s->OrderKeyNo(Usual()).AsLong(), 3);
}

TEST_F(ArrayServerOrdersTest, AFailingKeyBlockIsRecorded) {
  Ref<qArrayServer> s = Make(Names({"a", "b"}));
  Watch(s, "c", {}, true);
  Usual bad = MakeBlock([](Args) -> Usual { return RaiseError(EG_ARG, "bad key", "KEY"); });
  EXPECT_FALSE(s->CreateOrder(bad, Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_TRUE(s->lErrorFlag);
  EXPECT_EQ(recorder->Errors("c").size(), 1u);
  // The order exists although the call answered FALSE: it is kept, with no keys in it. A caller
  // must not take FALSE to mean that the number of orders is unchanged.
  EXPECT_EQ(s->nOrderCount, 1u);
  EXPECT_EQ(s->OrderAt(1).KeyCount(), 0u);
  EXPECT_EQ(s->SuspendNotificationCount(), 0);  // notifications are not left suspended
  // Mixed key kinds raise the host operator error when compared.
  Usual mixed = MakeBlock([](Args a) -> Usual {
    // Record 1 yields a string and record 2 a number, so each evaluation succeeds and the failure
    // comes when the two keys are compared.
    return static_cast<qArrayServer*>(a[0].AsObject())->RecNo() == 1 ? Usual("a") : Usual(1);
  });
  EXPECT_FALSE(s->CreateOrder(mixed, Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_TRUE(s->lErrorFlag);
}

TEST_F(ArrayServerOrdersTest, AKeyOfAnotherKindIsRecordedOnUpkeep) {
  Ref<qArrayServer> s = Make(Names({"a", "b"}));
  Watch(s, "c", {}, true);
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(), Usual(), Usual()));
  // A number among string keys: the comparison raises, the upkeep records
  // the error, and record 2 is left without a key (its old one was replaced).
  std::array<Usual, 3> add{Usual(1), Usual(7), Usual(2)};
  EXPECT_FALSE(s->OrderKeyAdd(Args(add.data(), 3)));
  EXPECT_TRUE(s->lErrorFlag);
  EXPECT_EQ(recorder->Errors("c").size(), 1u);
  EXPECT_EQ(s->OrderAt(1).KeyCount(), 1u);
  // A key of the same kind goes in and clears the flag.
  std::array<Usual, 3> same{Usual(1), Usual("b"), Usual(2)};
  EXPECT_TRUE(s->OrderKeyAdd(Args(same.data(), 3)));
  EXPECT_FALSE(s->lErrorFlag);
  EXPECT_EQ(Sequence(s, 1), (std::vector<int>{1, 2}));
}

TEST_F(ArrayServerOrdersTest, ValueSteps) {
  // Expected strings are built from the collation table, so the first and last characters are
  // those of the collation in force, not byte values 0 and 255.
  const auto& table = CollationTable();
  const std::string first(1, static_cast<char>(table[0]));
  const std::string lastChar(1, static_cast<char>(table[255]));
  const struct {
    Usual in, up, down;
  } cases[] = {
      {Usual(41), Usual(42), Usual(40)},
      {Usual(true), Usual(false), Usual(false)},
      {Usual(""), Usual(first), Usual("")},
      {Usual("AB"), Usual("AC"), Usual("AA")},
      {Usual(first), Usual(std::string(1, static_cast<char>(table[1]))), Usual("")},
      {Usual("A" + lastChar), Usual("B" + lastChar), Usual(std::string("A") + static_cast<char>(table[254]))},
      {Usual(lastChar + lastChar), Usual(lastChar + lastChar + first), Usual(lastChar + static_cast<char>(table[254]))},
      {Usual::Date(100), Usual::Date(101), Usual::Date(99)},
      {Usual::NullArray(), Usual(), Usual()},
  };
  // A string steps at its last character. At the top of the table the character before it steps
  // instead and the last one stays; when none can rise, the lowest character is appended. Going
  // down, the lowest character is dropped, and an empty string stays empty. A value without
  // neighbours, such as an array, gives NIL.
  for (const auto& c : cases) {
    EXPECT_TRUE(ExactEquals(ValueIncrease(c.in), c.up)) << AsString(c.in);
    EXPECT_TRUE(ExactEquals(ValueDecrease(c.in), c.down)) << AsString(c.in);
  }
  // The step of a float is one unit in its last decimal place: 0.01 with two decimals, 1 with
  // none.
  EXPECT_NEAR(ValueIncrease(Usual::Float(2.25, 10, 2)).AsDouble(), 2.26, 1e-9);
  EXPECT_NEAR(ValueDecrease(Usual::Float(3.0, 10, 0)).AsDouble(), 2.0, 1e-9);
  // The table is every code once, in collation order, and the same array each time.
  Usual t = AsciiTable();
  ASSERT_EQ(t.AsArray()->Size(), 256u);
  for (size_t k = 1; k < 256; ++k)
    EXPECT_LE(CompString(std::string(1, static_cast<char>(t.AsArray()->items[k - 1].AsLong())),
                         std::string(1, static_cast<char>(t.AsArray()->items[k].AsLong()))),
              0);
  EXPECT_EQ(AsciiTable().AsArray(), t.AsArray());
  // The function must also be registered under its symbol, so that it can be called by name at run
  // time.
  ASSERT_NE(FindFunction(Symbol("qValueIncrease")), nullptr);
  EXPECT_EQ(FindFunction(Symbol("qValueIncrease"))(Args(std::array<Usual, 1>{Usual(1)}.data(), 1)).AsLong(), 2);
}

}  // namespace
}  // namespace qds
