// A writer killed at random moments while it appends and updates, opened
// exclusive and shared by turns: whatever its last Commit covered is in the
// table, whole, and the table opens with a count that agrees with its size.
#include <signal.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "host/workarea/dbf_table.h"
#include "tests/workarea/dbf_test_support.h"
#include <sys/wait.h>

namespace qds {
namespace {

using testing::ReadAll;
using testing::ScratchDir;

// The writer: appends record k with N = k and V = "v<k>", sets record 1's
// LAST to k, commits every few records and then reports the committed count
// through `report`. Never returns.
[[noreturn]] void Writer(const std::string& path, bool shared, int report, unsigned seed) {
  try {
    auto t = DbfTable::Open(path, {.shared = shared, .cacheBytes = 4096});
    std::mt19937 rng(seed);
    for (;;) {
      if (shared) {
        while (!t->LockHeader()) {
        }
      }
      uint32_t k = t->Append();
      if (shared) t->UnlockHeader();
      std::string rec(t->ReadRecord(k));
      t->EncodeField(1, Usual(static_cast<int>(k)), rec);
      t->EncodeField(2, Usual("v" + std::to_string(k)), rec);
      t->WriteRecord(k, rec);
      rec = std::string(t->ReadRecord(1));
      t->EncodeField(3, Usual(static_cast<int>(k)), rec);
      t->WriteRecord(1, rec);
      if (rng() % 4 == 0) {
        t->Commit();
        if (write(report, &k, sizeof k) != sizeof k) _exit(2);
      }
    }
  } catch (...) {
  }
  _exit(1);
}

std::string ExpectedV(uint32_t r) { return ("v" + std::to_string(r) + "           ").substr(0, 12); }

// Whether record `r` holds the values the writer gives it.
bool HoldsItsValues(DbfTable& t, const std::string& rec, uint32_t r) {
  try {
    return t.DecodeField(1, rec).AsLong() == static_cast<int>(r) && t.DecodeField(2, rec).AsString() == ExpectedV(r);
  } catch (const StorageError&) {
    return false;
  }
}

TEST(DbfKilledWriter, CommittedRecordsSurviveSigkill) {
  ScratchDir dir;
  std::string path = dir.File("k.dbf");
  DbfTable::Create(path, {{"N", 'N', 10, 0}, {"V", 'C', 12, 0}, {"LAST", 'N', 10, 0}}, MemoKind::kNone);
  std::mt19937 rng(2024);
  uint32_t committed = 0;
  std::set<uint32_t> unfinished;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    bool shared = round % 2 == 1;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      Writer(path, shared, fds[1], static_cast<unsigned>(round));
    }
    close(fds[1]);
    // Kill after a random number of commits and a random pause.
    int commits = static_cast<int>(rng() % 20) + 1;
    uint32_t k = 0;
    for (int i = 0; i < commits && read(fds[0], &k, sizeof k) == sizeof k; ++i) committed = std::max(committed, k);
    usleep(rng() % 2000);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed by itself with " << WEXITSTATUS(status);
    while (read(fds[0], &k, sizeof k) == sizeof k) committed = std::max(committed, k);
    close(fds[0]);

    auto t = DbfTable::Open(path, {});
    ASSERT_FALSE(t->ReadOnly());
    ASSERT_GE(t->RecordCount(), committed);
    EXPECT_EQ(ReadAll(path).size(), t->HeaderLength() + size_t{t->RecordCount()} * t->RecordLength() + 1);
    for (uint32_t r = 1; r <= t->RecordCount(); ++r) {
      std::string rec(t->ReadRecord(r));
      // Shared appends are counted at once, so the records appended after
      // the last commit may still be blank, or cut where the kill stopped
      // their write (a write can end at a page boundary); they stay so, as
      // the next writer appends after them. The others hold their values.
      if ((r > committed || unfinished.count(r)) && !HoldsItsValues(*t, rec, r)) {
        unfinished.insert(r);
        continue;
      }
      ASSERT_EQ(t->DecodeField(1, rec).AsLong(), static_cast<int>(r)) << "record " << r;
      ASSERT_EQ(t->DecodeField(2, rec).AsString(), ExpectedV(r));
    }
    if (committed > 0) {
      EXPECT_GE(t->DecodeField(3, t->ReadRecord(1)).AsLong(), static_cast<int>(committed));
    }
  }
  EXPECT_GT(committed, 50u) << "the writers got somewhere";
}

}  // namespace
}  // namespace qds
