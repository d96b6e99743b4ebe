// qDBServer: Seek and Locate inside the record filter in both modes, in the
// selection of a selective relation and without either, on both drivers, in
// ascending and descending orders; qdbSeek's native and emulated last seek;
// and their errors.
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/qdsselection.h"
#include "arrayserver/restore_select.h"
#include "dbserver/qdb_seek.h"
#include "dbserver/qdb_server.h"
#include "host/macro/macro.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/script_object.h"
#include "host/runtime/settings.h"
#include "host/runtime/type_functions.h"
#include "tests/dbserver/qdb_server_test_support.h"

namespace qds {
namespace {

using testing::MakeClient;
using testing::QdbServerTest;
using testing::Veto;

constexpr int32_t kDayZero = 2461041;  // 2026-01-01 less one day: DAY is kDayZero + NUM

// The table of the seek tests: {NAME C 4, NUM N 4, DAY D}.
struct Row {
  const char* name;
  int num;
};
// A record's number is its position here plus one. Names and numbers repeat so that first and last
// matches differ: NUM 20 stands on records 2, 3, 5 and 11. NUM 25 and the pair ABE, 5 stand only
// on records 9 and 12, which the fixture deletes, so those keys must miss once deleted records are
// hidden.
const std::vector<Row> kRows = {{"ANN", 10}, {"BOB", 20}, {"BEA", 20}, {"CAT", 30}, {"BOB", 20}, {"DAN", 40},
                                {"ANN", 10}, {"EVE", 50}, {"BOB", 25}, {"CAL", 30}, {"BOB", 20}, {"ABE", 5}};
const int kRowCount = static_cast<int>(kRows.size());
// A seek that finds nothing and is not soft ends one past the last record, here 13.
const int kPhantom = kRowCount + 1;

// Orders 1 to 5: NAME, NUM, DAY ascending, NAME and NUM descending.
struct OrderDef {
  const char* name;
  const char* key;
  bool descending;
};
// The position in this array plus one is the order number used throughout: OpenSeekTable creates
// the orders in this sequence and Focus selects them by number, so an entry may not be moved
// without changing RowKey, KeyValue and SoughtKeys too.
const OrderDef kOrders[] = {{"BYNAME", "NAME", false},
                            {"BYNUM", "NUM", false},
                            {"BYDAY", "DAY", false},
                            {"BYNAMED", "NAME", true},
                            {"BYNUMD", "NUM", true}};

// A key as the model compares it: a padded name or a number (days for DAY).
using Key = std::variant<std::string, long>;

// Names are padded to the width of the field, as the index stores them. DAY grows in step with
// NUM, so order 3 can be modelled by the plain number and shares its keys with orders 2 and 5.
Key RowKey(int recNo, int order) {
  const Row& r = kRows[static_cast<size_t>(recNo - 1)];
  if (order == 1 || order == 4) {
    std::string name = r.name;
    name.resize(4, ' ');
    return name;
  }
  return static_cast<long>(r.num);
}

// `=` with SetExact() FALSE: a string matches every string it begins.
bool KeyMatches(const Key& k, const Key& sought) {
  if (const auto* s = std::get_if<std::string>(&sought)) return std::get<std::string>(k).rfind(*s, 0) == 0;
  return k == sought;
}
// Matches have to be ruled out first. In a descending order "BOB " is greater than "B", so without
// that test a record that matches the partial key would count as lying before it and the search
// would run past it.
bool KeyBefore(const Key& k, const Key& sought, bool descending) {
  if (KeyMatches(k, sought)) return false;
  return descending ? k > sought : k < sought;
}

// The record number counts on a miss as well: it is the phantom record, or for a soft seek the
// record where it stops.
struct Expected {
  bool found;
  int recNo;
};

// Where a seek lands in `sequence` (the records the virtual table shows, in
// order): the first or last match, else with soft seek the first record not
// before the key, else the phantom record.
Expected Model(const std::vector<int>& sequence, int order, const Key& sought, bool soft, bool last) {
  const bool descending = kOrders[order - 1].descending;
  auto matches = [&](int rec) { return KeyMatches(RowKey(rec, order), sought); };
  // The search runs backward for the last match. When there is none, control falls through to the
  // forward search, which cannot find a match either and so only settles where a soft seek stops.
  if (last) {
    auto it = std::find_if(sequence.rbegin(), sequence.rend(), matches);
    if (it != sequence.rend()) return {true, *it};
  }
  // Because the sequence is sorted by key, the first record not before the key is either the first
  // match or the next key. With every record shown, "BZ" in BYNAME stops at CAL, record 10: a soft
  // seek stays there, any other goes to 13.
  auto at = std::find_if(sequence.begin(), sequence.end(),
                         [&](int rec) { return !KeyBefore(RowKey(rec, order), sought, descending); });
  if (at == sequence.end()) return {false, kPhantom};
  if (matches(*at)) return {true, *at};
  return {false, soft ? *at : kPhantom};
}

// Strings go out unpadded, so a partial key stays partial. For order 3 the number becomes a date
// again, since the index on DAY holds dates: 20 turns into kDayZero + 20.
Usual KeyValue(const Key& k, int order) {
  if (const auto* s = std::get_if<std::string>(&k)) return Usual(*s);
  const long n = std::get<long>(k);
  return order == 3 ? Usual::Date(static_cast<int32_t>(kDayZero + n)) : Usual(static_cast<int>(n));
}

// The keys cover repeated values, partial names, gaps between keys (15, "BZ"), both ends, values
// beyond them (0, 60, "ZZ") and values that only deleted records carry (25, 5, "ABE"). In a
// descending order 60 lies before the first key and 0 after the last.
std::vector<Key> SoughtKeys(int order) {
  if (order == 1 || order == 4)
    return {std::string("BOB"), std::string("B"), std::string("BZ"), std::string("A"),   std::string("ANN"),
            std::string("ZZ"),  std::string(""),  std::string("CA"), std::string("ABE"), std::string("EVE")};
  return {20L, 25L, 15L, 5L, 60L, 10L, 50L, 0L};
}

// CaseName uses these values as an index into its array of names, so both must keep the same
// order.
enum class Filter { kNone, kListed, kHiding };

struct SeekCase {
  const char* driver;
  Filter filter;
  // When true, the host setting hides deleted records from the seeks.
  bool setDeleted;
};

class SeekFixture : public QdbServerTest {
 protected:
  // Records 3, 9 and 12 are deleted.
  Ref<qDBServer> OpenSeekTable(const std::string& driver) {
    const std::string file = dir.File("seek.dbf");
    auto row = [](const char* name, const char* type, int length) {
      return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(0)}));
    };
    const Usual structure(NewArray({row("NAME", "C", 4), row("NUM", "N", 4), row("DAY", "D", 8)}));
    EXPECT_TRUE(VODBCreate(file, structure, driver, true, "SEEKFILL", true));
    for (const Row& r : kRows) {
      VODBAppend(true);
      VODBFieldPut(1, Usual(r.name));
      VODBFieldPut(2, Usual(r.num));
      VODBFieldPut(3, Usual::Date(kDayZero + r.num));
    }
    for (int n : {3, 9, 12}) {
      VODBGoto(Usual(n));
      VODBDelete();
    }
    // The area used for filling is closed before the server opens the same file in an area of its
    // own.
    VODBCloseArea();
    Ref<qDBServer> server = NewQDBServer(Usual(file), Usual(), Usual(), Usual(driver));
    EXPECT_TRUE(server->Used());
    // The VODB calls take no area argument and work on the current one, so the server's area is
    // selected before the orders are built.
    const SelectedArea area(server->wWorkArea);
    for (const OrderDef& o : kOrders) {
      // An NTX file holds a single order, so that driver needs a file for each of the five.
      const std::string bag = driver == "DBFNTX" ? dir.File(std::string(o.name) + ".ntx") : std::string();
      EXPECT_TRUE(VODBOrdCreate(bag, o.name, o.key, Usual(), false, {}, Usual(), o.descending)) << o.name;
    }
    return server;
  }
  static void Focus(qDBServer& server, int order) {
    const SelectedArea area(server.wWorkArea);
    VODBSetOrder(static_cast<uint32_t>(order));
  }
  // The records of the order as the work area keeps them, deleted ones too.
  static std::vector<int> IndexSequence(qDBServer& server) {
    // Deleted records are made visible for the walk, whatever the case under test has set, and the
    // setting is put back afterwards. The test itself removes the hidden ones from the result.
    const bool saved = SetDeleted(false);
    const SelectedArea area(server.wWorkArea);
    std::vector<int> out;
    // Walking the order takes the sequence of equal keys from the driver, so the model does not
    // have to assume how a driver arranges them, which matters most in the descending orders.
    for (VODBGoTop(); !VODBEof(); VODBSkip(1)) out.push_back(static_cast<int>(VODBRecno()));
    SetDeleted(saved);
    return out;
  }
};

