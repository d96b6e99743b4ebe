/*
 * Runs the file functions on real files in a scratch folder, through script names or directly in
 * C++, and the clock functions at the end. Opening gives a positive handle that the other calls
 * take, and each handle has to be closed again. Failure shows as -1, FALSE or an empty string, and
 * FError holds the reason until a later file call replaces it. Tests therefore read the error
 * straight after the call they check.
 */
#include "host/runtime/file_functions.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/time_functions.h"
#include "tests/runtime/function_call.h"
#include "tests/scratch_dir.h"
#include <sys/stat.h>
#include <sys/wait.h>

namespace qds {
namespace {

// Each test works in a folder of its own, removed afterwards.
class FileFunctionsTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir_.File(name); }
  // Goes through AsDouble, so a count or position compares the same whether the function returned
  // it as an integer or a float.
  static int64_t Number(const Usual& u) { return static_cast<int64_t>(u.AsDouble()); }
  // Inside the fixture this name hides the class qds::Error, which is why a test below writes the
  // qds:: prefix.
  static int Error() { return Call("FError", {}).AsLong(); }

  testing::ScratchDir dir_;
};

TEST_F(FileFunctionsTest, WriteSeekAndReadBackThroughTheScriptForms) {
  const std::string path = PathOf("data.txt");
  const int64_t h = Number(Call("FCreate2", {Usual(path), Usual(0)}));
  ASSERT_GT(h, 0);
  EXPECT_EQ(Error(), 0);
  // Six characters plus CR and LF make 8 bytes; no line end is added.
  EXPECT_EQ(Number(Call("FWriteText", {Usual::Integer(h), Usual("Hello,\r\n")})), 8);
  // The third argument limits the write to 5 of the 7 bytes, so the file is now 8 + 5 = 13 bytes
  // long.
  EXPECT_EQ(Number(Call("FWrite", {Usual::Integer(h), Usual("world!!"), Usual(5)})), 5);
  // Origin 2 counts from the end, origin 1 from the current position, and a missing origin from
  // the start. From 13, moving by -5 reaches 8, where "world" begins.
  EXPECT_EQ(Number(Call("FSeek", {Usual::Integer(h), Usual(0), Usual(2)})), 13);
  EXPECT_EQ(Number(Call("FSeek", {Usual::Integer(h), Usual(-5), Usual(1)})), 8);
  EXPECT_EQ(Call("FReadStr", {Usual::Integer(h), Usual(3)}).AsString(), "wor");
  EXPECT_EQ(Number(Call("FSeek", {Usual::Integer(h), Usual(0)})), 0);
  // FRead returns its data in the first element of the array and adds that element when the array
  // is empty.
  Usual buffer(NewArray());
  EXPECT_EQ(Number(Call("FRead", {Usual::Integer(h), buffer, Usual(100)})), 13);
  EXPECT_EQ(buffer.AsArray()->items.at(0).AsString(), "Hello,\r\nworld");
  // Reading at the end is not an error: it gives 0 bytes and replaces the earlier text with an
  // empty string.
  EXPECT_EQ(Number(Call("FRead", {Usual::Integer(h), buffer, Usual(10)})), 0);  // at the end
  EXPECT_EQ(buffer.AsArray()->items.at(0).AsString(), "");
  EXPECT_TRUE(Call("FClose", {Usual::Integer(h)}).AsLogic());
  EXPECT_EQ(Call("MemoRead", {Usual(path)}).AsString(), "Hello,\r\nworld");
  EXPECT_EQ(Error(), 0);
}

