/*
 * Exercises the ways records leave an array server: as fixed-width or delimited text, as a new DBF
 * table, as rows appended to an open table server, and as the pair list of GetLookupTable. The
 * fixture builds small servers and names targets in a scratch folder; the tests then compare the
 * bytes read back, reopen the table, or let Python parse the result. Work areas are state shared
 * by the whole process, so the fixture closes them around each test and the table tests check
 * which ones a copy leaves in use. Several tests also hold a copy to restoring the current record,
 * ending its suspension of notifications and keeping registered clients undisturbed.
 */
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/framework/db_server.h"
#include "host/framework/file_path.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/date_functions.h"
#include "host/runtime/file_functions.h"
#include "host/runtime/string_functions.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"
#include "tests/arrayserver/array_server_test_support.h"
#include "tests/scratch_dir.h"

namespace qds {
namespace {

using testing::Arr;
using testing::ArrayServerTest;
using testing::AsErrorObject;
using testing::MakeClient;

// {NAME C 10, AMT N 5 1, DAY D, OK L, NOTE M}
Usual ExportStruct() {
  // A row is name, type, length and decimals. An SDF line follows these lengths: 10 + 5 + 8 + 1
  // gives 24 characters, since text files pass over the memo field.
  return Arr({Arr({"NAME", "C", 10, 0}), Arr({"AMT", "N", 5, 1}), Arr({"DAY", "D", 8, 0}), Arr({"OK", "L", 1, 0}),
              Arr({"NOTE", "M", 10, 0})});
}

Usual Day(int y, int m, int d) { return Usual::Date(JulianFromYMD(y, m, d)); }

// Tests that open tables need a known starting state in the work areas, so the areas are closed
// both before and after each test. TearDown closes them before the base class cleans up, and dir_
// outlives it as a member, so no table in the folder is still open when dir_ is destroyed.
class ArrayServerExportTest : public ArrayServerTest {
 protected:
  void SetUp() override {
    ArrayServerTest::SetUp();
    CloseAllWorkAreas();
  }
  void TearDown() override {
    CloseAllWorkAreas();
    ArrayServerTest::TearDown();
  }
  std::string PathOf(const std::string& name) const { return dir_.File(name); }

  // The record of the examples, then {"Jones", 10, ..} and {"Li", -3.25, ..}.
  Ref<qArrayServer> People() {
    // The values are picked for their edges: -3.25 does not fit one decimal and comes out as -3.3,
    // Date(0) is the empty date that text files show as eight blanks, and "Jones" has an empty
    // memo.
    return NewArrayServer(ExportStruct(), Arr({Arr({"Smith", 2.5, Day(2024, 3, 15), true, "a note"}),
                                               Arr({"Jones", 10, Day(1999, 12, 31), false, ""}),
                                               Arr({"Li", -3.25, Usual::Date(0), true, "x"})}));
  }

  // A server of `n` records {"Nk", k} over {ID C 4, NUM N 4}.
  static Ref<qArrayServer> Numbered(int n) {
    Ref<Array> data = NewArray();
    // From k = 1000 on the ID has five characters in a field of four. The server takes such a
    // value as it is, and the text export cuts it to the field length.
    for (int k = 1; k <= n; ++k) data->items.push_back(Arr({Usual("N" + std::to_string(k)), Usual(k)}));
    return NewArrayServer(Arr({Arr({"ID", "C", 4, 0}), Arr({"NUM", "N", 4, 0})}), Usual(data));
  }

  // Sends the method by its name, so that a table of cases can choose between methods with
  // different parameter lists. The arguments may stop before the last parameter.
  static bool CopyTo(const Ref<qArrayServer>& s, const char* method, std::vector<Usual> args) {
    return Send(Usual(s), Symbol(method), Args(args)).AsLogic();
  }

  // Runs a Python program with the path as its argument and answers what
  // it prints; "" (and a failure) when it does not end well.
  static std::string Python(const std::string& program, const std::string& path) {
    // The shell gets the program between apostrophes, so its text must use double quotes only. The
    // path stands unquoted and must hold no blanks or shell characters. Standard error joins the
    // output so that a Python traceback appears in the failure message.
    const std::string command = "/usr/bin/python3 -c '" + program + "' " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      ADD_FAILURE() << "cannot run " << command;
      return {};
    }
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // The exit status is known only after the pipe is closed, so the output is collected first and
    // then serves either as the answer or as the text of the failure.
    if (pclose(pipe) != 0) {
      ADD_FAILURE() << out;
      return {};
    }
    return out;
  }

  // Every area in use, as "number:alias" texts.
  static std::vector<std::string> AreasInUse() {
    std::vector<std::string> areas;
    // Work areas count from 1, and the alias is asked for only where the area is in use. The
    // number in the text lets a test notice a table that moved to another area as well as one left
    // open.
    for (uint32_t i = 1; i <= kMaxWorkAreas; ++i)
      if (WorkAreaUsed(i)) areas.push_back(std::to_string(i) + ":" + WorkAreaAlias(i).Name());
    return areas;
  }

