// DBServer: the concurrency modes against another process. The other
// process is a fork that opens the table anew (its own open file, so that
// its locks are its own) and reports what it could do through its exit
// code; pipes order the two processes' steps.
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "host/framework/db_server.h"
#include "tests/framework/db_server_test_support.h"
#include <sys/wait.h>

namespace qds {
namespace {

using testing::DbServerTest;

// A child process running `body`, which talks to the parent through
// Signal (a step done) and Wait (for the parent's go-ahead).
class OtherProcess {
 public:
  using Body = std::function<int(OtherProcess&)>;

  // Both pipes are made before the fork so that the two processes share them. The child runs the
  // body inside this constructor and never returns from it; only the parent goes on with the test.
  // Whatever the body captured by reference is the child's own copy, so changes made there do not
  // reach the parent.
  explicit OtherProcess(const Body& body) {
    if (pipe(toParent_) != 0 || pipe(toChild_) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      close(toParent_[0]);
      // The child drops its copy of the parent's write end. If it kept it, its own Wait could
      // never see end of file after the parent had closed the pipe.
      close(toChild_[1]);
      child_ = true;
      // Only the low eight bits of this code reach the parent, so bodies return small numbers: 100
      // or 101 for a failed step, otherwise a result.
      const int code = body(*this);
      _exit(code);  // no destructors: the parent's work areas are the parent's
    }
    // For the same reason the parent drops the child's write end: a child that exits early then
    // makes Wait return false instead of blocking for ever.
    close(toParent_[1]);
    close(toChild_[0]);
  }
  ~OtherProcess() {
    // Collects a child that the test did not join itself.
    if (pid_ > 0 && !joined_) Join();
    close(child_ ? toParent_[1] : toParent_[0]);
    close(child_ ? toChild_[0] : toChild_[1]);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // Each direction has its own pipe, chosen by child_. The byte stays in the pipe until it is
  // read, so a Signal sent before the other side reaches Wait is not lost.
  void Signal() {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(child_ ? toParent_[1] : toChild_[1], &byte, 1);
  }
  // Blocks until the other side signals. FALSE means that it closed its end or exited first, which
  // is how a child that returned 100 before signalling shows up.
  bool Wait() {
    char byte = 0;
    return read(child_ ? toChild_[0] : toParent_[0], &byte, 1) == 1;
  }
  // The child's exit code; -1 when it did not exit normally.
  int Join() {
    // Set before waiting, so that the destructor does not wait a second time even when this call
    // fails.
    joined_ = true;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool child_ = false;
  bool joined_ = false;
};

// In the other process: opens the table shared in a new area. FALSE when
// it cannot.
bool OpenInOther(const std::string& path) { return VODBUseArea(true, "", path, "OTHER", true, false); }

// In the other process: a bit set for each record of 1..5 it can lock
// (each lock released again).
int LockableRecords() {
  int bits = 0;
  for (int n = 1; n <= 5; ++n) {
    if (VODBRlock(Usual(n))) {
      // Record n has bit n, so bit 0 stays clear. With record 2 locked elsewhere the result is 62
      // - 4 = 58.
      bits |= 1 << n;
      VODBUnlock(Usual(n));
    }
  }
  return bits;
}

// All five records lockable: bits 1 to 5, which is 62.
constexpr int kAll = 2 | 4 | 8 | 16 | 32;

TEST_F(DbServerTest, StableModeLocksTheCurrentRecordOnly) {
  Ref<DBServer> server = Open(Usual(true));
  server->SetConcurrencyControl(Usual(CCSTABLE));
  ASSERT_TRUE(server->GoTo(Usual(2)));
  OtherProcess other([&](OtherProcess& self) {
    if (!OpenInOther(path)) return 100;
    const int first = LockableRecords();
    self.Signal();
    self.Wait();  // the server moved to record 4
    const int second = LockableRecords();
    // Each probe that matches adds its own bit, so 3 means both were right, while 1 or 2 tells
    // which one held. The expected masks are 58 and then 46.
    return (first == (kAll & ~(1 << 2)) ? 1 : 0) | (second == (kAll & ~(1 << 4)) ? 2 : 0);
  });
  ASSERT_TRUE(other.Wait());
  // The move must come after the child's signal, or its first probe could already find record 4
  // locked instead of record 2.
  ASSERT_TRUE(server->GoTo(Usual(4)));
  other.Signal();
  EXPECT_EQ(other.Join(), 3) << "record 2 locked at first, then record 4 alone";
}

TEST_F(DbServerTest, AMoveOntoARecordLockedElsewhereFailsInStableMode) {
  Ref<DBServer> server = Open(Usual(true));
  server->SetConcurrencyControl(Usual(CCSTABLE));
  OtherProcess other([&](OtherProcess& self) {
    if (!OpenInOther(path) || !VODBRlock(Usual(3))) return 100;
    self.Signal();
    // Waiting keeps the process alive, and with it the lock on record 3, until the server has
    // tried to move there.
    self.Wait();
    return 0;
  });
  ASSERT_TRUE(other.Wait());
  EXPECT_FALSE(server->GoTo(Usual(3)));
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_LOCK) << Description(server->ErrInfo());
  EXPECT_EQ(server->RecNo(), 3) << "the area moved; the lock failed";
  // The failed lock does not strand the server: a move to a free record works again.
  EXPECT_TRUE(server->GoTo(Usual(1)));
  other.Signal();
  EXPECT_EQ(other.Join(), 0);
}

TEST_F(DbServerTest, RepeatableModeKeepsEveryVisitedRecordLockedUntilUnlock) {
  Ref<DBServer> server = Open(Usual(true));
  // Record 1 is current when the mode is set, so it is locked as well. The moves then add records
  // 2 and 4; record 3 is skipped over and stays free, which gives 62 - 22 = 40 in the first probe.
  server->SetConcurrencyControl(Usual(CCREPEATABLE));
  server->GoTo(Usual(2));
  server->Skip(Usual(2));
  OtherProcess other([&](OtherProcess& self) {
    if (!OpenInOther(path)) return 100;
    const int first = LockableRecords();
    self.Signal();
    self.Wait();  // the server unlocked
    const int second = LockableRecords();
    return (first == (kAll & ~(2 | 4 | 16)) ? 1 : 0) | (second == kAll ? 2 : 0);
  });
  ASSERT_TRUE(other.Wait());
  // NIL releases all the locks the server has gathered, not just the current record's.
  EXPECT_TRUE(server->Unlock(Usual()));
  other.Signal();
  EXPECT_EQ(other.Join(), 3) << "records 1, 2 and 4 locked, then none";
}

TEST_F(DbServerTest, FileModeHoldsTheTableUntilTheModeChanges) {
  Ref<DBServer> server = Open(Usual(true));
  server->SetConcurrencyControl(Usual(CCFILE));
  server->FieldPut(Usual("AGE"), Usual(11));  // the file lock covers it: written through
  EXPECT_FALSE(server->lCCPendingChanges);
  OtherProcess other([&](OtherProcess& self) {
    if (!OpenInOther(path)) return 100;
    const int first = LockableRecords();
    const bool fileLock = VODBFlock();
    self.Signal();
    self.Wait();  // the server left file mode
    const int second = LockableRecords();
    return (first == 0 && !fileLock ? 1 : 0) | (second == kAll ? 2 : 0);
  });
  ASSERT_TRUE(other.Wait());
  // Leaving file mode gives up the file lock, after which the child can lock each record again.
  server->SetConcurrencyControl(Usual(CCNONE));
  other.Signal();
  EXPECT_EQ(other.Join(), 3);
}

TEST_F(DbServerTest, ModeNoneLeavesLockingToTheProgram) {
  Ref<DBServer> server = Open(Usual(true));
  server->SetConcurrencyControl(Usual(CCNONE));
  EXPECT_TRUE(server->FieldPut(Usual("AGE"), Usual(5)).IsNil());
  // In this mode a write without a lock is refused at once with NIL and an error, not held as a
  // pending edit. After RLock the same call succeeds and returns the value.
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_UNLOCKED) << Description(server->ErrInfo());
  ASSERT_TRUE(server->RLock(Usual()));
  EXPECT_EQ(server->FieldPut(Usual("AGE"), Usual(5)).AsLong(), 5);
  EXPECT_TRUE(server->Unlock(Usual()));
  EXPECT_EQ(server->FieldGet(Usual("AGE")).AsLong(), 5);
  EXPECT_TRUE(server->Delete(Usual(), Usual(), Usual())) << "a deletion takes the lock it needs";
  // The lock taken for the deletion is released again, so the record is not left locked.
  EXPECT_FALSE(server->RecordInfo(Usual(static_cast<int>(DBRI_LOCKED)), Usual(), Usual()).AsLogic());
}

TEST_F(DbServerTest, OptimisticEditsWaitForALockHeldElsewhere) {
  Ref<DBServer> server = Open(Usual(true));
  // The child acts in three steps: it holds the lock while the first Skip fails, releases it for
  // the second, and reads the record only after that Skip has written the edit. Its last exit code
  // is the age itself.
  OtherProcess other([&](OtherProcess& self) {
    if (!OpenInOther(path) || !VODBRlock(Usual(1))) return 100;
    self.Signal();
    self.Wait();
    VODBUnlock(Usual());
    self.Signal();
    self.Wait();
    Usual age;
    VODBGoto(Usual(1));
    return VODBFieldGet(2, &age) ? age.AsLong() : 101;
  });
  ASSERT_TRUE(other.Wait());
  server->FieldPut(Usual("AGE"), Usual(66));
  EXPECT_FALSE(server->Skip(Usual(1))) << "the record is locked elsewhere";
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_LOCK);
  EXPECT_EQ(server->RecNo(), 1);
  EXPECT_TRUE(server->lCCPendingChanges) << "the edit is kept";
  other.Signal();
  ASSERT_TRUE(other.Wait());  // released
  EXPECT_TRUE(server->Skip(Usual(1))) << Description(server->ErrInfo());
  EXPECT_FALSE(server->lCCPendingChanges);
  other.Signal();
  EXPECT_EQ(other.Join(), 66) << "the other process reads the value written";
}

TEST_F(DbServerTest, OptimisticEditsOfARecordChangedElsewhereAreRefused) {
  Ref<DBServer> server = Open(Usual(true));
  // The held edit is to NAME, whereas the other process changes AGE. It is refused all the same,
  // because the comparison covers the whole record.
  server->FieldPut(Usual("NAME"), Usual("Mine"));
  OtherProcess other([&](OtherProcess& self) {
    if (!OpenInOther(path) || !VODBRlock(Usual(1))) return 100;
    if (!VODBFieldPut(2, Usual(99)) || !VODBCommit()) return 101;
    // The lock is gone before the signal, so the refusal can only come from the changed contents.
    // The error code is EG_LOCK as for a busy record, hence the later look at the description.
    VODBUnlock(Usual());
    self.Signal();
    return 0;
  });
  ASSERT_TRUE(other.Wait());
  EXPECT_EQ(other.Join(), 0);
  server->RegisterClient(testing::MakeClient(recorder, "c", {}, true));
  EXPECT_FALSE(server->GoBottom());
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_LOCK);
  EXPECT_NE(Description(server->ErrInfo()).find("changed by another process"), std::string::npos);
  EXPECT_EQ(recorder->Errors("c").size(), 1u);
  EXPECT_TRUE(server->lCCPendingChanges);
  EXPECT_FALSE(server->RecordInfo(Usual(static_cast<int>(DBRI_LOCKED)), Usual(), Usual()).AsLogic());
  // Refresh drops the pending edit and reads the file again: AGE is the other process's 99, NAME
  // is back to Adams. With nothing left to write, the move goes through.
  ASSERT_TRUE(server->Refresh());
  EXPECT_EQ(server->FieldGet(Usual("AGE")).AsLong(), 99);
  EXPECT_EQ(Name(*server), "Adams");
  EXPECT_TRUE(server->GoBottom());
}