TEST_F(FileFunctionsTest, OpenModesGrantWhatTheyName) {
  const std::string path = PathOf("modes.txt");
  ASSERT_TRUE(MemoWrit(path, "abc"));
  struct Case {
    int mode;
    bool canRead, canWrite;
  } cases[] = {{kFileRead, true, false}, {kFileWrite, false, true}, {kFileReadWrite, true, true}};
  for (const Case& c : cases) {
    const int64_t h = FOpen(path, c.mode);
    ASSERT_GT(h, 0) << c.mode;
    std::string text;
    // The read is tried in each mode; without read access the count is not 3 and FError is set.
    EXPECT_EQ(FRead(h, &text, 3) == 3, c.canRead) << c.mode;
    if (!c.canRead) {
      EXPECT_NE(FError(), 0);
    }
    // Back to the start, because a successful read has moved the position to 3 and the write would
    // append there.
    FSeek(h, 0);
    EXPECT_EQ(FWrite(h, "x") == 1, c.canWrite) << c.mode;
    if (!c.canWrite) {
      EXPECT_NE(FError(), 0);
    }
    EXPECT_TRUE(FClose(h));
  }
  // Both modes that can write replaced only the first byte, so opening for writing does not empty
  // the file.
  EXPECT_EQ(MemoRead(path), "xbc");
}

TEST_F(FileFunctionsTest, BadHandlesFailClearly) {
  const int64_t open = FCreate(PathOf("h.txt"));
  ASSERT_GT(open, 0);
  // Closed while the other handle stays open, so its number was valid once but is not now.
  const int64_t closed = FCreate(PathOf("closed.txt"));
  ASSERT_GT(closed, 0);
  ASSERT_TRUE(FClose(closed));
  for (int64_t h : {closed, int64_t{0}, int64_t{-1}, int64_t{999999}}) {
    EXPECT_FALSE(Call("FClose", {Usual::Integer(h)}).AsLogic()) << h;
    EXPECT_EQ(Error(), 6) << h;
    Usual buffer(NewArray(1));
    EXPECT_EQ(Number(Call("FRead", {Usual::Integer(h), buffer, Usual(4)})), -1) << h;
    EXPECT_EQ(Error(), 6);
    // An empty string is all FReadStr can return on failure, since its result is text and not a
    // count.
    EXPECT_EQ(Call("FReadStr", {Usual::Integer(h), Usual(4)}).AsString(), "");
    EXPECT_EQ(Number(Call("FWrite", {Usual::Integer(h), Usual("x")})), -1);
    EXPECT_EQ(Error(), 6);
    EXPECT_EQ(Number(Call("FSeek", {Usual::Integer(h), Usual(0), Usual(0)})), -1);
    EXPECT_EQ(Error(), 6);
  }
  // The open handle is untouched by the failures around it.
  EXPECT_EQ(FWrite(open, "ok"), 2);
  // A successful call sets the error back to 0, so the 6 from the loop is gone.
  EXPECT_EQ(FError(), 0);
  EXPECT_TRUE(FClose(open));
}

TEST_F(FileFunctionsTest, FailuresGiveTheirOperatingSystemCodes) {
  ASSERT_TRUE(MemoWrit(PathOf("plain"), "x"));
  struct Case {
    const char* what;
    // Stored as a function so that the call runs inside the loop, directly before its FError is
    // read. Running all the calls first would leave only the last code.
    std::function<bool()> fails;  // runs the call, TRUE when it failed
    // A missing file and a missing folder both give 2, while using a plain file as a folder gives
    // 3.
    int code;
  } cases[] = {
      {"FOpen of a missing file", [&] { return FOpen(PathOf("missing")) == -1; }, 2},
      {"FOpen in a missing folder", [&] { return FOpen(PathOf("none/x")) == -1; }, 2},
      {"FCreate under a plain file", [&] { return FCreate(PathOf("plain/x")) == -1; }, 3},
      {"FOpen of a folder for writing", [&] { return FOpen(dir_.Path(), kFileWrite) == -1; }, 5},
      {"FOpen with mode 3", [&] { return FOpen(PathOf("plain"), 3) == -1; }, 87},
      {"FErase of a missing file", [&] { return FErase(PathOf("missing")) == -1; }, 2},
      {"FRename of a missing file", [&] { return FRename(PathOf("missing"), PathOf("new")) == -1; }, 2},
      {"MemoRead of a missing file", [&] { return MemoRead(PathOf("missing")).empty(); }, 2},
      {"MemoWrit into a missing folder", [&] { return !MemoWrit(PathOf("none/x"), "x"); }, 2},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.fails()) << c.what;
    EXPECT_EQ(FError(), c.code) << c.what;
  }
  // A seek before the start and an origin outside 0..2 fail and leave the
  // position where it was.
  const int64_t h = FOpen(PathOf("plain"));
  ASSERT_GT(h, 0);
  EXPECT_EQ(FSeek(h, 1), 1);
  // Position 1 minus 5 would be -4, before the start of the file.
  EXPECT_EQ(FSeek(h, -5, 1), -1);
  EXPECT_EQ(FError(), 87);
  EXPECT_EQ(FSeek(h, 0, 3), -1);
  EXPECT_EQ(FError(), 87);
  // Moving by 0 from the current position only reports it; 1 shows that neither failed seek moved
  // it.
  EXPECT_EQ(FSeek(h, 0, 1), 1);
  EXPECT_TRUE(FClose(h));
}