class SeekFormsTest : public SeekFixture, public ::testing::WithParamInterface<SeekCase> {};

// The list is deliberately out of order, with 12 in front, so a view that kept the order of the
// list instead of sorting it would fail the test.
const std::vector<int> kList = {12, 2, 3, 4, 5, 7, 9, 10};  // mode 0 shows these
const std::vector<int> kHidden = {1, 6, 8, 11};             // mode 1 hides these: the same records

// Every seek form lands where the model of the virtual table says, with the
// host's seek (no filter) as the model's check.
TEST_P(SeekFormsTest, EverySeekFormLandsOnTheVirtualTable) {
  const SeekCase& c = GetParam();
  SetDeleted(c.setDeleted);
  Ref<qDBServer> server = OpenSeekTable(c.driver);
  if (c.filter == Filter::kListed) server->SetRecordFilter(List(kList));
  if (c.filter == Filter::kHiding) {
    server->SetRecordFilterMode(Usual(1));
    server->SetRecordFilter(List(kHidden));
  }
  // The test against kHidden serves both modes, because kList holds exactly the other eight
  // records. Deleted records drop out only when the setting hides them.
  auto shown = [&](int rec) {
    if (c.setDeleted && (rec == 3 || rec == 9 || rec == 12)) return false;
    if (c.filter == Filter::kNone) return true;
    return std::find(kHidden.begin(), kHidden.end(), rec) == kHidden.end();
  };
  for (int order = 1; order <= 5; ++order) {
    Focus(*server, order);
    std::vector<int> sequence;
    if (c.filter == Filter::kListed) {
      // The view: the sorted list ordered by key, equal keys in list order.
      sequence = kList;
      // Sorting by record number first and then stably by key leaves equal keys in ascending
      // record order, even in a descending order: for NUM 30, record 4 comes before record 10 in
      // BYNUMD as well.
      std::sort(sequence.begin(), sequence.end());
      std::stable_sort(sequence.begin(), sequence.end(), [order](int a, int b) {
        return kOrders[order - 1].descending ? RowKey(a, order) > RowKey(b, order)
                                             : RowKey(a, order) < RowKey(b, order);
      });
    } else {
      sequence = IndexSequence(*server);
    }
    // Hidden records are removed only after sorting, which leaves the sequence of the rest
    // unchanged. In BYNAME the listed view is 12, 7, 3, 2, 5, 9, 10, 4; without deleted records it
    // is 7, 2, 5, 10, 4.
    std::erase_if(sequence, [&](int rec) { return !shown(rec); });
    for (const Key& key : SoughtKeys(order)) {
      // Bit 0 of the form asks for a soft seek and bit 1 for the last match, so 0 to 3 cover the
      // four combinations.
      for (int form = 0; form < 4; ++form) {
        const bool soft = form & 1;
        const bool last = form & 2;
        // For the key "B" in BYNAME with the listed view, the first match is record 3 and the last
        // is record 9. With deleted records hidden these become 2 and 5.
        const Expected want = Model(sequence, order, key, soft, last);
        // Each seek starts from the same record, so its result cannot depend on where the previous
        // one ended. The sequence is never empty: the smallest case still shows five records.
        server->GoTo(Usual(sequence.front()));
        const bool found = server->Seek(KeyValue(key, order), Usual(soft), Usual(last));
        const std::string what = std::string(kOrders[order - 1].name) + " key " + KeyValue(key, order).ToStdString() +
                                 (soft ? " soft" : "") + (last ? " last" : "");
        EXPECT_EQ(found, want.found) << what;
        EXPECT_EQ(server->RecNo(), want.recNo) << what;
        EXPECT_EQ(server->EoF(), want.recNo == kPhantom) << what;
        // A key that is not there is an ordinary answer and must not be recorded as an error.
        EXPECT_FALSE(server->lErrorFlag) << what;
      }
    }
  }
}

