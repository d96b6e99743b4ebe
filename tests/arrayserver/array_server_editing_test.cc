/*
 * Drives the editing operations of qArrayServer (append, delete, recall, pack, zap, commit,
 * refresh, snapshots, locks) and checks what each does to the stored records, the deletion flags,
 * the position and the key lists. A typical test wraps a caller's array in a server, moves to a
 * record, attaches a recording client with Watch, clears the recorder, runs one operation and
 * compares names, record number and notification codes. Edits sit in a buffer until something
 * commits or drops them, so the tests look at both the stored array and the server's own answers.
 * The order tests sort the stored names independently and compare the result with the positions
 * the server reports.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/script_object.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::AsErrorObject;
using testing::RaisedBy;
using testing::StandardData;
using testing::Veto;

// Used both for the probes below and for sending the messages late bound, so that a test asks
// about the same symbol that it sends.
const Symbol kCreateOrder("CreateOrder");
const Symbol kGoTo("GoTo");

// Most helpers read or write the server's members directly, so a check of the stored state does
// not depend on the operation under test. Record numbers start at 1 here, while aData->items and
// aDeleted are indexed from 0.
class ArrayServerEditingTest : public ArrayServerTest {
 protected:
  // The Name field of every stored record, in record order.
  static std::vector<std::string> Names(const Ref<qArrayServer>& s) {
    // Reads aData and not FieldGet, so an edit still waiting in aBuffer does not show up until it
    // is committed.
    std::vector<std::string> names;
    for (const Usual& record : s->aData->items) names.emplace_back(record.AsArray()->items[0].AsString());
    return names;
  }
  // The same list taken from any record array, in these tests the one the caller passed in. The
  // two can differ: after Zap the server works on another array while the caller's keeps its
  // records.
  static std::vector<std::string> NamesOf(const Usual& data) {
    std::vector<std::string> names;
    for (const Usual& record : data.AsArray()->items) names.emplace_back(record.AsArray()->items[0].AsString());
    return names;
  }
  // The numbers of the flagged records.
  static std::vector<int> Flagged(const Ref<qArrayServer>& s) {
    // Index 0 belongs to record 1, hence the added one: flags {0, 1, 0, 1} give {2, 4}.
    std::vector<int> flagged;
    for (size_t i = 0; i < s->aDeleted.size(); ++i)
      if (s->aDeleted[i]) flagged.push_back(static_cast<int>(i + 1));
    return flagged;
  }
  // Builds the names that StandardData gives its records, with 0 standing for a blank record: {1,
  // 0, 2} becomes "N1", "", "N2".
  static std::vector<std::string> Standard(std::initializer_list<int> numbers) {
    std::vector<std::string> names;
    for (int n : numbers) names.push_back(n == 0 ? "" : "N" + std::to_string(n));
    return names;
  }
  // Sets flags without moving the server and without any notification. The index is not checked,
  // so each number must lie between 1 and the size of aDeleted.
  static void Flag(const Ref<qArrayServer>& s, std::initializer_list<int> records) {
    for (int r : records) s->aDeleted[static_cast<size_t>(r - 1)] = 1;
  }
  // Asks whether the message is registered for late-bound calls. Tests assert this first so that a
  // missing registration is reported as such and not as a confusing failure further on.
  static bool HasOrders(const Ref<qArrayServer>& s) { return IsMethodOf(Usual(s), kCreateOrder); }
  static bool HasGoTo(const Ref<qArrayServer>& s) { return IsMethodOf(Usual(s), kGoTo); }

  // An order on the Name field; with `forNonBlank`, records whose Name is
  // blank get no key.
  static bool OrderByName(const Ref<qArrayServer>& s, bool descending = false, bool forNonBlank = false) {
    // The block gets the server as its first argument and reads field 1 through FieldGet, so the
    // key follows a buffered edit of the current record and not just the stored value.
    Usual key = MakeBlock([](Args a) { return static_cast<qArrayServer*>(a[0].AsObject())->FieldGet(Usual(1)); });
    // Left Nil, the condition excludes nothing and each record gets a key.
    Usual cond;
    if (forNonBlank) {
      cond = MakeBlock([](Args a) {
        return Usual(!static_cast<qArrayServer*>(a[0].AsObject())->FieldGet(Usual(1)).AsString().empty());
      });
    }
    // The argument between the condition and the descending flag is not needed here but must be
    // passed as Nil to keep the later one in place.
    return SendWith(Usual(s), kCreateOrder, key, cond, Usual(), descending).AsLogic();
  }

  // The record numbers of order `order`'s key list in key sequence, read
  // through the positions the order reports for each record.
  static std::vector<int> KeyRecords(const Ref<qArrayServer>& s, int order) {
    // Inverts the mapping from record to position. With stored names B and D and "A" buffered on
    // the phantom record 3, records 1, 2, 3 report positions 2, 3, 1, which gives {3, 1, 2}. The
    // range includes LastRec() + 1 because the phantom record can hold a key while it is being
    // edited.
    std::vector<int> byPosition(static_cast<size_t>(s->LastRec() + 1), 0);
    int entries = 0;
    for (int r = 1; r <= s->LastRec() + 1; ++r) {
      const int p = s->OrderKeyNoToRecord(Usual(order), Usual(r));
      // A position of zero or less means the record has no entry in this order, as with a blank
      // name under a condition.
      if (p <= 0) continue;
      ++entries;
      // A faulty position beyond the expected range must show up as a failed comparison, not as a
      // write outside the vector.
      if (static_cast<size_t>(p) > byPosition.size()) byPosition.resize(static_cast<size_t>(p), 0);
      byPosition[static_cast<size_t>(p) - 1] = r;
    }
    // Cutting to the number of entries exposes gaps and duplicates. Positions 1 and 3 for two
    // records leave {a, 0}, which cannot match an expected list because no record has number 0.
    byPosition.resize(static_cast<size_t>(entries));
    return byPosition;
  }
  // What the key list of an order on Name must hold for the stored data:
  // the records sorted by (Name, record number), without blank names when
  // `forNonBlank`.
  static std::vector<int> ExpectedByName(const Ref<qArrayServer>& s, bool descending = false,
                                         bool forNonBlank = false) {
    // The record number is the second part of the pair, so equal names sort by record number.
    // Reversing the whole list for a descending order reverses such ties as well: two records
    // named "A" come out as {1, 2} ascending and {2, 1} descending.
    std::vector<std::pair<std::string, int>> entries;
    const std::vector<std::string> names = Names(s);
    for (size_t i = 0; i < names.size(); ++i) {
      if (forNonBlank && names[i].empty()) continue;
      entries.emplace_back(names[i], static_cast<int>(i + 1));
    }
    std::sort(entries.begin(), entries.end());
    if (descending) std::reverse(entries.begin(), entries.end());
    std::vector<int> records;
    for (const auto& e : entries) records.push_back(e.second);
    return records;
  }
  // Whether `u` is the triple {recNo, bof, eof}.
  static bool IsPosition(const Usual& u, int recNo, bool bof, bool eof) {
    // The size and type of each item are checked before its value, so an array of another shape
    // answers false and is not read past its end.
    const Array* a = u.AsArray();
    return a && a->Size() == 3 && a->items[0].IsLong() && a->items[0].AsLong() == recNo && a->items[1].IsLogic() &&
           a->items[1].AsLogic() == bof && a->items[2].IsLogic() && a->items[2].AsLogic() == eof;
  }
  static int KeyCount(const Ref<qArrayServer>& s, int order) {
    // The request code goes first and the order number third, with Nil between them. Args is built
    // from a pointer and a count, so the array has to stay alive until the call returns.
    std::array<Usual, 3> args{Usual(48), Usual(), Usual(order)};
    return s->OrderInfo(Args(args.data(), 3)).AsLong();
  }
};

// ---- Append ----

TEST_F(ArrayServerEditingTest, AppendAtTheEndOrInsertedAtAPosition) {
  // A position from 1 to LastRec() inserts in front of that record, and 2.0 counts as 2. Nil,
  // zero, a negative number or a position past the last record appends at the end: with five
  // records, 6 and -2 both give record 6. Only an insert renumbers existing records, and only then
  // does NotifyFileChange follow NotifyAppend.
  const struct {
    Usual position;
    int recNo;
    std::vector<std::string> names;
    bool inserted;
  } cases[] = {
      {Usual(), 6, Standard({1, 2, 3, 4, 5, 0}), false},   {Usual(1), 1, Standard({0, 1, 2, 3, 4, 5}), true},
      {Usual(3), 3, Standard({1, 2, 0, 3, 4, 5}), true},   {Usual(5), 5, Standard({1, 2, 3, 4, 0, 5}), true},
      {Usual(2.0), 2, Standard({1, 0, 2, 3, 4, 5}), true}, {Usual(0), 6, Standard({1, 2, 3, 4, 5, 0}), false},
      {Usual(6), 6, Standard({1, 2, 3, 4, 5, 0}), false},  {Usual(-2), 6, Standard({1, 2, 3, 4, 5, 0}), false},
  };
  for (const auto& c : cases) {
    Usual data = StandardData(5);
    Ref<qArrayServer> s = Make(data);
    Flag(s, {4});
    s->dd_GoTo(Usual(2));
    Watch(s, "c");
    // Anything recorded while the client was being attached is dropped, so the codes compared
    // below come from Append alone.
    recorder->calls.clear();
    ASSERT_TRUE(s->Append(c.position)) << c.recNo;
    EXPECT_EQ(s->RecNo(), c.recNo);
    EXPECT_EQ(s->LastRec(), 6);
    EXPECT_FALSE(s->EoF());
    EXPECT_FALSE(s->BoF());
    EXPECT_EQ(NamesOf(data), c.names) << "the caller's array holds the new record";
    // The flag list must grow together with the records. Record 4 starts out flagged: an insert at
    // 3 pushes it to 5, while an insert at 5 lands behind it and leaves the flag at 4.
    EXPECT_EQ(s->aDeleted.size(), 6u);
    // The flag moves with its record.
    EXPECT_EQ(Flagged(s), std::vector<int>{c.inserted && c.recNo <= 4 ? 5 : 4});
    EXPECT_TRUE(s->IsRecordEmpty());
    const std::vector<int> expected = c.inserted ? std::vector<int>{NotifyIntentToMove, NotifyAppend, NotifyFileChange}
                                                 : std::vector<int>{NotifyIntentToMove, NotifyAppend};
    EXPECT_EQ(recorder->Codes("c"), expected) << c.recNo;
  }
}

TEST_F(ArrayServerEditingTest, AppendedRecordIsADeepCopyOfTheBlankRecord) {
  Ref<qArrayServer> s = Make(StandardData(1));
  s->aBlankRecord->items[5] = Arr({1, 2});  // a template holding an array
  ASSERT_TRUE(s->Append(Usual()));
  // This one goes in front, so the record appended first ends up at index 2, with the standard
  // record between them at index 1.
  ASSERT_TRUE(s->Append(Usual(1)));
  Array* first = s->aData->items[0].AsArray();
  Array* last = s->aData->items[2].AsArray();
  EXPECT_NE(first, s->aBlankRecord.get());
  // Copying only the outer array would leave the nested one shared, and a change inside it would
  // then appear in the template and in each record made from it.
  EXPECT_NE(first->items[5].AsArray(), s->aBlankRecord->items[5].AsArray());
  EXPECT_NE(first->items[5].AsArray(), last->items[5].AsArray());
}

TEST_F(ArrayServerEditingTest, AppendCommitsThePendingEditFirst) {
  Usual data = StandardData(3);
  Ref<qArrayServer> s = Make(data);
  s->dd_GoTo(Usual(2));
  s->FieldPut(Usual(1), Usual("EDIT"));
  // The edit belongs to record 2 and has to be stored before the insert renumbers the records.
  // "EDIT" is therefore found at position 3 afterwards; a later commit by the old number would
  // overwrite N1, which has become record 2.
  ASSERT_TRUE(s->Append(Usual(1)));
  EXPECT_FALSE(s->lBufferChanged);
  EXPECT_EQ(NamesOf(data), (std::vector<std::string>{"", "N1", "EDIT", "N3"}));
}

TEST_F(ArrayServerEditingTest, AppendRefusals) {
  // A veto: nothing changes, nothing is committed, nobody hears of an append.
  Usual data = StandardData(3);
  Ref<qArrayServer> s = Make(data);
  s->dd_GoTo(Usual(2));
  s->FieldPut(Usual(1), Usual("EDIT"));
  Watch(s, "v", Veto);
  recorder->calls.clear();
  EXPECT_FALSE(s->Append(Usual(1)));
  EXPECT_FALSE(s->Append(Usual()));
  EXPECT_EQ(NamesOf(data), Standard({1, 2, 3}));
  EXPECT_EQ(s->RecNo(), 2);
  // The pending edit survives the refusal, so the caller can still commit or refresh it.
  EXPECT_TRUE(s->lBufferChanged);
  // One request for consent for each refused call, and nothing after it.
  EXPECT_EQ(recorder->Codes("v"), (std::vector<int>{NotifyIntentToMove, NotifyIntentToMove}));

  // A full table.
  Ref<qArrayServer> full = Make(StandardData(1));
  // The count is set by hand while the array still holds one record. The refusal therefore has to
  // come from nLastRec, and it must come before the array is touched.
  full->nLastRec = 0x0FFFFFFF;
  EXPECT_FALSE(full->Append(Usual()));
  EXPECT_EQ(full->aData->Size(), 1u);

  // No data attached.
  Ref<qArrayServer> closed = Make(StandardData(1));
  closed->Close();
  // Without data Append answers false and raises nothing, and the attempt does not put the server
  // back in use.
  EXPECT_FALSE(closed->Append(Usual()));
  EXPECT_FALSE(closed->Used());

  // A position that is no number.
  Ref<qArrayServer> t = Make(StandardData(2));
  // Unlike the float 2.0, a string is not converted even when it spells a number. The error is
  // raised before a record is added.
  Ref<Error> e = RaisedBy([&] { t->Append(Usual("2")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
  EXPECT_EQ(t->LastRec(), 2);
}

TEST_F(ArrayServerEditingTest, AppendIgnoresReadOnlyAndFillsAnEmptyTableOfItsOwn) {
  Usual empty = Arr({});
  // An empty array is not taken over by the server. The records appended below go into a separate
  // array, which is why the caller's is still empty at the end.
  Ref<qArrayServer> s = Make(empty);
  s->ReadOnly(Usual(true));
  ASSERT_TRUE(s->Append(Usual()));
  // With one record present, position 1 is a real insert, so the server ends on record 1 and not
  // on record 2.
  ASSERT_TRUE(s->Append(Usual(1)));
  EXPECT_EQ(s->LastRec(), 2);
  EXPECT_EQ(s->RecNo(), 1);
  EXPECT_EQ(empty.AsArray()->Size(), 0u);
}

// ---- Delete, Recall ----

TEST_F(ArrayServerEditingTest, DeleteFlagsOrRemovesByArgumentAndScope) {
  // An explicit argument decides over the server's scope: true removes and false flags, whatever
  // the scope is. With Nil the scope decides, and here 0 and 1 flag while 2 and -1 remove.
  const struct {
    Usual scope, remove;
    bool removed;
  } cases[] = {
      {Usual(0), Usual(), false},      {Usual(1), Usual(), false},    {Usual(2), Usual(), true},
      {Usual(-1), Usual(), true},      {Usual(0), Usual(true), true}, {Usual(1), Usual(true), true},
      {Usual(2), Usual(false), false},
  };
  for (const auto& c : cases) {
    Usual data = StandardData(4);
    Ref<qArrayServer> s = Make(data, c.scope);
    s->dd_GoTo(Usual(2));
    Watch(s, "c");
    recorder->calls.clear();
    ASSERT_TRUE(s->Delete(c.remove)) << c.scope.AsLong();
    // The number stays 2 in both outcomes, but after a removal N3 has moved down into that place.
    EXPECT_EQ(s->RecNo(), 2);
    EXPECT_FALSE(s->EoF());
    if (c.removed) {
      EXPECT_EQ(s->LastRec(), 3);
      EXPECT_EQ(NamesOf(data), Standard({1, 3, 4}));
      EXPECT_EQ(s->aDeleted.size(), 3u);
      EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "N3");
      // A removal is reported as a change of the whole file because later records are renumbered.
      // Flagging touches one record and is reported with NotifyDelete.
      EXPECT_EQ(recorder->Codes("c"), std::vector<int>{NotifyFileChange});
    } else {
      EXPECT_EQ(s->LastRec(), 4);
      EXPECT_TRUE(s->Deleted());
      EXPECT_EQ(Flagged(s), std::vector<int>{2});
      EXPECT_EQ(recorder->Codes("c"), std::vector<int>{NotifyDelete});
    }
  }
}

TEST_F(ArrayServerEditingTest, RemovingDiscardsPendingEditsAndMovesTheFlags) {
  Usual data = StandardData(4);
  Ref<qArrayServer> s = Make(data);
  Flag(s, {3});
  s->dd_GoTo(Usual(2));
  s->FieldPut(Usual(1), Usual("EDIT"));
  // The buffer has to go together with its record. If it stayed, a later commit would write "EDIT"
  // into N3, which is now record 2.
  ASSERT_TRUE(s->Delete(Usual(true)));
  EXPECT_FALSE(s->lBufferChanged);
  EXPECT_FALSE(s->aBuffer);
  EXPECT_EQ(NamesOf(data), Standard({1, 3, 4}));
  EXPECT_EQ(Flagged(s), std::vector<int>{2});
  EXPECT_TRUE(s->Deleted());  // the record that followed, flagged, is current
}

TEST_F(ArrayServerEditingTest, RemovingTheLastRecordEndsAtEndOfFile) {
  Ref<qArrayServer> s = Make(StandardData(3));
  s->dd_GoTo(Usual(3));
  ASSERT_TRUE(s->Delete(Usual(true)));
  EXPECT_TRUE(s->EoF());
  EXPECT_FALSE(s->BoF());
  EXPECT_EQ(s->LastRec(), 2);
  EXPECT_EQ(s->RecNo(), 3);  // the phantom record of the shorter table
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "");
  // The phantom record is a normal starting point: one step back from 3 reaches record 2 and
  // clears EoF.
  s->dd_Skip(Usual(-1));
  EXPECT_EQ(s->RecNo(), 2);
  EXPECT_FALSE(s->EoF());

  // The only record: at end of file and beginning of file both.
  Ref<qArrayServer> one = Make(StandardData(1));
  // A new server already stands on record 1, so no move is needed before the removal.
  ASSERT_TRUE(one->Delete(Usual(true)));
  EXPECT_TRUE(one->EoF());
  EXPECT_TRUE(one->BoF());
  EXPECT_EQ(one->RecNo(), 1);
  EXPECT_EQ(one->LastRec(), 0);
}

TEST_F(ArrayServerEditingTest, DeleteAndRecallRefusals) {
  Ref<qArrayServer> s = Make(StandardData(3));
  Watch(s, "v", Veto);
  // The vetoing client does not hold back dd_GoTo, so the test can still reach the phantom record.
  // There is no record to delete or recall there, and each call answers false.
  s->dd_GoTo(Usual(4));  // end of file
  recorder->calls.clear();
  EXPECT_FALSE(s->Delete(Usual()));
  EXPECT_FALSE(s->Delete(Usual(true)));
  EXPECT_FALSE(s->Recall());
  EXPECT_EQ(s->LastRec(), 3);

  // Delete neither asks for consent nor needs it.
  s->dd_GoTo(Usual(1));
  // The first call flags record 1 and the second removes it, which gives the two codes below.
  // NotifyIntentToMove is not among them, so the vetoing client has nothing to refuse.
  EXPECT_TRUE(s->Delete(Usual(false)));
  EXPECT_TRUE(s->Delete(Usual(true)));
  EXPECT_EQ(s->LastRec(), 2);
  EXPECT_EQ(recorder->Codes("v"), (std::vector<int>{NotifyDelete, NotifyFileChange}));

  // Read-only: nothing is flagged, removed or recalled.
  Ref<qArrayServer> r = Make(StandardData(3));
  // The flags are set directly and before the server becomes read-only, so that Recall and
  // RecallAll would have something to clear if they were not refused.
  Flag(r, {1, 2});
  r->ReadOnly(Usual(true));
  EXPECT_FALSE(r->Delete(Usual(false)));
  EXPECT_FALSE(r->Delete(Usual(true)));
  EXPECT_FALSE(r->Recall());
  EXPECT_FALSE(r->RecallAll());
  EXPECT_EQ(r->LastRec(), 3);
  EXPECT_EQ(Flagged(r), (std::vector<int>{1, 2}));

  // A removal flag that is no LOGIC.
  Ref<qArrayServer> t = Make(StandardData(2));
  // The number 1 is not accepted in place of true. The error must come before the record is either
  // flagged or removed.
  Ref<Error> e = RaisedBy([&] { t->Delete(Usual(1)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
  EXPECT_EQ(t->LastRec(), 2);
  EXPECT_TRUE(Flagged(t).empty());
}

TEST_F(ArrayServerEditingTest, RecallAndRecallAll) {
  Ref<qArrayServer> s = Make(StandardData(4));
  s->dd_GoTo(Usual(2));
  ASSERT_TRUE(s->Delete(Usual(false)));
  // Two more flags, set without moving, show that Recall clears the current record's flag and
  // leaves the others for RecallAll.
  Flag(s, {3, 4});
  Watch(s, "c");
  recorder->calls.clear();
  EXPECT_TRUE(s->Deleted());
  ASSERT_TRUE(s->Recall());
  EXPECT_FALSE(s->Deleted());
  EXPECT_EQ(Flagged(s), (std::vector<int>{3, 4}));
  ASSERT_TRUE(s->RecallAll());
  EXPECT_TRUE(Flagged(s).empty());
  EXPECT_EQ(s->RecNo(), 2);
  // Recall reports a change of one record. RecallAll sends a single NotifyFileChange for both
  // remaining flags and leaves the position alone.
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyRecordChange, NotifyFileChange}));
}

// ---- Pack, Zap ----

TEST_F(ArrayServerEditingTest, PackRemovesTheFlaggedRecords) {
  // The server keeps its record number if that is still in range, not the record it stood on.
  // Removing 2 and 5 while on 3 leaves it on 3, which now holds N4. From 6 it drops to the new
  // last record, 4, and from the phantom 7 with nothing flagged it goes to 6. An empty result
  // leaves it on phantom record 1 with BoF and EoF both set.
  const struct {
    std::vector<int> flagged;
    int recNo;  // before
    std::vector<std::string> names;
    int recNoAfter;
  } cases[] = {
      {{2, 5}, 3, Standard({1, 3, 4, 6}), 3}, {{2, 5}, 6, Standard({1, 3, 4, 6}), 4},
      {{1, 2, 3, 4, 5, 6}, 2, {}, 1},         {{}, 7, Standard({1, 2, 3, 4, 5, 6}), 6},
      {{6}, 1, Standard({1, 2, 3, 4, 5}), 1}, {{1}, 1, Standard({2, 3, 4, 5, 6}), 1},
  };
  for (const auto& c : cases) {
    Usual data = StandardData(6);
    Ref<qArrayServer> s = Make(data);
    // Flag takes an initializer list and cannot be given the vector of a case, so the flags are
    // set here.
    for (int r : c.flagged) s->aDeleted[static_cast<size_t>(r - 1)] = 1;
    s->dd_GoTo(Usual(c.recNo));
    Watch(s, "c");
    recorder->calls.clear();
    ASSERT_TRUE(s->Pack());
    EXPECT_EQ(NamesOf(data), c.names);
    EXPECT_EQ(s->LastRec(), static_cast<int>(c.names.size()));
    EXPECT_EQ(s->aDeleted.size(), c.names.size());
    EXPECT_TRUE(Flagged(s).empty());
    EXPECT_EQ(s->RecNo(), c.recNoAfter);
    EXPECT_EQ(s->BoF(), c.names.empty());
    EXPECT_EQ(s->EoF(), c.names.empty());
    // Both codes are sent in each case, including the one in which no record is flagged and
    // nothing is removed.
    EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyFileChange}));
  }
}

TEST_F(ArrayServerEditingTest, PackCommitsFirstAndRefuses) {
  Usual data = StandardData(3);
  Ref<qArrayServer> s = Make(data);
  Flag(s, {1});
  s->dd_GoTo(Usual(3));
  s->FieldPut(Usual(1), Usual("EDIT"));
  // The edit is stored while its record still has number 3. Removing record 1 afterwards carries
  // it down to position 2.
  ASSERT_TRUE(s->Pack());
  EXPECT_EQ(NamesOf(data), (std::vector<std::string>{"N2", "EDIT"}));

  // A veto, and a read-only server, which does not even ask.
  Ref<qArrayServer> v = Make(StandardData(3));
  Flag(v, {1});
  Watch(v, "v", Veto);
  recorder->calls.clear();
  EXPECT_FALSE(v->Pack());
  // The veto stays attached while the server becomes read-only. A single recorded code therefore
  // shows that the second call was refused before the client was asked.
  v->ReadOnly(Usual(true));
  EXPECT_FALSE(v->Pack());
  EXPECT_EQ(v->LastRec(), 3);
  EXPECT_EQ(Flagged(v), std::vector<int>{1});
  EXPECT_EQ(recorder->Codes("v"), std::vector<int>{NotifyIntentToMove});
}

TEST_F(ArrayServerEditingTest, ZapEmptiesTheServerButNotTheCallersArray) {
  Usual data = StandardData(4);
  Ref<qArrayServer> s = Make(data);
  s->ReadOnly(Usual(true));  // Zap does not ask
  s->dd_GoTo(Usual(2));
  Watch(s, "c");
  recorder->calls.clear();
  ASSERT_TRUE(s->Zap());
  EXPECT_EQ(s->LastRec(), 0);
  EXPECT_TRUE(s->aDeleted.empty());
  EXPECT_TRUE(s->BoF());
  EXPECT_TRUE(s->EoF());
  EXPECT_TRUE(s->Used());
  EXPECT_EQ(NamesOf(data), Standard({1, 2, 3, 4}));
  // The server must have switched to another array; emptying the shared one would have destroyed
  // the caller's records.
  EXPECT_NE(s->Data().AsArray(), data.AsArray());
  // GoTop runs with the clients silenced: they hear of the change once.
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyFileChange}));
  // This goes into the server's new array, so the caller's four records stay as they were.
  ASSERT_TRUE(s->Append(Usual()));
  EXPECT_EQ(data.AsArray()->Size(), 4u);

  Ref<qArrayServer> v = Make(StandardData(2));
  Watch(v, "v", Veto);
  EXPECT_FALSE(v->Zap());
  EXPECT_EQ(v->LastRec(), 2);
}

// ---- Commit, Refresh ----

TEST_F(ArrayServerEditingTest, CommitWritesIntoTheStoredRecord) {
  Usual data = StandardData(2);
  // The address of the record is kept so that updating it can be told apart from replacing it. A
  // caller holding this array must see the committed value in it.
  Array* record = data.AsArray()->items[1].AsArray();
  Ref<qArrayServer> s = Make(data);
  s->dd_GoTo(Usual(2));
  s->FieldPut(Usual(1), Usual("EDIT"));
  // FieldPut has written to the buffer only; the stored record changes at Commit.
  EXPECT_EQ(record->items[0].AsString(), "N2");
  Watch(s, "c");
  recorder->calls.clear();
  EXPECT_TRUE(s->Commit());
  EXPECT_EQ(data.AsArray()->items[1].AsArray(), record);  // the same record array, updated in place
  EXPECT_EQ(record->items[0].AsString(), "EDIT");
  EXPECT_FALSE(s->lBufferChanged);
  EXPECT_FALSE(s->aBuffer);
  // Commit tells the client nothing, unlike Refresh, which sends NotifyRecordChange when it drops
  // an edit.
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_TRUE(s->Commit());  // nothing pending
}

TEST_F(ArrayServerEditingTest, EditsOfThePhantomRecordNeverBecomeARecord) {
  // Both ways of ending an edit are tried, since neither may turn the phantom record into a stored
  // one. Only Append adds records.
  for (bool refresh : {false, true}) {
    Usual data = StandardData(2);
    Ref<qArrayServer> s = Make(data);
    s->dd_GoTo(Usual(3));
    s->FieldPut(Usual(1), Usual("NEW"));
    EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "NEW");
    // Commit answers true here although nothing is stored, so its result does not prove that a
    // record was written.
    EXPECT_TRUE(refresh ? s->Refresh() : s->Commit());
    EXPECT_EQ(s->LastRec(), 2);
    EXPECT_EQ(NamesOf(data), Standard({1, 2}));
    EXPECT_TRUE(s->EoF());
    EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "");
  }
}

TEST_F(ArrayServerEditingTest, RefreshDiscardsTheEdits) {
  Usual data = StandardData(2);
  Ref<qArrayServer> s = Make(data);
  Watch(s, "c");
  recorder->calls.clear();
  EXPECT_TRUE(s->Refresh());  // nothing buffered: not even a notification
  EXPECT_TRUE(recorder->calls.empty());
  s->FieldPut(Usual(1), Usual("EDIT"));
  s->FieldPut(Usual(3), Usual(99));
  // Leaves out whatever the two writes sent, so that the single code below belongs to Refresh,
  // which reports once however many fields were edited.
  recorder->calls.clear();
  EXPECT_TRUE(s->Refresh());
  EXPECT_EQ(recorder->Codes("c"), std::vector<int>{NotifyRecordChange});
  EXPECT_FALSE(s->lBufferChanged);
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "N1");
  EXPECT_EQ(s->FieldGet(Usual(3)).AsLong(), 1);
  EXPECT_EQ(NamesOf(data), Standard({1, 2}));
  // The dropped edits must not come back: this commit finds nothing to write.
  EXPECT_TRUE(s->Commit());
  EXPECT_EQ(NamesOf(data), Standard({1, 2}));
}

// ---- Snapshots ----

// A child that answers RecordSave/RecordRestore itself when `ownSnapshot`,
// and otherwise only RecNo and GoTo; it logs what it is told.
struct ChildState {
  // The test keeps this state and the child's blocks work on the same object, so a test can set
  // the position directly and read the log afterwards.
  int recNo = 1;
  // The child's answer to Used. RecordRestore leaves a child that answers false where it is.
  bool used = true;
  std::vector<std::string> log;
};

// Builds a script object with just the messages a parent server sends to a related child. With
// `ownSnapshot` the parent saves and restores it through its own snapshot; without it the parent
// has to fall back on RecNo for saving and GoTo for restoring.
Usual MakeChild(const std::shared_ptr<ChildState>& state, bool ownSnapshot) {
  auto child = MakeRef<ScriptObject>();
  // The blocks hold the state weakly. In the tests the state is declared after the server and
  // destroyed before it, so a message arriving during teardown finds no state and leaves no trace.
  std::weak_ptr<ChildState> weak = state;
  auto log = [weak](const std::string& what) {
    if (auto st = weak.lock()) st->log.push_back(what);
  };
  // These messages need an answer so that the parent's relation handling does not fail, but they
  // are left out of the log.
  auto quiet = [](Args) { return Usual(); };
  child->SetMethod(Symbol("Notify"), MakeBlock(quiet));
  child->SetMethod(Symbol("Seek"), MakeBlock(quiet));
  child->SetMethod(Symbol("GoBottom"), MakeBlock(quiet));
  child->SetMethod(Symbol("Skip"), MakeBlock(quiet));
  child->SetMethod(Symbol("SuspendNotification"), MakeBlock([log](Args) {
                     log("Suspend");
                     return Usual();
                   }));
  child->SetMethod(Symbol("ResetNotification"), MakeBlock([log](Args) {
                     log("Reset");
                     return Usual();
                   }));
  child->SetMethod(Symbol("Used"), MakeBlock([weak](Args) {
                     auto st = weak.lock();
                     return Usual(st && st->used);
                   }));
  child->SetMethod(Symbol("RecNo"), MakeBlock([weak](Args) {
                     auto st = weak.lock();
                     return Usual(st ? st->recNo : 0);
                   }));
  // Argument 0 is the receiver, so the record number is in a[1]. The move is logged first and then
  // takes effect in the shared state.
  child->SetMethod(Symbol("GoTo"), MakeBlock([weak, log](Args a) {
                     log("GoTo(" + std::to_string(a[1].AsLong()) + ")");
                     if (auto st = weak.lock()) st->recNo = a[1].AsLong();
                     return Usual(true);
                   }));
  // The presence of these two methods is what tells the kinds of children apart, so they are left
  // undefined and not merely stubbed for a plain child.
  if (ownSnapshot) {
    child->SetMethod(Symbol("RecordSave"), MakeBlock([weak](Args) {
                       auto st = weak.lock();
                       // Has the same outer shape as the server's own snapshot: an array whose
                       // first item is {recNo, bof, eof}. RecordRestore below reads the number
                       // back along that same path.
                       return Arr({Arr({Usual(st ? st->recNo : 0), false, false})});
                     }));
    child->SetMethod(Symbol("RecordRestore"), MakeBlock([weak, log](Args a) {
                       const int r = a[1].AsArray()->items[0].AsArray()->items[0].AsLong();
                       log("RecordRestore(" + std::to_string(r) + ")");
                       if (auto st = weak.lock()) st->recNo = r;
                       return Usual(true);
                     }));
  }
  return Usual(child);
}

TEST_F(ArrayServerEditingTest, RecordSaveDescribesTheServerAndItsChildren) {
  Ref<qArrayServer> s = Make(StandardData(3));
  s->dd_GoTo(Usual(2));
  // Without relations the snapshot has one item, the server's own position.
  Usual alone = s->RecordSave();
  ASSERT_EQ(alone.AsArray()->Size(), 1u);
  EXPECT_TRUE(IsPosition(alone.AsArray()->items[0], 2, false, false));

  auto own = std::make_shared<ChildState>();
  auto plain = std::make_shared<ChildState>();
  own->recNo = 7;
  plain->recNo = 9;
  Usual a = MakeChild(own, true);
  Usual b = MakeChild(plain, false);
  Usual block = MakeBlock([](Args) { return Usual(1); });
  // A relation is an array with the child in its first item. The entries are pushed directly, so
  // nRelationCount has to be set by hand to match them, the null child included.
  s->aRelations->items.push_back(Arr({a, "", block, false}));
  s->aRelations->items.push_back(Arr({Usual::NullObject(), "", block, false}));  // passed over
  s->aRelations->items.push_back(Arr({b, "", block, false}));
  s->nRelationCount = 3;
  s->dd_GoTo(Usual(4));
  Usual snap = s->RecordSave();
  const Array* items = snap.AsArray();
  // The server's position plus one item for each real child; the null relation leaves no gap, so
  // the plain child is at index 2.
  ASSERT_EQ(items->Size(), 3u);
  EXPECT_TRUE(IsPosition(items->items[0], 4, false, true));
  // Each child item pairs the child with what is needed to restore it: an array from its own
  // RecordSave, or a bare record number if it has no snapshots.
  EXPECT_EQ(items->items[1].AsArray()->items[0].AsObject(), a.AsObject());
  const Usual childSnap = items->items[1].AsArray()->items[1];
  ASSERT_TRUE(childSnap.IsArray());
  EXPECT_TRUE(IsPosition(childSnap.AsArray()->items[0], 7, false, false));
  EXPECT_EQ(items->items[2].AsArray()->items[0].AsObject(), b.AsObject());
  EXPECT_EQ(items->items[2].AsArray()->items[1].AsLong(), 9);
}

TEST_F(ArrayServerEditingTest, RecordRestoreReturnsTheServerAndItsChildren) {
  Ref<qArrayServer> s = Make(StandardData(5));
  ASSERT_TRUE(HasGoTo(s)) << "GoTo is not registered";
  auto own = std::make_shared<ChildState>();
  auto plain = std::make_shared<ChildState>();
  auto idle = std::make_shared<ChildState>();
  idle->used = false;
  Usual block = MakeBlock([](Args) { return Usual(1); });
  for (Usual child : {MakeChild(own, true), MakeChild(plain, false), MakeChild(idle, false)})
    s->aRelations->items.push_back(Arr({child, "", block, false}));
  s->nRelationCount = 3;
  s->dd_GoTo(Usual(3));
  // Set after the parent has moved, so that nothing the move sends to the children can change the
  // numbers about to be saved.
  own->recNo = 4;
  plain->recNo = 6;
  idle->recNo = 8;
  Usual snap = s->RecordSave();
  s->dd_GoTo(Usual(1));
  // Set by hand to differ from the saved flag, so that the restore has to clear BoF and not just
  // move the record.
  s->lBof = true;
  // The same number for all three makes the result clear: whoever is restored leaves 1, and the
  // idle child must remain there.
  own->recNo = plain->recNo = idle->recNo = 1;
  own->log.clear();
  plain->log.clear();
  idle->log.clear();
  Watch(s, "v", Veto);  // suspended: the restore is not vetoed
  recorder->calls.clear();
  ASSERT_TRUE(s->RecordRestore(snap));
  EXPECT_EQ(s->RecNo(), 3);
  EXPECT_FALSE(s->BoF());
  EXPECT_FALSE(s->EoF());
  EXPECT_EQ(own->recNo, 4);
  EXPECT_EQ(plain->recNo, 6);
  EXPECT_EQ(idle->recNo, 1);  // not in use: skipped
  EXPECT_NE(std::find(own->log.begin(), own->log.end(), "RecordRestore(4)"), own->log.end());
  // The child without snapshots of its own is moved with its notifications
  // suspended (the parent's own suspension reaches it around that too).
  const std::vector<std::string> moved{"Suspend", "GoTo(6)", "Reset"};
  // Looks for the three entries as one unbroken run, because other Suspend and Reset entries may
  // surround them.
  EXPECT_NE(std::search(plain->log.begin(), plain->log.end(), moved.begin(), moved.end()), plain->log.end());
  EXPECT_TRUE(recorder->calls.empty());
  // Suspensions are counted, so each one made during the restore must have been undone; otherwise
  // the server would stay silent afterwards.
  EXPECT_EQ(s->SuspendNotificationCount(), 0);

  // The saved flags come back with the record.
  s->dd_GoTo(Usual(1));
  // BoF is set by hand, so finding it after the restore tests the saved flag and not the record
  // number alone.
  s->lBof = true;
  Usual top = s->RecordSave();
  s->dd_GoTo(Usual(5));
  ASSERT_TRUE(s->RecordRestore(top));
  EXPECT_EQ(s->RecNo(), 1);
  EXPECT_TRUE(s->BoF());
}

TEST_F(ArrayServerEditingTest, RestoringThePhantomRecordFails) {
  Ref<qArrayServer> s = Make(StandardData(2));
  ASSERT_TRUE(HasGoTo(s)) << "GoTo is not registered";
  auto child = std::make_shared<ChildState>();
  s->aRelations->items.push_back(Arr({MakeChild(child, false), "", MakeBlock([](Args) { return Usual(1); }), false}));
  s->nRelationCount = 1;
  // With two records, 3 is the phantom record. It can be saved like any other position, but
  // restoring it answers false.
  s->dd_GoTo(Usual(3));
  child->recNo = 5;
  Usual snap = s->RecordSave();
  s->dd_GoTo(Usual(1));
  child->recNo = 2;
  // The server itself does move to end of file before it gives up. The child keeps its 2 and does
  // not return to the saved 5.
  EXPECT_FALSE(s->RecordRestore(snap));
  EXPECT_TRUE(s->EoF());
  EXPECT_EQ(child->recNo, 2);  // children are not restored
}

TEST_F(ArrayServerEditingTest, AChildThatFailsToRestoreLeavesNoSuspension) {
  Ref<qArrayServer> s = Make(StandardData(2));
  ASSERT_TRUE(HasGoTo(s)) << "GoTo is not registered";
  auto mute = MakeRef<ScriptObject>();  // in use, but answers no GoTo
  for (const char* name : {"Notify", "Seek", "SuspendNotification", "ResetNotification"})
    mute->SetMethod(Symbol(name), MakeBlock([](Args) { return Usual(); }));
  // The child must answer that it is in use, or the restore would skip it and never send the GoTo
  // that fails.
  mute->SetMethod(Symbol("Used"), MakeBlock([](Args) { return Usual(true); }));
  mute->SetMethod(Symbol("RecNo"), MakeBlock([](Args) { return Usual(1); }));
  s->aRelations->items.push_back(Arr({Usual(mute), "", MakeBlock([](Args) { return Usual(1); }), false}));
  s->nRelationCount = 1;
  Usual snap = s->RecordSave();
  // The error passes through RecordRestore while notifications are suspended. The suspension has
  // to be undone on this path too, or the server's clients would hear nothing from then on.
  Ref<Error> e = RaisedBy([&] { s->RecordRestore(snap); });
  ASSERT_TRUE(e);
  EXPECT_EQ(s->SuspendNotificationCount(), 0);
  EXPECT_EQ(s->RecNo(), 1);
}

TEST_F(ArrayServerEditingTest, RecordRestoreOfSomethingElse) {
  Ref<qArrayServer> s = Make(StandardData(2));
  // From the outside in: Nil, a number, an array without a position, an item that is no array, and
  // an inner array with one item that is a string. Each must be refused with an argument error and
  // leave no suspension behind.
  for (const Usual& bad : {Usual(), Usual(3), Arr({}), Arr({Usual("x")}), Arr({Arr({Usual("1")})})}) {
    Ref<Error> e = RaisedBy([&] { s->RecordRestore(bad); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
    EXPECT_EQ(s->SuspendNotificationCount(), 0);
  }
}

// ---- Locks, read-only, messages ----

TEST_F(ArrayServerEditingTest, LocksAlwaysSucceed) {
  Ref<qArrayServer> s = Make(StandardData(1));
  // The type of the argument has no influence: Nil, a number, a string and an array all get true.
  for (const Usual& arg : {Usual(), Usual(1), Usual("x"), Arr({1, 2})}) {
    EXPECT_TRUE(s->RLock(arg));
    EXPECT_TRUE(SendWith(Usual(s), Symbol("RLock"), arg).AsLogic());
    EXPECT_TRUE(SendWith(Usual(s), Symbol("FLock"), arg).AsLogic());
  }
  EXPECT_TRUE(s->FLock());
  EXPECT_TRUE(s->RLockVerify());
  EXPECT_TRUE(s->Unlock());
  EXPECT_TRUE(Send(Usual(s), Symbol("RLockVerify"), Args()).AsLogic());
  EXPECT_TRUE(Send(Usual(s), Symbol("Unlock"), Args()).AsLogic());
}

TEST_F(ArrayServerEditingTest, ReadOnlyAccessAndAssign) {
  Ref<qArrayServer> s = Make(StandardData(1));
  // Only the logical value true turns the setting on. Others, even 1 and "T", turn it off without
  // raising an error.
  const struct {
    Usual value;
    bool stored;
  } cases[] = {{Usual(true), true}, {Usual(false), false}, {Usual(1), false}, {Usual("T"), false}, {Usual(), false}};
  for (const auto& c : cases) {
    // Starts from the opposite setting, so a value that was silently ignored would fail the check.
    s->lReadOnly = !c.stored;
    Usual answer = IVarPut(Usual(s), Symbol("ReadOnly"), c.value);
    // The assignment answers the value it was given and not the one stored: assigning 1 answers 1
    // while ReadOnly() is false.
    EXPECT_TRUE(ExactEquals(answer, c.value));
    EXPECT_EQ(s->ReadOnly(), c.stored);
    EXPECT_EQ(IVarGet(Usual(s), Symbol("ReadOnly")).AsLogic(), c.stored);
  }
  // A read-only server ignores field writes.
  s->ReadOnly(Usual(true));
  s->FieldPut(Usual(1), Usual("EDIT"));
  EXPECT_FALSE(s->lBufferChanged);
}

TEST_F(ArrayServerEditingTest, LateBoundEditing) {
  Usual data = StandardData(3);
  Ref<qArrayServer> s = Make(data);
  const Usual server(s);
  // Gives N1, blank, N2, N3 and makes the blank record 2 current, which the Delete and Recall
  // calls below then work on.
  EXPECT_TRUE(SendWith(server, Symbol("Append"), 2).AsLogic());
  EXPECT_TRUE(Send(server, Symbol("Delete"), Args()).AsLogic());  // scope 0: flags
  EXPECT_TRUE(SendWith(server, Symbol("Delete"), false).AsLogic());
  EXPECT_TRUE(Send(server, Symbol("Recall"), Args()).AsLogic());
  EXPECT_TRUE(Send(server, Symbol("RecallAll"), Args()).AsLogic());
  // Flags the blank record again, since RecallAll has just cleared it. Pack then removes exactly
  // that record and the three original names remain.
  s->aDeleted[1] = 1;
  EXPECT_TRUE(Send(server, Symbol("Pack"), Args()).AsLogic());
  EXPECT_EQ(NamesOf(data), Standard({1, 2, 3}));
  EXPECT_TRUE(Send(server, Symbol("Commit"), Args()).AsLogic());
  EXPECT_TRUE(Send(server, Symbol("Refresh"), Args()).AsLogic());
  EXPECT_TRUE(Send(server, Symbol("RecordSave"), Args()).IsArray());
  EXPECT_TRUE(Send(server, Symbol("Zap"), Args()).AsLogic());
  EXPECT_EQ(s->LastRec(), 0);
}

// ---- With orders ----

TEST_F(ArrayServerEditingTest, AppendAndInsertKeepEveryOrderRight) {
  const struct { Usual position; } cases[] = {{Usual()}, {Usual(1)}, {Usual(3)}, {Usual(5)}, {Usual(6)}};
  for (const auto& c : cases) {
    // The names are out of order, so record numbers and key positions differ. Sorted they give
    // A(3) B(5) C(2) D(4) E(1).
    Usual data = Arr({Arr({"E", 1, 1}), Arr({"C", 2, 2}), Arr({"A", 3, 3}), Arr({"D", 4, 4}), Arr({"B", 5, 5})});
    Ref<qArrayServer> s = Make(data);
    ASSERT_TRUE(HasOrders(s)) << "CreateOrder is not registered";
    ASSERT_TRUE(OrderByName(s));
    ASSERT_TRUE(OrderByName(s, true));
    ASSERT_TRUE(OrderByName(s, false, true));  // the blank new record gets no key here
    // The existing entries have to be renumbered as well as the new one added. An insert at 3
    // turns A(3) into 4, D(4) into 5 and B(5) into 6, so order 1 must read {3, 4, 6, 2, 5, 1} and
    // order 2 the reverse.
    ASSERT_TRUE(s->Append(c.position));
    EXPECT_FALSE(s->lErrorFlag);
    EXPECT_EQ(KeyRecords(s, 1), ExpectedByName(s));
    EXPECT_EQ(KeyRecords(s, 2), ExpectedByName(s, true));
    EXPECT_EQ(KeyRecords(s, 3), ExpectedByName(s, false, true));
    // Order 1 has an entry for the blank record and order 3 does not, hence six keys against five.
    EXPECT_EQ(KeyCount(s, 1), 6);
    EXPECT_EQ(KeyCount(s, 3), 5);
    // Give the new record a key and look again.
    s->FieldPut(Usual(1), Usual("BB"));
    ASSERT_TRUE(s->Commit());
    EXPECT_EQ(KeyRecords(s, 1), ExpectedByName(s));
    EXPECT_EQ(KeyRecords(s, 2), ExpectedByName(s, true));
    EXPECT_EQ(KeyRecords(s, 3), ExpectedByName(s, false, true));
  }
}

TEST_F(ArrayServerEditingTest, SkipAfterAppendStartsFromTheNewRecord) {
  // Names sorted: A(3) B(5) C(2) D(4) E(1); the blank new record sorts first.
  const struct {
    // Appended at the end, the new record is 6 and is followed by A, still record 3. Inserted at 2
    // it pushes A to record 4, so the next record differs though the key sequence is the same.
    Usual position;
    int newRecNo;
    int next;  // the record Skip(1) reaches from the new record
  } cases[] = {{Usual(), 6, 3}, {Usual(2), 2, 4}};
  for (const auto& c : cases) {
    Usual data = Arr({Arr({"E", 1, 1}), Arr({"C", 2, 2}), Arr({"A", 3, 3}), Arr({"D", 4, 4}), Arr({"B", 5, 5})});
    Ref<qArrayServer> s = Make(data);
    ASSERT_TRUE(OrderByName(s));
    ASSERT_TRUE(s->GoTo(Usual(4)));  // D, key position 4
    ASSERT_TRUE(s->Append(c.position));
    EXPECT_EQ(s->RecNo(), c.newRecNo);
    // The remembered key position must change from 4 to 1. Starting from the old 4, Skip(1) would
    // reach position 5, which is D, and not A at position 2.
    EXPECT_EQ(s->OrderKeyNo(Usual()).AsLong(), 1);
    ASSERT_TRUE(s->Skip(Usual(1)));
    EXPECT_EQ(s->RecNo(), c.next);
  }
}

TEST_F(ArrayServerEditingTest, RemovingAndPackingRenumberTheKeys) {
  for (bool pack : {false, true}) {
    Usual data =
        Arr({Arr({"E", 1, 1}), Arr({"", 2, 2}), Arr({"A", 3, 3}), Arr({"D", 4, 4}), Arr({"", 5, 5}), Arr({"B", 6, 6})});
    Ref<qArrayServer> s = Make(data);
    ASSERT_TRUE(HasOrders(s)) << "CreateOrder is not registered";
    ASSERT_TRUE(OrderByName(s));
    ASSERT_TRUE(OrderByName(s, true, true));
    // Turns the orders off as a guide for moving, so that position and removal go by record
    // number. The key lists still have to be kept up.
    ASSERT_TRUE(SendWith(Usual(s), Symbol("SetOrder"), 0).AsLogic());
    if (pack) {
      // Record 2 had no key in order 2; the later records move down all the same.
      Flag(s, {2, 4});
      ASSERT_TRUE(s->Pack());
      EXPECT_EQ(NamesOf(data), (std::vector<std::string>{"E", "A", "", "B"}));
    } else {
      s->dd_GoTo(Usual(2));
      ASSERT_TRUE(s->Delete(Usual(true)));
      EXPECT_EQ(NamesOf(data), (std::vector<std::string>{"E", "A", "D", "", "B"}));
    }
    // After Pack the records are E(1) A(2) blank(3) B(4), so order 1 reads {3, 2, 4, 1} and order
    // 2, descending without blanks, {1, 4, 2}. After Delete they are E(1) A(2) D(3) blank(4) B(5),
    // which gives {4, 2, 5, 3, 1} in order 1.
    EXPECT_EQ(KeyRecords(s, 1), ExpectedByName(s));
    EXPECT_EQ(KeyRecords(s, 2), ExpectedByName(s, true, true));
    // Order 1 has no condition, so it holds one key for each record: four after Pack and five
    // after Delete.
    EXPECT_EQ(KeyCount(s, 1), s->LastRec());
  }
}

TEST_F(ArrayServerEditingTest, RemovingInAnOrderStandsOnTheFollowingEntry) {
  Usual data = Arr({Arr({"C", 1, 1}), Arr({"A", 2, 2}), Arr({"B", 3, 3})});
  Ref<qArrayServer> s = Make(data);
  ASSERT_TRUE(HasOrders(s) && HasGoTo(s)) << "CreateOrder or GoTo is not registered";
  ASSERT_TRUE(OrderByName(s));
  // The key sequence is A(2) B(3) C(1). By record number nothing follows record 3, so only the
  // order can lead from it to C.
  ASSERT_TRUE(SendWith(Usual(s), kGoTo, 3).AsLogic());  // "B", key position 2
  ASSERT_TRUE(s->Delete(Usual(true)));
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "C");  // the entry after "B"
  EXPECT_EQ(s->RecNo(), 1);
  // With an order in force, removing the last entry steps back to the one before it. Without an
  // order, removing the last record ends at end of file.
  ASSERT_TRUE(s->Delete(Usual(true)));  // "C" was the last entry: onto the new last one
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "A");
  EXPECT_EQ(s->LastRec(), 1);
}

TEST_F(ArrayServerEditingTest, ZapKeepsTheOrdersWithEmptyKeyLists) {
  Ref<qArrayServer> s = Make(StandardData(4));
  ASSERT_TRUE(HasOrders(s)) << "CreateOrder is not registered";
  ASSERT_TRUE(OrderByName(s));
  ASSERT_TRUE(OrderByName(s, true));
  ASSERT_TRUE(s->Zap());
  EXPECT_EQ(s->nOrderCount, 2u);
  EXPECT_EQ(s->nOrder, 1u);
  EXPECT_EQ(KeyCount(s, 1), 0);
  EXPECT_EQ(KeyCount(s, 2), 0);
  ASSERT_TRUE(s->Append(Usual()));
  // This edit is still buffered when the next Append starts, and that call commits it. Record 1 is
  // then "Z" and record 2 blank, so the blank comes first in the ascending order and last in the
  // descending one.
  s->FieldPut(Usual(1), Usual("Z"));
  ASSERT_TRUE(s->Append(Usual()));
  EXPECT_EQ(KeyRecords(s, 1), (std::vector<int>{2, 1}));
  EXPECT_EQ(KeyRecords(s, 2), (std::vector<int>{1, 2}));
}

TEST_F(ArrayServerEditingTest, AnEmptyTableLeftByPackOrDeleteTakesEdits) {
  for (bool pack : {false, true}) {
    Ref<qArrayServer> s = Make(StandardData(1));
    ASSERT_TRUE(HasOrders(s)) << "CreateOrder is not registered";
    ASSERT_TRUE(OrderByName(s));
    // The last argument is set in the tests that read the recorder's error list, here to show that
    // no key error is reported.
    Watch(s, "h", {}, true);
    if (pack) {
      Flag(s, {1});
      ASSERT_TRUE(s->Pack());
    } else {
      ASSERT_TRUE(s->Delete(Usual(true)));
    }
    EXPECT_EQ(s->RecNo(), 1);
    EXPECT_TRUE(s->EoF());
    // The server is on phantom record 1 of an empty table. Keying the edit has to work with an
    // empty key list and must not leave an error behind.
    s->FieldPut(Usual(1), Usual("X"));
    EXPECT_FALSE(s->lErrorFlag);
    EXPECT_TRUE(recorder->Errors("h").empty());
    ASSERT_TRUE(s->Commit());
    // Commit drops the phantom record's edit and its temporary key together, so the order is empty
    // again.
    EXPECT_EQ(KeyCount(s, 1), 0);
    EXPECT_EQ(s->LastRec(), 0);
  }
}

TEST_F(ArrayServerEditingTest, BufferedKeysFollowCommitAndRefresh) {
  Ref<qArrayServer> s = Make(Arr({Arr({"B", 1, 1}), Arr({"D", 2, 2})}));
  ASSERT_TRUE(HasOrders(s)) << "CreateOrder is not registered";
  ASSERT_TRUE(OrderByName(s));
  // On the phantom record: the edit keys record 3 until it is dropped.
  for (bool refresh : {false, true}) {
    s->dd_GoTo(Usual(3));
    s->FieldPut(Usual(1), Usual("A"));
    // "A" sorts before B and D, so the phantom record's key comes first even though the record is
    // not stored.
    EXPECT_EQ(KeyRecords(s, 1), (std::vector<int>{3, 1, 2}));
    ASSERT_TRUE(refresh ? s->Refresh() : s->Commit());
    EXPECT_EQ(KeyRecords(s, 1), (std::vector<int>{1, 2}));
    EXPECT_EQ(KeyCount(s, 1), 2);
  }
  // On a record: Refresh puts back the key of the stored values.
  s->dd_GoTo(Usual(1));
  s->FieldPut(Usual(1), Usual("E"));
  // E sorts after D, so record 1 moves to the end while its edit is pending; the stored name is
  // still "B".
  EXPECT_EQ(KeyRecords(s, 1), (std::vector<int>{2, 1}));
  ASSERT_TRUE(s->Refresh());
  EXPECT_EQ(KeyRecords(s, 1), (std::vector<int>{1, 2}));
  EXPECT_EQ(s->FieldGet(Usual(1)).AsString(), "B");
  std::array<Usual, 1> kind{Usual(3)};
  EXPECT_EQ(s->OrderInfo(Args(kind.data(), 1)).AsLong(), 1);  // the cached position follows
}

// A write keeps the current order's cached key position on the record's
// entry: a write that leaves the key alone keeps entry and position (and
// clears the error flag as the key upkeep does); a write that moves the
// entry moves the position, also when the caller had changed the key field
// in the shared array behind the server's back, so that the entry moves on
// a write to another field.
TEST_F(ArrayServerEditingTest, WritesKeepTheCachedKeyPositionOnTheEntry) {
  Usual data = Arr({Arr({"B", 1, 1}), Arr({"D", 2, 2}), Arr({"F", 3, 3})});
  Ref<qArrayServer> s = Make(data);
  ASSERT_TRUE(HasOrders(s)) << "CreateOrder is not registered";
  ASSERT_TRUE(OrderByName(s));
  std::array<Usual, 1> position{Usual(3)};
  const auto keyNo = [&] { return s->OrderInfo(Args(position.data(), 1)).AsLong(); };

  ASSERT_TRUE(s->GoTo(Usual(2)));
  // Set by hand to show that a write clears an old error flag, even one that does not change the
  // key.
  s->lErrorFlag = true;
  s->FieldPut(Usual(3), Usual(20));
  EXPECT_FALSE(s->lErrorFlag);
  EXPECT_EQ(KeyRecords(s, 1), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(keyNo(), 2);
  // "Z" takes record 2 past F, so its entry goes from position 2 to 3 and the cached position has
  // to go with it.
  s->FieldPut(Usual(1), Usual("Z"));
  EXPECT_EQ(KeyRecords(s, 1), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(keyNo(), 3);
  ASSERT_TRUE(s->Commit());

  // Record 1's name changes in the caller's array; the next write to another
  // field of record 1 re-keys it and the position follows.
  ASSERT_TRUE(s->GoTo(Usual(1)));
  EXPECT_EQ(keyNo(), 1);
  // The server has no notice of this change: the key list still has record 1 at the front, under
  // "B".
  data.AsArray()->items[0].AsArray()->items[0] = Usual("X");
  // The names are now X, Z and F, so re-keying record 1 gives F(3) X(1) Z(2) and moves it from
  // position 1 to 2.
  s->FieldPut(Usual(3), Usual(10));
  EXPECT_EQ(KeyRecords(s, 1), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(keyNo(), 2);
  // From position 2 the next entry is Z, record 2. With the old position 1 the step would end at
  // position 2, on record 1 itself.
  ASSERT_TRUE(s->Skip(Usual(1)));
  EXPECT_EQ(s->RecNo(), 2);
}

// Each edit works on a copy of the record: a buffer that somebody still
// holds after the commit keeps its values when the next record is edited,
// and a nested array of the record is copied, not shared.
TEST_F(ArrayServerEditingTest, EachEditBufferIsAFreshCopy) {
  Usual data = Arr({Arr({"A", 1, Usual()}), Arr({"B", 2, Usual()}), Arr({"C", 3, Arr({1, 2})})});
  Ref<qArrayServer> s = Make(data);
  ASSERT_TRUE(s->GoTo(Usual(1)));
  s->FieldPut(Usual(1), Usual("X"));
  // A second reference to the buffer, as a client might keep. Later edits must leave its contents
  // alone.
  const Ref<Array> held = s->aBuffer;
  ASSERT_TRUE(held);
  ASSERT_TRUE(s->GoTo(Usual(2)));  // commits record 1
  s->FieldPut(Usual(1), Usual("Y"));
  ASSERT_TRUE(s->aBuffer);
  EXPECT_NE(s->aBuffer.get(), held.get());
  ASSERT_EQ(held->Size(), 3u);
  EXPECT_EQ(held->items[0].AsString(), "X");
  ASSERT_TRUE(s->GoTo(Usual(3)));
  s->FieldPut(Usual(1), Usual("Z"));
  ASSERT_TRUE(s->aBuffer);
  // Editing the name alone already copies the nested array in field 3. If it were shared, a change
  // inside it would reach the stored record before the commit.
  EXPECT_NE(s->aBuffer->items[2].AsArray(), data.AsArray()->items[2].AsArray()->items[2].AsArray());
  ASSERT_TRUE(s->Commit());
  EXPECT_EQ(Names(s), (std::vector<std::string>{"X", "Y", "Z"}));
  // Without a holder the next edits go on as before.
  for (int r : {1, 2, 1}) {
    ASSERT_TRUE(s->GoTo(Usual(r)));
    s->FieldPut(Usual(2), Usual(r * 10));
  }
  ASSERT_TRUE(s->Commit());
  EXPECT_EQ(data.AsArray()->items[0].AsArray()->items[1].AsLong(), 10);
  EXPECT_EQ(data.AsArray()->items[1].AsArray()->items[1].AsLong(), 20);
  EXPECT_EQ(data.AsArray()->items[0].AsArray()->items[0].AsString(), "X");
}

TEST_F(ArrayServerEditingTest, AFailingKeyIsRecordedAndTheRecordStillAppended) {
  Usual data = Arr({Arr({"A", 1, 1}), Arr({"B", 2, 2})});
  Ref<qArrayServer> s = Make(data);
  ASSERT_TRUE(HasOrders(s)) << "CreateOrder is not registered";
  // The key fails for a blank name.
  Usual key = MakeBlock([](Args a) -> Usual {
    Usual name = static_cast<qArrayServer*>(a[0].AsObject())->FieldGet(Usual(1));
    if (name.AsString().empty()) return RaiseError(EG_ARG, "blank key", "KEY");
    return name;
  });
  // This failing order is created before the working one, so the test also shows that an error in
  // order 1 does not keep order 2 from being updated.
  ASSERT_TRUE(SendWith(Usual(s), kCreateOrder, key).AsLogic());
  ASSERT_TRUE(OrderByName(s));
  Watch(s, "h", {}, true);
  // False does not mean here that nothing happened, as it does after a veto: the record is in the
  // table and the result reports the failed key. A caller that simply tries again would add a
  // second record.
  EXPECT_FALSE(s->Append(Usual(1)));
  EXPECT_EQ(s->LastRec(), 3);
  EXPECT_TRUE(s->lErrorFlag);
  EXPECT_TRUE(AsErrorObject(s->ErrInfo()));
  // The names are now blank, A and B, so the working order must read {1, 2, 3}, with the two old
  // entries moved up by one.
  EXPECT_FALSE(recorder->Errors("h").empty());
  // The other order got its key, renumbered.
  EXPECT_EQ(KeyRecords(s, 2), ExpectedByName(s));
}

}  // namespace
}  // namespace qds
