#include "visit/export.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "base/recover.h"
#include "base/time.h"
#include "logging/log.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "storage/provider.h"
#include "storage/timestamp.h"
#include "visit/file_browser.h"
#include "visit/persistence.h"
#include "visit/visit_id.h"
#include "visit/zip_writer.h"

namespace pyra::visit::export_ {

namespace {

constexpr char kName[] = "export.Post";
constexpr char kFolder[] = "export";

// A flat entry: no folder separator, no control character (and, with the local provider,
// nothing that would read another file than the one listed).
bool fitsZipEntry(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

// A name for the log: control characters as \xNN.
std::string shownName(std::string_view name) {
  std::string out;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      out += fmt::format("\\x{:02x}", u);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Answer failed(const char* prefix, const pyra::Error& error) {
  logging::Error(kName, prefix + error.message());
  return ErrorAnswer(WithoutWorkFolder(error).message());
}

// The archive in the store: streamed into the object with the local provider, else whole.
Status store(storage::Provider& provider, const std::string& path, const ZipWriter& zip) {
  if (storage::LocalStorage* local = provider.Local()) {
    return local->PutObjectInPieces(path, [&zip](const storage::LocalStorage::PieceWriter& write) {
      return zip.ReadBack(write);
    });
  }
  std::string bytes;
  PYRA_RETURN_IF_ERROR(zip.ReadBack([&bytes](std::string_view piece) {
    bytes.append(piece);
    return Status();
  }));
  return provider.PutObject(path, bytes);
}

// One export at a time: each is bounded in memory, and together they would only share the
// disk.
std::mutex export_mutex;

Answer run() {
  std::lock_guard<std::mutex> one_at_a_time(export_mutex);
  logging::Info(kName, "starting processing of export");
  ZipWriter zip(ZipWorkFolder());
  Status walked = forEachVisit([&zip](const std::string& name, std::string text) -> Status {
    if (Status s = zip.Create(name + ".json"); !s.ok()) {
      logging::Error(kName, "error creating zip file: " + s.message());
      return s;
    }
    if (Status s = zip.Write(std::move(text)); !s.ok()) {
      logging::Error(kName, "error writing visit to zip file: " + s.message());
      return s;
    }
    return Status();
  });
  if (!walked.ok()) return failed("error processing visits: ", walked.error());

  if (Status s = zip.Close(); !s.ok()) return failed("error closing zip writer: ", s.error());

  auto provider = storage::GetStorageProvider();
  if (!provider.ok()) return failed("error getting storage provider: ", provider.error());

  std::string path = storage::JoinPath(
      kFolder, storage::GetFilenameSafeTimestamp(FormatRfc3339(Time::NowLocal())) + ".zip");
  if (Status s = store(**provider, path, zip); !s.ok()) {
    return ErrorAnswer(WithoutWorkFolder(s.error()).message());
  }

  logging::Info(kName, "export complete");
  if (Status s = OpenFileBrowser(**provider, kFolder); !s.ok()) {
    return ErrorAnswer(s.message());
  }
  // An odd answer, kept: the front ends take exactly this text as the sign of success.
  return JsonAnswer("\"hi\"");
}

}  // namespace

Status forEachVisit(const std::function<Status(const std::string& name, std::string text)>& fn) {
  auto names = ListAllVisits();
  if (!names.ok()) return names.error();
  auto provider = storage::GetStorageProvider();
  if (!provider.ok()) return provider.error();
  const std::string& folder = storage::Paths().Visits;
  // A file as stored; one that cannot be read is left out with a warning, never the export.
  auto copy = [&](const std::string& name) -> Status {
    auto text = (*provider)->GetObject(storage::JoinPath(folder, name));
    if (!text.ok()) {
      logging::Warning(kName, "left out of the archive: the visit file \"" + shownName(name) +
                                  "\" cannot be read: " + text.message());
      return Status();
    }
    return fn(name, std::move(*text));
  };
  // One visit stored under its id in several cases (by earlier versions) is one entry.
  std::map<std::string, std::vector<std::string>> names_of_id;
  for (const std::string& name : *names) {
    if (auto id = VisitId::Parse(name); id.ok()) names_of_id[id->lower()].push_back(name);
  }
  std::set<std::string> exported_ids;
  for (const std::string& name : *names) {
    // Read by its listed name, not as a visit id: a file someone put there is exported too.
    if (!fitsZipEntry(name)) {
      logging::Warning(kName, "left out of the archive: the visit file name \"" + shownName(name) +
                                  "\" cannot be a zip entry");
      continue;
    }
    if (auto id = VisitId::Parse(name); id.ok()) {
      if (!exported_ids.insert(id->lower()).second) continue;
      const std::vector<std::string>& same = names_of_id[id->lower()];
      if (same.size() > 1) {
        auto text = LoadVisitJsonUnder(same);
        if (text.ok()) {
          PYRA_RETURN_IF_ERROR(fn(id->lower(), std::move(*text)));
          continue;
        }
        // One of them cannot be read as a visit: each file goes as stored, losing nothing.
        logging::Warning(kName, fmt::format("the visit {} is stored under {} names that cannot "
                                            "be read as one ({}): each file is exported as "
                                            "stored",
                                            id->lower(), same.size(), text.message()));
        for (const std::string& each : same) PYRA_RETURN_IF_ERROR(copy(each));
        continue;
      }
    }
    PYRA_RETURN_IF_ERROR(copy(name));
  }
  return Status();
}

Answer Get() {
  try {
    return run();
  } catch (...) {
    Recovered r = Recover();
    logging::Error(kName, r.message);
    return ErrorAnswer(std::move(r.error));
  }
}

}  // namespace pyra::visit::export_