// Test names may hold only letters, digits and underscores and must be unique, which driver,
// filter and deleted setting together ensure.
std::string CaseName(const ::testing::TestParamInfo<SeekCase>& info) {
  const char* filters[] = {"NoFilter", "Mode0", "Mode1"};
  return std::string(info.param.driver) + "_" + filters[static_cast<int>(info.param.filter)] +
         (info.param.setDeleted ? "_DeletedHidden" : "_DeletedShown");
}

// Two drivers, three filters and two deleted settings give twelve cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeekFormsTest,
    ::testing::Values(SeekCase{"DBFNTX", Filter::kNone, false}, SeekCase{"DBFNTX", Filter::kNone, true},
                      SeekCase{"DBFNTX", Filter::kListed, false}, SeekCase{"DBFNTX", Filter::kListed, true},
                      SeekCase{"DBFNTX", Filter::kHiding, false}, SeekCase{"DBFNTX", Filter::kHiding, true},
                      SeekCase{"DBFCDX", Filter::kNone, false}, SeekCase{"DBFCDX", Filter::kNone, true},
                      SeekCase{"DBFCDX", Filter::kListed, false}, SeekCase{"DBFCDX", Filter::kListed, true},
                      SeekCase{"DBFCDX", Filter::kHiding, false}, SeekCase{"DBFCDX", Filter::kHiding, true}),
    CaseName);

