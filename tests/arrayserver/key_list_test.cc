#include "arrayserver/key_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/codeblock.h"
#include "host/runtime/error.h"
#include "host/runtime/settings.h"

namespace qds {
namespace {

// ---------------------------------------------------------------------------
// The model: the key list as a plain array, kept by the array algorithms
// themselves (linear scans from the first entry).

// Comparison values of the kind chosen from the new key: LOGIC keys compare
// as Chr(0) / Chr(1), SYMBOL keys by name, other kinds as they are.
Usual Compared(const Usual& u, const Usual& kind) {
  if (kind.IsLogic()) return Usual(std::string(1, u.AsLogic() ? '\1' : '\0'));
  if (kind.IsSymbol()) return Usual(std::string_view(u.AsSymbol().Name()));
  return u;
}

bool HostGreater(const Usual& a, const Usual& b) { return CompareValues(a, b) > 0; }
bool HostLess(const Usual& a, const Usual& b) { return CompareValues(a, b) < 0; }

class ModelList {
 public:
  explicit ModelList(bool descending) : desc_(descending) {}

  // The new entry goes ahead of the first entry that follows it.
  void Add(const Usual& key, uint32_t recno) {
    Usual k = Compared(key, key);
    size_t i = 0;
    for (; i < e_.size(); ++i) {
      Usual ek = Compared(e_[i].key, key);
      bool eq = ExactEquals(ek, k);
      bool follows = desc_ ? (HostLess(ek, k) || (eq && recno > e_[i].recno))
                           : (HostGreater(ek, k) || (eq && recno < e_[i].recno));
      if (follows) break;
    }
    e_.insert(e_.begin() + static_cast<std::ptrdiff_t>(i), KeyEntry{key, recno});
  }
  // Position of the first entry of record `recno` (1-based), 0 when none.
  size_t Find(uint32_t recno) const {
    for (size_t i = 0; i < e_.size(); ++i)
      if (e_[i].recno == recno) return i + 1;
    return 0;
  }
  bool Del(uint32_t recno) {
    size_t p = Find(recno);
    if (p == 0) return false;
    e_.erase(e_.begin() + static_cast<std::ptrdiff_t>(p - 1));
    return true;
  }
  void ShiftUp(uint32_t from) {
    for (KeyEntry& x : e_)
      if (x.recno >= from) ++x.recno;
  }
  void ShiftDown(uint32_t above) {
    for (KeyEntry& x : e_)
      if (x.recno > above) --x.recno;
  }

  // First position whose key the value does not follow; Left(key, Len(value))
  // stands for the key under the prefix rule.
  size_t Lower(const Usual& v, KeyMatch m) const {
    for (size_t i = 0; i < e_.size(); ++i) {
      Usual k = View(e_[i].key, v, m);
      if (desc_ ? !HostGreater(k, v) : !HostLess(k, v)) return i + 1;
    }
    return e_.size() + 1;
  }
  size_t Upper(const Usual& v, KeyMatch m) const {
    for (size_t i = 0; i < e_.size(); ++i) {
      Usual k = View(e_[i].key, v, m);
      if (desc_ ? HostLess(k, v) : HostGreater(k, v)) return i + 1;
    }
    return e_.size() + 1;
  }

  struct SeekResult {
    bool found;
    size_t pos;  // 1..n, or n + 1 for the phantom record
    bool operator==(const SeekResult& o) const { return found == o.found && pos == o.pos; }
  };

  // The seek scan entry by entry from the first; hidden entries are passed
  // over; `=` is the host's own under the given SetExact().
  template <class Hidden>
  SeekResult Seek(const Usual& v, bool exact, bool soft, bool last, Hidden hidden) const {
    bool saved = SetExact(exact);
    bool found = false;
    size_t last_match = 0;
    SeekResult r{false, e_.size() + 1};
    bool done = false;
    for (size_t i = 0; i < e_.size() && !done; ++i) {
      const KeyEntry& x = e_[i];
      if (hidden(x.recno)) continue;
      if (Equals(x.key, v)) {
        found = true;
        last_match = i + 1;
        if (!last) {
          r = {true, i + 1};
          done = true;
        }
        continue;
      }
      if (desc_ ? HostLess(x.key, v) : HostGreater(x.key, v)) {
        if (last && found)
          r = {true, last_match};
        else if (!soft)
          r = {false, e_.size() + 1};
        else
          r = {false, i + 1};
        done = true;
      }
    }
    if (!done) r = last && found ? SeekResult{true, last_match} : SeekResult{false, e_.size() + 1};
    SetExact(saved);
    return r;
  }

  // CreateOrder: one sort by the order rule, the kind taken from the first
  // entry's key.
  void Sort(std::vector<KeyEntry> entries) {
    e_ = std::move(entries);
    if (e_.empty()) return;
    Usual kind = e_[0].key;
    std::sort(e_.begin(), e_.end(), [&](const KeyEntry& a, const KeyEntry& b) {
      Usual ka = Compared(a.key, kind), kb = Compared(b.key, kind);
      bool eq = ExactEquals(ka, kb);
      return desc_ ? (HostGreater(ka, kb) || (eq && a.recno > b.recno))
                   : (HostLess(ka, kb) || (eq && a.recno < b.recno));
    });
  }

  const std::vector<KeyEntry>& Entries() const { return e_; }
  size_t Count() const { return e_.size(); }

