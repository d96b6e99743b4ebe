#include "arrayserver/seek_memo.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/order.h"

namespace qds {
namespace {

// A stop that names position `pos` (no entry behind it: these tests only
// look at what the memo gives back).
SeekMemo::Stop StopAt(const KeyList& list, size_t pos, SeekTest test) { return {list.At(pos), test}; }

// A seek missed twice: the memo holds it from the second miss on.
void MissTwice(SeekMemo& memo, const Usual& value, size_t from, bool exact, const SeekMemo::Stop& stop, size_t limit) {
  memo.Remember(value, from, exact, stop, limit);
  memo.Remember(value, from, exact, stop, limit);
}

TEST(SeekMemoTest, HoldsEachSeekApart) {
  KeyList list;
  for (uint32_t r = 1; r <= 300; ++r) list.Insert(Usual("K" + std::to_string(r)), r);
  SeekMemo memo;
  // Values that differ only past their eighth byte, by length, by the start
  // position or by `exact` are different seeks.
  const std::vector<std::string> values = {"", "A", "AB", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHJ", "ABCDEFGHIJKLMNOP"};
  size_t pos = 1;
  for (const std::string& v : values) {
    for (size_t from : {1, 2}) {
      for (bool exact : {false, true}) {
        MissTwice(memo, Usual(v), from, exact, StopAt(list, pos, SeekTest::kMatch), 1000);
        ++pos;
      }
    }
  }
  // Enough values to make the table grow several times.
  for (uint32_t i = 0; i < 200; ++i) {
    MissTwice(memo, Usual("V" + std::to_string(i)), 1, false, StopAt(list, 100 + i % 150, SeekTest::kBeyond), 1000);
  }
  pos = 1;
  for (const std::string& v : values) {
    for (size_t from : {1, 2}) {
      for (bool exact : {false, true}) {
        const SeekMemo::Stop* stop = memo.Find(Usual(v), from, exact);
        ASSERT_NE(stop, nullptr) << v << from << exact;
        EXPECT_EQ(stop->at.Position(), pos) << v << from << exact;
        EXPECT_EQ(stop->test, SeekTest::kMatch);
        ++pos;
      }
    }
  }
  for (uint32_t i = 0; i < 200; ++i) {
    const SeekMemo::Stop* stop = memo.Find(Usual("V" + std::to_string(i)), 1, false);
    ASSERT_NE(stop, nullptr) << i;
    EXPECT_EQ(stop->at.Position(), 100 + i % 150);
  }
  EXPECT_EQ(memo.Find(Usual("ABCDEFGHK"), 1, false), nullptr);
  EXPECT_EQ(memo.Find(Usual("V9"), 3, false), nullptr);
  EXPECT_EQ(memo.Find(Usual(7), 1, false), nullptr);
}

TEST(SeekMemoTest, HoldsOnlySeeksThatComeBack) {
  KeyList list;
  list.Insert(Usual("A"), 1);
  SeekMemo memo;
  // Values sought once are noted, not held: the table of stops stays unmade.
  for (int i = 0; i < 1000; ++i) memo.Remember(Usual(std::to_string(i)), 1, false, StopAt(list, 1, {}), 2000);
  const size_t notes_only = memo.MemoryUsage();
  EXPECT_EQ(memo.Find(Usual("999"), 1, false), nullptr);
  memo.Remember(Usual("999"), 1, false, StopAt(list, 1, {}), 2000);
  EXPECT_NE(memo.Find(Usual("999"), 1, false), nullptr);
  EXPECT_GT(memo.MemoryUsage(), notes_only);
}

TEST(SeekMemoTest, ForgetsEverythingAndStaysWithinItsLimit) {
  KeyList list;
  list.Insert(Usual("A"), 1);
  SeekMemo memo;
  MissTwice(memo, Usual("A"), 1, false, StopAt(list, 1, SeekTest::kMatch), 10);
  MissTwice(memo, Usual("A LONG VALUE"), 1, false, StopAt(list, 1, SeekTest::kMatch), 10);
  memo.Forget();
  EXPECT_EQ(memo.Find(Usual("A"), 1, false), nullptr);
  EXPECT_EQ(memo.Find(Usual("A LONG VALUE"), 1, false), nullptr);
  // Past the limit the memo starts over: the table does not grow with the
  // number of values sought.
  const size_t first_table = memo.MemoryUsage();
  for (int i = 0; i < 1000; ++i) MissTwice(memo, Usual(std::to_string(i)), 1, false, StopAt(list, 1, {}), 10);
  EXPECT_EQ(memo.MemoryUsage(), first_table);
  EXPECT_NE(memo.Find(Usual("999"), 1, false), nullptr);
  EXPECT_EQ(memo.Find(Usual("0"), 1, false), nullptr);
}

// OrderKeys memoises its seek stops: after every kind of change of the list,
// each seek must still answer what the list itself answers.
TEST(SeekMemoTest, OrderKeysSeeksStayTrueAcrossChanges) {
  const std::vector<std::string> keys = {"ADAMS", "BAKER", "BAKER ", "BAKERS", "CLARK", "CLARKSON-SMITH", "DAVIS"};
  const std::vector<std::string> sought = {"", "A", "BAKER", "BAKER ", "CLARKSON-SMITH", "CLARKSON-SMYTHE", "ZED"};
  for (bool descending : {false, true}) {
    Ref<OrderKeys> order = MakeRef<OrderKeys>(descending);
    const auto fill = [&] {
      std::vector<KeyEntry> entries;
      for (uint32_t r = 0; r < keys.size(); ++r) entries.push_back({Usual(keys[r]), r + 1});
      ASSERT_TRUE(order->Build(entries));
    };
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"insert before every stop", [&] { order->Insert(Usual("AARON"), 20); }},
        {"insert a key equal to one", [&] { order->Insert(Usual("BAKER"), 21); }},
        {"erase", [&] { order->Erase(2); }},
        {"renumber", [&] { order->ShiftRecordsFrom(1, +5); }},
        {"keep an equal key", [&] { order->KeepEqualKey(5, Usual("CLARK")); }},
        {"clear and refill",
         [&] {
           order->Clear();
           order->Insert(Usual("BAKER"), 1);
         }},
        {"build", fill},
    };
    fill();
    for (const auto& [name, change] : changes) {
      for (int round = 0; round < 3; ++round) {  // the third round answers from the memo
        for (const std::string& v : sought) {
          for (bool exact : {false, true}) {
            for (size_t from : {size_t{1}, size_t{3}}) {
              const KeyList& list = order->List();
              const KeyList::Cursor expected = list.SeekStopAt(from, Usual(v), exact);
              const OrderKeys::SeekStop got = order->NextSeekStop(from, Usual(v), exact);
              ASSERT_EQ(got.pos, expected.Position()) << name << " '" << v << "' " << exact << from << descending;
              if (expected.Valid()) {
                EXPECT_EQ(got.test, list.TestForSeek(expected, Usual(v), exact)) << name << " '" << v << "'";
                EXPECT_EQ(order->RecNoAt(got.pos), expected.RecNo()) << name << " '" << v << "'";
              }
            }
          }
        }
      }
      change();
    }
  }
}

}  // namespace
}  // namespace qds
