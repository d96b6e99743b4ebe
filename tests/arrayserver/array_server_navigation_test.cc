/*
 * Checks how an array-backed server moves its record pointer and what it reports afterwards. Tests
 * build a server over generated rows, flag or filter records through the fixture's helpers, make a
 * move, then compare record number, BoF and EoF. The position one past the last record counts as
 * end of file. Public moves such as GoTop and Skip are also checked for consent, commit of the
 * edited row and notification, with a recorder listing the codes that clients received in order.
 */
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::StandardData;
using testing::Veto;

class ArrayServerNavigationTest : public ArrayServerTest {
 protected:
  // Flags records (1-based) as deleted.
  static void Delete(const Ref<qArrayServer>& s, std::initializer_list<int> records) {
    // Writes the flag directly, so no server method runs, the pointer stays put and nobody is
    // notified. Record 0 is not allowed: it would wrap to a huge index.
    for (int r : records) s->aDeleted[static_cast<size_t>(r - 1)] = 1;
  }
  // A filter that lets only the listed records pass.
  static Usual Only(std::initializer_list<int> records) {
    // The block outlives this call while the storage behind an initializer_list does not, so the
    // numbers are copied into a vector that the block owns.
    std::vector<int> keep(records);
    return MakeBlock([keep](Args a) -> Usual {
      // The server passes itself as the first block argument, so one filter works for whichever
      // server runs it.
      auto* s = static_cast<qArrayServer*>(a[0].AsObject());
      for (int r : keep)
        if (s->RecNo() == r) return Usual(true);
      // An empty list ends up here for every record, which is how a test hides the whole table.
      return Usual(false);
    });
  }
  struct Position {
    int recNo;
    bool bof, eof;
  };
  static void ExpectAt(const Ref<qArrayServer>& s, Position p) {
    EXPECT_EQ(s->RecNo(), p.recNo);
    EXPECT_EQ(s->BoF(), p.bof);
    EXPECT_EQ(s->EoF(), p.eof);
  }
};

// With no records the end-of-file position is 0 + 1 = 1, and both flags are set. The moves still
// answer TRUE, since finding nothing is not a failure.
TEST_F(ArrayServerNavigationTest, GoTopOnAnEmptyTable) {
  Ref<qArrayServer> s = Make(Arr({}));
  EXPECT_TRUE(s->GoTop());
  ExpectAt(s, {1, true, true});
  EXPECT_TRUE(s->dd_GoBottom());
  ExpectAt(s, {1, true, true});
}

TEST_F(ArrayServerNavigationTest, DeletedRecordsFollowTheScope) {
  // Scope 0 follows the global deleted setting, 1 shows deleted records and 2 hides them whatever
  // that setting is; -1 hides them as well. With records 1 and 2 of 4 deleted, the top is record 1
  // when they show and record 3 when they are hidden.
  const struct {
    int scope;
    bool setDeleted;
    int top;
  } cases[] = {{0, false, 1}, {0, true, 3}, {1, true, 1}, {2, false, 3}, {-1, false, 3}};
  for (const auto& c : cases) {
    SetDeleted(c.setDeleted);
    Ref<qArrayServer> s = Make(StandardData(4), Usual(c.scope));
    Delete(s, {1, 2});
    EXPECT_TRUE(s->GoTop());
    EXPECT_EQ(s->RecNo(), c.top) << c.scope << c.setDeleted;
    EXPECT_EQ(s->IsDeletedInScope(), c.top == 1);
  }
}

TEST_F(ArrayServerNavigationTest, AllRecordsHidden) {
  Ref<qArrayServer> s = Make(StandardData(3), Usual(2));
  Delete(s, {1, 2, 3});
  EXPECT_TRUE(s->GoTop());
  // GoTop runs off the end to 3 + 1 = 4 and sets EoF alone, whereas GoBottom on the same table
  // sets both flags.
  ExpectAt(s, {4, false, true});
  EXPECT_TRUE(s->dd_GoBottom());
  EXPECT_TRUE(s->BoF());
  EXPECT_TRUE(s->EoF());
}

