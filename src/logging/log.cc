#include "logging/log.h"

#include <fmt/format.h>

#include <algorithm>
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
  // A failure past this point has the folder listed again at the next entry.
  auto fail = [&current](std::string message) {
    current.known = false;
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
  if (!current.known) {
    auto names = local.ListObjects(folder);
    if (!names.ok()) {
      return fail(fmt::format("error listing log folder {}: {}", folder, names.message()));
    }
    current.folder = *where;
    current.name = names->empty() ? "" : *std::max_element(names->begin(), names->end());
    current.known = true;
    if (!current.name.empty()) {
      std::string path = storage::JoinPath(folder, current.name);
      auto stats = local.FileStats(path);
      if (!stats.ok()) {
        printLine(current.name + "\n");
        return fail(fmt::format("error reading size of log file {}: {}", path, stats.message()));
      }
      info = *stats;
    }
  }

  if (!current.name.empty()) {
    printLine(current.name + "\n");
    std::string path = storage::JoinPath(folder, current.name);
    if (info->size <= kMaxLogFileSize) {
      if (Status s = local.AppendObject(path, "\n" + *text); !s.ok()) {
        return fail(fmt::format("error writing log file {}: {}", path, s.message()));
      }
      return Status();
    }
  }
  const std::string day = storage::GetFilenameSafeTimestamp(date).substr(0, 10);
  std::string name = newFileName(current.name, day);
  std::string path = storage::JoinPath(folder, name);
  if (Status s = local.PutObject(path, *text); !s.ok()) {
    return fail(fmt::format("error writing log file {}: {}", path, s.message()));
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
