/*
 * Runs DBServer against a real five-record table: opening, reading and writing fields, recording
 * errors, closing, and access by name as scripts do it. The fixture closes all work areas and
 * writes a fresh table before each test, so record numbers and values can be stated outright.
 * Open() puts a server on that table, and the recorder collects what registered clients are told.
 * A failed call returns false or Nil and leaves its error in lErrorFlag and ErrInfo(), which must
 * be read before the next good access clears them. Edits are checked on disk by closing or
 * dropping the server and opening the table again.
 */
#include "host/framework/db_server.h"

#include <gtest/gtest.h>

#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/script_object.h"
#include "host/runtime/string_functions.h"
#include "tests/framework/db_server_test_support.h"

namespace qds {
namespace {

using testing::DbServerTest;
using testing::MakeClient;
using testing::People;

TEST_F(DbServerTest, InitOpensTheTableInANewAreaAndGoesToTheTop) {
  // Selecting area 3 first gives the check below a value that the server's own area would not
  // produce by accident, so a selection that was not restored shows up.
  VODBSetSelect(3);
  Ref<DBServer> server = Open();
  EXPECT_EQ(VODBGetSelect(), 3u) << "the caller's selection stays";
  EXPECT_NE(server->wWorkArea, 0u);
  EXPECT_EQ(server->AliasSym().AsSymbol(), Symbol("PEOPLE"));
  EXPECT_EQ(server->Alias().ToStdString(), "PEOPLE");
  EXPECT_EQ(server->RDDName().ToStdString(), "DBFNTX");
  EXPECT_EQ(server->FCount(), 6);
  EXPECT_EQ(server->RecNo(), 1);
  EXPECT_EQ(server->LastRec(), 5);
  EXPECT_FALSE(server->BoF());
  EXPECT_FALSE(server->EoF());
  EXPECT_FALSE(server->lErrorFlag);
  // The label takes its name from the table, so it matches the alias.
  const auto* label = static_cast<const HyperLabel*>(server->oHyperLabel.AsObject());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->NameSym(), Symbol("PEOPLE"));
  const Usual spec = server->FileSpec();
  ASSERT_TRUE(IsInstanceOfUsual(spec, Symbol("FILESPEC")));
  EXPECT_EQ(IVarGet(spec, Symbol("FullPath")).ToStdString(), path);
  EXPECT_EQ(IVarGet(spec, Symbol("FileName")).ToStdString(), "people");
  // A FileSpec opens the table too.
  Ref<DBServer> second = NewDBServer(CreateInstance(Symbol("FILESPEC"), Args(&spec, 1)), Usual(true));
  // Open() passed no shared argument, which gives exclusive use. The second server asks for shared
  // access and is still refused; it comes back as an object that is not in use and holds the
  // error.
  EXPECT_FALSE(second->Used()) << "the first server has it exclusively";
  EXPECT_EQ(GenCode(second->ErrInfo()), EG_SHARED) << Description(second->ErrInfo());
}

TEST_F(DbServerTest, TheSameTableOpensTwiceSharedUnderTwoAliases) {
  // Both opens must ask for sharing, since an exclusive first server would make the second one
  // fail with EG_SHARED.
  Ref<DBServer> first = Open(Usual(true));
  Ref<DBServer> second = Open(Usual(true));
  EXPECT_NE(first->wWorkArea, second->wWorkArea);
  // The alias comes from the file name. PEOPLE is already taken by the first server, so the second
  // gets a numbered one.
  EXPECT_EQ(second->Alias().ToStdString(), "PEOPLE_1");
  EXPECT_TRUE(second->GoTo(Usual(3)));
  EXPECT_EQ(first->RecNo(), 1) << "each server has its own area";
}

TEST_F(DbServerTest, TheFileMayBeAnObjectThatAnswersFullPath) {
  // This object is no FileSpec; it only carries a dynamic FullPath member, so the server has to
  // ask for the path by name and not by class.
  auto spec = MakeRef<ScriptObject>();
  spec->PutDynamic(Symbol("FullPath"), Usual(dir.File("people")));  // no extension: ".dbf"
  Ref<DBServer> server = NewDBServer(Usual(spec));
  EXPECT_TRUE(server->Used()) << Description(server->uErrorInfo);
}

TEST_F(DbServerTest, OpeningFailuresAreRecorded) {
  struct Case {
    const char* what;
    Usual file;
    Usual driver;
    Usual rdds;
    int genCode;
  };
  // Each row spoils one argument and leaves the others good or Nil, so the code can only come from
  // that argument. The last row leaves the main driver Nil and puts the bad name in the list of
  // extra drivers, which shows that the list is checked as well.
  const Case cases[] = {
      {"missing file", Usual(dir.File("nothing.dbf")), Usual(), Usual(), EG_OPEN},
      {"not a name", Usual(42), Usual(), Usual(), EG_ARG},
      {"an object without FullPath", Usual(MakeRef<ScriptObject>()), Usual(), Usual(), EG_NOVARMETHOD},
      {"unknown driver", Usual(path), Usual("NODRIVER"), Usual(), EG_ARG},
      {"unknown extra driver", Usual(path), Usual(), Usual(NewArray({Usual("NODRIVER")})), EG_ARG},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, because a failed open must also leave the selected area as it was.
    const uint32_t selected = VODBGetSelect();
    Ref<DBServer> server = NewDBServer(c.file, Usual(), Usual(), c.driver, c.rdds);
    EXPECT_FALSE(server->Used()) << c.what;
    EXPECT_TRUE(server->lErrorFlag) << c.what;
    EXPECT_EQ(GenCode(server->ErrInfo()), c.genCode) << c.what << ": " << Description(server->ErrInfo());
    EXPECT_TRUE(server->Status().IsObject()) << c.what;
    EXPECT_EQ(VODBGetSelect(), selected) << c.what;
    // Every operation on it fails with the error recorded, never a crash.
    EXPECT_FALSE(server->GoTop()) << c.what;
    EXPECT_TRUE(server->lErrorFlag) << c.what;
    EXPECT_TRUE(server->FieldGet(Usual(1)).IsNil()) << c.what;
    EXPECT_FALSE(server->Close()) << c.what;
  }
}

TEST_F(DbServerTest, StructureAndFieldInformation) {
  Ref<DBServer> server = Open();
  const Usual structure = server->DbStruct();
  ASSERT_EQ(structure.AsArray()->Size(), 6u);
  // The C++ items count from 0, so items[2] is the third field. Each row holds name, type, length
  // and decimals in that order.
  const Array* salary = structure.AsArray()->items[2].AsArray();
  EXPECT_EQ(salary->items[0].ToStdString(), "SALARY");
  EXPECT_EQ(salary->items[1].ToStdString(), "N");
  EXPECT_EQ(salary->items[2].AsLong(), 8);
  EXPECT_EQ(salary->items[3].AsLong(), 2);

  // Names match in any case, and positions count from 1. A name that is not found and a position
  // past the sixth field both give 0, not an error.
  EXPECT_EQ(server->FieldPos(Usual("age")), 2);
  EXPECT_EQ(server->FieldPos(Usual(Symbol("NOTE"))), 6);
  EXPECT_EQ(server->FieldPos(Usual("missing")), 0);
  EXPECT_EQ(server->FieldPos(Usual(7)), 0);
  EXPECT_EQ(server->FieldName(Usual(4)).ToStdString(), "BORN");
  EXPECT_EQ(server->FieldName(Usual(9)).ToStdString(), "");
  EXPECT_EQ(server->FieldSym(Usual("ok")).AsSymbol(), Symbol("OK"));
  // The first argument picks the property: 1 name, 2 type, 3 length, 4 decimals. The second names
  // the field by position or by name. A selector outside the known ones, such as 9, gives Nil.
  EXPECT_EQ(server->FieldInfo(Usual(1), Usual(3), Usual()).ToStdString(), "SALARY");
  EXPECT_EQ(server->FieldInfo(Usual(2), Usual("NOTE"), Usual()).ToStdString(), "M");
  EXPECT_EQ(server->FieldInfo(Usual(3), Usual("NAME"), Usual()).AsLong(), 10);
  EXPECT_EQ(server->FieldInfo(Usual(4), Usual("SALARY"), Usual()).AsLong(), 2);
  EXPECT_TRUE(server->FieldInfo(Usual(9), Usual("SALARY"), Usual()).IsNil());
  const FieldSpec* spec = AsFieldSpec(server->FieldSpec(Usual("NAME")));
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->Length(), 10);
  EXPECT_EQ(IVarGet(Usual(server), Symbol("FCount")).AsLong(), 6);
}

