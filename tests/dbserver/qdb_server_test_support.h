// Shared pieces of the qDBServer tests: a fixture with a table of eight
// records {N N 4 (the record's number), GRP C 1 (A A B B B C C C)}, the
// walks that read a server's virtual table the way a caller sees it, and
// the model of that table.
#pragma once

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbserver/qdb_server.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"
#include "tests/framework/client_test_support.h"
#include "tests/workarea/dbf_test_support.h"

namespace qds::testing {

inline constexpr int kRecords = 8;

class QdbServerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    CloseAllWorkAreas();
    recorder = std::make_shared<Recorder>();
    path = dir.File("nums.dbf");
    CreateTable(path);
  }
  void TearDown() override {
    CloseAllWorkAreas();
    HostTest::TearDown();
  }

  // Writes the table of eight records at `file`.
  static void CreateTable(const std::string& file) {
    auto row = [](const char* name, const char* type, int length) {
      return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(0)}));
    };
    const Usual structure(NewArray({row("N", "N", 4), row("GRP", "C", 1)}));
    ASSERT_TRUE(VODBCreate(file, structure, "", true, "FILL", true));
    const char* groups = "AABBBCCC";
    for (int i = 1; i <= kRecords; ++i) {
      ASSERT_TRUE(VODBAppend(true));
      ASSERT_TRUE(VODBFieldPut(1, Usual(i)));
      ASSERT_TRUE(VODBFieldPut(2, Usual(std::string(1, groups[i - 1]))));
    }
    ASSERT_TRUE(VODBCloseArea());
  }

  Ref<qDBServer> Open(const std::string& file = {}) {
    Ref<qDBServer> server = NewQDBServer(Usual(file.empty() ? path : file));
    EXPECT_TRUE(server->Used());
    return server;
  }

  // An array value of record numbers.
  static Usual List(const std::vector<int>& recNos) {
    Ref<Array> a = NewArray();
    for (int n : recNos) a->items.push_back(Usual(n));
    return Usual(a);
  }
  static std::vector<int> Numbers(const Usual& list) {
    std::vector<int> out;
    if (const Array* a = list.AsArray())
      for (const Usual& u : a->items) out.push_back(u.AsLong());
    return out;
  }

  // Flags the records `recNos` deleted through the server's work area.
  static void DeleteRecords(DBServer& server, const std::vector<int>& recNos) {
    const uint32_t previous = VODBGetSelect();
    VODBSelect(server.wWorkArea, nullptr);
    for (int n : recNos) {
      VODBGoto(Usual(n));
      VODBDelete();
    }
    VODBGoto(Usual(1));
    dd_DBSSetSelect(previous);
  }
  // The host's filter on the server's area: only records whose N passes `keep`.
  static void HostFilter(DBServer& server, std::function<bool(int)> keep) {
    const uint32_t previous = VODBGetSelect();
    VODBSelect(server.wWorkArea, nullptr);
    VODBSetFilter(MakeBlock([keep](Args) {
                    Usual n;
                    VODBFieldGet(1, &n);
                    return Usual(keep(n.AsLong()));
                  }),
                  "keep");
    dd_DBSSetSelect(previous);
  }

  ScratchDir dir;
  std::string path;
  std::shared_ptr<Recorder> recorder;
};

// The records GoTop and Skip(1) visit until EoF (at most 3 * kRecords).
inline std::vector<int> WalkForward(DBServer& server) {
  std::vector<int> seen;
  server.GoTop();
  for (int i = 0; i < 3 * kRecords && !server.EoF(); ++i) {
    seen.push_back(server.RecNo());
    server.Skip(Usual(1));
  }
  return seen;
}

// The records GoBottom and Skip(-1) visit until BoF, last first.
inline std::vector<int> WalkBackward(DBServer& server) {
  std::vector<int> seen;
  server.GoBottom();
  if (server.EoF()) return seen;
  for (int i = 0; i < 3 * kRecords; ++i) {
    seen.push_back(server.RecNo());
    server.Skip(Usual(-1));
    if (server.BoF()) break;
  }
  return seen;
}

// What a virtual table shows, from the list, the mode, the deleted records
// and the host's filter (records failing `hostKeeps`).
struct VirtualTable {
  std::vector<int> list;
  int mode = 0;
  std::set<int> deleted;
  std::function<bool(int)> hostKeeps;

  std::vector<int> Visible() const {
    std::vector<int> out;
    const bool hideDeleted = SetDeleted();
    if (mode == 0) {
      for (int n : list) {
        if (n < 1 || n > kRecords) break;  // the phantom record ends the walk
        if (hideDeleted && deleted.count(n)) continue;
        out.push_back(n);
      }
      return out;
    }
    for (int n = 1; n <= kRecords; ++n) {
      if (hideDeleted && deleted.count(n)) continue;
      if (hostKeeps && !hostKeeps(n)) continue;
      if (std::find(list.begin(), list.end(), n) != list.end()) continue;
      out.push_back(n);
    }
    return out;
  }
  int RecCount() const { return mode == 0 && !list.empty() ? static_cast<int>(list.size()) : kRecords; }
};

}  // namespace qds::testing
