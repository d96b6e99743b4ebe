// The work-area functions of scripts and the macro language's field names,
// driven through compiled texts as a script drives them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/macro/macro.h"
#include "host/runtime/memvar.h"
#include "tests/workarea/work_area_test_support.h"

namespace qds {
namespace {

using testing::RaisedBy;

// Each test starts with table stock open in area 1, standing on record 1: record 1 is bolt with
// QTY 5, record 2 is nut with QTY 7. The expected numbers in the tests follow from these two rows.
class DbFunctionsTest : public testing::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    ClearMemvars();
    // The path reaches the scripts as a memvar, so their texts can name cFile without quoting a
    // path inside a string.
    SetMemvar(Symbol("cFile"), Usual(Path("stock")));
    Run("DbCreate(cFile, {{'NAME', 'C', 8, 0}, {'QTY', 'N', 5, 0}})");
    // The omitted driver leaves the choice to the default, and the first .F. asks for exclusive
    // use, which the later DbPack and DbZap rely on.
    Run("DbUseArea(.T., , cFile, 'stock', .F., .F.)");
    Run("DbAppend(), FieldPut(1, 'bolt'), QTY := 5");
    Run("DbAppend(), NAME := 'nut', FIELD->QTY := 7");
    // The second append leaves the table on record 2, so the tests need this step to begin at
    // record 1.
    Run("DbGoTop()");
  }
  void TearDown() override {
    ClearMemvars();
    TableTest::TearDown();
  }
  static Usual Run(const std::string& text) { return Evaluate(text); }
  static std::string Text(const std::string& text) { return Run(text).ToStdString(); }
  // The cast drops any fraction, so this suits only results that are whole numbers.
  static int64_t Number(const std::string& text) { return static_cast<int64_t>(Run(text).AsDouble()); }
  static bool Logic(const std::string& text) { return Run(text).AsLogic(); }
};

// The record pointer carries over from one step to the next: 1, then 2, then past the end, back to
// 2, and off the top with DbSkip(-5). A step put in between changes what the later ones see.
TEST_F(DbFunctionsTest, StateAndNavigation) {
  EXPECT_EQ(Text("Alias()"), "STOCK");
  EXPECT_EQ(Text("Alias(1)"), "STOCK");
  EXPECT_EQ(Text("Alias(2)"), "");
  EXPECT_EQ(Number("Select()"), 1);
  EXPECT_EQ(Number("Select('stock')"), 1);
  EXPECT_EQ(Number("Select('none')"), 0);
  EXPECT_TRUE(Logic("Used()"));
  EXPECT_EQ(Text("RddName()"), "DBFNTX");
  EXPECT_EQ(Number("RecNo()"), 1);
  EXPECT_EQ(Number("LastRec()"), 2);
  EXPECT_EQ(Number("RecCount()"), 2);
  // Character fields come back padded to their width: bolt and four blanks make the 8 of NAME.
  EXPECT_EQ(Text("NAME"), "bolt    ");
  Run("DbSkip()");
  EXPECT_EQ(Number("STOCK->QTY"), 7);
  Run("DbSkip()");
  EXPECT_TRUE(Logic("Eof()"));
  EXPECT_FALSE(Logic("Bof()"));
  Run("DbGoBottom()");
  EXPECT_EQ(Number("RecNo()"), 2);
  Run("DbSkip(-5)");
  EXPECT_TRUE(Logic("Bof()"));
  Run("DbGoto(2)");
  EXPECT_EQ(Number("FieldGet(2)"), 7);
  EXPECT_EQ(Number("FieldPos('qty')"), 2);
  EXPECT_EQ(Text("FieldName(1)"), "NAME");
  EXPECT_EQ(Number("FCount()"), 2);
  EXPECT_EQ(Text("DbStruct()[2][1]"), "QTY");
  Run("DbSelectArea(2)");
  EXPECT_FALSE(Logic("Used()"));
  Run("DbSelectArea('stock')");
  EXPECT_EQ(Number("Select()"), 1);
  Run("DbCloseArea()");
  EXPECT_FALSE(Logic("Used()"));
}

