/*
 * Tests how a selective relation confines a child server to the records that match the parent's
 * current key. The first half uses two real array servers: a move of the parent updates the
 * selection, whose status the child reads for its BoF and EoF. The child holds the selection and
 * the selection refers back to both servers, so the tests break that ring with Close, Destruct or
 * ClearRelation. The second half drives the selection object directly, with fake servers and key
 * blocks that record how they were called. It also checks that the global decimal separator and
 * the selected work area are put back after an update, and ends with qdbRestoreSelect.
 */
#include "arrayserver/qdsselection.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "arrayserver/restore_select.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "host/workarea/work_area_selection.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::RaisedBy;

const Symbol kStatus("Status");

// Customers {ID, NAME}; orders {CUST, NO}, ordered by CUST. Customer D has
// no orders.
Usual CustomerData() {
  // The tests address customers by record number: 1 is A, 2 is B, 3 is C and 4 is D. A new row
  // inserted before the end would shift these numbers.
  return Arr({Arr({"A", "Alpha"}), Arr({"B", "Beta"}), Arr({"C", "Gamma"}), Arr({"D", "Delta"})});
}
Usual OrderData() {
  // The rows are interleaved so that record order differs from key order. Sorted by CUST they read
  // A 11, 13, 15 (records 2, 4, 6), B 10 (record 1), C 12, 14 (records 3, 5).
  return Arr({Arr({"B", 10}), Arr({"A", 11}), Arr({"C", 12}), Arr({"A", 13}), Arr({"C", 14}), Arr({"A", 15})});
}
Ref<qArrayServer> Customers() {
  return NewArrayServer(Arr({Arr({"ID", "C", 1, 0}), Arr({"NAME", "C", 8, 0})}), CustomerData());
}
Ref<qArrayServer> Orders() {
  Ref<qArrayServer> s = NewArrayServer(Arr({Arr({"CUST", "C", 1, 0}), Arr({"NO", "N", 4, 0})}), OrderData());
  // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function that returns void
  // and this one returns the server.
  EXPECT_TRUE(s->CreateOrder(Usual("CUST"), Usual(), Usual(), Usual(false), Usual(), Usual()));
  return s;
}

// The order numbers of customer `id`, in record order (the order on CUST
// keeps equal keys in record order).
std::vector<int> NumbersOf(const std::string& id) {
  std::vector<int> numbers;
  const Usual data = OrderData();
  // Reads the raw rows and not the server, so the expected numbers do not depend on the navigation
  // being tested. For "A" the result is {11, 13, 15}, for "D" it is empty.
  for (const Usual& row : data.AsArray()->items)
    if (row.AsArray()->items[0].AsString() == id) numbers.push_back(row.AsArray()->items[1].AsLong());
  return numbers;
}

// Gives nullptr when oSelection holds no object or one of another class, so the cast is made after
// the class check. The pointer is borrowed from the server and takes no reference of its own.
qDSSelection* SelectionOf(const Ref<qArrayServer>& s) {
  Object* o = s->oSelection.AsObject();
  return o && o->Class().IsKindOf(qDSSelection::ClassInfo()) ? static_cast<qDSSelection*>(o) : nullptr;
}

int No(const Ref<qArrayServer>& s) { return static_cast<int>(s->FieldGet(Usual("NO")).AsLong()); }

// ---- A selective child (an array server) ----

class SelectiveChildTest : public ArrayServerTest {
 protected:
  // Leaves the child under a selective relation on ID for each test of the fixture. If the ASSERT
  // fails, gtest skips the test body but still runs TearDown.
  void SetUp() override {
    ArrayServerTest::SetUp();
    parent = Customers();
    child = Orders();
    ASSERT_TRUE(parent->SetSelectiveRelation(Usual(child), Usual("ID"), Usual(), Usual()));
  }
  void TearDown() override {
    // The selection refers back to the parent: closing the child ends it.
    child->Close();
    parent->Close();
    ArrayServerTest::TearDown();
  }
  Ref<qArrayServer> parent, child;
};

