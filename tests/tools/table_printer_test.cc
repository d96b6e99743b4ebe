/*
 * Checks the text that FormatTable builds from a data server and the way DbList prints it and
 * answers the record count. A listing goes to the top, reads fields and skips until the end of
 * file, then puts the server back on the record where it stood. Array servers exercise this with
 * real filters, deletion marks and field formats. A scripted object, whose state lives in a
 * FakeTable, records the GoTo calls and can misbehave on demand. Errors are caught with RaisedBy
 * and compared by text and code; the DbList tests redirect the active output into a string first.
 */
#include "tools/qsh/table_printer.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/date_functions.h"
#include "host/runtime/error.h"
#include "host/runtime/script_object.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "tests/arrayserver/array_server_test_support.h"
#include "tests/framework/client_test_support.h"
#include "tools/qsh/shell_output.h"

namespace qds::qsh {
namespace {

using qds::testing::Arr;
using qds::testing::RaisedBy;

Usual Date(int y, int m, int d) { return Usual::Date(JulianFromYMD(y, m, d)); }

// {Name C 6, Price N 7.2, Born D 8, Ok L 1} with three records.
Usual PeopleStruct() {
  // A row holds name, type, length and decimals. The lengths set the least column widths in the
  // expected listings, so a change here shifts nearly all of them.
  return Arr({Arr({"Name", "C", 6, 0}), Arr({"Price", "N", 7, 2}), Arr({"Born", "D", 8, 0}), Arr({"Ok", "L", 1, 0})});
}
// The third record leaves Born and Ok as NIL. They are listed as an empty date and as F, and the
// filter test relies on Ok not being TRUE there.
Usual PeopleData() {
  return Arr({Arr({"Ann", 3.5, Date(2024, 2, 29), true}), Arr({"Bob", 12, Date(1999, 1, 5), false}),
              Arr({"Cy", 0.25, Usual(), Usual()})});
}

// Returns the text for tests that need nothing else. EXPECT is used because ASSERT returns without
// a value and so cannot stand in a function that returns a string; on failure the text is still
// handed back.
std::string Table(const Usual& server) {
  TableListing t = FormatTable(server);
  EXPECT_TRUE(t.ok);
  return t.text;
}

class TablePrinterTest : public qds::testing::HostTest {};

// ---- Array servers ----

TEST_F(TablePrinterTest, PrintsAHeaderARuleAndOneLinePerRecord) {
  Ref<qArrayServer> s = NewArrayServer(PeopleStruct(), PeopleData());
  TableListing t = FormatTable(Usual(s));
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.records, 3);
  // The record number takes four places, followed by a blank, the place of the deletion mark and
  // another blank. Price is right-aligned to its length of 7. Born is ten wide although its field
  // length is 8, because "02/29/2024" has ten characters.
  EXPECT_EQ(t.text,
            "Rec#   Name     Price Born       Ok\n"
            "----   ------ ------- ---------- --\n"
            "   1   Ann       3.50 02/29/2024 T\n"
            "   2   Bob      12.00 01/05/1999 F\n"
            "   3   Cy        0.25   /  /     F\n");
}

TEST_F(TablePrinterTest, AnEmptyServerPrintsTheHeaderAndTheRuleOnly) {
  // An empty array and NIL both mean no records. With no date text to widen it, Born keeps its
  // field length of 8 here.
  for (const Usual& data : {Arr({}), Usual()}) {
    Ref<qArrayServer> s = NewArrayServer(PeopleStruct(), data);
    TableListing t = FormatTable(Usual(s));
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.records, 0);
    EXPECT_EQ(t.text,
              "Rec#   Name     Price Born     Ok\n"
              "----   ------ ------- -------- --\n");
  }
  // A server without fields has the record columns only.
  Ref<qArrayServer> bare = NewArrayServer();
  EXPECT_EQ(Table(Usual(bare)), "Rec#\n----\n");
}

