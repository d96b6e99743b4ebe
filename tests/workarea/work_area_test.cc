/*
 * Runs the VODB functions on table files in a scratch folder and checks where the cursor stands,
 * what the fields hold and what reached the file. Most calls act on the selected area, which
 * MakePeople fills with a new table; its AGE of 10 times the record number and its OK for even
 * records make the expected stops easy to work out. Filters and scopes are code blocks, compiled
 * from text by Evaluate or made from a lambda by MakeBlock. A refused VODB call answers false and
 * keeps its error, which VODBErrorInfo hands out and LastFailure turns into text.
 */
#include "host/workarea/work_area.h"

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/macro/macro.h"
#include "host/runtime/settings.h"
#include "host/workarea/vodb.h"
#include "tests/workarea/work_area_test_support.h"

namespace qds {
namespace {

using testing::LastFailure;

class WorkAreaTest : public testing::TableTest {
 protected:
  // Runs the moves of `steps` ("T" top, "B" bottom, "S<n>" skip, "G<n>" goto)
  // and answers where each left the cursor: the record number followed by
  // "B" for BoF and "E" for EoF.
  static std::vector<std::string> Walk(const std::string& steps) {
    std::vector<std::string> seen;
    std::istringstream in(steps);
    std::string step;
    while (in >> step) {
      // "S-3" gives -3, while a lone letter such as "T" has no number and leaves 0.
      const int64_t n = step.size() > 1 ? std::stoll(step.substr(1)) : 0;
      // Stays false for a letter the switch does not know, so a mistyped step fails the
      // expectation below.
      bool ok = false;
      switch (step[0]) {
        case 'T': ok = VODBGoTop(); break;
        case 'B': ok = VODBGoBottom(); break;
        case 'S': ok = VODBSkip(n); break;
        case 'G': ok = VODBGoto(Usual::Integer(n)); break;
      }
      // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
      // The walk goes on and still yields one entry for each step.
      EXPECT_TRUE(ok) << step << ": " << LastFailure();
      seen.push_back(std::to_string(VODBRecno()) + (VODBBof() ? "B" : "") + (VODBEof() ? "E" : ""));
    }
    return seen;
  }
};

// One table to build, what hides its records, the moves to make and the stop expected after each
// move.
struct NavigationCase {
  const char* what;
  uint32_t rows;
  std::set<uint32_t> deleted;
  bool setDeleted;
  const char* filter;  // "" for none
  const char* steps;
  std::vector<std::string> expected;
};

TEST_F(WorkAreaTest, NavigationFollowsTheXBaseRules) {
  // The phantom record is one past the last: 6 for five records, 1 for none. With 1, 3 and 5
  // hidden, "T S1 S1" stops at 2, 4 and 6E, and skipping back from 2 finds nothing, so the cursor
  // stays there with BoF. Where no record is visible, top, bottom and a skip back set both flags,
  // and a skip forward leaves EoF alone: "4BE", then "4E".
  const std::vector<NavigationCase> cases = {
      {"empty table: both ends at the phantom record",
       0,
       {},
       false,
       "",
       "T B S-1 S1 G1",
       {"1BE", "1BE", "1BE", "1E", "1E"}},
      {"ends and the phantom record", 5, {}, false, "", "T S1 B S1 S1 S-1", {"1", "2", "5", "6E", "6E", "5"}},
      {"skipping back past the top stays on the first record with BoF",
       5,
       {},
       false,
       "",
       "G3 S-3 S-1 S1",
       {"3", "1B", "1B", "2"}},
      {"several records at a time", 5, {}, false, "", "T S3 S10 S-2 S-10", {"1", "4", "6E", "4", "1B"}},
      {"goto anywhere: beyond, zero and negative go to the phantom record",
       5,
       {},
       false,
       "",
       "G9 S-1 G0 G-4 G5",
       {"6E", "5", "6E", "6E", "5"}},
      {"Skip(0) keeps BoF and EoF",
       5,
       {},
       false,
       "",
       "T S-1 S0 B S1 S0 G2 S0",
       {"1", "1B", "1B", "5", "6E", "6E", "2", "2"}},
      {"deleted records hidden", 5, {1, 3, 5}, true, "", "T S1 S1 B S-1 S-1", {"2", "4", "6E", "4", "2", "2B"}},
      {"goto reaches a hidden record, a skip leaves it",
       5,
       {1, 3, 5},
       true,
       "",
       "G3 S0 S1 G3 S-1",
       {"3", "3", "4", "3", "2"}},
      {"deleted records shown when SetDeleted is off", 5, {1, 3, 5}, false, "", "T S1 B", {"1", "2", "5"}},
      {"every record hidden", 3, {1, 2, 3}, true, "", "T B S1 S-1", {"4BE", "4BE", "4E", "4BE"}},
      {"a filter hides records", 5, {}, false, "AGE % 20 == 0", "T S1 S1 B S-1 S-1", {"2", "4", "6E", "4", "2", "2B"}},
      {"filter and deleted records together", 5, {2}, true, "AGE % 20 == 0", "T S-1 B S1", {"4", "4B", "4", "6E"}},
      {"a filter nothing passes", 4, {}, false, "AGE > 100", "T B", {"5BE", "5BE"}},
  };
  for (const NavigationCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All rows create their table under the same name, so the one from the row before has to be
    // closed first.
    VODBCloseAll();
    MakePeople(c.rows, c.deleted, "nav");
    // Set in every row, since the setting does not belong to the table. It comes after MakePeople
    // has gone to the top, which does no harm because each walk begins with "T" or "G".
    SetDeleted(c.setDeleted);
    if (*c.filter) {
      // The block does the filtering, here for example "{||AGE > 100}"; the text passed beside it
      // is what VODBFilter answers.
      ASSERT_TRUE(VODBSetFilter(Evaluate(std::string("{||") + c.filter + "}"), c.filter));
    }
    EXPECT_EQ(Walk(c.steps), c.expected);
  }
}

TEST_F(WorkAreaTest, ThePhantomRecordReadsBlankValuesAndIgnoresWrites) {
  MakePeople(2);
  ASSERT_TRUE(VODBSetFilter(Evaluate("{|| .T.}"), ".T."));
  // Two records, so 3 is the phantom one, and a filter that passes everything does not change
  // that.
  ASSERT_TRUE(VODBGoto(Usual(3)));
  ASSERT_TRUE(VODBEof());
  // Ten blanks, the full width of NAME: character fields are read untrimmed.
  EXPECT_EQ(Get(1).AsString(), "          ");
  // A blank value keeps the type of its field, so callers get a number, a date or a logical here
  // and not NIL.
  EXPECT_TRUE(Get(2).IsNumeric());
  EXPECT_EQ(Get(2).AsDouble(), 0.0);
  EXPECT_TRUE(Get(3).IsDate());
  EXPECT_EQ(Get(3).AsDate(), 0);
  EXPECT_TRUE(Get(4).IsLogic());
  EXPECT_FALSE(Get(4).AsLogic());
  EXPECT_EQ(Get(5).AsString(), "");
  EXPECT_FALSE(VODBDeleted());
  // Writing to the phantom record and deleting it both report success; that nothing came of them
  // shows in the checks that follow.
  EXPECT_TRUE(VODBFieldPut(1, Usual("ghost")));
  EXPECT_TRUE(VODBDelete());
  EXPECT_EQ(VODBLastRec(), 2u) << "nothing was appended";
  EXPECT_EQ(Get(1).AsString(), "          ");
  EXPECT_FALSE(VODBDeleted());
}

// ---- Editing ----

TEST_F(WorkAreaTest, AppendedRecordsStartBlankAndTheBufferIsWrittenWhenLeft) {
  MakePeople(0);
  ASSERT_TRUE(VODBAppend(true));
  EXPECT_EQ(VODBRecno(), 1u);
  EXPECT_EQ(VODBLastRec(), 1u);
  EXPECT_FALSE(VODBEof());
  EXPECT_FALSE(VODBBof());
  EXPECT_EQ(Get(1).AsString(), "          ");
  ASSERT_TRUE(VODBFieldPut(1, Usual("Zed")));
  Usual updated;
  // DBRI_UPDATED tells whether the record buffer holds changes not yet written.
  ASSERT_TRUE(VODBRecordInfo(DBRI_UPDATED, Usual(), &updated));
  EXPECT_TRUE(updated.AsLogic());
  ASSERT_TRUE(VODBSkip(0));
  ASSERT_TRUE(VODBRecordInfo(DBRI_UPDATED, Usual(), &updated));
  EXPECT_FALSE(updated.AsLogic()) << "Skip(0) writes the buffer";
  ASSERT_TRUE(VODBFieldPut(2, Usual(7)));  // left unwritten: close writes it
  ASSERT_TRUE(VODBCloseArea());
  // Opening the table again brings the values from the file, which proves both writes: the name by
  // Skip(0), the age by closing.
  ASSERT_TRUE(VODBUseArea(true, "", Path("people"), "", false, false)) << LastFailure();
  EXPECT_EQ(Get(1).AsString(), "Zed       ");
  EXPECT_EQ(Get(2).AsLong(), 7);
}

TEST_F(WorkAreaTest, DeleteRecallPackAndZap) {
  MakePeople(5);
  for (int recno : {2, 4, 5}) {
    ASSERT_TRUE(VODBGoto(Usual(recno)));
    ASSERT_TRUE(VODBDelete());
    EXPECT_TRUE(VODBDeleted());
  }
  // The cursor is still on record 5, so that is the one recalled. Records 2 and 4 stay deleted,
  // and the pack leaves three.
  ASSERT_TRUE(VODBRecall());
  EXPECT_FALSE(VODBDeleted());
  ASSERT_TRUE(VODBGoto(Usual(2)));
  EXPECT_TRUE(VODBDeleted()) << "the flag was written when the record was left";
  ASSERT_TRUE(VODBPack()) << LastFailure();
  EXPECT_EQ(VODBLastRec(), 3u);
  // Packing renumbers the records and ends on the first: P3 is now record 2 and P5 record 3.
  EXPECT_EQ(VODBRecno(), 1u);
  std::vector<std::string> names;
  for (VODBGoTop(); !VODBEof(); VODBSkip(1)) names.push_back(Get(1).ToStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"P1        ", "P3        ", "P5        "}));
  ASSERT_TRUE(VODBZap());
  EXPECT_EQ(VODBLastRec(), 0u);
  EXPECT_TRUE(VODBEof());
  EXPECT_TRUE(VODBBof());
}

