/*
 * Exercises the VODB functions on real tables, mostly through their failures. A failing call
 * answers FALSE and keeps an error object, which the tests then query for its code, operation or
 * file name; an error raised inside a filter block takes another way, through the error block. The
 * functions work on the selected area, so the order of opening, selecting and closing decides
 * which table a call reaches. The remaining tests cover driver selection, memo files and the
 * information calls.
 */
#include "host/workarea/vodb.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/macro/macro.h"
#include "host/workarea/driver.h"
#include "tests/workarea/work_area_test_support.h"

namespace qds {
namespace {

using testing::LastFailure;

// Makes `dir` the current folder for the guard's life.
class ScopedCurrentDir {
 public:
  // The old folder is saved before the change, as the member is initialized ahead of the
  // constructor's body. The current folder belongs to the whole process, so relative paths
  // elsewhere are affected too while the guard lives.
  explicit ScopedCurrentDir(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDir() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

class VodbTest : public testing::TableTest {
 protected:
  // The kept failure's generic code after a call that must fail.
  static int FailureCode(bool result) {
    // The call under test ran while the argument was evaluated, so the flag and the error object
    // read here are its own. No other VODB call may come between, as a success clears the flag and
    // a later failure replaces the object.
    EXPECT_FALSE(result);
    EXPECT_TRUE(VODBFailed());
    const Ref<Error> e = VODBErrorInfo();
    // Without an error object the answer is -1, so the caller's comparison fails instead of a null
    // reference being used.
    return e ? e->genCode.AsLong() : -1;
  }
};

TEST_F(VodbTest, WithoutATableOperationsFailWithNoTableAndQueriesAnswerNeutrally) {
  Usual value;
  // Each name is also the operation expected in the error. The lambdas capture nothing, which lets
  // them convert to plain function pointers.
  const std::vector<std::pair<const char*, bool (*)()>> calls = {
      {"VODBGoTop", [] { return VODBGoTop(); }},
      {"VODBSkip", [] { return VODBSkip(1); }},
      {"VODBAppend", [] { return VODBAppend(true); }},
      {"VODBDelete", [] { return VODBDelete(); }},
      {"VODBCommit", [] { return VODBCommit(); }},
      {"VODBFieldGet",
       [] {
         Usual v;
         return VODBFieldGet(1, &v);
       }},
      {"VODBRlock", [] { return VODBRlock(Usual()); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureCode(call()), EG_NOTABLE);
    const Ref<Error> e = VODBErrorInfo();
    EXPECT_EQ(e->operation.AsString(), name);
    EXPECT_EQ(e->subSystem.AsString(), "DBFNTX");
    EXPECT_NE(dynamic_cast<DbError*>(e.get()), nullptr) << "a DbError";
  }
  EXPECT_EQ(VODBRecno(), 0u);
  EXPECT_FALSE(VODBUsed());
  EXPECT_EQ(VODBAlias(), "");
  EXPECT_EQ(VODBFCount(), 0u);
  // The last call of the loop failed and set the flag, so this also requires that the queries in
  // between have cleared it.
  EXPECT_FALSE(VODBFailed()) << "queries do not fail";
  EXPECT_TRUE(VODBCloseArea()) << "closing a free area does nothing";
}

TEST_F(VodbTest, OpeningFailuresNameTheFile) {
  MakePeople(1);
  ASSERT_TRUE(VODBCloseArea());
  const std::string missing = Path("missing.dbf");
  // The name is given without an extension, yet the error must name the file that was looked for,
  // with .dbf added.
  EXPECT_EQ(FailureCode(VODBUseArea(true, "", Path("missing"), "", false, false)), EG_OPEN);
  Ref<Error> e = VODBErrorInfo();
  EXPECT_EQ(e->fileName.AsString(), missing);
  EXPECT_EQ(e->osCode.AsLong(), ENOENT);
  EXPECT_NE(e->description.ToStdString().find(missing), std::string::npos) << e->description.AsString();
  EXPECT_EQ(FailureCode(VODBUseArea(true, "NOSUCH", Path("people"), "", false, false)), EG_ARG);
  EXPECT_NE(VODBErrorInfo()->description.ToStdString().find("NOSUCH"), std::string::npos);
  EXPECT_EQ(FailureCode(VODBCreate(Path("x"), Usual(NewArray()), "NOSUCH", true, "", true)), EG_ARG);
  EXPECT_EQ(FailureCode(VODBUseArea(true, "", "", "", false, false)), EG_ARG);
  // The table exists, so only the alias, which starts with a digit, can be the reason for the
  // refusal.
  EXPECT_EQ(FailureCode(VODBUseArea(true, "", Path("people"), "9lives", false, false)), EG_BADALIAS);
  ASSERT_TRUE(VODBUseArea(true, "", Path("people"), "cust", true, false)) << LastFailure();
  EXPECT_EQ(VODBAlias(), "CUST");
  // Both openings are shared, so the file itself is no obstacle and the clash of aliases is what
  // fails.
  EXPECT_EQ(FailureCode(VODBUseArea(true, "", Path("people"), "CUST", true, false)), EG_DUPALIAS);
}

TEST_F(VodbTest, BadStructuresAreRefused) {
  // Each structure breaks one rule. The row without a length has two elements, and "A" and "a"
  // count as the same name because field names are compared without regard to case.
  const std::vector<std::pair<const char*, Usual>> cases = {
      {"empty", Usual(NewArray())},
      {"not rows", Usual(NewArray({Usual(1)}))},
      {"unknown type", Usual(NewArray({Field("A", "X", 3)}))},
      {"no length", Usual(NewArray({Usual(NewArray({Usual("A"), Usual("C")}))}))},
      {"too long", Usual(NewArray({Field("A", "C", 300)}))},
      {"duplicate names", Usual(NewArray({Field("A", "C", 3), Field("a", "N", 3)}))},
      {"bad name", Usual(NewArray({Field("A B", "C", 3)}))},
  };
  for (const auto& [what, structure] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(FailureCode(VODBCreate(Path("bad"), structure, "", true, "", true)), EG_ARG) << LastFailure();
  }
}

TEST_F(VodbTest, ReadOnlyAndSharedTablesRefuseWhatTheyMayNotDo) {
  MakePeople(2);
  ASSERT_TRUE(VODBCloseArea());
  ASSERT_TRUE(VODBUseArea(true, "", Path("people"), "", false, true));
  EXPECT_EQ(FailureCode(VODBFieldPut(1, Usual("x"))), EG_READONLY);
  EXPECT_EQ(FailureCode(VODBAppend(true)), EG_READONLY);
  EXPECT_EQ(FailureCode(VODBDelete()), EG_READONLY);
  EXPECT_EQ(FailureCode(VODBZap()), EG_READONLY);
  EXPECT_TRUE(VODBCommit()) << "nothing to write";
  ASSERT_TRUE(VODBCloseArea());
  // Shared and writable now: a change to a record needs a lock on it or on the file, while packing
  // and zapping are refused because they need exclusive use.
  ASSERT_TRUE(VODBUseArea(true, "", Path("people"), "", true, false));
  EXPECT_EQ(FailureCode(VODBFieldPut(1, Usual("x"))), EG_UNLOCKED);
  EXPECT_EQ(FailureCode(VODBDelete()), EG_UNLOCKED);
  EXPECT_EQ(FailureCode(VODBPack()), EG_SHARED);
  EXPECT_EQ(FailureCode(VODBZap()), EG_SHARED);
  ASSERT_TRUE(VODBRlock(Usual()));
  EXPECT_TRUE(VODBFieldPut(1, Usual("x"))) << LastFailure();
  EXPECT_EQ(VODBLockList().AsArray()->Size(), 1u);
  ASSERT_TRUE(VODBUnlock(Usual()));
  EXPECT_EQ(VODBLockList().AsArray()->Size(), 0u);
  ASSERT_TRUE(VODBFlock());
  EXPECT_TRUE(VODBFieldPut(1, Usual("y"))) << "the file lock covers every record";
}

TEST_F(VodbTest, BadArgumentsAreKeptFailures) {
  MakePeople(1);
  EXPECT_EQ(FailureCode(VODBGoto(Usual("one"))), EG_ARG);
  EXPECT_EQ(FailureCode(VODBSetFilter(Usual(5), "5")), EG_ARG);
  EXPECT_EQ(FailureCode(VODBEval(Usual(), DbScope())), EG_ARG);
  DbScope badFor;
  // A condition has to be a code block; its source text is not compiled on the fly but refused.
  badFor.uFor = Usual("AGE > 1");
  EXPECT_EQ(FailureCode(VODBLocate(badFor)), EG_ARG);
  EXPECT_EQ(FailureCode(VODBRlock(Usual("x"))), EG_ARG);
  Usual value;
  EXPECT_EQ(FailureCode(VODBFieldInfo(9, 1, &value)), EG_ARG);
  // The same two numbers as above, swapped: which of the arguments is out of range decides between
  // EG_ARG and EG_BOUND.
  EXPECT_EQ(FailureCode(VODBFieldInfo(1, 9, &value)), EG_BOUND);
  EXPECT_TRUE(VODBGoTop());
  EXPECT_FALSE(VODBFailed()) << "a success clears the failure flag";
  EXPECT_EQ(VODBErrorInfo()->genCode.AsLong(), EG_BOUND) << "the error object stays until the next failure";
}

TEST_F(VodbTest, AnErrorInAFilterGoesThroughTheErrorBlock) {
  MakePeople(3);
  ASSERT_TRUE(VODBSetFilter(Evaluate("{|| AGE + 'x'}"), "AGE + 'x'"));
  // Setting the filter succeeded, as the block is not run until a record is tested. Moving to the
  // top runs it, and the addition fails there. The error is raised instead of being kept as
  // VODBGoTop's own failure, so FailureCode could not see it.
  const Ref<Error> raised = testing::RaisedBy([] { VODBGoTop(); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->genCode.AsLong(), EG_ARG);
  EXPECT_EQ(VODBGetSelect(), 1u);
}

TEST_F(VodbTest, DriversDifferInTheirMemoFiles) {
  MakePeople(1, {}, "ntx", "DBFNTX");
  MakePeople(1, {}, "cdx", "dbfcdx");
  EXPECT_EQ(VODBRddName(), "DBFCDX");
  Usual ext;
  ASSERT_TRUE(VODBRDDInfo(RDDI_MEMOEXT, &ext));
  EXPECT_EQ(ext.AsString(), ".fpt");
  ASSERT_TRUE(VODBInfo(DBI_MEMOEXT, &ext));
  EXPECT_EQ(ext.AsString(), ".fpt");
  EXPECT_TRUE(std::filesystem::exists(Path("cdx.fpt")));
  EXPECT_TRUE(std::filesystem::exists(Path("ntx.dbt")));
  for (const char* alias : {"NTX", "CDX"}) {
    ASSERT_NE(VODBSymSelect(Symbol(alias)), 0u);
    ASSERT_TRUE(VODBFieldPut(5, Usual(std::string("memo of ") + alias)));
    // Skipping by zero writes the buffered record out and reads it again, so the check below sees
    // what was stored and not just what was put into the buffer.
    ASSERT_TRUE(VODBSkip(0));
    EXPECT_EQ(Get(5).ToStdString(), std::string("memo of ") + alias);
  }
}

TEST_F(VodbTest, TheDefaultDriverAndRegisteredDrivers) {
  EXPECT_EQ(VODBDefaultDriver(), "DBFNTX");
  EXPECT_FALSE(VODBSetDefaultDriver("NOSUCH"));
  EXPECT_EQ(VODBDefaultDriver(), "DBFNTX");
  ASSERT_TRUE(VODBSetDefaultDriver("dbfcdx"));
  // An empty driver name stands for the default, which is DBFCDX at this point.
  MakePeople(1, {}, "people", "");
  EXPECT_EQ(VODBRddName(), "DBFCDX");
  ASSERT_TRUE(VODBSetDefaultDriver("DBFNTX"));
  // A driver of our own reusing DBFNTX's table code with FoxPro memos.
  Driver mine = *FindDriver("DBFNTX");
  // Registered in lower case, then found as MYDBF and as MyDbf, so driver names are matched
  // without regard to case.
  mine.name = "mydbf";
  mine.super = FindDriver("DBFNTX");
  mine.memo = MemoKind::kFpt;
  mine.memoExtension = ".fpt";
  RegisterDriver(mine);
  EXPECT_TRUE(VODBDriverExists("MYDBF"));
  MakePeople(1, {}, "mine", "MyDbf");
  EXPECT_EQ(VODBRddName(), "MYDBF");
  EXPECT_TRUE(std::filesystem::exists(Path("mine.fpt")));
}

TEST_F(VodbTest, AreaAndRecordInformation) {
  MakePeople(3, {2});
  Usual v;
  ASSERT_TRUE(VODBInfo(DBI_FULLPATH, &v));
  EXPECT_EQ(v.AsString(), Path("people.dbf"));
  ASSERT_TRUE(VODBInfo(DBI_ALIAS, &v));
  EXPECT_EQ(v.AsString(), "PEOPLE");
  ASSERT_TRUE(VODBInfo(DBI_SHARED, &v));
  EXPECT_FALSE(v.AsLogic());
  // An information number that is not known is no failure: the call succeeds and answers NIL.
  ASSERT_TRUE(VODBInfo(9999, &v));
  EXPECT_TRUE(v.IsNil());
  ASSERT_TRUE(VODBRecordInfo(DBRI_DELETED, Usual(2), &v));
  EXPECT_TRUE(v.AsLogic());
  EXPECT_EQ(VODBRecno(), 1u) << "information on another record does not move";
  ASSERT_TRUE(VODBRecordInfo(DBRI_RAWRECORD, Usual(2), &v));
  // The raw record begins with its deletion mark, '*' for this deleted record, and the first field
  // follows directly.
  EXPECT_EQ(v.AsString().substr(0, 3), "*P2");
  ASSERT_TRUE(VODBRecordInfo(DBRI_RECNO, Usual(), &v));
  EXPECT_EQ(v.AsLong(), 1);
  ASSERT_TRUE(VODBRecordInfo(DBRI_LOCKED, Usual(), &v));
  EXPECT_TRUE(v.AsLogic()) << "exclusive use holds every record";
  // The table has three records, so record 9 is out of bounds.
  EXPECT_EQ(FailureCode(VODBRecordInfo(DBRI_DELETED, Usual(9), &v)), EG_BOUND);
  ASSERT_TRUE(VODBCloseArea());
  // The guard lives to the end of the test, so the folder is restored even when an assertion below
  // returns early.
  ScopedCurrentDir in(Path(""));
  ASSERT_TRUE(VODBUseArea(false, "", "people", "", false, true)) << LastFailure();
  ASSERT_TRUE(VODBInfo(DBI_FULLPATH, &v));
  EXPECT_TRUE(std::filesystem::path(v.ToStdString()).is_absolute()) << v.AsString();
  // Compares the files and not the spelling, since the current folder's path may be written
  // differently from Path's, for instance through a symbolic link.
  EXPECT_TRUE(std::filesystem::equivalent(v.ToStdString(), Path("people.dbf"))) << v.AsString();
}

}  // namespace
}  // namespace qds
