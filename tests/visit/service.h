#pragma once

// The real service in-process on 127.0.0.1 with the local provider in a fresh ProgramData
// folder, every route registered as in the program (the visit route with the given steps),
// and readers of what it stored.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/server.h"
#include "api/start.h"
#include "logging/log.h"
#include "model/visit.h"
#include "support/config.h"
#include "support/http_client.h"
#include "support/scratch.h"
#include "support/service.h"
#include "visit/steps.h"

namespace pyra::visit::testing {

inline constexpr char kApiKey[] = "7e4a1c90-5b3d-4f28-a6e1-0c9d8b7f6a52";
using pyra::testing::kEncryptionKey;
using pyra::testing::Reply;

class Service {
 public:
  // With an object store ("s3", "oss") nothing is made in the ProgramData folder and the log
  // goes to standard output only.
  explicit Service(const Steps& steps, const std::string& provider = "local",
                   const std::string& bucket = ".");
  // The service started as the program starts it (api::StartService), local provider; on a
  // port the system chooses and eight threads unless `options` say otherwise.
  explicit Service(api::StartOptions options);
  ~Service();

  Reply Post(std::string_view target, std::string_view body,
             std::string_view content_type = "application/json") const;
  Reply Get(std::string_view target) const;
  uint16_t port() const { return service_->port(); }

  // ProgramData, and the local provider's base folder below it.
  const std::filesystem::path& programData() const { return data_.programData(); }
  std::filesystem::path base() const { return data_.base(); }

  // Every entry of the encrypted log files, decrypted, oldest first.
  std::vector<logging::LogStruct> Logs() const;
  // The file of the stored visit, decrypted; empty when there is none.
  std::string StoredVisitText(std::string_view id) const;
  model::VisitOutput StoredVisit(std::string_view id) const;
  // The stored upload of a visit and an issue record (by its file name), decrypted; empty
  // when there is none.
  std::string StoredUploadText(std::string_view id) const;
  std::string StoredIssueText(std::string_view name) const;
  // The names in a folder below the base folder ("" the base folder itself), files only.
  std::vector<std::string> Files(std::string_view folder) const;

 private:
  pyra::testing::ScratchDataFolder data_;
  std::unique_ptr<pyra::testing::TestService> service_;
};

// Analysis steps that do no analysis and report printers that print nothing: each records
// its call and answers a small, recognisable result (the printers the fallback report).
// Safe to call from many threads.
class StubSteps {
 public:
  Steps steps();
  // The calls so far, in order: "transform", "fot-references:<measurement id>",
  // "fot-values", "spiro-references:<id>", "spiro-values",
  // "measurement-report:<locale or ->", "verification-report:<locale or ->" (with
  // "type-testing-" before it when the flag is set).
  std::vector<std::string> calls() const;

 private:
  void record(std::string call);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A minimal visit input with one item; the item is a FOT or spirometry measurement or
// verification of the simulated demo device.
struct ItemOptions {
  std::string id;
  bool verification = false;
  bool oscillometry = true;
  std::string settings = R"({"defaults":{"locale":"de-de"}})";
};
model::VisitInput MakeVisit(std::string_view visit_id, const ItemOptions& item);
std::string ToJson(const model::VisitInput& input);

// Decrypts the envelope of a stored text with kEncryptionKey.
std::string Decrypt(std::string_view text);

// The bytes of data/fallback_report.pdf as kept in the source tree.
std::string FallbackPdfFile();

// Runs a shell command; its standard output, and its exit status in `status`.
std::string Shell(const std::string& command, int* status = nullptr);

// This process's resident memory in bytes.
size_t ResidentBytes();

}  // namespace pyra::visit::testing
