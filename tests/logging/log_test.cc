/*
 * Checks WriteEntry, the level functions and Clip from the outside: a test writes through them,
 * then compares the captured standard output, the file names in the folder and the decrypted lines
 * with text built by hand. Quiet wraps the writes, while DecryptedLines and EntryJson supply the
 * two sides of the comparison. Together the tests pin down the file format (separately encrypted
 * JSON entries with newlines between them), the choice of file by name and size, the cutting of
 * long messages, and what is returned or thrown when a write fails.
 */
#include "logging/log.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/abort.h"
#include "base/strings.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "logging/log_fixture.h"

namespace pyra::logging {
namespace {

namespace fs = std::filesystem;
using pyra::testing::ReadAll;
using pyra::testing::WriteAll;

// The entry's JSON, spelled out by hand.
std::string EntryJson(const char* date, const char* function, const char* message,
                      const char* level) {
  // Doubled braces are fmt's escape for a literal one. The values go in unescaped, so a message
  // with quotes has to be passed in its JSON form, as in a \"q\".
  return fmt::format(R"({{"Date":"{}","FunctionName":"{}","Message":"{}","Level":"{}"}})", date,
                     function, message, level);
}

// Each line is decrypted by itself, which works only because every entry is encrypted separately
// and its ciphertext contains no newline.
std::vector<std::string> DecryptedLines(const fs::path& file) {
  std::vector<std::string> out;
  for (const std::string& line : Split(ReadAll(file), '\n')) {
    out.push_back(encryption::decrypt(line, kTestKey).value());
  }
  return out;
}

// GoogleTest allows one capture of standard output at a time, so calls must not be nested.
std::string Quiet(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

using LogFileTest = LocalLogTest;

TEST_F(LogFileTest, FirstEntryStartsTheDayThenLinesAreAppended) {
  const char* date = "2025-07-25T14:31:37.5+02:00";
  std::string out = Quiet([&] { EXPECT_TRUE(WriteEntry(date, "application", "M", "info").ok()); });
  EXPECT_EQ(out, "2025-07-25T14:31:37.5+02:00 (info, application): M\n");
  ASSERT_EQ(Files(), std::vector<std::string>{"2025-07-25"});
  std::string first = ReadAll(Folder() / "2025-07-25");
  // The newline is written in front of a later entry, not behind each one: a file with one entry
  // has none, and a file with two has one between them and none at the end.
  EXPECT_EQ(first.find('\n'), std::string::npos);
  EXPECT_EQ(encryption::decrypt(first, kTestKey).value(),
            EntryJson(date, "application", "M", "info"));

  out = Quiet([&] {
    EXPECT_TRUE(WriteEntry("2025-07-25T23:59:59Z", "visit.Post", "a \"q\"", "error").ok());
  });
  // Standard output shows the message with its plain quotes, while the file holds them escaped.
  // This second write is also expected to print the name of the file, which the first write did
  // not.
  EXPECT_EQ(out, "2025-07-25T23:59:59Z (error, visit.Post): a \"q\"\n2025-07-25\n");
  std::string both = ReadAll(Folder() / "2025-07-25");
  EXPECT_EQ(both.substr(0, first.size() + 1), first + "\n");
  EXPECT_NE(both.back(), '\n');
  EXPECT_EQ(DecryptedLines(Folder() / "2025-07-25"),
            (std::vector<std::string>{
                EntryJson(date, "application", "M", "info"),
                EntryJson("2025-07-25T23:59:59Z", "visit.Post", R"(a \"q\")", "error")}));
}

TEST_F(LogFileTest, LevelFunctionsWriteTheirLevels) {
  Quiet([] {
    Info("f", "i");
    Warning("f", "w");
    Error("f", "e");
  });
  // The level functions take no date, so the test cannot know the file name beforehand; it reads
  // it from the folder and checks that it equals the first ten characters of each entry's date.
  std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> levels;
  for (const std::string& line : DecryptedLines(Folder() / files[0])) {
    auto entry = json::Read<LogStruct>(line);
    ASSERT_TRUE(entry.ok()) << line;
    levels.push_back(entry->Level + ":" + entry->Message);
    EXPECT_EQ(entry->Date.substr(0, 10), files[0]);
  }
  EXPECT_EQ(levels, (std::vector<std::string>{"info:i", "warning:w", "error:e"}));
}

struct RolloverCase {
  const char* name;
  std::vector<std::pair<std::string, size_t>> existing;  // file name, size
  // If the name is among the existing files, the test expects an append; otherwise it expects a
  // new file.
  std::string receiver;                                  // the file that gets the entry
  // GoogleTest finds this by argument-dependent lookup and shows the case's name when it prints
  // the parameter.
  friend void PrintTo(const RolloverCase& c, std::ostream* os) { *os << c.name; }
};

class RolloverTest : public LocalLogTest, public ::testing::WithParamInterface<RolloverCase> {};

// The newest file takes entries up to the limit; after that a new file that sorts last, so
// that nothing is ever replaced.
TEST_P(RolloverTest, EntryGoesToTheRightFile) {
  const RolloverCase& c = GetParam();
  // Filler instead of ciphertext is enough, because the writer is expected to go by names and
  // sizes and to leave the old content as it is.
  for (const auto& [name, size] : c.existing) WriteAll(Folder() / name, std::string(size, 'x'));

  Quiet([] { EXPECT_TRUE(WriteEntry("2025-07-25T08:00:00+02:00", "f", "m", "info").ok()); });

  const std::string json = EntryJson("2025-07-25T08:00:00+02:00", "f", "m", "info");
  bool appended = false;
  for (const auto& [name, size] : c.existing) {
    std::string bytes = ReadAll(Folder() / name);
    if (name != c.receiver) {
      EXPECT_EQ(bytes, std::string(size, 'x')) << name;
      continue;
    }
    appended = true;
    // Stops the test before the substr below could start past the end of the string and throw; it
    // needs at least the newline and one byte after the old content.
    ASSERT_GT(bytes.size(), size + 1);
    EXPECT_EQ(bytes.substr(0, size + 1), std::string(size, 'x') + "\n");
    EXPECT_EQ(encryption::decrypt(bytes.substr(size + 1), kTestKey).value(), json);
  }
  // A new file holds just the one entry, so its whole content decrypts at once. It has to sort
  // last, since the newest file is found by name.
  if (!appended) {
    EXPECT_EQ(encryption::decrypt(ReadAll(Folder() / c.receiver), kTestKey).value(), json);
    EXPECT_EQ(Files().back(), c.receiver);
    EXPECT_EQ(Files().size(), c.existing.size() + 1);
  }
}

// The size is judged before the write: a file of 1,000,000 bytes still takes an entry and ends up
// larger, one of 1,000,001 does not. The sequence number is one past that of the newest file, not
// the first free one, so .000009 leads to .000010 although 1 to 8 are absent. The padding to six
// digits keeps name order equal to number order; without it, .10 would sort before .9.
INSTANTIATE_TEST_SUITE_P(
    Cases, RolloverTest,
    ::testing::Values(
        RolloverCase{"AtLimitStillAppends", {{"2025-07-24", 1'000'000}}, "2025-07-24"},
        RolloverCase{"OverLimitStartsTheDay", {{"2025-07-24", 1'000'001}}, "2025-07-25"},
        RolloverCase{
            "NewestByNameNotByDay", {{"2025-07-23", 10}, {"2025-07-24", 1'000'000}}, "2025-07-24"},
        RolloverCase{
            "DayFileFullGoesToNextOfTheDay", {{"2025-07-25", 1'000'001}}, "2025-07-25.000001"},
        RolloverCase{"NextOfTheDayFull",
                     {{"2025-07-25", 1'000'001}, {"2025-07-25.000001", 1'000'001}},
                     "2025-07-25.000002"},
        RolloverCase{"PastNine",
                     {{"2025-07-25", 1'000'001}, {"2025-07-25.000009", 1'000'001}},
                     "2025-07-25.000010"},
        // A clock set back must not replace the later day's files.
        RolloverCase{"LaterDayFull", {{"2025-07-26", 1'000'001}}, "2025-07-26.000001"}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder is listed once and its newest file kept; a kept file that is gone is looked
// for again, and one that fills up is followed by the next file.
TEST_F(LogFileTest, TheKeptFileIsFollowedWhenItGoesOrFills) {
  const char* date = "2025-07-25T08:00:00Z";
  Quiet([&] { EXPECT_TRUE(WriteEntry(date, "f", "first", "info").ok()); });
  ASSERT_EQ(Files(), std::vector<std::string>{"2025-07-25"});
  // The file disappears behind the writer's back. The next write has to succeed and start it
  // afresh, with only the second entry in it.
  fs::remove(Folder() / "2025-07-25");
  Quiet([&] { EXPECT_TRUE(WriteEntry(date, "f", "second", "info").ok()); });
  ASSERT_EQ(Files(), std::vector<std::string>{"2025-07-25"});
  EXPECT_EQ(DecryptedLines(Folder() / "2025-07-25"),
            std::vector<std::string>{EntryJson(date, "f", "second", "info")});

  // Has to fit within kMaxLogMessage, because the entry is compared uncut below.
  const std::string big(15000, 'b');
  size_t entry_bytes = 0;
  // Ends when the second file appears. The bound of 100 only stops a writer that never rolls over:
  // 67 messages of 15,000 bytes already make 1,005,000, more than the limit.
  for (int i = 0; i < 100 && Files().size() == 1; ++i) {
    const auto before = fs::file_size(Folder() / "2025-07-25");
    Quiet([&] { EXPECT_TRUE(WriteEntry(date, "f", big, "info").ok()); });
    // Measured only while the entry still went to the first file, as the growth includes the
    // newline before it.
    if (Files().size() == 1) entry_bytes = fs::file_size(Folder() / "2025-07-25") - before;
  }
  ASSERT_EQ(Files(), (std::vector<std::string>{"2025-07-25", "2025-07-25.000001"}));
  const auto full = fs::file_size(Folder() / "2025-07-25");
  EXPECT_GT(full, static_cast<uintmax_t>(kMaxLogFileSize));
  // The last append began at or below the limit, so the file can exceed it by one entry at most.
  EXPECT_LE(full, static_cast<uintmax_t>(kMaxLogFileSize) + entry_bytes);
  EXPECT_EQ(DecryptedLines(Folder() / "2025-07-25.000001"),
            std::vector<std::string>{EntryJson(date, "f", big.c_str(), "info")});
  Quiet([&] { EXPECT_TRUE(WriteEntry(date, "f", "last", "info").ok()); });
  EXPECT_EQ(DecryptedLines(Folder() / "2025-07-25.000001").back(),
            EntryJson(date, "f", "last", "info"));
}

// An entry is never as long as what a client sent: the message is cut, on a whole
// character, and says how long it was.
TEST(ClipTest, CutsOnWholeCharactersAndSaysTheLength) {
  const struct {
    std::string text;
    // Limits the kept text only; the suffix comes on top, so "abcd" cut at 3 becomes 16 bytes
    // long. In the last case a limit of 4 falls inside the second three-byte character and is
    // moved back to 3.
    size_t max;
    std::string clipped;
  } cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc... (4 bytes)"},
      {"a\xc3\xa9", 2, "a... (3 bytes)"},  // not inside the two-byte character
      {"\xe6\x97\xa5\xe6\x9c\xac", 4, "\xe6\x97\xa5... (6 bytes)"},  // 日本
  };
  for (const auto& c : cases) EXPECT_EQ(Clip(c.text, c.max), c.clipped) << c.text;
}

TEST_F(LogFileTest, LongMessagesAreCutInTheFileAndOnStandardOutput) {
  const std::string message(kMaxLogMessage + 5000, 'm');
  // One-byte characters put the cut exactly at kMaxLogMessage, and the length named is that of the
  // whole message.
  const std::string cut =
      std::string(kMaxLogMessage, 'm') + fmt::format("... ({} bytes)", message.size());
  std::string out =
      Quiet([&] { EXPECT_TRUE(WriteEntry("2025-07-25T08:00:00Z", "f", message, "error").ok()); });
  EXPECT_EQ(out, "2025-07-25T08:00:00Z (error, f): " + cut + "\n");
  EXPECT_EQ(DecryptedLines(Folder() / "2025-07-25"),
            std::vector<std::string>{EntryJson("2025-07-25T08:00:00Z", "f", cut.c_str(), "error")});
}

TEST_F(LogFileTest, ConcurrentEntriesAreAllWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kEach = 60;
  // The capture covers the whole process, so it surrounds all the threads, which are joined before
  // it ends.
  Quiet([] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kEach; ++i) {
          EXPECT_TRUE(WriteEntry("2025-07-25T08:00:00Z", fmt::format("thread{}", t),
                                 fmt::format("m{}", i), "info")
                          .ok());
        }
      });
    }
    for (auto& th : threads) th.join();
  });
  ASSERT_EQ(Files(), std::vector<std::string>{"2025-07-25"});
  std::set<std::string> seen;
  for (const std::string& line : DecryptedLines(Folder() / "2025-07-25")) {
    auto entry = json::Read<LogStruct>(line);
    ASSERT_TRUE(entry.ok()) << line;
    // Rebuilding the line from its own parsed fields shows that it holds exactly one entry and
    // nothing else.
    EXPECT_EQ(line, EntryJson("2025-07-25T08:00:00Z", entry->FunctionName.c_str(),
                              entry->Message.c_str(), "info"));
    seen.insert(entry->FunctionName + "/" + entry->Message);
  }
  // Thread and message number make each entry unique, so 8 * 60 = 480 different keys mean that
  // none was lost.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