// The view {10, 20, 20, 30} on the records 7, 3, 5, 8 of the table of
// eight records; record 9 is the phantom record.
class ListedSeekTest : public QdbServerTest {
 protected:
  Ref<qDBServer> Server() {
    Ref<qDBServer> server = Open();
    const SelectedArea area(server->wWorkArea);
    // Record 7 keys 10, records 3 and 5 key 20, the others 30.
    EXPECT_TRUE(
        VODBOrdCreate(dir.File("key.ntx"), "KEY", "IIf(N = 7, 10, IIf(N = 3 .or. N = 5, 20, 30))", Usual(), false));
    return server;
  }
};

TEST_F(ListedSeekTest, TheViewOfTenTwentyTwentyThirty) {
  Ref<qDBServer> server = Server();
  server->SetRecordFilter(List({7, 3, 5, 8}));
  // The view as built: 7 (10), 3 (20), 5 (20), 8 (30).
  struct Case {
    int key;
    Usual soft;
    // An omitted value asks for the first match: key 20 lands on record 3 with it and on record 5
    // with TRUE.
    Usual last;
    bool found;
    int recNo;
  } cases[] = {
      {20, Usual(false), Usual(), true, 3},     {20, Usual(false), Usual(true), true, 5},
      {15, Usual(false), Usual(), false, 9},    {15, Usual(true), Usual(), false, 3},
      {40, Usual(true), Usual(), false, 9},     {5, Usual(true), Usual(true), false, 7},
      {40, Usual(true), Usual(true), false, 9}, {30, Usual(false), Usual(true), true, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server->Seek(Usual(c.key), c.soft, c.last), c.found) << c.key;
    EXPECT_EQ(server->RecNo(), c.recNo) << c.key;
  }
  // With an explicit FALSE the key 15 went to the phantom record above, so stopping on record 3
  // now shows that the host setting is consulted when the argument is NIL.
  SetSoftSeek(true);
  EXPECT_FALSE(server->Seek(Usual(15), Usual(), Usual()));
  EXPECT_EQ(server->RecNo(), 3) << "a soft seek by SetSoftSeek() when lSoftSeek is not LOGIC";
}

TEST_F(ListedSeekTest, ADeletedMatchPassesOnToTheNextRecordOfTheView) {
  SetDeleted(true);
  Ref<qDBServer> server = Server();
  DeleteRecords(*server, {3});
  server->SetRecordFilter(List({7, 3, 5, 8}));
  EXPECT_TRUE(server->Seek(Usual(20), Usual(false), Usual()));
  EXPECT_EQ(server->RecNo(), 5) << "record 3 is deleted; 5 still has the key";
  // This deletion comes after the filter was set, so the seek has to check the deleted state
  // itself instead of relying on the state at the time the list was given.
  DeleteRecords(*server, {5});
  EXPECT_FALSE(server->Seek(Usual(20), Usual(false), Usual()));
  EXPECT_TRUE(server->EoF()) << "the next record's key is 30";
  EXPECT_FALSE(server->Seek(Usual(20), Usual(true), Usual(true)));
  EXPECT_EQ(server->RecNo(), 8) << "soft: the first key past 20";
  DeleteRecords(*server, {8});
  // With 3, 5 and 8 deleted, only record 7 is left in the view, and a search for the last match
  // has to step back over all three to reach it.
  EXPECT_TRUE(server->Seek(Usual(10), Usual(false), Usual(true)));
  EXPECT_EQ(server->RecNo(), 7) << "the last record shown before the deleted ones";
  EXPECT_FALSE(server->Seek(Usual(30), Usual(true), Usual(true)));
  EXPECT_TRUE(server->EoF()) << "the only 30 is deleted and nothing follows";
}