TEST_F(ArrayServerNavigationTest, GoTopHonoursTheFilterAndPassesItsArguments) {
  Ref<qArrayServer> s = Make(StandardData(5));
  std::vector<uint32_t> pcounts;
  Usual seenArgs;
  // The block captures locals by reference, so it may run only while this test is active.
  s->uFilterBlock = MakeBlock([&](Args a) -> Usual {
    pcounts.push_back(a.PCount());
    // Argument 0 is the server, so items[1] holds the second filter argument and items[4] the
    // fifth.
    seenArgs = Arr({a[1], a[2], a[3], a[4], a[5]});
    return Usual(static_cast<qArrayServer*>(a[0].AsObject())->FieldGet(Usual("qty")).AsLong() >= 3);
  });
  // The NIL in the middle keeps its place and is counted: the server plus five arguments gives a
  // PCount of 6. Records 1, 2 and 3 are tested before one passes, hence three calls.
  s->aFilterArgs = NewArray({Usual(1), Usual("two"), Usual(), Usual(4), Usual(5)});
  EXPECT_TRUE(s->GoTop());
  ExpectAt(s, {3, false, false});
  EXPECT_EQ(pcounts, (std::vector<uint32_t>{6, 6, 6}));
  EXPECT_EQ(seenArgs.AsArray()->items[1].AsString(), "two");
  EXPECT_EQ(seenArgs.AsArray()->items[4].AsLong(), 5);
}

TEST_F(ArrayServerNavigationTest, GoTopAsksCommitsAndNotifies) {
  Usual data = StandardData(3);
  Ref<qArrayServer> s = Make(data);
  s->dd_GoTo(Usual(2));
  s->FieldPut(Usual(1), Usual("B"));
  // Watching starts after the edit, so the codes compared below come from GoTop alone.
  Watch(s, "c");
  EXPECT_TRUE(s->GoTop());
  // The row array is shared with the server, so the committed edit of record 2 shows up in the
  // test's own data.
  EXPECT_EQ(data.AsArray()->items[1].AsArray()->items[0].AsString(), "B");
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyGoTop}));
  EXPECT_EQ(s->RecNo(), 1);
}

TEST_F(ArrayServerNavigationTest, AVetoedGoTopNeitherMovesNorCommits) {
  Usual data = StandardData(3);
  Ref<qArrayServer> s = Make(data);
  s->dd_GoTo(Usual(2));
  s->FieldPut(Usual(1), Usual("B"));
  Watch(s, "c", Veto);
  EXPECT_FALSE(s->GoTop());
  EXPECT_EQ(s->RecNo(), 2);
  // The refusal comes before the commit: the edit stays pending in the buffer and the row still
  // holds its old name.
  EXPECT_TRUE(s->lBufferChanged);
  EXPECT_EQ(data.AsArray()->items[1].AsArray()->items[0].AsString(), "N2");
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove}));
  // The late-bound call must give the same refusal. It follows the comparison of codes because it
  // asks for consent again.
  EXPECT_FALSE(SendWith(Usual(s), Symbol("GoTop")).AsLogic());
}

TEST_F(ArrayServerNavigationTest, SkipForwardAndBackward) {
  const int n = 6;
  struct Step {
    int from;  // record to start on (n + 1: end of file)
    int count;
    int recNo;
    bool bof, eof;
  };
  // Moves are clipped at both ends. From record 5, skipping 3 stops at 7, the end-of-file
  // position; from there, skipping -3 counts 6, 5, 4.
  const Step steps[] = {
      {n - 1, 3, n + 1, false, true},  // past the end
      {1, -1, 1, true, false},         // before the first record
      {n + 1, -1, n, false, false},    // back from end of file
      {n + 1, -3, n - 2, false, false}, {2, 2, 4, false, false},        {4, -2, 2, false, false},
      {n, 0, n, false, false},          {n + 1, 0, n + 1, false, true},  // end of file stays
  };
  for (const Step& st : steps) {
    // A new server for each step keeps BoF and EoF of one move from leaking into the next.
    Ref<qArrayServer> s = Make(StandardData(n));
    s->dd_GoTo(Usual(st.from));
    EXPECT_TRUE(s->dd_Skip(Usual(st.count)));
    ExpectAt(s, {st.recNo, st.bof, st.eof});
  }
}

