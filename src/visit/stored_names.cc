#include "visit/stored_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "base/strings.h"
#include "cfg/config.h"

namespace pyra::visit {

namespace {

constexpr char kInvalidResearchIdentifiers[] = "Invalid clinical resarch identifiers";
// The device serial that begins every verification page's name.
constexpr size_t kSerialLength = 15;
constexpr size_t kMaxDomainLabel = 63;
constexpr std::string_view kObjectSuffix = ".json";

// The object stores name visits and uploads with ".json"; the local folder without.
std::string fileName(std::string_view name) {
  std::string out(name);
  if (!storage::IsLocal()) out += kObjectSuffix;
  return out;
}

void addOnce(std::vector<VisitId>& names, VisitId name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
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

// Of a visit stored under a name besides its lower-case one: those names, and whether a
// document is under the lower-case name too.
struct StoredNames {
  std::vector<std::string> earlier;
  bool lower = false;
};
using NamesById = std::map<std::string, StoredNames>;  // by lower-case id

// The visits of `names` (a listing of VisitsBucket) stored under a name besides their
// lower-case one; only those, so that the index stays small.
NamesById storedNamesOf(const std::vector<std::string>& names) {
  NamesById all;
  for (const std::string& listed : names) {
    std::optional<VisitId> id = VisitOfName(listed);
    if (!id) continue;
    StoredNames& entry = all[id->lower()];
    if (id->isLower()) {
      entry.lower = true;
    } else {
      entry.earlier.push_back(id->sent());
    }
  }
  NamesById kept;
  for (auto& [lower, entry] : all) {
    if (!entry.earlier.empty()) kept.emplace(lower, std::move(entry));
  }
  return kept;
}

// The name a visit whose document holds `name` is saved under, by the names it is stored
// under (none: only the lower-case name, if any).
std::string nameToSave(const StoredNames* names, const VisitId& name) {
  if (names == nullptr || names->lower) return name.lower();
  const std::vector<std::string>& earlier = names->earlier;
  if (std::find(earlier.begin(), earlier.end(), name.sent()) == earlier.end()) {
    return name.lower();
  }
  return name.sent();
}

// The earlier names of the process, for the configuration it was made for: listed once, by
// the first lookup or save that needs them (listing at every lookup costs a directory read or
// a request per thousand visits, and grows with what is kept). Each lookup keeps its entry as
// it found the names, so an object since gone is dropped, and a save learns from it, without
// reading, which name the visit goes on under.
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
  // The name a visit of `name` is saved under, when the index can tell: the visit has an
  // entry, or the folder was listed.
  std::optional<std::string> SaveName(const VisitId& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    auto it = by_id_.find(name.lower());
    if (it != by_id_.end()) return nameToSave(&it->second, name);
    if (listed_) return nameToSave(nullptr, name);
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
  // A document saved under `name`.
  void Saved(const VisitId& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    if (name.isLower()) {
      if (auto it = by_id_.find(name.lower()); it != by_id_.end()) it->second.lower = true;
      return;
    }
    std::vector<std::string>& earlier = by_id_[name.lower()].earlier;
    if (std::find(earlier.begin(), earlier.end(), name.sent()) == earlier.end()) {
      earlier.push_back(name.sent());
    }
  }
  // The listing of VisitsBucket (every page), unless it was made. A folder the local
  // provider has not made yet holds none.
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
    if (!names.ok() && !(storage::IsLocal() && names.error().IsNotFound())) return names.error();
    NamesById listed = names.ok() ? storedNamesOf(*names) : NamesById{};
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    if (generation_ != generation) return Status();  // made for another configuration
    // What saves learnt while it listed.
    for (auto& [lower, entry] : by_id_) {
      StoredNames& names_of = listed[lower];
      names_of.lower = names_of.lower || entry.lower;
      for (std::string& name : entry.earlier) {
        if (std::find(names_of.earlier.begin(), names_of.earlier.end(), name) ==
            names_of.earlier.end()) {
          names_of.earlier.push_back(std::move(name));
        }
      }
    }
    by_id_ = std::move(listed);
    listed_ = true;
    return Status();
  }

 private:
  // A new configuration may name another folder or store.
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

}  // namespace

std::string VisitPath(const VisitId& name) {
  return storage::JoinPath(VisitsBucket(), fileName(name.sent()));
}

std::string UploadPath(const VisitId& name) {
  return storage::JoinPath(UploadsBucket(), fileName(name.sent()));
}

std::string VisitObjectPath(const VisitId& id) {
  return storage::JoinPath(VisitsBucket(), fileName(id.lower()));
}

Result<std::string> VisitObjectPath(std::string_view id) {
  auto parsed = VisitId::Parse(id);
  if (!parsed.ok()) return parsed.error();
  return VisitObjectPath(*parsed);
}

std::string ReportObjectPath(const VisitId& id) {
  return storage::JoinPath(ReportsBucket(), id.lower() + ".pdf");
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

std::optional<VisitId> VisitOfName(std::string_view listed) {
  if (!storage::IsLocal()) {
    if (!EndsWith(listed, kObjectSuffix)) return std::nullopt;
    listed.remove_suffix(kObjectSuffix.size());
  }
  auto id = VisitId::Parse(listed);
  if (!id.ok()) return std::nullopt;
  return std::move(*id);
}

std::vector<VisitId> UploadNames(const VisitId& id) {
  std::vector<VisitId> names;
  addOnce(names, id.inLowerCase());
  addOnce(names, id);
  return names;
}

Result<std::vector<VisitId>> NamesToTry(storage::Provider& p, const VisitId& id) {
  PYRA_RETURN_IF_ERROR(nameIndex().List(p));
  std::vector<VisitId> names = UploadNames(id);
  addOnce(names, id.inUpperCase());
  for (const std::string& other : nameIndex().Earlier(id.lower())) {
    if (auto name = id.As(other); name.ok()) addOnce(names, std::move(*name));
  }
  return names;
}

void FoundUnder(const VisitId& id, const std::vector<VisitId>& found) {
  StoredNames names;
  for (const VisitId& name : found) {
    if (name.isLower()) {
      names.lower = true;
    } else {
      names.earlier.push_back(name.sent());
    }
  }
  nameIndex().Found(id.lower(), std::move(names));
}

Result<VisitId> NameToSave(storage::Provider& p, const VisitId& name) {
  if (name.isLower()) return name;
  std::optional<std::string> chosen = nameIndex().SaveName(name);
  if (!chosen) {
    PYRA_RETURN_IF_ERROR(nameIndex().List(p));
    chosen = nameIndex().SaveName(name);
  }
  return name.As(chosen ? *chosen : name.lower());
}

void SavedUnder(const VisitId& name) { nameIndex().Saved(name); }

}  // namespace pyra::visit
