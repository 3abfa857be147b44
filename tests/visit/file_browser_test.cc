/*
 * Tests OpenFileBrowser with ZUNO_PYRA_FILE_BROWSER naming the program to start. The fixture's
 * script writes its argument to a file that the test waits for, so a launch is proved by the
 * folder that reached the program. Further cases cover settings under which nothing starts, and
 * tell those that count as success from those that are errors.
 */
#include "visit/file_browser.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "storage/local_storage.h"
#include "storage/test_support.h"

namespace pyra::visit {
namespace {

namespace fs = std::filesystem;
using pyra::testing::ReadAll;
using pyra::testing::ScopedEnv;
using pyra::testing::TempDir;
using pyra::testing::WriteAll;

// Stands for a provider other than local storage, for which a missing program must not be an
// error.
class ObjectStore final : public storage::Provider {
 public:
  Status CreateBucket(std::string_view) override { return Status(); }
  Status DeleteObject(std::string_view) override { return Status(); }
  std::string GetName() const override { return "s3"; }
  Result<std::string> GetObject(std::string_view) override { return Error("none"); }
  Result<std::vector<std::string>> ListObjects(std::string_view) override {
    return std::vector<std::string>{};
  }
  Status PutObject(std::string_view, std::string_view) override { return Status(); }
};

class OpenFileBrowserTest : public ::testing::Test {
 protected:
  OpenFileBrowserTest() : local_((tmp_.path() / "base").string()) {}

  // A stand-in browser that records the folder it was given.
  std::string Recorder() {
    fs::path script = tmp_.path() / "browser";
    fs::path record = tmp_.path() / "opened";
    // The script writes a .part file and renames it, so the waiting test never reads a
    // half-written record.
    WriteAll(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".part' && mv '" +
                         record.string() + ".part' '" + record.string() + "'\n");
    ::chmod(script.c_str(), 0700);
    return script.string();
  }

  // Must stay before local_: members are built in this order, and local_ takes its path from tmp_.
  TempDir tmp_;
  storage::LocalStorage local_;
};

TEST_F(OpenFileBrowserTest, StartsChosenProgramDetached) {
  ScopedEnv browser("ZUNO_PYRA_FILE_BROWSER", Recorder());
  Status s = OpenFileBrowser(local_, "support");
  ASSERT_TRUE(s.ok()) << s.message();

  // No child of ours is left to reap: the program runs on its own.
  errno = 0;
  // ECHILD means there is no child at all, running or dead; a return of 0 would mean one is still
  // running.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  fs::path record = tmp_.path() / "opened";
  // Waits at most 1000 times 10 ms, about 10 seconds, since the detached program runs at its own
  // pace.
  for (int i = 0; i < 1000 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadAll(record), (tmp_.path() / "base" / "support").string());
}

TEST_F(OpenFileBrowserTest, WhenNothingStarts) {
  {
    // Disabled.
    ScopedEnv browser("ZUNO_PYRA_FILE_BROWSER", "");
    EXPECT_TRUE(OpenFileBrowser(local_, "support").ok());
  }
  {
    // The usual opener is not installed: not a failure.
    ScopedEnv browser("ZUNO_PYRA_FILE_BROWSER", std::nullopt);
    ScopedEnv path("PATH", tmp_.str());
    EXPECT_TRUE(OpenFileBrowser(local_, "support").ok());
  }
  {
    // A chosen program that is missing is a failure of the local provider only.
    ScopedEnv browser("ZUNO_PYRA_FILE_BROWSER", (tmp_.path() / "missing").string());
    EXPECT_FALSE(OpenFileBrowser(local_, "support").ok());
    ObjectStore store;
    EXPECT_TRUE(OpenFileBrowser(store, "support").ok());
  }
  {
    // A working program is set, so the failure comes from the folder name alone.
    ScopedEnv browser("ZUNO_PYRA_FILE_BROWSER", Recorder());
    EXPECT_FALSE(OpenFileBrowser(local_, "..\\..").ok());
  }
}

}  // namespace
}  // namespace pyra::visit