TEST_F(DbServerTest, FieldsReadByPositionNameSymbolAndAsMembers) {
  Ref<DBServer> server = Open();
  const Usual self(server);
  // Record 2 is Baker, aged 29, and the fixture derives the other fields from the age: OK is 29 >
  // 30, so false; SALARY is 29 * 100.5 = 2914.5; BORN is 2450000 + 29.
  ASSERT_TRUE(server->GoTo(Usual(2)));
  // Character fields come back at their full width: five letters and five blanks for NAME C 10.
  EXPECT_EQ(server->FieldGet(Usual(1)).ToStdString(), "Baker     ");
  EXPECT_EQ(server->FieldGet(Usual("age")).AsLong(), 29);
  EXPECT_EQ(server->FieldGet(Usual(Symbol("OK"))).AsLogic(), false);
  EXPECT_DOUBLE_EQ(server->FieldGet(Usual("SALARY")).AsDouble(), 29 * 100.5);
  EXPECT_EQ(server->FieldGet(Usual("BORN")).AsDate(), 2450029);
  EXPECT_EQ(server->FieldGet(Usual("NOTE")).ToStdString(), "note of Baker");
  EXPECT_EQ(IVarGet(self, Symbol("AGE")).AsLong(), 29);
  EXPECT_EQ(SendWith(self, Symbol("FieldGet"), Usual("name")).ToStdString(), "Baker     ");
  // A bare name in a block given the server reads the server's field.
  EXPECT_EQ(EvalBlock(Evaluate("{|s| AGE + 1}"), Args(&self, 1)).AsLong(), 30);
  EXPECT_EQ(EvalBlock(Evaluate("{|s| s:NAME}"), Args(&self, 1)).ToStdString(), "Baker     ");
}

