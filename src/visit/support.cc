/*
 * Builds one support archive from a request and stores it in the support folder. Post hands the
 * call to run, which reads the body, gets the storage provider and then adds entries one after
 * another. Trouble with a single entry is logged and the package goes on without it, while a
 * failure to read the request, get the provider, close the archive or store it ends the request
 * with an error answer. With the local provider the closed archive goes through storeSealed;
 * otherwise it is gathered in memory and stored as a plain zip.
 */
#include "visit/support.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/recover.h"
#include "base/time.h"
#include "cfg/config.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "logging/log.h"
#include "logging/zip_logs.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "storage/provider.h"
#include "storage/timestamp.h"
#include "visit/file_browser.h"
#include "visit/file_tree.h"
#include "visit/persistence.h"
#include "visit/visit_id.h"
#include "visit/zip_writer.h"

namespace pyra::visit::support {

namespace {

constexpr char kName[] = "support.Post";

// The log gets the full message, while the answer's copy has the work folder's path taken out.
Answer failed(const char* prefix, const pyra::Error& error) {
  logging::Error(kName, prefix + error.message());
  return ErrorAnswer(WithoutWorkFolder(error).message());
}

// One entry; a failure is logged with the prefix of its stage and leaves the entry out.
void addEntry(ZipWriter& zip, const std::string& name, std::string_view bytes,
              const char* create_prefix, const char* write_prefix) {
  // Bytes belong to the entry created last, so a failed Create must end here. Neither failure is
  // returned: callers go on with the next entry.
  if (Status s = zip.Create(name); !s.ok()) {
    logging::Error(kName, create_prefix + s.message());
    return;
  }
  if (Status s = zip.Write(bytes); !s.ok()) {
    logging::Error(kName, write_prefix + s.message());
  }
}

// Lists the log files a package leaves out to stay bounded.
constexpr char kOmittedLogs[] = "omittedLogs.txt";

std::string omittedLogsText(const std::vector<std::string>& names) {
  std::string text = fmt::format(
      "Log files left out of this package: it carries only the newest, up to {} bytes in all.\n",
      logging::kSupportLogBytes);
  for (const std::string& name : names) text += name + "\n";
  return text;
}

// The package encrypted as it is read back, streamed into the object: never whole in memory.
Status storeSealed(storage::Provider& provider, const std::string& path, const ZipWriter& zip) {
  auto sealer = encryption::Encryptor::New(cfg::Get().App.EncryptionKey);
  if (!sealer.ok()) return sealer.error();
  // Each piece read back is encrypted and written at once; what Finish returns has to come last,
  // after the final piece.
  auto seal = [&](const storage::LocalStorage::PieceWriter& write) -> Status {
    PYRA_RETURN_IF_ERROR(zip.ReadBack([&](std::string_view piece) -> Status {
      auto text = sealer->Update(piece);
      if (!text.ok()) return text.error();
      return write(*text);
    }));
    return write(sealer->Finish());
  };
  if (storage::LocalStorage* local = provider.Local()) {
    return local->PutObjectInPieces(path, seal);
  }
  std::string sealed;
  PYRA_RETURN_IF_ERROR(seal([&sealed](std::string_view piece) {
    sealed.append(piece);
    return Status();
  }));
  return provider.PutObject(path, sealed);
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
  // Null with an object store. This one pointer decides whether logs and tree are added, whether
  // the package is encrypted and whether the folder is opened at the end.
  storage::LocalStorage* const local = (*provider)->Local();

  ZipWriter zip(ZipWorkFolder());
  if (local) {
    std::vector<std::string> omitted;
    // The list is looked at whatever this returns, so names it already holds are still written to
    // the package after a failure.
    Status logs = logging::AddLogsToZipFile(zip, &omitted);
    if (Status s = logs; !s.ok()) {
      logging::Error(kName, "error getting log files: " + s.message());
    }
    if (!omitted.empty()) {
      addEntry(zip, kOmittedLogs, omittedLogsText(omitted),
               "error creating omittedLogs.txt file: ", "error writing omittedLogs.txt file: ");
    }
    // The temporaries of writes in progress are the service's own business, not data.
    auto tree = fileTree(dataFolder(), {local->TempFolder()});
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
  auto visit_id = VisitId::Parse(request.VisitId);
  // An id that does not parse becomes a failed result of the same type, so it shares the log line
  // and the skip below with a visit that cannot be loaded.
  auto stored = visit_id.ok() ? LoadVisitByIdJson(*visit_id)
                              : Result<std::string>(pyra::Error("visit id is not a UUID"));
  if (!stored.ok()) {
    logging::Error(kName, "error while finding the visit file: " + stored.message());
  } else {
    // The entry carries the id as it was sent, with no suffix. Only a parsed UUID gets here, so
    // the name holds nothing but hexadecimal digits and hyphens.
    addEntry(zip, request.VisitId, std::move(*stored),
             "error creating visit file: ", "error writing visit file: ");
  }

  // Title "Crash" and description "On start" give the line "# Crash", an empty line, then "On
  // start".
  addEntry(zip, "description.md", "# " + request.Title + "\n\n" + request.Description,
           "error making description.md file: ", "error writing description.md file: ");

  // The archive has to be closed before it is read back below. From here on a failure ends the
  // request instead of being logged and passed over.
  if (Status s = zip.Close(); !s.ok()) return failed("error closing zip writer: ", s.error());

  // RFC 3339 text holds colons, which not every file system takes in a name.
  const std::string stamp = storage::GetFilenameSafeTimestamp(FormatRfc3339(Time::NowLocal()));
  const std::string& folder = storage::Paths().Support;
  if (local) {
    if (Status s =
            storeSealed(**provider, storage::JoinPath(folder, stamp + ".zip.encrypted"), zip);
        !s.ok()) {
      return failed("error saving the outer encrypted zip: ", s.error());
    }
  } else {
    // Without the log files the package is as small as the request and its visit.
    std::string archive;
    Status s = zip.ReadBack([&archive](std::string_view piece) {
      archive.append(piece);
      return Status();
    });
    // Stored only when the whole archive was read back; a failure of either step leaves through
    // the one return below.
    if (s.ok()) s = (*provider)->PutObject(storage::JoinPath(folder, stamp + ".zip"), archive);
    if (!s.ok()) return failed("error saving the outer zip: ", s.error());
  }
  logging::Info(kName, "processing complete");

  // The package is already stored at this point, so an error answered from here does not mean that
  // it is missing.
  if (local) {
    if (Status s = OpenFileBrowser(**provider, folder); !s.ok()) {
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
