#include "visit/persistence.h"

#include <fmt/format.h>

#include <cstdio>

#include "base/base64.h"
#include "base/strings.h"
#include "base/time.h"
#include "base/uuid.h"
#include "cfg/config.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "json/value.h"
#include "model/audit_trail.h"
#include "storage/provider.h"

namespace pyra::visit {

namespace {

constexpr char kInvalidResearchIdentifiers[] = "Invalid clinical resarch identifiers";
// The device serial that begins every verification page's name.
constexpr size_t kSerialLength = 15;
constexpr size_t kMaxDomainLabel = 63;

Status checkId(std::string_view id) {
  if (IsUuid(id)) return Status();
  return Error("the visit id is not a UUID");
}

bool localFolder() { return cfg::Get().App.StorageProvider.local(); }

// The object stores name visits and uploads with ".json"; the local folder without.
std::string fileName(std::string id) {
  if (!localFolder()) id += ".json";
  return id;
}

std::string nameOf(std::string_view id) { return fileName(CanonicalUuid(id)); }

Result<std::unique_ptr<storage::Provider>> provider() { return storage::GetStorageProvider(); }

// The path of the object of `id` in `bucket`: its lower-case name, unless nothing is stored
// under that name but an object is under the id exactly as given. Versions that named objects
// by the id as it was sent left such objects; each keeps its name, so that its visit goes on
// in one document. Only a missing object is passed over: any other failure is the error.
Result<std::string> existingPath(storage::Provider& p, const std::string& bucket,
                                 std::string_view id) {
  PYRA_RETURN_IF_ERROR(checkId(id));
  std::string path = storage::JoinPath(bucket, nameOf(id));
  if (CanonicalUuid(id) == id) return path;
  auto lower = p.GetObject(path);
  if (lower.ok()) return path;
  if (!lower.error().IsNotFound()) return lower.error();
  std::string sent = storage::JoinPath(bucket, fileName(std::string(id)));
  auto earlier = p.GetObject(sent);
  if (earlier.ok()) return sent;
  if (!earlier.error().IsNotFound()) return earlier.error();
  return path;
}

Status put(std::string_view path, std::string_view bytes) {
  auto p = provider();
  if (!p.ok()) return p.error();
  return (*p)->PutObject(path, bytes);
}

bool validLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaxDomainLabel) return false;
  for (char c : label) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<std::string> AtRest(std::string json) {
  if (!localFolder()) return json;
  return encryption::encrypt(json, cfg::Get().App.EncryptionKey);
}

Result<std::string> VisitObjectPath(std::string_view id) {
  PYRA_RETURN_IF_ERROR(checkId(id));
  return storage::JoinPath(VisitsBucket(), nameOf(id));
}

Result<std::string> UploadObjectPath(std::string_view id) {
  PYRA_RETURN_IF_ERROR(checkId(id));
  return storage::JoinPath(UploadsBucket(), nameOf(id));
}

Result<std::string> ReportObjectPath(std::string_view id) {
  PYRA_RETURN_IF_ERROR(checkId(id));
  return storage::JoinPath(ReportsBucket(), CanonicalUuid(id) + ".pdf");
}

Result<std::string> VerificationPagePath(std::string_view name) {
  bool plain = name.size() >= kSerialLength;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || u < 0x20 || u == 0x7F) plain = false;
  }
  if (!plain) {
    return Error(fmt::format(
        "invalid verification page name \"{}\": it must begin with the {}-character device serial "
        "and hold no \"\\\", \"/\" or control character",
        name.substr(0, 100), kSerialLength));
  }
  std::string folder = storage::JoinPath(VerificationsBucket(), name.substr(0, kSerialLength));
  return storage::JoinPath(folder, std::string(name) + ".html");
}

Result<std::string> ResearchFolder(const model::Customer& customer) {
  const std::string& email = customer.Email;
  if (!customer.IsClinicalResearch || email.empty()) return Error(kInvalidResearchIdentifiers);
  std::vector<std::string> at = Split(email, '@');
  if (at.size() != 2) return Error(kInvalidResearchIdentifiers);
  std::vector<std::string> labels = Split(at[1], '.');
  if (labels.size() != 2 && labels.size() != 3) return Error(kInvalidResearchIdentifiers);
  for (const std::string& label : labels) {
    if (!validLabel(label)) return Error(kInvalidResearchIdentifiers);
  }
  // sld.tld gives sld\tld; sub.sld.tld gives sld\tld\sub.
  size_t first = labels.size() - 2;
  std::string folder = storage::JoinPath(ResearchBucket(), labels[first]);
  folder = storage::JoinPath(folder, labels[first + 1]);
  if (labels.size() == 3) folder = storage::JoinPath(folder, labels[0]);
  return folder;
}

Result<std::vector<std::string>> ListAllVisits() {
  auto p = provider();
  if (!p.ok()) return p.error();
  return (*p)->ListObjects(VisitsBucket());
}

Result<std::string> LoadVisitByIdJson(std::string_view id) {
  auto path = VisitObjectPath(id);
  if (!path.ok()) return path.error();
  auto p = provider();
  if (!p.ok()) return p.error();
  return (*p)->GetObject(*path);
}

