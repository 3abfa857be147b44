#include "visit/export.h"

#include "base/time.h"
#include "encryption/file_browser.h"
#include "encryption/timestamp.h"
#include "logging/log.h"
#include "storage/paths.h"
#include "storage/provider.h"
#include "visit/persistence.h"
#include "visit/recover.h"
#include "visit/zip_writer.h"

namespace pyra::visit::export_ {

namespace {

constexpr char kName[] = "export.Post";
constexpr char kFolder[] = "export";

Answer failed(const char* prefix, const pyra::Error& error) {
  logging::Error(kName, prefix + error.message());
  return ErrorAnswer(error.message());
}

Answer run() {
  logging::Info(kName, "starting processing of export");
  ZipWriter zip;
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

  auto archive = zip.Close();
  if (!archive.ok()) return failed("error closing zip writer: ", archive.error());

  auto provider = storage::GetStorageProvider();
  if (!provider.ok()) return failed("error getting storage provider: ", provider.error());

  std::string path = storage::JoinPath(
      kFolder, encryption::GetFilenameSafeTimestamp(FormatRfc3339(Time::NowLocal())) + ".zip");
  if (Status s = (*provider)->PutObject(path, *archive); !s.ok()) return ErrorAnswer(s.message());

  logging::Info(kName, "export complete");
  if (Status s = encryption::OpenFileBrowser(**provider, kFolder); !s.ok()) {
    return ErrorAnswer(s.message());
  }
  return JsonAnswer("\"hi\"");
}

}  // namespace

Status forEachVisit(const std::function<Status(const std::string& name, std::string text)>& fn) {
  auto names = ListAllVisits();
  if (!names.ok()) return names.error();
  for (const std::string& name : *names) {
    auto text = LoadVisitByIdJson(name);
    if (!text.ok()) return text.error();
    PYRA_RETURN_IF_ERROR(fn(name, std::move(*text)));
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