// Both areas are 0 because array servers have no work area. The two values are read back by name
// through the late-bound access, after each move of the parent.
TEST_F(SelectiveChildTest, TheSelectionTiesBothServers) {
  qDSSelection* selection = SelectionOf(child);
  ASSERT_NE(selection, nullptr);
  EXPECT_TRUE(ExactEquals(selection->Server(), Usual(child)));
  EXPECT_TRUE(ExactEquals(selection->SelectionServer(), Usual(parent)));
  EXPECT_EQ(selection->nServerArea, 0);
  EXPECT_EQ(selection->nSelectionArea, 0);
  EXPECT_TRUE(selection->AxitRegistered());
  for (int rec = 1; rec <= 4; ++rec) {
    parent->GoTo(Usual(rec));
    EXPECT_TRUE(ExactEquals(IVarGet(child->oSelection, Symbol("SelectionValue")), parent->FieldGet(Usual("ID"))));
    // Customer D has no orders, so at record 4 the child is at end of file and has no current CUST
    // to compare with.
    if (!child->EoF()) {
      EXPECT_TRUE(ExactEquals(IVarGet(child->oSelection, Symbol("CurrentValue")), child->FieldGet(Usual("CUST"))));
    }
  }
}

// Each move of the parent puts the child on the first record of the new
// selection (at end of file for an empty one), whichever selection it left.
TEST_F(SelectiveChildTest, TheChildFollowsTheParentIntoEachSelection) {
  // The sequence goes forwards, enters the empty selection of D, leaves it backwards and then
  // jumps, so the child is also repositioned from end of file.
  for (int rec : {1, 2, 3, 4, 3, 1, 2}) {
    parent->GoTo(Usual(rec));
    const std::vector<int> expected = NumbersOf(std::string(parent->FieldGet(Usual("ID")).AsString()));
    if (expected.empty()) {
      EXPECT_TRUE(child->EoF()) << rec;
    } else {
      ASSERT_FALSE(child->EoF()) << rec;
      EXPECT_EQ(No(child), expected.front()) << rec;
      // Status 0 means that the child stands on a matching record with neither end reached.
      EXPECT_EQ(IVarGet(child->oSelection, kStatus).AsLong(), 0) << rec;
    }
  }
  // Stepping past D leaves the parent without a customer, and the child must then show no order at
  // all.
  parent->GoBottom();
  parent->Skip(Usual(1));
  EXPECT_TRUE(child->EoF()) << "the parent at end of file";
}

// For each customer the child sees exactly its orders, whatever moves it.
TEST_F(SelectiveChildTest, NavigationStaysInsideTheParentsKey) {
  for (int rec = 1; rec <= 4; ++rec) {
    parent->GoTo(Usual(rec));
    const std::string id(parent->FieldGet(Usual("ID")).AsString());
    const std::vector<int> expected = NumbersOf(id);
    const std::string what = "customer " + id;
    // Both counts cover the selection and not the whole table of six orders: 3 for A, 1 for B, 2
    // for C and 0 for D.
    EXPECT_EQ(child->RecCount(), static_cast<int32_t>(expected.size())) << what;
    EXPECT_EQ(child->OrderKeyCount(Usual()).AsLong(), static_cast<int32_t>(expected.size())) << what;
    // Forwards from the top.
    std::vector<int> seen;
    child->GoTop();
    // The size limit lets at most one record too many into `seen`. If the child never reached end
    // of file, the comparison below would fail instead of the loop running forever.
    while (!child->EoF() && seen.size() <= expected.size()) {
      seen.push_back(No(child));
      child->Skip(Usual(1));
    }
    EXPECT_EQ(seen, expected) << what;
    EXPECT_TRUE(child->EoF()) << what;
    // Backwards from the bottom.
    seen.clear();
    child->GoBottom();
    // Inserting at the front turns the backward walk into record order again, so the same expected
    // list serves both directions. EoF is tested too because GoBottom on an empty selection ends
    // there.
    while (!child->BoF() && !child->EoF() && seen.size() <= expected.size()) {
      seen.insert(seen.begin(), No(child));
      child->Skip(Usual(-1));
    }
    EXPECT_EQ(seen, expected) << what;
    if (expected.empty()) {
      // An empty selection: the child stands at end of file and reports BoF
      // as well, and a step back finds nothing before it either.
      for (bool top : {true, false}) {
        if (top) child->GoTop(); else child->GoBottom();
        EXPECT_TRUE(child->EoF()) << what;
        EXPECT_TRUE(child->BoF()) << what;
      }
      child->GoTop();
      // The empty selection parks the child one past the last record, and the step back below must
      // not move it from there onto an order of another customer.
      EXPECT_EQ(child->nRecNo, child->nLastRec + 1) << what;
      child->Skip(Usual(-1));
      EXPECT_TRUE(child->BoF()) << what;
      EXPECT_EQ(child->nRecNo, child->nLastRec + 1) << what;
      continue;
    }
    // The backward loop above ended with a Skip(-1) from the first record, which sets BoF but must
    // leave the record unchanged.
    EXPECT_EQ(No(child), expected.front()) << what << ": a step back from the first stays on it";
    // Back from end of file lands on the last record of the selection.
    child->GoBottom();
    child->Skip(Usual(1));
    ASSERT_TRUE(child->EoF()) << what;
    child->Skip(Usual(-1));
    EXPECT_FALSE(child->EoF()) << what;
    EXPECT_EQ(No(child), expected.back()) << what;
  }
}