Result<model::VisitOutput> LoadVisitById(std::string_view id, bool* undecryptable) {
  auto path = VisitObjectPath(id);
  if (!path.ok()) return path.error();
  auto p = provider();
  if (!p.ok()) return p.error();
  auto stored = (*p)->GetObject(*path);
  // A visit stored under the id as sent, by a version that did not take ids in lower case.
  const bool sent_name = !stored.ok() && stored.error().IsNotFound() && CanonicalUuid(id) != id;
  if (sent_name)
    stored = (*p)->GetObject(storage::JoinPath(VisitsBucket(), fileName(std::string(id))));
  if (!stored.ok()) return stored.error();
  auto text = localFolder() ? encryption::decrypt(*stored, cfg::Get().App.EncryptionKey)
                            : Result<std::string>(std::move(*stored));
  if (!text.ok()) {
    if (undecryptable != nullptr) *undecryptable = true;
    return text.error();
  }

  auto doc = json::Document::Parse(*text);
  if (!doc.ok()) return Error(fmt::format("stored visit {} is not JSON: {}", id, doc.message()));
  // null would read as an empty visit.
  if (doc->root().kind() != json::Kind::kObject) {
    return Error(fmt::format("stored visit {} is not a visit document", id));
  }
  model::VisitOutput visit;
  if (Status s = json::ReadFrom(doc->root(), visit); !s.ok()) {
    return Error(fmt::format("stored visit {} does not decode: {}", id, s.message()));
  }
  if (!EqualsIgnoreCase(visit.Id, id)) {
    return Error(
        fmt::format("stored visit {} holds the visit \"{}\"", id, visit.Id.substr(0, 100)));
  }
  // Its id names it, so that it is saved where it was found.
  if (sent_name) visit.Id = std::string(id);
  return visit;
}

Status SaveVisitById(const model::VisitOutput& visit) {
  PYRA_RETURN_IF_ERROR(checkId(visit.Id));
  auto p = provider();
  if (!p.ok()) return p.error();
  auto path = existingPath(**p, VisitsBucket(), visit.Id);
  if (!path.ok()) return path.error();
  auto json = json::Write(visit);
  if (!json.ok()) return json.error();
  auto bytes = AtRest(std::move(*json));
  if (!bytes.ok()) return bytes.error();
  return (*p)->PutObject(*path, *bytes);
}

Status SaveUploadById(const model::VisitInput& input, std::string_view sent_id) {
  PYRA_RETURN_IF_ERROR(checkId(input.ID));
  auto p = provider();
  if (!p.ok()) return p.error();
  if (!sent_id.empty() && !EqualsIgnoreCase(sent_id, input.ID)) {
    return Error("the visit id as sent is not the id of the upload");
  }
  auto path = existingPath(**p, UploadsBucket(), sent_id.empty() ? input.ID : sent_id);
  if (!path.ok()) return path.error();
  auto json = json::Write(input);
  if (!json.ok()) return json.error();
  auto bytes = AtRest(std::move(*json));
  if (!bytes.ok()) return bytes.error();
  std::fputs((*path + "\n").c_str(), stdout);
  std::fflush(stdout);
  return (*p)->PutObject(*path, *bytes);
}

Status SaveReportById(const model::VisitOutput& visit) {
  if (visit.Results.Report.empty()) return Status();
  auto path = ReportObjectPath(visit.Id);
  if (!path.ok()) return path.error();
  auto pdf = Base64Decode(visit.Results.Report);
  if (!pdf.ok())
    return Error(fmt::format("the report of visit {} is not base64: {}", visit.Id, pdf.message()));
  return put(*path, *pdf);
}

Status SaveVerificationReport(std::string_view name, std::string_view bytes) {
  auto path = VerificationPagePath(name);
  if (!path.ok()) return path.error();
  return put(*path, bytes);
}

Status SaveClinicalResearchRecordsById(const model::VisitOutput& visit_in) {
  const model::VisitOutput visit = visit_in;
  PYRA_RETURN_IF_ERROR(checkId(visit.Id));
  auto p = provider();
  if (!p.ok()) return p.error();
  auto folder = ResearchFolder(visit.Customer);
  if (!folder.ok()) return folder.error();

  auto json = json::Write(visit);
  if (!json.ok()) return json.error();
  const std::string id = CanonicalUuid(visit.Id);
  PYRA_RETURN_IF_ERROR((*p)->PutObject(storage::JoinPath(*folder, id + ".json"), *json));

  if (!visit.Results.Report.empty()) {
    auto pdf = Base64Decode(visit.Results.Report);
    if (!pdf.ok()) {
      return Error(
          fmt::format("the report of visit {} is not base64: {}", visit.Id, pdf.message()));
    }
    std::string reports = storage::JoinPath(*folder, "reports");
    PYRA_RETURN_IF_ERROR((*p)->PutObject(storage::JoinPath(reports, id + ".pdf"), *pdf));
  }

  model::AuditTrail record;
  record.Who = visit.Customer.Email;
  record.When = Time::Now();
  record.What = visit.Id;
  record.Why = kAuditTrailWhy;
  std::string name = NewUuid() + ".json";
  auto audit = json::Write(record);
  if (!audit.ok()) return audit.error();
  return (*p)->PutObject(storage::JoinPath(AuditTrailBucket(), name), *audit);
}

}  // namespace pyra::visit
