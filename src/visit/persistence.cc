#include "visit/persistence.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "base/base64.h"
#include "base/strings.h"
#include "base/time.h"
#include "base/uuid.h"
#include "cfg/config.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "json/value.h"
#include "model/audit_trail.h"
#include "storage/local_storage.h"
#include "storage/provider.h"
#include "visit/limits.h"

namespace pyra::visit {

namespace {

constexpr char kInvalidResearchIdentifiers[] = "Invalid clinical resarch identifiers";
// The device serial that begins every verification page's name.
constexpr size_t kSerialLength = 15;
constexpr size_t kMaxDomainLabel = 63;
// The initialisation vector before the ciphertext of an encrypted object.
constexpr size_t kIvBytes = 16;

Status checkId(std::string_view id) {
  if (IsUuid(id)) return Status();
  return Error("the visit id is not a UUID");
}

bool localFolder() { return storage::IsLocal(); }

// The object stores name visits and uploads with ".json"; the local folder without.
std::string fileName(std::string id) {
  if (!localFolder()) id += ".json";
  return id;
}

std::string nameOf(std::string_view id) { return fileName(CanonicalUuid(id)); }

Result<std::unique_ptr<storage::Provider>> provider() { return storage::GetStorageProvider(); }

// The path of the upload of `id` in `bucket`: its lower-case name, unless nothing is stored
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

// The names besides its lower-case one under which versions that named a visit by its id as
// sent may have stored it: that id, and the id in upper case (the form such devices send).
std::vector<std::string> earlierIds(std::string_view id) {
  std::vector<std::string> ids;
  const std::string lower = CanonicalUuid(id);
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string candidate : {std::string(id), upper}) {
    if (candidate == lower) continue;
    if (std::find(ids.begin(), ids.end(), candidate) != ids.end()) continue;
    ids.push_back(std::move(candidate));
  }
  return ids;
}

// A stored visit object: its id as named and its bytes as stored.
struct Found {
  std::string id;
  std::string bytes;
};

// The id a name in VisitsBucket stands for; nothing for a name that is not of a visit.
// Names in the local folder carry no suffix, an object store's end in ".json".
std::optional<std::string> idOfName(std::string_view name) {
  if (!localFolder()) {
    constexpr std::string_view kSuffix = ".json";
    if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) {
      return std::nullopt;
    }
    name.remove_suffix(kSuffix.size());
  }
  if (!IsUuid(name)) return std::nullopt;
  return std::string(name);
}

// Of the visits stored under a name besides their lower-case one (by earlier versions, which
// named a visit by its id as sent): those names, as ids, and whether a document is under
// the lower-case name too.
struct StoredNames {
  std::vector<std::string> earlier;
  bool lower = false;
};
using NamesById = std::map<std::string, StoredNames>;  // by lower-case id

// The visits of `names` (a listing of VisitsBucket) stored under a name besides their
// lower-case one; only those, so that the index stays small.
NamesById storedNamesOf(const std::vector<std::string>& names) {
  NamesById all;
  for (const std::string& name : names) {
    std::optional<std::string> id = idOfName(name);
    if (!id) continue;
    StoredNames& entry = all[CanonicalUuid(*id)];
    if (CanonicalUuid(*id) == *id) {
      entry.lower = true;
    } else {
      entry.earlier.push_back(std::move(*id));
    }
  }
  NamesById kept;
  for (auto& [id, entry] : all) {
    if (!entry.earlier.empty()) kept.emplace(id, std::move(entry));
  }
  return kept;
}

// The name a visit of `id` is saved under, by the names it is stored under (none: only the
// lower-case name, if any): the id itself when a document is under it and none is under the
// lower-case name, so that its visit goes on in one document; else the lower-case name.
std::string nameToSave(const StoredNames* names, std::string_view id) {
  std::string lower = CanonicalUuid(id);
  if (names == nullptr || names->lower) return lower;
  const std::vector<std::string>& earlier = names->earlier;
  if (std::find(earlier.begin(), earlier.end(), id) == earlier.end()) return lower;
  return std::string(id);
}