TEST_F(SelectiveChildTest, SkipPastTheLastRecordOfTheSelection) {
  parent->GoTo(Usual(3));  // C: orders 12 and 14
  child->GoBottom();
  ASSERT_FALSE(child->EoF());
  child->Skip(Usual(1));
  EXPECT_TRUE(child->EoF());
  const int32_t status = IVarGet(child->oSelection, kStatus).AsLong();
  // Two states read as end of file: 1 when the server itself has run out of records, and -2 when
  // the current key no longer matches. C is the highest key, so no order follows 14, and the test
  // accepts either.
  EXPECT_TRUE(status == 1 || status == -2) << status;
}

TEST_F(SelectiveChildTest, SeekAndLocateFindOnlyInsideTheSelection) {
  parent->GoTo(Usual(1));  // A
  struct Case {
    const char* what;
    std::function<bool()> search;
    bool found;
    int no;  // where a successful search lands
  };
  // The failing cases look for data that does exist, but under customer C: key "C" and number 12.
  // They would succeed if the search ran over the whole table. The lambdas read `child` when they
  // are called, in the loop below.
  const std::vector<Case> cases = {
      {"seek the selection's key", [&] { return child->Seek(Usual("A"), Usual(), Usual()); }, true, 11},
      {"seek the last of it", [&] { return child->Seek(Usual("A"), Usual(false), Usual(true)); }, true, 15},
      {"seek another customer's key", [&] { return child->Seek(Usual("C"), Usual(), Usual()); }, false, 0},
      {"locate in the selection",
       [&] { return child->Locate(Usual("NO > 11"), Usual(), Usual(false)); }, true, 13},
      {"locate the selection's first record",
       [&] { return child->Locate(Usual("NO = 11"), Usual(), Usual(false)); }, true, 11},
      {"locate outside the selection",
       [&] { return child->Locate(Usual("NO = 12"), Usual(), Usual(false)); }, false, 0},
  };
  for (const Case& c : cases) {
    // A failed search leaves the child at end of file, so every case starts again from the first
    // order of A.
    child->GoTop();
    EXPECT_EQ(c.search(), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(No(child), c.no) << c.what;
    } else {
      EXPECT_TRUE(child->EoF()) << c.what;
    }
  }
}

TEST_F(SelectiveChildTest, BoFAndEoFComeFromTheStatus) {
  struct Case {
    int status;
    bool bof, eof;
  };
  // The status is written directly, without moving either server, so the answers can come from
  // nowhere but the status. -1 sets BoF alone, 1 sets EoF alone and -2 sets both.
  for (const Case& c : std::vector<Case>{{0, false, false}, {-1, true, false}, {1, false, true}, {-2, true, true}}) {
    IVarPut(child->oSelection, kStatus, Usual(c.status));
    EXPECT_EQ(child->BoF(), c.bof) << c.status;
    EXPECT_EQ(child->EoF(), c.eof) << c.status;
  }
}

TEST_F(SelectiveChildTest, ChildrenOfASelectiveChildFollowItToo) {
  // Record 1 holds 13 and record 2 holds 11, so a correct lookup of order 11 lands on record 2 and
  // cannot be confused with the first record.
  Ref<qArrayServer> grandchild = NewArrayServer(Arr({Arr({"NO", "N", 4, 0})}), Arr({Arr({13}), Arr({11})}));
  ASSERT_TRUE(grandchild->CreateOrder(Usual("NO"), Usual(), Usual(), Usual(false), Usual(), Usual()));
  ASSERT_TRUE(child->SetRelation(Usual(grandchild), Usual("NO"), Usual(), Usual(), Usual()));
  parent->GoTo(Usual(1));  // A: the child stands on order 11
  EXPECT_EQ(No(child), 11);
  EXPECT_EQ(grandchild->nRecNo, 2u);
  // The move passes down two levels: the parent selects order 10 in the child, and the child then
  // looks up 10 in the grandchild, which finds nothing.
  parent->GoTo(Usual(2));  // B: order 10, which has no line
  EXPECT_EQ(No(child), 10);
  EXPECT_TRUE(grandchild->EoF());
  // TearDown knows nothing of the grandchild, so it is destroyed here.
  grandchild->Destruct();
}