 private:
  static Usual View(const Usual& key, const Usual& v, KeyMatch m) {
    if (m == KeyMatch::kPrefix && key.IsString() && v.IsString())
      return Usual(key.AsString().substr(0, std::min(key.StringLength(), v.StringLength())));
    return key;
  }
  bool desc_;
  std::vector<KeyEntry> e_;
};

// The seek as a server composes it from the list's primitives.
template <class Hidden>
ModelList::SeekResult TreeSeek(const KeyList& list, const Usual& v, bool exact, bool soft, bool last, Hidden hidden) {
  const size_t n = list.Count();
  bool found = false;
  size_t last_match = 0;
  size_t p = list.NextSeekStop(1, v, exact);
  while (p <= n) {
    if (hidden(list.RecNoAt(p))) {
      p = list.NextSeekStop(p + 1, v, exact);
      continue;
    }
    if (list.TestForSeek(list.KeyAt(p), v, exact) == SeekTest::kMatch) {
      if (!last) return {true, p};
      found = true;
      size_t end = list.MatchRunEnd(p, v, exact);
      size_t q = end - 1;
      while (q > p && hidden(list.RecNoAt(q))) --q;
      last_match = q;
      p = list.NextSeekStop(end, v, exact);
      continue;
    }
    if (last && found) return {true, last_match};
    if (!soft) return {false, n + 1};
    return {false, p};
  }
  if (last && found) return {true, last_match};
  return {false, n + 1};
}

std::string Show(const Usual& u) {
  switch (u.Type()) {
    case UType::String: {
      std::string s = "\"";
      for (char c : u.AsString()) s += (static_cast<unsigned char>(c) < 32) ? '~' : c;
      return s + "\"";
    }
    case UType::Long: return std::to_string(u.AsLong());
    case UType::Float: return std::to_string(u.AsDouble());
    case UType::Date: return "D" + std::to_string(u.AsDate());
    case UType::Logic: return u.AsLogic() ? ".T." : ".F.";
    case UType::Symbol: return "#" + u.AsSymbol().Name();
    default: return TypeName(u.Type());
  }
}

::testing::AssertionResult SameEntries(const std::vector<KeyEntry>& got, const std::vector<KeyEntry>& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "count " << got.size() << " != " << want.size();
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i].recno != want[i].recno || got[i].key.Type() != want[i].key.Type() ||
        !ExactEquals(got[i].key, want[i].key))
      return ::testing::AssertionFailure() << "at " << i + 1 << ": {" << got[i].recno << ", " << Show(got[i].key)
                                           << "} != {" << want[i].recno << ", " << Show(want[i].key) << "}";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Sound(const KeyList& list) {
  std::string why;
  if (list.CheckInvariants(&why)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << why;
}

// Installs an error block that records the error and returns NIL, so that
// the raising code goes on; restores the previous block.
class ReturningErrorBlock {
 public:
  ReturningErrorBlock()
      : saved_(SetErrorBlock(MakeBlock([this](Args a) {
          ++raised;
          if (Object* o = a[0].AsObject()) last_gencode = static_cast<Error*>(o)->genCode.AsLong();
          return Usual();
        }))) {}
  ~ReturningErrorBlock() { SetErrorBlock(saved_); }
  int raised = 0;
  int last_gencode = 0;

 private:
  Usual saved_;
};

// The code of the host error that `body` raises through the default block,
// 0 when it raises none.
template <class F>
int RaisedGenCode(F&& body) {
  try {
    body();
  } catch (const HostError& e) {
    return e.GetError()->genCode.AsLong();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Random keys of one domain.

enum class Domain { kStrings, kLongStrings, kSharedHeads, kNumbers, kDates, kLogic, kSymbols };

class KeyGen {
 public:
  KeyGen(Domain d, uint32_t seed) : d_(d), rng_(seed) {}
  Usual Next() {
    switch (d_) {
      case Domain::kStrings: {
        // Few letters, blanks, a byte above and two below the blank: many
        // equal keys, prefixes and trailing-blank variants.
        static const char kAlphabet[] = {'A', 'B', ' ', '!', '\x01', '\0'};
        size_t len = rng_() % 5;
        std::string s;
        for (size_t i = 0; i < len; ++i) s += kAlphabet[rng_() % (i == 0 ? 3 : 6)];
        return Usual(std::string_view(s));
      }
      case Domain::kLongStrings: {
        // Heads of seven to nine bytes and short tails (with NUL bytes):
        // keys whose first eight bytes are the same but that differ after
        // them, prefixes of each other, and trailing-blank variants.
        static const char* kHeads[] = {"ABCDEFG", "ABCDEFGH", "ABCDEFGHI"};
        static const char kTail[] = {'A', ' ', '!', '\x01', '\0'};
        std::string s = kHeads[rng_() % 3];
        for (size_t len = rng_() % 4; len > 0; --len) s += kTail[rng_() % 5];
        return Usual(std::string_view(s));
      }
      case Domain::kSharedHeads: {
        // Heads that many keys share, as right-aligned numbers and codes
        // do, of four to seventeen bytes, and short tails (with NUL bytes):
        // keys whose first eight or sixteen bytes are the same but that
        // differ after them, and lengths on both sides of eight and sixteen.
        static const char* kHeads[] = {
            "    ", "CUST0000", "CUST00000", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ"};
        static const char kTail[] = {'1', '2', ' ', '!', '\x01', '\0'};
        std::string s = kHeads[rng_() % 6];
        for (size_t len = rng_() % 4; len > 0; --len) s += kTail[rng_() % 6];
        return Usual(std::string_view(s));
      }
      case Domain::kNumbers: {
        int v = static_cast<int>(rng_() % 7) - 3;
        switch (rng_() % 3) {
          case 0: return Usual(v);
          case 1: return Usual::Float(v, 10, 2);
          default: return Usual::Float(v + 0.5, 10, 1);
        }
      }
      case Domain::kDates: return Usual::Date(rng_() % 6 == 0 ? 0 : 2450000 + static_cast<int>(rng_() % 5));
      case Domain::kLogic: return Usual(rng_() % 2 == 0);
      case Domain::kSymbols: {
        static const char* kNames[] = {"ALPHA", "BETA", "GAMMA", "AL"};
        return Usual(Symbol(kNames[rng_() % 4]));
      }
    }
    return Usual();
  }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n); }

 private:
  Domain d_;
  std::mt19937 rng_;
};

struct RunCase {
  Domain domain;
  bool descending;
  uint32_t seed;
};

class KeyListModelTest : public ::testing::TestWithParam<RunCase> {};

// Random edits and queries against the model, compared after every step.
TEST_P(KeyListModelTest, MatchesTheArrayAlgorithm) {
  const RunCase rc = GetParam();
  KeyGen gen(rc.domain, rc.seed);
  KeyList list(rc.descending);
  ModelList model(rc.descending);
  uint32_t last_rec = 0;
  constexpr int kSteps = 3000;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    uint32_t op = gen.Below(100);
    // Grow to a few hundred records, then hover.
    if (last_rec > 600 && op < 45) op += 45;
    if (op < 35) {
      // Append a record; one in five is left out by a FOR condition.
      ++last_rec;
      if (gen.Below(5) != 0) {
        Usual key = gen.Next();
        model.Add(key, last_rec);
        ASSERT_TRUE(list.Insert(key, last_rec));
        ASSERT_EQ(list.PositionOf(last_rec), model.Find(last_rec));
      }
    } else if (op < 45) {
      // Insert a record at position p: later records move up.
      uint32_t p = 1 + gen.Below(last_rec + 1);
      ++last_rec;
      ASSERT_TRUE(list.ShiftRecordsFrom(p, +1));
      model.ShiftUp(p);
      if (gen.Below(5) != 0) {
        Usual key = gen.Next();
        model.Add(key, p);
        ASSERT_TRUE(list.Insert(key, p));
        ASSERT_EQ(list.PositionOf(p), model.Find(p));
      }
    } else if (op < 65) {
      // A field change: the record's entry goes and comes back with a new key.
      if (last_rec == 0) continue;
      uint32_t r = 1 + gen.Below(last_rec);
      ASSERT_EQ(list.Erase(r), model.Del(r));
      if (gen.Below(6) != 0) {
        Usual key = gen.Next();
        model.Add(key, r);
        ASSERT_TRUE(list.Insert(key, r));
        ASSERT_EQ(list.PositionOf(r), model.Find(r));
      }
    } else if (op < 75) {
      if (last_rec == 0) continue;
      uint32_t r = 1 + gen.Below(last_rec);
      ASSERT_EQ(list.Erase(r), model.Del(r));
    } else if (op < 97) {
      // Physical removal of record p: later records move down.
      if (last_rec == 0) continue;
      uint32_t p = 1 + gen.Below(last_rec);
      ASSERT_EQ(list.Erase(p), model.Del(p));
      ASSERT_TRUE(list.ShiftRecordsFrom(p + 1, -1));
      model.ShiftDown(p);
      --last_rec;
    } else {
      // Rebuild in bulk from the entries in a shuffled order.
      std::vector<KeyEntry> shuffled = model.Entries();
      std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(rc.seed + step));
      ASSERT_TRUE(list.Build(std::move(shuffled)));
    }

    // Queries, every step.
    const size_t n = model.Count();
    ASSERT_EQ(list.Count(), n);
    if (last_rec > 0) {
      uint32_t r = 1 + gen.Below(last_rec + 1);
      ASSERT_EQ(list.PositionOf(r), model.Find(r)) << "record " << r;
      const Usual* k = list.KeyOf(r);
      size_t mp = model.Find(r);
      ASSERT_EQ(k != nullptr, mp != 0);
      if (k) {
        ASSERT_TRUE(ExactEquals(*k, model.Entries()[mp - 1].key));
      }
    }
    if (n > 0) {
      size_t pos = 1 + gen.Below(static_cast<uint32_t>(n));
      ASSERT_EQ(list.RecNoAt(pos), model.Entries()[pos - 1].recno);
      ASSERT_TRUE(ExactEquals(list.KeyAt(pos), model.Entries()[pos - 1].key));
      // A cursor from there, a few steps one way and back.
      KeyList::Cursor c = list.At(pos);
      int steps = static_cast<int>(gen.Below(140));
      bool forward = gen.Below(2) == 0;
      size_t expect = pos;
      for (int i = 0; i < steps; ++i) {
        if (forward) {
          c.Next();
          if (expect <= n) ++expect;
        } else {
          c.Prev();
          if (expect > 0) --expect;
        }
        ASSERT_EQ(c.Position(), expect);
        ASSERT_EQ(c.Valid(), expect >= 1 && expect <= n);
        if (c.Valid()) {
          ASSERT_EQ(c.RecNo(), model.Entries()[expect - 1].recno);
        }
      }
      // The record numbers ahead of it, either way, are the model's.
      for (const int64_t direction : {int64_t{1}, int64_t{-1}}) {
        std::array<uint32_t, 5> ahead{};
        const size_t got = c.RecNosAhead(direction, ahead);
        size_t want = 0;
        for (size_t k = 1; c.Valid() && k <= ahead.size(); ++k, ++want) {
          const int64_t at = static_cast<int64_t>(expect) + direction * static_cast<int64_t>(k);
          if (at < 1 || at > static_cast<int64_t>(n)) break;
          ASSERT_EQ(ahead[k - 1], model.Entries()[static_cast<size_t>(at) - 1].recno) << direction << " " << k;
        }
        ASSERT_EQ(got, want) << direction;
      }
    }
    Usual v = gen.Next();
    for (KeyMatch m : {KeyMatch::kExact, KeyMatch::kPrefix}) {
      ASSERT_EQ(list.LowerBound(v, m), model.Lower(v, m)) << Show(v);
      ASSERT_EQ(list.UpperBound(v, m), model.Upper(v, m)) << Show(v);
    }
    uint32_t salt = gen.Below(1000);
    auto hidden = [salt](uint32_t r) { return (r * 2654435761u + salt) % 5 == 0; };
    auto none = [](uint32_t) { return false; };
    bool exact = gen.Below(2) == 0, soft = gen.Below(2) == 0, last = gen.Below(2) == 0;
    ASSERT_EQ(TreeSeek(list, v, exact, soft, last, hidden), model.Seek(v, exact, soft, last, hidden))
        << Show(v) << " exact " << exact << " soft " << soft << " last " << last;
    ASSERT_EQ(TreeSeek(list, v, exact, soft, last, none), model.Seek(v, exact, soft, last, none))
        << Show(v) << " exact " << exact << " soft " << soft << " last " << last;

    if (step % 50 == 0 || step == kSteps - 1) {
      ASSERT_TRUE(SameEntries(list.Entries(), model.Entries()));
      ASSERT_TRUE(Sound(list));
    }
  }
}

std::vector<RunCase> AllRuns() {
  std::vector<RunCase> runs;
  for (Domain d : {Domain::kStrings, Domain::kLongStrings, Domain::kSharedHeads, Domain::kNumbers, Domain::kDates,
                   Domain::kLogic, Domain::kSymbols})
    for (bool desc : {false, true})
      for (uint32_t seed : {1u, 7u, 2024u}) runs.push_back({d, desc, seed});
  return runs;
}

std::string RunName(const ::testing::TestParamInfo<RunCase>& info) {
  static const char* kNames[] = {"Strings", "LongStrings", "SharedHeads", "Numbers", "Dates", "Logic", "Symbols"};
  return std::string(kNames[static_cast<int>(info.param.domain)]) + (info.param.descending ? "Desc" : "Asc") + "Seed" +
         std::to_string(info.param.seed);
}

INSTANTIATE_TEST_SUITE_P(Random, KeyListModelTest, ::testing::ValuesIn(AllRuns()), RunName);

// Large bulk builds of entries in record order, as an order's creation
// gives them: short keys (whole in their prefixes), long keys sharing their
// first eight bytes, right-aligned numbers, keys sharing their first sixteen
// bytes, keys ending on either side of twelve bytes, runs of equal keys,
// random keys of varied length, and keys with NUL bytes; both directions.
TEST(KeyListTest, LargeBuildsInRecordOrderMatchTheModel) {
  struct Case {
    const char* what;
    std::function<std::string(std::mt19937&)> key;
  };
  const std::vector<Case> cases = {
      {"short keys", [](std::mt19937& rng) { return std::to_string(rng() % 5000); }},
      {"long keys with a common head",
       [](std::mt19937& rng) { return "COMMONHEAD" + std::to_string(rng() % 3000) + (rng() % 2 ? " " : ""); }},
      {"right-aligned numbers",
       [](std::mt19937& rng) {
         const std::string digits = std::to_string(rng() % 300000);
         return std::string(10 - digits.size(), ' ') + digits;
       }},
      {"keys with a common head of sixteen bytes",
       [](std::mt19937& rng) { return "ABCDEFGHIJKLMNOP" + std::to_string(rng() % 3000) + (rng() % 2 ? " " : ""); }},
      {"keys of 10 to 13 bytes sharing their first ten",
       [](std::mt19937& rng) { return "ABCDEFGHIJ" + std::string(rng() % 4, static_cast<char>('a' + rng() % 3)); }},
      {"equal keys", [](std::mt19937& rng) { return rng() % 2 ? std::string("SAME") : std::string(); }},
      {"random keys of varied length", [](std::mt19937& rng) { return std::to_string(rng()) + std::to_string(rng()); }},
      {"keys with NUL bytes",
       [](std::mt19937& rng) { return std::string(rng() % 3, '\0') + "K" + std::to_string(rng() % 50); }},
  };
  for (const Case& c : cases) {
    for (bool desc : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (desc ? ", descending" : ", ascending"));
      std::mt19937 rng(7);
      std::vector<KeyEntry> entries;
      for (uint32_t r = 1; r <= 40000; ++r) entries.push_back({Usual(c.key(rng)), r});
      ModelList model(desc);
      model.Sort(entries);
      KeyList list(desc);
      ASSERT_TRUE(list.Build(entries));
      ASSERT_TRUE(SameEntries(list.Entries(), model.Entries()));
      ASSERT_TRUE(Sound(list));
    }
  }
}