  testing::ScratchDir dir_;
};

// ---- Formats ----

TEST_F(ArrayServerExportTest, EachFormatWritesTheRecordsAsItsTableSays) {
  // Name padded on the right to 10, 2.5 padded on the left to 5, the date as YYYYMMDD and the
  // logic value as one letter. The size check guards the blanks in this literal, which are easy to
  // miscount.
  const std::string smith = "Smith       2.520240315T";
  ASSERT_EQ(smith.size(), 24u);
  const Usual none, one(1), delimited(Symbol("DELIMITED"));
  struct Case {
    const char* what;
    const char* method;
    // After the target, CopyDelimited takes separator, field list, FOR, WHILE and scope;
    // CopyToFile takes field list, FOR, WHILE, scope, format, separator and quote. A scope of 1
    // keeps the expected text to the first record.
    std::vector<Usual> extra;  // the arguments after the target
    std::string expected;
  } cases[] = {
      {"SDF", "CopySDF", {}, smith + "\r\nJones      10.019991231F\r\nLi         -3.3        T\r\n"},
      {"delimited, default separator",
       "CopyDelimited",
       {},
       "\"Smith\",2.5,20240315,T\r\n\"Jones\",10.0,19991231,F\r\n\"Li\",-3.3,        ,T\r\n"},
      {"delimited, own separator",
       "CopyDelimited",
       {Usual(";"), none, none, none, one},
       "\"Smith\";2.5;20240315;T\r\n"},
      {"delimited, separator not a string",
       "CopyDelimited",
       {Usual(7), none, none, none, one},
       "\"Smith\",2.5,20240315,T\r\n"},
      {"CopyToFile without quotes",
       "CopyToFile",
       {none, none, none, one, delimited, Usual("|"), Usual(Symbol("NONE"))},
       "Smith|2.5|20240315|T\r\n"},
      {"CopyToFile in apostrophes",
       "CopyToFile",
       {none, none, none, one, delimited, none, Usual(Symbol("SIMPLE"))},
       "'Smith',2.5,20240315,T\r\n"},
      {"CopyToFile with a quote that is no symbol",
       "CopyToFile",
       {none, none, none, one, delimited, none, Usual("\"")},
       "Smith,2.5,20240315,T\r\n"},
      {"CopyToFile in another format", "CopyToFile", {none, none, none, none, Usual(Symbol("XML"))}, ""},
  };
  for (const Case& c : cases) {
    Ref<qArrayServer> s = People();
    const std::string path = PathOf("out.txt");
    // The old contents must be gone afterwards. This matters for the unsupported format, where the
    // copy answers TRUE and leaves an empty file: without the earlier text an untouched target
    // could not be told from an emptied one.
    ASSERT_TRUE(MemoWrit(path, "left from before"));
    std::vector<Usual> args{Usual(path)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_TRUE(CopyTo(s, c.method, args)) << c.what;
    EXPECT_EQ(MemoRead(path), c.expected) << c.what;
    EXPECT_FALSE(s->lErrorFlag) << c.what;
  }
}

TEST_F(ArrayServerExportTest, OtherValuesOfAFieldAreWrittenAsTheirText) {
  // Values of another kind than their field's type: a number in a character
  // field, a string in a numeric one, a date in a logical one.
  Ref<qArrayServer> s = NewArrayServer(Arr({Arr({"C", "C", 6, 0}), Arr({"N", "N", 6, 2}), Arr({"L", "L", 1, 0})}),
                                       Arr({Arr({12, "abc", Day(2024, 1, 2)})}));
  // The kind of the value decides its form, not the type of the field. The number 12 is neither
  // padded to the 6 characters of its field nor quoted, "abc" gets no quotes in a numeric field,
  // and the date appears as 01/02/2024 instead of 20240102.
  ASSERT_TRUE(s->CopySDF(Usual(PathOf("a.txt")), Usual(), Usual(), Usual(), Usual()));
  ASSERT_TRUE(s->CopyDelimited(Usual(PathOf("b.txt")), Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_EQ(MemoRead(PathOf("a.txt")), "12abc01/02/2024\r\n");
  EXPECT_EQ(MemoRead(PathOf("b.txt")), "12,abc,01/02/2024\r\n");
}

TEST_F(ArrayServerExportTest, TheFieldListPicksFieldsInItsOrderAndPassesOverTheRest) {
  Ref<qArrayServer> s = People();
  const Usual dataField = s->DataField(Usual(3));
  // A field may be given as a symbol, a name in any case, a position (2.0 counts as 2) or a data
  // field object. The entries 99, "nosuch", 0 and the nested array match no field and are passed
  // over without an error, which leaves OK, NAME, NOTE, DAY and AMT in that order.
  const Usual list = Arr({Usual(Symbol("OK")), Usual(99), Usual("nosuch"), Usual("name"), Usual(0), Usual(Arr({1})),
                          Usual("NOTE"), dataField, Usual(2.0)});
  ASSERT_TRUE(s->CopyDelimited(Usual(PathOf("f.txt")), Usual(), list, Usual(), Usual(), Usual(1)));
  // The memo field is passed over by text files.
  EXPECT_EQ(MemoRead(PathOf("f.txt")), "T,\"Smith\",20240315,2.5\r\n");
  const Usual structure = s->TargetStructure(list);
  ASSERT_EQ(structure.AsArray()->Size(), 5u);  // a table takes the memo field too
  EXPECT_EQ(structure.AsArray()->items[2].AsArray()->items[0].AsString(), "NOTE");
  // No list: every field.
  ASSERT_TRUE(s->CopySDF(Usual(PathOf("all.txt")), Usual(), Usual(), Usual(), Usual(1)));
  EXPECT_EQ(MemoRead(PathOf("all.txt")), "Smith       2.520240315T\r\n");
  // An empty list differs from NIL: it picks no fields at all, yet the record still produces its
  // line end.
  ASSERT_TRUE(s->CopySDF(Usual(PathOf("none.txt")), Arr({}), Usual(), Usual(), Usual(1)));
  EXPECT_EQ(MemoRead(PathOf("none.txt")), "\r\n");
}

// ---- Range ----

TEST_F(ArrayServerExportTest, ScopeForAndWhileChooseTheRecords) {
  struct Case {
    const char* what;
    int startAt;
    // A scope of NIL or FALSE starts at the top, while TRUE or a number starts at the current
    // record. A number limits the records visited, not those written: with FOR "NUM > 2" and scope
    // 3 from record 1, records 1 to 3 are looked at and only N3 is written.
    Usual uFor, uWhile, uScope;
    std::string ids;  // the IDs written, one per line
  } cases[] = {
      {"all from the top", 3, Usual(), Usual(), Usual(), "N1 N2 N3 N4 N5 N6"},
      {"FALSE: all from the top", 3, Usual(), Usual(), Usual(false), "N1 N2 N3 N4 N5 N6"},
      {"2 from the third", 3, Usual(), Usual(), Usual(2), "N3 N4"},
      {"TRUE: from the current to the end", 4, Usual(), Usual(), Usual(true), "N4 N5 N6"},
      {"a negative count does not limit", 5, Usual(), Usual(), Usual(-1), "N5 N6"},
      {"a count beyond the end", 5, Usual(), Usual(), Usual(50), "N5 N6"},
      {"a scope of another kind", 1, Usual(), Usual(), Usual("all"), ""},
      {"FOR as text", 1, Usual("NUM % 2 == 0"), Usual(), Usual(), "N2 N4 N6"},
      {"FOR as a block", 1, Usual(MakeBlock([](Args a) { return Usual(IVarGet(a[0], Symbol("NUM")).AsLong() > 4); })),
       Usual(), Usual(), "N5 N6"},
      {"FOR answering no LOGIC", 1, Usual("NUM"), Usual(), Usual(), ""},
      {"WHILE as text", 2, Usual(), Usual("NUM < 4"), Usual(true), "N2 N3"},
      {"records FOR rejects count too", 1, Usual("NUM > 2"), Usual(), Usual(3), "N3"},
  };
  for (const Case& c : cases) {
    Ref<qArrayServer> s = Numbered(6);
    ASSERT_TRUE(s->GoTo(Usual(c.startAt)));
    const std::string path = PathOf("range.txt");
    EXPECT_TRUE(s->CopyDelimited(Usual(path), Usual(), Arr({Usual("ID")}), c.uFor, c.uWhile, c.uScope)) << c.what;
    std::string expected;
    // Turns the blank-separated IDs into the expected lines. For "N3 N4" the first pass takes
    // positions 0 to 2 and goes on at 3; the second finds no further blank, so min() puts the end
    // at the text size 5 and the loop stops at 6. An empty list gives an empty file text.
    for (size_t at = 0; at < c.ids.size();) {
      const size_t end = std::min(c.ids.find(' ', at), c.ids.size());
      expected += "\"" + c.ids.substr(at, end - at) + "\"\r\n";
      at = end + 1;
    }
    EXPECT_EQ(MemoRead(path), expected) << c.what;
    EXPECT_TRUE(FileExists(path)) << c.what;
    EXPECT_EQ(s->RecNo(), c.startAt) << c.what;  // the position is restored
  }
}

TEST_F(ArrayServerExportTest, ACopyLargerThanOnePieceIsWrittenWhole) {
  // Each line has 4 + 4 characters and a two-character line end, so the file comes to 99,990
  // bytes.
  const int n = 9999;  // about 100 KB
  Ref<qArrayServer> s = Numbered(n);
  ASSERT_TRUE(s->CopySDF(Usual(PathOf("large.txt")), Usual(), Usual(), Usual(), Usual()));
  std::string expected;
  for (int k = 1; k <= n; ++k) {
    std::string id = "N" + std::to_string(k), num = std::to_string(k);
    // Resizing pads short IDs and cuts long ones, as the export does: "N7" gets two blanks and
    // "N1000" becomes "N100".
    id.resize(4, ' ');
    expected += id + std::string(4 - num.size(), ' ') + num + "\r\n";
  }
  EXPECT_EQ(MemoRead(PathOf("large.txt")), expected);
}

TEST_F(ArrayServerExportTest, HiddenRecordsAreNotWrittenAndClientsHearNothing) {
  Ref<qArrayServer> s = Numbered(5);
  Watch(s, "client");
  s->GoTo(Usual(2));
  ASSERT_TRUE(s->Delete(Usual(false)));
  s->GoTo(Usual(4));
  // The moves and the deletion above were announced to the client, so they are dropped here and
  // whatever is recorded later comes from the copy. Record 2 is then hidden by its deletion mark
  // and record 3 by the filter, which leaves 1, 4 and 5.
  recorder->calls.clear();
  SetDeleted(true);
  s->uFilterBlock = MakeBlock([](Args a) { return Usual(IVarGet(a[0], Symbol("NUM")).AsLong() != 3); });
  ASSERT_TRUE(s->CopySDF(Usual(PathOf("h.txt")), Usual(), Usual(), Usual(), Usual()));
  EXPECT_EQ(MemoRead(PathOf("h.txt")), "N1     1\r\nN4     4\r\nN5     5\r\n");
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_EQ(s->RecNo(), 4);
  // The copy keeps its moves from the clients by suspending notifications. A count other than zero
  // would mean a suspension that was not ended, and the server would stay silent for later moves
  // too.
  EXPECT_EQ(s->SuspendNotificationCount(), 0);
}

TEST_F(ArrayServerExportTest, TargetsAreNamesOrFileSpecsAndReplaceWhatWasThere) {
  Ref<qArrayServer> s = Numbered(1);
  // The old text is longer than the 10 bytes written over it, so a file that was overwritten but
  // not shortened would show its tail.
  ASSERT_TRUE(MemoWrit(PathOf("old.txt"), "old contents that are longer"));
  Ref<FileSpec> spec = MakeFileSpec(PathOf("old.txt"));
  ASSERT_TRUE(s->CopySDF(Usual(spec), Usual(), Usual(), Usual(), Usual()));
  EXPECT_EQ(MemoRead(PathOf("old.txt")), "N1     1\r\n");
  EXPECT_EQ(spec->Extension(), ".txt");
  // A relative name is created in the current folder.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  // The result is kept in a variable because the current folder belongs to the whole process: it
  // must be set back before an assertion can leave the test. The name has no extension, and a text
  // copy adds none.
  const bool copied = s->CopySDF(Usual("relative"), Usual(), Usual(), Usual(), Usual());
  std::filesystem::current_path(here);
  EXPECT_TRUE(copied);
  EXPECT_EQ(MemoRead(PathOf("relative")), "N1     1\r\n");
}

// ---- Failures ----

TEST_F(ArrayServerExportTest, AFileThatCannotBeCreatedGivesFalseWithoutAnError) {
  Ref<qArrayServer> s = Numbered(2);
  Watch(s, "client", {}, true);
  s->GoTo(Usual(2));
  // A missing folder, NIL and a folder in place of a file all count as a target that cannot be
  // created: the answer is FALSE and no error is recorded. A number as target is treated
  // differently and raises an argument error, as the next test shows.
  for (const Usual& target : {Usual(PathOf("no/such/folder.txt")), Usual(), Usual(dir_.Path())}) {
    EXPECT_FALSE(s->CopySDF(target, Usual(), Usual(), Usual(), Usual())) << AsString(target);
    EXPECT_FALSE(s->lErrorFlag);
  }
  EXPECT_TRUE(recorder->Errors("client").empty());
  EXPECT_EQ(s->RecNo(), 2);
  EXPECT_EQ(s->SuspendNotificationCount(), 0);
}

TEST_F(ArrayServerExportTest, ErrorsInsideTheCopyAreRecordedReportedAndKeepTheLinesBefore) {
  struct Case {
    const char* what;
    Usual uTarget, uFor;
    int genCode;
    // TRUE means the copy had begun and the lines before the error must be in the file. FALSE only
    // leaves the contents unchecked; it does not claim that no file exists.
    bool fileLeft;
  } cases[] = {
      {"a FOR block that raises", Usual(PathOf("e.txt")), Usual(MakeBlock([](Args a) -> Usual {
         if (IVarGet(a[0], Symbol("NUM")).AsLong() == 3) return RaiseError(EG_DATATYPE, "bad record", "FOR");
         return Usual(true);
       })),
       EG_DATATYPE, true},
      {"a FOR text that does not compile", Usual(PathOf("s.txt")), Usual("NUM >"), EG_SYNTAX, false},
      {"a FOR that is no block", Usual(PathOf("b.txt")), Usual(42), EG_ARG, false},
      {"a target FileSpec does not take", Usual(42), Usual(), EG_ARG, false},
  };
  for (const Case& c : cases) {
    Ref<qArrayServer> s = Numbered(4);
    // The recorder is shared by the cases and each new server is watched under the same name, so
    // errors left from the case before would add to the count of one expected below.
    recorder->calls.clear();
    Watch(s, "client", {}, true);
    s->GoTo(Usual(2));
    EXPECT_FALSE(s->CopySDF(c.uTarget, Usual(), c.uFor, Usual(), Usual())) << c.what;
    EXPECT_TRUE(s->lErrorFlag) << c.what;
    Error* e = AsErrorObject(s->ErrInfo());
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->genCode.AsLong(), c.genCode) << c.what;
    // Errors carry the name COPYTOFILE although CopySDF was called, even the one raised inside the
    // FOR block.
    EXPECT_EQ(e->funcSym.AsSymbol(), Symbol("COPYTOFILE")) << c.what;
    ASSERT_EQ(recorder->Errors("client").size(), 1u) << c.what;
    EXPECT_EQ(s->RecNo(), 2) << c.what;
    EXPECT_EQ(s->SuspendNotificationCount(), 0) << c.what;
    if (c.fileLeft) {
      // With no scope the copy starts at the top, not at record 2, so records 1 and 2 are written
      // before the block raises at 3.
      EXPECT_EQ(MemoRead(c.uTarget.AsString()), "N1     1\r\nN2     2\r\n") << c.what;
    }
  }
}

TEST_F(ArrayServerExportTest, ADeviceThatTakesNoMoreIsAWriteError) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  Ref<qArrayServer> s = Numbered(3);
  // This Linux device can be opened but refuses written data for lack of space. The failure
  // therefore comes after the target was created, and it is a recorded error instead of the plain
  // FALSE of a file that cannot be created.
  EXPECT_FALSE(s->CopyDelimited(Usual("/dev/full"), Usual(), Usual(), Usual(), Usual(), Usual()));
  Error* e = AsErrorObject(s->ErrInfo());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->genCode.AsLong(), EG_WRITE);
  // The number is the Windows code for a full disk, not the ENOSPC value 28 that Linux itself
  // reports, so the system's error has to be translated.
  EXPECT_EQ(e->osCode.AsLong(), 112);  // disk full
  EXPECT_EQ(e->funcSym.AsSymbol(), Symbol("COPYTOFILE"));
  EXPECT_EQ(s->RecNo(), 1);
}

TEST_F(ArrayServerExportTest, AFailingSkipEndsTheCopy) {
  Ref<qArrayServer> s = Numbered(3);
  int calls = 0;
  s->uFilterBlock = MakeBlock([&calls](Args) -> Usual {
    if (++calls > 1) return RaiseError(EG_DATATYPE, "filter failed", "FILTER");
    return Usual(true);
  });
  // A scope of -1 starts at the current record, which is 1, and sets no limit. The first filter
  // call accepts record 2 on the move from 1; the second, on the move towards record 3, raises.
  EXPECT_FALSE(s->CopySDF(Usual(PathOf("k.txt")), Usual(), Usual(), Usual(), Usual(-1)));
  EXPECT_TRUE(s->lErrorFlag);
  Error* e = AsErrorObject(s->ErrInfo());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->genCode.AsLong(), EG_DATATYPE);
  // The second record was written; the move past it failed.
  EXPECT_EQ(MemoRead(PathOf("k.txt")), "N1     1\r\nN2     2\r\n");
}