TEST_F(FileFunctionsTest, AReadOnlyFolderRefusesNewFiles) {
  const std::string locked = PathOf("locked");
  // Mode 0555 allows listing and entering the folder but not creating files in it.
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  // The child below runs as another user and must be able to enter the parent folder. Otherwise
  // the refusal could come from there and not from the locked folder.
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
  // Permissions do not bind the superuser: the attempt then runs in a child
  // process that gives up its privileges first. The exit code carries
  // FCreate's and MemoWrit's FError, or 100 when one of them succeeded.
  auto attempt = [&]() -> int {
    if (FCreate(locked + "/x") != -1) return 100;
    // Saved at once, because MemoWrit sets the error anew. If the two codes differ, the result is
    // 101.
    const int created = FError();
    if (MemoWrit(locked + "/y", "y")) return 100;
    return created == FError() ? created : 101;
  };
  int code;
  if (geteuid() != 0) {
    code = attempt();
  } else {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The group is given up first, since a process that has dropped its user ID may no longer
    // change its group. _exit ends the child without running destructors or exit handlers, so it
    // does not remove the scratch folder the parent still uses. 102 means that giving up the
    // privileges failed.
    if (child == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 ? attempt() : 102);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    code = WEXITSTATUS(status);
  }
  EXPECT_EQ(code, 5);
}

TEST_F(FileFunctionsTest, CreateReplacesAndHonoursTheReadOnlyAttribute) {
  const std::string path = PathOf("ro.txt");
  ASSERT_TRUE(MemoWrit(path, "old contents"));
  // Creating over an existing file succeeds and leaves it empty.
  const int64_t h = FCreate(path);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(FClose(h));
  EXPECT_EQ(MemoRead(path), "");  // emptied

  const std::string ro = PathOf("new-ro.txt");
  const int64_t r = FCreate(ro, kFileReadOnlyAttribute);
  ASSERT_GT(r, 0);
  EXPECT_EQ(FWrite(r, "kept"), 4);  // the creating handle may still write
  EXPECT_TRUE(FClose(r));
  struct stat st;
  ASSERT_EQ(stat(ro.c_str(), &st), 0);
  // 0222 covers the write bits of owner, group and others; none may be set.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(MemoRead(ro), "kept");
}

TEST_F(FileFunctionsTest, DevicesOpenAsTheyAreAndAFullOneRefusesWrites) {
  // Creating normally replaces a file, but a device has to be opened as it is.
  const int64_t null = FCreate("/dev/null");
  ASSERT_GT(null, 0);
  EXPECT_EQ(FWrite(null, "gone"), 4);
  EXPECT_TRUE(FClose(null));
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const int64_t full = FOpen("/dev/full", kFileWrite);
  ASSERT_GT(full, 0);
  // The device accepts being opened and then fails each write as if the disk were full, so the
  // error has to come from FWrite.
  EXPECT_EQ(FWrite(full, "x"), -1);
  EXPECT_EQ(FError(), 112);
  EXPECT_TRUE(FClose(full));
}