TEST_F(DbFunctionsTest, EditingFilteringAndScopedOperations) {
  Run("DbDelete()");
  EXPECT_TRUE(Logic("Deleted()"));
  Run("DbRecall()");
  EXPECT_FALSE(Logic("Deleted()"));
  // QTY of record 2 goes from 7 to 8, and the filter, the sums and the locate below count on that
  // 8.
  Run("DbGoto(2), STOCK->QTY += 1, DbCommit()");
  EXPECT_EQ(Number("QTY"), 8);
  Run("DbSetFilter({|| QTY > 6}, 'QTY > 6'), DbGoTop()");
  EXPECT_EQ(Text("DbFilter()"), "QTY > 6");
  EXPECT_EQ(Number("RecNo()"), 2);
  // With the filter gone both records are summed, 5 + 8 = 13; under QTY > 6 the sum would be 8.
  // The variable total outlives the text that assigns it, so the next line can read it.
  Run("DbClearFilter(), total := 0, DbEval({|| total += QTY})");
  EXPECT_EQ(Number("total"), 13);
  Run("total := 0, DbEval({|| total += QTY}, {|| QTY < 6})");
  EXPECT_EQ(Number("total"), 5);
  Run("__DbLocate({|| QTY == 8})");
  EXPECT_TRUE(Logic("Found()"));
  EXPECT_EQ(Number("RecNo()"), 2);
  // The search goes on after record 2, the last one, and so finds nothing more.
  Run("DbContinue()");
  EXPECT_FALSE(Logic("Found()"));
  EXPECT_TRUE(Logic("RLock()")) << "exclusive use";
  EXPECT_TRUE(Logic("FLock()"));
  // Packing removes the deleted bolt, and nut moves up to become the only record.
  Run("DbUnlock(), DbGoto(1), DbDelete(), DbPack()");
  EXPECT_EQ(Number("LastRec()"), 1);
  EXPECT_EQ(Text("NAME"), "nut     ");
  Run("DbZap()");
  EXPECT_EQ(Number("LastRec()"), 0);
  Run("DbCloseAll()");
  EXPECT_EQ(Number("Select()"), 1);
  EXPECT_FALSE(Logic("Used()"));
}

TEST_F(DbFunctionsTest, FieldNamesComeAfterBlockParametersAndBeforeVariables) {
  // Set from C++ because the script text NAME := would write to the field, as the assignment
  // further down shows.
  SetMemvar(Symbol("NAME"), Usual("variable"));
  EXPECT_EQ(Text("NAME"), "bolt    ");
  EXPECT_EQ(Text("M->NAME"), "variable");
  EXPECT_EQ(Number("Eval({|NAME| NAME}, 3)"), 3);
  Run("NAME := 'screw'");
  EXPECT_EQ(Text("FIELD->NAME"), "screw   ");
  EXPECT_EQ(FindMemvar(Symbol("NAME"))->AsString(), "variable");
  Run("DbSelectArea(2)");
  EXPECT_EQ(Text("NAME"), "variable") << "a free area has no fields";
  EXPECT_EQ(Text("STOCK->NAME"), "screw   ") << "another area's field by its alias";
  Run("STOCK->NAME := 'washer'");
  EXPECT_EQ(Number("Select()"), 2) << "the selection stays";
  Run("DbSelectArea('STOCK')");
  EXPECT_EQ(Text("NAME"), "washer  ");
}

TEST_F(DbFunctionsTest, FailuresAreRaisedThroughTheErrorBlock) {
  struct Case {
    const char* text;
    int genCode;
    const char* description;  // a part of it
  };
  // The order matters: the cases share one table and selection. Those using bare field names need
  // stock selected, so the failed openings, which move the selection to area 2, come after them,
  // and DbGoTop last finds that area empty. The value 123456 has six digits, one more than QTY
  // holds.
  const std::vector<Case> cases = {
      {"DbSkip('x')", EG_ARG, "DbSkip"},
      {"DbSelectArea('NOPE')", EG_NOALIAS, "Alias does not exist: NOPE"},
      {"NOPE->NAME", EG_NOALIAS, "Alias does not exist: NOPE"},
      {"STOCK->NOSUCH", EG_NOVAR, "STOCK->NOSUCH"},
      {"FIELD->NOSUCH", EG_NOVAR, "NOSUCH"},
      {"STOCK->QTY := 'x'", EG_DATATYPE, ""},
      {"QTY := 123456", EG_DATAWIDTH, ""},
      {"FieldPut(2, 123456)", EG_DATAWIDTH, ""},
      {"FieldGet(9)", EG_BOUND, ""},
      {"DbSetFilter('QTY > 1')", EG_ARG, "DbSetFilter"},
      {"RddSetDefault('XYZ')", EG_ARG, "XYZ"},
      // A failed opening in a new area leaves that area selected.
      {"DbUseArea(.T., , 'nosuch')", EG_OPEN, "nosuch.dbf"},
      {"DbUseArea(.T., 'XYZ', 'nosuch')", EG_ARG, "Unknown driver: XYZ"},
      {"DbGoTop()", EG_NOTABLE, "No table in use in work area 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Ref<Error> e = RaisedBy([&c] { Run(c.text); });
    // Stops the whole test when nothing was raised, since the checks below dereference the error.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->genCode.AsLong(), c.genCode) << e->Message();
    EXPECT_NE(e->Message().find(c.description), std::string::npos) << e->Message();
  }
}

// With the only table closed, DbGoTop raises an error; the block stores its code in seen, and its
// .F. becomes the value of the failed call.
TEST_F(DbFunctionsTest, AHandlerThatReturnsLetsTheScriptGoOn) {
  Run("DbCloseArea()");
  Run("ErrorBlock({|e| seen := e:GenCode, .F.})");
  EXPECT_TRUE(Run("DbGoTop()").IsLogic()) << "the handler's answer";
  EXPECT_EQ(Number("seen"), EG_NOTABLE);
}

}  // namespace
}  // namespace qds