// ---- Target structure ----

TEST_F(ArrayServerExportTest, TableFieldNamesAreMadeFitAndUnique) {
  // Names are cut to 10 characters, trimmed, put in upper case, and characters unfit for a name
  // become underscores. Cutting comes before trimming: "  first name" is cut to "  first na" and
  // ends as FIRST_NA, not FIRST_NAME. A name already taken keeps its first 7 characters and gets a
  // two-digit suffix, so CUSTOMERNU becomes CUSTOME_01. The field of type X is left out, which
  // turns seven fields into six rows.
  Ref<qArrayServer> s = NewArrayServer(Arr({
      Arr({"CustomerNumber", "N", 6, 0}),   // cut to 10
      Arr({"CustomerNumbers", "C", 4, 0}),  // the same 10: _01
      Arr({"  first name", "C", 8, 0}),     // cut, then trimmed
      Arr({"a-b.c", "L", 1, 0}),
      Arr({"CUSTOME_01", "D", 8, 0}),  // takes the first suffix: _02
      Arr({"Picture", "X", 4, 0}),     // a type tables do not take
      Arr({"Text", "M", 10, 0}),
  }));
  const Usual structure = s->TargetStructure(Usual());
  const std::vector<std::vector<std::string>> expected = {{"CUSTOMERNU", "N", "6", "0"}, {"CUSTOME_01", "C", "4", "0"},
                                                          {"FIRST_NA", "C", "8", "0"},   {"A_B_C", "L", "1", "0"},
                                                          {"CUSTOME_02", "D", "8", "0"}, {"TEXT", "M", "10", "0"}};
  ASSERT_EQ(structure.AsArray()->Size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::vector<Usual>& row = structure.AsArray()->items[i].AsArray()->items;
    EXPECT_EQ(row[0].AsString(), expected[i][0]) << i;
    EXPECT_EQ(row[1].AsString(), expected[i][1]) << i;
    EXPECT_EQ(std::to_string(row[2].AsLong()), expected[i][2]) << i;
    EXPECT_EQ(std::to_string(row[3].AsLong()), expected[i][3]) << i;
  }
}

