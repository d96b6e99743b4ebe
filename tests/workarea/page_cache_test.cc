/*
 * Checks a cache of fixed-size file pages by counting its reads and writes and by comparing page
 * contents with the file. Each test makes a file of its own, fills pages through Allocate and
 * Write, and then forces eviction, flushing, dropping or an error. The counters tell whether a
 * page came from memory or from the file.
 */
#include "host/workarea/page_cache.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "host/runtime/error.h"
#include "host/workarea/storage_error.h"
#include "tests/workarea/index_model.h"

namespace qds {
namespace {

using testing::ScratchPath;

constexpr size_t kPage = 512;

// Answers 0 when nothing was thrown. An exception of another type passes through and fails the
// test.
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const StorageError& e) {
    return e.genCode;
  }
  return 0;
}

TEST(PageCacheTest, EvictionWritesChangedPagesBackWithinItsCapacity) {
  std::string path = ScratchPath("pages");
  {
    PageCache cache(path, PageCache::Mode::kCreate, kPage, 4 * kPage);
    for (int i = 0; i < 20; ++i) {
      uint64_t offset = cache.Allocate();
      EXPECT_EQ(offset, i * kPage);
      std::memset(cache.Write(offset), 'a' + i, kPage);
      EXPECT_LE(cache.Capacity(), 4u);
    }
    EXPECT_EQ(cache.Writes(), 16u);  // only what eviction pushed out so far
    cache.Flush();
    EXPECT_EQ(cache.Writes(), 20u);
  }
  PageCache cache(path, PageCache::Mode::kReadWrite, kPage, 4 * kPage);
  EXPECT_EQ(cache.FileSize(), 20 * kPage);
  for (int round = 0; round < 2; ++round) {
    // Page 0 ends in 'a' and page 19 in 't'. A round leaves pages 3 to 0 in the cache, and the
    // next starts at 19, so they are evicted before their turn comes.
    for (int i = 19; i >= 0; --i) EXPECT_EQ(cache.Read(i * kPage)[kPage - 1], 'a' + i);
  }
  EXPECT_EQ(cache.Reads(), 40u);  // 4 pages cannot hold 20: each round reads them all
  cache.Read(0);
  cache.Read(0);
  EXPECT_EQ(cache.Reads(), 40u);  // the most recent page stays
}

TEST(PageCacheTest, DropForgetsChangesThatWereNotWritten) {
  std::string path = ScratchPath("drop");
  PageCache cache(path, PageCache::Mode::kCreate, kPage, 8 * kPage);
  std::memset(cache.Write(cache.Allocate()), 'x', kPage);
  cache.Flush();
  std::memset(cache.Write(0), 'y', kPage);
  cache.Drop();
  EXPECT_EQ(cache.Read(0)[7], 'x');
  uint8_t raw;
  // Reads the file's own byte, which shows that 'y' was not written before it was dropped.
  cache.ReadRaw(3, &raw, 1);
  EXPECT_EQ(raw, 'x');
}

TEST(PageCacheTest, PagesOutsideTheFileAndForbiddenChangesAreErrors) {
  std::string path = ScratchPath("bounds");
  {
    PageCache cache(path, PageCache::Mode::kCreate, kPage, 8 * kPage);
    cache.Allocate();
    cache.Allocate();
    cache.Flush();
    // The file has two pages, so this offset is the first one past its end; the next two are
    // unaligned and far outside.
    EXPECT_EQ(ErrorOf([&] { cache.Read(2 * kPage); }), EG_CORRUPTION);
    EXPECT_EQ(ErrorOf([&] { cache.Read(100); }), EG_CORRUPTION);
    EXPECT_EQ(ErrorOf([&] { cache.Read(uint64_t{1} << 40); }), EG_CORRUPTION);
    uint8_t buffer[8];
    EXPECT_EQ(ErrorOf([&] { cache.ReadRaw(2 * kPage, buffer, 8); }), EG_CORRUPTION);
  }
  PageCache readOnly(path, PageCache::Mode::kReadOnly, kPage, 8 * kPage);
  EXPECT_EQ(ErrorOf([&] { readOnly.Write(0); }), EG_READONLY);
  EXPECT_EQ(ErrorOf([&] { readOnly.Allocate(); }), EG_READONLY);
  EXPECT_EQ(ErrorOf([&] { PageCache(path + ".missing", PageCache::Mode::kReadOnly, kPage, kPage); }), EG_OPEN);
  EXPECT_EQ(ErrorOf([&] { PageCache("/nonexistent/dir/file", PageCache::Mode::kCreate, kPage, kPage); }), EG_CREATE);
}

}  // namespace
}  // namespace qds