// A list deep enough for three levels of nodes, edited against the model.
TEST(KeyListTest, DeepListMatchesTheModel) {
  for (bool desc : {false, true}) {
    SCOPED_TRACE(desc ? "descending" : "ascending");
    std::mt19937 rng(desc ? 99 : 98);
    auto key = [&] {
      std::string s(6, 'A');
      for (char& c : s) c = static_cast<char>('A' + rng() % 3);
      return Usual(std::string_view(s));
    };
    constexpr uint32_t kRecords = 40000;
    std::vector<KeyEntry> entries;
    ModelList model(desc);
    for (uint32_t r = 1; r <= kRecords; ++r) entries.push_back({key(), r});
    model.Sort(entries);
    KeyList list(desc);
    ASSERT_TRUE(list.Build(entries));
    ASSERT_TRUE(SameEntries(list.Entries(), model.Entries()));
    ASSERT_TRUE(Sound(list));
    uint32_t last_rec = kRecords;
    for (int step = 0; step < 800; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      uint32_t r = 1 + rng() % last_rec;
      switch (rng() % 4) {
        case 0: {
          Usual k = key();
          ASSERT_EQ(list.Erase(r), model.Del(r));
          model.Add(k, r);
          ASSERT_TRUE(list.Insert(k, r));
          ASSERT_EQ(list.PositionOf(r), model.Find(r));
          break;
        }
        case 1: ASSERT_EQ(list.Erase(r), model.Del(r)); break;
        case 2: {
          ++last_rec;
          ASSERT_TRUE(list.ShiftRecordsFrom(r, +1));
          model.ShiftUp(r);
          Usual k = key();
          model.Add(k, r);
          ASSERT_TRUE(list.Insert(k, r));
          ASSERT_EQ(list.PositionOf(r), model.Find(r));
          break;
        }
        default:
          ASSERT_EQ(list.Erase(r), model.Del(r));
          ASSERT_TRUE(list.ShiftRecordsFrom(r + 1, -1));
          model.ShiftDown(r);
          --last_rec;
      }
      uint32_t q = 1 + rng() % last_rec;
      ASSERT_EQ(list.PositionOf(q), model.Find(q));
      Usual v = key();
      ASSERT_EQ(list.LowerBound(v), model.Lower(v, KeyMatch::kExact));
      Usual pre(v.AsString().substr(0, 1 + rng() % 3));
      ASSERT_EQ(list.UpperBound(pre, KeyMatch::kPrefix), model.Upper(pre, KeyMatch::kPrefix));
      size_t pos = 1 + rng() % model.Count();
      ASSERT_EQ(list.RecNoAt(pos), model.Entries()[pos - 1].recno);
      if (step % 100 == 0) {
        ASSERT_TRUE(Sound(list));
      }
    }
    ASSERT_TRUE(SameEntries(list.Entries(), model.Entries()));
    ASSERT_TRUE(Sound(list));
  }
}

