#include "visit/support.h"

#include "base/base64.h"
#include "base/time.h"
#include "base/uuid.h"
#include "cfg/config.h"
#include "encryption/encryption.h"
#include "encryption/file_browser.h"
#include "encryption/timestamp.h"
#include "json/codec.h"
#include "logging/log.h"
#include "logging/zip_logs.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "storage/provider.h"
#include "visit/file_tree.h"
#include "visit/persistence.h"
#include "visit/recover.h"
#include "visit/zip_writer.h"

namespace pyra::visit::support {

namespace {

constexpr char kName[] = "support.Post";

Answer failed(const char* prefix, const pyra::Error& error) {
  logging::Error(kName, prefix + error.message());
  return ErrorAnswer(error.message());
}

// One entry; a failure is logged with the prefix of its stage and leaves the entry out.
void addEntry(ZipWriter& zip, const std::string& name, std::string bytes, const char* create_prefix,
              const char* write_prefix) {
  if (Status s = zip.Create(name); !s.ok()) {
    logging::Error(kName, create_prefix + s.message());
    return;
  }
  if (Status s = zip.Write(std::move(bytes)); !s.ok()) {
    logging::Error(kName, write_prefix + s.message());
  }
}

Answer run(const Call& call) {
  logging::Info(kName, "starting processing of request");
  if (!IsJsonContentType(call.content_type)) {
    logging::Error(kName, std::string("error parsing body: ") + kUnprocessableText);
    return ErrorAnswer(kUnprocessableText, kUnprocessableStatus);
  }
  auto bound = json::Read<SupportRequest>(call.body);
  if (!bound.ok()) return failed("error parsing body: ", bound.error());
  const SupportRequest& request = *bound;
  logging::Info(kName, "body parsed, processing");

  auto provider = storage::GetStorageProvider();
  if (!provider.ok()) return failed("error getting storage provider: ", provider.error());
  const bool local = (*provider)->GetName() == "local";

  ZipWriter zip;
  if (local) {
    Status logs = zip.handle() != nullptr ? logging::AddLogsToZipFile(zip.handle())
                                          : Status(pyra::Error("the archive could not be opened"));
    if (Status s = logs; !s.ok()) {
      logging::Error(kName, "error getting log files: " + s.message());
    }
    // The temporaries of writes in progress are the service's own business, not data.
    std::vector<std::string> leave_out;
    if (auto* store = dynamic_cast<storage::LocalStorage*>(provider->get())) {
      leave_out.push_back(store->TempFolder());
    }
    auto tree = fileTree(dataFolder(), leave_out);
    if (!tree.ok()) {
      logging::Error(kName, "error making file tree: " + tree.message());
    } else {
      addEntry(zip, "fileTree.txt", std::move(*tree),
               "error creating fileTree.txt file: ", "error writing fileTree.txt file: ");
    }
  }

  if (!request.Zip.empty()) {
    auto original = Base64Decode(request.Zip);
    if (!original.ok()) {
      logging::Error(kName, "error decoding base64 zip data: " + original.message());
    } else {
      addEntry(zip, "original.zip", std::move(*original),
               "error creating zip file: ", "error writing zip file: ");
    }
  }

  // Only a UUID names an object.
  auto stored = IsUuid(request.VisitId)
                    ? LoadVisitByIdJson(request.VisitId)
                    : Result<std::string>(pyra::Error("visit id is not a UUID"));
  if (!stored.ok()) {
    logging::Error(kName, "error while finding the visit file: " + stored.message());
  } else {
    addEntry(zip, request.VisitId, std::move(*stored),
             "error creating visit file: ", "error writing visit file: ");
  }

  addEntry(zip, "description.md", "# " + request.Title + "\n\n" + request.Description,
           "error making description.md file: ", "error writing description.md file: ");

  auto archive = zip.Close();
  if (!archive.ok()) return failed("error closing zip writer: ", archive.error());

  const std::string stamp = encryption::GetFilenameSafeTimestamp(FormatRfc3339(Time::NowLocal()));
  const std::string& folder = storage::Paths().Support;
  if (local) {
    std::string sealed = encryption::encrypt(*archive, cfg::Get().App.EncryptionKey);
    if (Status s =
            (*provider)->PutObject(storage::JoinPath(folder, stamp + ".zip.encrypted"), sealed);
        !s.ok()) {
      return failed("error saving the outer encrypted zip: ", s.error());
    }
  } else {
    if (Status s = (*provider)->PutObject(storage::JoinPath(folder, stamp + ".zip"), *archive);
        !s.ok()) {
      return failed("error saving the outer zip: ", s.error());
    }
  }
  logging::Info(kName, "processing complete");

  if (local) {
    if (Status s = encryption::OpenFileBrowser(**provider, folder); !s.ok()) {
      return failed("error opening file browser: ", s.error());
    }
  }
  return JsonAnswer("\"ok\"");
}

}  // namespace

Answer Post(const Call& call) {
  try {
    return run(call);
  } catch (...) {
    // An abort is a failure of the request, answered as one.
    Recovered r = Recover();
    logging::Error(kName, r.message);
    return ErrorAnswer(std::move(r.error));
  }
}

}  // namespace pyra::visit::support