// ---- Breaking the cycle ----

class SelectionCycleTest : public ArrayServerTest {};

TEST_F(SelectionCycleTest, EveryWayOutOfTheRelationEmptiesTheSelection) {
  struct Case {
    const char* what;
    std::function<void(const Ref<qArrayServer>&, const Ref<qArrayServer>&)> end;
    bool parentStillRelates;
  };
  // The flag tells whether the parent still counts the relation afterwards. It does so in the last
  // case alone, where the child is notified directly and the parent is not involved.
  const std::vector<Case> cases = {
      {"the child closes", [](auto&, auto& child) { child->Close(); }, false},
      {"the parent clears all", [](auto& parent, auto&) { parent->ClearRelation(Usual()); }, false},
      {"the parent clears the child", [](auto& parent, auto& child) { parent->ClearRelation(Usual(child)); }, false},
      {"the parent closes", [](auto& parent, auto&) { parent->Close(); }, false},
      {"the child is told", [](auto&, auto& child) { child->Notify(NotifyClearRelation); }, true},
  };
  for (const Case& c : cases) {
    Ref<qArrayServer> parent = Customers();
    Ref<qArrayServer> child = Orders();
    // The key is passed as the third argument here, while the other tests pass it as the second.
    ASSERT_TRUE(parent->SetSelectiveRelation(Usual(child), Usual(), Usual("ID"), Usual()));
    // This reference keeps the selection alive after the relation ends, so its members can be
    // examined. A count of 1 below then means that this reference is the last one.
    Ref<Object> selection(child->oSelection.AsObject());
    c.end(parent, child);
    EXPECT_TRUE(IsEmpty(child->oSelection)) << c.what;
    auto* s = static_cast<qDSSelection*>(selection.get());
    EXPECT_TRUE(IsEmpty(s->oServer) && IsEmpty(s->oSelectionServer)) << c.what;
    EXPECT_FALSE(s->AxitRegistered()) << c.what;
    EXPECT_EQ(selection->RefCount(), 1u) << c.what << ": nobody else holds it";
    EXPECT_EQ(parent->nRelationCount, c.parentStillRelates ? 1u : 0u) << c.what;
    // Some of the endings close just one server or none, so both are destroyed here whatever the
    // case did.
    parent->Destruct();
    child->Destruct();
  }
}

// Run under LeakSanitizer: none of these leave objects behind.
TEST_F(SelectionCycleTest, DestructOrCloseReleasesEverything) {
  const std::vector<std::function<void(const Ref<qArrayServer>&, const Ref<qArrayServer>&)>> ends = {
      [](auto& parent, auto& child) { parent->Destruct(); child->Destruct(); },
      [](auto& parent, auto& child) { child->Destruct(); parent->Destruct(); },
      [](auto& parent, auto& child) { child->Close(); parent->Close(); },
      [](auto& parent, auto&) { parent->Close(); },
  };
  for (const auto& end : ends) {
    Ref<qArrayServer> parent = Customers();
    Ref<qArrayServer> child = Orders();
    ASSERT_TRUE(parent->SetSelectiveRelation(Usual(child), Usual("ID"), Usual(), Usual()));
    // A second selective relation replaces the first selection, which then goes.
    ASSERT_TRUE(parent->SetSelectiveRelation(Usual(child), Usual("ID"), Usual(), Usual()));
    // Moves to customer B, so the relation has been in use before it is ended.
    parent->Skip(Usual(1));
    end(parent, child);
  }
}

TEST_F(SelectionCycleTest, AReplacedSelectionIsNotDestroyed) {
  Ref<qArrayServer> parent = Customers();
  Ref<qArrayServer> child = Orders();
  ASSERT_TRUE(parent->SetSelectiveRelation(Usual(child), Usual("ID"), Usual(), Usual()));
  // Keeps the first selection alive once the child has let go of it, to see what state the
  // replacement leaves it in.
  Ref<Object> first(child->oSelection.AsObject());
  ASSERT_TRUE(parent->SetSelectiveRelation(Usual(child), Usual("ID"), Usual(), Usual()));
  EXPECT_NE(child->oSelection.AsObject(), first.get());
  EXPECT_FALSE(IsEmpty(static_cast<qDSSelection*>(first.get())->oServer));
  // The replaced selection still refers to its servers. Closing the child deals with the new
  // selection, so the old one has to be emptied by hand.
  static_cast<qDSSelection*>(first.get())->Destruct();
  child->Close();
  parent->Close();
}