// ---------------------------------------------------------------------------
// Edge cases

// The seek test read through a cursor decides from the stored key prefix
// where it can; it must answer what the test of the key itself answers.
TEST(KeyListTest, CursorSeekTestAgreesWithTheKeyTest) {
  uint64_t state = 7;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  };
  auto text = [&next] {
    static const char kAlphabet[] = {'A', 'B', ' ', '!', '\0', 'z'};
    // Half the texts share a head of eight bytes, as codes do.
    std::string s(next() % 13, 'A');
    for (char& c : s) c = kAlphabet[next() % sizeof kAlphabet];
    return next() % 2 == 0 ? "ABBA ABB" + s : s;
  };
  for (bool descending : {false, true}) {
    KeyList list(descending);
    for (uint32_t r = 1; r <= 300; ++r) list.Insert(Usual(text()), r);
    for (int probe = 0; probe < 200; ++probe) {
      std::string v = text();
      if (probe % 3 == 0) v += "  ";  // trailing blanks matter to the exact rule
      const Usual value(v);
      for (bool exact : {false, true}) {
        for (size_t p = 1; p <= list.Count(); ++p) {
          ASSERT_EQ(list.TestForSeek(list.At(p), value, exact), list.TestForSeek(list.KeyAt(p), value, exact))
              << "descending " << descending << " exact " << exact << " position " << p;
        }
      }
    }
  }
}

