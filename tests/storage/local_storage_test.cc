/*
 * Checks the local storage provider against real files in a scratch folder. The fixture points
 * ProgramData at that folder, Make builds a provider on it, and the tests then act through the
 * provider but judge the result mostly by reading names, contents and modes straight from the
 * disk. Paths go in with backslashes and come out as folders below Base(). The fault tests put a
 * FailingFileSystem between the provider and the disk, prepare an object without faults, arm one
 * operation and look at what the failed call left behind. One test forks a second process to stand
 * for another service on the same folder.
 */
#include "storage/local_storage.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/abort.h"
#include "storage/failing_file_system.h"
#include "storage/test_support.h"

namespace pyra::storage {
namespace {

namespace fs = std::filesystem;
using pyra::testing::FailingFileSystem;
using pyra::testing::ModeOf;
using pyra::testing::ReadAll;
using pyra::testing::ScopedEnv;
using pyra::testing::TempDir;
using pyra::testing::WriteAll;

// A program_data without a value means the variable is unset, which is a case apart from set but
// empty; both lead to the same relative folder.
struct BaseCase {
  std::optional<std::string> program_data;
  std::string want;
};

TEST(GetDirectoryTest, FromProgramData) {
  const BaseCase cases[] = {
      {std::nullopt, "quenmarot/zuno-pyra-local"},  // the leading "./" vanishes
      {"", "quenmarot/zuno-pyra-local"},
      {"/srv/data", "/srv/data/quenmarot/zuno-pyra-local"},
      {"/srv/data/", "/srv/data/quenmarot/zuno-pyra-local"},
      {"./rel", "rel/quenmarot/zuno-pyra-local"},
  };
  for (const BaseCase& c : cases) {
    // getDirectory takes no argument and learns the folder from the environment alone, so each
    // case sets the variable for its own pass.
    ScopedEnv env("ProgramData", c.program_data);
    EXPECT_EQ(getDirectory(), c.want) << c.program_data.value_or("(unset)");
  }
}

// Everything below the scratch folder, to show that a call touched nothing.
std::set<std::string> Tree(const fs::path& root) {
  // A set, because a directory is iterated in no fixed order: two trees are equal when they hold
  // the same relative names. It records names, not contents or modes.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

class LocalStorageTest : public ::testing::Test {
 protected:
  LocalStorageTest() : env_("ProgramData", tmp_.str()) {}

  // The file system must outlive the provider: the fault tests arm theirs after this call and
  // expect the provider to run into it. Output is captured because making the base folder prints a
  // line. Within this function fs is the parameter, not the namespace alias.
  std::unique_ptr<LocalStorage> Make(FileSystem& fs = PosixFileSystem()) {
    ::testing::internal::CaptureStdout();
    auto p = NewLocalStorageProvider(fs);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(p.ok()) << p.message();
    return std::move(*p);
  }

  // Put together here rather than asked of the provider, so that a provider writing to a wrong
  // folder is noticed.
  fs::path Base() const { return tmp_.path() / "quenmarot" / "zuno-pyra-local"; }

  // Declared before env_, which is initialised from it; members are built in this order and
  // destroyed in reverse, so the variable is dealt with before the folder goes.
  TempDir tmp_;
  ScopedEnv env_;
};

TEST_F(LocalStorageTest, ProviderMakesPrivateBaseFolderOnce) {
  ::testing::internal::CaptureStdout();
  auto first = NewLocalStorageProvider();
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(first.ok()) << first.message();
  // One line for the whole path, though two folders are made below the scratch folder.
  EXPECT_EQ(out, "Creating app data directory: " + Base().string() + "\n");
  EXPECT_EQ((*first)->GetName(), "local");
  EXPECT_EQ(ModeOf(Base()), 0700u);
  EXPECT_EQ(ModeOf(Base().parent_path()), 0700u);

  ::testing::internal::CaptureStdout();
  // The first provider is still alive here, so this also shows that a second can be made on the
  // same folder beside it.
  auto second = NewLocalStorageProvider();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(second.ok());
}

TEST_F(LocalStorageTest, CreateBucketAlwaysPrintsAndMakesParents) {
  auto store = Make();
  // The first round makes both folders and the second finds them there; the printed line and the
  // success are the same.
  for (int round = 0; round < 2; ++round) {
    ::testing::internal::CaptureStdout();
    Status s = store->CreateBucket("a\\b");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Creating folder: " + (Base() / "a" / "b").string() + "\n");
    EXPECT_TRUE(s.ok()) << s.message();
  }
  EXPECT_EQ(ModeOf(Base() / "a"), 0700u);
  EXPECT_EQ(ModeOf(Base() / "a" / "b"), 0700u);
}

TEST_F(LocalStorageTest, PutReplacesAndStaysPrivate) {
  auto store = Make();
  ASSERT_TRUE(store->PutObject("visits\\abc", "one").ok());
  EXPECT_EQ(ReadAll(Base() / "visits" / "abc"), "one");
  ASSERT_TRUE(store->PutObject("visits\\abc", "two").ok());
  EXPECT_EQ(ReadAll(Base() / "visits" / "abc"), "two");
  EXPECT_EQ(ModeOf(Base() / "visits"), 0700u);
  // Checked after the replacement, so the mode holds for the new content's file too, not just for
  // a first write.
  EXPECT_EQ(ModeOf(Base() / "visits" / "abc"), 0600u);

  // No separator: the file goes straight into the base folder.
  ASSERT_TRUE(store->PutObject("upload-id", "u").ok());
  EXPECT_EQ(ReadAll(Base() / "upload-id"), "u");

  auto got = store->GetObject("visits\\abc");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "two");
  // The temporaries' folder is never listed, nor is anything left in it.
  auto names = store->ListObjects("");
  ASSERT_TRUE(names.ok());
  // The base folder now holds the folders visits and .tmp besides this file, so the result also
  // shows that folders are not listed as objects.
  EXPECT_EQ(*names, std::vector<std::string>{"upload-id"});
  EXPECT_TRUE(fs::is_empty(Base() / ".tmp"));
}

TEST_F(LocalStorageTest, AppendCreatesThenAppends) {
  auto store = Make();
  ASSERT_TRUE(store->AppendObject("logging\\d", "a").ok());
  ASSERT_TRUE(store->AppendObject("logging\\d", "\nb").ok());
  EXPECT_EQ(ReadAll(Base() / "logging" / "d"), "a\nb");
  EXPECT_EQ(ModeOf(Base() / "logging" / "d"), 0600u);
  auto info = store->FileStats("logging\\d");
  ASSERT_TRUE(info.ok());
  // 1 byte from the first append and 2 from the second: the line break belongs to the caller's
  // text and the store adds no separator.
  EXPECT_EQ(info->size, 3);
}

TEST_F(LocalStorageTest, UnsafePathsAreRefusedBeforeAnythingIsTouched) {
  auto store = Make();
  ASSERT_TRUE(store->PutObject("visits\\abc", "x").ok());
  // Taken after a successful put, so visits and .tmp are already in it and anything that a refused
  // call adds or removes shows as a difference.
  const std::set<std::string> before = Tree(tmp_.path());
  // Both separators count, as do empty parts and dot parts. In the third entry one ".." undoes "a"
  // and the next would climb above the base folder. The last entry needs its explicit length,
  // since a plain literal would end at the zero byte and become the valid name "a".
  const std::string unsafe[] = {
      "..\\escape",
      "..\\..\\escape",
      "a\\..\\..\\escape",
      "a/../../escape",
      "..",
      ".",
      ".\\x",
      "a\\\\x",
      "\\x",
      "x\\",
      "/x",
      ".tmp\\x",
      std::string("a\0b", 3),
  };
  for (const std::string& path : unsafe) {
    SCOPED_TRACE(path);
    Status put = store->PutObject(path, "data");
    EXPECT_FALSE(put.ok());
    EXPECT_EQ(put.message().rfind("invalid object path", 0), 0u) << put.message();
    EXPECT_FALSE(store->AppendObject(path, "data").ok());
    EXPECT_FALSE(store->GetObject(path).ok());
    EXPECT_FALSE(store->FileStats(path).ok());
    EXPECT_FALSE(store->DeleteObject(path).ok());
    EXPECT_FALSE(store->ListObjects(path).ok());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(store->CreateBucket(path).ok());
    // A valid path makes CreateBucket print its line on each call, so silence shows that the
    // refusal comes before the printing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
  // Kept out of the table because an empty path is valid for ListObjects, where it means the base
  // folder; a put needs a file name.
  EXPECT_FALSE(store->PutObject("", "data").ok());
  EXPECT_EQ(Tree(tmp_.path()), before);
}

TEST_F(LocalStorageTest, StaleTemporariesAreRemoved) {
  auto store = Make();
  EXPECT_TRUE(store->RemoveStaleTemporaries().ok());  // no folder yet
  ASSERT_TRUE(store->PutObject("visits\\abc", "x").ok());
  // Written past the store, as a killed write would leave it: a file in .tmp that no running put
  // will rename.
  WriteAll(Base() / ".tmp" / "left-over", "half");
  ASSERT_TRUE(store->RemoveStaleTemporaries().ok());
  // The folder itself must stay: is_empty throws for a path that does not exist.
  EXPECT_TRUE(fs::is_empty(Base() / ".tmp"));
  EXPECT_EQ(ReadAll(Base() / "visits" / "abc"), "x");
}

// Another service started on the same base folder holds its temporaries folder while it
// lives: a start then removes none of the temporaries (one is a write of that service in
// progress), and removes them once no other service holds the folder.
TEST_F(LocalStorageTest, AStartBesideALiveServiceRemovesNoneOfItsTemporaries) {
  auto store = Make();
  // One byte on written tells the parent that the child's files are in place; one byte on done
  // lets the child end.
  int written[2], done[2];
  ASSERT_EQ(pipe(written), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The other service: a process of its own that writes, then lives on until told.
    LocalStorage mine(store->path());
    // The put comes first, so that .tmp exists for the file written next and the child holds it
    // from here until it ends.
    const bool put = mine.PutObject("visits\\other", "x").ok();
    WriteAll(Base() / ".tmp" / "in-progress", "half");
    char c = put ? '1' : '0';
    (void)!write(written[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // Ends the child without destructors or exit handlers, so the copied fixture does not clean up
    // the folder that the parent still uses.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has written its files; without this the start below could run before
  // there is anything to protect.
  ASSERT_EQ(read(written[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  ASSERT_TRUE(store->RemoveStaleTemporaries().ok());
  EXPECT_TRUE(fs::exists(Base() / ".tmp" / "in-progress"));
  // This service's own writes go on beside it.
  ASSERT_TRUE(store->PutObject("visits\\mine", "y").ok());
  EXPECT_EQ(ReadAll(Base() / "visits" / "mine"), "y");

  ASSERT_EQ(write(done[1], &c, 1), 1);
  int status = 0;
  // The child's hold on the folder ends with its process, so the second removal must wait for that
  // end.
  ASSERT_EQ(waitpid(other, &status, 0), other);
  ASSERT_TRUE(store->RemoveStaleTemporaries().ok());
  EXPECT_TRUE(fs::is_empty(Base() / ".tmp"));
  EXPECT_EQ(ReadAll(Base() / "visits" / "other"), "x");
  for (int fd : {written[0], written[1], done[0], done[1]}) close(fd);
}

// What the local folder's failures say names paths below the base folder only: an answer
// that carries one prints no path of the host. A missing path stays NotFound.
TEST_F(LocalStorageTest, FailuresNameNoPathOfTheHost) {
  auto store = Make();
  WriteAll(Base() / "a-file", "x");
  ASSERT_TRUE(store->CreateBucket("logging\\folder").ok());
  // Each call is reduced to a Status, so results of different types go through the same checks.
  struct Case {
    const char* what;
    std::function<Status()> call;
    bool not_found;
    std::string names;  // what the failure names instead
  };
  const Case cases[] = {
      {"a missing object", [&] { return store->GetObject("visits\\none").status(); }, true,
       "visits/none"},
      {"a folder that is a file", [&] { return store->PutObject("a-file\\x", "y"); }, false,
       "a-file"},
      {"a missing folder listed", [&] { return store->ListObjects("none").status(); }, true,
       "none"},
      {"a missing file's size", [&] { return store->FileStats("visits\\none").status(); }, true,
       "visits/none"},
      {"a missing file deleted", [&] { return store->DeleteObject("visits\\none"); }, true,
       "visits/none"},
      {"an append below a file", [&] { return store->AppendObject("a-file\\log", "x"); }, false,
       "a-file"},
      {"an append that cannot open its file",
       [&]() -> Status {
         // An append that cannot open its file throws Abort instead of returning a Status; its
         // text is turned into an error here to be checked like the others.
         try {
           return store->AppendObject("logging\\folder", "x");
         } catch (const Abort& e) {
           return Error(e.what());
         }
       },
       false, "logging/folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status s = c.call();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().IsNotFound(), c.not_found) << s.message();
    EXPECT_EQ(s.message().find(tmp_.str()), std::string::npos) << s.message();
    // The name is the path below the base folder with forward slashes: "visits\none" went in and
    // "visits/none" is looked for.
    EXPECT_NE(s.message().find(c.names), std::string::npos) << s.message();
  }
  // The temporaries folder made a file: every write names it as the base folder's.
  fs::remove_all(Base() / ".tmp");
  WriteAll(Base() / ".tmp", "not a folder");
  Status put = store->PutObject("visits\\v", "z");
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.message(), "mkdir .tmp: not a folder");
  // The base folder itself.
  fs::remove_all(Base());
  // A file now stands where the folder was. No relative path could name the base folder, so the
  // message expected below describes it in words.
  WriteAll(Base(), "not a folder");
  ::testing::internal::CaptureStdout();
  auto made = NewLocalStorageProvider();
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.message(), "the data folder is not a folder");
}

// op must be spelled as the FailingFileSystem method, since FailNext compares the text; a misspelt
// one is never hit and fails the Failed() check.
struct FaultCase {
  const char* op;
  std::string want;  // the object's content after the failed write
  // Found by GoogleTest through argument-dependent lookup; failure messages then show the
  // operation's name.
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.op; }
};

class PutFaultTest : public LocalStorageTest, public ::testing::WithParamInterface<FaultCase> {};

// Whatever call fails, the put reports it, the old object stays whole (until the rename is
// done) and no temporary is listed or left behind.
TEST_P(PutFaultTest, OldObjectSurvives) {
  FailingFileSystem disk;
  auto store = Make(disk);
  ASSERT_TRUE(store->PutObject("visits\\v", "old").ok());

  // Armed only after the first put, so the fault hits the first such call of the second put.
  disk.FailNext(GetParam().op);
  Status s = store->PutObject("visits\\v", "new content that is longer");
  // Proves that the put really made the call; otherwise the checks below would say nothing about
  // this fault.
  EXPECT_TRUE(disk.Failed());
  EXPECT_FALSE(s.ok());

  auto got = store->GetObject("visits\\v");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, GetParam().want);
  auto names = store->ListObjects("visits");
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, std::vector<std::string>{"v"});
  EXPECT_TRUE(fs::is_empty(Base() / ".tmp"));
}

// The last argument names each test after its operation, as in OldObjectSurvives/Rename, so the
// operations in one list must differ.
INSTANTIATE_TEST_SUITE_P(Calls, PutFaultTest,
                         ::testing::Values(FaultCase{"Open", "old"}, FaultCase{"Write", "old"},
                                           FaultCase{"Sync", "old"}, FaultCase{"Close", "old"},
                                           FaultCase{"Rename", "old"},
                                           // Renamed already, but not known to be lasting.
                                           FaultCase{"SyncDir", "new content that is longer"}),
                         [](const auto& info) { return std::string(info.param.op); });

class AppendFaultTest : public LocalStorageTest, public ::testing::WithParamInterface<FaultCase> {};

// A failed append leaves the file as it was: no half entry, no entry the caller gave up on.
TEST_P(AppendFaultTest, FileUnchanged) {
  FailingFileSystem disk;
  auto store = Make(disk);
  ASSERT_TRUE(store->AppendObject("logging\\d", "old").ok());
  disk.FailNext(GetParam().op);
  // A failing Write still writes half: 5 of these 11 bytes if they come in one call. The file
  // would then read "old" and "next" on two lines unless the append takes them off again.
  Status s = store->AppendObject("logging\\d", "\nnext entry");
  EXPECT_TRUE(disk.Failed());
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(ReadAll(Base() / "logging" / "d"), GetParam().want);
}

// Open is not in this list because its failure throws, which the next test covers.
INSTANTIATE_TEST_SUITE_P(Calls, AppendFaultTest,
                         ::testing::Values(FaultCase{"Size", "old"}, FaultCase{"Write", "old"}),
                         [](const auto& info) { return std::string(info.param.op); });

TEST_F(LocalStorageTest, AppendThatCannotOpenAborts) {
  FailingFileSystem disk;
  auto store = Make(disk);
  // The folder is made first, so the armed Open is what stops the append.
  ASSERT_TRUE(store->CreateBucket("logging").ok());
  disk.FailNext("Open");
  EXPECT_THROW((void)store->AppendObject("logging\\d", "x"), Abort);
}

}  // namespace
}  // namespace pyra::storage
