#include "visit/persistence.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "base/base64.h"
#include "base/strings.h"
#include "base/time.h"
#include "base/uuid.h"
#include "json/codec.h"
#include "json/value.h"
#include "model/audit_trail.h"
#include "storage/provider.h"
#include "visit/limits.h"

namespace pyra::visit {

namespace {

Result<std::unique_ptr<storage::Provider>> provider() { return storage::GetStorageProvider(); }

// A stored visit object: the name it is stored under and its bytes as stored.
struct Found {
  VisitId name;
  std::string bytes;
};

// The objects in VisitsBucket that hold the visit of `id`, in the order of NamesToTry; none is
// the provider's NotFound of the lower-case name. Only a missing object is passed over: any
// other failure is the error. What it found is kept in the index for the save that follows.
Result<std::vector<Found>> findVisitObjects(storage::Provider& p, const VisitId& id) {
  auto names = NamesToTry(p, id);
  if (!names.ok()) return names.error();
  std::vector<Found> found;
  std::vector<VisitId> found_names;
  std::optional<Error> missing;
  for (VisitId& name : *names) {
    auto bytes = p.GetObject(VisitPath(name));
    if (bytes.ok()) {
      found_names.push_back(name);
      found.push_back({std::move(name), std::move(*bytes)});
    } else if (!bytes.error().IsNotFound()) {
      return bytes.error();
    } else if (!missing) {
      missing = bytes.error();
    }
  }
  FoundUnder(id, found_names);
  if (found.empty()) return *missing;
  return found;
}

// The visit stored as `bytes` under `name`, decoded. Each form is let go as soon as it is no
// longer read: a document may take a good part of the memory.
Result<model::VisitOutput> decodeVisit(const VisitId& name, std::string& bytes,
                                       bool* undecipherable) {
  const std::string path = VisitPath(name);
  auto text = FromRest(bytes, path, undecipherable);
  if (!text.ok()) return text.error();
  // Read where it lies: the text is held once, and goes with the document.
  auto doc = json::Document::ParseView(*text);
  if (!doc.ok()) return NotJsonAtRest(path, doc.message());
  // null would read as an empty visit.
  if (doc->root().kind() != json::Kind::kObject) {
    return Error(fmt::format("stored visit {} is not a visit document", path));
  }
  model::VisitOutput visit;
  if (Status s = json::ReadFrom(doc->root(), visit); !s.ok()) {
    return Error(fmt::format("stored visit {} does not decode: {}", path, s.message()));
  }
  if (!EqualsIgnoreCase(visit.Id, name.lower())) {
    return Error(
        fmt::format("stored visit {} holds the visit \"{}\"", path, visit.Id.substr(0, 100)));
  }
  // A name an earlier version gave: it names the visit, so that it is saved where it was found.
  if (!name.isLower()) visit.Id = name.sent();
  return visit;
}

// Puts the entries of `earlier` that `later` does not hold (by id; an entry without one when
// no entry of `later` equals it) before those of `later`. Merging the same lists again adds
// nothing.
template <class T, class SameId>
void carryBefore(json::List<T>& later, json::List<T>& earlier, SameId same_id) {
  json::List<T> merged = json::List<T>::Empty();
  for (T& e : earlier) {
    const bool held = std::any_of(later.begin(), later.end(), [&](const T& l) {
      return e.ID.empty() ? e == l : same_id(e.ID, l.ID);
    });
    if (!held) merged.push_back(std::move(e));
  }
  if (merged.empty()) return;
  for (T& l : later) merged.push_back(std::move(l));
  later = std::move(merged);
}

// The visit of two stored documents, from the lower-case one, which this version writes:
// the items and executions of the other that it does not hold come first, older as they are.
model::VisitOutput mergeVisits(model::VisitOutput canonical, model::VisitOutput other) {
  auto same_item = [](std::string_view a, std::string_view b) {
    return !a.empty() && EqualsIgnoreCase(a, b);
  };
  carryBefore(canonical.Measurements, other.Measurements, same_item);
  carryBefore(canonical.Verifications, other.Verifications, same_item);
  carryBefore(canonical.Executions, other.Executions, same_item);
  return canonical;
}

// The visit of `id` as stored: one document, or the documents stored under several names
// read as one visit, with the name it is to be saved under.
Result<StoredVisit> loadFound(std::vector<Found>& found, bool* undecipherable) {
  auto visit = decodeVisit(found[0].name, found[0].bytes, undecipherable);
  if (!visit.ok()) return visit.error();
  for (size_t i = 1; i < found.size(); ++i) {
    auto other = decodeVisit(found[i].name, found[i].bytes, undecipherable);
    if (!other.ok()) return other.error();
    *visit = mergeVisits(std::move(*visit), std::move(*other));
  }
  return StoredVisit{std::move(*visit), found[0].name};
}

// The documents of `found` as one, kept as AtRest gives it; one document as it is stored.
Result<std::string> storedText(std::vector<Found>& found) {
  if (found.size() == 1) return std::move(found[0].bytes);
  auto stored = loadFound(found, nullptr);
  if (!stored.ok()) return stored.error();
  auto json = json::Write(stored->visit);
  if (!json.ok()) return json.error();
  return AtRest(std::move(*json));
}

Status put(std::string_view path, std::string_view bytes) {
  auto p = provider();
  if (!p.ok()) return p.error();
  return (*p)->PutObject(path, bytes);
}

// The PDF of a visit's report, decoded.
Result<std::string> reportPdf(const model::VisitOutput& visit) {
  auto pdf = Base64Decode(visit.Results.Report);
  if (!pdf.ok()) {
    return Error(fmt::format("the report of visit {} is not base64: {}", visit.Id, pdf.message()));
  }
  return pdf;
}

}  // namespace

Result<std::vector<std::string>> ListAllVisits() {
  auto p = provider();
  if (!p.ok()) return p.error();
  return (*p)->ListObjects(VisitsBucket());
}

Result<StoredVisit> LoadStoredVisit(const VisitId& id, bool* undecipherable) {
  auto p = provider();
  if (!p.ok()) return p.error();
  auto found = findVisitObjects(**p, id);
  if (!found.ok()) return found.error();
  return loadFound(*found, undecipherable);
}

Result<model::VisitOutput> LoadVisitById(const VisitId& id, bool* undecipherable) {
  auto stored = LoadStoredVisit(id, undecipherable);
  if (!stored.ok()) return stored.error();
  return std::move(stored->visit);
}

Result<model::VisitOutput> LoadVisitById(std::string_view id, bool* undecipherable) {
  auto parsed = VisitId::Parse(id);
  if (!parsed.ok()) return parsed.error();
  return LoadVisitById(*parsed, undecipherable);
}

Result<std::string> LoadVisitByIdJson(const VisitId& id) {
  auto p = provider();
  if (!p.ok()) return p.error();
  auto found = findVisitObjects(**p, id);
  if (!found.ok()) return found.error();
  return storedText(*found);
}

Result<std::string> LoadVisitByIdJson(std::string_view id) {
  auto parsed = VisitId::Parse(id);
  if (!parsed.ok()) return parsed.error();
  return LoadVisitByIdJson(*parsed);
}

Result<std::string> LoadVisitJsonUnder(const std::vector<std::string>& names) {
  if (names.empty()) return Error("no stored name of a visit was given");
  auto first = VisitId::Parse(names[0]);
  if (!first.ok()) return first.error();
  std::vector<VisitId> ordered;
  for (const std::string& name : names) {
    auto same = first->As(name);
    if (!same.ok()) return Error("the names are not of one visit");
    ordered.push_back(std::move(*same));
  }
  auto p = provider();
  if (!p.ok()) return p.error();
  // The lower-case document first, as LoadStoredVisit reads them.
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const VisitId& name) { return name.isLower(); });
  std::vector<Found> found;
  for (VisitId& name : ordered) {
    auto bytes = (*p)->GetObject(VisitPath(name));
    if (!bytes.ok()) return bytes.error();
    found.push_back({std::move(name), std::move(*bytes)});
  }
  return storedText(found);
}