TEST(KeyListTest, EmptyList) {
  for (bool desc : {false, true}) {
    KeyList list(desc);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.PositionOf(1), 0u);
    EXPECT_EQ(list.KeyOf(1), nullptr);
    EXPECT_FALSE(list.Erase(1));
    EXPECT_EQ(list.LowerBound(Usual("A")), 1u);
    EXPECT_EQ(list.UpperBound(Usual("A"), KeyMatch::kPrefix), 1u);
    EXPECT_EQ(list.NextSeekStop(1, Usual("A"), true), 1u);
    EXPECT_EQ(list.MatchRunEnd(1, Usual("A"), false), 1u);
    EXPECT_FALSE(list.At(0).Valid());
    EXPECT_FALSE(list.First().Valid());
    KeyList::Cursor c = list.At(1);
    EXPECT_EQ(c.Position(), 1u);
    c.Next();
    c.Prev();
    EXPECT_FALSE(c.Valid());
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_TRUE(list.ShiftRecordsFrom(1, -1));
    EXPECT_EQ(RaisedGenCode([&] { list.KeyAt(1); }), EG_BOUND);
    EXPECT_EQ(RaisedGenCode([&] { list.RecNoAt(0); }), EG_BOUND);
    EXPECT_TRUE(list.Build({}));
    EXPECT_TRUE(Sound(list));
  }
}

// The latest insertion may be held aside; whatever is asked of it before
// the next change of the list answers as for an insertion made.
TEST(KeyListTest, TheLatestInsertionAnswersAsIfMade) {
  for (bool desc : {false, true}) {
    SCOPED_TRACE(desc ? "descending" : "ascending");
    KeyList list(desc);
    ModelList model(desc);
    for (uint32_t r = 1; r <= 300; ++r) {
      const Usual key(std::string(1, static_cast<char>('A' + r % 26)));
      ASSERT_TRUE(list.Insert(key, r));
      model.Add(key, r);
    }
    const Usual m("M");
    ASSERT_TRUE(list.Insert(m, 500));
    model.Add(m, 500);
    EXPECT_EQ(list.Count(), 301u);
    EXPECT_TRUE(list.Contains(500));
    ASSERT_NE(list.KeyOf(500), nullptr);
    EXPECT_TRUE(ExactEquals(*list.KeyOf(500), m));
    EXPECT_EQ(list.PositionOf(500), model.Find(500));
    EXPECT_FALSE(list.ReplaceEqualKey(500, Usual("N")));
    EXPECT_TRUE(list.ReplaceEqualKey(500, Usual("M")));
    EXPECT_EQ(RaisedGenCode([&] { list.Insert(Usual("Q"), 500); }), EG_ARG);
    Usual erased;
    EXPECT_TRUE(list.Erase(500, &erased));
    model.Del(500);
    EXPECT_TRUE(ExactEquals(erased, m));
    EXPECT_FALSE(list.Contains(500));
    EXPECT_EQ(list.PositionOf(500), 0u);
    EXPECT_FALSE(list.Erase(500));
    // A key that cannot be compared with those held is refused at once.
    EXPECT_EQ(RaisedGenCode([&] { list.Insert(Usual(5), 501); }), EG_ARG);
    ASSERT_TRUE(list.Insert(m, 502));
    model.Add(m, 502);
    ASSERT_TRUE(list.ShiftRecordsFrom(400, +1));
    model.ShiftUp(400);
    EXPECT_EQ(list.PositionOf(503), model.Find(503));
    EXPECT_TRUE(SameEntries(list.Entries(), model.Entries()));
    EXPECT_TRUE(Sound(list));
  }
}

TEST(KeyListTest, OneEntry) {
  KeyList list;
  EXPECT_TRUE(list.Insert(Usual("M"), 5));
  EXPECT_EQ(list.PositionOf(5), 1u);
  EXPECT_EQ(list.PositionOf(5), 1u);
  EXPECT_EQ(list.RecNoAt(1), 5u);
  EXPECT_EQ(list.LowerBound(Usual("A")), 1u);
  EXPECT_EQ(list.LowerBound(Usual("M")), 1u);
  EXPECT_EQ(list.UpperBound(Usual("M")), 2u);
  EXPECT_EQ(list.LowerBound(Usual("Z")), 2u);
  KeyList::Cursor c = list.First();
  ASSERT_TRUE(c.Valid());
  c.Next();
  EXPECT_FALSE(c.Valid());
  EXPECT_EQ(c.Position(), 2u);
  c.Prev();
  ASSERT_TRUE(c.Valid());
  EXPECT_EQ(c.RecNo(), 5u);
  c.Prev();
  EXPECT_EQ(c.Position(), 0u);
  c.Next();
  EXPECT_EQ(c.RecNo(), 5u);
  EXPECT_TRUE(list.Erase(5));
  EXPECT_TRUE(list.Empty());
  EXPECT_TRUE(Sound(list));
}

// Records 3, 1, 2 with one key run 1, 2, 3 ascending and 3, 2, 1
// descending, whether built in bulk or added one by one; so do many.
TEST(KeyListTest, EqualKeysRunByRecordNumber) {
  struct Case {
    bool desc;
    bool bulk;
    size_t n;
  } cases[] = {{false, false, 3},    {true, false, 3},    {false, true, 3},    {true, true, 3},
               {false, false, 1000}, {true, false, 1000}, {false, true, 1000}, {true, true, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + (c.desc ? " desc" : " asc") + (c.bulk ? " bulk" : " inserts"));
    std::vector<uint32_t> order(c.n);
    for (size_t i = 0; i < c.n; ++i) order[i] = static_cast<uint32_t>(i + 1);
    if (c.n == 3)
      order = {3, 1, 2};
    else
      std::shuffle(order.begin(), order.end(), std::mt19937(5));
    KeyList list(c.desc);
    if (c.bulk) {
      std::vector<KeyEntry> e;
      for (uint32_t r : order) e.push_back({Usual("SAME"), r});
      ASSERT_TRUE(list.Build(std::move(e)));
    } else {
      for (uint32_t r : order) list.Insert(Usual("SAME"), r);
    }
    ASSERT_TRUE(Sound(list));
    for (size_t pos = 1; pos <= c.n; ++pos) {
      uint32_t want = c.desc ? static_cast<uint32_t>(c.n + 1 - pos) : static_cast<uint32_t>(pos);
      ASSERT_EQ(list.RecNoAt(pos), want);
      ASSERT_EQ(list.PositionOf(want), pos);
    }
    EXPECT_EQ(list.LowerBound(Usual("SAME")), 1u);
    EXPECT_EQ(list.UpperBound(Usual("SAME")), c.n + 1);
    EXPECT_EQ(list.MatchRunEnd(1, Usual("SA"), false), c.n + 1);
  }
}