TEST_F(DbServerTest, FieldsWrittenByPositionNameSymbolAndAsMembers) {
  Ref<DBServer> server = Open();
  const Usual self(server);
  // Registered before the first write, so that the recorder sees all five.
  server->RegisterClient(MakeClient(recorder, "c"));
  // FieldPut returns the value it was given, so "Zed" comes back without the blanks that a later
  // read shows.
  EXPECT_EQ(server->FieldPut(Usual(2), Usual(60)).AsLong(), 60);
  EXPECT_EQ(server->FieldPut(Usual("name"), Usual("Zed")).ToStdString(), "Zed");
  IVarPut(self, Symbol("OK"), Usual(false));
  SendWith(self, Symbol("FieldPut"), Usual(Symbol("NOTE")), Usual("a longer note\r\non two lines"));
  EvalBlock(Evaluate("{|s| SALARY := 12.5}"), Args(&self, 1));
  // The five writes each take a different route, and each must tell the client exactly once. A
  // route that bypassed the server's own FieldPut handling would shorten this list.
  EXPECT_EQ(recorder->Codes("c"), std::vector<int>(5, NotifyFieldChange));
  // The notification carries the field's symbol in upper case, although the second write named it
  // "name".
  EXPECT_EQ(recorder->calls[1].arg.AsSymbol(), Symbol("NAME"));
  // Leaving record 1 and coming back makes the reads below independent of anything kept only while
  // the record is current.
  ASSERT_TRUE(server->GoTo(Usual(3)));
  ASSERT_TRUE(server->GoTo(Usual(1)));
  EXPECT_EQ(server->FieldGet(Usual(1)).ToStdString(), "Zed       ");
  EXPECT_EQ(server->FieldGet(Usual(2)).AsLong(), 60);
  EXPECT_FALSE(server->FieldGet(Usual("OK")).AsLogic());
  EXPECT_EQ(server->FieldGet(Usual("NOTE")).ToStdString(), "a longer note\r\non two lines");
  EXPECT_DOUBLE_EQ(server->FieldGet(Usual("SALARY")).AsDouble(), 12.5);
  // The area under the server holds them too.
  server->Close();
  // The server had the table exclusively, so this open works only after Close(). The first
  // argument asks for a new area.
  ASSERT_TRUE(VODBUseArea(true, "", path, "", false, false));
  Usual name;
  ASSERT_TRUE(VODBFieldGet(1, &name));
  EXPECT_EQ(name.ToStdString(), "Zed       ");
}

