// The byte-bounded per-thread cache: entries that recur from report to report stay while
// one-off entries cycle through probation, and what it holds never outgrows its budget.
#include "render/core/thread_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pyra::render {
namespace {

// A cache of texts, a quarter of it probation, whose entries each count `bytes` for their
// value, counting what it makes.
struct counted {
  explicit counted(size_t budget) : cache(budget, 25) {}
  const std::string& Get(const std::string& key, size_t bytes = 0) {
    return cache.Get(
        key,
        [&] {
          ++made;
          return "value of " + key;
        },
        [&](const std::string&) { return bytes; });
  }
  ThreadCache<std::string> cache;
  int made = 0;
};

// An entry of a one-character key and no value costs this much.
constexpr size_t kSmallEntry = 1 + kCacheEntryBytes;

TEST(ThreadCacheTest, EntriesOfEarlierReportsOutliveOneOffOnes) {
  counted c(100 * kSmallEntry);  // probation holds 25 small entries
  BeginReport();
  for (const char* label : {"a", "b", "c", "x"}) c.Get(label);
  c.Get("x");  // set twice in one report, as a measured and then drawn text is: no recurrence
  BeginReport();
  for (const char* label : {"a", "b", "c"}) c.Get(label);
  EXPECT_EQ(c.made, 4);
  for (int i = 0; i < 1000; ++i) {
    const std::string key = "visit " + std::to_string(i);
    EXPECT_EQ(c.Get(key), "value of " + key);
  }
  EXPECT_EQ(c.made, 1004);
  for (const char* label : {"a", "b", "c"}) {
    EXPECT_EQ(c.Get(label), std::string("value of ") + label);
  }
  EXPECT_EQ(c.made, 1004);
  c.Get("x");
  EXPECT_EQ(c.made, 1005);
  EXPECT_LE(c.cache.Bytes(), c.cache.Budget());
}

TEST(ThreadCacheTest, ProbationDropsItsOldestEntryFirst) {
  counted c(100 * kSmallEntry);
  BeginReport();
  for (int i = 0; i < 24; ++i) c.Get(std::string(1, static_cast<char>('A' + i)));
  EXPECT_EQ(c.cache.Entries(), 24u);
  c.Get("Z!");  // one byte more than a small entry: "A" has to go, and only "A"
  EXPECT_EQ(c.cache.Entries(), 24u);
  const int made = c.made;
  c.Get("B");
  EXPECT_EQ(c.made, made);
  c.Get("A");
  EXPECT_EQ(c.made, made + 1);
}

TEST(ThreadCacheTest, TheProtectedSegmentsOldestGetASecondChanceInProbation) {
  counted c(100 * kSmallEntry);  // the protected segment holds 75 small entries
  for (int i = 0; i < 76; ++i) {
    const std::string key(1, static_cast<char>('0' + i));
    BeginReport();
    c.Get(key);
    BeginReport();
    c.Get(key);
  }
  EXPECT_EQ(c.made, 76);
  // "0" left the protected segment for probation's front; its next use finds it.
  c.Get("0");
  EXPECT_EQ(c.made, 76);
  EXPECT_LE(c.cache.Bytes(), c.cache.Budget());
}

TEST(ThreadCacheTest, AnEntryLargerThanProbationIsServedThenDropped) {
  counted c(100 * kSmallEntry);
  EXPECT_EQ(c.Get("big", 100 * kSmallEntry), "value of big");
  EXPECT_EQ(c.cache.Entries(), 1u);
  c.Get("small");
  EXPECT_EQ(c.cache.Entries(), 1u);
  EXPECT_LE(c.cache.Bytes(), c.cache.Budget());
}

TEST(ThreadCacheTest, EveryValueIsItsKeysAndTheBudgetHoldsUnderAnyMix) {
  std::mt19937 rng(34);
  counted c(160 * 1024);
  for (int i = 0; i < 200000; ++i) {
    if (i % 50 == 0) BeginReport();
    // A few keys recur often, most rarely.
    const int key = rng() % 4 == 0 ? static_cast<int>(rng() % 50) : static_cast<int>(rng() % 20000);
    const size_t bytes = static_cast<size_t>(key % 7) * 300;
    const std::string name = std::to_string(key);
    ASSERT_EQ(c.Get(name, bytes), "value of " + name);
    ASSERT_LE(c.cache.Bytes(), c.cache.Budget());
  }
  // The frequent keys are kept.
  const int made = c.made;
  BeginReport();
  for (int key = 0; key < 50; ++key) c.Get(std::to_string(key), static_cast<size_t>(key % 7) * 300);
  EXPECT_EQ(c.made, made);
}

}  // namespace
}  // namespace pyra::render
