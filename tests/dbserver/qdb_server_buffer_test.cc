// qDBServer's record buffer: buffered field access and its normalisation,
// flushes on moves, under locks and held back by snapshots, the virtual
// appended record, the editing overrides, the record-filter views after an
// assignment, position snapshots with children, and two processes editing
// one shared table through buffered servers.
#include <sched.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "dbserver/qdb_server.h"
#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/script_object.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"
#include "tests/arrayserver/array_server_test_support.h"
#include "tests/framework/client_test_support.h"
#include "tests/scratch_dir.h"
#include <sys/wait.h>

namespace qds {
namespace {

using testing::HostTest;
using testing::MakeClient;
using testing::Recorder;
using testing::ScratchDir;
using testing::Veto;

// One field description in the form VODBCreate takes: name, type, length and decimals.
Usual Row(const char* name, const char* type, int length, int decimals) {
  return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(decimals)}));
}

// A table of three records {NAME C 5, NUM N 8 2, CNT N 4, AME C 3}:
// ("ann", 1.5, 1), ("bob", 2.5, 2), ("cy", 3.5, 3).
class BufferTest : public HostTest {
 protected:
  // Work areas are closed before and after each test, because the table is written anew under the
  // same path and no server may still have it open.
  void SetUp() override {
    HostTest::SetUp();
    CloseAllWorkAreas();
    recorder = std::make_shared<Recorder>();
    path = dir.File("items.dbf");
    MakeTable();
  }
  // Writes the table anew (no server may have it open).
  void MakeTable() {
    const Usual structure(
        NewArray({Row("NAME", "C", 5, 0), Row("NUM", "N", 8, 2), Row("CNT", "N", 4, 0), Row("AME", "C", 3, 0)}));
    ASSERT_TRUE(VODBCreate(path, structure, "", true, "ITEMS", true));
    const char* names[] = {"ann", "bob", "cy"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(VODBAppend(true));
      ASSERT_TRUE(VODBFieldPut(1, Usual(names[i])));
      ASSERT_TRUE(VODBFieldPut(2, Usual::Float(1.5 + i, 8, 2)));
      ASSERT_TRUE(VODBFieldPut(3, Usual(i + 1)));
    }
    ASSERT_TRUE(VODBCloseArea());
    recorder->calls.clear();
  }
  void TearDown() override {
    CloseAllWorkAreas();
    HostTest::TearDown();
  }

  Ref<qDBServer> Open(bool shared = false, bool readOnly = false) {
    Ref<qDBServer> server = NewQDBServer(Usual(path), Usual(shared), Usual(readOnly));
    EXPECT_TRUE(server->Used());
    return server;
  }
  // Turns buffering on before the test assigns anything. The server is on record 1 then, which is
  // why many tests edit "ann" without a GoTo.
  Ref<qDBServer> Buffered(bool shared = false, bool readOnly = false) {
    Ref<qDBServer> server = Open(shared, readOnly);
    Info(*server, 6001, Usual(), Usual(true));
    return server;
  }
  static Usual Info(qDBServer& s, int kind, const Usual& rec = Usual(), const Usual& value = Usual()) {
    return s.RecordInfo(Usual(kind), rec, value);
  }
  // What the work area holds for field `pos` of the current record.
  static Usual Stored(qDBServer& s, int pos) { return s.DBServer::FieldGet(Usual(pos)); }
  // A value that is no string is put in angle brackets, so the number 5 becomes "<5>" and cannot
  // pass for the string "5".
  static std::string Name(const Usual& u) { return u.IsString() ? u.ToStdString() : "<" + AsString(u) + ">"; }
  // Field `pos` of record `rec` as the server's work area holds it: the
  // area goes there and back, past the server's buffer.
  static Usual Peek(qDBServer& s, int rec, int pos) {
    const uint32_t previous = VODBGetSelect();
    VODBSelect(s.wWorkArea, nullptr);
    // A GoTo of the server would flush the current record, so the move uses VODBGoto. The area
    // must return to this record, since the server goes on from where its work area stands.
    const Usual back = Usual::Integer(VODBRecno());
    VODBGoto(Usual(rec));
    Usual value;
    VODBFieldGet(static_cast<uint32_t>(pos), &value);
    VODBGoto(back);
    dd_DBSSetSelect(previous);
    return value;
  }
  static double Number(qDBServer& s, int rec, int pos) { return Peek(s, rec, pos).AsDouble(); }
  static std::string Text(qDBServer& s, int rec, int pos) { return Name(Peek(s, rec, pos)); }
  // Tests call this after their preparations, so that the recorder holds only what clients are
  // told from then on. An answer such as Veto lets the client refuse.
  void Listen(qDBServer& s, testing::Answer answer = {}) { s.RegisterClient(MakeClient(recorder, "c", answer)); }
  int Count(int code) const {
    int n = 0;
    // Each comparison adds 1 or 0, so only Notify messages with this code are counted.
    for (const auto& call : recorder->calls) n += call.message == "Notify" && call.code == code;
    return n;
  }

  ScratchDir dir;
  std::string path;
  std::shared_ptr<Recorder> recorder;
};

// ---- Buffered field access ----

TEST_F(BufferTest, BufferedValuesAreNormalisedReadBackAndWrittenOnTheMove) {
  struct Case {
    int field;
    Usual value;
    Usual buffered;   // what FieldPut answers and FieldGet reads
    Usual stored;     // what the table holds after the move; NIL: the write fails
    int length = -1;  // display length and decimals of a buffered FLOAT
    int decimals = -1;
  };
  // NAME is padded or cut to its 5 characters, and 3.6 becomes 4 in CNT, which has no decimals. A
  // float for NUM keeps its full value 3.14159 in the buffer and only takes the display size 8, 2;
  // the table rounds it to 3.14 when it is written.
  const std::vector<Case> cases = {
      {1, Usual("ab"), Usual("ab   "), Usual("ab   ")},
      {1, Usual("abcdefgh"), Usual("abcde"), Usual("abcde")},
      {2, Usual(3.14159), Usual(3.14159), Usual(3.14), 8, 2},
      {3, Usual(3.6), Usual(4), Usual(4)},
      {3, Usual(7), Usual(7), Usual(7)},
      {1, Usual(5), Usual(5), Usual()},  // another combination: buffered as given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.field) + " value " + AsString(c.value));
    Ref<qDBServer> s = Buffered();
    s->GoTo(Usual(2));
    // The table is not made anew between cases, so record 2 still holds what an earlier case
    // wrote. The value to compare with is therefore read each time.
    const Usual before = Stored(*s, c.field);
    const Usual put = s->FieldPut(Usual(c.field), c.value);
    EXPECT_TRUE(ExactEquals(put, c.buffered)) << AsString(put);
    if (c.length >= 0) {
      EXPECT_EQ(put.FloatLength(), c.length);
      EXPECT_EQ(put.FloatDecimals(), c.decimals);
    }
    EXPECT_TRUE(ExactEquals(s->FieldGet(Usual(c.field)), put));
    EXPECT_TRUE(ExactEquals(Stored(*s, c.field), before)) << "the table is not written while buffering";
    EXPECT_TRUE(Info(*s, 6003).AsLogic());
    if (c.stored.IsNil()) {
      // A value the field cannot hold: the write fails on the flush, and the
      // values are dropped all the same.
      EXPECT_FALSE(s->RecordFlush());
      EXPECT_TRUE(Info(*s, 6002).AsArray() == nullptr);
      EXPECT_TRUE(ExactEquals(Stored(*s, c.field), before));
      continue;
    }
    // Leaving record 2 is what writes it. Its buffered values are then gone, and Peek reads the
    // result from the table itself.
    ASSERT_TRUE(s->Skip(Usual(1)));
    EXPECT_TRUE(Info(*s, 6002, Usual(2)).IsArray() && Info(*s, 6002, Usual(2)).AsArray() == nullptr);
    EXPECT_FALSE(Info(*s, 6003, Usual(2)).AsLogic());
    EXPECT_TRUE(ExactEquals(Peek(*s, 2, c.field), c.stored)) << AsString(Peek(*s, 2, c.field));
    s->Close();
  }
}