TEST_F(FileFunctionsTest, AnExclusiveOpeningKeepsOthersOut) {
  const std::string path = PathOf("shared.txt");
  ASSERT_TRUE(MemoWrit(path, "x"));
  const int64_t shared = FOpen(path, kFileRead | 0x40);
  ASSERT_GT(shared, 0);
  // An exclusive opening needs the file to itself, so one shared handle is enough to refuse it.
  EXPECT_EQ(FOpen(path, kFileReadWrite | kFileExclusive), -1);  // a shared one is open
  EXPECT_EQ(FError(), 32);
  const int64_t second = FOpen(path, kFileRead);  // shared with shared: fine
  ASSERT_GT(second, 0);
  // Both shared handles have to go before the exclusive opening can succeed.
  EXPECT_TRUE(FClose(shared));
  EXPECT_TRUE(FClose(second));

  const int64_t exclusive = FOpen(path, kFileReadWrite | kFileExclusive);
  ASSERT_GT(exclusive, 0);
  EXPECT_EQ(FOpen(path, kFileRead), -1);
  EXPECT_EQ(FError(), 32);
  // The lock has to be checked before the file is emptied. The contents can only be read after the
  // exclusive handle is closed, because that handle keeps readers out too.
  EXPECT_EQ(FCreate(path), -1);  // and the file is not emptied
  EXPECT_EQ(FError(), 32);
  EXPECT_TRUE(FClose(exclusive));
  EXPECT_EQ(MemoRead(path), "x");
}

TEST_F(FileFunctionsTest, HandlesAreSmallNumbersReusedLowestFirst) {
  const int64_t a = FCreate(PathOf("a")), b = FCreate(PathOf("b")), c = FCreate(PathOf("c"));
  ASSERT_GT(a, 0);
  // The numbers follow each other when no higher handle is in use, so each test must close what it
  // opens.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  EXPECT_TRUE(FClose(b));
  // The freed number is taken again although c, a higher one, is still open; from here on b stands
  // for the file "d".
  EXPECT_EQ(FCreate(PathOf("d")), b);
  EXPECT_TRUE(FClose(a));
  EXPECT_TRUE(FClose(b));
  EXPECT_TRUE(FClose(c));
}

