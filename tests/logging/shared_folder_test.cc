// The log files of processes that share one logging folder (two services on one data
// folder), and a log that cannot be written.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "logging/log.h"
#include "logging/log_fixture.h"

namespace pyra::logging {
namespace {

namespace fs = std::filesystem;
using pyra::testing::ReadAll;

// Processes writing at once cross many roll-overs (each file takes some 360 of these
// entries); no entry is lost or written twice, and every file but the newest is full.
TEST_F(LocalLogTest, ProcessesSharingTheFolderLoseNoEntryAtARollOver) {
  constexpr int kProcesses = 3;
  constexpr int kEntries = 900;
  const std::string padding(2000, 'x');
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      int failed = 0;
      for (int n = 0; n < kEntries; ++n) {
        // One day for all: every roll-over starts a file with a sequence number.
        if (!WriteEntry("2025-07-25T08:00:00Z", "f", fmt::format("{}-{} {}", p, n, padding), "info")
                 .ok()) {
          ++failed;
        }
      }
      std::_Exit(failed == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }

  std::map<std::string, int> seen;
  const std::vector<std::string> files = Files();
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string text = ReadAll(Folder() / files[i]);
    if (i + 1 < files.size()) {
      EXPECT_GT(text.size(), size_t(kMaxLogFileSize)) << files[i];
    }
    for (const std::string& line : Split(text, '\n')) {
      auto json = encryption::decrypt(line, kTestKey);
      ASSERT_TRUE(json.ok()) << files[i];
      auto entry = json::Read<LogStruct>(*json);
      ASSERT_TRUE(entry.ok()) << files[i];
      ++seen[entry->Message.substr(0, entry->Message.find(' '))];
    }
  }
  EXPECT_GE(files.size(), 5u);
  for (int p = 0; p < kProcesses; ++p) {
    for (int n = 0; n < kEntries; ++n) {
      const std::string id = fmt::format("{}-{}", p, n);
      EXPECT_EQ(seen[id], 1) << id;
    }
  }
  EXPECT_EQ(seen.size(), size_t(kProcesses * kEntries));
}

// A full disk (a small file system of its own in a mount namespace of this test process):
// every failed entry is the error of its write, and standard error names the log file on the
// host and the cause, at most once a second, then with the count of those not told.
TEST_F(LocalLogTest, AFullDiskIsToldOnStandardErrorAtMostOnceASecond) {
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0)
      << "needs root (a mount namespace): " << std::strerror(errno);
  ASSERT_EQ(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  ASSERT_EQ(::mount("tmpfs", tmp_.str().c_str(), "tmpfs", 0, "size=16k,mode=0700"), 0)
      << std::strerror(errno);
  fs::create_directories(Folder());

  // A second after any failure told before (by an earlier test of this process).
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Fills the file system with entries until one fails.
  std::string message(300, 'm');
  int written = 0;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  int failed = 0;
  std::string first_error;
  for (int n = 0; n < 400; ++n) {
    Status s = WriteEntry("2025-07-25T08:00:00Z", "f", message, "info");
    if (s.ok()) {
      ++written;
    } else {
      if (first_error.empty()) first_error = s.message();
      ++failed;
    }
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(WriteEntry("2025-07-25T08:00:01Z", "f", message, "info").ok());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  ::umount(tmp_.str().c_str());

  EXPECT_GT(written, 0);
  ASSERT_GT(failed, 0);
  EXPECT_NE(first_error.find("No space left on device"), std::string::npos) << first_error;
  const std::vector<std::string> lines = Split(err.substr(0, err.size() - 1), '\n');
  const std::string file = (Folder() / "2025-07-25").string();
  ASSERT_GE(lines.size(), 2u) << err;
  EXPECT_LE(lines.size(), 2 + static_cast<size_t>(seconds.count())) << err;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("log entry not written to " + file + ": error writing log file ", 0), 0u)
        << line;
    EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
  }
  // The last line counts the failures the lines before it did not tell.
  EXPECT_NE(lines.back().find(fmt::format(" ({} more entries not written since the last such "
                                          "line)",
                                          failed - static_cast<int>(lines.size()) + 1)),
            std::string::npos)
      << lines.back();
}

}  // namespace
}  // namespace pyra::logging
