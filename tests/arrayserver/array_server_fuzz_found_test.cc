// Faults that fuzz_array_server (tests/fuzz) found, one reproducer each. Bad
// input must end in a host error or a FALSE with the error recorded: never a
// crash, undefined behaviour, a leak or a hang. The tests on undefined
// behaviour fail in a build with -DQDS_SANITIZE=ON (clang).
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::AsErrorObject;
using testing::StandardData;

class ArrayServerBadInputTest : public ArrayServerTest {
 protected:
  // Runs `call` (answering a LOGIC) and tells whether it was refused: it
  // raised a host error, or answered FALSE with the error recorded on
  // `server` when `recorded` is set.
  template <class F>
  static bool Refused(const Ref<qArrayServer>& server, F&& call, bool recorded) {
    bool result = true;
    Usual recovered;
    if (!Recover([&] { result = call(); }, &recovered)) return AsErrorObject(recovered) != nullptr;
    return !result && (!recorded || server->lErrorFlag);
  }
};

// A server answers Eval, so the runtime takes it for a block: given as the
// block of its own Eval, every evaluation sends Eval to the server again.
TEST_F(ArrayServerBadInputTest, EvalWithTheServerItselfAsBlockIsRefused) {
  Ref<qArrayServer> s = Make(StandardData(3));
  EXPECT_TRUE(Refused(s, [&] { return s->EvalRecords(Usual(s), Usual(), Usual(), Usual()); }, false));
  EXPECT_TRUE(s->GoTop());
  s->Destruct();
}

// A server given as its own filter evaluates itself at every record, and
// each level recovers from the error of the level below: without the
// recursion unwinding at once, moving took time exponential in its depth.
// The filter cannot be evaluated: the moves fail with the error recorded.
TEST_F(ArrayServerBadInputTest, AServerAsItsOwnFilterEndsTheMove) {
  Ref<qArrayServer> s = Make(StandardData(6));
  const Usual filter(s);
  EXPECT_FALSE(s->SetFilter(Args(&filter, 1)));
  EXPECT_TRUE(s->lErrorFlag);
  EXPECT_FALSE(s->GoTop());
  EXPECT_FALSE(s->Skip(Usual(1)));
  s->ClearFilter();
  EXPECT_TRUE(s->GoTop());
  EXPECT_EQ(s->RecNo(), 1);
  s->Destruct();
}

// A relation whose child is the parent itself, or a parent of it, makes
// every notice and consent request travel round the cycle for ever.
TEST_F(ArrayServerBadInputTest, SetRelationThatClosesACycleIsRefused) {
  Ref<qArrayServer> a = Make(StandardData(3));
  Ref<qArrayServer> b = Make(StandardData(3));
  EXPECT_TRUE(Refused(a, [&] { return a->SetRelation(Usual(a), Usual(), Usual("Name"), Usual(), Usual()); }, false));
  ASSERT_TRUE(a->SetRelation(Usual(b), Usual(), Usual("Name"), Usual(), Usual()));
  EXPECT_TRUE(Refused(b, [&] { return b->SetRelation(Usual(a), Usual(), Usual("Name"), Usual(), Usual()); }, false));
  EXPECT_TRUE(a->Skip(Usual(1)));
  a->Destruct();
  b->Destruct();
}

// A server registered as its own client, or as a client of a server that is
// its own client in turn, is asked and told of its own notices: every
// Notify sends Notify round the cycle again.
TEST_F(ArrayServerBadInputTest, ServersRegisteredAsClientsInACycleCanStillMove) {
  Ref<qArrayServer> a = Make(StandardData(3));
  Ref<qArrayServer> b = Make(StandardData(3));
  Usual recovered;
  Recover([&] { a->RegisterClient(Usual(a)); }, &recovered);
  EXPECT_TRUE(a->GoTop());
  a->UnRegisterClient(Usual(a));
  Recover([&] { a->RegisterClient(Usual(b)); }, &recovered);
  Recover([&] { b->RegisterClient(Usual(a)); }, &recovered);
  EXPECT_TRUE(a->Skip(Usual(1)));
  EXPECT_EQ(a->RecNo(), 2);
  a->UnRegisterClient(Usual(b));
  b->UnRegisterClient(Usual(a));
  a->Destruct();
  b->Destruct();
}

