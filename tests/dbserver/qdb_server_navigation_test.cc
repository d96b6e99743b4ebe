// qDBServer: moves and counts through the record filter's virtual table in
// both modes, with deleted records, the host's filter, numbers beyond the
// table, and after the list or the table changes.
#include <gtest/gtest.h>

#include "dbserver/qdb_server.h"
#include "host/runtime/settings.h"
#include "tests/dbserver/qdb_server_test_support.h"

namespace qds {
namespace {

using testing::kRecords;
using testing::MakeClient;
using testing::QdbServerTest;
using testing::Veto;
using testing::VirtualTable;
using testing::WalkBackward;
using testing::WalkForward;

// The vector is taken by value, so the caller's list keeps its order for later checks.
std::vector<int> Reversed(std::vector<int> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// The cases are filled in by position, so the order of these fields matters. The label what serves
// both as failure text and as the source of the test's name.
struct WalkCase {
  const char* what;
  std::vector<int> list;
  uint32_t flags;
  int mode;
  // These records are marked deleted in the table; whether they are hidden depends on setDeleted,
  // so both combinations can be tested.
  std::vector<int> deleted;
  bool setDeleted;
  bool hostFilter;  // the host keeps only odd N
};

class WalkTest : public QdbServerTest, public ::testing::WithParamInterface<WalkCase> {};

// Every figure the caller reads agrees with the model of the virtual table.
TEST_P(WalkTest, FiguresAgreeWithTheVirtualTable) {
  const WalkCase& c = GetParam();
  // Set in both directions, so a case does not depend on the setting an earlier one left.
  SetDeleted(c.setDeleted);
  Ref<qDBServer> server = Open();
  DeleteRecords(*server, c.deleted);
  auto odd = [](int n) { return n % 2 == 1; };
  if (c.hostFilter) HostFilter(*server, odd);
  // Flags and mode come before the list because the assignment applies the flags and chooses its
  // starting record by the mode.
  server->SetRecordFilterFlags(Usual::Integer(c.flags));
  server->SetRecordFilterMode(Usual(c.mode));
  server->SetRecordFilter(List(c.list));

  // The model takes the list as the server kept it, after sorting and removal of duplicates, and
  // not as the case wrote it. The walks are therefore judged against the filter in force.
  VirtualTable model{Numbers(server->RecordFilter()), c.mode, std::set<int>(c.deleted.begin(), c.deleted.end()),
                     c.hostFilter ? std::function<bool(int)>(odd) : nullptr};
  const std::vector<int> visible = model.Visible();
  EXPECT_EQ(WalkForward(*server), visible) << c.what;
  EXPECT_TRUE(server->EoF()) << c.what;
  EXPECT_EQ(server->RecNo(), kRecords + 1) << c.what << ": the walk ends on the phantom record";
  EXPECT_EQ(WalkBackward(*server), Reversed(visible)) << c.what;
  // With nothing visible there is no first record to end on, so the end of the backward walk is
  // checked only for a non-empty table.
  if (!visible.empty()) {
    EXPECT_TRUE(server->BoF()) << c.what;
    EXPECT_EQ(server->RecNo(), visible.front()) << c.what;
  }
  EXPECT_EQ(server->RecCount(), model.RecCount()) << c.what;
  // LastRec speaks of the physical table, so a filter does not change it, unlike RecCount.
  EXPECT_EQ(server->LastRec(), kRecords) << c.what;
}

// Mode 0 shows the listed records, mode 1 the others. {5, 7, 2, 3} in mode 0 with 7 and 3 deleted
// and hidden walks 5, 2. {2, 3, 7} in mode 1 walks 1, 4, 5, 6, 8. The host's odd-only filter
// counts in mode 1, where {3, 8} leaves 1, 5, 7, but not in mode 0, where 4, 1, 6 are all walked.
INSTANTIATE_TEST_SUITE_P(
    Cases, WalkTest,
    ::testing::Values(WalkCase{"mode 0 list order", {5, 7, 2}, 0, 0, {}, false, false},
                      WalkCase{"mode 0 sorted", {5, 7, 2}, 1, 0, {}, false, false},
                      WalkCase{"mode 0 deleted shown", {5, 7, 2}, 0, 0, {7}, false, false},
                      WalkCase{"mode 0 deleted hidden", {5, 7, 2, 3}, 0, 0, {7, 3}, true, false},
                      WalkCase{"mode 0 first and last deleted", {5, 7, 2, 3}, 0, 0, {5, 3}, true, false},
                      WalkCase{"mode 0 all deleted", {5, 7}, 0, 0, {5, 7}, true, false},
                      WalkCase{"mode 0 ignores the host filter", {4, 1, 6}, 0, 0, {}, false, true},
                      WalkCase{"mode 0 repeated numbers removed", {6, 2, 6, 2}, 3, 0, {}, false, false},
                      WalkCase{"mode 1 hides listed", {2, 3, 7}, 1, 1, {}, false, false},
                      WalkCase{"mode 1 hides the first and last", {1, 2, 8}, 1, 1, {}, false, false},
                      WalkCase{"mode 1 deleted hidden", {2}, 1, 1, {1, 5}, true, false},
                      WalkCase{"mode 1 deleted shown", {2}, 1, 1, {1, 5}, false, false},
                      WalkCase{"mode 1 with the host filter", {3, 8}, 1, 1, {}, false, true},
                      WalkCase{"mode 1 beyond the table", {2, 40}, 1, 1, {}, false, false}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and wants them
      // unique, so two labels must differ in more than punctuation. "mode 0 sorted" becomes
      // mode_0_sorted.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// A record number listed more than once is visited once per entry by a
// forward walk, which then ends on the phantom record: a step starts from
// the entry the last step landed on, not from the number's first entry.
TEST_F(QdbServerTest, ModeZeroWalksThroughRepeatedNumbers) {
  struct Case {
    std::vector<int> list;
    uint32_t flags;
    std::vector<int> deleted;
    std::vector<int> walk;
  };
  // In the third case the list is sorted to 2, 5, 5, 7 and both entries of the deleted 5 are
  // passed over, which leaves 2, 7.
  const Case cases[] = {
      {{2, 2, 5}, 1, {}, {2, 2, 5}},
      {{6, 2, 6, 2}, 0, {}, {6, 2, 6, 2}},
      {{5, 2, 5, 7}, 1, {5}, {2, 7}},
      {{3, 3, 3}, 0, {}, {3, 3, 3}},
  };
  for (const Case& c : cases) {
    // Deleted records are hidden only in the case that deletes some.
    SetDeleted(!c.deleted.empty());
    Ref<qDBServer> server = Open();
    DeleteRecords(*server, c.deleted);
    server->SetRecordFilterFlags(Usual::Integer(c.flags));
    server->SetRecordFilter(List(c.list));
    EXPECT_EQ(WalkForward(*server), c.walk) << ::testing::PrintToString(c.list);
    EXPECT_TRUE(server->EoF());
    // The backward step also has to start from an entry and not from a number. In 6, 2, 6, 2
    // GoBottom lands on the 2 at position 4 and one step back is the 6 at position 3; counted from
    // the first 2, it would be the 6 at position 1.
    server->GoBottom();
    server->Skip(Usual(-1));
    // The size check keeps the unsigned index from wrapping when a walk has a single record.
    EXPECT_EQ(server->RecNo(), c.walk.size() > 1 ? c.walk[c.walk.size() - 2] : c.walk.front())
        << "one step back from the last entry: " << ::testing::PrintToString(c.list);
    server->Close();
  }
  // Turned off again so that the setting does not carry over into what runs next.
  SetDeleted(false);
}

TEST_F(QdbServerTest, ModeZeroStepsByPositionAndStopsAtTheEnds) {
  Ref<qDBServer> server = Open();
  server->SetRecordFilterFlags(Usual(0));
  // The numbers are out of order on purpose: one step from 5 leads to 2 by position, but would
  // lead to 6 by record number.
  server->SetRecordFilter(List({5, 2, 6}));
  EXPECT_EQ(server->RecNo(), 5);
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_EQ(server->RecNo(), 5);
  EXPECT_TRUE(server->BoF()) << "a backward step at the first record stays and reports BoF";
  // From position 1 to position 2. The pointer moved, and that is what clears BoF.
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_FALSE(server->BoF());
  EXPECT_TRUE(server->Skip(Usual(5)));
  EXPECT_TRUE(server->EoF()) << "a step beyond the list goes straight to the phantom record";
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_EQ(server->RecNo(), 6) << "back from the phantom record to the last listed";
  // Seven steps back from position 3 would pass the start, so the step is cut off at position 1,
  // record 5.
  EXPECT_TRUE(server->Skip(Usual(-7)));
  EXPECT_EQ(server->RecNo(), 5) << "a long step back ends on the first record";
  EXPECT_FALSE(server->BoF()) << "it moved, so BoF is FALSE";
  EXPECT_TRUE(server->Skip(Usual(0)));
  EXPECT_TRUE(server->BoF()) << "Skip(0) stays";
  EXPECT_TRUE(server->GoTo(Usual(6)));
  EXPECT_EQ(server->RecNo(), 6);
  // BoF here tells that a move left the pointer where it was, not that the server is at the top: 6
  // is the last listed record.
  EXPECT_TRUE(server->GoTo(Usual(6)));
  EXPECT_TRUE(server->BoF()) << "GoTo of the current record stays";
  // The call still answers TRUE. An unlisted number is a move to the phantom record, not a
  // failure.
  EXPECT_TRUE(server->GoTo(Usual(3)));
  EXPECT_TRUE(server->EoF()) << "an unlisted record is not in the virtual table";
  // The first call moves from the phantom record to 5; the second finds nothing to move, and that
  // sets BoF.
  server->GoTop();
  server->GoTop();
  EXPECT_TRUE(server->BoF()) << "GoTop on the first record stays";
}

TEST_F(QdbServerTest, ModeZeroFromAnUnlistedRecordGoesToThePhantomRecord) {
  Ref<qDBServer> server = Open();
  // Mode 1 is the way onto an unlisted record: GoTo(3) works while 2 and 4 are the hidden ones,
  // and the later mode change leaves the pointer there.
  server->SetRecordFilterMode(Usual(1));
  server->SetRecordFilter(List({2, 4}));
  server->GoTo(Usual(3));
  server->SetRecordFilterMode(Usual(0));
  EXPECT_EQ(server->RecNo(), 3) << "changing the mode does not move";
  // Record 3 has no position in the list, so there is nothing to count from. The step does not
  // look for the next higher listed number, 4.
  EXPECT_TRUE(server->Skip(Usual(1)));
  EXPECT_EQ(server->RecNo(), kRecords + 1);
}

TEST_F(QdbServerTest, NumbersBeyondTheTableLeadToThePhantomRecord) {
  Ref<qDBServer> server = Open();
  // Without sorting, 40 stays between 3 and 4, so the walk meets it before the list ends.
  server->SetRecordFilterFlags(Usual(0));
  server->SetRecordFilter(List({3, 40, 4}));
  EXPECT_EQ(server->RecNo(), 3);
  EXPECT_EQ(server->RecCount(), 3) << "every listed number counts";
  server->Skip(Usual(1));
  EXPECT_TRUE(server->EoF());
  // A number that leads nowhere does not cut off the entries behind it: 4 can still be reached
  // directly.
  EXPECT_TRUE(server->GoTo(Usual(4)));
  EXPECT_EQ(server->RecNo(), 4);
  server->SetRecordFilter(List({40}));
  EXPECT_TRUE(server->EoF()) << "the only listed record is beyond the table";
  EXPECT_EQ(server->RecCount(), 1);
}

TEST_F(QdbServerTest, ModeOneReachesAHiddenRecordOnlyByGoTo) {
  Ref<qDBServer> server = Open();
  server->SetRecordFilterMode(Usual(1));
  // The pointer stands on 3 before 3 and 4 become hidden, so the assignment has to find another
  // record: it passes 4 and stops on 5.
  server->GoTo(Usual(3));
  server->SetRecordFilter(List({3, 4}));
  EXPECT_EQ(server->RecNo(), 5) << "the assignment moves forward off a hidden record";
  EXPECT_TRUE(server->GoTo(Usual(4)));
  EXPECT_EQ(server->RecNo(), 4);
  EXPECT_EQ(server->RecCount(), kRecords) << "listed records are not subtracted";
  server->GoTo(Usual(5));
  // One step back from 5 passes both 4 and 3, because hidden records do not count as steps.
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_EQ(server->RecNo(), 2);
}

TEST_F(QdbServerTest, ModeOneWithEveryRecordHiddenHasNoRecordToShow) {
  Ref<qDBServer> server = Open();
  server->SetRecordFilterMode(Usual(1));
  server->SetRecordFilter(List({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(server->EoF()) << "the assignment passes every record";
  // Finding no visible record still counts as a successful move, so the answer is TRUE with EoF
  // set.
  EXPECT_TRUE(server->GoTop());
  EXPECT_TRUE(server->EoF());
  // Backwards the walk runs into the top of the table and stops there, on
  // the first record, with BoF.
  EXPECT_TRUE(server->GoBottom());
  EXPECT_EQ(server->RecNo(), 1);
  EXPECT_TRUE(server->Info(Usual(26)).AsLogic()) << "the work area stands at its beginning";
}

TEST_F(QdbServerTest, FiguresFollowChangesToTheListAndTheTable) {
  Ref<qDBServer> server = Open();
  Usual mine = List({2, 4, 6});
  server->SetRecordFilter(mine);
  // This changes the caller's array after the assignment and must not reach the filter.
  mine.AsArray()->items.push_back(Usual(8));
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{2, 4, 6})) << "the server keeps its own copy";
  // Changing the filter in place runs no assignment, so flags are not applied and nobody is
  // notified. The next move has to work from the array as it now stands.
  server->RecordFilter().AsArray()->items.push_back(Usual(7));
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{2, 4, 6, 7})) << "the access hands out the filter itself";
  EXPECT_EQ(server->RecCount(), 4);
  SetDeleted(true);
  DeleteRecords(*server, {4});
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{2, 6, 7}));
  EXPECT_EQ(server->RecCount(), 4) << "deleted records still count";
  // Removing the filter does not touch the deleted setting, so record 4 stays hidden in the plain
  // walk.
  server->SetRecordFilter(Usual::NullArray());
  EXPECT_EQ(WalkForward(*server), (std::vector<int>{1, 2, 3, 5, 6, 7, 8}));
}

TEST_F(QdbServerTest, AnEmptyFilterIsAnEmptyVirtualTable) {
  Ref<qDBServer> server = Open();
  server->RegisterClient(MakeClient(recorder, "c"));
  server->SetRecordFilter(Usual(NewArray()));
  EXPECT_TRUE(server->RecordFilter().IsArray());
  ASSERT_NE(server->RecordFilter().AsArray(), nullptr) << "an empty array, not the null array";
  EXPECT_EQ(server->RecNo(), kRecords + 1);
  // The phantom record is also noted as the place where BoF holds, which is how BoF and EoF can be
  // TRUE together.
  EXPECT_EQ(server->nRecordFilterBofRecNo, kRecords + 1);
  EXPECT_TRUE(server->BoF());
  EXPECT_TRUE(server->EoF());
  EXPECT_EQ(server->RecCount(), kRecords) << "an empty list counts as DBServer counts";
  // The plus sign turns the lambdas, which have different types, into function pointers of one
  // type, as the list in the loop needs.
  for (auto move : {+[](qDBServer& s) { return s.GoTop(); }, +[](qDBServer& s) { return s.GoBottom(); },
                    +[](qDBServer& s) { return s.Skip(Usual(1)); }, +[](qDBServer& s) { return s.GoTo(Usual(2)); }}) {
    move(*server);
    EXPECT_EQ(server->RecNo(), kRecords + 1);
  }
  // The client was registered before the assignment, so the first two notices belong to the
  // assignment and not to the moves.
  EXPECT_EQ(recorder->Codes("c").front(), NotifyIntentToMove);
  EXPECT_EQ(recorder->Codes("c")[1], NotifyFileChange);
}

TEST_F(QdbServerTest, MovesAskConsentAndNotify) {
  Ref<qDBServer> server = Open();
  // Assigned before the client is registered, so the recording starts with GoBottom. The moves
  // then go 2, 7, 2, 5, 2.
  server->SetRecordFilter(List({2, 5, 7}));
  server->RegisterClient(MakeClient(recorder, "c"));
  EXPECT_TRUE(server->GoBottom());
  EXPECT_TRUE(server->Skip(Usual(-2)));
  EXPECT_TRUE(server->GoTo(Usual(5)));
  EXPECT_TRUE(server->GoTop());
  EXPECT_EQ(recorder->Codes("c"),
            (std::vector<int>{NotifyIntentToMove, NotifyGoBottom, NotifyIntentToMove, NotifyRecordChange,
                              NotifyIntentToMove, NotifyRecordChange, NotifyIntentToMove, NotifyGoTop}));
  // Index 3 is the notice that follows Skip's question: 0 and 1 belong to GoBottom, and 2 is Skip
  // asking for consent.
  EXPECT_EQ(recorder->calls[3].arg.AsLong(), -2) << "Skip tells the count asked for";

  recorder->calls.clear();
  // The vetoing client joins the first one; a single refusal is enough to stop a move.
  server->RegisterClient(MakeClient(recorder, "no", Veto));
  EXPECT_FALSE(server->Skip(Usual(1)));
  EXPECT_FALSE(server->GoBottom());
  EXPECT_EQ(server->RecNo(), 2) << "a veto leaves the record pointer";
  server->SetRecordFilter(List({7}));
  EXPECT_EQ(Numbers(server->RecordFilter()), (std::vector<int>{2, 5, 7})) << "a veto leaves the filter";
  EXPECT_FALSE(server->lErrorFlag) << "a veto is no error";
}

TEST_F(QdbServerTest, BadArgumentsAreRecordedNotThrown) {
  Ref<qDBServer> server = Open();
  server->SetRecordFilter(List({2, 5}));
  // A bad argument answers FALSE and leaves the pointer, and the error is kept in lErrorFlag
  // instead of being thrown.
  EXPECT_FALSE(server->Skip(Usual("x")));
  EXPECT_TRUE(server->lErrorFlag);
  EXPECT_FALSE(server->GoTo(Usual("x")));
  EXPECT_TRUE(server->lErrorFlag);
  EXPECT_EQ(server->RecNo(), 2);
  server->SetRecordFilterMode(Usual(2));
  EXPECT_TRUE(server->lErrorFlag) << "modes other than 0 and 1 are refused";
  EXPECT_EQ(server->RecordFilterMode().AsLong(), 0);
  server->SetRecordFilter(Usual("1,2"));
  EXPECT_TRUE(server->lErrorFlag) << "a value that is no array is refused";
  EXPECT_EQ(Numbers(server->RecordFilter()), (std::vector<int>{2, 5}));
  // The flag tells about the latest operation: an assignment that succeeds leaves it FALSE again.
  server->SetRecordFilter(List({3}));
  EXPECT_FALSE(server->lErrorFlag);
}

}  // namespace
}  // namespace qds