TEST_F(BufferTest, UnknownFieldsAnswerNilWithoutAnError) {
  Ref<qDBServer> s = Buffered();
  // The unknown fields are a name, a symbol, and the positions 0 and 9, on either side of the
  // table's four fields.
  for (const Usual& field : {Usual("SHOE"), Usual(Symbol("SHOE")), Usual(0), Usual(9)}) {
    EXPECT_TRUE(s->FieldPut(field, Usual("x")).IsNil());
    EXPECT_FALSE(s->lErrorFlag);
    EXPECT_TRUE(s->FieldGet(field).IsNil());
    EXPECT_FALSE(s->lErrorFlag);
  }
  EXPECT_FALSE(Info(*s, 6003).AsLogic()) << "nothing was stored";
  EXPECT_TRUE(s->NoIVarGet(Usual(Symbol("SHOE"))).IsNil());
  EXPECT_TRUE(s->NoIVarPut(Usual(Symbol("SHOE")), Usual(1)).IsNil());
  EXPECT_FALSE(s->lErrorFlag);
}

TEST_F(BufferTest, FieldNamesThroughLateBoundSendsUseTheBuffer) {
  Ref<qDBServer> s = Buffered();
  const Usual server(s);
  // A late-bound assignment by field name ends in the buffer just like FieldPut: the value reads
  // back padded to five characters while the table still has "ann".
  IVarPut(server, Symbol("NAME"), Usual("zoe"));
  EXPECT_EQ(Name(IVarGet(server, Symbol("NAME"))), "zoe  ");
  EXPECT_EQ(Name(Stored(*s, 1)), "ann  ");
  EXPECT_EQ(Name(SendWith(server, Symbol("NoIVarGet"), Symbol("NAME"))), "zoe  ");
  // The answer is the normalised value, so 2.0 comes back with the two decimals of NUM.
  EXPECT_EQ(SendWith(server, Symbol("NoIVarPut"), Symbol("NUM"), 2.0).FloatDecimals(), 2);
  EXPECT_TRUE(SendWith(server, Symbol("NoIVarGet"), Symbol("SHOE")).IsNil());
  const Usual block = MakeBlock([](Args a) { return IVarGet(a[0], Symbol("NAME")); });
  EXPECT_EQ(Name(Eval(block, server)), "zoe  ");
  s->Skip(Usual(1));
  EXPECT_EQ(Text(*s, 1, 1), "zoe  ");
  EXPECT_EQ(Number(*s, 1, 2), 2.0);
}

TEST_F(BufferTest, WithoutBufferingEditsGoThroughAndSetTheChangedFlag) {
  Ref<qDBServer> s = Open();
  // Without buffering FieldPut answers the value as it was given, "max", and the padding only
  // shows in the table. A buffering server would answer the padded value.
  EXPECT_EQ(Name(s->FieldPut(Usual("NAME"), Usual("max"))), "max");
  EXPECT_EQ(Name(Stored(*s, 1)), "max  ");
  EXPECT_TRUE(Info(*s, 6003).AsLogic());
  EXPECT_TRUE(Info(*s, 6002).AsArray() == nullptr) << "nothing is buffered";
  EXPECT_TRUE(s->Refresh());
  EXPECT_FALSE(Info(*s, 6003).AsLogic()) << "Refresh clears the flag";
  s->FieldPut(Usual(3), Usual(9));
  EXPECT_TRUE(s->Skip(Usual(1)));
  EXPECT_FALSE(Info(*s, 6003).AsLogic()) << "a move clears it";
  // This is where the two modes differ: a buffering server answers NIL for an unknown field and
  // leaves lErrorFlag alone.
  EXPECT_TRUE(s->FieldGet(Usual("SHOE")).IsNil());
  EXPECT_TRUE(s->lErrorFlag) << "the base class records an unknown field";
}

// ---- Flushing ----

TEST_F(BufferTest, AMoveWritesTheRecordOnceAndNeverAgain) {
  Ref<qDBServer> s = Buffered();
  s->FieldPut(Usual("NAME"), Usual("one"));
  s->FieldPut(Usual("CNT"), Usual(11));
  ASSERT_TRUE(s->Skip(Usual(1)));
  EXPECT_EQ(Text(*s, 1, 1), "one  ");
  EXPECT_EQ(Number(*s, 1, 3), 11);
  // The record changes behind the buffer's back; later moves and flushes
  // must not bring the written values back.
  {
    // Record 1 is changed directly in the work area, past the server. The area then goes back to
    // record 2, where the Skip left the server.
    const uint32_t previous = VODBGetSelect();
    VODBSelect(s->wWorkArea, nullptr);
    VODBGoto(Usual(1));
    VODBFieldPut(1, Usual("two"));
    VODBGoto(Usual(2));
    dd_DBSSetSelect(previous);
  }
  // Each round reaches record 1, flushes there and leaves it again. If any of the written values
  // were still held, one of these steps would put "one" back over "two".
  for (int i = 0; i < 3; ++i) {
    s->GoTo(Usual(1));
    EXPECT_TRUE(s->RecordFlush());
    s->GoTo(Usual(3));
  }
  s->Commit();
  EXPECT_EQ(Text(*s, 1, 1), "two  ");
}

TEST_F(BufferTest, AFlushTellsClientsWhenAWrittenFieldPlacesTheRecord) {
  struct Case {
    const char* key;     // the current order's key ("" natural order)
    const char* filter;  // the work area's filter text ("" none)
    int field;
    bool notice;
  };
  // The field name is looked for in the text of the key or filter. AME therefore gives a notice
  // for Upper(NAME), although the key does not use that field, while NUM does not occur in the
  // text and gives none.
  const std::vector<Case> cases = {
      {"Upper(NAME)", "", 1, true}, {"Upper(NAME)", "", 2, false}, {"Upper(NAME)", "", 4, true},  // AME in NAME
      {"", "", 1, false},           {"", "CNT > 1", 3, true},      {"Str(NUM,8,2)", "", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.filter + " / field " + std::to_string(c.field));
    Ref<qDBServer> s = Buffered();
    const uint32_t previous = VODBGetSelect();
    // The order and the filter belong to the selected area, so they are made with the server's
    // area selected.
    VODBSelect(s->wWorkArea, nullptr);
    if (*c.key) {
      ASSERT_TRUE(VODBOrdCreate(dir.File("k.ntx"), "K", c.key, Usual(), false));
    }
    if (*c.filter) VODBSetFilter(MakeBlock([](Args) { return Usual(true); }), c.filter);
    dd_DBSSetSelect(previous);
    s->GoTo(Usual(1));
    s->FieldPut(Usual(c.field), c.field == 1 || c.field == 4 ? Usual("a") : Usual(5));
    // The assignment above may tell clients too. Clearing the recorder and listening only now
    // leaves just the notices of the flush.
    recorder->calls.clear();
    Listen(*s);
    EXPECT_TRUE(s->RecordFlush());
    int bare = 0;
    // A bare notice has NIL as its argument. Field changes told with an argument are left out of
    // the count.
    for (const auto& call : recorder->calls) bare += call.code == NotifyFieldChange && call.arg.IsNil();
    EXPECT_EQ(bare, c.notice ? 1 : 0);
    s->Close();
  }
}

