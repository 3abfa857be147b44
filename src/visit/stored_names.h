#pragma once

// How the objects of a visit are named, and under which names earlier versions may have
// stored it. A visit and its upload are named by the id in lower case; versions that named
// them by the id as it was sent left documents under other letter cases, and a visit goes on
// in such a document rather than start a second one.
//
// The names of VisitsBucket other than the lower-case ones are kept in one index per
// process and configuration, made by the first lookup that needs it (one listing of the
// folder, every page of an object store; a failed listing fails that lookup, and the next one
// lists again) and kept up by later lookups and saves. A lookup also tries the lower-case
// name, the id as asked and the id in upper case directly, so a document another instance
// stores after the listing under one of those is found all the same; one it stores under
// another case is found after the next start.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/visit.h"
#include "storage/paths.h"
#include "storage/provider.h"
#include "visit/visit_id.h"

namespace pyra::visit {

// The folders, fixed from the storage bucket and the provider of the configuration. With
// the local provider all but VisitsBucket are empty: an upload lands in the base folder.
inline const std::string& VisitsBucket() { return storage::Paths().Visits; }
inline const std::string& UploadsBucket() { return storage::Paths().Uploads; }
inline const std::string& ReportsBucket() { return storage::Paths().Reports; }
inline const std::string& ResearchBucket() { return storage::Paths().Research; }
inline const std::string& AuditTrailBucket() { return storage::Paths().AuditTrail; }
inline const std::string& VerificationsBucket() { return storage::Paths().Verifications; }

// The object paths of a visit and an upload stored under `name`: the name alone with the
// local provider, followed by ".json" with "s3" or "oss".
std::string VisitPath(const VisitId& name);
std::string UploadPath(const VisitId& name);
// The lower-case path of a visit, and the same for a text that must be a UUID.
std::string VisitObjectPath(const VisitId& id);
Result<std::string> VisitObjectPath(std::string_view id);
// ReportsBucket, then the lower-case id followed by ".pdf".
std::string ReportObjectPath(const VisitId& id);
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

// The visit a name listed in VisitsBucket stands for; nothing for a name that is not of a
// visit (names in the local folder carry no suffix, an object store's end in ".json").
std::optional<VisitId> VisitOfName(std::string_view listed);

// The names tried for an upload of `id`, in order: the lower-case one, then the id as given
// (an upload an earlier version named so goes on under that name).
std::vector<VisitId> UploadNames(const VisitId& id);

// The names a visit of `id` may be stored under, in the order a lookup reads them: the
// lower-case one, the id as given, the id in upper case, then every other case the index
// holds for it. Lists VisitsBucket for the index when it was not listed.
Result<std::vector<VisitId>> NamesToTry(storage::Provider& p, const VisitId& id);
// What a lookup of `id` that tried every name of NamesToTry found stored: those names.
void FoundUnder(const VisitId& id, const std::vector<VisitId>& found);
// The name a visit whose document holds the Id `name` (the name it was found under, or the
// lower-case id) is saved under, known without reading the store: the lower-case name,
// unless nothing is stored there but a document is under `name` exactly (a visit an earlier
// version named as it was sent), which then goes on.
Result<VisitId> NameToSave(storage::Provider& p, const VisitId& name);
// A document saved under `name`.
void SavedUnder(const VisitId& name);

}  // namespace pyra::visit