TEST_F(ArrayServerExportTest, WhenNinetyNineSuffixesAreTakenTheStructureFails) {
  Ref<Array> fields = NewArray();
  // The 101 equal names are cut to AMOUNTFIEL. The first field keeps that name, the next 99 take
  // AMOUNTF_01 to AMOUNTF_99, and the last finds no free suffix.
  for (int i = 0; i < 101; ++i) fields->items.push_back(Arr({"AMOUNTFIELD", "N", 5, 0}));
  Ref<qArrayServer> full = NewArrayServer(Usual(fields));
  Watch(full, "client", {}, true);
  const Usual hundred = Arr({});
  // The array is a shared object behind the Usual, so it can be filled although the variable is
  // const.
  for (int i = 1; i <= 100; ++i) hundred.AsArray()->items.push_back(Usual(i));
  EXPECT_EQ(full->TargetStructure(hundred).AsArray()->Size(), 100u);  // _01 to _99
  EXPECT_EQ(full->TargetStructure(hundred).AsArray()->items[99].AsArray()->items[0].AsString(), "AMOUNTF_99");

  EXPECT_FALSE(full->CopyStructure(Usual(PathOf("t")), Usual(), Usual(), Usual()));
  Error* e = AsErrorObject(full->ErrInfo());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->description.AsString(), "Field name could not be converted into an unique name");
  EXPECT_EQ(e->funcSym.AsSymbol(), Symbol("COPYSTRUCTURE"));
  EXPECT_EQ(e->callFuncSym.AsSymbol(), Symbol("CONVERTFIELDNAME"));
  EXPECT_EQ(recorder->Errors("client").size(), 1u);
  // The structure is worked out before the table is created, so a failure there leaves no file
  // behind.
  EXPECT_FALSE(FileExists(PathOf("t.DBF")));
  // CopyDB relies on the structure and fails the same way.
  EXPECT_FALSE(full->CopyDB(Usual(PathOf("t")), Usual(), Usual(), Usual(), Usual(), Usual(), Usual()));
  EXPECT_EQ(AsErrorObject(full->ErrInfo())->callFuncSym.AsSymbol(), Symbol("CONVERTFIELDNAME"));
}