TEST_F(FileFunctionsTest, EraseRenameAndFileWithWildcards) {
  ASSERT_TRUE(MemoWrit(PathOf("one.txt"), "1"));
  ASSERT_TRUE(MemoWrit(PathOf("two.dat"), "2"));
  struct Case {
    // Matching is case-sensitive, and ? stands for exactly one character: "o?.txt" does not match
    // one.txt, while "t?o.*" matches two.dat. A folder counts as existing.
    std::string pattern;
    bool exists;
  } cases[] = {
      {PathOf("one.txt"), true}, {PathOf("one.TXT"), false}, {PathOf("*.txt"), true},   {PathOf("t?o.*"), true},
      {PathOf("*.dbf"), false},  {PathOf("o*e.t*"), true},   {PathOf("o?.txt"), false}, {dir_.Path(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("File", {Usual(c.pattern)}).AsLogic(), c.exists) << c.pattern;

  // The target name is taken, so the rename is refused and both files stay as they were.
  EXPECT_EQ(Call("FRename", {Usual(PathOf("one.txt")), Usual(PathOf("two.dat"))}).AsLong(), -1);
  EXPECT_EQ(Error(), 80);  // no replacing
  EXPECT_EQ(MemoRead(PathOf("two.dat")), "2");
  EXPECT_EQ(Call("FRename", {Usual(PathOf("one.txt")), Usual(PathOf("three.txt"))}).AsLong(), 0);
  EXPECT_EQ(Error(), 0);
  EXPECT_FALSE(FileExists(PathOf("one.txt")));
  EXPECT_EQ(MemoRead(PathOf("three.txt")), "1");
  EXPECT_EQ(Call("FErase", {Usual(PathOf("three.txt"))}).AsLong(), 0);
  EXPECT_FALSE(FileExists(PathOf("three.txt")));
}

TEST_F(FileFunctionsTest, MemoFunctionsKeepEveryByteAndFReadStrStopsAtNul) {
  // The length is given because the text contains a NUL, at which a plain C string would end. The
  // seven bytes also include a CR, an LF and bytes outside plain text.
  const std::string bytes("a\0b\x1A\r\n\xFF", 7);
  ASSERT_TRUE(Call("MemoWrit", {Usual(PathOf("bin")), Usual(bytes)}).AsLogic());
  EXPECT_EQ(Call("MemoRead", {Usual(PathOf("bin"))}).AsString(), bytes);
  const int64_t h = FOpen(PathOf("bin"));
  // The result ends before the NUL, so its length does not tell how many bytes were read.
  EXPECT_EQ(FReadStr(h, 7), "a");
  EXPECT_EQ(FSeek(h, 0, 1), 7);  // the bytes after the NUL were read all the same
  EXPECT_TRUE(FClose(h));
}

TEST_F(FileFunctionsTest, ArgumentsOfTheWrongKindRaise) {
  struct Case {
    const char* function;
    // The handle 1 need not be open: an argument of the wrong kind raises an error instead of
    // giving -1 for a bad handle.
    std::vector<Usual> args;
    int argNum;
  } cases[] = {
      {"File", {Usual(1)}, 1},
      {"FOpen", {Usual(PathOf("x")), Usual("0")}, 2},
      {"FCreate", {Usual()}, 1},
      {"FRead", {Usual(1), Usual("buffer"), Usual(3)}, 2},
      {"FWrite", {Usual(1), Usual(2)}, 2},
      {"FSeek", {Usual(1), Usual()}, 2},
      {"MemoWrit", {Usual(PathOf("x")), Usual(1)}, 2},
  };
  for (const Case& c : cases) {
    Ref<qds::Error> e = CallError(c.function, c.args);
    // ASSERT, because the error is dereferenced next.
    ASSERT_TRUE(e) << c.function;
    EXPECT_EQ(e->genCode.AsLong(), EG_ARG) << c.function;
    EXPECT_EQ(e->argNum.AsLong(), c.argNum) << c.function;
  }
}

TEST(TimeFunctionsTest, TimeOfDayFormatsSeconds) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "00:00:00"}, {59.99, "00:00:59"}, {3600, "01:00:00"}, {45296.5, "12:34:56"}, {86399.99, "23:59:59"}};
  for (const Case& c : cases) EXPECT_EQ(TimeOfDay(c.seconds), c.text) << c.seconds;
}

TEST(TimeFunctionsTest, SecondsAndTimeTellTheSameClock) {
  // The order matters: the time is read between two readings of the seconds, so it must lie
  // between them.
  const Usual before = Call("Seconds", {});
  const Usual time = Call("Time", {});
  const Usual after = Call("Seconds", {});
  ASSERT_TRUE(before.IsFloat());
  EXPECT_EQ(before.FloatDecimals(), 2);
  EXPECT_GE(before.AsDouble(), 0.0);
  EXPECT_LT(before.AsDouble(), 86400.0);
  ASSERT_TRUE(std::regex_match(time.ToStdString(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")));
  if (after.AsDouble() >= before.AsDouble()) {  // not across midnight
    // The texts have a fixed width with leading zeros, so comparing them as strings compares the
    // times.
    EXPECT_LE(TimeOfDay(before.AsDouble()), time.ToStdString());
    EXPECT_LE(time.ToStdString(), TimeOfDay(after.AsDouble()));
  }
}

}  // namespace
}  // namespace qds
