#pragma once

// The life of a visit's stored objects: the document read back (one visit, whatever the
// names it is stored under), merged and written again, its upload, its report, the diagnostic
// pages of its verifications and its research copies. Every operation makes its own storage
// provider. Objects are named as stored_names.h says and kept as at_rest.h says; an id is a
// VisitId, parsed once where the request is bound. The operations that take a text or a
// document instead parse its id themselves, for callers that hold no VisitId: any other id is
// refused before an object is named after it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/visit.h"
#include "visit/at_rest.h"
#include "visit/stored_names.h"
#include "visit/visit_id.h"

namespace pyra::visit {

// The fixed reason of every audit-trail record.
inline constexpr char kAuditTrailWhy[] =
    "Automated (re)processing of a clinical visit by ZUNO on request of person responsible for "
    "the data.";

// The names in VisitsBucket.
Result<std::vector<std::string>> ListAllVisits();

// The stored visit of an id, as a lookup found it: the document and the name it goes on
// under. A visit is looked for under every name of NamesToTry; found under several, they are
// read as one visit: the items and executions of the others that the lower-case document
// does not hold (by id; one without an id when that document holds none equal to it), then
// the lower-case document's, whose other fields it keeps. A visit found under one name only
// keeps the Id it holds there; found only under earlier names, its Id is the first of them.
struct StoredVisit {
  model::VisitOutput visit;
  VisitId name;  // the visit's Id as found: the name SaveVisitJsonById is given
};

// The stored visit; a visit that was never stored is Error::NotFound. A text that does not
// decode as the visit of this id is an error naming the stored object, never an empty visit;
// so is one that does not decipher, which sets *undecipherable when given.
Result<StoredVisit> LoadStoredVisit(const VisitId& id, bool* undecipherable = nullptr);
Result<model::VisitOutput> LoadVisitById(const VisitId& id, bool* undecipherable = nullptr);
Result<model::VisitOutput> LoadVisitById(std::string_view id, bool* undecipherable = nullptr);
// The stored visit as it is stored (still encrypted with the local provider); a visit stored
// under several names as one document, kept as AtRest gives it.
Result<std::string> LoadVisitByIdJson(const VisitId& id);
Result<std::string> LoadVisitByIdJson(std::string_view id);
// The visit stored under each of `names` (its names in VisitsBucket: the same UUID in several
// cases), read as one as LoadStoredVisit reads them, kept as AtRest gives it; under one name,
// as it is stored.
Result<std::string> LoadVisitJsonUnder(const std::vector<std::string>& names);

// The visit as JSON, kept as AtRest gives it, under the name NameToSave gives for `name`
// (nothing is read for it). A document past kMaxStoredVisitBytes as stored is refused with an
// error, and nothing is stored.
Status SaveVisitJsonById(const VisitId& name, std::string json);
// The same with the JSON of `visit`, under the name of its Id.
Status SaveVisitById(const model::VisitOutput& visit);

// What storing an upload replaced: the upload's path and, when one was stored there, the bytes
// it had.
struct ReplacedUpload {
  std::string path;
  std::optional<std::string> before;
  std::string written;  // the bytes stored in its place
};
// The input as JSON, kept as AtRest gives it, under the upload's path: the first of
// UploadNames that holds an upload, else the lower-case one. Prints the path as a line of
// standard output.
Result<ReplacedUpload> ReplaceUploadById(const model::VisitInput& input, const VisitId& id);
// Puts back what the upload replaced (removes it when there was none), unless the upload has
// been stored again since.
Status RestoreUpload(const ReplacedUpload& replaced);
// ReplaceUploadById with the input's id, or `sent_id` when given (the same UUID in any case).
Status SaveUploadById(const model::VisitInput& input, std::string_view sent_id = {});

// The decoded PDF of results.report under ReportsBucket; nothing when there is no report.
Status SaveReportById(const VisitId& id, const model::VisitOutput& visit);
Status SaveReportById(const model::VisitOutput& visit);
// One diagnostic page of a verification.
Status SaveVerificationReport(std::string_view name, std::string_view bytes);
// The research copies of a visit: the visit as JSON and its report in the research folder of
// the customer's e-mail domain, and an AuditTrail record under a new UUID in
// AuditTrailBucket. Invalid identifiers write nothing. Without a report the visit copy and
// the audit record are still written.
Status SaveClinicalResearchRecordsById(const VisitId& id, const model::VisitOutput& visit);
Status SaveClinicalResearchRecordsById(const model::VisitOutput& visit);

}  // namespace pyra::visit