// ---- GetLookupTable ----

TEST_F(ArrayServerExportTest, GetLookupTableCollectsPairsFromTheCurrentRecord) {
  Ref<qArrayServer> s = Numbered(200);
  Watch(s, "client");
  ASSERT_TRUE(s->GoTo(Usual(5)));
  recorder->calls.clear();
  // The parameters are the largest number of pairs, the two fields and a value to seek. With all
  // of them NIL the limit is 100 and the pairs come from the first two fields, starting at the
  // current record.
  const Usual pairs = s->GetLookupTable(Usual(), Usual(), Usual(), Usual());
  ASSERT_EQ(pairs.AsArray()->Size(), 100u);
  for (int i = 0; i < 100; ++i) {
    const std::vector<Usual>& pair = pairs.AsArray()->items[i].AsArray()->items;
    EXPECT_EQ(pair[0].AsString(), "N" + std::to_string(i + 5));
    EXPECT_EQ(pair[1].AsLong(), i + 5);
  }
  // The server stays on the last record collected, 5 + 99 = 104, instead of moving past it. The
  // client hears one request and one change for the whole run, not one for each record.
  EXPECT_EQ(s->RecNo(), 104);
  EXPECT_EQ(recorder->Codes("client"), (std::vector<int>{NotifyIntentToMove, NotifyRecordChange}));

  struct Case {
    const char* what;
    // A limit of 0 means no limit. From record 195 it yields the 6 records up to 200 and leaves
    // the server at 201, the position behind the last record.
    Usual nMax, uField1, uField2;
    int startAt;
    size_t count;
    int endAt;
    const char* first;
  } cases[] = {
      {"3 by name, fields swapped", Usual(3), Usual("NUM"), Usual(Symbol("ID")), 10, 3, 12, "10"},
      {"0: to the end", Usual(0), Usual(), Usual(), 195, 6, 201, "N195"},
      {"a limit above 32767", Usual(100000), Usual(), Usual(), 199, 2, 201, "N199"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(s->GoTo(Usual(c.startAt)));
    const Usual got = s->GetLookupTable(c.nMax, c.uField1, c.uField2, Usual());
    ASSERT_EQ(got.AsArray()->Size(), c.count) << c.what;
    EXPECT_EQ(AsString(got.AsArray()->items[0].AsArray()->items[0]), c.first) << c.what;
    EXPECT_EQ(s->RecNo(), c.endAt) << c.what;
  }
}

TEST_F(ArrayServerExportTest, GetLookupTableSeeksFirstAndStopsOnAVetoOrAMiss) {
  Ref<qArrayServer> s = Numbered(20);
  ASSERT_TRUE(s->CreateOrder(Usual("NUM"), Usual(), Usual(), Usual(), Usual(), Usual()));
  const Usual found = s->GetLookupTable(Usual(2), Usual(), Usual(), Usual(15));
  ASSERT_EQ(found.AsArray()->Size(), 2u);
  EXPECT_EQ(found.AsArray()->items[0].AsArray()->items[1].AsLong(), 15);
  EXPECT_EQ(found.AsArray()->items[1].AsArray()->items[1].AsLong(), 16);

  recorder->calls.clear();
  Watch(s, "client");
  EXPECT_EQ(s->GetLookupTable(Usual(2), Usual(), Usual(), Usual(99)).AsArray()->Size(), 0u);
  EXPECT_TRUE(s->EoF());  // the seek failed
  EXPECT_EQ(recorder->Codes("client").back(), NotifyRecordChange);

  s->GoTo(Usual(3));
  // The vetoing client is registered after the move to record 3, which it would have refused. The
  // refusal then gives an empty list and leaves the position alone.
  Watch(s, "veto", testing::Veto);
  EXPECT_EQ(s->GetLookupTable(Usual(), Usual(), Usual(), Usual()).AsArray()->Size(), 0u);
  EXPECT_EQ(s->RecNo(), 3);
}

// ---- Interop ----

TEST_F(ArrayServerExportTest, PythonsCsvModuleReadsTheDelimitedFileBack) {
  // The values test the quoting: a separator within a name, leading blanks that must survive, and
  // an empty string. An empty date arrives as eight blanks, not as an empty field.
  Ref<qArrayServer> s = NewArrayServer(
      Arr({Arr({"NAME", "C", 20, 0}), Arr({"AMT", "N", 9, 2}), Arr({"DAY", "D", 8, 0}), Arr({"OK", "L", 1, 0})}),
      Arr({Arr({"Smith, John", 1234.5, Day(2024, 3, 15), true}),
           Arr({"  leading blanks", -0.25, Day(1900, 1, 1), false}), Arr({"", 0, Usual::Date(0), true})}));
  const std::string path = PathOf("people.csv");
  ASSERT_TRUE(s->CopyDelimited(Usual(path), Usual(), Usual(), Usual(), Usual(), Usual()));
  // Python prints the fields of each row as csv reads them.
  const std::string out = Python(
      "import csv,sys\n"
      "for row in csv.reader(open(sys.argv[1], newline=\"\")):\n"
      "  print(\"|\".join(row))",
      path);
  EXPECT_EQ(out,
            "Smith, John|1234.50|20240315|T\n"
            "  leading blanks|-0.25|19000101|F\n"
            "|0.00|        |T\n");
}

// ---- Tables ----

TEST_F(ArrayServerExportTest, CopyStructureCreatesAnEmptyTableAndLeavesNoAreaOpen) {
  Ref<qArrayServer> s = People();
  // The program's own table in the selected area stays open and selected.
  ASSERT_TRUE(VODBCreate(PathOf("mine.dbf"), Arr({Arr({"X", "C", 1, 0})}), "", false, "", false));
  // The program's table sits in area 7, away from the first areas, so that a copy that closes it,
  // moves it or leaves another area selected shows up in the checks below.
  VODBSetSelect(7);
  ASSERT_TRUE(VODBUseArea(false, "", PathOf("mine.dbf"), "MINE", false, false));
  const std::vector<std::string> mine{"7:MINE"};
  struct Case {
    // A target without an extension gets ".DBF", while one that has its own keeps it.
    std::string target, file;
  } cases[] = {{PathOf("plain"), PathOf("plain.DBF")}, {PathOf("named.tab"), PathOf("named.tab")}};
  for (const Case& c : cases) {
    ASSERT_TRUE(s->CopyStructure(Usual(c.target), Usual(), Usual(), Usual())) << c.target;
    EXPECT_TRUE(FileExists(c.file)) << c.target;
    EXPECT_EQ(AreasInUse(), mine) << c.target;
    EXPECT_EQ(VODBGetSelect(), 7u);
  }
  ASSERT_TRUE(VODBUseArea(true, "", PathOf("plain.DBF"), "CHECK", false, true));
  EXPECT_EQ(VODBLastRec(), 0u);
  const Usual structure = VODBStruct();
  ASSERT_EQ(structure.AsArray()->Size(), 5u);
  const char* const names[] = {"NAME", "AMT", "DAY", "OK", "NOTE"};
  const char* const types[] = {"C", "N", "D", "L", "M"};
  const int lengths[] = {10, 5, 8, 1, 10};
  for (size_t i = 0; i < 5; ++i) {
    const std::vector<Usual>& row = structure.AsArray()->items[i].AsArray()->items;
    EXPECT_EQ(row[0].AsString(), names[i]);
    EXPECT_EQ(row[1].AsString(), types[i]);
    EXPECT_EQ(row[2].AsLong(), lengths[i]);
  }
  EXPECT_EQ(structure.AsArray()->items[1].AsArray()->items[3].AsLong(), 1);
}

TEST_F(ArrayServerExportTest, ATableThatCannotBeCreatedIsAReportedError) {
  Ref<qArrayServer> s = People();
  Watch(s, "client", {}, true);
  // For a table a missing folder is an error that is recorded and reported once, whereas a text
  // copy to such a path just answers FALSE.
  EXPECT_FALSE(s->CopyStructure(Usual(PathOf("no/such/folder/t")), Usual(), Usual(), Usual()));
  Error* e = AsErrorObject(s->ErrInfo());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->funcSym.AsSymbol(), Symbol("COPYSTRUCTURE"));
  EXPECT_EQ(recorder->Errors("client").size(), 1u);
  EXPECT_FALSE(s->CopyStructure(Usual(PathOf("t")), Usual(), Usual("NOSUCHDRIVER"), Usual()));
  EXPECT_TRUE(s->lErrorFlag);
  EXPECT_FALSE(s->CopyDB(Usual(PathOf("no/such/t")), Usual(), Usual(), Usual(), Usual(), Usual(), Usual()));
  // CopyDB creates its table by way of CopyStructure, so a failure to create it is recorded under
  // that name.
  EXPECT_EQ(AsErrorObject(s->ErrInfo())->funcSym.AsSymbol(), Symbol("COPYSTRUCTURE"));
  EXPECT_TRUE(AreasInUse().empty());
}