TEST_F(ListedSeekTest, NoticesAndTheBofRecord) {
  Ref<qDBServer> server = Server();
  server->SetRecordFilter(List({7, 3, 5, 8}));
  server->RegisterClient(MakeClient(recorder, "c"));
  // 20 is found and 15 is not, yet both move the server, so clients get the same two notices in
  // the same order.
  for (int key : {20, 15}) {
    recorder->calls.clear();
    server->Seek(Usual(key), Usual(false), Usual());
    EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyRecordChange})) << key;
  }
  // The server already stands on the first record with key 20, so the next seek ends where it
  // began.
  server->GoTo(Usual(3));
  EXPECT_TRUE(server->Seek(Usual(20), Usual(false), Usual()));
  EXPECT_TRUE(server->BoF()) << "a seek that stays where it was reports BoF";
  EXPECT_TRUE(server->Seek(Usual(30), Usual(false), Usual()));
  EXPECT_FALSE(server->BoF());
  // From here on one client refuses each move. The server stands on record 8 after the seek for
  // 30, which is the position the refused seek has to keep.
  server->RegisterClient(MakeClient(recorder, "refuses", Veto));
  recorder->calls.clear();
  EXPECT_FALSE(server->Seek(Usual(10), Usual(false), Usual()));
  EXPECT_EQ(server->RecNo(), 8) << "a vetoed seek does not move";
  EXPECT_EQ(recorder->WhoGot(NotifyRecordChange), std::vector<std::string>{}) << "and tells no one";
}

TEST_F(ListedSeekTest, ErrorsAreRecordedAndAnswerFalse) {
  Ref<qDBServer> server = Server();
  server->RegisterClient(MakeClient(recorder, "c", {}, true));
  for (int mode : {0, 1}) {
    server->SetRecordFilterMode(Usual(mode));
    // The key 10 belongs to record 7, which both lists leave visible: mode 0 names it and mode 1
    // does not hide it. The same seeks can therefore be checked in either mode.
    server->SetRecordFilter(mode == 0 ? List({7, 3, 5}) : List({3, 5}));
    server->GoTo(Usual(5));
    EXPECT_FALSE(server->Seek(Usual("x"), Usual(false), Usual())) << "mode " << mode << ": a key of another type";
    EXPECT_TRUE(server->lErrorFlag) << mode;
    EXPECT_TRUE(server->Seek(Usual(10), Usual(false), Usual())) << mode;
    EXPECT_FALSE(server->lErrorFlag) << "the next seek clears the flag";
    {
      const SelectedArea area(server->wWorkArea);
      // Order 0 is the natural order, which has no key to seek with.
      VODBSetOrder(0);
    }
    const int32_t at = server->RecNo();
    EXPECT_FALSE(server->Seek(Usual(20), Usual(false), Usual())) << mode << ": natural order";
    EXPECT_TRUE(server->lErrorFlag);
    EXPECT_EQ(testing::AsErrorObject(server->ErrInfo())->genCode.AsLong(), EG_NOORDER);
    EXPECT_EQ(server->RecNo(), at) << "nothing moves in natural order";
    {
      const SelectedArea area(server->wWorkArea);
      // The order is selected again because the next pass of the loop needs a key.
      VODBSetOrder(1);
    }
  }
  EXPECT_FALSE(recorder->Errors("c").empty()) << "errors are handed to the client";
  server->Close();
  // Calls on a closed server answer FALSE and set the flag; they do not throw.
  EXPECT_FALSE(server->Seek(Usual(20), Usual(false), Usual())) << "a closed server";
  EXPECT_TRUE(server->lErrorFlag);
  EXPECT_FALSE(server->Locate(Usual(), Usual(), Usual()));
}

// Locate walks the virtual table in both modes.
class LocateTest : public QdbServerTest, public ::testing::WithParamInterface<int> {
 protected:
  // The table of eight records with an order on N descending; the virtual
  // table shows 8, 6, 5, 3, 2 in both modes.
  Ref<qDBServer> Server() {
    Ref<qDBServer> server = Open();
    {
      const SelectedArea area(server->wWorkArea);
      EXPECT_TRUE(VODBOrdCreate(dir.File("byn.ntx"), "BYN", "N", Usual(), false, {}, Usual(), true));
    }
    // The two lists complement each other over the eight records, so the tests can expect the same
    // results for both modes.
    if (GetParam() == 0) {
      server->SetRecordFilter(List({2, 3, 5, 6, 8}));
    } else {
      server->SetRecordFilterMode(Usual(1));
      server->SetRecordFilter(List({1, 4, 7}));
    }
    return server;
  }
  // A FOR block that counts the records it sees and holds for `wanted`.
  Usual Counting(std::vector<int>* seen, int wanted) {
    return MakeBlock([seen, wanted](Args) {
      Usual n;
      VODBFieldGet(1, &n);
      seen->push_back(n.AsLong());
      return Usual(n.AsLong() == wanted);
    });
  }
};