// LONG and FLOAT keys of one value are equal keys; LOGIC runs FALSE first;
// a record appended with FALSE lands ahead of every TRUE.
TEST(KeyListTest, KindsOrderAsTheHost) {
  KeyList nums;
  nums.Insert(Usual::Float(2.0, 10, 2), 1);
  nums.Insert(Usual(2), 2);
  nums.Insert(Usual(1), 3);
  nums.Insert(Usual::Float(1.5, 10, 1), 4);
  std::vector<uint32_t> got;
  for (const KeyEntry& e : nums.Entries()) got.push_back(e.recno);
  EXPECT_EQ(got, (std::vector<uint32_t>{3, 4, 1, 2}));
  EXPECT_EQ(nums.UpperBound(Usual(2)) - nums.LowerBound(Usual::Float(2.0, 5, 1)), 2u);

  KeyList logic;
  for (uint32_t r = 1; r <= 4; ++r) logic.Insert(Usual(true), r);
  EXPECT_TRUE(logic.Insert(Usual(false), 5));
  EXPECT_EQ(logic.PositionOf(5), 1u);
  EXPECT_EQ(logic.RecNoAt(1), 5u);

  KeyList dates(true);
  dates.Insert(Usual::Date(0), 1);
  dates.Insert(Usual::Date(2450001), 2);
  dates.Insert(Usual::Date(2450000), 3);
  EXPECT_EQ(dates.RecNoAt(1), 2u);
  EXPECT_EQ(dates.RecNoAt(3), 1u);

  // A NaN has no place among numbers; it goes first and the order holds.
  KeyList odd;
  const double values[] = {2, std::nan(""), 1, std::nan(""), 3};
  for (uint32_t r = 1; r <= 5; ++r) odd.Insert(Usual(values[r - 1]), r);
  EXPECT_TRUE(Sound(odd));
  EXPECT_EQ(odd.RecNoAt(1), 2u);
  EXPECT_EQ(odd.RecNoAt(3), 3u);

  KeyList syms;
  syms.Insert(Usual(Symbol("beta")), 1);
  syms.Insert(Usual(Symbol("ALPHA")), 2);
  EXPECT_EQ(syms.RecNoAt(1), 2u);
  EXPECT_EQ(syms.LowerBound(Usual(Symbol("BETA"))), 2u);
}

// Sizes around the node capacities, filled one by one and in bulk, then
// emptied again; every structural invariant holds at every size.
TEST(KeyListTest, NodeBoundaries) {
  for (size_t n : {63u, 64u, 65u, 127u, 128u, 129u, 1024u, 4095u, 4096u, 4097u, 8300u}) {
    for (bool bulk : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (bulk ? " bulk" : " inserts"));
      KeyList list;
      std::vector<KeyEntry> e;
      for (size_t i = 0; i < n; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "K%06zu", (i * 7919) % n);
        e.push_back({Usual(buf), static_cast<uint32_t>(i + 1)});
      }
      if (bulk) {
        ASSERT_TRUE(list.Build(e));
      } else {
        for (const KeyEntry& x : e) {
          list.Insert(x.key, x.recno);
          if (list.Count() % 61 == 0 || list.Count() + 2 >= n) {
            ASSERT_TRUE(Sound(list)) << list.Count();
          }
        }
      }
      ASSERT_EQ(list.Count(), n);
      ASSERT_TRUE(Sound(list));
      for (size_t pos = 1; pos <= n; pos += 1 + pos / 3) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "K%06zu", pos - 1);
        ASSERT_TRUE(ExactEquals(list.KeyAt(pos), Usual(buf)));
        ASSERT_EQ(list.LowerBound(Usual(buf)), pos);
        ASSERT_EQ(list.PositionOf(list.RecNoAt(pos)), pos);
      }
      // Empty it from the middle outwards.
      std::vector<uint32_t> recs;
      for (size_t i = 0; i < n; ++i) recs.push_back(static_cast<uint32_t>(i + 1));
      std::shuffle(recs.begin(), recs.end(), std::mt19937(static_cast<uint32_t>(n)));
      for (uint32_t r : recs) {
        ASSERT_TRUE(list.Erase(r));
        if (list.Count() % 53 == 0 || list.Count() < 70) {
          ASSERT_TRUE(Sound(list)) << list.Count();
        }
      }
      EXPECT_TRUE(list.Empty());
      EXPECT_FALSE(list.First().Valid());
    }
  }
}

// Keys that arrive in sequence past either end of the list fill its leaves
// as densely as a bulk build does (a split in half would leave every leaf
// behind half empty), and the list stays sound while it grows and while it
// is emptied again from the far end.
TEST(KeyListTest, KeysInSequenceFillTheLeaves) {
  constexpr uint32_t kCount = 20000;
  struct Case {
    bool descending;
    bool rising;  // keys rise with the record number
  };
  for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(std::string(c.descending ? "descending" : "ascending") + (c.rising ? ", rising" : ", falling"));
    KeyList grown(c.descending);
    std::vector<KeyEntry> entries;
    for (uint32_t r = 1; r <= kCount; ++r) {
      const Usual key(static_cast<int>(c.rising ? r : kCount - r));
      ASSERT_TRUE(grown.Insert(key, r));
      // Each key lands at one end: past the last entry or before the first.
      ASSERT_EQ(grown.PositionOf(r), c.rising != c.descending ? r : 1u) << r;
      entries.push_back({key, r});
      if (r % 997 == 0) {
        ASSERT_TRUE(Sound(grown)) << r;
      }
    }
    KeyList built(c.descending);
    ASSERT_TRUE(built.Build(entries));
    EXPECT_LT(grown.MemoryUsage(), built.MemoryUsage() * 11 / 10);
    for (size_t pos = 1; pos <= kCount; pos += 333) ASSERT_EQ(grown.RecNoAt(pos), built.RecNoAt(pos));
    for (uint32_t r = kCount; r >= 1; --r) {
      ASSERT_TRUE(grown.Erase(r));
      if (r % 1009 == 0) {
        ASSERT_TRUE(Sound(grown)) << r;
      }
    }
    EXPECT_TRUE(grown.Empty());
  }
}