// The earlier names of the process, for the configuration it was made for. An object store
// is listed once, by the first lookup that needs it (listing it at every lookup is a request
// per thousand visits); a failed listing is the error of that lookup, and the next one lists
// again. Each lookup then tries the lower-case name directly and keeps its entry as it found
// the names: an object since gone is dropped, and a document under the lower-case name made
// after the listing (by another instance on the bucket) is found all the same. The local
// folder is listed at every lookup instead, one directory read that always sees the folder
// as it is, even when documents are put back into it by hand; its entries keep what the
// last lookup of an id found. Either way a save learns from the index, without reading, which
// name the visit goes on under.
class NameIndex {
 public:
  // The earlier names of the visit of `lower` known now; none when it has no entry.
  std::vector<std::string> Earlier(const std::string& lower) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    auto it = by_id_.find(lower);
    if (it == by_id_.end()) return {};
    return it->second.earlier;
  }
  // The name a visit of `id` is saved under (see nameToSave), when the index can tell: the
  // visit has an entry, or the object store was listed.
  std::optional<std::string> SaveName(std::string_view id) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    auto it = by_id_.find(CanonicalUuid(id));
    if (it != by_id_.end()) return nameToSave(&it->second, id);
    if (listed_) return nameToSave(nullptr, id);
    return std::nullopt;
  }
  // The names of the visit of `lower` as a lookup that tried all of them found them.
  void Found(const std::string& lower, StoredNames names) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    if (names.earlier.empty()) {
      by_id_.erase(lower);
    } else {
      by_id_[lower] = std::move(names);
    }
  }
  // A document saved under `id`.
  void Saved(std::string_view id) {
    const std::string lower = CanonicalUuid(id);
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    if (lower == id) {
      if (auto it = by_id_.find(lower); it != by_id_.end()) it->second.lower = true;
      return;
    }
    std::vector<std::string>& earlier = by_id_[lower].earlier;
    if (std::find(earlier.begin(), earlier.end(), id) == earlier.end()) {
      earlier.emplace_back(id);
    }
  }
  // The object store's listing, unless it was made: every page of VisitsBucket.
  Status List(storage::Provider& p) {
    std::lock_guard<std::mutex> one_listing(listing_);
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      refresh();
      if (listed_) return Status();
      generation = generation_;
    }
    auto names = p.ListAllObjects(VisitsBucket());
    if (!names.ok()) return names.error();
    NamesById listed = storedNamesOf(*names);
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    if (generation_ != generation) return Status();  // made for another configuration
    // What saves learnt while it listed.
    for (auto& [id, entry] : by_id_) {
      StoredNames& names = listed[id];
      names.lower = names.lower || entry.lower;
      for (std::string& name : entry.earlier) {
        if (std::find(names.earlier.begin(), names.earlier.end(), name) == names.earlier.end()) {
          names.earlier.push_back(std::move(name));
        }
      }
    }
    by_id_ = std::move(listed);
    listed_ = true;
    return Status();
  }

 private:
  // A new configuration may name another store.
  void refresh() {
    if (generation_ == cfg::Generation()) return;
    generation_ = cfg::Generation();
    listed_ = false;
    by_id_.clear();
  }

  std::mutex listing_;  // one listing at a time; the others wait for it
  std::mutex mutex_;
  uint64_t generation_ = ~uint64_t{0};
  bool listed_ = false;
  NamesById by_id_;
};

NameIndex& nameIndex() {
  static NameIndex* index = new NameIndex;
  return *index;
}

// The names in VisitsBucket of the visit of `id` in cases other than its lower-case one:
// the local folder's listing, or the object store's index.
Result<std::vector<std::string>> otherCaseIds(storage::Provider& p, std::string_view id) {
  const std::string lower = CanonicalUuid(id);
  if (!localFolder()) {
    PYRA_RETURN_IF_ERROR(nameIndex().List(p));
    return nameIndex().Earlier(lower);
  }
  auto listed = p.ListObjects(VisitsBucket());
  if (!listed.ok()) {
    // A folder not yet made holds none.
    if (listed.error().IsNotFound()) return std::vector<std::string>{};
    return listed.error();
  }
  std::vector<std::string> ids;
  for (const std::string& name : *listed) {
    std::optional<std::string> other = idOfName(name);
    if (other && *other != lower && EqualsIgnoreCase(*other, id)) ids.push_back(std::move(*other));
  }
  return ids;
}