TEST_F(WorkAreaTest, CommitWritesTheHeaderCountAndTheFileMatchesIt) {
  MakePeople(0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(VODBAppend(true));
  // The file is read below while the table is still open, so closing cannot be what wrote the
  // count.
  ASSERT_TRUE(VODBCommit());
  const std::string bytes = testing::ReadAll(Path("people.dbf"));
  ASSERT_GE(bytes.size(), 32u);
  // Goes through unsigned char, because a plain char above 127 may be negative and would spoil the
  // sums.
  const auto byte = [&bytes](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  // DBF headers store numbers low byte first: the record count in bytes 4 to 7, the header length
  // in 8 and 9, the record length in 10 and 11. Three records read as 3, 0, 0, 0.
  EXPECT_EQ(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24, 3u);
  const uint32_t header = byte(8) | byte(9) << 8, record = byte(10) | byte(11) << 8;
  EXPECT_GE(bytes.size(), header + 3 * record);
  // One byte more than the records need is allowed, for an end-of-file mark.
  EXPECT_LE(bytes.size(), header + 3 * record + 1);
}

// ---- Fields ----

TEST_F(WorkAreaTest, FieldValuesOfEveryType) {
  const Usual structure = Usual(NewArray({Field("NAME", "C", 5), Field("PRICE", "N", 8, 2), Field("QTY", "N", 4),
                                          Field("DAY", "D", 8), Field("PAID", "L", 1), Field("TEXT", "M", 10)}));
  ASSERT_TRUE(VODBCreate(Path("items"), structure, "", true, "", true)) << LastFailure();
  ASSERT_TRUE(VODBAppend(true));
  // Far longer than the 10 given as the width of TEXT: for a memo that is not a limit on the text,
  // while NAME is cut to its 5.
  const std::string longText(1500, 'x');
  struct Put {
    uint32_t pos;
    Usual value;
  };
  for (const Put& p : {Put{1, Usual("abcdefgh")}, Put{2, Usual(3.14159)}, Put{3, Usual(42)},
                       Put{4, Usual::Date(2451545)}, Put{5, Usual(true)}, Put{6, Usual(longText)}})
    ASSERT_TRUE(VODBFieldPut(p.pos, p.value)) << p.pos << ": " << LastFailure();
  // Writes the buffer without leaving the record, so the reads below come after the values were
  // stored.
  ASSERT_TRUE(VODBSkip(0));
  EXPECT_EQ(Get(1).AsString(), "abcde") << "cut to the width";
  EXPECT_DOUBLE_EQ(Get(2).AsDouble(), 3.14);
  EXPECT_EQ(Get(2).FloatDecimals(), 2);
  // A numeric field without decimals gives a whole number; PRICE, with two, gives a float that
  // knows its decimals.
  EXPECT_TRUE(Get(3).IsLong());
  EXPECT_EQ(Get(3).AsLong(), 42);
  EXPECT_EQ(Get(4).AsDate(), 2451545);
  EXPECT_TRUE(Get(5).AsLogic());
  EXPECT_EQ(Get(6).AsString(), longText);
  // NIL writes the field blank.
  for (uint32_t pos = 1; pos <= 6; ++pos) ASSERT_TRUE(VODBFieldPut(pos, Usual())) << pos;
  EXPECT_EQ(Get(1).AsString(), "     ");
  EXPECT_EQ(Get(3).AsDouble(), 0.0);
  EXPECT_EQ(Get(4).AsDate(), 0);
  EXPECT_FALSE(Get(5).AsLogic());
  EXPECT_EQ(Get(6).AsString(), "");
  // The structure as DbStruct gives it.
  const Usual s = VODBStruct();
  ASSERT_EQ(s.AsArray()->Size(), 6u);
  // Array items count from 0, so items[1] is the second field. VODBFieldPos and VODBFieldName
  // count from 1, which leaves 0 for an unknown name.
  const Array* price = s.AsArray()->items[1].AsArray();
  EXPECT_EQ(price->items[0].AsString(), "PRICE");
  EXPECT_EQ(price->items[1].AsString(), "N");
  EXPECT_EQ(price->items[2].AsLong(), 8);
  EXPECT_EQ(price->items[3].AsLong(), 2);
  EXPECT_EQ(VODBFieldPos(Symbol("qty")), 3u);
  EXPECT_EQ(VODBFieldPos(Symbol("NOSUCH")), 0u);
  EXPECT_EQ(VODBFieldName(6), "TEXT");
  EXPECT_EQ(VODBFieldName(7), "");
}

TEST_F(WorkAreaTest, BadFieldValuesAreRefusedAndTheBufferKept) {
  MakePeople(1);
  struct Case {
    uint32_t pos;
    Usual value;
    int genCode;
  };
  // AGE is three wide, so 12345 is refused and not cut as a long text would be. The table has five
  // fields, which puts positions 0 and 6 out of bounds.
  const std::vector<Case> cases = {
      {2, Usual("ten"), EG_DATATYPE}, {2, Usual(12345), EG_DATAWIDTH}, {1, Usual(5), EG_DATATYPE},
      {3, Usual(true), EG_DATATYPE},  {4, Usual("T"), EG_DATATYPE},    {0, Usual(1), EG_BOUND},
      {6, Usual(1), EG_BOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    // Refusals come back as false with the error kept; nothing is raised, so the loop can go
    // through all rows.
    EXPECT_FALSE(VODBFieldPut(c.pos, c.value));
    EXPECT_TRUE(VODBFailed());
    EXPECT_EQ(VODBErrorInfo()->genCode.AsLong(), c.genCode) << LastFailure();
  }
  // Record 1 still holds what MakePeople put there, although both fields were the target of
  // refused writes.
  EXPECT_EQ(Get(1).AsString(), "P1        ");
  EXPECT_EQ(Get(2).AsLong(), 10);
  Usual value;
  EXPECT_FALSE(VODBFieldGet(9, &value));
  EXPECT_EQ(VODBErrorInfo()->genCode.AsLong(), EG_BOUND);
}

// ---- Scopes ----

struct LocateCase {
  const char* what;
  int start;  // the record to stand on first
  const char* forText;
  const char* whileText;  // "" for none
  // How many records to visit at most; 0 sets no limit.
  int64_t next;
  int recno;  // 0: no record scope
  bool rest;
  bool found;
  // The record number the search ends on, followed by "E" at EoF.
  std::string at;
};

TEST_F(WorkAreaTest, LocateHonoursItsScope) {
  // Without a scope the search starts at the top, so AGE == 20 is found at record 2 even from
  // record 4. WHILE and NEXT start where the cursor stands. NEXT 2 from record 1 tests 1 and 2 and
  // comes to rest on 3 untested, so nothing is found although its AGE is 30; NEXT 3 tests it as
  // well.
  const std::vector<LocateCase> cases = {
      {"from the top", 4, "AGE == 20", "", 0, 0, false, true, "2"},
      {"nothing found ends at EoF", 1, "AGE == 99", "", 0, 0, false, false, "6E"},
      {"REST starts at the current record", 4, "AGE == 20", "", 0, 0, true, false, "6E"},
      {"WHILE stops where it fails", 2, "AGE == 40", "AGE < 40", 0, 0, false, false, "4"},
      {"NEXT visits that many", 1, "AGE == 30", "", 2, 0, false, false, "3"},
      {"NEXT far enough finds", 1, "AGE == 30", "", 3, 0, false, true, "3"},
      {"RECORD passing FOR", 1, "AGE == 40", "", 0, 4, false, true, "4"},
      {"RECORD failing FOR", 1, "AGE == 10", "", 0, 4, false, false, "4"},
  };
  MakePeople(5);
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(VODBGoto(Usual(c.start)));
    // A new scope for each row, so that conditions of an earlier one do not carry over.
    DbScope scope;
    scope.uFor = Evaluate(std::string("{||") + c.forText + "}");
    if (*c.whileText) scope.uWhile = Evaluate(std::string("{||") + c.whileText + "}");
    scope.nNext = c.next;
    if (c.recno) scope.uRecno = Usual(c.recno);
    scope.lRest = c.rest;
    // True means that the search ran, not that it found a record; that is for VODBFound to say.
    ASSERT_TRUE(VODBLocate(scope)) << LastFailure();
    EXPECT_EQ(VODBFound(), c.found);
    EXPECT_EQ(std::to_string(VODBRecno()) + (VODBEof() ? "E" : ""), c.at);
  }
}

TEST_F(WorkAreaTest, ContinueFindsTheNextMatchAndMovesClearFound) {
  MakePeople(5);
  // Without a Locate before it, Continue succeeds and finds nothing.
  EXPECT_TRUE(VODBContinue());
  EXPECT_FALSE(VODBFound()) << "nothing to continue";
  DbScope scope;
  scope.uFor = Evaluate("{|| OK}");
  ASSERT_TRUE(VODBLocate(scope));
  EXPECT_EQ(VODBRecno(), 2u);
  EXPECT_TRUE(VODBFound());
  ASSERT_TRUE(VODBContinue());
  EXPECT_EQ(VODBRecno(), 4u);
  EXPECT_TRUE(VODBFound());
  // Skip(0) clears Found but not the condition of the Locate, so the next Continue still searches
  // on from record 4. No later record has OK set, and it ends at EoF.
  ASSERT_TRUE(VODBSkip(0));
  EXPECT_FALSE(VODBFound()) << "every move clears Found";
  ASSERT_TRUE(VODBContinue());
  EXPECT_FALSE(VODBFound());
  EXPECT_TRUE(VODBEof());
}

struct EvalCase {
  const char* what;
  int start;
  const char* forText;  // "" for none
  const char* whileText;
  int64_t next;
  int recno;
  bool rest;
  std::vector<uint32_t> visited;
};

TEST_F(WorkAreaTest, EvalVisitsTheRecordsOfItsScope) {
  // Record 3 is deleted and hidden, so the visits go from 2 to 4, and NEXT 2 counts visible
  // records only: from record 2 it takes 2 and 4. WHILE AGE < 50 takes the same two and stops at
  // record 5. With no scope the walk starts at the top, wherever the cursor was.
  const std::vector<EvalCase> cases = {
      {"every visible record", 3, "", "", 0, 0, false, {1, 2, 4, 5}},
      {"FOR", 1, "OK", "", 0, 0, false, {2, 4}},
      {"WHILE starts at the current record", 2, "", "AGE < 50", 0, 0, false, {2, 4}},
      {"NEXT", 2, "", "", 2, 0, false, {2, 4}},
      {"RECORD, even a hidden one", 1, "", "", 0, 3, false, {3}},
      {"REST", 4, "", "", 0, 0, true, {4, 5}},
  };
  MakePeople(5, {3});
  SetDeleted(true);
  std::vector<uint32_t> visited;
  // The block keeps a reference to visited, which therefore has to outlive it. It can ask for the
  // record number because the cursor stands on the record being visited.
  const Usual block = MakeBlock([&visited](Args) {
    visited.push_back(VODBRecno());
    return Usual();
  });
  for (const EvalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All rows share the list, so each has to start with it empty.
    visited.clear();
    ASSERT_TRUE(VODBGoto(Usual(c.start)));
    DbScope scope;
    if (*c.forText) scope.uFor = Evaluate(std::string("{||") + c.forText + "}");
    if (*c.whileText) scope.uWhile = Evaluate(std::string("{||") + c.whileText + "}");
    scope.nNext = c.next;
    if (c.recno) scope.uRecno = Usual(c.recno);
    scope.lRest = c.rest;
    ASSERT_TRUE(VODBEval(block, scope)) << LastFailure();
    EXPECT_EQ(visited, c.visited);
  }
}

TEST_F(WorkAreaTest, AFilterReadsItsOwnAreaWhateverIsSelected) {
  MakePeople(3, {}, "first");
  MakePeople(2, {}, "second");
  // The fixture left no area open, so the two tables took areas 1 and 2 in the order they were
  // made.
  ASSERT_EQ(VODBSetSelect(1), 1u);
  ASSERT_TRUE(VODBSetFilter(Evaluate("{|| AGE >= 30}"), "AGE >= 30"));
  EXPECT_EQ(VODBFilter(), "AGE >= 30");
  ASSERT_EQ(VODBSetSelect(2), 2u);
  // The second table has an AGE too, but only 10 and 20. A filter reading the selected area would
  // pass nothing, and area 1 would end at EoF instead of on record 3.
  WorkAreaAt(1)->GoTop();
  EXPECT_EQ(WorkAreaAt(1)->RecNo(), 3u);
  // Whatever evaluating the filter does to the selection has to be undone by the time GoTop
  // returns.
  EXPECT_EQ(VODBGetSelect(), 2u);
  EXPECT_EQ(VODBFilter(), "") << "area 2 has none";
  ASSERT_EQ(VODBSetSelect(1), 1u);
  ASSERT_TRUE(VODBClearFilter());
  ASSERT_TRUE(VODBGoTop());
  EXPECT_EQ(VODBRecno(), 1u);
}

TEST_F(WorkAreaTest, ABlockThatClosesItsOwnAreaEndsCleanly) {
  MakePeople(4);
  int calls = 0;
  ASSERT_TRUE(VODBEval(MakeBlock([&calls](Args) {
                         ++calls;
                         // Closes the area under the running walk, which has to notice this before
                         // it moves on to the next record.
                         VODBCloseArea();
                         return Usual();
                       }),
                       DbScope()));
  EXPECT_EQ(calls, 1) << "a closed area is walked no further";
  EXPECT_FALSE(VODBUsed());
  MakePeople(3, {}, "again");
  // This time the filter closes the area, while GoTop is looking for a first visible record. That
  // move still answers true; the next one finds no table and fails with EG_NOTABLE.
  ASSERT_TRUE(VODBSetFilter(MakeBlock([](Args) { return Usual(VODBCloseArea()); }), "closes"));
  EXPECT_TRUE(VODBGoTop());
  EXPECT_FALSE(VODBUsed());
  EXPECT_FALSE(VODBGoTop());
  EXPECT_EQ(VODBErrorInfo()->genCode.AsLong(), EG_NOTABLE);
}

// An order of the records from the last to the first, to show that
// navigation asks the controlling order for every step.
class Descending final : public WorkAreaOrder {
 public:
  // Takes the record count once, so the order fits a table whose size does not change. An answer
  // of 0 from its methods means that there is no such record.
  explicit Descending(uint32_t count) : count_(count) {}
  uint32_t First() override { return count_; }
  uint32_t Last() override { return count_ > 0 ? 1 : 0; }
  // Next counts down and Prior counts up: of five records, 2 follows 3 and 4 precedes it. Next of
  // 1 and Prior of 5 are 0.
  uint32_t Next(uint32_t recno) override { return recno > 1 ? recno - 1 : 0; }
  uint32_t Prior(uint32_t recno) override { return recno < count_ ? recno + 1 : 0; }

 private:
  uint32_t count_;
};

TEST_F(WorkAreaTest, NavigationFollowsTheControllingOrder) {
  MakePeople(5, {2});
  SetDeleted(true);
  const std::shared_ptr<WorkArea> area = SelectedWorkArea();
  area->Orders().push_back(std::make_unique<Descending>(5));
  // Orders are numbered from 1 in the sequence they were added; 0 stands for plain record order.
  area->SetControllingOrder(1);
  // Record 2 is hidden, so the step after 3 lands on 1 and the step back from 1 lands on 3. Going
  // back too far ends on the first in this order, record 5, with BoF.
  EXPECT_EQ(Walk("T S1 S1 S1 S1 B S-1 S-10"), (std::vector<std::string>{"5", "4", "3", "1", "6E", "1", "3", "5B"}));
  // Just one order was added, so 2 is out of range. Called on the area itself, the failure is
  // thrown and not answered with false.
  EXPECT_THROW(area->SetControllingOrder(2), StorageError);
  area->SetControllingOrder(0);
  EXPECT_EQ(Walk("T S1"), (std::vector<std::string>{"1", "3"}));
}

}  // namespace
}  // namespace qds
