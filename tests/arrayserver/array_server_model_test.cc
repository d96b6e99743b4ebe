// Model-based test of the order machinery: the same random sequence of
// edits, key upkeep, seeks, skips, scope and order changes runs against the
// server (whose key lists are B+ trees searched by bounds) and against a
// plain model written here from the algorithms: sorted entry vectors walked
// entry by entry. Position, flags, search results and every key list are
// compared after each step.
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayserver/array_server.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/settings.h"
#include "tests/arrayserver/array_server_test_support.h"

namespace qds {
namespace {

using testing::Arr;

// ---- The model ----

struct ModelOrder {
  bool descending = false;
  bool hasFor = false;
  std::vector<std::pair<int, std::string>> keys;  // {record, key} in sequence
  // Counts from 1. 0 means the record has no key here, and keys.size() + 1 is the place past the
  // last key.
  int64_t pos = 0;
  // An empty optional means no bound on that side, which differs from a bound that holds a string.
  std::optional<std::string> top, bottom;
};

// The state the server is expected to show. The names, ids and deleted vectors run in parallel,
// with record r at index r - 1, so an edit has to change all three and then the keys of every
// order.
struct Model {
  std::vector<std::string> names;
  std::vector<int> ids;  // the Qty field: a record's identity, drives FOR and filter
  std::vector<bool> deleted;
  // Runs from 1 to Last(), or is Last() + 1 for the phantom record past the end.
  int64_t recNo = 0;
  bool bof = false, eof = false;
  // 0 is the natural record order, otherwise an index into orders counted from 1.
  uint32_t order = 0;
  std::vector<ModelOrder> orders;
  bool showDeleted = true;
  bool filterOn = false;
  bool exact = false;

  int64_t Last() const { return static_cast<int64_t>(names.size()); }
  // The same condition as the FOR text given to the third order: id 5 is left out, id 6 gets a
  // key.
  static bool ForPasses(int id) { return id % 4 != 1; }
  // With the filter on, rec must be a real record, since ids is indexed without a range check. Id
  // 6 is rejected, id 7 passes.
  bool FilterPasses(int64_t rec) const { return !filterOn || ids[static_cast<size_t>(rec - 1)] % 3 != 0; }
  // The range check makes the phantom record count as not hidden, so callers may ask about recNo
  // before they know where it is.
  bool Hidden(int64_t rec) const {
    return !showDeleted && rec >= 1 && rec <= Last() && deleted[static_cast<size_t>(rec - 1)];
  }
  ModelOrder* Current() { return order ? &orders[order - 1] : nullptr; }