Status SaveVisitJsonById(const VisitId& name, std::string json) {
  if (const size_t stored = StoredVisitBytes(json.size()); stored > kMaxStoredVisitBytes) {
    return Error(
        fmt::format("the visit {} would take {} bytes stored, more than the {} it may take",
                    name.lower(), stored, kMaxStoredVisitBytes));
  }
  auto p = provider();
  if (!p.ok()) return p.error();
  auto chosen = NameToSave(**p, name);
  if (!chosen.ok()) return chosen.error();
  PYRA_RETURN_IF_ERROR(PutAtRest(**p, VisitPath(*chosen), std::move(json)));
  SavedUnder(*chosen);
  return Status();
}

Status SaveVisitById(const model::VisitOutput& visit) {
  auto name = VisitId::Parse(visit.Id);
  if (!name.ok()) return name.error();
  auto json = json::Write(visit);
  if (!json.ok()) return json.error();
  return SaveVisitJsonById(*name, std::move(*json));
}

Result<ReplacedUpload> ReplaceUploadById(const model::VisitInput& input, const VisitId& id) {
  auto p = provider();
  if (!p.ok()) return p.error();
  ReplacedUpload replaced;
  // Versions that named an upload by the id as it was sent left such objects: each keeps its
  // name. Only a missing object is passed over: any other failure is the error.
  for (const VisitId& name : UploadNames(id)) {
    const std::string path = UploadPath(name);
    auto bytes = (*p)->GetObject(path);
    if (bytes.ok()) {
      replaced.path = path;
      replaced.before = std::move(*bytes);
      break;
    }
    if (!bytes.error().IsNotFound()) return bytes.error();
  }
  if (replaced.path.empty()) replaced.path = UploadPath(id.inLowerCase());
  auto json = json::Write(input);
  if (!json.ok()) return json.error();
  auto bytes = AtRest(std::move(*json));
  if (!bytes.ok()) return bytes.error();
  std::fputs((replaced.path + "\n").c_str(), stdout);
  std::fflush(stdout);
  PYRA_RETURN_IF_ERROR((*p)->PutObject(replaced.path, *bytes));
  replaced.written = std::move(*bytes);
  return replaced;
}