// ---- The selection object on its own ----

// A stand-in server: a key the test sets, and the raw flags it reports
// through Info(26) and Info(27).
struct FakeState {
  Usual key;
  bool bof = false;
  bool eof = false;
  // Counts the runs of the key block, which shows which sides an Update evaluated.
  int evaluations = 0;
  // The separator and the area are noted while the key block runs. Update restores both before it
  // returns, so the caller could not observe them afterwards.
  int decimalSepSeen = 0;
  uint32_t areaSeen = 0;
};

Usual FakeServer(const std::shared_ptr<FakeState>& state) {
  auto server = MakeRef<ScriptObject>();
  // The block holds the state weakly: a server that outlives the test's state answers NIL instead
  // of keeping it alive.
  std::weak_ptr<FakeState> weak = state;
  // The info number arrives as the second block argument. 26 answers bof, 27 answers eof and other
  // numbers answer false.
  server->SetMethod(Symbol("Info"), MakeBlock([weak](Args a) -> Usual {
                      auto s = weak.lock();
                      if (!s) return Usual();
                      return Usual(a[1].AsLong() == 26 ? s->bof : a[1].AsLong() == 27 ? s->eof : false);
                    }));
  return Usual(server);
}

// A key block that reads the state's key and notes the circumstances.
Usual KeyOf(const std::shared_ptr<FakeState>& state) {
  std::weak_ptr<FakeState> weak = state;
  return MakeBlock([weak](Args) -> Usual {
    auto s = weak.lock();
    if (!s) return Usual();
    ++s->evaluations;
    s->decimalSepSeen = SetDecimalSep();
    s->areaSeen = VODBGetSelect();
    return s->key;
  });
}

class SelectionObjectTest : public ArrayServerTest {
 protected:
  void SetUp() override {
    ArrayServerTest::SetUp();
    // The tests use fixed area numbers, and one expects 3 to be the lowest free area, so areas
    // left open by an earlier test would change the results.
    CloseAllWorkAreas();
    child = std::make_shared<FakeState>();
    parent = std::make_shared<FakeState>();
  }
  void TearDown() override {
    CloseAllWorkAreas();
    ArrayServerTest::TearDown();
  }
  // The key blocks read `child` and `parent` whatever servers are passed, so the tests set the
  // keys through the states for fake and work area servers alike.
  Ref<qDSSelection> Make(const Usual& childServer, const Usual& parentServer) {
    return NewSelection(childServer, KeyOf(child), parentServer, KeyOf(parent));
  }
  std::shared_ptr<FakeState> child, parent;
};

TEST_F(SelectionObjectTest, StatusFromKeysAndRawFlags) {
  struct Case {
    bool eof, bof;
    Usual current, selection;
    bool exact;
    int status;
  };
  // The rows fix the precedence. Raw eof wins and gives 1, even with bof set and keys B and A.
  // Without eof, differing keys give -2, even with bof set. With matching keys, bof gives -1 and
  // otherwise the status is 0.
  const std::vector<Case> cases = {
      {false, false, Usual("A"), Usual("A"), false, 0},
      {false, true, Usual("A"), Usual("A"), false, -1},
      {true, false, Usual("A"), Usual("A"), false, 1},
      {true, true, Usual("B"), Usual("A"), false, 1},
      {false, false, Usual("B"), Usual("A"), false, -2},
      {false, true, Usual("B"), Usual("A"), false, -2},
      {false, false, Usual("AB"), Usual("A"), false, 0},  // host `=`: a prefix matches
      {false, false, Usual("AB"), Usual("A"), true, -2},
      {false, false, Usual(3), Usual(3.0), false, 0},
      {false, false, Usual(), Usual("A"), false, -2},
  };
  const Usual childServer = FakeServer(child);
  const Usual parentServer = FakeServer(parent);
  // One selection serves all the cases, so a status or value left over from the previous case
  // would show up as a failure.
  Ref<qDSSelection> s = Make(childServer, parentServer);
  for (const Case& c : cases) {
    SetExact(c.exact);
    child->eof = c.eof;
    child->bof = c.bof;
    child->key = c.current;
    parent->key = c.selection;
    EXPECT_EQ(s->Update(Usual(), Usual()), c.status) << AsString(c.current) << " " << c.eof << c.bof;
    EXPECT_EQ(IVarGet(Usual(s), kStatus).AsLong(), c.status);
    EXPECT_TRUE(ExactEquals(s->CurrentValue(), c.current));
    EXPECT_TRUE(ExactEquals(s->SelectionValue(), c.selection));
  }
  s->Destruct();
}