TEST_F(DbServerTest, CloseKeepsTheTableOpenWhileItsEditsCannotBeWritten) {
  Ref<DBServer> server = Open(Usual(true));
  // The number is kept here because the server object is gone when the area is checked.
  const uint32_t area = server->wWorkArea;
  OtherProcess other([&](OtherProcess& self) {
    if (!OpenInOther(path) || !VODBRlock(Usual(1))) return 100;
    self.Signal();
    self.Wait();
    return 0;
  });
  ASSERT_TRUE(other.Wait());
  server->FieldPut(Usual("AGE"), Usual(12));
  EXPECT_FALSE(server->Close());
  EXPECT_EQ(GenCode(server->ErrInfo()), EG_LOCK);
  EXPECT_TRUE(server->Used());
  // At the end of its life the server gives the edit up and closes.
  server = Ref<DBServer>();
  EXPECT_FALSE(WorkAreaUsed(area));
  other.Signal();
  EXPECT_EQ(other.Join(), 0);
  Ref<DBServer> again = Open(Usual(true));
  // The file still has the old 41, so the 12 was never written.
  EXPECT_EQ(again->FieldGet(Usual("AGE")).AsLong(), 41);
}

TEST_F(DbServerTest, ASharedServerSeesAnotherProcesssAppends) {
  Ref<DBServer> server = Open(Usual(true));
  OtherProcess other([&](OtherProcess&) {
    if (!OpenInOther(path) || !VODBAppend(true) || !VODBFieldPut(1, Usual("Other")) || !VODBCommit()) return 100;
    return 0;
  });
  // Joining first makes sure that the append is finished. The server was opened before it, so the
  // count of 6 has to come from the file and not from what was known at opening.
  EXPECT_EQ(other.Join(), 0);
  EXPECT_EQ(server->LastRec(), 6);
  EXPECT_TRUE(server->GoBottom());
  EXPECT_EQ(Name(*server), "Other");
}

TEST_F(DbServerTest, AnExclusiveServerKeepsOtherProcessesOut) {
  Ref<DBServer> server = Open(Usual(false));
  OtherProcess other([&](OtherProcess&) {
    Ref<DBServer> second = NewDBServer(Usual(path), Usual(true));
    // 1 stands for a successful open; a refusal has to leave a nonzero error code instead.
    return second->Used() ? 1 : GenCode(second->ErrInfo());
  });
  const int code = other.Join();
  EXPECT_NE(code, 1);
  EXPECT_NE(code, 0);
}

}  // namespace
}  // namespace qds