// Inserting a record at position 2 of five moves the later numbers up, each
// entry keeping its key; removing it moves them back down.
TEST(KeyListTest, RenumberingKeepsEachRecordsKey) {
  for (bool desc : {false, true}) {
    KeyList list(desc);
    const char* keys[] = {"E", "C", "A", "D", "B"};
    for (uint32_t r = 1; r <= 5; ++r) list.Insert(Usual(keys[r - 1]), r);
    ASSERT_TRUE(list.ShiftRecordsFrom(2, +1));
    list.Insert(Usual("BB"), 2);
    const char* want[] = {"E", "BB", "C", "A", "D", "B"};
    for (uint32_t r = 1; r <= 6; ++r) ASSERT_TRUE(ExactEquals(*list.KeyOf(r), Usual(want[r - 1]))) << r;
    ASSERT_TRUE(list.Erase(2));
    ASSERT_TRUE(list.ShiftRecordsFrom(3, -1));
    for (uint32_t r = 1; r <= 5; ++r) ASSERT_TRUE(ExactEquals(*list.KeyOf(r), Usual(keys[r - 1]))) << r;
    EXPECT_FALSE(list.Contains(6));
    EXPECT_TRUE(Sound(list));
  }
}

TEST(KeyListTest, BadInputRaisesAndChangesNothing) {
  KeyList list;
  list.Insert(Usual("A"), 1);
  list.Insert(Usual("B"), 3);
  const std::vector<KeyEntry> duplicate = {{Usual("X"), 7}, {Usual("Y"), 7}};
  const std::vector<KeyEntry> record0 = {{Usual("X"), 0}};
  const std::vector<KeyEntry> mixed = {{Usual("X"), 1}, {Usual(1), 2}};
  struct Case {
    const char* what;
    std::function<void()> body;
    int gencode;
  } cases[] = {
      {"record 0", [&] { list.Insert(Usual("C"), 0); }, EG_ARG},
      {"record too large", [&] { list.Insert(Usual("C"), KeyList::kMaxRecNo + 1u); }, EG_ARG},
      {"duplicate record", [&] { list.Insert(Usual("C"), 3); }, EG_ARG},
      {"number among strings", [&] { list.Insert(Usual(5), 4); }, EG_ARG},
      {"object key", [&] { list.Insert(Usual::NullObject(), 4); }, EG_ARG},
      {"renumbering collides", [&] { list.ShiftRecordsFrom(3, -2); }, EG_ARG},
      {"renumbering below 1", [&] { list.ShiftRecordsFrom(1, -1); }, EG_ARG},
      {"renumbering overflows", [&] { list.ShiftRecordsFrom(2, KeyList::kMaxRecNo); }, EG_ARG},
      {"duplicate in a build", [&] { list.Build(duplicate); }, EG_ARG},
      {"record 0 in a build", [&] { list.Build(record0); }, EG_ARG},
      {"mixed kinds in a build", [&] { list.Build(mixed); }, EG_ARG},
      {"seek of a number", [&] { list.NextSeekStop(1, Usual(1), false); }, EG_ARG},
      {"position out of range", [&] { list.RecNoAt(3); }, EG_BOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RaisedGenCode(c.body), c.gencode);
    ASSERT_TRUE(SameEntries(list.Entries(), {{Usual("A"), 1}, {Usual("B"), 3}}));
    ASSERT_TRUE(Sound(list));
  }
}

// When the error block returns, a refused change reports failure and keeps
// the list; incomparable keys are ordered by kind and the list stays sound.
TEST(KeyListTest, ReturningErrorBlockGoesOn) {
  ReturningErrorBlock block;
  KeyList list;
  list.Insert(Usual("A"), 1);
  EXPECT_FALSE(list.Insert(Usual("B"), 1));
  EXPECT_EQ(block.last_gencode, EG_ARG);
  EXPECT_FALSE(list.Build({{Usual("X"), 2}, {Usual("Y"), 2}}));
  EXPECT_FALSE(list.ShiftRecordsFrom(1, -1));
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.RecNoAt(9), 0u);
  EXPECT_TRUE(list.KeyAt(9).IsNil());
  EXPECT_EQ(block.last_gencode, EG_BOUND);

  int before = block.raised;
  EXPECT_TRUE(list.Insert(Usual(7), 2));
  EXPECT_TRUE(list.Insert(Usual(true), 3));
  EXPECT_TRUE(list.Insert(Usual("C"), 4));
  EXPECT_GT(block.raised, before);
  EXPECT_EQ(list.Count(), 4u);
  EXPECT_TRUE(Sound(list));
  // Ordered by kind: the number, then the strings, then the logical.
  std::vector<uint32_t> got;
  for (const KeyEntry& e : list.Entries()) got.push_back(e.recno);
  EXPECT_EQ(got, (std::vector<uint32_t>{2, 1, 4, 3}));
}

// Seeks under both settings of SetExact, with prefixes and trailing blanks,
// in both directions, against the scan itself.
TEST(KeyListTest, SeekPrimitivesFollowTheScan) {
  const char* keys[] = {"AB", "AB ", "AB  ", "ABC", "AB X", "AB\x01", "AA", "AC", "A", "", "  ", "B"};
  struct Case {
    const char* value;
    bool exact;
  } cases[] = {{"AB", false}, {"AB", true}, {"AB ", true},  {"AB  ", true}, {"AB   ", true}, {"A", false},
               {"", false},   {"", true},   {"ABD", false}, {"Z", true},    {"0", false},    {" ", true}};
  for (bool desc : {false, true}) {
    KeyList list(desc);
    ModelList model(desc);
    uint32_t r = 0;
    for (int copy = 0; copy < 3; ++copy)
      for (const char* k : keys) {
        ++r;
        list.Insert(Usual(k), r);
        model.Add(Usual(k), r);
      }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("value \"") + c.value + "\" exact " + std::to_string(c.exact) +
                   (desc ? " desc" : " asc"));
      Usual v(c.value);
      for (bool soft : {false, true})
        for (bool last : {false, true})
          for (uint32_t mod : {0u, 2u, 3u}) {
            auto hidden = [mod](uint32_t rec) { return mod != 0 && rec % mod == 0; };
            EXPECT_EQ(TreeSeek(list, v, c.exact, soft, last, hidden), model.Seek(v, c.exact, soft, last, hidden))
                << "soft " << soft << " last " << last << " hidden mod " << mod;
          }
      // Everything before the first stop is a pass.
      size_t stop = list.NextSeekStop(1, v, c.exact);
      for (size_t p = 1; p < stop; ++p) EXPECT_EQ(list.TestForSeek(list.KeyAt(p), v, c.exact), SeekTest::kPass);
      if (stop <= list.Count()) {
        EXPECT_NE(list.TestForSeek(list.KeyAt(stop), v, c.exact), SeekTest::kPass);
      }
    }
  }
}