TEST_F(SelectionObjectTest, UpdateEvaluatesOnlyTheSidesAsked) {
  Ref<qDSSelection> s = Make(FakeServer(child), FakeServer(parent));
  struct Case {
    Usual lCurrent, lSelection;
    int childEvaluations, parentEvaluations;
  };
  const std::vector<Case> cases = {
      {Usual(), Usual(), 1, 1},           {Usual(true), Usual(true), 1, 1}, {Usual(true), Usual(false), 1, 0},
      {Usual(false), Usual(true), 0, 1},  {Usual(false), Usual(false), 0, 0},
      {Usual(1), Usual("x"), 0, 0},  // only NIL and TRUE ask
  };
  for (const Case& c : cases) {
    // The counters are cleared for each case, since they would otherwise add up over the table.
    child->evaluations = parent->evaluations = 0;
    child->key = Usual("new");
    s->Update(c.lCurrent, c.lSelection);
    EXPECT_EQ(child->evaluations, c.childEvaluations);
    EXPECT_EQ(parent->evaluations, c.parentEvaluations);
  }
  // A side not evaluated keeps its last value.
  child->key = Usual("A");
  parent->key = Usual("A");
  EXPECT_EQ(s->Update(Usual(), Usual()), 0);
  child->key = Usual("B");
  // The child's key is already "B", but its side is not evaluated, so the stored "A" still
  // matches. The next call reads "B" and compares it with the parent's stored "A", which gives -2.
  EXPECT_EQ(s->Update(Usual(false), Usual()), 0);
  EXPECT_EQ(s->Update(Usual(true), Usual(false)), -2);
  s->Destruct();
}

TEST_F(SelectionObjectTest, KeysAsTextsAndPlainValues) {
  Ref<qArrayServer> customers = Customers();
  Ref<qArrayServer> orders = Orders();
  // Customer record 2 is B, and order record 1 is {B, 10}, so both keys are "B" and the status
  // below is 0.
  customers->GoTo(Usual(2));
  orders->GoTo(Usual(1));
  Ref<qDSSelection> s = NewSelection(Usual(orders), Usual("CUST"), Usual(customers), Usual("Server:ID"));
  EXPECT_TRUE(s->bCurrentValueBlock.IsCodeBlock());
  EXPECT_EQ(s->Update(Usual(), Usual()), 0);
  EXPECT_TRUE(ExactEquals(s->CurrentValue(), orders->FieldGet(Usual("CUST"))));
  EXPECT_TRUE(ExactEquals(s->SelectionValue(), customers->FieldGet(Usual("ID"))));
  // A value that is no block is its own value.
  Ref<qDSSelection> plain = NewSelection(Usual(orders), Usual("CUST"), Usual(customers), Usual(7));
  plain->Update(Usual(), Usual());
  EXPECT_EQ(plain->SelectionValue().AsLong(), 7);
  // A text that does not compile raises at Init.
  Ref<Error> e = RaisedBy([&] { NewSelection(Usual(orders), Usual("CUST +"), Usual(customers), Usual("ID")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_SYNTAX);
  s->Destruct();
  plain->Destruct();
}

TEST_F(SelectionObjectTest, BadArguments) {
  const Usual server = FakeServer(child);
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"no child server", [&] { NewSelection(Usual(), Usual(1), server, Usual(1)); }},
      {"no parent server", [&] { NewSelection(server, Usual(1), Usual("x"), Usual(1)); }},
      {"a status that is no number",
       [&] {
         Ref<qDSSelection> s = NewSelection(server, Usual(1), server, Usual(1));
         IVarPut(Usual(s), kStatus, Usual("x"));
       }},
  };
  for (const Case& c : cases) {
    Ref<Error> e = RaisedBy(c.call);
    // ASSERT, because the error is dereferenced on the next line and is empty when nothing was
    // raised.
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG) << c.what;
  }
  Ref<qDSSelection> s = NewSelection(server, Usual(1), server, Usual(1));
  EXPECT_EQ(IVarPut(Usual(s), kStatus, Usual(-1)).AsLong(), -1);
  EXPECT_EQ(s->Status(), -1);
  s->Destruct();
}