Status RestoreUpload(const ReplacedUpload& replaced) {
  auto p = provider();
  if (!p.ok()) return p.error();
  auto now = (*p)->GetObject(replaced.path);
  if (!now.ok()) return now.error().IsNotFound() ? Status() : now.status();
  // Stored again by a later request: that one is the upload now.
  if (*now != replaced.written) return Status();
  if (replaced.before) return (*p)->PutObject(replaced.path, *replaced.before);
  return (*p)->DeleteObject(replaced.path);
}

Status SaveUploadById(const model::VisitInput& input, std::string_view sent_id) {
  auto id = VisitId::Parse(input.ID);
  if (!id.ok()) return id.error();
  if (!sent_id.empty()) {
    auto sent = id->As(sent_id);
    if (!sent.ok()) return Error("the visit id as sent is not the id of the upload");
    id = std::move(*sent);
  }
  auto replaced = ReplaceUploadById(input, *id);
  return replaced.status();
}

Status SaveReportById(const VisitId& id, const model::VisitOutput& visit) {
  if (visit.Results.Report.empty()) return Status();
  auto pdf = reportPdf(visit);
  if (!pdf.ok()) return pdf.error();
  return put(ReportObjectPath(id), *pdf);
}

Status SaveReportById(const model::VisitOutput& visit) {
  auto id = VisitId::Parse(visit.Id);
  if (!id.ok()) return id.error();
  return SaveReportById(*id, visit);
}

Status SaveVerificationReport(std::string_view name, std::string_view bytes) {
  auto path = VerificationPagePath(name);
  if (!path.ok()) return path.error();
  return put(*path, bytes);
}

Status SaveClinicalResearchRecordsById(const VisitId& id, const model::VisitOutput& visit_in) {
  const model::VisitOutput visit = visit_in;
  auto p = provider();
  if (!p.ok()) return p.error();
  auto folder = ResearchFolder(visit.Customer);
  if (!folder.ok()) return folder.error();

  auto json = json::Write(visit);
  if (!json.ok()) return json.error();
  PYRA_RETURN_IF_ERROR((*p)->PutObject(storage::JoinPath(*folder, id.lower() + ".json"), *json));

  if (!visit.Results.Report.empty()) {
    auto pdf = reportPdf(visit);
    if (!pdf.ok()) return pdf.error();
    std::string reports = storage::JoinPath(*folder, "reports");
    PYRA_RETURN_IF_ERROR((*p)->PutObject(storage::JoinPath(reports, id.lower() + ".pdf"), *pdf));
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

Status SaveClinicalResearchRecordsById(const model::VisitOutput& visit) {
  auto id = VisitId::Parse(visit.Id);
  if (!id.ok()) return id.error();
  return SaveClinicalResearchRecordsById(*id, visit);
}

}  // namespace pyra::visit