TEST_F(TablePrinterTest, DeletedRecordsCarryTheMarkWhileTheyAreVisible) {
  // The third argument chooses how deleted records are treated: with 1 they stay visible and carry
  // the mark, with 2, further down, they are skipped.
  Ref<qArrayServer> visible = NewArrayServer(PeopleStruct(), PeopleData(), Usual(1));
  // aDeleted counts from 0, so index 1 is record 2, Bob.
  visible->aDeleted[1] = 1;
  std::string text = Table(Usual(visible));
  // The leading line break ties each pattern to the start of a line, and the full text up to the
  // name shows whether the mark's place is blank or holds the star.
  EXPECT_NE(text.find("\n   1   Ann "), std::string::npos) << text;
  EXPECT_NE(text.find("\n   2 * Bob "), std::string::npos) << text;
  EXPECT_NE(text.find("\n   3   Cy "), std::string::npos) << text;

  Ref<qArrayServer> hidden = NewArrayServer(PeopleStruct(), PeopleData(), Usual(2));
  hidden->aDeleted[1] = 1;
  TableListing t = FormatTable(Usual(hidden));
  ASSERT_TRUE(t.ok);
  // The count covers the listed records, not those stored: three less the hidden one.
  EXPECT_EQ(t.records, 2);
  EXPECT_EQ(t.text.find("Bob"), std::string::npos) << t.text;
}

TEST_F(TablePrinterTest, ListsWhatTheFilterShowsAndGoesBackToTheRecord) {
  Ref<qArrayServer> s = NewArrayServer(PeopleStruct(), PeopleData());
  // Shows the records whose Ok is not TRUE.
  s->uFilterBlock = MakeBlock([](Args a) {
    // The block gets the server as its first argument and asks it for the field of the current
    // record. IsLogic comes before AsLogic so that a value that is not logical counts as not TRUE.
    // Ann is hidden; Bob and Cy remain.
    const Usual ok = SendWith(a[0], Symbol("FieldGet"), Usual("Ok"));
    return Usual(!(ok.IsLogic() && ok.AsLogic()));
  });
  // Record 2 is neither the top nor the end, so finding the server there afterwards shows that the
  // listing went back and did not merely stop.
  s->dd_GoTo(Usual(2));
  TableListing t = FormatTable(Usual(s));
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.records, 2);
  EXPECT_EQ(t.text.find("Ann"), std::string::npos) << t.text;
  EXPECT_NE(t.text.find("\n   2   Bob "), std::string::npos) << t.text;
  EXPECT_NE(t.text.find("\n   3   Cy "), std::string::npos) << t.text;
  EXPECT_EQ(s->RecNo(), 2);
  EXPECT_FALSE(s->EoF());
}

TEST_F(TablePrinterTest, AServerAtTheEndStaysThere) {
  Ref<qArrayServer> s = NewArrayServer(PeopleStruct(), PeopleData());
  // Three records put the end of file at record 4. The listing moves through records 1 to 3 in
  // between, so the end position has to be restored like any other.
  s->dd_GoTo(Usual(4));
  ASSERT_TRUE(s->EoF());
  EXPECT_EQ(FormatTable(Usual(s)).records, 3);
  EXPECT_TRUE(s->EoF());
  EXPECT_EQ(s->RecNo(), 4);
}

TEST_F(TablePrinterTest, FieldModeOnePaddingLeavesNoTrailingBlanks) {
  Usual structure = Arr({Arr({"Code", "C", 3, 0}), Arr({"Text", "C", 8, 0})});
  Usual data = Arr({Arr({"a", "x"}), Arr({"bcd", "efghijklmn"})});
  Ref<qArrayServer> s = NewArrayServer(structure, data, Usual(), Usual(1));
  // Makes sure that mode 1 really pads "x" to the field length of 8. Without those blanks the
  // expected text below would prove nothing about trimming.
  ASSERT_EQ(s->FieldGet(Usual(2)).AsString(), "x       ");
  // Code is four wide because its name is longer than its field length of 3. The ten characters of
  // the second text are cut to the field's 8.
  EXPECT_EQ(Table(Usual(s)),
            "Rec#   Code Text\n"
            "----   ---- --------\n"
            "   1   a    x\n"
            "   2   bcd  efghijkl\n");
}