TEST_F(DbServerTest, FieldFailuresAreRecordedNotThrown) {
  Ref<DBServer> server = Open();
  server->RegisterClient(MakeClient(recorder, "c", {}, true));
  struct Case {
    const char* what;
    Usual field;
    Usual value;
    int genCode;
  };
  // AGE is N 3, so a string is the wrong kind and 12345 needs five places where there are three.
  // The table has six fields, which makes 7 the first position past the end.
  const Case cases[] = {
      {"no such field", Usual("MISSING"), Usual(1), EG_ARG},
      {"position beyond the fields", Usual(7), Usual(1), EG_ARG},
      {"wrong kind", Usual("AGE"), Usual("old"), EG_DATATYPE},
      {"too wide", Usual("AGE"), Usual(12345), EG_DATAWIDTH},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(server->FieldPut(c.field, c.value).IsNil()) << c.what;
    EXPECT_TRUE(server->lErrorFlag) << c.what;
    EXPECT_EQ(GenCode(server->ErrInfo()), c.genCode) << c.what << ": " << Description(server->ErrInfo());
  }
  // Counted before the failing read below, so the four errors are those of the four writes.
  EXPECT_EQ(recorder->Errors("c").size(), 4u) << "each failure is handed to the first client";
  EXPECT_TRUE(server->FieldGet(Usual("MISSING")).IsNil());
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_ARG);
  EXPECT_EQ(server->FieldGet(Usual("AGE")).AsLong(), 41) << "nothing was written";
  EXPECT_FALSE(server->lErrorFlag) << "a good access clears the error";
  // With no error, ErrInfo() gives a null object and not Nil, so a caller has to test the object
  // as well as the type.
  EXPECT_TRUE(server->ErrInfo().IsObject() && server->ErrInfo().AsObject() == nullptr);
  // A member that is no field raises, as for any object.
  EXPECT_NE(testing::RaisedBy([&] { IVarGet(Usual(server), Symbol("MISSING")); }), nullptr);
}

TEST_F(DbServerTest, AReadOnlyServerRefusesWritesWithTheAreasError) {
  Ref<DBServer> server = Open(Usual(false), Usual(true));
  // The refusal must come from the call itself in both modes. Under optimistic control an edit
  // could otherwise be accepted now and fail only when it is written.
  for (int32_t mode : {CCNONE, CCOPTIMISTIC}) {
    server->SetConcurrencyControl(Usual(mode));
    EXPECT_TRUE(server->FieldPut(Usual("AGE"), Usual(1)).IsNil());
    EXPECT_EQ(GenCode(server->ErrInfo()), EG_READONLY) << Description(server->ErrInfo());
    EXPECT_FALSE(server->Append(Usual()));
    EXPECT_EQ(GenCode(server->ErrInfo()), EG_READONLY);
  }
  EXPECT_EQ(server->FieldGet(Usual("AGE")).AsLong(), 41);
}

TEST_F(DbServerTest, CloseCommitsEndsRelationsAndNotifies) {
  Ref<DBServer> server = Open(Usual(true));
  Ref<DBServer> child = Open(Usual(true));
  // The relation is set up by hand, through the child list and the flag, so this test covers only
  // what Close() undoes and not how relations are made.
  server->aRelationChildren->items.push_back(Usual(child));
  server->lHasRelations = true;
  server->RegisterClient(MakeClient(recorder, "c"));
  child->RegisterClient(MakeClient(recorder, "child"));
  // This edit does two jobs: Close() has to commit it, which the reopened server proves at the
  // end, and it puts a notification before the closing one.
  server->FieldPut(Usual("AGE"), Usual(77));
  const uint32_t area = server->wWorkArea;
  EXPECT_TRUE(server->Close());
  EXPECT_FALSE(server->Used());
  EXPECT_FALSE(WorkAreaUsed(area));
  EXPECT_FALSE(server->lHasRelations);
  EXPECT_EQ(server->aRelationChildren->Size(), 0u);
  EXPECT_EQ(recorder->Codes("child"), std::vector<int>{NotifyClearRelation});
  // Other notifications may come before it, so only the last one is fixed: clients hear of the
  // close after everything else.
  const std::vector<int> codes = recorder->Codes("c");
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), NotifyClose);
  EXPECT_FALSE(server->Close()) << "closing twice";
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_NOTABLE);
  // The child still has the table open in shared mode, so this open has to be shared too.
  Ref<DBServer> again = Open(Usual(true));
  EXPECT_EQ(again->FieldGet(Usual("AGE")).AsLong(), 77);
}

