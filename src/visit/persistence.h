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
// Visits stored by earlier versions, which named them by the id as it was sent: a visit is
// looked for under its lower-case name, under the id as given, under the id in upper case and
// under the id in any other case that VisitsBucket holds. The local folder is listed for
// those at every lookup; an object store once per process, by the first lookup (every page;
// a failed listing fails that lookup, and the next one lists again), whose names other than
// the lower-case ones are kept and kept up by later lookups and saves.
// When more than one of them is stored, they are read as one visit: the items and executions
// of the others that the lower-case document does not hold (by id; one without an id when
// that document holds none equal to it), then the lower-case document's, whose other fields
// it keeps. A visit found under one name only keeps the Id it holds there; found only under
// an earlier name, its Id is that name.

// The stored visit as it is stored (still encrypted with the local provider); a visit stored
// under several names as one document, kept as AtRest gives it. A visit that was never
// stored is Error::NotFound.
Result<std::string> LoadVisitByIdJson(std::string_view id);
// The visit stored under each of `ids` (its names in VisitsBucket: the same UUID in several
// cases), read as one as LoadVisitById reads them, kept as AtRest gives it; under one name,
// as it is stored.
Result<std::string> LoadVisitJsonUnder(const std::vector<std::string>& ids);
// The stored visit, decrypted with the configured key when the provider is the local one.
// A text that does not decode as the visit of this id is an error, never an empty visit; so
// is one that does not decrypt, which sets *undecryptable when given.
Result<model::VisitOutput> LoadVisitById(std::string_view id, bool* undecryptable = nullptr);

// The bytes a visit document of `json_bytes` bytes of JSON takes as stored (AtRest).
size_t StoredVisitBytes(size_t json_bytes);
// The visit as JSON under its path, kept as AtRest gives it: under its lower-case name,
// unless nothing is stored there but an object is under its Id exactly (a visit an earlier
// version named as it was sent). Which of them is known from the lookup of the visit
// (LoadVisitById), without reading the store again; with the local provider a visit that no
// lookup of the process found under its Id goes under its lower-case name. A document past
// kMaxStoredVisitBytes as stored is refused with an error, and nothing is stored.
Status SaveVisitById(const model::VisitOutput& visit);
// The same with the visit's JSON made by the caller.
Status SaveVisitJsonById(std::string_view id, std::string json);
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
