#include "logging/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "base/abort.h"
#include "base/time.h"
#include "cfg/config.h"
#include "encryption/encryption.h"
#include "encryption/timestamp.h"
#include "json/codec.h"
#include "storage/local_storage.h"
#include "storage/paths.h"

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

// A name for a new file: the day when it sorts after every existing name, else the
// successor of the newest, so that the new file is the newest and nothing is replaced.
std::string newFileName(const std::vector<std::string>& sorted, const std::string& day) {
  if (sorted.empty() || day > sorted.back()) return day;
  return successorOf(sorted.back());
}

Status writeToFile(storage::LocalStorage& local, const std::string& date, const std::string& json) {
  std::lock_guard lock(fileLock());
  auto text = encryption::encrypt(json, cfg::Get().App.EncryptionKey);
  if (!text.ok()) return text.error();

  const std::string& folder = LoggingBucket();
  auto names = local.ListObjects(folder);
  if (!names.ok()) {
    return pyra::Error(fmt::format("error listing log folder {}: {}", folder, names.message()));
  }
  std::sort(names->begin(), names->end());
  std::string day = encryption::GetFilenameSafeTimestamp(date).substr(0, 10);

  if (!names->empty()) {
    const std::string& newest = names->back();
    printLine(newest + "\n");
    std::string path = storage::JoinPath(folder, newest);
    auto info = local.FileStats(path);
    if (!info.ok()) {
      return pyra::Error(
          fmt::format("error reading size of log file {}: {}", path, info.message()));
    }
    if (info->size <= kMaxLogFileSize) {
      if (Status s = local.AppendObject(path, "\n" + *text); !s.ok()) {
        return pyra::Error(fmt::format("error writing log file {}: {}", path, s.message()));
      }
      return Status();
    }
  }
  std::string path = storage::JoinPath(folder, newFileName(*names, day));
  if (Status s = local.PutObject(path, *text); !s.ok()) {
    return pyra::Error(fmt::format("error writing log file {}: {}", path, s.message()));
  }
  return Status();
}

void entryNow(std::string_view function_name, std::string_view message, std::string_view level) {
  // A recovered panic the answer depends on: the request that logs fails with the writer's text.
  if (Status s = WriteEntryNow(function_name, message, level); !s.ok()) throw Abort(s.message());
}

}  // namespace

Status WriteEntry(std::string_view date, std::string_view function_name, std::string_view message,
                  std::string_view level) {
  LogStruct entry{std::string(date), std::string(function_name), std::string(message),
                  std::string(level)};
  auto json = json::Write(entry);
  if (!json.ok()) return pyra::Error(fmt::format("error encoding log entry: {}", json.message()));

  printLine(fmt::format("{} ({}, {}): {}\n", date, level, function_name, message));

  // Decided from the configuration: making an object-store provider may abort (OSS without
  // its variables), and an entry that only goes to standard output must not.
  if (!cfg::Get().App.StorageProvider.local()) return Status();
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

const std::string& IssuesBucket() { return storage::Paths().Issues; }

}  // namespace pyra::logging