TEST_F(ArrayServerNavigationTest, SkipPassesOverHiddenRecords) {
  const int n = 7;
  struct Step {
    int from, count, recNo;
    bool bof, eof;
  };
  // Records 2 and 6 deleted and hidden, record 4 rejected by the filter.
  const Step steps[] = {
      {1, 1, 3, false, false},  {1, 2, 5, false, false},  {5, 1, 7, false, false}, {7, 1, n + 1, false, true},
      {7, -1, 5, false, false}, {3, -1, 1, false, false}, {3, -2, 1, true, false}, {n + 1, -1, 7, false, false},
      {2, 0, 3, false, false},  {4, 0, 5, false, false},  {6, 0, 7, false, false},
  };
  for (const Step& st : steps) {
    Ref<qArrayServer> s = Make(StandardData(n), Usual(2));
    Delete(s, {2, 6});
    s->uFilterBlock = Only({1, 2, 3, 5, 6, 7});
    // GoTo does not test visibility, so a step can start on hidden record 2, 4 or 6.
    s->dd_GoTo(Usual(st.from));
    // Visible are 1, 3, 5 and 7, and hidden records do not use up the count: 1 skipped by 2 gives
    // 5. From 3, skipping -2 reaches 1, finds nothing before it and sets BoF. A skip of 0 from a
    // hidden record slides forward, as from 4 to 5.
    s->dd_Skip(Usual(st.count));
    ExpectAt(s, {st.recNo, st.bof, st.eof});
  }
}

TEST_F(ArrayServerNavigationTest, SkipOnEmptyAndAllHiddenTables) {
  Ref<qArrayServer> empty = Make(Arr({}));
  // Skipping 0 on an empty table reports end of file alone; a backward skip adds BoF.
  empty->dd_Skip(Usual(0));
  EXPECT_TRUE(empty->EoF());
  EXPECT_FALSE(empty->BoF());
  empty->dd_Skip(Usual(-1));
  EXPECT_TRUE(empty->EoF());
  EXPECT_TRUE(empty->BoF());

  Ref<qArrayServer> hidden = Make(StandardData(3));
  hidden->uFilterBlock = Only({});
  hidden->dd_GoTo(Usual(2));
  hidden->dd_Skip(Usual(-1));
  EXPECT_TRUE(hidden->BoF());
  EXPECT_TRUE(hidden->EoF());
}

TEST_F(ArrayServerNavigationTest, GoToAnyRecordNumber) {
  // Zero, negative and NIL targets land on record 1 with BoF, and 9 of 5 lands on 6 with EoF. Such
  // clipped moves answer FALSE although the pointer has moved.
  const struct {
    Usual target;
    bool result;
    int recNo;
    bool bof, eof;
  } cases[] = {
      {Usual(3), true, 3, false, false}, {Usual(0), false, 1, true, false}, {Usual(-4), false, 1, true, false},
      {Usual(9), false, 6, false, true}, {Usual(5), true, 5, false, false}, {Usual(), false, 1, true, false},
  };
  for (const auto& c : cases) {
    Ref<qArrayServer> s = Make(StandardData(5));
    EXPECT_EQ(s->dd_GoTo(c.target), c.result);
    ExpectAt(s, {c.recNo, c.bof, c.eof});
  }
  Ref<qArrayServer> s = Make(StandardData(2), Usual(2));
  Delete(s, {2});
  EXPECT_TRUE(s->dd_GoTo(Usual(2)));  // no visibility test
  EXPECT_TRUE(s->Deleted());
}

TEST_F(ArrayServerNavigationTest, DeletedIsFalseAtEndOfFile) {
  Ref<qArrayServer> s = Make(StandardData(2), Usual(1));
  Delete(s, {1, 2});
  s->GoTop();
  EXPECT_TRUE(s->Deleted());
  // Both records are deleted, but position 3 lies past them and has no record to report on.
  s->dd_GoTo(Usual(3));
  EXPECT_FALSE(s->Deleted());
}

