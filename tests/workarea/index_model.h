// A model of an order beside an IndexOrder under test: random changes go to
// both, and every read of the order is checked against the model.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/runtime/error.h"
#include "host/workarea/index_order.h"
#include "host/workarea/storage_error.h"
#include "tests/scratch_dir.h"
#include <sys/wait.h>

namespace qds::testing {

// A fresh path for the running test in this process's scratch folder (any
// file there is removed; the folder goes when the process ends), so that
// test programs run side by side never share a file.
inline std::string ScratchPath(const std::string& name) {
  static const ScratchDir dir;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : test) {
    if (c == '/') c = '_';
  }
  std::string path = dir.File(test + "_" + name);
  std::remove(path.c_str());
  return path;
}

struct ModelEntry {
  std::string key;
  uint32_t recno;
};

// A prefix block probe: tie -1 before every key beginning with prefix, +1 after.
struct ModelProbe {
  std::string prefix;
  int tie;
};

struct ModelLess {
  using is_transparent = void;
  bool descending = false;
  int Dir(int c) const { return descending ? -c : c; }
  bool operator()(const ModelEntry& a, const ModelEntry& b) const {
    int c = Dir(a.key.compare(b.key));
    return c != 0 ? c < 0 : a.recno < b.recno;
  }
  bool operator()(const ModelEntry& a, const ModelProbe& p) const {
    int c = Dir(a.key.compare(0, p.prefix.size(), p.prefix));
    return c != 0 ? c < 0 : p.tie > 0;
  }
  bool operator()(const ModelProbe& p, const ModelEntry& a) const {
    int c = Dir(-a.key.compare(0, p.prefix.size(), p.prefix));
    return c != 0 ? c < 0 : p.tie < 0;
  }
};

class IndexModel {
 public:
  // Keys of `width` bytes from a few letters, so that prefixes and whole keys
  // repeat; `padChance` in 0..1 ends keys early with blanks.
  IndexModel(IndexOrder& order, uint32_t seed) : order_(&order), rng_(seed), set_(ModelLess{order.Spec().descending}) {}

  void Rebind(IndexOrder& order) {
    order_ = &order;
    cursor_ = IndexCursor{};
  }
  size_t Size() const { return set_.size(); }

  std::string RandomKey() {
    size_t width = order_->KeyLength();
    std::uniform_int_distribution<size_t> length(1, width);
    std::string key(length(rng_), ' ');
    for (char& c : key) c = "ABCD"[rng_() % 4];
    key.resize(width, ' ');
    return key;
  }

  void Insert(const std::string& key, uint32_t recno) {
    bool expected = true;
    if (order_->Spec().unique) {
      auto it = set_.lower_bound(ModelProbe{key, -1});
      expected = it == set_.end() || it->key != key;
    }
    expected = expected && set_.count(ModelEntry{key, recno}) == 0;
    ASSERT_EQ(order_->Insert(key, recno), expected) << "insert " << key << " " << recno;
    if (expected) set_.insert(ModelEntry{key, recno});
  }

  void EraseRandom() {
    if (set_.empty()) return;
    auto it = set_.lower_bound(ModelProbe{RandomKey().substr(0, rng_() % 3), -1});
    if (it == set_.end()) it = set_.begin();
    ModelEntry entry = *it;
    ASSERT_TRUE(order_->Delete(entry.key, entry.recno)) << "delete " << entry.key << " " << entry.recno;
    set_.erase(it);
    ASSERT_FALSE(order_->Delete(entry.key, entry.recno));
  }

  void SeekRandom() {
    std::string prefix = RandomKey().substr(0, rng_() % (order_->KeyLength() + 1));
    bool last = rng_() % 2 == 0;
    IndexCursor cursor;
    bool found = order_->Seek(cursor, prefix, last);
    const ModelEntry* expected = nullptr;
    if (last) {
      auto it = set_.lower_bound(ModelProbe{prefix, 1});
      if (it != set_.begin()) expected = &*std::prev(it);
    } else {
      auto it = set_.lower_bound(ModelProbe{prefix, -1});
      if (it != set_.end()) expected = &*it;
    }
    ASSERT_EQ(cursor.Valid(), expected != nullptr) << "seek '" << prefix << "' last " << last;
    if (expected == nullptr) return;
    ASSERT_EQ(cursor.Key(), expected->key) << "seek '" << prefix << "' last " << last;
    ASSERT_EQ(cursor.RecNo(), expected->recno);
    ASSERT_EQ(found, expected->key.compare(0, prefix.size(), prefix) == 0);
  }