TEST_F(TablePrinterTest, ATextLongerThanTheFieldWidensItsColumn) {
  Usual structure = Arr({Arr({"D", "D", 8, 0}), Arr({"Memo", "M", 4, 0}), Arr({"N", "N", 2, 0})});
  // The memo text has 18 characters, counting the line break as two and the tab as one, so its
  // column grows from 4 to 18. The number 123 needs three places in a field of two.
  Usual data = Arr({Arr({Date(2024, 3, 1), "line one\r\nline\ttwo", 5}), Arr({Date(2024, 3, 2), "", 123})});
  Ref<qArrayServer> s = NewArrayServer(structure, data);
  std::string expected_date = DToC(JulianFromYMD(2024, 3, 1));
  // The date column can widen only if the date text is longer than the field length of 8, so the
  // test stops if the settings in force give a shorter one.
  ASSERT_GT(expected_date.size(), 8u);
  std::string text = Table(Usual(s));
  // The memo's control characters print as blanks; a number that does not
  // fit its field shows as the FieldSpec shows it.
  EXPECT_EQ(text,
            "Rec#   D          Memo                N\n"
            "----   " + std::string(expected_date.size(), '-') + " ------------------ --\n"
            "   1   " + expected_date + " line one  line two  5\n"
            "   2   " + DToC(JulianFromYMD(2024, 3, 2)) + "                    **\n");
}

