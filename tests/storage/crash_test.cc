// A writer killed at any moment leaves every object whole: old or new content, never a
// mix, and nothing stray beside the objects.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "storage/local_storage.h"
#include "storage/test_support.h"

namespace pyra::storage {
namespace {

constexpr int kObjects = 4;
constexpr size_t kSize = 256 << 10;

// Content of write number i: its number, then one repeated byte.
std::string Content(uint64_t i) {
  std::string s = std::to_string(i) + ":";
  s.resize(kSize, static_cast<char>('a' + i % 26));
  return s;
}

bool Whole(const std::string& s) {
  size_t colon = s.find(':');
  if (s.size() != kSize || colon == std::string::npos) return false;
  return s == Content(std::stoull(s.substr(0, colon)));
}

[[noreturn]] void WriteForever(const std::string& base) {
  LocalStorage store(base);
  for (uint64_t i = 0;; ++i) {
    (void)store.PutObject("visits\\obj" + std::to_string(i % kObjects), Content(i));
  }
}

TEST(CrashTest, KilledWriterLeavesWholeObjectsOnly) {
  testing::TempDir dir;
  const std::string base = dir.path().string();
  LocalStorage store(base);
  ASSERT_TRUE(store.CreateBucket("visits").ok());
  // Every object exists before the first kill, however slow the writer is (a sanitizer
  // build): each kill then lands on a replacement of a whole object.
  for (uint64_t i = 0; i < kObjects; ++i) {
    ASSERT_TRUE(store.PutObject("visits\\obj" + std::to_string(i), Content(i)).ok());
  }
  std::mt19937 rng(5);
  for (int round = 0; round < 12; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) WriteForever(base);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 60));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    auto names = store.ListObjects("visits");
    ASSERT_TRUE(names.ok()) << names.message();
    for (const std::string& name : *names) {
      ASSERT_EQ(name.rfind("obj", 0), 0u) << "stray file " << name;
      auto bytes = store.GetObject("visits\\" + name);
      ASSERT_TRUE(bytes.ok());
      EXPECT_TRUE(Whole(*bytes)) << name << " is not whole after round " << round;
    }
    ASSERT_TRUE(store.RemoveStaleTemporaries().ok());
  }
  auto names = store.ListObjects("visits");
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names->size(), static_cast<size_t>(kObjects));
}

}  // namespace
}  // namespace pyra::storage
