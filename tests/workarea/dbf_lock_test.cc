#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/error.h"
#include "host/workarea/dbf_table.h"
#include "tests/workarea/dbf_test_support.h"
#include <sys/wait.h>

namespace qds {
namespace {

using testing::ScratchDir;
using testing::StorageCode;

// Runs `body` in a child process and answers its result (0..255) as the
// child's exit status; 255 when the child failed otherwise.
int InChild(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int code = 255;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 255;
  return WEXITSTATUS(status);
}

// What a classic POSIX lock test (another program's F_GETLK) sees on the
// byte range: F_WRLCK, F_RDLCK or F_UNLCK.
int ClassicLockSeen(const std::string& path, uint64_t start, uint64_t length) {
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return -1;
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  int r = fcntl(fd, F_GETLK, &fl);
  close(fd);
  return r == 0 ? fl.l_type : -1;
}

TEST(LockLayout, OffsetsOfTheDriversSchemes) {
  struct Case {
    const char* name;
    LockLayout layout;
    uint64_t record7;  // record 7, at byte 1000 of the file
    uint64_t fileStart, fileLength, header;
  };
  const std::vector<Case> cases = {
      {"DBFNTX", LockLayout::Ntx(), 1000000007, 1000000001, 1000000000, 1000000000},
      {"DBFCDX structural", LockLayout::CdxStructural(), 0x7FFFFFFE - 7, 0x7FFFFFFE - 0x07FFFFFF, 0x07FFFFFF,
       0x7FFFFFFE},
      {"DBFCDX plain", LockLayout::CdxPlain(), 0x40000000 + 1000, 0x40000001, 0x3FFFFFFD, 0x40000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.layout.RecordOffset(7, 1000), c.record7);
    EXPECT_EQ(c.layout.fileStart, c.fileStart);
    EXPECT_EQ(c.layout.fileLength, c.fileLength);
    EXPECT_EQ(c.layout.header, c.header);
  }
}

class DbfLockTest : public ::testing::TestWithParam<LockLayout (*)()> {
 protected:
  void SetUp() override {
    DbfTable::Create(path, {{"N", 'N', 8, 0}}, MemoKind::kNone);
    auto t = DbfTable::Open(path, {});
    for (int i = 0; i < 5; ++i) t->Append();
  }
  DbfOpenOptions Shared() const { return {.shared = true, .locks = GetParam()()}; }
  // In a child: opens the table shared and answers 1 when `lock` succeeds.
  int ChildLocks(const std::function<bool(DbfTable&)>& lock) {
    return InChild([&] {
      auto t = DbfTable::Open(path, Shared());
      return lock(*t) ? 1 : 0;
    });
  }
  uint64_t RecordByte(DbfTable& t, uint32_t recno) const {
    return GetParam()().RecordOffset(recno, t.HeaderLength() + uint64_t{recno - 1} * t.RecordLength());
  }
  ScratchDir dir;
  std::string path = dir.File("l.dbf");
};

TEST_P(DbfLockTest, RecordLocksHoldAgainstOtherProcessesAtTheSchemesByte) {
  auto t = DbfTable::Open(path, Shared());
  ASSERT_TRUE(t->LockRecord(3));
  EXPECT_EQ(ChildLocks([](DbfTable& c) { return c.LockRecord(3); }), 0);
  EXPECT_EQ(ChildLocks([](DbfTable& c) { return c.LockRecord(2) && c.LockRecord(4); }), 1);
  // Another program's classic lock test sees ours at the scheme's byte only.
  uint64_t at = RecordByte(*t, 3);
  EXPECT_EQ(InChild([&] { return ClassicLockSeen(path, at, 1); }), F_WRLCK);
  EXPECT_EQ(InChild([&] { return ClassicLockSeen(path, at + 1, 1); }), F_UNLCK);
  EXPECT_EQ(InChild([&] { return ClassicLockSeen(path, at - 1, 1); }), F_UNLCK);
  // Another descriptor of the same file closing does not drop the lock.
  DbfTable::Open(path, Shared()).reset();
  EXPECT_EQ(ChildLocks([](DbfTable& c) { return c.LockRecord(3); }), 0);
  t->UnlockRecord(3);
  EXPECT_EQ(ChildLocks([](DbfTable& c) { return c.LockRecord(3); }), 1);
}

TEST_P(DbfLockTest, TheFileLockKeepsOthersFromEveryRecordButNotFromTheHeader) {
  auto t = DbfTable::Open(path, Shared());
  ASSERT_TRUE(t->LockRecord(2));
  ASSERT_TRUE(t->LockFile());
  EXPECT_EQ(ChildLocks([](DbfTable& c) { return c.LockRecord(1) || c.LockRecord(5) || c.LockFile(); }), 0);
  EXPECT_EQ(ChildLocks([](DbfTable& c) { return c.LockHeader(); }), 1);
  t->UnlockFile();
  EXPECT_EQ(ChildLocks([](DbfTable& c) { return c.LockRecord(1) && c.LockRecord(5); }), 1);
  EXPECT_EQ(ChildLocks([](DbfTable& c) { return c.LockRecord(2); }), 0) << "the record lock held survives";
  EXPECT_EQ(ChildLocks([](DbfTable& c) { return c.LockFile(); }), 0);
  // A lock another process holds keeps us out, and goes with that process.
  t->UnlockRecord(2);
  ASSERT_TRUE(t->LockHeader());
  EXPECT_EQ(ChildLocks([](DbfTable& c) { return c.LockHeader(); }), 0);
  t->UnlockHeader();
  EXPECT_EQ(ChildLocks([](DbfTable& c) { return c.LockHeader() && c.LockFile(); }), 1);
  EXPECT_TRUE(t->LockFile());
}

TEST_P(DbfLockTest, ConcurrentAppendsAndCountedUpdatesLoseNothing) {
  // Record 1 holds a counter; four processes append 2,500 records each and
  // increment the counter under the record lock.
  const int kProcesses = 4, kEach = 2500;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int code = 1;
      try {
        auto t = DbfTable::Open(path, Shared());
        for (int i = 0; i < kEach; ++i) {
          while (!t->LockHeader()) sched_yield();
          uint32_t recno = t->Append();
          t->UnlockHeader();
          std::string rec(t->ReadRecord(recno));
          t->EncodeField(1, Usual(p + 1), rec);
          t->WriteRecord(recno, rec);
          while (!t->LockRecord(1)) sched_yield();
          rec = std::string(t->ReadRecord(1));
          t->EncodeField(1, Usual(t->DecodeField(1, rec).AsLong() + 1), rec);
          t->WriteRecord(1, rec);
          t->UnlockRecord(1);
        }
        t->Commit();
        code = 0;
      } catch (...) {
      }
      _exit(code);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto t = DbfTable::Open(path, {});
  ASSERT_EQ(t->RecordCount(), 5u + kProcesses * kEach);
  EXPECT_EQ(t->DecodeField(1, t->ReadRecord(1)).AsLong(), kProcesses * kEach);
  std::vector<int> per(kProcesses + 1);
  for (uint32_t r = 6; r <= t->RecordCount(); ++r) ++per.at(t->DecodeField(1, t->ReadRecord(r)).AsLong());
  for (int p = 1; p <= kProcesses; ++p) EXPECT_EQ(per[p], kEach) << "process " << p;
}

INSTANTIATE_TEST_SUITE_P(Schemes, DbfLockTest,
                         ::testing::Values(&LockLayout::Ntx, &LockLayout::CdxStructural, &LockLayout::CdxPlain));

TEST(DbfOpenMode, ExclusiveOpeningKeepsOtherProcessesOut) {
  ScratchDir dir;
  std::string path = dir.File("x.dbf");
  DbfTable::Create(path, {{"N", 'N', 8, 0}}, MemoKind::kNone);
  auto opens = [&](DbfOpenOptions o) {
    return InChild([&] { return StorageCode([&] { DbfTable::Open(path, o); }) == EG_SHARED ? 0 : 1; });
  };
  {
    auto t = DbfTable::Open(path, {});
    EXPECT_EQ(opens({.shared = true}), 0);
    EXPECT_EQ(opens({}), 0);
    EXPECT_EQ(opens({.shared = true, .readOnly = true}), 0);
    EXPECT_TRUE(t->LockRecord(1)) << "an exclusive table needs no locks";
    EXPECT_TRUE(t->LockFile());
  }
  {
    auto t = DbfTable::Open(path, {.shared = true});
    EXPECT_EQ(opens({.shared = true}), 1);
    EXPECT_EQ(opens({}), 0);
    EXPECT_EQ(opens({.readOnly = true}), 0);
  }
  {
    auto t = DbfTable::Open(path, {.readOnly = true});
    EXPECT_EQ(opens({.shared = true, .readOnly = true}), 0) << "read-only and exclusive still keeps others out";
  }
  EXPECT_EQ(opens({}), 1) << "closed tables are free";
  // In this process too: the lock belongs to the open table, not the process.
  auto t = DbfTable::Open(path, {});
  EXPECT_EQ(StorageCode([&] { DbfTable::Open(path, {.shared = true}); }), EG_SHARED);
}

}  // namespace
}  // namespace qds