TEST_F(ArrayServerExportTest, CopyDBWritesEveryValueAndDeletionThatDbfreadReadsBack) {
  Ref<qArrayServer> s = People();
  Watch(s, "client");
  s->GoTo(Usual(2));
  // SetDeleted is not switched on in this test, so the deleted record is still visited and its
  // mark goes into the copy.
  ASSERT_TRUE(s->Delete(Usual(false)));
  s->GoTo(Usual(3));
  recorder->calls.clear();
  // The two drivers store memos in different file formats, so both are read back, and each copy
  // must leave the position, the clients and the work areas as they were.
  for (const char* driver : {"DBFNTX", "DBFCDX"}) {
    const std::string target = PathOf(std::string("copy_") + driver);
    ASSERT_TRUE(s->CopyDB(Usual(target), Usual(), Usual(), Usual(), Usual(), Usual(driver), Usual())) << driver;
    EXPECT_FALSE(s->lErrorFlag);
    EXPECT_EQ(s->RecNo(), 3);
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_TRUE(AreasInUse().empty()) << driver;  // the table server of the copy is closed
    // Every record, the deleted one too (dbfread lists those apart).
    const std::string out = Python(
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], load=True)\n"
        "for r in t.records: print(\"live\", list(r.values()))\n"
        "for r in t.deleted: print(\"deleted\", list(r.values()))",
        target + ".DBF");
    EXPECT_EQ(out,
              "live ['Smith', 2.5, datetime.date(2024, 3, 15), True, 'a note']\n"
              "live ['Li', -3.3, None, True, 'x']\n"
              "deleted ['Jones', 10.0, datetime.date(1999, 12, 31), False, None]\n")  // an empty memo has no block
        << driver;
  }
}