// The objects in VisitsBucket that hold the visit of `id`, the lower-case name first, then the
// id as given, in upper case and in any other case; none is the provider's NotFound of the
// lower-case name. Only a missing object is passed over: any other failure is the error. What
// it found is kept in the index for the save that follows.
Result<std::vector<Found>> findVisitObjects(storage::Provider& p, std::string_view id) {
  PYRA_RETURN_IF_ERROR(checkId(id));
  const std::string lower = CanonicalUuid(id);
  std::vector<std::string> ids{lower};
  for (std::string& other : earlierIds(id)) ids.push_back(std::move(other));
  auto others = otherCaseIds(p, id);
  if (!others.ok()) return others.error();
  for (std::string& other : *others) {
    if (std::find(ids.begin(), ids.end(), other) == ids.end()) ids.push_back(std::move(other));
  }
  std::vector<Found> found;
  std::optional<Error> missing;
  StoredNames names;
  for (std::string& name : ids) {
    auto bytes = p.GetObject(storage::JoinPath(VisitsBucket(), fileName(name)));
    if (bytes.ok()) {
      if (name == lower) {
        names.lower = true;
      } else {
        names.earlier.push_back(name);
      }
      found.push_back({std::move(name), std::move(*bytes)});
    } else if (!bytes.error().IsNotFound()) {
      return bytes.error();
    } else if (!missing) {
      missing = bytes.error();
    }
  }
  nameIndex().Found(lower, std::move(names));
  if (found.empty()) return *missing;
  return found;
}

// The name a visit of `id` is saved under (see nameToSave), as its lookup found the names it
// is stored under: nothing is read for it. An object store's index knows every visit stored
// under an earlier name, and is listed here if no lookup did; the local folder's entries are
// those of its lookups, and a visit none of them found under an earlier name goes under its
// lower-case name.
Result<std::string> saveName(storage::Provider& p, std::string_view id) {
  PYRA_RETURN_IF_ERROR(checkId(id));
  if (CanonicalUuid(id) == id) return std::string(id);
  if (std::optional<std::string> name = nameIndex().SaveName(id)) return std::move(*name);
  if (!localFolder()) {
    PYRA_RETURN_IF_ERROR(nameIndex().List(p));
    if (std::optional<std::string> name = nameIndex().SaveName(id)) return std::move(*name);
  }
  return CanonicalUuid(id);
}