TEST_F(TablePrinterTest, AFailingMoveRaisesWhatTheServerRecordedAndKeepsIt) {
  Ref<qArrayServer> s = NewArrayServer(PeopleStruct(), PeopleData());
  // The filter is evaluated while GoTop looks for a visible record, so the very first move fails.
  // The server records the error, and the listing raises its own with the recorded text and code,
  // naming the move that failed.
  s->uFilterBlock = MakeBlock([](Args) -> Usual { return RaiseError(EG_DATATYPE, "the filter failed", "FILTER"); });
  Ref<Error> e = RaisedBy([&] { FormatTable(Usual(s)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description.AsString(), "DbList: GoTop failed: the filter failed");
  EXPECT_EQ(e->genCode.AsLong(), EG_DATATYPE);
  EXPECT_EQ(e->funcSym.AsSymbol(), Symbol("DbList"));
  // Going back would be a movement, which clears the server's error state.
  Error* recorded = qds::testing::AsErrorObject(s->ErrInfo());
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->description.AsString(), "the filter failed");
}

TEST_F(TablePrinterTest, ARefusedMoveSaysSo) {
  Ref<qArrayServer> s = NewArrayServer(PeopleStruct(), PeopleData());
  auto recorder = std::make_shared<qds::testing::Recorder>();
  // The client vetoes the move, so GoTop answers FALSE without a recorded error. The message then
  // says "answered FALSE" and has no cause to add, unlike in the test before.
  s->RegisterClient(qds::testing::MakeClient(recorder, "veto", &qds::testing::Veto));
  Ref<Error> e = RaisedBy([&] { FormatTable(Usual(s)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description.AsString(), "DbList: GoTop answered FALSE");
}

// ---- Servers of other classes ----

// A server of another class: a ScriptObject answering the printer's messages
// over records kept here.
struct FakeTable {
  std::vector<std::vector<Usual>> records;
  // One flag per record: sync indexes this with the record position, so it must be as long as
  // `records`.
  std::vector<bool> deleted;
  // Counts from 1. Any position past the number of records is the end of file, so with three
  // records that starts at 4.
  size_t pos = 1;
  std::vector<int64_t> gotos;                 // the arguments of every GoTo
  std::function<Usual(Args)> skip;            // replaces Skip's behaviour when set
  std::function<Usual(size_t)> fieldGetHook;  // called before every FieldGet when set
};

// Builds an object that answers the messages from `table`. The caller must keep the shared pointer
// for as long as the methods are to work; the structure is stored in the object itself and
// outlives the table.
Usual MakeFake(const std::shared_ptr<FakeTable>& table, const Usual& structure) {
  auto object = MakeRef<ScriptObject>();
  Usual self(object);
  IVarPut(self, Symbol("DbStruct"), structure);
  // RecNo, EoF and Deleted are plain variables of the object, not computed ones, so each move has
  // to write them anew. The test for eof comes first because `deleted` has no entry past the last
  // record.
  auto sync = [](const Usual& me, const FakeTable& t) {
    const bool eof = t.pos > t.records.size();
    IVarPut(me, Symbol("RecNo"), Usual(static_cast<int>(t.pos)));
    IVarPut(me, Symbol("EoF"), Usual(eof));
    IVarPut(me, Symbol("Deleted"), Usual(!eof && t.deleted[t.pos - 1]));
  };
  // The blocks hold the table weakly, so the object does not keep it alive. Once the table is gone
  // the methods answer NIL, which is enough for the cases that look at the structure alone.
  std::weak_ptr<FakeTable> weak = table;
  // Installs one method. The block copies `weak` and `body`, since it outlives this function;
  // `object` is used by reference only while MakeFake runs. In the arguments a[0] is the object
  // and a[1] the first value passed.
  auto on = [&](const char* name, std::function<Usual(Args, FakeTable&)> body) {
    object->SetMethod(Symbol(name), MakeBlock([weak, body](Args a) -> Usual {
                        auto t = weak.lock();
                        return t ? body(a, *t) : Usual();
                      }));
  };
  on("GoTop", [sync](Args a, FakeTable& t) {
    t.pos = 1;
    sync(a[0], t);
    return Usual(true);
  });
  on("Skip", [sync](Args a, FakeTable& t) {
    // A replacement takes over the whole step: neither the position nor the object's variables
    // change unless it does that itself.
    if (t.skip) return t.skip(a);
    t.pos += static_cast<size_t>(a[1].AsLong());
    sync(a[0], t);
    return Usual(true);
  });
  on("GoTo", [sync](Args a, FakeTable& t) {
    // The target is noted before the move, so a test can tell whether the listing went back and
    // where to.
    t.gotos.push_back(a[1].AsLong());
    t.pos = static_cast<size_t>(a[1].AsLong());
    sync(a[0], t);
    return Usual(true);
  });
  on("FieldGet", [](Args a, FakeTable& t) {
    // The hook runs before the value is read, so it can raise an error for a chosen record. Field
    // numbers count from 1, hence the subtraction below.
    if (t.fieldGetHook) t.fieldGetHook(t.pos);
    if (t.pos > t.records.size()) return Usual();
    return t.records[t.pos - 1][static_cast<size_t>(a[1].AsLong()) - 1];
  });
  // Sets the variables for the starting position, as the printer may read them before the first
  // move. A test that starts elsewhere must therefore set `pos` before it calls MakeFake.
  sync(self, *table);
  return self;
}

std::shared_ptr<FakeTable> ThreeRecords() {
  auto t = std::make_shared<FakeTable>();
  t->records = {{Usual(1), Usual("one")}, {Usual(22), Usual("two")}, {Usual(333.5), Usual("three")}};
  t->deleted = {false, true, false};
  return t;
}

TEST_F(TablePrinterTest, AServerOfAnotherClassPrintsItsValuesAsStrings) {
  auto t = ThreeRecords();
  t->records[2][1] = Usual(true);
  // The second row names no type or length: a left-aligned column as wide as
  // its name and its texts.
  Usual fake = MakeFake(t, Arr({Arr({"X", "N", 2, 0}), Arr({"Label"})}));
  TableListing listing = FormatTable(fake);
  ASSERT_TRUE(listing.ok);
  EXPECT_EQ(listing.records, 3);
  // X is as wide as its widest text, the one for 333.5, and not limited to the field length of 2.
  // An array server shows a number that does not fit as stars instead.
  EXPECT_EQ(listing.text,
            "Rec#        X Label\n"
            "----   ------ -----\n"
            "   1        1 one\n"
            "   2 *     22 two\n"
            "   3   " + AsString(Usual(333.5)) + " .T.\n");
  // Exactly one GoTo, to record 1 where the server stood at first: the listing itself moves with
  // GoTop and Skip.
  ASSERT_EQ(t->gotos.size(), 1u);
  EXPECT_EQ(t->gotos[0], 1);
}

TEST_F(TablePrinterTest, ASkipThatDoesNotMoveEndsTheListingWithAnError) {
  auto t = ThreeRecords();
  t->pos = 3;
  // Answers TRUE but stays where it is. The end of file would never come, so the listing has to
  // compare the record number before and after the step or it would run forever.
  t->skip = [](Args) { return Usual(true); };
  Usual fake = MakeFake(t, Arr({Arr({"X", "N", 2, 0})}));
  Ref<Error> e = RaisedBy([&] { FormatTable(fake); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description.AsString(), "DbList: Skip did not move from record 1");
  // After GoTop the server stands on record 1, so going back means GoTo with 3, the position it
  // had before the listing.
  EXPECT_EQ(t->gotos, std::vector<int64_t>{3});
}

TEST_F(TablePrinterTest, ASkipAnsweringFalseEndsTheListingOnlyAtTheEnd) {
  // A server that answers FALSE for the step onto the end of file.
  auto atEnd = ThreeRecords();
  Usual fake = MakeFake(atEnd, Arr({Arr({"X", "N", 2, 0})}));
  std::weak_ptr<FakeTable> weak = atEnd;
  // Captures a weak pointer because the function is stored in the table itself; a shared one would
  // make the table own itself and never be freed.
  atEnd->skip = [weak](Args a) {
    auto t = weak.lock();
    t->pos += static_cast<size_t>(a[1].AsLong());
    IVarPut(a[0], Symbol("RecNo"), Usual(static_cast<int>(t->pos)));
    IVarPut(a[0], Symbol("EoF"), Usual(t->pos > t->records.size()));
    IVarPut(a[0], Symbol("Deleted"), Usual(false));
    // The steps onto records 2 and 3 answer TRUE and the step to position 4 answers FALSE. EoF is
    // already set by then, so the listing takes this as its normal end.
    return Usual(t->pos <= t->records.size());
  };
  TableListing listing = FormatTable(fake);
  ASSERT_TRUE(listing.ok);
  EXPECT_EQ(listing.records, 3);

  // Answering FALSE on a record is a refusal.
  auto refusing = ThreeRecords();
  // FALSE comes while EoF is still FALSE, so it cannot be the end. The position stays on record 1.
  refusing->skip = [](Args) { return Usual(false); };
  Usual other = MakeFake(refusing, Arr({Arr({"X", "N", 2, 0})}));
  Ref<Error> e = RaisedBy([&] { FormatTable(other); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description.AsString(), "DbList: Skip answered FALSE");
  // The fake offers no recorded error to take a code from, so the code is 0. The refused move is
  // also not followed by a GoTo.
  EXPECT_EQ(e->genCode.AsLong(), 0);
  EXPECT_TRUE(refusing->gotos.empty());
}

TEST_F(TablePrinterTest, AnErrorFromTheServerGoesOnAfterGoingBackToTheRecord) {
  auto t = ThreeRecords();
  t->pos = 2;
  // Records 1 and 2 are read normally and the error comes on record 3, when the listing has
  // already left its starting record.
  t->fieldGetHook = [](size_t pos) { return pos == 3 ? RaiseError(EG_READ, "cannot read") : Usual(); };
  Usual fake = MakeFake(t, Arr({Arr({"X", "N", 2, 0})}));
  Ref<Error> e = RaisedBy([&] { FormatTable(fake); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description.AsString(), "cannot read");
  // The listing goes back to record 2 first and then lets the server's error through with its own
  // text, without the DbList prefix.
  ASSERT_EQ(t->gotos.size(), 1u);
  EXPECT_EQ(t->gotos[0], 2);
  EXPECT_EQ(t->pos, 2u);
}

struct BadCase {
  const char* name;
  // A function instead of a value, so each object is built in the loop right before it is used.
  std::function<Usual()> make;
  // The end of the message; the loop puts the common beginning, which names DbList and argument 1,
  // in front of it.
  const char* description;
};

TEST_F(TablePrinterTest, WhatIsNoServerGetsAnArgumentError) {
  const BadCase cases[] = {
      {"a number", [] { return Usual(42); }, "must be a data server, got LONG"},
      {"nothing", [] { return Usual(); }, "must be a data server, got NIL"},
      {"the null object", [] { return Usual::NullObject(); }, "must be a data server, got NULL_OBJECT"},
      {"an array", [] { return Arr({1}); }, "must be a data server, got ARRAY"},
      {"an object without Skip",
       [] {
         auto o = MakeRef<ScriptObject>();
         // The object answers three of the messages, so the refusal must come from the missing
         // Skip and has to name it.
         for (const char* m : {"GoTop", "GoTo", "FieldGet"}) o->SetMethod(Symbol(m), MakeBlock([](Args) { return Usual(); }));
         return Usual(o);
       },
       "must be a data server, got SCRIPTOBJECT, which does not answer Skip"},
      {"a structure that is not an array",
       [] { return MakeFake(ThreeRecords(), Usual(5)); },
       "must be a data server, got SCRIPTOBJECT whose DbStruct is LONG"},
      {"a structure row that is not an array",
       [] { return MakeFake(ThreeRecords(), Arr({Arr({"X", "N", 2, 0}), Usual("Y")})); },
       "must be a data server, got SCRIPTOBJECT whose DbStruct row 2 is STRING"},
  };
  for (const BadCase& c : cases) {
    Usual value = c.make();
    Ref<Error> e = RaisedBy([&] { FormatTable(value); });
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG) << c.name;
    EXPECT_EQ(e->description.AsString(), std::string("Argument error: DbList argument 1 ") + c.description) << c.name;
    EXPECT_EQ(e->argNum.AsLong(), 1) << c.name;
  }
}

// ---- DbList ----

class DbListTest : public TablePrinterTest {
 protected:
  void SetUp() override {
    TablePrinterTest::SetUp();
    // The active output is global, so the one set before is kept and put back in TearDown. That
    // must happen while output_ still exists, or the global would point to a destroyed member.
    previous_ = SetActiveOutput(&output_);
  }
  void TearDown() override {
    SetActiveOutput(previous_);
    TablePrinterTest::TearDown();
  }

  std::ostringstream text_;
  // Writes into text_, which is declared first so that it is built before output_ and destroyed
  // after it.
  ShellOutput output_{text_};
  ShellOutput* previous_ = nullptr;
};

TEST_F(DbListTest, PrintsToTheShellOnALineOfItsOwnAndAnswersTheCount) {
  Usual server(NewArrayServer(PeopleStruct(), PeopleData()));
  // Leaves a line open on purpose. DbList has to end it before the header, which gives the line
  // break after "before" in the expected text.
  output_.Write("before");
  Usual answer = DbList(Args(&server, 1));
  EXPECT_EQ(answer.AsLong(), 3);
  // The expected listing comes from FormatTable on the same server, so this test is about where
  // the text goes; its layout is checked further up.
  EXPECT_EQ(text_.str(), "before\n" + Table(server));
}

TEST_F(DbListTest, WithoutAShellItListsButPrintsNothing) {
  Usual server(NewArrayServer(PeopleStruct(), PeopleData()));
  // With no active output the listing still runs through the server, so the count is 3 as before.
  // TearDown puts the earlier output back whatever is set here.
  SetActiveOutput(nullptr);
  EXPECT_EQ(DbList(Args(&server, 1)).AsLong(), 3);
  EXPECT_EQ(text_.str(), "");
}

TEST_F(DbListTest, AnErrorBlockThatReturnsGivesTheAnswer) {
  Usual seen;
  // The block keeps the error for the checks below and returns a value instead of breaking off.
  // DbList then hands that value back as its own answer and prints nothing.
  SetErrorBlock(MakeBlock([&seen](Args a) {
    seen = a[0];
    return Usual("instead");
  }));
  Usual bad(7);
  Usual answer = DbList(Args(&bad, 1));
  EXPECT_EQ(answer.AsString(), "instead");
  EXPECT_EQ(text_.str(), "");
  Error* e = qds::testing::AsErrorObject(seen);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->genCode.AsLong(), EG_ARG);
}

}  // namespace
}  // namespace qds::qsh