TEST_F(SelectionObjectTest, DestructEmptiesAndMayRunTwice) {
  Ref<qDSSelection> s = Make(FakeServer(child), FakeServer(parent));
  s->Update(Usual(), Usual());
  EXPECT_TRUE(s->AxitRegistered());
  // The first call goes through the late-bound method and the second, below, through C++. The
  // second must cope with members that are already empty.
  Send(Usual(s), Symbol("Destruct"), Args());
  EXPECT_FALSE(s->AxitRegistered());
  for (const Usual* member : {&s->oServer, &s->bCurrentValueBlock, &s->uCurrentValue, &s->oSelectionServer,
                              &s->bSelectionValueBlock, &s->uSelectionValue})
    EXPECT_TRUE(IsEmpty(*member));
  s->Destruct();
  EXPECT_TRUE(IsEmpty(s->oServer));
  EXPECT_TRUE(IsInstanceOfUsual(Usual(s), Symbol("QDSSELECTION")));
  // Created late-bound like any host class.
  std::array<Usual, 4> args{FakeServer(child), Usual(1), FakeServer(parent), Usual(1)};
  const Usual made = CreateInstance(Symbol("qDSSelection"), Args(args.data(), 4));
  // Both keys are the plain value 1 and the fake server reports neither flag, so the status is 0.
  EXPECT_EQ(SendWith(made, Symbol("Update"), true, true).AsLong(), 0);
  Send(made, Symbol("Destruct"), Args());
}

// A server over a work area: an alias and a driver name.
class AreaServer : public Object {
 public:
  // The alias and driver name are set after construction but must be in place before the selection
  // is made, since the tests check its areas and flags without an Update in between.
  AreaServer() : Object(ClassInfo()) {}
  Usual alias;
  Usual rdd = Usual("DBFNTX");
  static const ClassDescriptor& ClassInfo() {
    // The class descriptor is built on the first call and kept for the whole run, so the reference
    // returned stays valid.
    static ClassDescriptor* cls = [] {
      auto* c = new ClassDescriptor("TestAreaServer", &ObjectClass(), nullptr);
      c->Access("AliasSym", [](Object& o, Args) { return static_cast<AreaServer&>(o).alias; });
      c->Access("RddName", [](Object& o, Args) { return static_cast<AreaServer&>(o).rdd; });
      return c;
    }();
    return *cls;
  }
};

// Supplies the raw end flags of a work area, taking the place that Info(26) and Info(27) have for
// the fake servers.
struct FakeCursor : WorkAreaCursor {
  bool eof = false, bof = false;
  bool Eof() override { return eof; }
  bool Bof() override { return bof; }
};

TEST_F(SelectionObjectTest, WorkAreaServersAreEvaluatedInTheirArea) {
  auto cursor = std::make_shared<FakeCursor>();
  OpenWorkArea(5, Symbol("ORD"), "DBFNTX", cursor);
  OpenWorkArea(2, Symbol("CUS"), "DBFNTX");
  // Area 1 belongs to neither server, so a selection that failed to switch areas, or to switch
  // back, would be noticed.
  VODBSetSelect(1);
  auto orders = MakeRef<AreaServer>();
  orders->alias = Usual(Symbol("ORD"));
  auto customers = MakeRef<AreaServer>();
  // One alias is a symbol and the other a lower-case string for the area CUS; both must be found.
  customers->alias = Usual("cus");
  Ref<qDSSelection> s = Make(Usual(orders), Usual(customers));
  EXPECT_EQ(s->nServerArea, 5);
  EXPECT_EQ(s->nSelectionArea, 2);
  EXPECT_EQ(VODBGetSelect(), 1u) << "finding the areas selects nothing for good";
  struct Case {
    bool eof, bof;
    const char* current;
    int status;
  };
  parent->key = Usual("K");
  for (const Case& c : std::vector<Case>{{false, false, "K", 0}, {false, true, "K", -1}, {true, false, "K", 1},
                                         {false, false, "X", -2}}) {
    cursor->eof = c.eof;
    cursor->bof = c.bof;
    child->key = Usual(c.current);
    EXPECT_EQ(s->Update(Usual(), Usual()), c.status);
    EXPECT_EQ(child->areaSeen, 5u);
    EXPECT_EQ(parent->areaSeen, 2u);
    EXPECT_EQ(VODBGetSelect(), 1u) << "the previous area is selected again";
  }
  // An alias no area carries: the server is read like an array server.
  auto stray = MakeRef<AreaServer>();
  stray->alias = Usual("NOWHERE");
  Ref<qDSSelection> t = Make(Usual(stray), Usual(customers));
  EXPECT_EQ(t->nServerArea, 0);
  s->Destruct();
  t->Destruct();
}