TEST_F(ArrayServerExportTest, CopyDBAppendsToAnOpenTableServerThatStaysOpen) {
  ASSERT_TRUE(VODBCreate(PathOf("target.dbf"),
                         Arr({Arr({"WHO", "C", 10, 0}), Arr({"WHEN", "D", 8, 0}), Arr({"TEXT", "M", 10, 0})}), "",
                         false, "", false));
  Ref<DBServer> target = NewDBServer(Usual(PathOf("target.dbf")));
  ASSERT_TRUE(target->Used());
  target->RegisterClient(MakeClient(recorder, "target"));
  Ref<qArrayServer> s = People();
  // The target's field i takes the i-th exported field: NAME, DAY, NOTE.
  const Usual list = Arr({Usual("NAME"), Usual("nosuch"), Usual(Symbol("DAY")), Usual(5)});
  // Fields are matched by position among the valid entries of the list, not by name: "nosuch" is
  // passed over, so DAY goes to WHEN and field 5, NOTE, goes to TEXT. The FOR text names the logic
  // field, which picks records 1 and 3.
  ASSERT_TRUE(s->CopyDB(Usual(target), list, Usual("OK"), Usual(), Usual(), Usual(), Usual()));
  EXPECT_TRUE(target->Used());
  // The target's clients get a single notice about the changed file instead of one for each
  // appended record.
  EXPECT_EQ(recorder->Codes("target"), (std::vector<int>{NotifyFileChange}));
  ASSERT_EQ(target->LastRec(), 2);
  ASSERT_TRUE(target->GoTop());
  EXPECT_EQ(target->FieldGet(Usual(1)).AsString(), "Smith     ");
  EXPECT_EQ(target->FieldGet(Usual(2)).AsDate(), JulianFromYMD(2024, 3, 15));
  EXPECT_EQ(target->FieldGet(Usual(3)).AsString(), "a note");
  ASSERT_TRUE(target->Skip(Usual(1)));
  EXPECT_EQ(target->FieldGet(Usual(1)).AsString(), "Li        ");
  EXPECT_EQ(target->FieldGet(Usual(3)).AsString(), "x");
  // CopyDB leaves a server it was handed open, so closing it is up to the caller.
  target->Close();
}

}  // namespace
}  // namespace qds