TEST_F(BufferTest, SwitchingBufferingOffOrRefreshingDropsTheValues) {
  for (bool refresh : {false, true}) {
    SCOPED_TRACE(refresh ? "Refresh" : "switched off");
    Ref<qDBServer> s = Buffered();
    s->FieldPut(Usual("NAME"), Usual("gone"));
    if (refresh) {
      EXPECT_TRUE(s->Refresh());
      EXPECT_TRUE(Info(*s, 6001).AsLogic());
    } else {
      EXPECT_TRUE(Info(*s, 6001, Usual(), Usual(false)).AsLogic());
    }
    EXPECT_EQ(Name(s->FieldGet(Usual("NAME"))), "ann  ");
    // The move and the commit are the points where buffered values get written. The table still
    // having "ann" after both shows that the values were dropped and not just hidden.
    s->Skip(Usual(1));
    s->Commit();
    EXPECT_EQ(Text(*s, 1, 1), "ann  ");
    s->Close();
  }
}

TEST_F(BufferTest, CommitWritesWithoutMoving) {
  Ref<qDBServer> s = Buffered();
  s->GoTo(Usual(3));
  s->FieldPut(Usual("CNT"), Usual(30));
  // Commit flushes the current record in place: the value 30 is in the table while the server is
  // still on record 3.
  EXPECT_TRUE(s->Commit());
  EXPECT_EQ(s->RecNo(), 3);
  EXPECT_EQ(Number(*s, 3, 3), 30);
}

TEST_F(BufferTest, AFlushOfAReadOnlyTableFailsAndDropsTheValues) {
  Ref<qDBServer> s = Buffered(false, true);
  EXPECT_EQ(Name(s->FieldPut(Usual("NAME"), Usual("ro"))), "ro   ") << "buffering does not ask";
  // A read-only table takes assignments into the buffer and fails only here. The values are
  // dropped on this failure, so FieldGet answers the table's value again; a flush that fails for
  // want of a lock keeps them.
  EXPECT_FALSE(s->RecordFlush());
  EXPECT_TRUE(Info(*s, 6002).AsArray() == nullptr);
  EXPECT_EQ(Name(s->FieldGet(Usual("NAME"))), "ann  ");
}

// ---- Locks ----