  // Moves the long-lived cursor one entry on, across whatever changed since.
  void StepCursor() {
    const ModelEntry* expected = nullptr;
    if (cursor_.Valid()) {
      auto it = set_.upper_bound(ModelEntry{std::string(cursor_.Key()), cursor_.RecNo()});
      if (it != set_.end()) expected = &*it;
    } else if (!set_.empty()) {
      expected = &*set_.begin();
    }
    bool moved = order_->Next(cursor_);
    if (!moved) cursor_ = IndexCursor{};
    ASSERT_EQ(moved, expected != nullptr);
    if (expected == nullptr) return;
    ASSERT_EQ(cursor_.Key(), expected->key);
    ASSERT_EQ(cursor_.RecNo(), expected->recno);
  }

  void Step() {
    unsigned op = rng_() % 100;
    if (op < 55) {
      Insert(RandomKey(), 1 + static_cast<uint32_t>(rng_() % 200000));
    } else if (op < 75) {
      EraseRandom();
    } else if (op < 90) {
      SeekRandom();
    } else {
      StepCursor();
    }
  }

  // Both walks, the count, some key positions and the integrity walk.
  void CheckAll() {
    ASSERT_EQ(order_->KeyCount(), set_.size());
    IndexCursor cursor;
    auto it = set_.begin();
    uint64_t position = 1;
    for (bool ok = order_->First(cursor); ok; ok = order_->Next(cursor), ++it, ++position) {
      ASSERT_NE(it, set_.end());
      ASSERT_EQ(cursor.Key(), it->key);
      ASSERT_EQ(cursor.RecNo(), it->recno);
      if (position % 997 == 1) {
        ASSERT_EQ(order_->KeyPosition(cursor), position);
      }
    }
    ASSERT_EQ(it, set_.end());
    ASSERT_FALSE(order_->Next(cursor));
    auto back = set_.rbegin();
    for (bool ok = order_->Last(cursor); ok; ok = order_->Previous(cursor), ++back) {
      ASSERT_NE(back, set_.rend());
      ASSERT_EQ(cursor.Key(), back->key);
      ASSERT_EQ(cursor.RecNo(), back->recno);
    }
    ASSERT_EQ(back, set_.rend());
    std::vector<std::string> problems = order_->Verify();
    ASSERT_TRUE(problems.empty()) << problems.front();
  }

 private:
  IndexOrder* order_;
  std::mt19937 rng_;
  std::set<ModelEntry, ModelLess> set_;
  IndexCursor cursor_;
};

// Uses every read of a damaged order; answers whether the damage showed: as
// an EG_CORRUPTION error from some operation or a problem from Verify. Other
// errors fail the test; a crash or an endless walk would end it.
inline bool DamageShows(IndexOrder& order) {
  bool shown = false;
  auto attempt = [&](const std::function<void()>& use) {
    try {
      use();
    } catch (const StorageError& e) {
      EXPECT_EQ(e.genCode, EG_CORRUPTION) << e.what();
      shown = true;
    }
  };
  IndexCursor cursor;
  attempt([&] {
    for (bool ok = order.First(cursor); ok; ok = order.Next(cursor)) {
    }
  });
  attempt([&] {
    for (bool ok = order.Last(cursor); ok; ok = order.Previous(cursor)) {
    }
  });
  for (const char* key : {"", "1", "5", "9", "A"}) attempt([&] { order.Seek(cursor, key); });
  attempt([&] { order.KeyCount(); });
  attempt([&] { order.Height(); });
  attempt([&] {
    if (!order.Verify().empty()) shown = true;
  });
  attempt([&] { order.Insert(std::string(order.KeyLength(), '5'), 99999); });
  attempt([&] { order.Delete(std::string(order.KeyLength(), '5'), 99999); });
  return shown;
}

// Runs `work(1)` in a child process and `work(0)` here at the same time;
// answers whether both returned TRUE.
inline bool InTwoProcesses(const std::function<bool(int)>& work) {
  pid_t child = fork();
  if (child == 0) {
    bool ok = false;
    try {
      ok = work(1);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child process: %s\n", e.what());
    }
    _exit(ok ? 0 : 1);
  }
  bool mine = work(0);
  int status = 0;
  waitpid(child, &status, 0);
  return mine && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qds::testing
