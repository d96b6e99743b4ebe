// Lists of record numbers: first positions through the index, kept right
// when the list changes, and duplicates removed keeping the last occurrence.
#include "dbserver/qdb_record_numbers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/string_functions.h"

namespace qds::qdb_server {
namespace {

// The tests change the array's items directly afterwards, so they can see which changes the index
// notices by itself.
Ref<Array> Of(std::vector<Usual> items) { return MakeRef<Array>(std::move(items)); }

std::string Text(const std::vector<Usual>& items) {
  std::string out;
  for (const Usual& u : items) out += (out.empty() ? "" : " ") + AsString(u);
  return out;
}

TEST(FirstPositionsTest, FindsTheFirstOccurrenceOfWholeNumbersOnly) {
  // Only whole numbers count: 2.5 is not found as 2, and the string "3" at position 5 is passed
  // over, so 3 is found at position 6, where 3.0 stands. Positions start at 1, and 0 means not
  // found.
  const Ref<Array> list = Of({Usual(5), Usual(2.5), Usual(9), Usual(5), Usual("3"), Usual(3.0), Usual(-1)});
  FirstPositions positions;
  struct Case {
    uint32_t recNo;
    int64_t expected;
  };
  const Case cases[] = {{5, 1}, {9, 3}, {3, 6}, {2, 0}, {0, 0}, {4, 0}};
  for (const Case& c : cases) EXPECT_EQ(positions.Find(list.get(), false, c.recNo), c.expected) << c.recNo;
  EXPECT_EQ(positions.Find(nullptr, false, 5), 0);

  // With the second argument true, the number is the first element of each entry. The empty entry
  // at position 3 has none and is passed over.
  const Ref<Array> pairs = Of({Usual(NewArray({Usual(4), Usual("B")})), Usual(NewArray({Usual(2), Usual("A")})),
                               Usual(NewArray()), Usual(NewArray({Usual(4), Usual("C")}))});
  EXPECT_EQ(positions.Find(pairs.get(), true, 4), 1) << "another array is indexed anew";
  EXPECT_EQ(positions.Find(pairs.get(), true, 2), 2);
}

TEST(FirstPositionsTest, FollowsChangesToTheList) {
  Ref<Array> list = Of({Usual(5), Usual(8), Usual(5), Usual(6)});
  Array* raw = list.get();
  FirstPositions positions;
  EXPECT_EQ(positions.Find(raw, false, 5), 1);
  raw->items[0] = Usual(7);
  EXPECT_EQ(positions.Find(raw, false, 5), 3) << "the entry it pointed at changed";
  raw->items.push_back(Usual(9));
  EXPECT_EQ(positions.Find(raw, false, 9), 5) << "another length";
  // The length is unchanged and position 4 still holds a 6, so nothing gives the change away.
  // Without Forget the lookup could go on answering 4.
  raw->items[1] = Usual(6);  // an earlier 6, beside an index that still points at the later one
  positions.Forget();
  EXPECT_EQ(positions.Find(raw, false, 6), 2);

  // While someone else holds the array, every lookup scans it.
  Ref<Array> other = list;
  EXPECT_EQ(positions.Find(raw, false, 5), 3);
  raw->items[0] = Usual(5);
  EXPECT_EQ(positions.Find(raw, false, 5), 1);
  other = Ref<Array>();
  raw->items[0] = Usual(1);
  EXPECT_EQ(positions.Find(raw, false, 5), 3) << "indexed again once the array is the server's alone";
}

TEST(KeepLastOccurrencesTest, KeepsTheLastOfEachAndTheOrderOfTheRest) {
  struct Case {
    std::vector<Usual> items;
    std::string expected;
  };
  // In {1, 2, 1, 3, 2} the first 1 and the first 2 go because each comes again later, which leaves
  // 1 3 2. The values 2.0 and 2 count as equal, so one of them stays.
  const std::vector<Case> cases = {
      {{Usual(7), Usual(3), Usual(7)}, "3 7"},
      {{Usual(1), Usual(2), Usual(1), Usual(3), Usual(2)}, "1 3 2"},
      {{Usual(2.0), Usual(2), Usual(4)}, "2 4"},
      {{}, ""},
      {{Usual("a"), Usual(1), Usual("a"), Usual(1)}, "a 1"},  // not all numbers: compared by =
      {{Usual(9)}, "9"},
  };
  for (const Case& c : cases) {
    // The duplicates are removed in place, so the test works on a copy and keeps the case's own
    // items for the failure message.
    std::vector<Usual> items = c.items;
    KeepLastOccurrences(items);
    EXPECT_EQ(Text(items), c.expected) << Text(c.items);
  }
}

}  // namespace
}  // namespace qds::qdb_server