namespace qds {
namespace {

using testing::MakeClient;
using testing::QdbServerTest;

TEST_F(QdbServerTest, NavigationBlocksReplaceTheMovesWithoutAFilter) {
  Ref<qDBServer> server = Open();
  // The block captures the reference, so it appends to the same array that the test reads
  // afterwards.
  Ref<Array> seen = NewArray();
  server->uGoTopBlock = MakeBlock([seen](Args a) {
    seen->items.push_back(a[0]);
    VODBGoto(Usual(3));
    // GoTop still answers TRUE after this, because only a FALSE from the block counts as a
    // refusal. Any other value, even a string or NIL, lets the move stand.
    return Usual("not a logic");
  });
  // The second argument is the count. The block moves twice as far, which tells its work from an
  // ordinary skip: Skip(2) goes from 3 to 7, not to 5.
  server->uSkipBlock = MakeBlock([](Args a) {
    VODBSkip(2 * a[1].AsLong());
    return Usual();
  });
  server->RegisterClient(MakeClient(recorder, "c"));
  EXPECT_TRUE(server->GoTop());
  EXPECT_EQ(server->RecNo(), 3);
  ASSERT_EQ(seen->Size(), 1u);
  EXPECT_EQ(seen->items[0].AsObject(), server.get()) << "the block gets the server";
  EXPECT_TRUE(server->Skip(Usual(2)));
  EXPECT_EQ(server->RecNo(), 7) << "two steps of the block";
  // Three backward steps of two records each: 7, 5, 3, 1. The last one still moves, so BoF stays
  // FALSE until the next try.
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_EQ(server->RecNo(), 1);
  EXPECT_FALSE(server->BoF());
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_EQ(server->RecNo(), 1) << "a step past the top goes back to the last record reached";
  EXPECT_TRUE(server->BoF());
  // One pair for GoTop and five for the skips. The skip that ran into the top is told as well,
  // although the record did not change.
  EXPECT_EQ(recorder->Codes("c"),
            (std::vector<int>{NotifyIntentToMove, NotifyGoTop, NotifyIntentToMove, NotifyRecordChange,
                              NotifyIntentToMove, NotifyRecordChange, NotifyIntentToMove, NotifyRecordChange,
                              NotifyIntentToMove, NotifyRecordChange, NotifyIntentToMove, NotifyRecordChange}))
      << "the block's own moves are not told; the override's are";
  recorder->calls.clear();
  server->uSkipBlock = MakeBlock([](Args) { return Usual(false); });
  EXPECT_FALSE(server->Skip(Usual(1)));
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove})) << "a FALSE answer is not told";
  // The skip block still answers FALSE, so the TRUE from Skip below shows that it was not asked.
  server->SetRecordFilter(List({6}));
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_EQ(server->RecNo(), 6) << "the record filter comes before the blocks";
  seen->items.clear();  // the block holds `seen`, which held the server
}

}  // namespace
}  // namespace qds