// A failing writer is WriteEntry's error, after the entry is printed; the level functions,
// called where no error can be returned, abort with its text.
TEST_F(LogFileTest, WriterFailureIsTheErrorOfTheEntry) {
  struct Case {
    const char* name;
    std::function<void()> breakWriter;
    std::string error_prefix;
  };
  const Case cases[] = {
      {"folder is a file",
       [this] {
         fs::remove_all(Folder());
         WriteAll(Folder(), "not a folder");
       },
       "error listing log folder "},
      {"key of a wrong length",
       [] {
         cfg::Config config = cfg::Get();
         config.App.EncryptionKey = "short";
         cfg::Set(config);
       },
       "invalid AES key size 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy taken before breakWriter, which may replace the config; it is put back at the end of
    // the round.
    const cfg::Config kept = cfg::Get();
    c.breakWriter();
    Status written;
    std::string out =
        Quiet([&] { written = WriteEntry("2025-07-25T08:00:00Z", "f", "m", "info"); });
    EXPECT_EQ(out, "2025-07-25T08:00:00Z (info, f): m\n");
    ASSERT_FALSE(written.ok());
    // rfind with position 0 matches only at the start, so the rest of the message may vary.
    EXPECT_EQ(written.message().rfind(c.error_prefix, 0), 0u) << written.message();
    std::string aborted = "(no abort)";
    Quiet([&] {
      // Caught inside the callback, so that Quiet still gets to end its capture.
      try {
        Info("f", "m");
      } catch (const Abort& a) {
        aborted = a.what();
      }
    });
    EXPECT_EQ(aborted, written.message());
    cfg::Set(kept);
    // Also removes the plain file that the first case left in the folder's place, without which
    // the directory could not be created again for the next round.
    fs::remove_all(Folder());
    fs::create_directories(Folder());
  }
}

// With an object store the entry goes to standard output only, and nothing of the store is
// touched: OSS without its variables would abort a provider, never an entry.
TEST_F(LogFileTest, ObjectStoreEntriesGoToStandardOutputOnly) {
  pyra::testing::ScopedEnv endpoint("ALIBABA_ENDPOINT", std::nullopt);
  pyra::testing::ScopedEnv id("ALIBABA_ACCESS_ID", std::nullopt);
  pyra::testing::ScopedEnv key("ALIBABA_ACCESS_KEY", std::nullopt);
  for (const char* provider : {"oss", "s3"}) {
    SCOPED_TRACE(provider);
    cfg::Config config = cfg::Get();
    config.App.StorageProvider = provider;
    config.App.StorageBucket = "mybucket";
    // Not put back afterwards, as the fixture's constructor sets the config for every test.
    cfg::Set(config);
    std::string out;
    Status written;
    EXPECT_NO_THROW(
        out = Quiet([&] { written = WriteEntry("2025-07-25T08:00:00Z", "f", "m", "info"); }));
    EXPECT_TRUE(written.ok()) << written.message();
    EXPECT_EQ(out, "2025-07-25T08:00:00Z (info, f): m\n");
    // The local folder exists from the fixture, so an empty listing shows that the entry did not
    // fall back to a local file.
    EXPECT_TRUE(Files().empty());
  }
}

}  // namespace
}  // namespace pyra::logging