// A parent passes its notices to its children, a server to its clients: a
// cycle made of both (a parent registered as a client of its child, or a
// server related as the child of its own client) asked and told round it
// for ever, until the stack ran out. Both ways of closing it are refused.
TEST_F(ArrayServerBadInputTest, CyclesOfRelationsAndClientsAreRefused) {
  for (bool selective : {false, true}) {
    SCOPED_TRACE(selective ? "selective relation" : "relation");
    Ref<qArrayServer> parent = Make(StandardData(3));
    Ref<qArrayServer> child = Make(StandardData(3));
    Ref<qArrayServer> grandchild = Make(StandardData(3));
    ASSERT_TRUE(parent->SetRelation(Usual(child), Usual(), Usual("Name"), Usual(), Usual(selective)));
    ASSERT_TRUE(child->SetRelation(Usual(grandchild), Usual(), Usual("Name"), Usual(), Usual()));
    EXPECT_FALSE(child->RegisterClient(Usual(parent)));
    EXPECT_FALSE(grandchild->RegisterClient(Usual(parent)));
    EXPECT_TRUE(parent->RegisterClient(Usual(grandchild))) << "no cycle: the grandchild tells its notices to nobody";
    EXPECT_TRUE(parent->GoTop());
    EXPECT_TRUE(parent->Skip(Usual(1)));
    EXPECT_EQ(parent->RecNo(), 2);
    parent->UnRegisterClient(Usual(grandchild));
    // The other way round: a client's notices reach the server to be related.
    Ref<qArrayServer> other = Make(StandardData(3));
    ASSERT_TRUE(other->RegisterClient(Usual(parent)));
    const auto relateOther = [&] {
      return grandchild->SetRelation(Usual(other), Usual(), Usual("Name"), Usual(), Usual());
    };
    EXPECT_TRUE(Refused(grandchild, relateOther, false));
    EXPECT_TRUE(other->Skip(Usual(1)));
    other->UnRegisterClient(Usual(parent));
    for (const Ref<qArrayServer>& s : {parent, child, grandchild, other}) s->Destruct();
  }
}

// The filter arguments are the one member Destruct keeps: a server passed
// among them holds itself and is never freed.
TEST_F(ArrayServerBadInputTest, DestructReleasesAServerGivenAsFilterArgument) {
  Ref<qArrayServer> s = Make(StandardData(3));
  {
    const std::vector<Usual> args{Usual("Qty > 1"), Usual(), Usual(s)};
    ASSERT_TRUE(s->SetFilter(Args(args)));
  }
  s->Destruct();
  EXPECT_EQ(s->RefCount(), 1u) << "only this test should still hold the server";
}

// Notify converts its code to a LONG without a range check: a FLOAT code
// beyond the LONG range is undefined behaviour, alone and with a client.
TEST_F(ArrayServerBadInputTest, NotifyWithACodeBeyondTheLongRangeIsAnUnknownCode) {
  Ref<qArrayServer> s = Make(StandardData(3));
  const double codes[] = {4294967298.0, 1e300, HUGE_VAL, std::numeric_limits<double>::quiet_NaN()};
  for (bool withClient : {false, true}) {
    if (withClient) Watch(s, "client");
    for (double code : codes) {
      const Usual argument(code);
      EXPECT_TRUE(s->Notify(Args(&argument, 1)).IsNil()) << code << (withClient ? " with a client" : " alone");
    }
  }
  s->Destruct();
}

// Skip adds its count to the key position in 64 bits: the largest count
// overflows, and the position read next lies outside the key list.
TEST_F(ArrayServerBadInputTest, SkipWithTheLargestCountInAnOrderGoesToEndOfFile) {
  Ref<qArrayServer> s = Make(StandardData(3));
  ASSERT_TRUE(s->CreateOrder(Usual("Qty"), Usual(), Usual(), Usual(), Usual(), Usual()));
  ASSERT_TRUE(s->GoTop());
  EXPECT_TRUE(s->Skip(Usual(1e300)));
  EXPECT_TRUE(s->EoF());
  s->Destruct();
}

// The record loop counts a NEXT scope down by one per record without a lower
// bound: the smallest count overflows at the first record.
TEST_F(ArrayServerBadInputTest, EvalWithTheSmallestNextCountEnds) {
  Ref<qArrayServer> s = Make(StandardData(3));
  EXPECT_TRUE(s->EvalRecords(MakeBlock([](Args) { return Usual(); }), Usual(), Usual(), Usual(-HUGE_VAL)));
  s->Destruct();
}