// Two-letter prefix seek in an order of names finds the first and the last
// name beginning with those letters.
TEST(KeyListTest, PrefixRunOfNames) {
  const char* names[] = {"MILLER", "MEYER", "MAIER", "MILLS", "MOORE", "MILNE", "ADAMS", "ZORN"};
  KeyList list;
  uint32_t r = 0;
  for (const char* n : names) list.Insert(Usual(n), ++r);
  size_t first = list.NextSeekStop(1, Usual("MI"), false);
  size_t end = list.MatchRunEnd(first, Usual("MI"), false);
  EXPECT_TRUE(ExactEquals(list.KeyAt(first), Usual("MILLER")));
  EXPECT_TRUE(ExactEquals(list.KeyAt(end - 1), Usual("MILNE")));
  EXPECT_EQ(end - first, 3u);
  EXPECT_EQ(list.LowerBound(Usual("MI"), KeyMatch::kPrefix), first);
  EXPECT_EQ(list.UpperBound(Usual("MI"), KeyMatch::kPrefix), end);
  // Past every key: the stop is the phantom position.
  EXPECT_EQ(list.NextSeekStop(1, Usual("ZZ"), false), list.Count() + 1);
}

// Record numbers far apart cost little and renumber like dense ones.
TEST(KeyListTest, SparseRecordNumbers) {
  for (bool desc : {false, true}) {
    KeyList list(desc);
    const uint32_t recs[] = {5, 70000, 3000000, 9000000};
    const char* keys[] = {"D", "B", "A", "C"};
    for (int i = 0; i < 4; ++i) list.Insert(Usual(keys[i]), recs[i]);
    EXPECT_LT(list.MemoryUsage(), size_t{1} << 20);
    ASSERT_TRUE(list.ShiftRecordsFrom(70000, +1));
    EXPECT_TRUE(ExactEquals(*list.KeyOf(70001), Usual("B")));
    EXPECT_TRUE(ExactEquals(*list.KeyOf(9000001), Usual("C")));
    EXPECT_FALSE(list.Contains(70000));
    ASSERT_TRUE(list.Erase(3000001));
    ASSERT_TRUE(list.ShiftRecordsFrom(3000002, -1));
    EXPECT_TRUE(ExactEquals(*list.KeyOf(9000000), Usual("C")));
    EXPECT_EQ(list.PositionOf(5), desc ? 1u : 3u);
    EXPECT_TRUE(Sound(list));
  }
}

// Bulk-built lists stay within a bound of structure bytes per entry: the
// key, the record number, the key's two words and the record map's name of
// the leaf (40 bytes), and the room of leaves filled evenly.
TEST(KeyListTest, MemoryPerEntryIsBounded) {
  KeyList list;
  std::vector<KeyEntry> e;
  for (uint32_t r = 1; r <= 20000; ++r) e.push_back({Usual(std::to_string(r * 7u)), r});
  ASSERT_TRUE(list.Build(std::move(e)));
  EXPECT_LE(list.MemoryUsage(), 48u * list.Count());
  EXPECT_GE(list.MemoryUsage(), 20u * list.Count());  // at least key and record number
}

TEST(KeyListTest, ClearEmptiesAndKeepsDirection) {
  KeyList list(true);
  for (uint32_t r = 1; r <= 300; ++r) list.Insert(Usual(static_cast<int>(r % 7)), r);
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_FALSE(list.Contains(1));
  EXPECT_TRUE(Sound(list));
  list.Insert(Usual(1), 1);
  list.Insert(Usual(2), 2);
  EXPECT_EQ(list.RecNoAt(1), 2u);
}

// A cursor reads the keys as it steps, across leaves, both ways.
TEST(KeyListTest, CursorReadsKeysAcrossLeaves) {
  KeyList list;
  for (uint32_t r = 1; r <= 500; ++r) list.Insert(Usual(static_cast<int>(1000 - r)), r);
  int expect = 500;
  size_t seen = 0;
  for (KeyList::Cursor c = list.First(); c.Valid(); c.Next(), ++expect, ++seen) {
    ASSERT_EQ(c.Key().AsLong(), expect);
    ASSERT_EQ(c.RecNo(), static_cast<uint32_t>(1000 - expect));
  }
  EXPECT_EQ(seen, 500u);
  KeyList::Cursor c = list.At(list.Count() + 1);
  c.Prev();
  EXPECT_EQ(c.Key().AsLong(), 999);
  for (size_t i = 0; i < 499; ++i) c.Prev();
  EXPECT_EQ(c.Key().AsLong(), 500);
  c.Prev();
  EXPECT_FALSE(c.Valid());
  EXPECT_EQ(c.Position(), 0u);
}

// Object keys cannot be ordered: each comparison raises; with a returning
// error block they are kept apart by identity.
TEST(KeyListTest, ObjectKeysRaiseAndStaySound) {
  Usual a(NewArray(1)), b(NewArray(1)), c(NewArray(1));
  KeyList list;
  list.Insert(a, 1);
  EXPECT_EQ(RaisedGenCode([&] { list.Insert(b, 2); }), EG_ARG);
  EXPECT_EQ(list.Count(), 1u);
  ReturningErrorBlock block;
  list.Insert(b, 2);
  list.Insert(c, 3);
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_TRUE(Sound(list));
  EXPECT_GE(block.raised, 2);
  for (uint32_t r = 1; r <= 3; ++r) EXPECT_EQ(list.RecNoAt(list.PositionOf(r)), r);
}

TEST(KeyListTest, MovedListIsEmptyAndUsable) {
  KeyList a;
  a.Insert(Usual("A"), 1);
  KeyList b(std::move(a));
  EXPECT_EQ(b.Count(), 1u);
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_TRUE(a.Insert(Usual("B"), 1));
  EXPECT_EQ(a.PositionOf(1), 1u);
  EXPECT_TRUE(Sound(a));
  a = std::move(b);
  EXPECT_EQ(a.PositionOf(1), 1u);
  EXPECT_TRUE(ExactEquals(a.KeyAt(1), Usual("A")));
  EXPECT_TRUE(Sound(a));
}

// Keys share their strings: the list keeps a reference, not a copy.
TEST(KeyListTest, KeysShareTheirStrings) {
  Usual key("shared key text");
  KeyList list;
  list.Insert(key, 1);
  EXPECT_EQ(list.KeyOf(1)->AsString().data(), key.AsString().data());
}

}  // namespace
}  // namespace qds