TEST_P(LocateTest, FindsOnlyRecordsOfTheVirtualTable) {
  Ref<qDBServer> server = Server();
  EXPECT_TRUE(server->Locate(Usual("N < 6"), Usual(), Usual()));
  EXPECT_EQ(server->RecNo(), 5) << "the first in the order that passes";
  // Records 7 and 4 do exist in the table, but both modes hide them, so the search runs through to
  // the end.
  EXPECT_FALSE(server->Locate(Usual("N = 7 .or. N = 4"), Usual(), Usual())) << "hidden records are not found";
  EXPECT_TRUE(server->EoF());
  EXPECT_TRUE(server->Locate(Usual(), Usual(), Usual())) << "no condition: the first record";
  EXPECT_EQ(server->RecNo(), 8);
  std::vector<int> seen;
  // The block would hold only for record 2, the fifth in the view, so it is the count that ends
  // the search.
  EXPECT_FALSE(server->Locate(Counting(&seen, 2), Usual(), Usual(3)));
  EXPECT_EQ(seen, (std::vector<int>{8, 6, 5})) << "a NEXT count of 3 examines three records";
  EXPECT_EQ(server->RecNo(), 5) << "and stays on the last one examined";
  seen.clear();
  server->GoTo(Usual(6));
  // Record 2 is missing from the list of records seen, which shows that the WHILE condition is
  // tested before the FOR block: its failure ends the search before the block is called.
  EXPECT_FALSE(server->Locate(Counting(&seen, 8), Usual("N > 2"), Usual()));
  EXPECT_EQ(seen, (std::vector<int>{5, 3})) << "a WHILE starts after the current record";
  EXPECT_EQ(server->RecNo(), 2) << "and stops on the record that fails it";
  server->GoTo(Usual(5));
  EXPECT_TRUE(server->Locate(Usual("N = 3"), Usual(), Usual(true)));
  EXPECT_EQ(server->RecNo(), 3) << "REST";
}

TEST_P(LocateTest, WithoutArgumentsTheDefaultScopeApplies) {
  Ref<qDBServer> server = Server();
  // With no arguments given, Locate falls back on the server's own FOR condition: 8, 6 and 5 fail
  // N < 4 and 3 passes.
  server->SetForBlock(Usual("N < 4"));
  EXPECT_TRUE(server->Locate(Usual(), Usual(), Usual()));
  EXPECT_EQ(server->RecNo(), 3);
  std::vector<int> seen;
  // No record has N equal to 0, so the block never holds and the list shows the full extent of the
  // scope.
  server->SetForBlock(Counting(&seen, 0));
  server->SetScope(Usual(2));
  // The server is placed on the second record of the view to tell the scopes apart: a count starts
  // again from the top with 8, while REST goes on with 5.
  server->GoTo(Usual(6));
  EXPECT_FALSE(server->Locate(Usual(), Usual(), Usual()));
  EXPECT_EQ(seen, (std::vector<int>{8, 6})) << "NEXT 2 from the top (no REST)";
  seen.clear();
  server->SetScope(Usual(true));
  server->GoTo(Usual(6));
  EXPECT_FALSE(server->Locate(Usual(), Usual(), Usual()));
  EXPECT_EQ(seen, (std::vector<int>{5, 3, 2})) << "REST: from the record after the current one";
}

TEST_P(LocateTest, NoticesAndErrors) {
  Ref<qDBServer> server = Server();
  server->RegisterClient(MakeClient(recorder, "c", {}, true));
  // Nothing is found, but the search still moves to the end, so both notices are sent.
  EXPECT_FALSE(server->Locate(Usual("N = 99"), Usual(), Usual()));
  EXPECT_EQ(recorder->Codes("c"), (std::vector<int>{NotifyIntentToMove, NotifyRecordChange}));
  recorder->calls.clear();
  EXPECT_FALSE(server->Locate(Usual("N = = 1"), Usual(), Usual())) << "a text that does not compile";
  EXPECT_TRUE(server->lErrorFlag);
  EXPECT_EQ(recorder->Errors("c").size(), 1u);
  // This text compiles and fails only when it is evaluated, adding a string to a number. Locate
  // has to record that failure just as it does one from the compiler.
  EXPECT_FALSE(server->Locate(Usual("N + 'x'"), Usual(), Usual())) << "a condition that fails";
  EXPECT_TRUE(server->lErrorFlag);
  EXPECT_THROW(server->RecordFilterLocate(Usual("N + 'x'"), Usual(), Usual(), Usual(), Usual()), HostError)
      << "the record-filter method itself lets the error through";
}