TEST_F(ArrayServerNavigationTest, ChangingTheDeletedScopeNotifiesButDoesNotMove) {
  Ref<qArrayServer> s = Make(StandardData(3));
  Delete(s, {1});
  Watch(s, "c");
  Usual server(s);
  IVarPut(server, Symbol("DeletedScope"), Usual(2));
  // Record 1 is hidden by the new scope, yet the pointer rests on it until the next move, when
  // GoTop finds record 2.
  EXPECT_EQ(s->RecNo(), 1);
  EXPECT_EQ(IVarGet(server, Symbol("DeletedScope")).AsLong(), 2);
  IVarPut(server, Symbol("DeletedScope"), Usual(2));  // unchanged: no notification
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyFileChange}));
  s->GoTop();
  EXPECT_EQ(s->RecNo(), 2);
}

// A server nobody listens to moves without asking or telling anyone and,
// when nothing in the move can raise, without a recover region; the move
// must still be the guarded one: it commits, clears the error flag, and an
// error raised by the order's scope is still caught, recorded and answered
// with FALSE. The same moves with a listening client give the same result.
TEST_F(ArrayServerNavigationTest, AMoveOfAServerNobodyListensToIsStillGuarded) {
  for (const bool listened : {false, true}) {
    Usual data = StandardData(5);
    Ref<qArrayServer> s = Make(data);
    if (listened) Watch(s, "c");
    s->dd_GoTo(Usual(2));
    s->FieldPut(Usual(1), Usual("X"));
    // Set beforehand so that the check after Skip proves the move cleared it.
    s->lErrorFlag = true;
    recorder->calls.clear();
    EXPECT_TRUE(s->Skip(Usual(2))) << listened;
    if (listened) {
      EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyRecordChange}));
    }
    EXPECT_EQ(s->RecNo(), 4) << listened;
    EXPECT_FALSE(s->lErrorFlag) << listened;
    EXPECT_EQ(data.AsArray()->items[1].AsArray()->items[0].AsString(), "X") << listened;
    ASSERT_TRUE(s->CreateOrder(Usual("Server:Qty"), Usual(), Usual(), Usual(), Usual(), Usual()));
    s->GoTop();
    // The order's key is a number, so giving it a text here makes a later comparison raise. The
    // temporary array lives until the end of this statement, long enough for the call.
    s->OrderInfo(Args(std::array<Usual, 4>{Usual(40), Usual(), Usual(), Usual("a text")}.data(), 4));
    s->dd_GoTo(Usual(1));
    recorder->calls.clear();
    EXPECT_FALSE(s->Skip(Usual(1))) << "a number compared with a text raises; " << listened;
    EXPECT_TRUE(s->lErrorFlag) << listened;
    if (listened) {
      // Consent was asked before the error arose, and a failed move sends no record change.
      EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove}));
    }
  }
}

// The same workers reached by symbol, as a late-bound caller would: 3, then back one to 2, then
// bottom 4.
TEST_F(ArrayServerNavigationTest, LateBoundWorkersAndStatus) {
  Usual s(Make(StandardData(4)));
  EXPECT_TRUE(SendWith(s, Symbol("__GoTo"), 3).AsLogic());
  EXPECT_EQ(IVarGet(s, Symbol("RecNo")).AsLong(), 3);
  EXPECT_TRUE(SendWith(s, Symbol("__Skip"), -1).AsLogic());
  EXPECT_EQ(IVarGet(s, Symbol("RecNo")).AsLong(), 2);
  EXPECT_TRUE(Send(s, Symbol("__GoBottom"), Args()).AsLogic());
  EXPECT_EQ(IVarGet(s, Symbol("RecNo")).AsLong(), 4);
  EXPECT_TRUE(Send(s, Symbol("__GoTop"), Args()).AsLogic());
  EXPECT_EQ(IVarGet(s, Symbol("LastRec")).AsLong(), 4);
  EXPECT_FALSE(IVarGet(s, Symbol("BoF")).AsLogic());
  EXPECT_FALSE(IVarGet(s, Symbol("EoF")).AsLogic());
  EXPECT_TRUE(Send(s, Symbol("IsDeletedInScope"), Args()).AsLogic());
}

}  // namespace
}  // namespace qds