TEST_F(DbServerTest, AServerWhoseAreaWasClosedElsewhereIsNotUsed) {
  Ref<DBServer> server = Open();
  // Closes the area directly, without the server taking part, so the server still holds the number
  // of an area that is now empty.
  VODBSelect(server->wWorkArea, nullptr);
  VODBCloseArea();
  EXPECT_FALSE(server->Used());
  EXPECT_FALSE(server->Skip(Usual(1)));
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_NOTABLE);
  // Another table in the same area is none of the server's business.
  const std::string otherPath = dir.File("other.dbf");
  ASSERT_TRUE(VODBCreate(otherPath, Structure(), "", false, "", false));
  VODBSelect(server->wWorkArea, nullptr);
  // The false reuses the selected area instead of a new one. The server's area number is in use
  // again but with another table, so the number alone cannot tell the server that its table is
  // open.
  ASSERT_TRUE(VODBUseArea(false, "", otherPath, "", false, false));
  // The blank record gives a stray write somewhere to land. Both tables have the same structure,
  // so AGE is field 2 here too and would read 3 instead of 0.
  ASSERT_TRUE(VODBAppend(true));
  EXPECT_FALSE(server->Used());
  EXPECT_TRUE(server->FieldPut(Usual("AGE"), Usual(3)).IsNil());
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_NOTABLE);
  EXPECT_FALSE(server->GoTop());
  // Without its table the server gives neutral answers: record 0, at the end, no records. A loop
  // that runs until EoF() therefore stops at once.
  EXPECT_EQ(server->RecNo(), 0);
  EXPECT_TRUE(server->EoF());
  EXPECT_EQ(server->LastRec(), 0);
  Usual age;
  ASSERT_TRUE(VODBFieldGet(2, &age));
  EXPECT_EQ(age.AsLong(), 0) << "the other table is untouched";
}

TEST_F(DbServerTest, DroppingTheLastReferenceClosesTheArea) {
  uint32_t area = 0;
  {
    // The inner block holds the only reference, so its end destroys the server without a call to
    // Close().
    Ref<DBServer> server = Open(Usual(true));
    server->FieldPut(Usual("AGE"), Usual(90));
    // The edit is still held in the server and not yet written, so reading 90 afterwards proves
    // that destruction flushes it before the area closes.
    EXPECT_TRUE(server->lCCPendingChanges);
    area = server->wWorkArea;
    ASSERT_TRUE(WorkAreaUsed(area));
  }
  EXPECT_FALSE(WorkAreaUsed(area));
  Ref<DBServer> again = Open(Usual(true));
  EXPECT_EQ(again->FieldGet(Usual("AGE")).AsLong(), 90) << "the held edit was written on the way out";
}

TEST_F(DbServerTest, TheServerIsACreatableClassWithTheMessagesOfATableServer) {
  const Usual server = CreateInstance(Symbol("DBSERVER"), Args(std::vector<Usual>{Usual(path)}));
  ASSERT_TRUE(IsInstanceOfUsual(server, Symbol("DATASERVER")));
  EXPECT_TRUE(IVarGet(server, Symbol("Used")).AsLogic());
  EXPECT_EQ(IVarGet(server, Symbol("RecCount")).AsLong(), static_cast<int>(People().size()));
  // Skip without arguments moves one record forward, from 1 to 2.
  EXPECT_TRUE(Send(server, Symbol("Skip"), Args()).AsLogic());
  EXPECT_EQ(IVarGet(server, Symbol("RecNo")).AsLong(), 2);
  // RecNo can be assigned as well as read, and assigning it moves to that record.
  IVarPut(server, Symbol("RecNo"), Usual(4));
  EXPECT_EQ(IVarGet(server, Symbol("RecNo")).AsLong(), 4);
  EXPECT_EQ(IVarGet(server, Symbol("Children")).AsArray()->Size(), 0u);
  // Only checks that the class answers to these names; none of them is called here.
  for (const char* message : {"__ProcessConcurrency", "__NotifyBufferFlush", "__OptimisticFlush", "__GenerateStatusHL",
                              "__ClearChildRelation", "__SetupLocks", "__ClearLocks", "__RLockVerify",
                              "__InitRecordBuf", "__BuildDataField", "__SetAlias", "__SetStatusHL", "__DbServerEval"})
    EXPECT_TRUE(IsMethodOf(server, Symbol(message))) << message;
  EXPECT_TRUE(Send(server, Symbol("Close"), Args()).AsLogic());
}

}  // namespace
}  // namespace qds