// The visit stored as `bytes` under the name of `id`, decoded. Each form is let go as soon
// as it is no longer read: a document may take a good part of the memory.
Result<model::VisitOutput> decodeVisit(std::string_view id, std::string& bytes,
                                       bool* undecryptable) {
  auto text = localFolder() ? encryption::decrypt(bytes, cfg::Get().App.EncryptionKey)
                            : Result<std::string>(std::move(bytes));
  std::string().swap(bytes);
  if (!text.ok()) {
    if (undecryptable != nullptr) *undecryptable = true;
    return text.error();
  }
  // Read where it lies: the text is held once, and goes with the document.
  auto doc = json::Document::ParseView(*text);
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
  // A name an earlier version gave: its id names it, so that it is saved where it was found.
  if (CanonicalUuid(id) != id) visit.Id = std::string(id);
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
// read as one visit, with the Id of the name it is to be saved under.
Result<model::VisitOutput> loadFound(std::vector<Found>& found, bool* undecryptable) {
  auto visit = decodeVisit(found[0].id, found[0].bytes, undecryptable);
  if (!visit.ok()) return visit.error();
  for (size_t i = 1; i < found.size(); ++i) {
    auto other = decodeVisit(found[i].id, found[i].bytes, undecryptable);
    if (!other.ok()) return other.error();
    *visit = mergeVisits(std::move(*visit), std::move(*other));
  }
  return visit;
}

// `json` under `path`, kept as AtRest gives it. Into the local folder it is encrypted piece by
// piece as it is written: a large document is never held encrypted beside its JSON.
Status putAtRest(storage::Provider& p, const std::string& path, std::string json) {
  auto* local = localFolder() ? dynamic_cast<storage::LocalStorage*>(&p) : nullptr;
  if (local == nullptr) {
    auto bytes = AtRest(std::move(json));
    if (!bytes.ok()) return bytes.error();
    return p.PutObject(path, *bytes);
  }
  constexpr size_t kPiece = size_t{1} << 20;
  auto sealer = encryption::Encryptor::New(cfg::Get().App.EncryptionKey);
  if (!sealer.ok()) return sealer.error();
  const std::string_view text = json;
  auto seal = [&](const storage::LocalStorage::PieceWriter& write) -> Status {
    for (size_t done = 0; done < text.size(); done += kPiece) {
      auto piece = sealer->Update(text.substr(done, kPiece));
      if (!piece.ok()) return piece.error();
      PYRA_RETURN_IF_ERROR(write(*piece));
    }
    return write(sealer->Finish());
  };
  return local->PutObjectInPieces(path, seal);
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
  PYRA_RETURN_IF_ERROR(checkId(id));
  auto p = provider();
  if (!p.ok()) return p.error();
  auto found = findVisitObjects(**p, id);
  if (!found.ok()) return found.error();
  if (found->size() == 1) return std::move((*found)[0].bytes);
  // Stored under two names: the one visit they hold, stored as the provider keeps it.
  auto visit = loadFound(*found, nullptr);
  if (!visit.ok()) return visit.error();
  auto json = json::Write(*visit);
  if (!json.ok()) return json.error();
  return AtRest(std::move(*json));
}

Result<std::string> LoadVisitJsonUnder(const std::vector<std::string>& ids) {
  if (ids.empty()) return Error("no stored name of a visit was given");
  for (const std::string& id : ids) {
    PYRA_RETURN_IF_ERROR(checkId(id));
    if (!EqualsIgnoreCase(id, ids[0])) return Error("the names are not of one visit");
  }
  auto p = provider();
  if (!p.ok()) return p.error();
  std::vector<std::string> ordered = ids;
  // The lower-case document first, as LoadVisitById reads them.
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const std::string& id) { return CanonicalUuid(id) == id; });
  std::vector<Found> found;
  for (std::string& id : ordered) {
    auto bytes = (*p)->GetObject(storage::JoinPath(VisitsBucket(), fileName(id)));
    if (!bytes.ok()) return bytes.error();
    found.push_back({std::move(id), std::move(*bytes)});
  }
  if (found.size() == 1) return std::move(found[0].bytes);
  auto visit = loadFound(found, nullptr);
  if (!visit.ok()) return visit.error();
  auto json = json::Write(*visit);
  if (!json.ok()) return json.error();
  return AtRest(std::move(*json));
}

Result<model::VisitOutput> LoadVisitById(std::string_view id, bool* undecryptable) {
  PYRA_RETURN_IF_ERROR(checkId(id));
  auto p = provider();
  if (!p.ok()) return p.error();
  auto found = findVisitObjects(**p, id);
  if (!found.ok()) return found.error();
  return loadFound(*found, undecryptable);
}

size_t StoredVisitBytes(size_t json_bytes) {
  if (!localFolder()) return json_bytes;
  // The envelope: base64 of the 16-byte initialisation vector and the ciphertext.
  return (kIvBytes + json_bytes + 2) / 3 * 4;
}

Status SaveVisitById(const model::VisitOutput& visit) {
  auto json = json::Write(visit);
  if (!json.ok()) return json.error();
  return SaveVisitJsonById(visit.Id, std::move(*json));
}

Status SaveVisitJsonById(std::string_view id, std::string json) {
  PYRA_RETURN_IF_ERROR(checkId(id));
  if (const size_t stored = StoredVisitBytes(json.size()); stored > kMaxStoredVisitBytes) {
    return Error(
        fmt::format("the visit {} would take {} bytes stored, more than the {} it may take",
                    CanonicalUuid(id), stored, kMaxStoredVisitBytes));
  }
  auto p = provider();
  if (!p.ok()) return p.error();
  auto name = saveName(**p, id);
  if (!name.ok()) return name.error();
  PYRA_RETURN_IF_ERROR(
      putAtRest(**p, storage::JoinPath(VisitsBucket(), fileName(*name)), std::move(json)));
  nameIndex().Saved(*name);
  return Status();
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
