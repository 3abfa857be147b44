#include "logging/log.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "base/abort.h"
#include "base/time.h"
#include "cfg/config.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "storage/provider.h"
#include "storage/timestamp.h"

namespace pyra::logging {

namespace {

constexpr size_t kSequenceDigits = 6;

// Serialises the choice of the file and the write, so that entries of concurrent requests
// never interleave and two entries never both start a file.
std::mutex& fileLock() {
  static std::mutex mu;
  return mu;
}

void printLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// "<stem>.NNNNNN" gives "<stem>.(N+1)"; any other name (or the last number) gets ".000001"
// appended. Either way the result sorts after the name.
std::string successorOf(const std::string& name) {
  size_t dot = name.size() >= kSequenceDigits + 1 ? name.size() - kSequenceDigits - 1 : 0;
  if (name.size() >= kSequenceDigits + 1 && name[dot] == '.' &&
      std::all_of(name.begin() + dot + 1, name.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    uint64_t n = std::stoull(name.substr(dot + 1));
    if (n < 999'999) return fmt::format("{}.{:06d}", name.substr(0, dot), n + 1);
  }
  return name + ".000001";
}

// A name for a new file: the day when it sorts after the newest name (or there is none),
// else the newest name's successor, so that the new file is the newest and nothing is
// replaced.
std::string newFileName(const std::string& newest, const std::string& day) {
  if (newest.empty() || day > newest) return day;
  return successorOf(newest);
}

// The file entries go to: the newest of the logging folder by name. The folder is listed
// once, at the first entry, and then this file is kept (every new file is the writer's
// own), so that an entry costs the same however many files the folder holds. It is listed
// again when the file has gone, the folder has moved (another base folder) or a write
// failed.
struct CurrentFile {
  bool known = false;
  std::string folder;  // the folder of the file system it was listed in
  std::string name;    // "" when the folder was empty
};

CurrentFile& currentFile() {
  static CurrentFile current;
  return current;
}

// The logging folder locked against the other processes writing to it (another service on
// the same data folder): held while a new file is chosen and started, so that two never
// start the same name, the second replacing the first's entries. Entries appended to a file
// need no lock: each is one write to a file opened for appending.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// A log that cannot be written says so on standard error, where the operator looks when the
// files fail, with the file's place on the host; at most once a second, with the count of
// the failures in between. Called under fileLock.
constexpr auto kFailureReportInterval = std::chrono::seconds(1);

void reportFailure(const std::string& file, const std::string& message) {
  static std::optional<std::chrono::steady_clock::time_point> last;
  static uint64_t unreported = 0;
  const auto now = std::chrono::steady_clock::now();
  if (last && now - *last < kFailureReportInterval) {
    ++unreported;
    return;
  }
  std::string line = fmt::format("log entry not written to {}: {}", file, message);
  if (unreported > 0) {
    line += fmt::format(" ({} more entries not written since the last such line)", unreported);
  }
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  last = now;
  unreported = 0;
}

// The file `name` of the folder at `where` on the host.
std::string hostPath(const std::string& where, const std::string& name) {
  return name.empty() ? where : where + "/" + name;
}

Status writeToFile(storage::LocalStorage& local, const std::string& date, const std::string& json) {
  // Each entry is a line of its own, encrypted alone: done before the lock, so that the
  // threads wait for each other only while the file is chosen and written.
  auto text = encryption::encrypt(json, cfg::Get().App.EncryptionKey);
  if (!text.ok()) return text.error();
  std::lock_guard lock(fileLock());

  const std::string& folder = LoggingBucket();
  auto where = local.FolderPath(folder);
  if (!where.ok()) {
    return pyra::Error(fmt::format("error listing log folder {}: {}", folder, where.message()));
  }
  CurrentFile& current = currentFile();
  if (current.folder != *where) current.known = false;
  // A failure past this point has the folder listed again at the next entry, and is told on
  // standard error.
  auto fail = [&](const std::string& name, std::string message) {
    current.known = false;
    reportFailure(hostPath(*where, name), message);
    return pyra::Error(std::move(message));
  };

  std::optional<storage::FileInfo> info;
  if (current.known && !current.name.empty()) {
    auto stats = local.FileStats(storage::JoinPath(folder, current.name));
    if (stats.ok()) {
      info = *stats;
    } else {
      current.known = false;  // gone, or unreadable: the listing decides
    }
  }
  // The newest file of a fresh listing, with its size.
  auto listNewest = [&]() -> Status {
    auto names = local.ListObjects(folder);
    if (!names.ok()) {
      return fail("", fmt::format("error listing log folder {}: {}", folder, names.message()));
    }
    current.folder = *where;
    current.name = names->empty() ? "" : *std::max_element(names->begin(), names->end());
    current.known = true;
    info.reset();
    if (current.name.empty()) return Status();
    std::string path = storage::JoinPath(folder, current.name);
    auto stats = local.FileStats(path);
    if (!stats.ok()) {
      printLine(current.name + "\n");
      return fail(current.name,
                  fmt::format("error reading size of log file {}: {}", path, stats.message()));
    }
    info = *stats;
    return Status();
  };
  auto append = [&]() -> Status {
    printLine(current.name + "\n");
    std::string path = storage::JoinPath(folder, current.name);
    Status s;
    try {
      s = local.AppendObject(path, "\n" + *text);
    } catch (const Abort& a) {
      (void)fail(current.name, a.what());  // a file that cannot be opened
      throw;
    }
    if (!s.ok()) {
      return fail(current.name, fmt::format("error writing log file {}: {}", path, s.message()));
    }
    return Status();
  };
  if (!current.known) PYRA_RETURN_IF_ERROR(listNewest());
  if (!current.name.empty() && info->size <= kMaxLogFileSize) return append();

  // A new file, chosen from a listing made under the folder's lock: another process may have
  // started one since this one last looked, and then that one takes the entry.
  FolderLock folder_lock(*where);
  PYRA_RETURN_IF_ERROR(listNewest());
  if (!current.name.empty() && info->size <= kMaxLogFileSize) return append();
  if (!current.name.empty()) printLine(current.name + "\n");
  const std::string day = storage::GetFilenameSafeTimestamp(date).substr(0, 10);
  std::string name = newFileName(current.name, day);
  std::string path = storage::JoinPath(folder, name);
  if (Status s = local.PutObject(path, *text); !s.ok()) {
    return fail(name, fmt::format("error writing log file {}: {}", path, s.message()));
  }
  current.name = std::move(name);
  return Status();
}

void entryNow(std::string_view function_name, std::string_view message, std::string_view level) {
  // A recovered panic the answer depends on: the request that logs fails with the writer's text.
  if (Status s = WriteEntryNow(function_name, message, level); !s.ok()) Panic(s.message());
}

}  // namespace

std::string Clip(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  size_t cut = max;
  // Not inside a character: back over its continuation bytes to where it starts.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}... ({} bytes)", text.substr(0, cut), text.size());
}

Status WriteEntry(std::string_view date, std::string_view function_name, std::string_view message,
                  std::string_view level) {
  LogStruct entry{std::string(date), std::string(function_name), Clip(message, kMaxLogMessage),
                  std::string(level)};
  auto json = json::Write(entry);
  if (!json.ok()) return pyra::Error(fmt::format("error encoding log entry: {}", json.message()));

  printLine(fmt::format("{} ({}, {}): {}\n", date, level, function_name, entry.Message));

  // Asked without making a provider: making an object store may abort (OSS without its
  // variables), and an entry that only goes to standard output must not.
  if (!storage::IsLocal()) return Status();
  auto local = storage::NewLocalStorageProvider();
  if (!local.ok()) {
    return pyra::Error(
        fmt::format("error making storage provider for the log: {}", local.message()));
  }
  return writeToFile(**local, entry.Date, *json);
}

Status WriteEntryNow(std::string_view function_name, std::string_view message,
                     std::string_view level) {
  return WriteEntry(FormatRfc3339(Time::NowLocal()), function_name, message, level);
}

void Info(std::string_view function_name, std::string_view message) {
  entryNow(function_name, message, "info");
}

void Warning(std::string_view function_name, std::string_view message) {
  entryNow(function_name, message, "warning");
}

void Error(std::string_view function_name, std::string_view message) {
  entryNow(function_name, message, "error");
}

const std::string& LoggingBucket() { return storage::Paths().Logging; }

}  // namespace pyra::logging