TEST_F(SelectionObjectTest, SomeDriversGetTheFullStopAsDecimalSeparator) {
  struct Case {
    const char* rdd;
    bool switched;
  };
  // The driver name must match in case, as "axdbfntx" is not switched, and the beginning "AXDBF"
  // alone is not enough.
  const std::vector<Case> cases = {{"AXDBFNTX", true}, {"AXDBFCDX", true}, {"ADSADT", true},
                                   {"DBFCDX", false},  {"axdbfntx", false}, {"AXDBF", false}};
  OpenWorkArea(3, Symbol("T"));
  for (const Case& c : cases) {
    auto server = MakeRef<AreaServer>();
    server->alias = Usual(Symbol("T"));
    server->rdd = Usual(c.rdd);
    Ref<qDSSelection> s = Make(Usual(server), FakeServer(parent));
    EXPECT_EQ((s->nSelectionFlags & 1) != 0, c.switched) << c.rdd;
    // Starting from a comma makes the switch visible: the key blocks see a full stop for the
    // listed drivers and a comma otherwise.
    SetDecimalSep(',');
    s->Update(Usual(), Usual());
    EXPECT_EQ(child->decimalSepSeen, c.switched ? '.' : ',') << c.rdd;
    // The parent is a fake server without a driver name, yet its key block sees the same
    // separator. The child's driver decides for both sides.
    EXPECT_EQ(parent->decimalSepSeen, c.switched ? '.' : ',') << c.rdd;
    EXPECT_EQ(SetDecimalSep(), ',') << c.rdd << ": restored";
    s->Destruct();
  }
  // Restored when a block raises, and the area selected again.
  auto server = MakeRef<AreaServer>();
  server->alias = Usual(Symbol("T"));
  server->rdd = Usual("ADSADT");
  // The block compiles, and its division raises when Update evaluates it. That happens inside area
  // 3 with the separator switched, so both have to be restored on the error path.
  Ref<qDSSelection> s = NewSelection(Usual(server), Evaluate("{|s| 1 / NIL}"), FakeServer(parent), KeyOf(parent));
  SetDecimalSep(',');
  VODBSetSelect(1);
  EXPECT_TRUE(RaisedBy([&] { s->Update(Usual(), Usual()); }));
  EXPECT_EQ(SetDecimalSep(), ',');
  EXPECT_EQ(VODBGetSelect(), 1u);
  s->Destruct();
}

// ---- qdbRestoreSelect ----

TEST_F(SelectionObjectTest, RestoreSelectSelectsTheRememberedArea) {
  OpenWorkArea(1, Symbol("ONE"));
  OpenWorkArea(2, Symbol("TWO"));
  struct Case {
    const char* what;
    std::function<Usual()> call;
    int answer;
    uint32_t selected;
  };
  // Areas 1 and 2 are open, so asking for 0 picks 3. Areas 7 and 9 can be selected although
  // nothing is open in them.
  const std::vector<Case> cases = {
      {"C++", [] { return Usual(static_cast<int>(qdbRestoreSelect(7))); }, 7, 7},
      {"C++ 0: the lowest free area", [] { return Usual(static_cast<int>(qdbRestoreSelect(0))); }, 3, 3},
      {"function", [] { return Evaluate("qdbRestoreSelect(2)"); }, 2, 2},
      {"function with a FLOAT", [] { return Evaluate("qdbRestoreSelect(9.0)"); }, 9, 9},
  };
  for (const Case& c : cases) {
    VODBSetSelect(1);
    EXPECT_EQ(c.call().AsLong(), c.answer) << c.what;
    EXPECT_EQ(VODBGetSelect(), c.selected) << c.what;
  }
  // A text, a negative number and a number that is too large raise an error, and the area selected
  // before the call must still be selected.
  for (const char* text : {"qdbRestoreSelect('TWO')", "qdbRestoreSelect(-1)", "qdbRestoreSelect(100000)"}) {
    VODBSetSelect(1);
    Ref<Error> e = RaisedBy([&] { Evaluate(text); });
    ASSERT_TRUE(e) << text;
    EXPECT_EQ(VODBGetSelect(), 1u) << text;
  }
  // The scope form: selected inside, restored on the way out.
  VODBSetSelect(1);
  {
    SelectedArea area(2);
    EXPECT_EQ(VODBGetSelect(), 2u);
  }
  EXPECT_EQ(VODBGetSelect(), 1u);
}

}  // namespace
}  // namespace qds
