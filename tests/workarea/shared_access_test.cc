// Sharing a table with another process: the other process is a fork of the
// test that opens the table in a work area of its own and reports through
// its exit status.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/string_functions.h"
#include "host/workarea/vodb.h"
#include "tests/workarea/work_area_test_support.h"
#include <sys/wait.h>

namespace qds {
namespace {

using testing::LastFailure;

// Runs `body` in a child process and answers its result (the exit status);
// 100 when the body raised, -1 when the child did not exit normally. The
// child leaves with _exit, so it neither closes nor commits the areas it
// inherited.
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 100;
    try {
      code = body();
    } catch (...) {  // reported through the status
    }
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SharedAccessTest : public testing::TableTest {
 protected:
  void OpenShared(uint32_t rows, const std::string& driver = "DBFNTX") {
    MakePeople(rows, {}, "people", driver);
    ASSERT_TRUE(VODBCloseArea());
    ASSERT_TRUE(VODBUseArea(false, driver, Path("people"), "", true, false)) << LastFailure();
  }
  // Opens the table in a new area of the child; FALSE when it cannot.
  bool ChildOpens(bool shared, const std::string& driver = "DBFNTX") const {
    return VODBUseArea(true, driver, Path("people"), "OTHER", shared, false);
  }
  // The NAME of record `recno` as the child reads it.
  static std::string NameOf(uint32_t recno) {
    Usual name;
    if (!VODBGoto(Usual::Integer(recno)) || !VODBFieldGet(1, &name)) return "?";
    return std::string(AllTrimView(name.AsString()));
  }
};

TEST_F(SharedAccessTest, AppendsOfAnotherProcessAreSeen) {
  OpenShared(2);
  ASSERT_TRUE(VODBGoBottom());
  const int childCount = InChild([this] {
    if (!ChildOpens(true)) return 1;
    for (int i = 0; i < 3; ++i) {
      if (!VODBAppend(true) || !VODBFieldPut(1, Usual("C" + std::to_string(i))) || !VODBCommit()) return 2;
    }
    VODBUnlock(Usual());
    return static_cast<int>(VODBLastRec());
  });
  EXPECT_EQ(childCount, 5);
  ASSERT_TRUE(VODBSkip(1));
  EXPECT_FALSE(VODBEof()) << "a step past the known end re-reads the count";
  EXPECT_EQ(VODBRecno(), 3u);
  EXPECT_EQ(Get(1).AsString(), "C0        ");
  EXPECT_EQ(VODBLastRec(), 5u);
  ASSERT_TRUE(VODBGoBottom());
  EXPECT_EQ(VODBRecno(), 5u);
  // Our append goes after theirs.
  ASSERT_TRUE(VODBAppend(true)) << LastFailure();
  EXPECT_EQ(VODBRecno(), 6u);
}

TEST_F(SharedAccessTest, ReadsSeeAnotherProcessesWritesOnSkipZeroAndGoto) {
  OpenShared(2);
  EXPECT_EQ(Get(1).AsString(), "P1        ");
  EXPECT_EQ(InChild([this] {
              if (!ChildOpens(true) || !VODBRlock(Usual(1))) return 1;
              VODBGoto(Usual(1));
              if (!VODBFieldPut(1, Usual("Theirs")) || !VODBUnlock(Usual())) return 2;
              return 0;
            }),
            0);
  EXPECT_EQ(Get(1).AsString(), "P1        ") << "the buffer holds the record as it was read";
  ASSERT_TRUE(VODBSkip(0));
  EXPECT_EQ(Get(1).AsString(), "Theirs    ");
  ASSERT_TRUE(VODBGoto(Usual(2)));
  ASSERT_TRUE(VODBGoto(Usual(1)));
  EXPECT_EQ(Get(1).AsString(), "Theirs    ");
}

TEST_F(SharedAccessTest, OurBufferReachesTheFileWhenTheRecordIsLeft) {
  OpenShared(2);
  ASSERT_TRUE(VODBRlock(Usual()));
  ASSERT_TRUE(VODBFieldPut(1, Usual("Mine")));
  const auto childReads = [this] {
    return InChild([this] { return ChildOpens(true) && NameOf(1) == "Mine" ? 1 : 0; });
  };
  EXPECT_EQ(childReads(), 0) << "not written while the record is current";
  ASSERT_TRUE(VODBSkip(1));
  EXPECT_EQ(childReads(), 1);
}

TEST_F(SharedAccessTest, RecordAndFileLocksHoldAcrossProcesses) {
  OpenShared(3);
  ASSERT_TRUE(VODBRlock(Usual(2)));
  // Bits: 1 record 2 refused, 2 record 3 granted, 4 file refused.
  EXPECT_EQ(InChild([this] {
              if (!ChildOpens(true)) return 100;
              return (VODBRlock(Usual(2)) ? 0 : 1) | (VODBRlock(Usual(3)) ? 2 : 0) | (VODBFlock() ? 0 : 4);
            }),
            7);
  ASSERT_TRUE(VODBUnlock(Usual(2)));
  EXPECT_EQ(InChild([this] { return ChildOpens(true) && VODBRlock(Usual(2)) ? 1 : 0; }), 1) << "released";
  ASSERT_TRUE(VODBFlock());
  EXPECT_EQ(InChild([this] { return ChildOpens(true) && !VODBRlock(Usual(1)) && !VODBAppend(true) ? 1 : 0; }), 1)
      << "the file lock keeps out record locks, and appends lock the new record";
  ASSERT_TRUE(VODBUnlock(Usual()));
  EXPECT_EQ(InChild([this] { return ChildOpens(true) && VODBAppend(true) ? static_cast<int>(VODBRecno()) : 0; }), 4);
}

TEST_F(SharedAccessTest, ExclusiveUseKeepsOthersOut) {
  MakePeople(1);
  const auto childOpenFailure = [this](bool shared) {
    return InChild(
        [this, shared] { return ChildOpens(shared) ? 0 : static_cast<int>(VODBErrorInfo()->genCode.AsLong()); });
  };
  EXPECT_EQ(childOpenFailure(true), EG_SHARED);
  EXPECT_EQ(childOpenFailure(false), EG_SHARED);
  ASSERT_TRUE(VODBCloseArea());
  ASSERT_TRUE(VODBUseArea(true, "", Path("people"), "", true, false));
  EXPECT_EQ(childOpenFailure(false), EG_SHARED) << "a shared user keeps an exclusive opening out";
  EXPECT_EQ(childOpenFailure(true), 0);
}

// Whether another process sees a write lock at `offset` of `path`, as a
// classic POSIX lock query of another xBase program would.
bool LockedAt(const std::string& path, off_t offset) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  const bool locked = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

TEST_F(SharedAccessTest, RecordLocksSitWhereOtherXBaseProgramsLookForThem) {
  struct Case {
    const char* driver;
    bool structuralIndex;  // a compound index file of the table's name beside it
    int64_t record2;       // the offset of record 2's lock
  };
  for (const Case& c :
       {Case{"DBFNTX", false, 1000000000 + 2}, Case{"DBFCDX", false, -1}, Case{"DBFCDX", true, 0x7FFFFFFE - 2}}) {
    SCOPED_TRACE(std::string(c.driver) + (c.structuralIndex ? " with a structural index" : ""));
    VODBCloseAll();
    std::filesystem::remove(Path("people.cdx"));
    if (c.structuralIndex) std::ofstream(Path("people.cdx")) << "";
    OpenShared(3, c.driver);
    Usual header, length;
    ASSERT_TRUE(VODBInfo(DBI_GETHEADERSIZE, &header));
    ASSERT_TRUE(VODBInfo(DBI_GETRECSIZE, &length));
    // Without a structural index DBFCDX locks at 0x40000000 + the record's offset in the file.
    const int64_t offset = c.record2 >= 0 ? c.record2 : 0x40000000 + header.AsLong() + length.AsLong();
    const std::string table = Path("people.dbf");
    EXPECT_EQ(InChild([&] { return LockedAt(table, offset) ? 1 : 0; }), 0);
    ASSERT_TRUE(VODBRlock(Usual(2)));
    EXPECT_EQ(InChild([&] { return LockedAt(table, offset) ? 1 : 0; }), 1);
    EXPECT_EQ(InChild([&] { return LockedAt(table, offset + 1) || LockedAt(table, offset - 1) ? 1 : 0; }), 0);
  }
}

// Runs `body` while another process holds a classic POSIX write lock on the
// byte at `offset` of `path`, as another xBase program would.
template <class F>
void WhileAnotherProgramLocks(const std::string& path, off_t offset, F&& body) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
    char go;
    if (write(ready[1], &ok, 1) != 1 || read(done[0], &go, 1) != 1) _exit(1);
    _exit(0);
  }
  char ok = 'n';
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y') << "the other program took its lock";
  body();
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST_F(SharedAccessTest, AnAppendRefusedByAnotherProgramsLocksAppendsNothing) {
  OpenShared(2);
  const std::string table = Path("people.dbf");
  for (const off_t offset : {off_t{1000000000}, off_t{1000000000 + 3}}) {
    SCOPED_TRACE(offset == 1000000000 ? "the header lock" : "a lock on the record to come");
    WhileAnotherProgramLocks(table, offset, [] {
      EXPECT_FALSE(VODBAppend(true));
      EXPECT_EQ(VODBErrorInfo()->genCode.AsLong(), EG_APPENDLOCK) << LastFailure();
      EXPECT_EQ(VODBLastRec(), 2u);
    });
  }
  ASSERT_TRUE(VODBAppend(true)) << "free again: " << LastFailure();
  EXPECT_EQ(VODBRecno(), 3u);
  EXPECT_EQ(InChild([&table] { return LockedAt(table, 1000000000 + 3) ? 1 : 0; }), 1) << "the new record is locked";
  EXPECT_EQ(InChild([&table] { return LockedAt(table, 1000000000) ? 1 : 0; }), 0) << "the header lock is released";
}

}  // namespace
}  // namespace qds