namespace qds {
namespace {

using testing::QdbServerTest;

TEST_F(QdbServerTest, HeldEditsStayWithTheirRecordAcrossFilteredMoves) {
  Ref<qDBServer> server = Open();
  server->SetRecordFilter(List({2, 5}));
  // The server stands on 2, the first listed record, so this edit belongs to record 2. The test
  // never commits it explicitly.
  server->FieldPut(Usual(1), Usual(77));
  EXPECT_TRUE(server->Skip(Usual(1)));
  // Record 5 shows its own value, not the 77 put into record 2.
  EXPECT_EQ(server->FieldGet(Usual(1)).AsLong(), 5);
  server->FieldPut(Usual(1), Usual(55));
  // A new assignment also moves the pointer, back to record 2, so the edit on record 5 has to
  // survive that move too.
  server->SetRecordFilter(List({2, 5, 6}));
  EXPECT_TRUE(server->GoTo(Usual(5)));
  EXPECT_EQ(server->FieldGet(Usual(1)).AsLong(), 55);
  EXPECT_TRUE(server->GoTo(Usual(2)));
  EXPECT_EQ(server->FieldGet(Usual(1)).AsLong(), 77);
}

}  // namespace
}  // namespace qds

namespace qds {
namespace {

using testing::QdbServerTest;

TEST_F(QdbServerTest, AssignmentAndGoToKeepVisibleAndDeletedRecords) {
  Ref<qDBServer> server = Open();
  server->SetRecordFilterMode(Usual(1));
  server->GoTo(Usual(4));
  server->SetRecordFilter(List({2, 6}));
  EXPECT_EQ(server->RecNo(), 4) << "mode 1 stays on a visible record";
  // The mode change leaves the pointer on 4, which is now unlisted. That does not matter, as GoTo
  // below starts from the number it is given.
  server->SetRecordFilterMode(Usual(0));
  SetDeleted(true);
  DeleteRecords(*server, {6});
  EXPECT_TRUE(server->GoTo(Usual(6)));
  EXPECT_EQ(server->RecNo(), 6) << "GoTo does not pass over a deleted listed record";
  // Record 6 is deleted but keeps its position in the list, so the step back counts from there to
  // 2.
  EXPECT_TRUE(server->Skip(Usual(-1)));
  EXPECT_EQ(server->RecNo(), 2);
  EXPECT_TRUE(server->GoBottom());
  EXPECT_EQ(server->RecNo(), 2) << "GoBottom passes back over the deleted last record";
}

}  // namespace
}  // namespace qds
