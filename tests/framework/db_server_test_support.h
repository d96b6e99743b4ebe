// Shared pieces of the DBServer tests: a fixture with a scratch folder, a
// people table {NAME C 10, AGE N 3, SALARY N 8 2, BORN D, OK L, NOTE M}
// filled with a few records, work areas closed after each test, and a
// recorder for the server's clients.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/framework/db_server.h"
#include "host/runtime/date_functions.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"
#include "tests/framework/client_test_support.h"
#include "tests/workarea/dbf_test_support.h"

namespace qds::testing {

// {name, age} of the records the fixture writes, in record order.
struct Person {
  const char* name;
  int age;
};
inline const std::vector<Person>& People() {
  static const std::vector<Person> people{{"Adams", 41}, {"Baker", 29}, {"Clark", 35}, {"Davis", 52}, {"Evans", 18}};
  return people;
}

class DbServerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    CloseAllWorkAreas();
    recorder = std::make_shared<Recorder>();
    path = dir.File("people.dbf");
    CreatePeople(path);
  }
  void TearDown() override {
    CloseAllWorkAreas();
    HostTest::TearDown();
  }

  static Usual Structure() {
    auto row = [](const char* name, const char* type, int length, int decimals) {
      return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
    };
    return Usual(NewArray({row("NAME", "C", 10, 0), row("AGE", "N", 3, 0), row("SALARY", "N", 8, 2),
                           row("BORN", "D", 8, 0), row("OK", "L", 1, 0), row("NOTE", "M", 10, 0)}));
  }

  // Creates the table at `file` and writes People() into it through a work
  // area of its own, which is closed again.
  static void CreatePeople(const std::string& file) {
    ASSERT_TRUE(VODBCreate(file, Structure(), "", true, "FILL", true)) << VODBErrorInfo()->Message();
    for (const Person& p : People()) {
      ASSERT_TRUE(VODBAppend(true));
      ASSERT_TRUE(VODBFieldPut(1, Usual(p.name)));
      ASSERT_TRUE(VODBFieldPut(2, Usual(p.age)));
      ASSERT_TRUE(VODBFieldPut(3, Usual::Float(p.age * 100.5, 8, 2)));
      ASSERT_TRUE(VODBFieldPut(4, Usual::Date(2450000 + p.age)));
      ASSERT_TRUE(VODBFieldPut(5, Usual(p.age > 30)));
      ASSERT_TRUE(VODBFieldPut(6, Usual(std::string("note of ") + p.name)));
    }
    ASSERT_TRUE(VODBCloseArea());
  }

  Ref<DBServer> Open(const Usual& shared = Usual(), const Usual& readOnly = Usual()) {
    Ref<DBServer> server = NewDBServer(Usual(path), shared, readOnly);
    EXPECT_TRUE(server->Used()) << Description(server->uErrorInfo);
    return server;
  }

  static std::string Description(const Usual& error) {
    const Error* e = AsErrorObject(error);
    return e ? e->Message() : std::string("(no error)");
  }
  static int GenCode(const Usual& error) {
    const Error* e = AsErrorObject(error);
    return e ? e->genCode.AsLong() : 0;
  }
  // The NAME field of the current record, trimmed.
  static std::string Name(DBServer& server) {
    std::string name = server.FieldGet(Usual(1)).ToStdString();
    return name.substr(0, name.find_last_not_of(' ') + 1);
  }

  ScratchDir dir;
  std::string path;
  std::shared_ptr<Recorder> recorder;
};

}  // namespace qds::testing