// OrderKeyAdd takes any record number, so a key may name a record beyond the
// table. GoBottom lands on it; a filter that refuses it sends Skip(-1),
// which takes a record beyond the table for end of file and calls GoBottom
// again, for ever.
TEST_F(ArrayServerBadInputTest, GoBottomWithAKeyOfARecordBeyondTheTableEnds) {
  Ref<qArrayServer> s = Make(StandardData(3));
  ASSERT_TRUE(s->CreateOrder(Usual("Name"), Usual(), Usual(), Usual(), Usual(), Usual()));
  const Usual add[] = {Usual(1), Usual("zz"), Usual(99)};
  Usual recovered;
  Recover([&] { s->OrderKeyAdd(Args(add, 3)); }, &recovered);
  const Usual filter(".F.");
  ASSERT_TRUE(s->SetFilter(Args(&filter, 1)));
  EXPECT_TRUE(s->GoBottom());
  EXPECT_TRUE(s->EoF());
  s->Destruct();
}

// A bottom scope of another type than the keys makes every Skip forward fail
// with a comparison error, without moving; Eval's record loop then never
// reaches end of file. The block ends the loop after 1000 records.
TEST_F(ArrayServerBadInputTest, EvalOverAnOrderWhoseScopeCannotBeComparedEnds) {
  Ref<qArrayServer> s = Make(StandardData(3));
  ASSERT_TRUE(s->CreateOrder(Usual("Qty"), Usual(), Usual(), Usual(), Usual(), Usual()));
  s->SetOrderBottomScope(Usual("x"));
  int evaluations = 0;
  const Usual block = MakeBlock([&evaluations](Args) { return Usual(++evaluations < 1000); });
  s->EvalRecords(block, Usual(), Usual(), Usual());
  EXPECT_LE(evaluations, 3);
  s->Destruct();
}

// A selective child steps back one record per step of the count; on an
// empty table the status never reaches the beginning, so Skip(-n) runs all
// n steps, each evaluating the key: Skip(-2147483648) takes hours.
TEST_F(ArrayServerBadInputTest, SkipBackOnAnEmptySelectiveChildStopsAtOnce) {
  Ref<qArrayServer> parent = Make(StandardData(3));
  Ref<qArrayServer> child = Make(Arr({}));
  int evaluations = 0;
  const Usual key = MakeBlock([&evaluations](Args a) {
    ++evaluations;
    return static_cast<qArrayServer*>(a[0].AsObject())->FieldGet(Usual("Name"));
  });
  ASSERT_TRUE(child->CreateOrder(key, Usual(), Usual(), Usual(), Usual(), Usual()));
  ASSERT_TRUE(parent->SetSelectiveRelation(Usual(child), Usual(), Usual("Name"), Usual()));
  evaluations = 0;
  EXPECT_TRUE(child->Skip(Usual(-100000)));
  EXPECT_LT(evaluations, 100);
  parent->Destruct();
  child->Destruct();
}

// A server as its own filter, with a relation child and a first filter
// argument that is no block (the FOR condition of the Eval that the filter
// becomes): after the nesting error every level went on at its next record,
// and the move took time exponential in the depth from two records on.
TEST_F(ArrayServerBadInputTest, AServerAsItsOwnFilterWithARelationEndsTheMove) {
  Ref<qArrayServer> parent = Make(StandardData(2));
  Ref<qArrayServer> child = Make(StandardData(2));
  ASSERT_TRUE(parent->SetRelation(Usual(child), Usual(), Usual("Qty"), Usual(), Usual()));
  const std::vector<Usual> args{Usual(), Usual(parent), Usual(5)};
  parent->SetFilter(Args(args));
  parent->ClearFilter();
  EXPECT_TRUE(parent->GoTop());
  EXPECT_EQ(parent->RecNo(), 1);
  parent->Destruct();
  child->Destruct();
}

// Two servers as each other's blocks: a Locate of the child evaluates the
// parent at every record, whose Eval evaluates the child at every record of
// its own, and so on. Each record of the outermost loop went down to the
// nesting limit again, and every level below went on at its next records.
TEST_F(ArrayServerBadInputTest, ServersEvaluatingEachOtherEndTheLocate) {
  Ref<qArrayServer> parent = Make(StandardData(6));
  Ref<qArrayServer> child = Make(StandardData(6));
  ASSERT_TRUE(child->CreateOrder(Usual("Name"), Usual(), Usual(), Usual(), Usual(), Usual()));
  ASSERT_TRUE(parent->SetRelation(Usual(child), Usual("Name"), Usual(), Usual(), Usual()));
  ASSERT_TRUE(child->GoTop());
  ASSERT_TRUE(parent->GoTop());
  child->Locate(Usual(parent), Usual(), Usual());
  EXPECT_TRUE(parent->GoTop());
  parent->Destruct();
  child->Destruct();
}

}  // namespace
}  // namespace qds