// A forked process running `body`, which talks to this one through Signal
// and Wait; Join answers its exit code (-1 when it did not exit).
class Peer {
 public:
  // The pipes are made before the fork so that both processes share them: up_ carries bytes from
  // the child to the parent, down_ the other way. The child leaves through _exit with the body's
  // result, so it does not run on into the rest of the test program or its exit handlers.
  explicit Peer(const std::function<int(Peer&)>& body) {
    if (pipe(up_) != 0 || pipe(down_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      child_ = true;
      _exit(body(*this));
    }
  }
  // Join blocks until the child has exited. A body that calls Wait must therefore have had its
  // Signal before the Peer is destroyed.
  ~Peer() {
    if (!joined_) Join();
    for (int fd : {up_[0], up_[1], down_[0], down_[1]}) close(fd);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  // Each side writes to its own pipe, chosen by child_, which is set only in the forked process.
  void Signal() {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(child_ ? up_[1] : down_[1], &byte, 1);
  }
  // Blocks until the other side has signalled. Each Signal is one byte, so it is not lost when it
  // comes before the Wait.
  bool Wait() {
    char byte = 0;
    return read(child_ ? down_[0] : up_[0], &byte, 1) == 1;
  }
  int Join() {
    // Set before waiting so that the destructor does not wait for the same process a second time.
    joined_ = true;
    int status = 0;
    return waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int up_[2] = {-1, -1};
  int down_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool child_ = false;
  bool joined_ = false;
};

TEST_F(BufferTest, AFlushThatCannotLockItsRecordFailsAndKeepsTheValues) {
  for (bool otherProcess : {false, true}) {
    SCOPED_TRACE(otherProcess ? "another process" : "another shared open");
    Ref<qDBServer> other;
    std::unique_ptr<Peer> peer;
    if (otherProcess) {
      // The child opens the table itself, locks record 2 and signals only then, so the parent's
      // Wait ends once the lock is held. It exits with 100 when the open or the lock fails and
      // with 101 when the unlock fails.
      peer = std::make_unique<Peer>([&](Peer& self) {
        if (!VODBUseArea(true, "", path, "OTHER", true, false) || !VODBRlock(Usual(2))) return 100;
        self.Signal();
        self.Wait();
        return VODBUnlock(Usual()) ? 0 : 101;
      });
      ASSERT_TRUE(peer->Wait());
    } else {
      other = Open(true);
      ASSERT_TRUE(other->RLock(Usual(2)));
    }
    Ref<qDBServer> s = Buffered(true);
    s->GoTo(Usual(2));
    s->FieldPut(Usual("NAME"), Usual("zed"));
    // The other side holds the lock on record 2, so nothing is written. The values stay in the
    // buffer for a later flush, and FieldGet still answers them.
    EXPECT_FALSE(s->RecordFlush());
    EXPECT_EQ(Name(s->FieldGet(Usual("NAME"))), "zed  ");
    // The move tries the flush again and fails again, but the record pointer moves all the same.
    // From here on record 2 has values although it is not the current record.
    EXPECT_TRUE(s->Skip(Usual(1))) << "the move goes on";
    EXPECT_TRUE(Info(*s, 6003, Usual(2)).AsLogic()) << "record 2 keeps its values";
    EXPECT_EQ(Text(*s, 2, 1), "bob  ");
    if (otherProcess) {
      peer->Signal();
      // Joining makes sure that the child has unlocked and exited before the server tries record 2
      // again.
      EXPECT_EQ(peer->Join(), 0);
    } else {
      EXPECT_TRUE(other->Unlock(Usual()));
    }
    s->GoTo(Usual(2));
    EXPECT_EQ(Name(s->FieldGet(Usual("NAME"))), "zed  ");
    // Leaving record 2 now gets the lock, writes "zed", drops the values and gives the lock back.
    EXPECT_TRUE(s->Skip(Usual(1)));
    EXPECT_EQ(Text(*s, 2, 1), "zed  ");
    EXPECT_FALSE(Info(*s, 6003, Usual(2)).AsLogic());
    Usual locked;
    VODBSelect(s->wWorkArea, nullptr);
    EXPECT_TRUE(VODBRecordInfo(DBRI_LOCKED, Usual(2), &locked));
    EXPECT_FALSE(locked.AsLogic()) << "the flush released the lock it took";
    s->Close();
    if (other) other->Close();
    // Back to the name for the next round.
    ASSERT_TRUE(VODBUseArea(true, "", path, "FIX", false, false));
    VODBGoto(Usual(2));
    VODBFieldPut(1, Usual("bob"));
    VODBCloseArea();
  }
}

TEST_F(BufferTest, AFlushKeepsALockTheProgramHolds) {
  Ref<qDBServer> s = Buffered(true);
  // The program takes this lock before the flush. The flush must release only a lock that it took
  // itself, or the program would lose its hold on the record without knowing.
  ASSERT_TRUE(s->RLock(Usual(1)));
  s->FieldPut(Usual("CNT"), Usual(5));
  EXPECT_TRUE(s->RecordFlush());
  Usual locked;
  VODBSelect(s->wWorkArea, nullptr);
  EXPECT_TRUE(VODBRecordInfo(DBRI_LOCKED, Usual(1), &locked));
  EXPECT_TRUE(locked.AsLogic());
  EXPECT_TRUE(s->Unlock(Usual()));
  EXPECT_EQ(Number(*s, 1, 3), 5);
}

// ---- The virtual appended record ----

TEST_F(BufferTest, AVirtualAppendedRecordIsTheLastRecordUntilItIsWritten) {
  Ref<qDBServer> s = Buffered();
  Listen(*s);
  // While buffering, Append adds nothing to the table: record 4 exists only as an entry in the
  // appended list with values in the buffer. RecNo and LastRec count it, while the base class
  // still answers 3.
  ASSERT_TRUE(s->Append(Usual()));
  EXPECT_EQ(s->RecNo(), 4);
  EXPECT_EQ(s->LastRec(), 4);
  EXPECT_EQ(s->RecCount(), 4);
  EXPECT_EQ(s->DBServer::LastRec(), 3) << "the table has three";
  EXPECT_FALSE(s->BoF());
  EXPECT_FALSE(s->EoF());
  EXPECT_FALSE(s->Deleted());
  EXPECT_TRUE(Info(*s, 6006).AsLogic());
  EXPECT_EQ(Info(*s, 6007).AsLong(), 1);
  EXPECT_EQ(Name(s->FieldGet(Usual("NAME"))), "     ") << "the phantom record's blank";
  EXPECT_EQ(Count(NotifyAppend), 1);
  s->FieldPut(Usual("NAME"), Usual("dan"));
  EXPECT_TRUE(s->Unlock(Usual())) << "Unlock does not write a virtual record";
  EXPECT_TRUE(Info(*s, 6006).AsLogic());
  EXPECT_EQ(s->DBServer::LastRec(), 3);
  // Leaving the virtual record appends it to the table and writes its values. It then comes off
  // the appended list, so it is not counted twice.
  ASSERT_TRUE(s->GoTop());
  EXPECT_EQ(s->DBServer::LastRec(), 4);
  EXPECT_EQ(Info(*s, 6007).AsLong(), 0);
  EXPECT_FALSE(Info(*s, 6005, Usual(4)).AsLogic());
  EXPECT_EQ(Text(*s, 4, 1), "dan  ");
}

TEST_F(BufferTest, ADeletedVirtualRecordNeverReachesTheTable) {
  Ref<qDBServer> s = Buffered();
  bool hiddenWhileTold = false;
  // The client looks at SetDeleted while it is being told: the setting is on during the notice and
  // must be off again after Delete returns.
  Listen(*s, [&hiddenWhileTold](int code) {
    if (code == NotifyDelete) hiddenWhileTold = SetDeleted();
    return Usual();
  });
  ASSERT_TRUE(s->Append(Usual()));
  s->FieldPut(Usual("NAME"), Usual("tmp"));
  // The snapshot gives record 4 a count, so the later check shows that deleting the record also
  // removes its count. Releasing this snapshot afterwards still answers true, although the record
  // is gone.
  const Usual saved = s->RecordSave();
  EXPECT_TRUE(s->Delete(Usual(), Usual(), Usual()));
  EXPECT_TRUE(hiddenWhileTold);
  EXPECT_FALSE(SetDeleted()) << "the setting is back";
  EXPECT_EQ(Count(NotifyDelete), 1);
  EXPECT_EQ(s->RecNo(), 3) << "at the bottom";
  EXPECT_EQ(s->LastRec(), 3);
  EXPECT_FALSE(Info(*s, 6004, Usual(4)).AsLogic()) << "its snapshot count went with it";
  s->GoTop();
  s->Commit();
  EXPECT_EQ(s->DBServer::LastRec(), 3);
  EXPECT_TRUE(s->RecordRelease(saved));
  EXPECT_FALSE(s->Deleted());
  ASSERT_TRUE(s->Delete(Usual(), Usual(), Usual())) << "a real record goes to the base class";
  EXPECT_TRUE(s->Deleted());
}

TEST_F(BufferTest, CommitAppendsAVirtualRecord) {
  Ref<qDBServer> s = Buffered();
  ASSERT_TRUE(s->Append(Usual()));
  s->FieldPut(Usual("CNT"), Usual(40));
  // Commit appends the record and stays on it, so record 4 turns from virtual to real without a
  // move.
  EXPECT_TRUE(s->Commit());
  EXPECT_EQ(s->DBServer::LastRec(), 4);
  EXPECT_EQ(s->RecNo(), 4);
  EXPECT_FALSE(Info(*s, 6006).AsLogic());
  EXPECT_FALSE(s->EoF());
  EXPECT_EQ(Number(*s, 4, 3), 40);
}

TEST_F(BufferTest, CloseWritesWhatIsBuffered) {
  Ref<qDBServer> s = Buffered();
  s->FieldPut(Usual("CNT"), Usual(10));
  // Append leaves record 1 and so writes its CNT before making the virtual record. The name "last"
  // is still buffered when Close is called, and Close has to append the record for the second
  // server to find it.
  ASSERT_TRUE(s->Append(Usual()));
  s->FieldPut(Usual("NAME"), Usual("last"));
  EXPECT_EQ(Number(*s, 1, 3), 10) << "record 1 was written when the append left it";
  ASSERT_TRUE(s->Close());
  EXPECT_EQ(s->aRecordBuffer->items[1].AsArray()->Size(), 0u);
  Ref<qDBServer> again = Open();
  EXPECT_EQ(again->LastRec(), 4);
  EXPECT_EQ(Text(*again, 4, 1), "last ");
}

TEST_F(BufferTest, AVirtualRecordThatCannotBeAppendedStaysVirtual) {
  Ref<qDBServer> s = Buffered(false, true);
  ASSERT_TRUE(s->Append(Usual()));
  s->FieldPut(Usual("NAME"), Usual("ro"));
  // The append itself fails here, so the record keeps its values and its listing. This differs
  // from an existing record of a read-only table, whose values are dropped. Delete is what takes
  // the virtual record away below.
  EXPECT_FALSE(s->RecordFlush());
  EXPECT_TRUE(Info(*s, 6006).AsLogic()) << "the next flush tries the append again";
  EXPECT_EQ(Name(s->FieldGet(Usual("NAME"))), "ro   ");
  EXPECT_EQ(s->DBServer::LastRec(), 3);
  EXPECT_TRUE(s->Delete(Usual(), Usual(), Usual()));
  EXPECT_EQ(s->LastRec(), 3);
  EXPECT_EQ(Info(*s, 6007).AsLong(), 0);
}

TEST_F(BufferTest, AnUnbufferedAppendIsListedUntilTheRecordIsLeft) {
  Ref<qDBServer> s = Open();
  // Without buffering the record is in the table at once, so LastRec is 4 although the record is
  // not virtual. It stays on the appended list until the Skip leaves it.
  ASSERT_TRUE(s->Append(Usual()));
  EXPECT_TRUE(Info(*s, 6005).AsLogic());
  EXPECT_FALSE(Info(*s, 6006).AsLogic());
  EXPECT_EQ(s->LastRec(), 4);
  s->FieldPut(Usual("NAME"), Usual("new"));
  ASSERT_TRUE(s->Skip(Usual(-1)));
  EXPECT_FALSE(Info(*s, 6005, Usual(4)).AsLogic());
  EXPECT_EQ(Text(*s, 4, 1), "new  ");
}

TEST_F(BufferTest, AVetoChangesNothing) {
  Ref<qDBServer> s = Buffered();
  ASSERT_TRUE(s->Append(Usual()));
  s->FieldPut(Usual("NAME"), Usual("v"));
  // The vetoing client joins after the first append, which therefore succeeds. The second Append
  // has to ask before it flushes the record it would leave; otherwise the virtual record would
  // already be in the table when the veto comes.
  Listen(*s, Veto);
  EXPECT_FALSE(s->Append(Usual()));
  EXPECT_FALSE(s->Delete(Usual(), Usual(), Usual()));
  EXPECT_TRUE(Info(*s, 6006).AsLogic()) << "still virtual";
  EXPECT_FALSE(s->DeleteAll());
  EXPECT_FALSE(s->Zap());
  EXPECT_EQ(Info(*s, 6007).AsLong(), 1);
  EXPECT_EQ(s->DBServer::LastRec(), 3);
}

// ---- Resets ----

TEST_F(BufferTest, ZapAndDeleteAllResetTheStateButNotTheSwitch) {
  for (bool zap : {false, true}) {
    SCOPED_TRACE(zap ? "Zap" : "DeleteAll");
    // The round before has emptied the table or marked its records deleted, so each round starts
    // from a new one.
    MakeTable();
    Ref<qDBServer> s = Buffered();
    s->GoTo(Usual(2));
    s->RecordSave();  // held back: record 2's values stay buffered through the move
    s->FieldPut(Usual("NAME"), Usual("kept"));
    Listen(*s);
    EXPECT_TRUE(zap ? s->Zap() : s->DeleteAll());
    EXPECT_TRUE(Info(*s, 6001).AsLogic());
    EXPECT_EQ(Info(*s, 6002, Usual(2)).AsArray(), nullptr);
    EXPECT_FALSE(Info(*s, 6004, Usual(2)).AsLogic());
    EXPECT_EQ(s->aRecordBuffer->Size(), 6u);
    // The base class and the override both take part in the operation, yet clients must hear of
    // the file change a single time.
    EXPECT_EQ(Count(NotifyFileChange), 1) << "told once, after the base class";
    if (zap) {
      EXPECT_EQ(s->LastRec(), 0);
    } else {
      EXPECT_EQ(s->LastRec(), 3);
      s->GoTo(Usual(2));
      EXPECT_TRUE(s->Deleted());
      EXPECT_EQ(Text(*s, 2, 1), "bob  ") << "the held values were dropped, not written";
    }
    s->Close();
  }
}

// ---- Snapshots ----

TEST_F(BufferTest, ASnapshotHoldsTheFlushBackUntilItIsRestoredOrReleased) {
  for (bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "RecordRestore" : "RecordRelease");
    MakeTable();
    Ref<qDBServer> s = Buffered();
    // The value is assigned before the snapshot is taken. Saving does not write it, but holds it
    // back from then on.
    s->FieldPut(Usual("CNT"), Usual(77));
    const Usual saved = s->RecordSave();
    // The second save raises the count of record 1 to 2. The restore or release below brings it to
    // 1, and only the second release brings it to 0.
    s->RecordSave();
    ASSERT_TRUE(s->GoTo(Usual(3)));
    s->Commit();
    EXPECT_EQ(Number(*s, 1, 3), 1) << "not written while a snapshot is out";
    EXPECT_TRUE(Info(*s, 6004, Usual(1)).AsLogic());
    if (restore) {
      EXPECT_TRUE(s->RecordRestore(saved));
      EXPECT_EQ(s->RecNo(), 1);
    } else {
      EXPECT_TRUE(s->RecordRelease(saved));
      EXPECT_EQ(s->RecNo(), 3) << "a release does not move";
    }
    EXPECT_TRUE(Info(*s, 6004, Usual(1)).AsLogic()) << "saved twice, given back once";
    s->RecordRelease(saved);
    EXPECT_FALSE(Info(*s, 6004, Usual(1)).AsLogic());
    // With the count at 0, the server returns to record 1, where 77 is still buffered, and the
    // Skip that leaves it writes the value.
    s->GoTo(Usual(1));
    EXPECT_EQ(s->FieldGet(Usual("CNT")).AsDouble(), 77);
    s->Skip(Usual(1));
    EXPECT_EQ(Number(*s, 1, 3), 77);
    s->Close();
  }
}

TEST_F(BufferTest, RestoringTakesTheSavedFlagsBack) {
  Ref<qDBServer> s = Buffered();
  s->GoTop();
  s->Skip(Usual(-1));
  ASSERT_TRUE(s->BoF());
  // The record number alone would not be enough: this snapshot and one taken on the first record
  // without skipping back both have record 1. The saved flags are what bring BoF back, and EoF in
  // the next snapshot.
  const Usual top = s->RecordSave();
  s->GoBottom();
  s->Skip(Usual(1));
  ASSERT_TRUE(s->EoF());
  const Usual end = s->RecordSave();
  EXPECT_TRUE(s->RecordRestore(top));
  EXPECT_EQ(s->RecNo(), 1);
  EXPECT_TRUE(s->BoF());
  EXPECT_TRUE(s->RecordRestore(end));
  EXPECT_TRUE(s->EoF());
  s->GoTo(Usual(2));
  Listen(*s);
  const Usual here = s->RecordSave();
  EXPECT_TRUE(s->RecordRestore(here));
  EXPECT_TRUE(recorder->calls.empty()) << "no move, nothing told";
  EXPECT_EQ(s->nSuspendCount, 0);
  // A value that is no snapshot is refused with the error flag set. The suspend count must be 0 on
  // this path too, or the clients would stay cut off from notifications.
  EXPECT_FALSE(s->RecordRestore(Usual("nonsense")));
  EXPECT_TRUE(s->lErrorFlag);
  EXPECT_EQ(s->nSuspendCount, 0);
  EXPECT_TRUE(s->RecordRelease(Usual()));
}

// A child server that is no data server: answers RecNo, GoTo, Used and the
// suspension messages, logging what it is told.
struct PlainChild {
  int recNo = 1;
  bool used = true;
  std::vector<std::string> log;
  Usual object;
};

std::shared_ptr<PlainChild> MakePlainChild() {
  auto state = std::make_shared<PlainChild>();
  auto child = MakeRef<ScriptObject>();
  // The state owns the object, and the object's methods hold these blocks. A weak pointer keeps
  // that from becoming a cycle that would never be freed; once the state is gone, the blocks
  // answer plain defaults.
  std::weak_ptr<PlainChild> weak = state;
  auto logged = [weak](const char* what) {
    return MakeBlock([weak, what](Args) {
      if (auto st = weak.lock()) st->log.push_back(what);
      return Usual();
    });
  };
  child->SetMethod(Symbol("SuspendNotification"), logged("Suspend"));
  child->SetMethod(Symbol("ResetNotification"), logged("Reset"));
  child->SetMethod(Symbol("Notify"), MakeBlock([](Args) { return Usual(); }));
  child->SetMethod(Symbol("Used"), MakeBlock([weak](Args) {
                     auto st = weak.lock();
                     return Usual(st && st->used);
                   }));
  child->SetMethod(Symbol("RecNo"), MakeBlock([weak](Args) {
                     auto st = weak.lock();
                     return Usual(st ? st->recNo : 0);
                   }));
  child->SetMethod(Symbol("GoTo"), MakeBlock([weak](Args a) {
                     if (auto st = weak.lock()) {
                       // The record number is the second argument of the method block, a[1].
                       st->recNo = a[1].AsLong();
                       st->log.push_back("GoTo(" + std::to_string(st->recNo) + ")");
                     }
                     return Usual(true);
                   }));
  state->object = Usual(child);
  return state;
}

TEST_F(BufferTest, SnapshotsTakeTheChildrenAlong) {
  Ref<qDBServer> parent = Buffered();
  const std::string childPath = dir.File("child.dbf");
  ASSERT_TRUE(VODBCreate(childPath, Usual(NewArray({Row("X", "N", 2, 0)})), "", true, "CHILDT", true));
  for (int i = 0; i < 4; ++i) VODBAppend(true);
  VODBCloseArea();
  Ref<qDBServer> table = NewQDBServer(Usual(childPath));
  Info(*table, 6001, Usual(), Usual(true));
  auto plain = MakePlainChild();
  auto idle = MakePlainChild();
  // This child says it is not in use, so a restore must leave it where it is.
  idle->used = false;
  for (const Usual& child : {Usual(table), plain->object, idle->object})
    parent->aRelationChildren->items.push_back(child);

  parent->GoTo(Usual(2));
  table->GoTo(Usual(3));
  // The table child buffers this 9 for its record 3. The value stands for the child's own hold: it
  // may reach the table only after the child's snapshot has been given back.
  table->FieldPut(Usual("X"), Usual(9));
  plain->recNo = 5;
  idle->recNo = 6;
  const Usual snap = parent->RecordSave();
  const Array* items = snap.AsArray();
  // The snapshot has one element for the parent and one for each of the three children. The
  // parent's element has its record number and two logic flags; each child checked here has a pair
  // of the child and what is needed to bring it back.
  ASSERT_EQ(items->Size(), 4u);
  const Array* own = items->items[0].AsArray();
  ASSERT_EQ(own->Size(), 3u);
  EXPECT_EQ(own->items[0].AsLong(), 2);
  EXPECT_TRUE(own->items[1].IsLogic() && !own->items[1].AsLogic());
  EXPECT_TRUE(own->items[2].IsLogic() && !own->items[2].AsLogic());
  EXPECT_EQ(items->items[1].AsArray()->items[0].AsObject(), table.get());
  EXPECT_TRUE(items->items[1].AsArray()->items[1].IsArray()) << "the table child's own snapshot";
  EXPECT_EQ(items->items[2].AsArray()->items[1].AsLong(), 5) << "the plain child's RecNo";
  EXPECT_TRUE(Info(*table, 6004, Usual(3)).AsLogic()) << "the child counted its snapshot";

  parent->GoTo(Usual(1));
  // Moves the child off record 3, which would normally write the 9. The count that the parent's
  // save left with the child stops the flush.
  table->GoTo(Usual(1));
  EXPECT_TRUE(Info(*table, 6003, Usual(3)).AsLogic()) << "the child's record is held back too";
  plain->recNo = idle->recNo = 1;
  plain->log.clear();
  ASSERT_TRUE(parent->RecordRestore(snap));
  EXPECT_EQ(parent->RecNo(), 2);
  EXPECT_EQ(table->RecNo(), 3);
  EXPECT_EQ(plain->recNo, 5);
  EXPECT_EQ(idle->recNo, 1) << "not in use: passed over";
  // The plain child cannot restore a snapshot, so it gets a GoTo with the saved number, enclosed
  // in a suspend and a reset of its notifications.
  const std::vector<std::string> moved{"Suspend", "GoTo(5)", "Reset"};
  EXPECT_EQ(plain->log, moved);
  EXPECT_FALSE(Info(*table, 6004, Usual(3)).AsLogic());

  // A second save raises the child's count once more, this time to be given back by a release,
  // which moves none of the servers.
  const Usual again = parent->RecordSave();
  EXPECT_TRUE(Info(*table, 6004, Usual(3)).AsLogic());
  plain->log.clear();
  EXPECT_TRUE(parent->RecordRelease(again));
  EXPECT_FALSE(Info(*table, 6004, Usual(3)).AsLogic()) << "the child released its snapshot";
  EXPECT_TRUE(plain->log.empty()) << "a child without RecordRelease is left alone";
  // The child is on record 3 with no snapshot out, so leaving the record writes the 9 at last. The
  // table is then opened anew to read it past the server.
  table->Skip(Usual(1));
  table->Commit();
  parent->aRelationChildren->items.clear();
  table->Close();
  ASSERT_TRUE(VODBUseArea(true, "", childPath, "PEEKC", false, true));
  VODBGoto(Usual(3));
  Usual x;
  VODBFieldGet(1, &x);
  EXPECT_EQ(x.AsLong(), 9);
  VODBCloseArea();
}

TEST_F(BufferTest, AnArrayServerParentSavesAndRestoresATableChild) {
  Ref<qDBServer> table = Buffered();
  Ref<qArrayServer> parent = NewArrayServer(testing::StandardStruct(), testing::StandardData(3));
  const Usual child(table);
  const Usual block = MakeBlock([](Args) { return Usual(1); });
  // A relation entry has the child as its first element. The list is filled by hand, so
  // nRelationCount must be set to match it, and both are put back before the test ends.
  parent->aRelations->items.push_back(Usual(NewArray({child, Usual(""), block, Usual(false)})));
  parent->nRelationCount = 1;
  table->GoTo(Usual(2));
  table->FieldPut(Usual("CNT"), Usual(20));
  const Usual snap = parent->RecordSave();
  EXPECT_TRUE(Info(*table, 6004, Usual(2)).AsLogic());
  // Leaving record 2 must not write its 20, because the parent's save was passed on to the table
  // child and counted there.
  table->GoTo(Usual(3));
  parent->dd_GoTo(Usual(3));
  EXPECT_EQ(Number(*table, 2, 3), 2) << "held back";
  EXPECT_TRUE(parent->RecordRestore(snap));
  EXPECT_EQ(parent->RecNo(), 1);
  EXPECT_EQ(table->RecNo(), 2) << "the child is back";
  EXPECT_FALSE(Info(*table, 6004, Usual(2)).AsLogic());
  const Usual given = parent->RecordSave();
  EXPECT_TRUE(Info(*table, 6004, Usual(2)).AsLogic());
  // The release goes out as a late-bound send. It gives the child's count back and leaves the
  // parent on record 1.
  EXPECT_TRUE(SendWith(Usual(parent), Symbol("RecordRelease"), given).AsLogic());
  EXPECT_EQ(parent->RecNo(), 1);
  parent->aRelations->items.clear();
  parent->nRelationCount = 0;
  EXPECT_FALSE(Info(*table, 6004, Usual(2)).AsLogic());
  // The relation is gone and the count is 0, so this move is free to write record 2.
  table->Skip(Usual(1));
  EXPECT_EQ(Number(*table, 2, 3), 20);
}

// ---- The record-filter views ----

class ViewTest : public BufferTest {
 protected:
  // A server with the record filter {1, 2, 3} in the order `key` (with the
  // FOR condition `forText` when given), its view built.
  Ref<qDBServer> Filtered(bool buffered, const char* key, const char* forText = "") {
    Ref<qDBServer> s = Open();
    if (buffered) Info(*s, 6001, Usual(), Usual(true));
    const uint32_t previous = VODBGetSelect();
    VODBSelect(s->wWorkArea, nullptr);
    // The order is made in the server's area and is the only one there, so its view is the first
    // element of aRecordFilterOrder.
    EXPECT_TRUE(VODBOrdCreate(dir.File("v.ntx"), "V", key, Usual(), false, forText));
    dd_DBSSetSelect(previous);
    s->SetRecordFilter(Usual(NewArray({Usual(1), Usual(2), Usual(3)})));
    return s;
  }
  static std::vector<int> View(qDBServer& s) {
    std::vector<int> out;
    const Array* views = s.aRecordFilterOrder.AsArray();
    const Array* view = views && views->Size() != 0 ? views->items[0].AsArray() : nullptr;
    // No view built gives {-1}, which no expected list of record numbers equals. The entries of a
    // view are pairs with the record number first.
    if (!view) return {-1};
    for (const Usual& pair : view->items) out.push_back(pair.AsArray()->items[0].AsLong());
    return out;
  }
  // The symbols of the pending view updates, "none" for the null array.
  static std::string Pending(qDBServer& s) {
    const Array* updates = s.aRecordFilterOrderUpdates.AsArray();
    if (!updates) return "none";
    std::string out;
    // The symbol is the third element of an update. Each is followed by a space, so a single
    // pending update reads "UPDATE ".
    for (const Usual& e : updates->items) out += e.AsArray()->items[2].AsSymbol().Name() + " ";
    return out;
  }
};

TEST_F(ViewTest, AKeyChangeResortsTheViewAtOnceOrWhenTheRecordIsWritten) {
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered" : "written through");
    MakeTable();
    Ref<qDBServer> s = Filtered(buffered, "NAME");
    ASSERT_EQ(View(*s), (std::vector<int>{1, 2, 3}));
    s->GoTo(Usual(1));
    Listen(*s);
    // The name "zz" sorts after "bob" and "cy", so record 1 goes from the first place to the last:
    // 2, 3, 1. Written through, the view changes at once; buffered, an update waits for the flush.
    s->FieldPut(Usual("NAME"), Usual("zz"));
    if (buffered) {
      EXPECT_EQ(View(*s), (std::vector<int>{1, 2, 3})) << "deferred";
      EXPECT_EQ(Pending(*s), "UPDATE ");
      // A second change of the same key adds no entry. The pending one is enough, since it is
      // carried out when the record is written with its latest value.
      s->FieldPut(Usual("NAME"), Usual("zy"));
      EXPECT_EQ(Pending(*s), "UPDATE ") << "one pending update per order";
      EXPECT_TRUE(s->RecordFlush());
      EXPECT_EQ(Pending(*s), "none");
    }
    EXPECT_EQ(View(*s), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(s->RecNo(), 1);
    int bare = 0;
    for (const auto& call : recorder->calls) bare += call.code == NotifyFieldChange && call.arg.IsNil();
    EXPECT_GE(bare, 1) << "the current view changed";
    s->Close();
  }
}

TEST_F(ViewTest, AForConditionChangeBuildsTheViewAgain) {
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered" : "written through");
    MakeTable();
    // Record 1 has a NUM of 1.5 and fails the FOR condition, yet it is in the view: the view lists
    // all three filter records by CNT.
    Ref<qDBServer> s = Filtered(buffered, "CNT", "NUM > 2");
    ASSERT_EQ(View(*s), (std::vector<int>{1, 2, 3}));
    // The array's address tells a view that was built again from one that was only sorted in
    // place.
    const Array* built = s->aRecordFilterOrder.AsArray()->items[0].AsArray();
    s->GoTo(Usual(2));
    s->FieldPut(Usual("NUM"), Usual(0.5));
    if (buffered) {
      EXPECT_EQ(Pending(*s), "CREATE ");
      // CNT is the key, so this assignment would queue an update by itself. The pending rebuild
      // reads the key anyway: with CNT at 1, 3 and 8 the order becomes records 1, 3, 2.
      s->FieldPut(Usual("CNT"), Usual(8));
      EXPECT_EQ(Pending(*s), "CREATE ") << "the rebuild covers the key update";
      EXPECT_EQ(s->aRecordFilterOrder.AsArray()->items[0].AsArray(), built) << "deferred";
      Listen(*s);
      EXPECT_TRUE(s->RecordFlush());
      EXPECT_EQ(View(*s), (std::vector<int>{1, 3, 2})) << "built again with the new key";
    }
    EXPECT_NE(s->aRecordFilterOrder.AsArray()->items[0].AsArray(), built) << "a new view";
    EXPECT_EQ(s->RecNo(), 2) << "the record pointer stays";
    if (buffered) {
      EXPECT_GE(Count(NotifyFieldChange), 1);
    }
    s->Close();
  }
}

TEST_F(ViewTest, AForConditionChangeOfAnotherOrderDropsItsView) {
  Ref<qDBServer> s = Open();
  const uint32_t previous = VODBGetSelect();
  VODBSelect(s->wWorkArea, nullptr);
  ASSERT_TRUE(VODBOrdCreate(dir.File("f.ntx"), "F", "CNT", Usual(), false, "NUM > 2"));
  ASSERT_TRUE(VODBOrdCreate(dir.File("n.ntx"), "N", "NAME", Usual(), false));
  dd_DBSSetSelect(previous);
  s->SetRecordFilter(Usual(NewArray({Usual(1), Usual(2), Usual(3)})));
  // Asking for both views builds both, so the test can tell a dropped view from one that was never
  // made.
  ASSERT_TRUE(s->OrderView(1) != nullptr);
  ASSERT_TRUE(s->OrderView(2) != nullptr);
  s->GoTo(Usual(3));
  // NUM occurs only in the condition of the first order. The second order is the current one and
  // does not depend on the field, so its view stays as it is.
  s->FieldPut(Usual("NUM"), Usual(1.0));
  EXPECT_EQ(s->aRecordFilterOrder.AsArray()->items[0].AsArray(), nullptr) << "built again when next needed";
  EXPECT_NE(s->aRecordFilterOrder.AsArray()->items[1].AsArray(), nullptr) << "the current order's view stays";
  EXPECT_EQ(s->RecNo(), 3);
}

TEST_F(ViewTest, FieldsOutsideTheOrderAndModeOneLeaveTheViewsAlone) {
  Ref<qDBServer> s = Filtered(true, "NAME");
  s->FieldPut(Usual("CNT"), Usual(4));
  EXPECT_EQ(Pending(*s), "none");
  // In mode 1 even a field in the key queues nothing, whereas in the mode before it a change of
  // NAME would have queued an update.
  s->SetRecordFilterMode(Usual(1));
  EXPECT_TRUE(s->RecordFilterFieldPut(Usual("NAME"), Usual(), Usual()));
  EXPECT_EQ(Pending(*s), "none");
}

TEST_F(ViewTest, OptimisticEditsUpdateTheViewsWhenTheBaseClassWritesThem) {
  Ref<qDBServer> s = Open(true);
  const uint32_t previous = VODBGetSelect();
  VODBSelect(s->wWorkArea, nullptr);
  ASSERT_TRUE(VODBOrdCreate(dir.File("o.ntx"), "O", "NAME", Usual(), false));
  dd_DBSSetSelect(previous);
  s->SetRecordFilter(Usual(NewArray({Usual(1), Usual(2), Usual(3)})));
  s->GoTo(Usual(1));
  // The record is shared and not locked, and the server is not buffering, so the base class holds
  // the edit back itself. The view's update must wait with it, as the table still has the old key.
  s->FieldPut(Usual("NAME"), Usual("zz"));
  ASSERT_TRUE(s->lCCPendingChanges) << "the base class holds the edit of an unlocked shared record";
  EXPECT_TRUE(Info(*s, 6003).AsLogic());
  EXPECT_EQ(Pending(*s), "UPDATE ");
  // Skipping by 0 stays on the record but still writes the held edit, and the pending update is
  // carried out with it.
  ASSERT_TRUE(s->Skip(Usual(0)));
  EXPECT_FALSE(s->lCCPendingChanges);
  EXPECT_FALSE(Info(*s, 6003).AsLogic());
  EXPECT_EQ(Pending(*s), "none");
  EXPECT_EQ(View(*s), (std::vector<int>{2, 3, 1}));
  EXPECT_TRUE(Send(Usual(s), Symbol("__OptimisticFlush"), Args()).IsNil());
  EXPECT_TRUE(Send(Usual(s), Symbol("__NotifyBufferFlush"), Args()).IsNil());
}

// ---- Two processes ----

// Each of two processes edits the 20 records of a shared table through a
// buffered server, writing only its own two fields (A1, B1 or A2, B2) with
// the same value, and appends virtual records. Every flush must be whole
// (its two fields equal, the other process's fields untouched), and every
// value flushed last by a process must be in the table afterwards.
constexpr int kShared = 20;
// There is one append for every ten edits, at i = 0, 10, up to 140, which makes 15.
constexpr int kEdits = 150;
constexpr int kAppends = 15;

// 7 and 20 have no common factor, so any 20 edits in a row reach each record once. The start
// depends on the process: process 1 begins at record 4 and process 2 at record 7, so both edit the
// same records but not in step.
int RecordOf(int who, int i) { return 1 + (i * 7 + who * 3) % kShared; }

// Exit codes: 0 done; otherwise the step that failed.
int EditShared(const std::string& path, int who) {
  // Runs in the forked child, so each process has its own open of the table and its own buffer.
  Ref<qDBServer> s = NewQDBServer(Usual(path), Usual(true));
  if (!s->Used()) return 10;
  s->RecordInfo(Usual(6001), Usual(), Usual(true));
  const Usual a(who == 1 ? "A1" : "A2");
  const Usual b(who == 1 ? "B1" : "B2");
  // The other process may hold the record's lock, in which case the flush fails and keeps its
  // values. It is tried again after yielding, and gives up after more than 100000 failures so that
  // a lock that is never released ends the test.
  auto flush = [&s] {
    for (int tries = 0; !s->RecordFlush(); ++tries) {
      if (tries > 100000) return false;
      sched_yield();
    }
    return true;
  };
  for (int i = 0; i < kEdits; ++i) {
    if (!s->GoTo(Usual(RecordOf(who, i)))) return 11;
    // Both fields get the same number, so a record written only in part shows up as two fields
    // that differ.
    s->FieldPut(a, Usual(i + 1));
    s->FieldPut(b, Usual(i + 1));
    if (!flush()) return 12;
    if (i % (kEdits / kAppends) == 0) {
      if (!s->Append(Usual())) return 13;
      s->FieldPut(Usual("WHO"), Usual(who));
      // The number counts this process's appends, from 1 at i = 0 to 15 at i = 140. Together with
      // WHO it names each appended record.
      s->FieldPut(Usual("SEQ"), Usual(i / (kEdits / kAppends) + 1));
      // Edits write 1 to 150, so -1 marks the fields of an appended record.
      s->FieldPut(a, Usual(-1));
      s->FieldPut(b, Usual(-1));
      if (!flush()) return 14;
    }
  }
  return s->Close() ? 0 : 15;
}

TEST_F(BufferTest, TwoProcessesEditingOneSharedTableLoseNothing) {
  const std::string shared = dir.File("shared.dbf");
  const Usual structure(NewArray({Row("A1", "N", 6, 0), Row("B1", "N", 6, 0), Row("A2", "N", 6, 0),
                                  Row("B2", "N", 6, 0), Row("WHO", "N", 1, 0), Row("SEQ", "N", 4, 0)}));
  ASSERT_TRUE(VODBCreate(shared, structure, "", true, "SHARED", true));
  for (int i = 0; i < kShared; ++i) ASSERT_TRUE(VODBAppend(true));
  // The area is closed before the children are forked, so they do not inherit an open table.
  ASSERT_TRUE(VODBCloseArea());
  std::vector<std::unique_ptr<Peer>> peers;
  for (int who = 1; who <= 2; ++who)
    peers.push_back(std::make_unique<Peer>([&shared, who](Peer&) { return EditShared(shared, who); }));
  // Both children were started in the loop above and run at the same time. Every check of the
  // table has to wait until both have exited.
  for (auto& peer : peers) EXPECT_EQ(peer->Join(), 0);

  // The last value each process gave each record.
  std::map<int, int> last[3];
  // Goes through the edits in the same order as the processes did, so a later value replaces an
  // earlier one. Process 1 edits record 4 at i = 0, 20, up to 140, and its last value there is
  // 141.
  for (int who = 1; who <= 2; ++who)
    for (int i = 0; i < kEdits; ++i) last[who][RecordOf(who, i)] = i + 1;
  ASSERT_TRUE(VODBUseArea(true, "", shared, "CHECK", false, true));
  // The 20 first records and 15 appended by each process make 50. Two appends that took the same
  // record would leave fewer.
  EXPECT_EQ(VODBLastRec(), static_cast<uint32_t>(kShared + 2 * kAppends));
  auto field = [](uint32_t pos) {
    Usual v;
    VODBFieldGet(pos, &v);
    return static_cast<int>(v.AsDouble());
  };
  std::set<std::pair<int, int>> appended;
  for (uint32_t rec = 1; rec <= VODBLastRec(); ++rec) {
    VODBGoto(Usual::Integer(rec));
    SCOPED_TRACE("record " + std::to_string(rec));
    EXPECT_EQ(field(1), field(2)) << "a flush of process 1 was cut";
    EXPECT_EQ(field(3), field(4)) << "a flush of process 2 was cut";
    if (rec <= static_cast<uint32_t>(kShared)) {
      // The two processes write different fields, so each must find its own last value whichever
      // of them wrote the record last. A flush that wrote the whole record from an old copy would
      // bring back an earlier value of the other.
      EXPECT_EQ(field(1), last[1].count(rec) ? last[1][rec] : 0);
      EXPECT_EQ(field(3), last[2].count(rec) ? last[2][rec] : 0);
    } else {
      const int who = field(5);
      EXPECT_TRUE(who == 1 || who == 2);
      EXPECT_EQ(field(who == 1 ? 1 : 3), -1);
      EXPECT_EQ(field(who == 1 ? 3 : 1), 0) << "the other process's fields are blank";
      // insert answers false in its second part when the pair is already there, so a virtual
      // record appended by two flushes is found here. The final size then shows that none of the
      // 30 is missing.
      EXPECT_TRUE(appended.insert({who, field(6)}).second) << "appended twice";
    }
  }
  EXPECT_EQ(appended.size(), static_cast<size_t>(2 * kAppends));
  VODBCloseArea();
}

}  // namespace
}  // namespace qds
