/*
 * Starts the visit service for a test, sends it requests and reads back what it left on disk. The
 * constructors set the configuration first and then start the service; requests go through one
 * helper that adds the API key. The readers look below the service's base folder and decrypt what
 * they find with the test key. Stub steps can stand in for the analyses and printers, noting their
 * calls in a list guarded by a mutex. The remaining helpers build inputs, run shell commands and
 * measure memory.
 */
#include "visit/service.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/time.h"
#include "cfg/config.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "render/fallback.h"
#include "support/config.h"

namespace pyra::visit::testing {

namespace fs = std::filesystem;

namespace {

cfg::Config testConfig() { return pyra::testing::ServiceConfig(kApiKey); }

// Every request carries the key; "Expect:" sends a large body at once.
Reply fetch(const std::string& url, pyra::testing::Call call) {
  // The call is taken by value, so the added headers and the timeout, which replaces one set by
  // the caller, stay out of the caller's object.
  call.headers.insert(call.headers.begin(),
                      {std::string("Authorization: Bearer ") + kApiKey, "Expect:"});
  call.timeout = 120;
  return pyra::testing::Fetch(url, call);
}

}  // namespace

Service::Service(const Steps& steps, const std::string& provider, const std::string& bucket) {
  cfg::Config config = testConfig();
  config.App.StorageProvider = provider;
  config.App.StorageBucket = bucket;
  pyra::testing::UseConfig(config);
  // Folders are made for the local provider only, and before the service starts; a failure throws,
  // so no test runs without them.
  if (provider == "local") {
    if (Status s = pyra::testing::MakeServiceFolders(); !s.ok()) {
      throw std::runtime_error(s.message());
    }
  }
  service_ = std::make_unique<pyra::testing::TestService>(steps, 8);
}

Service::Service(api::StartOptions options) {
  pyra::testing::UseConfig(testConfig());
  // Zero counts as not set and becomes 8, the number the other constructor passes; a count such as
  // 2 is kept. This has to happen before the options are moved away.
  if (options.threads == 0) options.threads = 8;
  service_ = std::make_unique<pyra::testing::TestService>(std::move(options));
}

Service::~Service() = default;

Reply Service::Post(std::string_view target, std::string_view body,
                    std::string_view content_type) const {
  return fetch(service_->Url(target),
               pyra::testing::Call("POST", {"Content-Type: " + std::string(content_type)},
                                   std::string(body)));
}

Reply Service::Get(std::string_view target) const {
  return fetch(service_->Url(target), pyra::testing::Call());
}

// Entries come in order of file name, then of line. The list is built anew on each call, so a
// caller that keeps pointers to entries must keep the list too.
std::vector<logging::LogStruct> Service::Logs() const {
  std::vector<logging::LogStruct> entries;
  for (const std::string& name : Files("logging")) {
    std::istringstream lines(pyra::testing::ReadAll(base() / "logging" / name));
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      // Each line is encrypted on its own, so it is decrypted by itself and not as part of the
      // whole file.
      auto entry = json::Read<logging::LogStruct>(Decrypt(line));
      if (!entry.ok()) throw std::runtime_error("log entry: " + entry.message());
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

std::string Service::StoredVisitText(std::string_view id) const {
  fs::path p = base() / "visits" / std::string(id);
  // A missing file gives an empty text instead of an error, which lets a test check that a visit
  // was not stored. A file that cannot be decrypted throws.
  if (!fs::exists(p)) return "";
  return Decrypt(pyra::testing::ReadAll(p));
}

std::string Service::StoredUploadText(std::string_view id) const {
  // Uploads lie directly in the base folder under the visit's id, unlike visits and issue records,
  // which have folders of their own.
  fs::path p = base() / std::string(id);
  if (!fs::exists(p)) return "";
  return Decrypt(pyra::testing::ReadAll(p));
}

// Takes a file name as Files("issues") returns it, not the bare visit id.
std::string Service::StoredIssueText(std::string_view name) const {
  fs::path p = base() / "issues" / std::string(name);
  if (!fs::exists(p)) return "";
  return Decrypt(pyra::testing::ReadAll(p));
}

model::VisitOutput Service::StoredVisit(std::string_view id) const {
  auto visit = json::Read<model::VisitOutput>(StoredVisitText(id));
  if (!visit.ok()) throw std::runtime_error("stored visit: " + visit.message());
  return std::move(*visit);
}

std::vector<std::string> Service::Files(std::string_view folder) const {
  std::vector<std::string> names;
  fs::path dir = base() / std::string(folder);
  std::error_code ec;
  // With the error code, a folder that does not exist yields an empty list instead of an
  // exception. Subfolders are neither listed nor entered.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// The steps capture this object, so it must outlive every service that runs them.
Steps StubSteps::steps() {
  Steps s;
  s.TransformData = [this](model::VisitOutput&) {
    record("transform");
    return Status();
  };
  s.CalculateFotReferenceValues = [this](const model::MeasurementOutput& m) {
    record("fot-references:" + m.ID);
    model::FotReferences r;
    // The measurement's id goes into the model entry, so a test can tell which measurement the
    // references were made for.
    r.Models = {{"-", m.ID, "fot-stub", "-", "fot"}};
    return Result<model::FotReferences>(r);
  };
  s.CalculateSpiroReferenceValues = [this](const model::MeasurementOutput& m) {
    record("spiro-references:" + m.ID);
    model::SpiroReferences r;
    r.Models = {{"-", m.ID, "spiro-stub", "-", "spiro"}};
    return Result<model::SpiroReferences>(r);
  };
  s.CalculateFotValues = [this](model::VisitOutput&) {
    record("fot-values");
    return Result<std::vector<model::VerificationReport>>(std::vector<model::VerificationReport>{});
  };
  s.CalculateSpiroValues = [this](model::VisitOutput&) {
    record("spiro-values");
    return Result<std::vector<model::VerificationReport>>(std::vector<model::VerificationReport>{});
  };
  s.PrintMeasurementReport = [this](const std::optional<std::string>& locale,
                                    const model::VisitOutput&) {
    record("measurement-report:" + locale.value_or("-"));
    return render::reportOutputs{{render::kReport, render::fallbackReport()}};
  };
  s.PrintVerificationReport = [this](bool typeTesting, const std::optional<std::string>& locale,
                                     const model::VisitOutput&) {
    // Without a locale a plain verification is noted as "verification-report:-"; type testing with
    // locale "de" gives "type-testing-verification-report:de".
    record(std::string(typeTesting ? "type-testing-" : "") +
           "verification-report:" + locale.value_or("-"));
    return render::reportOutputs{{render::kReport, render::fallbackReport()}};
  };
  return s;
}

std::vector<std::string> StubSteps::calls() const {
  // Returns a copy made under the lock, so a test can read the calls while a step on another
  // thread adds one.
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

void StubSteps::record(std::string call) {
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.push_back(std::move(call));
}

model::VisitInput MakeVisit(std::string_view visit_id, const ItemOptions& item) {
  model::VisitInput v;
  v.ID = visit_id;
  // The fraction and the offset are deliberate parts of the value: it is 12:31:37.123 in UTC.
  v.CreatedAt = *ParseRfc3339("2025-07-25T14:31:37.123+02:00");
  v.UpdatedAt = v.CreatedAt;
  v.Customer = {"DE", "lab@klinik.example", false, "10115"};
  model::Environment env;
  env.BarometricPressure = {"mbar", false, 1013};
  env.Humidity = {"PERCENT", 45.0};
  model::Vub vub;
  vub.Serial = "ZUNO-VUB-999999";
  model::MeasurementMode mode;
  // An item is either oscillometry or spirometry, never both, and a verification is not marked as
  // a pre measurement.
  mode.IsOscillometry = item.oscillometry;
  mode.IsSpirometry = !item.oscillometry;
  mode.IsPre = !item.verification;
  model::TEV tev;
  tev.Settings = item.settings;
  // Exactly one of Verification and Measurement is set; only the measurement has a patient.
  if (item.verification) {
    model::Verification ver;
    ver.CreatedAt = v.CreatedAt;
    ver.ID = item.id;
    ver.Environment = env;
    ver.Vub = vub;
    ver.Mode = mode;
    ver.Tev = tev;
    v.Verification = std::move(ver);
  } else {
    model::Measurement m;
    m.CreatedAt = v.CreatedAt;
    m.ID = item.id;
    m.Environment = env;
    m.Vub = vub;
    m.Mode = mode;
    m.Tev = tev;
    m.Patient.Age = 42.5;
    m.Patient.AgeDisplay = 42;
    m.Patient.Gender = "F";
    m.Patient.Height.Unit = "CM";
    m.Patient.Height.Value = 168;
    m.Patient.Weight.Unit = "KG";
    m.Patient.Weight.Value = 61;
    v.Measurement = std::move(m);
  }
  return v;
}

std::string ToJson(const model::VisitInput& input) {
  auto json = json::Write(input);
  if (!json.ok()) throw std::runtime_error(json.message());
  return *json;
}

std::string Decrypt(std::string_view text) {
  auto plain = encryption::decrypt(text, kEncryptionKey);
  if (!plain.ok()) throw std::runtime_error(plain.message());
  return *plain;
}

std::string FallbackPdfFile() {
  return pyra::testing::ReadAll(fs::path(PYRA_SOURCE_DIR) / "data" / "fallback_report.pdf");
}

// The command runs through the shell, so callers must quote paths. Only standard output is
// collected; the exit code is reported through status if that is not null.
std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed");
  char buf[4096];
  // Appending by length keeps zero bytes, so binary output survives; a read of 0 bytes ends the
  // loop.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int rc = ::pclose(p);
  // An exit with code 3 gives 3; a command ended by a signal has no exit code and gives -1.
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  // The second number in statm is the resident size in pages, hence the multiplication: 1000 pages
  // of 4096 bytes are 4096000 bytes.
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace pyra::visit::testing
