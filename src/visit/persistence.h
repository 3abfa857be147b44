#pragma once

// Where the objects of a visit are kept and how they are written and read back. Every
// operation makes its own storage provider. Object names are built from the visit id, which
// must be a UUID: any other id is refused before an object is named after it. A UUID names
// its objects in lower case (CanonicalUuid), whatever case it is given in.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/visit.h"
#include "storage/paths.h"

namespace pyra::visit {

// The folders, fixed from the storage bucket and the provider of the configuration. With
// the local provider all but VisitsBucket are empty: an upload lands in the base folder.
inline const std::string& VisitsBucket() { return storage::Paths().Visits; }
inline const std::string& UploadsBucket() { return storage::Paths().Uploads; }
inline const std::string& ReportsBucket() { return storage::Paths().Reports; }
inline const std::string& ResearchBucket() { return storage::Paths().Research; }
inline const std::string& AuditTrailBucket() { return storage::Paths().AuditTrail; }
inline const std::string& VerificationsBucket() { return storage::Paths().Verifications; }

// The fixed reason of every audit-trail record.
inline constexpr char kAuditTrailWhy[] =
    "Automated (re)processing of a clinical visit by ZUNO on request of person responsible for "
    "the data.";

// The bytes a visit document, an upload or an issue record is kept as: encrypted with the
// configured key in the local folder, where it is the patient's record on the clinic's disk;
// the JSON itself in an object store, whose own encryption covers it. Fails when the key does
// not encrypt.
Result<std::string> AtRest(std::string json);

// Object paths. A visit and an upload are named by the id alone with the local provider and
// by the id followed by ".json" with "s3" or "oss".
Result<std::string> VisitObjectPath(std::string_view id);
Result<std::string> UploadObjectPath(std::string_view id);
Result<std::string> ReportObjectPath(std::string_view id);  // id followed by ".pdf"
// VerificationsBucket, the first 15 characters of the name (the device serial), then the
// name followed by ".html". A name holding "\", "/" or a control character, or shorter than
// 15 characters, is refused.
Result<std::string> VerificationPagePath(std::string_view name);
// ResearchBucket, then the e-mail domain's second-level and top-level labels and, for a
// three-label domain, the sub-domain last ("sub.sld.tld" gives sld\tld\sub). Refused with
// "Invalid clinical resarch identifiers" unless the customer is a research customer whose
// address holds exactly one "@" and a domain of two or three labels, each of 1 to 63
// letters, digits and "-".
Result<std::string> ResearchFolder(const model::Customer& customer);

// The names in VisitsBucket.
Result<std::vector<std::string>> ListAllVisits();
// The stored visit as it is stored (still encrypted with the local provider). A visit that
// was never stored is Error::NotFound.
Result<std::string> LoadVisitByIdJson(std::string_view id);
// The stored visit, decrypted with the configured key when the provider is the local one.
// A text that does not decode as the visit of this id is an error, never an empty visit; so
// is one that does not decrypt, which sets *undecryptable when given.
// When nothing is stored under the lower-case id, a visit stored by an earlier version under
// the id exactly as given is the one loaded, its Id then that id.
Result<model::VisitOutput> LoadVisitById(std::string_view id, bool* undecryptable = nullptr);

// The visit as JSON under its path, kept as AtRest gives it. A visit whose Id is not in lower
// case, with nothing stored under the lower-case name but an object under its Id exactly, is
// saved there (a visit an earlier version named as it was sent).
Status SaveVisitById(const model::VisitOutput& visit);
// The input as JSON under the upload's path, kept as AtRest gives it; prints the path as a
// line of standard output. `sent_id`, the input's id as it was sent (the same UUID in any
// case), names the upload as SaveVisitById names a visit; empty, the input's id does.
Status SaveUploadById(const model::VisitInput& input, std::string_view sent_id = {});
// The decoded PDF of results.report under ReportsBucket; nothing when there is no report.
Status SaveReportById(const model::VisitOutput& visit);
// One diagnostic page of a verification.
Status SaveVerificationReport(std::string_view name, std::string_view bytes);
// The research copies of a visit: the visit as JSON and its report in the research folder of
// the customer's e-mail domain, and an AuditTrail record under a new UUID in
// AuditTrailBucket. Invalid identifiers write nothing. Without a report the visit copy and
// the audit record are still written.
Status SaveClinicalResearchRecordsById(const model::VisitOutput& visit);

}  // namespace pyra::visit