INSTANTIATE_TEST_SUITE_P(Modes, LocateTest, ::testing::Values(0, 1));

// The child of a selective relation seeks and locates inside its selection.
class SelectionSeekTest : public QdbServerTest {
 protected:
  // The child's order is on GRP; the parent's value is "B" (records 3 to 5).
  Ref<qDBServer> Child() {
    Ref<qDBServer> child = Open();
    {
      const SelectedArea area(child->wWorkArea);
      // Adding the number to the group makes each key unique while "B" still works as a partial
      // key for the whole group: record 4 has the key "B   4".
      EXPECT_TRUE(VODBOrdCreate(dir.File("grp.ntx"), "GRP", "GRP + Str(N, 4)", Usual(), false));
    }
    parent = Usual(MakeRef<ScriptObject>());
    Ref<qDSSelection> sel = NewSelection(Usual(child), Usual("Server:GRP"), parent, Usual("'B'"));
    // The selection takes its value from the parent here, before the child is tied to it.
    sel->Update(Usual(true), Usual(true));
    child->oSelection = Usual(sel);
    selection = child->oSelection;
    return child;
  }
  // The selection is taken down before the base fixture. The check for null covers a test that
  // ends before Child has set it.
  void TearDown() override {
    if (Object* o = selection.AsObject()) static_cast<qDSSelection*>(o)->Destruct();
    QdbServerTest::TearDown();
  }
  Usual parent;
  Usual selection;
};

TEST_F(SelectionSeekTest, SeekAndLocateStayInsideTheSelection) {
  Ref<qDBServer> child = Child();
  child->RegisterClient(MakeClient(recorder, "c"));
  EXPECT_TRUE(child->Seek(Usual("B   4"), Usual(false), Usual()));
  EXPECT_EQ(child->RecNo(), 4);
  // The partial key matches "B   3" to "B   5", so the last match is the end of the selection.
  EXPECT_TRUE(child->Seek(Usual("B"), Usual(false), Usual(true)));
  EXPECT_EQ(child->RecNo(), 5) << "the last of the selection's key";
  EXPECT_FALSE(child->Seek(Usual("C"), Usual(false), Usual()));
  EXPECT_TRUE(child->EoF()) << "a record outside the selection is not found";
  EXPECT_EQ(recorder->Codes("c").back(), NotifyRecordChange);
  // FALSE as the scope means no REST, so the search starts at record 3, which fails, and stops at
  // 4.
  EXPECT_TRUE(child->Locate(Usual("N > 3"), Usual(), Usual(false)));
  EXPECT_EQ(child->RecNo(), 4) << "from the selection's first record";
  EXPECT_FALSE(child->Locate(Usual("N > 5"), Usual(), Usual(false))) << "record 6 lies beyond the selection";
}

// qdbSeek on the keys 1, 2, 2, 2, 5 in both drivers' orders.
class QdbSeekTest : public QdbServerTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The area stays open and current, since dd_qdbSeek works on the current area without a server.
  // Records 2, 3 and 4 share the key 2, which separates the first match from the last.
  void SetUp() override {
    QdbServerTest::SetUp();
    const std::string file = dir.File("keys.dbf");
    const Usual structure(NewArray({Usual(NewArray({Usual("K"), Usual("N"), Usual(2), Usual(0)})),
                                    Usual(NewArray({Usual("C"), Usual("C"), Usual(3), Usual(0)}))}));
    ASSERT_TRUE(VODBCreate(file, structure, GetParam(), true, "KEYS", true));
    for (int k : {1, 2, 2, 2, 5}) {
      VODBAppend(true);
      VODBFieldPut(1, Usual(k));
      VODBFieldPut(2, Usual("K" + std::to_string(k)));
    }
  }
  // The tests seek right after this call without selecting an order, so they rely on the new order
  // being the controlling one. A failed assertion leaves only this helper, not the test that
  // called it.
  void Order(const char* name, const char* key, bool descending) {
    const std::string bag = std::string(GetParam()) == "DBFNTX" ? dir.File(std::string(name) + ".ntx") : "";
    ASSERT_TRUE(VODBOrdCreate(bag, name, key, Usual(), false, {}, Usual(), descending));
  }
  // Tells apart the driver whose own last seek is used from the one where it is emulated; the two
  // differ for a soft seek and in how a failure is reported.
  bool Native() const { return std::string(GetParam()) == "DBFCDX"; }
};