  static bool Follows(const ModelOrder& o, const std::pair<int, std::string>& a,
                      const std::pair<int, std::string>& b) {  // a comes after b
    // Equal keys are ordered by record number, and a descending order turns that round too.
    // Without this tie rule, duplicate names would have no fixed sequence to compare with the
    // server's.
    if (a.second != b.second) return o.descending ? a.second < b.second : a.second > b.second;
    return o.descending ? a.first < b.first : a.first > b.first;
  }
  static void Insert(ModelOrder& o, int rec, const std::string& key) {
    std::pair<int, std::string> e{rec, key};
    // The entry goes in front of the first one that comes after it. With "a" at records 1 and 4, a
    // new "a" for record 3 stops at record 4 and lands between them.
    size_t i = 0;
    while (i < o.keys.size() && !Follows(o, o.keys[i], e)) ++i;
    o.keys.insert(o.keys.begin() + static_cast<std::ptrdiff_t>(i), e);
  }
  // Does nothing when the record has no key, which is normal for an order with a FOR condition.
  static void Erase(ModelOrder& o, int rec) {
    for (size_t i = 0; i < o.keys.size(); ++i)
      if (o.keys[i].first == rec) {
        o.keys.erase(o.keys.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
  }
  static int64_t PositionOf(const ModelOrder& o, int64_t rec) {
    for (size_t i = 0; i < o.keys.size(); ++i)
      if (o.keys[i].first == rec) return static_cast<int64_t>(i + 1);
    return 0;
  }
  // A key equal to the bound is inside the scope. Whole strings are compared whatever the exact
  // setting, so "ab" already lies after a bottom scope of "a" in an ascending order.
  static bool BeforeTop(const ModelOrder& o, const std::string& k) {
    return o.top && (o.descending ? k > *o.top : *o.top > k);
  }
  static bool AfterBottom(const ModelOrder& o, const std::string& k) {
    return o.bottom && (o.descending ? *o.bottom > k : k > *o.bottom);
  }
  static std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Exact comparison ignores trailing spaces on both sides. Otherwise the key only has to begin
  // with the value: key "abc" equals value "ab", but key "ab" does not equal value "abc".
  bool Equal(const std::string& key, const std::string& value) const {
    return exact ? Trim(key) == Trim(value) : key.compare(0, value.size(), value) == 0 && key.size() >= value.size();
  }

  void GoEof() {
    recNo = Last() + 1;
    eof = true;
    if (ModelOrder* o = Current()) {
      o->pos = static_cast<int64_t>(o->keys.size()) + 1;
      // Going past the end of an order without keys sets both flags.
      bof = o->keys.empty();
    } else {
      bof = Last() == 0;
    }
  }
  void GoTopOfFile() {
    GoTop();
    // Set after GoTop because GoTop clears bof on its usual paths. A skip back past the start thus
    // stands on the first acceptable record with bof true.
    bof = true;
  }
  // Accepts the record just landed on, or moves on in direction dir, 1 from GoTop and -1 from
  // GoBottom. With an order, pos must already be on a key, as it is used as an index.
  void Recheck(int dir) {
    bof = eof = false;
    if (Hidden(recNo)) return Skip(dir);
    if (ModelOrder* o = Current()) {
      const std::string& k = o->keys[static_cast<size_t>(o->pos - 1)].second;
      if (BeforeTop(*o, k) || AfterBottom(*o, k)) return Skip(dir);
    }
    if (!FilterPasses(recNo)) Skip(dir);
  }
  void GoTop() {
    if (ModelOrder* o = Current()) {
      if (o->keys.empty()) {
        o->pos = 1;
        recNo = Last() + 1;
        bof = eof = true;
      } else if (o->top) {
        // The first key of the scope is found by a soft seek, so the bound itself need not exist
        // as a key. Seek also does the hidden, scope and filter checks that Recheck does on the
        // other path.
        Seek(*o->top, true, false);
      } else {
        o->pos = 1;
        recNo = o->keys[0].first;
        Recheck(1);
      }
      return;
    }
    recNo = 1;
    if (Last() == 0) {
      bof = eof = true;
    } else {
      Recheck(1);
    }
  }
  void GoBottom() {
    if (ModelOrder* o = Current()) {
      if (o->keys.empty()) {
        o->pos = 1;
        recNo = Last() + 1;
        bof = eof = true;
      } else if (o->bottom) {
        // The soft seek for the last match lands on the last duplicate of the bound or, if no key
        // matches it, on the last acceptable record before it.
        Seek(*o->bottom, true, true);
      } else {
        o->pos = static_cast<int64_t>(o->keys.size());
        recNo = o->keys.back().first;
        Recheck(-1);
      }
      return;
    }
    recNo = Last();
    if (Last() == 0) {
      bof = eof = true;
      // An empty file leaves record 1, which is also Last() + 1, instead of the 0 assigned above.
      recNo = 1;
    } else {
      Recheck(-1);
    }
  }
  bool GoTo(int64_t rec) {
    bof = eof = false;
    if (ModelOrder* o = Current()) {
      // With an order, a record is reachable only through its key. One without a key gives end of
      // file and FALSE even though the record exists. Filter, deletion and scope are not looked
      // at.
      const int64_t p = PositionOf(*o, rec);
      if (p > 0) {
        o->pos = p;
        recNo = rec;
        return true;
      }
      o->pos = static_cast<int64_t>(o->keys.size()) + 1;
      recNo = Last() + 1;
      eof = true;
      return false;
    }
    int64_t p = rec;
    // Both corrections can apply: in an empty file record 0 is first raised to 1, then found past
    // the end, so bof and eof are both set.
    if (p <= 0) {
      p = 1;
      bof = true;
    }
    if (p > Last()) {
      p = Last() + 1;
      eof = true;
    }
    recNo = p;
    return rec >= 1 && rec <= Last();
  }
  void Skip(int64_t n) {
    bof = eof = false;
    ModelOrder* o = Current();
    const int64_t count = o ? static_cast<int64_t>(o->keys.size()) : Last();
    auto recAt = [&](int64_t p) { return o ? o->keys[static_cast<size_t>(p - 1)].first : p; };
    auto keyAt = [&](int64_t p) -> const std::string& { return o->keys[static_cast<size_t>(p - 1)].second; };
    int64_t pos = o ? o->pos : recNo;
    // Keeps the local position, the order's position and the record number in step. The key
    // position has to be valid, because recAt indexes with it.
    auto place = [&](int64_t p) {
      pos = p;
      if (o) o->pos = p;
      recNo = recAt(p);
    };
    // A skip of 0 checks the current record again and moves forward only if it is no longer
    // acceptable. On the phantom record it just reports end of file.
    if (n == 0) {
      const bool recOutside = recNo < 1 || recNo > Last();
      const bool keyOutside = !o || pos < 1 || pos > count;
      if (recOutside && keyOutside) {
        eof = true;
        return;
      }
      if (Hidden(recNo)) return Skip(1);
      if (!keyOutside && (BeforeTop(*o, keyAt(pos)) || AfterBottom(*o, keyAt(pos)))) return Skip(1);
      if (!FilterPasses(recNo)) Skip(1);
      return;
    }
    if (n > 0) {
      // With nothing to pass over, the target is plain arithmetic. Only the target's key is tested
      // against the bottom scope, which is enough because the keys are sorted.
      if (showDeleted && !filterOn) {
        const int64_t t = pos + n;
        if (t > count || (o && AfterBottom(*o, keyAt(t)))) {
          GoEof();
        } else {
          place(t);
        }
        return;
      }
      // Only acceptable records use up a step, so n = 2 may pass over many hidden or filtered
      // ones. The end test comes before the key is read, as p would otherwise index past the
      // vector.
      for (int64_t step = 0; step < n; ++step) {
        int64_t p = std::max<int64_t>(o ? o->pos : recNo, 0);
        for (;;) {
          ++p;
          if (p > count) return GoEof();
          if (o && AfterBottom(*o, keyAt(p))) return GoEof();
          place(p);
          if (Hidden(recNo)) continue;
          if (FilterPasses(recNo)) break;
        }
      }
      return;
    }
    // Leaving the phantom record backwards uses one step to reach the bottom. A skip of -1 ends
    // there with GoBottom's flags, while -3 goes on with two more steps from a position read
    // again, since the copy in pos is stale.
    if (recNo > Last()) {
      GoBottom();
      if (++n == 0) return;
      bof = eof = false;
      pos = o ? o->pos : recNo;
    }
    if (showDeleted && !filterOn) {
      const int64_t t = pos + n;
      // The range test comes first so that keyAt is not called with a position below 1.
      if (t < 1 || (o && BeforeTop(*o, keyAt(t)))) {
        GoTopOfFile();
      } else {
        place(t);
      }
      return;
    }
    for (int64_t step = n; step < 0; ++step) {
      // Unlike the jump above, each record is visited in turn. The top scope is tested before
      // hidden and filter, so the walk ends at the first key outside it.
      int64_t p = std::min<int64_t>(o ? o->pos : recNo, count + 1);
      for (;;) {
        --p;
        if (p < 1) return GoTopOfFile();
        place(p);
        if (o && BeforeTop(*o, keyAt(p))) return GoTopOfFile();
        if (Hidden(recNo)) continue;
        if (FilterPasses(recNo)) break;
      }
    }
  }
  // The literal scan, with the soft seek past the bottom scope landing on
  // the last visible record inside the scope.
  bool Seek(const std::string& value, bool soft, bool last) {
    ModelOrder* o = Current();
    // Without an order there is nothing to search, and position and flags stay as they were.
    if (!o) return false;
    bof = eof = false;
    const size_t n = o->keys.size();
    // inScope turns true at a visible key inside the scope even if the filter rejects its record.
    // It tells whether a soft seek has anything to walk back to.
    bool inScope = false, found = false;
    size_t lastMatch = 0;
    int64_t land = 0;  // position, 0 = phantom
    // Walks back from position from to the nearest record that is visible, in scope and passes the
    // filter. Reaching a key before the top scope ends the walk with 0, since all earlier keys lie
    // outside as well.
    auto landBack = [&](size_t from) -> int64_t {
      for (size_t j = from; j >= 1; --j) {
        const auto& e = o->keys[j - 1];
        if (Hidden(e.first)) continue;
        if (BeforeTop(*o, e.second)) return 0;
        if (AfterBottom(*o, e.second)) continue;
        if (!FilterPasses(e.first)) continue;
        return static_cast<int64_t>(j);
      }
      return 0;
    };
    bool done = false;
    for (size_t i = 1; i <= n && !done; ++i) {
      const auto& e = o->keys[i - 1];
      if (Hidden(e.first)) continue;
      if (BeforeTop(*o, e.second)) {
        inScope = false;
        continue;
      }
      if (AfterBottom(*o, e.second)) {
        // The scan has left the scope. A search for the last match takes the one remembered, a
        // soft seek falls back to the last acceptable record before this key, and a hard one
        // fails.
        land = last && found ? static_cast<int64_t>(lastMatch) : (!soft || !inScope ? 0 : landBack(i - 1));
        done = true;
        break;
      }
      inScope = true;
      if (!FilterPasses(e.first)) continue;
      if (Equal(e.second, value)) {
        found = true;
        lastMatch = i;
        // The first match ends the scan unless the last one is wanted. Then the scan goes on
        // through the duplicates, and the final key has to be accepted here as no later key will
        // end it.
        if (!last || i == n) {
          land = static_cast<int64_t>(i);
          done = true;
        }
        continue;
      }
      // The first key beyond the value ends the scan. With keys "a" and "c", a soft seek for "b"
      // lands on "c" and still returns FALSE, while a hard seek goes to end of file.
      if (o->descending ? e.second < value : e.second > value) {
        land = last && found ? static_cast<int64_t>(lastMatch) : (!soft ? 0 : static_cast<int64_t>(i));
        done = true;
      }
    }
    // All keys were passed without a decision. With keys "a" and "b", a soft seek for "c" lands on
    // "b" if the bottom scope is "d", but goes to end of file if there is no bottom scope.
    if (!done) land = last && found ? static_cast<int64_t>(lastMatch) : (soft && o->bottom && inScope ? landBack(n) : 0);
    if (land == 0) {
      o->pos = static_cast<int64_t>(n) + 1;
      recNo = Last() + 1;
      // Only eof is set, also for an order without keys, where GoEof would set bof as well.
      eof = true;
    } else {
      o->pos = land;
      recNo = o->keys[static_cast<size_t>(land - 1)].first;
    }
    return found;
  }
};

// ---- The test ----

class ArrayServerModelTest : public testing::ArrayServerTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  // The assertions return from this function only, so a caller in a loop has to test for a fatal
  // failure itself.
  void Compare(const char* step, int i) {
    SCOPED_TRACE(std::string(step) + " at step " + std::to_string(i));
    ASSERT_EQ(static_cast<int64_t>(s->nRecNo), m.recNo);
    ASSERT_EQ(s->lBof, m.bof);
    ASSERT_EQ(s->lEof, m.eof);
    ASSERT_EQ(s->nOrder, m.order);
    ASSERT_EQ(static_cast<int64_t>(s->nLastRec), m.Last());
    if (m.order) {
      ASSERT_EQ(s->CurrentOrder().KeyPosition(), m.Current()->pos);
    }
    // Every order is compared, not just the current one, because edits must keep all key lists up
    // to date.
    for (uint32_t k = 1; k <= m.orders.size(); ++k) {
      const std::vector<KeyEntry> entries = s->OrderAt(k).Keys().List().Entries();
      const auto& keys = m.orders[k - 1].keys;
      ASSERT_EQ(entries.size(), keys.size()) << "order " << k;
      for (size_t j = 0; j < keys.size(); ++j) {
        ASSERT_EQ(static_cast<int>(entries[j].recno), keys[j].first) << "order " << k << " entry " << j;
        ASSERT_EQ(std::string(entries[j].key.AsString()), keys[j].second);
      }
      std::array<Usual, 3> args{Usual(48), Usual(), Usual(static_cast<int>(k))};
      ASSERT_EQ(s->OrderInfo(Args(args.data(), 3)).AsLong(), static_cast<int>(keys.size()));
    }
    ASSERT_FALSE(s->lErrorFlag);
  }

  // The small pool gives many duplicates, shared prefixes and names that differ only in trailing
  // spaces, which are the cases where tie order and the exact setting matter.
  std::string RandomName(std::mt19937& rng) {
    static const char* const pool[] = {"", "a", "a ", "a  ", "ab", "ab ", "abc", "b", "b a", "ba", "bb", "c", "ca", "cab", "d"};
    return pool[rng() % (sizeof pool / sizeof pool[0])];
  }

  Ref<qArrayServer> s;
  Model m;
  // Ids are not reused, so a record keeps its FOR and filter result when inserts and removals
  // renumber it.
  int nextId = 1;
};

TEST_P(ArrayServerModelTest, ServerMatchesTheSortedListModel) {
  // All random choices come from this generator, so a failing seed replays the same steps.
  std::mt19937 rng(GetParam());
  // Initial data.
  Ref<Array> data = NewArray();
  // The name is the first field and the id the third, which the filter reads by position and the
  // FOR text as Qty.
  for (int i = 0; i < 30; ++i) {
    const std::string name = RandomName(rng);
    const int id = nextId++;
    data->items.push_back(Arr({Usual(name), Usual(0), Usual(id), Usual(), Usual(true), Usual()}));
    m.names.push_back(name);
    m.ids.push_back(id);
    m.deleted.push_back(false);
  }
  s = Make(Usual(data), Usual(1));
  const bool exactStart = false;
  SetExact(exactStart);
  // Order 1 is ascending, order 2 descending and order 3 ascending with a FOR condition. The loop
  // below builds the model's orders in that sequence, with k one less than the order number.
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(false), Usual(), Usual()));
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual(), Usual(), Usual(true), Usual(), Usual()));
  ASSERT_TRUE(s->CreateOrder(Usual("Server:Name"), Usual("Server:Qty % 4 <> 1"), Usual(), Usual(false), Usual(), Usual()));
  for (int k = 0; k < 3; ++k) {
    ModelOrder o;
    o.descending = k == 1;
    o.hasFor = k == 2;
    for (size_t r = 0; r < m.names.size(); ++r)
      if (!o.hasFor || Model::ForPasses(m.ids[r])) Model::Insert(o, static_cast<int>(r + 1), m.names[r]);
    m.orders.push_back(o);
  }
  m.order = 1;
  s->dd_GoTop();
  m.GoTop();
  Compare("setup", 0);

  Model* model = &m;
  const Usual filter = MakeBlock([](Args a) {
    // The temporary array behind Args lives until the end of the whole expression, so it is still
    // there while Send runs.
    return Usual(Send(a[0], Symbol("FieldGet"), Args(std::array<Usual, 1>{Usual(3)}.data(), 1)).AsLong() % 3 != 0);
  });
  auto keyAdd = [&](uint32_t k, const std::string& name, int rec, bool shift) {
    std::array<Usual, 4> args{Usual(static_cast<int>(k)), Usual(name), Usual(rec), Usual(shift)};
    s->OrderKeyAdd(Args(args.data(), 4));
  };
  // Edits made directly in the server's members bypass its own positioning, so both sides are sent
  // to the same record before they are compared.
  auto placeBoth = [&](int64_t rec) {
    s->dd_GoTo(Usual::Integer(rec));
    model->GoTo(rec);
  };

  for (int i = 1; i <= 2500; ++i) {
    // The ranges weight the operations in percent. When a branch's extra condition fails, the draw
    // falls through to a later one: with no records, 11 becomes a seek.
    const unsigned op = rng() % 100;
    const char* name = "";
    std::string detail;
    if (op < 6) {  // append
      name = "append";
      const std::string key = RandomName(rng);
      const int id = nextId++;
      const int rec = static_cast<int>(m.Last()) + 1;
      // Row, deletion flag, record count and current record are put in place first, so the new
      // record already exists when its keys are added. The key is offered to all three orders, and
      // order 3 must leave it out if FOR fails.
      s->aData->items.push_back(Arr({Usual(key), Usual(0), Usual(id), Usual(), Usual(true), Usual()}));
      s->aDeleted.push_back(0);
      s->nLastRec++;
      s->nRecNo = static_cast<uint32_t>(rec);
      s->lEof = false;
      for (uint32_t k = 1; k <= 3; ++k) keyAdd(k, key, rec, false);
      m.names.push_back(key);
      m.ids.push_back(id);
      m.deleted.push_back(false);
      for (ModelOrder& o : m.orders)
        if (!o.hasFor || Model::ForPasses(id)) Model::Insert(o, rec, key);
      placeBoth(rec);
    } else if (op < 10) {  // insert at a position
      name = "insert";
      // Gives 1 to Last() + 1, so an insert may also land behind the last record.
      const int rec = static_cast<int>(rng() % static_cast<unsigned>(m.Last() + 1)) + 1;
      const std::string key = RandomName(rng);
      const int id = nextId++;
      s->aData->items.insert(s->aData->items.begin() + (rec - 1),
                             Arr({Usual(key), Usual(0), Usual(id), Usual(), Usual(true), Usual()}));
      s->aDeleted.insert(s->aDeleted.begin() + (rec - 1), 0);
      s->nLastRec++;
      s->nRecNo = static_cast<uint32_t>(rec);
      s->lEof = false;
      for (uint32_t k = 1; k <= 3; ++k) keyAdd(k, key, rec, true);
      m.names.insert(m.names.begin() + (rec - 1), key);
      m.ids.insert(m.ids.begin() + (rec - 1), id);
      m.deleted.insert(m.deleted.begin() + (rec - 1), false);
      for (ModelOrder& o : m.orders) {
        // Existing entries move up before the new one goes in, or the new entry, which has number
        // rec itself, would be moved as well.
        for (auto& e : o.keys)
          if (e.first >= rec) ++e.first;
        if (!o.hasFor || Model::ForPasses(id)) Model::Insert(o, rec, key);
      }
      placeBoth(rec);
    } else if (op < 13 && m.Last() > 0) {  // remove a record
      name = "remove";
      const int rec = static_cast<int>(rng() % static_cast<unsigned>(m.Last())) + 1;
      s->aData->items.erase(s->aData->items.begin() + (rec - 1));
      s->aDeleted.erase(s->aDeleted.begin() + (rec - 1));
      s->nLastRec--;
      for (uint32_t k = 1; k <= 3; ++k) {
        std::array<Usual, 3> args{Usual(static_cast<int>(k)), Usual(rec), Usual(true)};
        s->OrderKeyDel(Args(args.data(), 3));
      }
      m.names.erase(m.names.begin() + (rec - 1));
      m.ids.erase(m.ids.begin() + (rec - 1));
      m.deleted.erase(m.deleted.begin() + (rec - 1));
      for (ModelOrder& o : m.orders) {
        // The removed record's key goes first. If the later numbers were lowered before that,
        // record rec + 1 would also be called rec and could be erased in its place.
        Model::Erase(o, rec);
        for (auto& e : o.keys)
          if (e.first > rec) --e.first;
      }
      // Stands on the record that moved into the gap, or on the last one. In an emptied file this
      // is a GoTo of record 0.
      placeBoth(std::min<int64_t>(rec, m.Last()));
    } else if (op < 22 && !m.eof && m.recNo >= 1 && m.recNo <= m.Last()) {  // change the current key
      name = "fieldput";
      const int rec = static_cast<int>(m.recNo);
      const std::string key = RandomName(rng);
      s->FieldPut(Usual(1), Usual(key));
      s->Commit();
      m.names[static_cast<size_t>(rec - 1)] = key;
      for (ModelOrder& o : m.orders) {
        // The key is taken out and inserted again even if the name is unchanged, since its place
        // depends on the whole list. The current order's position is then looked up, as the record
        // may have moved within it.
        Model::Erase(o, rec);
        if (!o.hasFor || Model::ForPasses(m.ids[static_cast<size_t>(rec - 1)])) Model::Insert(o, rec, key);
      }
      if (ModelOrder* o = m.Current()) o->pos = Model::PositionOf(*o, rec);
    } else if (op < 27 && m.Last() > 0) {  // delete or recall
      name = "delete";
      const size_t r = rng() % static_cast<size_t>(m.Last());
      const bool flag = rng() % 3 != 0;
      // Only the flag changes. Keys and position stay, so the current record can be a hidden one
      // until the next move.
      s->aDeleted[r] = flag;
      m.deleted[r] = flag;
    } else if (op < 45) {
      name = "seek";
      const std::string value = RandomName(rng);
      const bool soft = rng() % 2, last = rng() % 2;
      const bool found = s->dd_Seek(Usual(value), Usual(soft), Usual(last));
      ASSERT_EQ(found, m.Seek(value, soft, last)) << value << soft << last << " step " << i;
    } else if (op < 70) {
      name = "skip";
      // Gives -3 to 3, including the skip of 0 that checks the current record again.
      const int64_t n = static_cast<int64_t>(rng() % 7) - 3;
      // Built before the move, so a failure shows the state the skip started from.
      detail = "n=" + std::to_string(n) + " from rec " + std::to_string(m.recNo) + " pos " +
               std::to_string(m.Current() ? m.Current()->pos : -1) + " eof " + std::to_string(m.eof) +
               " order " + std::to_string(m.order) + " filter " + std::to_string(m.filterOn) + " showdel " +
               std::to_string(m.showDeleted) + (m.Current() && m.Current()->top ? " top '" + *m.Current()->top + "'" : "") +
               (m.Current() && m.Current()->bottom ? " bottom '" + *m.Current()->bottom + "'" : "");
      s->dd_Skip(Usual::Integer(n));
      m.Skip(n);
    } else if (op < 74) {
      name = "gotop";
      s->dd_GoTop();
      m.GoTop();
    } else if (op < 78) {
      name = "gobottom";
      s->dd_GoBottom();
      m.GoBottom();
    } else if (op < 82) {
      name = "goto";
      // Gives 0 to Last() + 2, so both ends are overstepped.
      const int64_t rec = static_cast<int64_t>(rng() % static_cast<unsigned>(m.Last() + 3));
      ASSERT_EQ(s->dd_GoTo(Usual::Integer(rec)), m.GoTo(rec));
    } else if (op < 88 && m.order) {  // scope change of the current order
      name = "scope";
      const bool top = rng() % 2;
      std::optional<std::string> v;
      // Two draws in three set a bound and the third removes it. The position is not moved, so the
      // current record may lie outside the new scope, and the top may even come after the bottom.
      if (rng() % 3) v = RandomName(rng);
      const Usual value = v ? Usual(*v) : Usual();
      if (top) {
        s->CurrentOrder().SetTopScope(value);
        m.Current()->top = v;
      } else {
        s->CurrentOrder().SetBottomScope(value);
        m.Current()->bottom = v;
      }
    } else if (op < 92) {
      name = "setorder";
      const uint32_t k = rng() % 4;
      ASSERT_TRUE(s->SetOrder(Usual(static_cast<int>(k))));
      m.order = k;
      if (ModelOrder* o = m.Current()) {
        // The current record is kept if it has a key in the new order, otherwise the move goes to
        // the top. Order 0 has no key list, so the record simply stays.
        o->pos = Model::PositionOf(*o, m.recNo);
        if (o->pos == 0) m.GoTop();
      }
    } else if (op < 95) {
      name = "exact";
      m.exact = !m.exact;
      SetExact(m.exact);
    } else if (op < 97) {
      name = "deletedscope";
      m.showDeleted = !m.showDeleted;
      s->nDeletedScope = m.showDeleted ? 1 : 2;
    } else {
      name = "filter";
      m.filterOn = !m.filterOn;
      s->uFilterBlock = m.filterOn ? filter : Usual();
    }
    Compare((std::string(name) + " " + detail).c_str(), i);
    // Once the two sides differ, later steps would only repeat the difference or index with a
    // wrong position.
    if (HasFatalFailure()) return;
  }
}

// The upper end is not included, so seeds 1 to 12 run, each with its own 2500 steps.
INSTANTIATE_TEST_SUITE_P(Seeds, ArrayServerModelTest, ::testing::Range(1u, 13u));

}  // namespace
}  // namespace qds