TEST_P(QdbSeekTest, TheLastMatchOnEveryDriver) {
  Order("BYK", "K", false);
  EXPECT_TRUE(dd_qdbSeek(Usual(2), false, true));
  EXPECT_EQ(VODBRecno(), 4u) << "the third 2";
  EXPECT_TRUE(dd_qdbSeek(Usual(2), false, false));
  EXPECT_EQ(VODBRecno(), 2u);
  EXPECT_FALSE(dd_qdbSeek(Usual(3), false, true));
  EXPECT_TRUE(VODBEof());
  EXPECT_FALSE(dd_qdbSeek(Usual(3), true, true));
  EXPECT_EQ(VODBRecno(), 5u) << "soft: the next greater key";
  EXPECT_TRUE(dd_qdbSeek(Usual(2), true, true));
  EXPECT_EQ(VODBRecno(), Native() ? 4u : 2u) << "a soft seek for the last match is a plain one when emulated";
  // No greater key follows 5, so here the run of matches ends with the order itself.
  EXPECT_TRUE(dd_qdbSeek(Usual(5), false, true));
  EXPECT_EQ(VODBRecno(), 5u) << "the last key of the order";
  EXPECT_FALSE(dd_qdbSeek(Usual(0), false, true));
  EXPECT_TRUE(VODBEof()) << "below the first key";
  EXPECT_TRUE(dd_qdbSeek(Usual(1), false, true));
  EXPECT_EQ(VODBRecno(), 1u);
  EXPECT_TRUE(dd_qdbSeek(Usual(2), false, false));
  EXPECT_TRUE(dd_qdbSeek(Usual(2), false, false)) << "the scope information was cleared";
  EXPECT_EQ(VODBRecno(), 2u);
}

TEST_P(QdbSeekTest, DescendingAndStringOrdersAgreeWithTheAreasOwnLastSeek) {
  Order("BYKD", "K", true);
  for (int k : {5, 2, 1}) {
    // The expected record comes from the work area's own last seek, so the test does not assume
    // how a driver arranges equal keys in a descending order.
    VODBSeek(Usual(k), false, true);
    const uint32_t wanted = VODBRecno();
    EXPECT_TRUE(dd_qdbSeek(Usual(k), false, true)) << k;
    EXPECT_EQ(VODBRecno(), wanted) << k;
  }
  EXPECT_FALSE(dd_qdbSeek(Usual(3), false, true));
  EXPECT_TRUE(VODBEof());
  // This second order takes over from BYKD, so the seeks below compare strings.
  Order("BYC", "C", false);
  EXPECT_TRUE(dd_qdbSeek(Usual("K2"), false, true));
  EXPECT_EQ(VODBRecno(), 4u);
  EXPECT_TRUE(dd_qdbSeek(Usual(), false, false)) << "NIL is sought as \"\"";
  EXPECT_EQ(VODBRecno(), 1u);
}

TEST_P(QdbSeekTest, FailuresAndArguments) {
  Order("BYK", "K", false);
  Usual raised;
  // The block keeps the error for inspection and answers FALSE, so the failing seek returns to the
  // test instead of throwing.
  SetErrorBlock(MakeBlock([&raised](Args a) {
    raised = a[0];
    return Usual(false);
  }));
  EXPECT_FALSE(dd_qdbSeek(Usual("x"), false, true)) << "a key of another type";
  if (Native()) {
    ASSERT_NE(testing::AsErrorObject(raised), nullptr) << "the native path raises the failure";
    EXPECT_EQ(testing::AsErrorObject(raised)->funcSym.AsSymbol(), Symbol("DBSEEK"));
  }
  // The block refers to a local variable and would swallow the errors expected below, so it is
  // removed before going on.
  SetErrorBlock(Usual());
  // The same seek for the last 2 is made from macro text, which checks that the function can be
  // reached by name with its arguments in this order.
  EXPECT_TRUE(IsTrue(Evaluate("qdbSeek(2, .F., .T.)")));
  EXPECT_EQ(VODBRecno(), 4u);
  // Through the macro both flags must be logical: a string for the soft flag or a number for the
  // last flag raises an error and is not converted.
  EXPECT_THROW(Evaluate("qdbSeek(2, 'x')"), HostError);
  EXPECT_THROW(Evaluate("qdbSeek(2, .F., 1)"), HostError);
}

INSTANTIATE_TEST_SUITE_P(Drivers, QdbSeekTest, ::testing::Values("DBFNTX", "DBFCDX"));

}  // namespace
}  // namespace qds
