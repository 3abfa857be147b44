/*
 * Checks the visit handler by sending the same steps to the real service and to a small in-memory
 * model, then comparing what lies on the disk with what the model holds. RunSequence gives each
 * sequence a fresh visit id in one shared scratch store; after each step a Session compares the
 * document, its names, the upload and the temporaries. The analyses are stubs that write down
 * which item they touched, so the comparison also covers what was analysed. A file system wrapper
 * injects failed writes and kills. Sequences come from Generate or Parse, and Shrink cuts a
 * failing one down.
 */
#include "visit/model/visit_model.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "analysis/numeric/items.h"
#include "base/strings.h"
#include "base/time.h"
#include "base/uuid.h"
#include "cfg/config.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "render/fallback.h"
#include "storage/file_system.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "storage/provider.h"
#include "storage/test_support.h"
#include "support/config.h"
#include "visit/handler.h"
#include "visit/limits.h"
#include "visit/persistence.h"
#include "visit/service.h"

namespace pyra::visit::model_check {

namespace fs = std::filesystem;
using testing::MakeVisit;
using testing::ToJson;

namespace {

// ---- the scratch store ----

// The machine's file system, failing the n-th whole write (a write to a file made new: the
// temporaries of PutObject) from the moment it is armed; the log's appends are not counted.
// Or killing the process at its n-th call of any kind, before the call is made: what a
// process killed between any two of its steps on the disk leaves.
class FailingWrites final : public storage::FileSystem {
 public:
  // Arm(1) fails the next whole write; Arm(2) lets one through and fails the second. After the
  // failure the countdown stands at zero, so later writes go through again, and Arm(0) disarms for
  // the same reason.
  void Arm(int nth) {
    std::lock_guard<std::mutex> hold(mutex_);
    countdown_ = nth;
  }
  void Disarm() { Arm(0); }
  void ArmKill(int nth) { kill_countdown_ = nth; }

  Result<storage::FileInfo> Stat(const std::string& p) override {
    step();
    return real().Stat(p);
  }
  Result<bool> MakeDir(const std::string& p) override {
    step();
    return real().MakeDir(p);
  }
  Result<std::vector<storage::DirEntry>> ReadDir(const std::string& p) override {
    step();
    return real().ReadDir(p);
  }
  Result<std::string> ReadFile(const std::string& p) override {
    step();
    return real().ReadFile(p);
  }
  Result<int> Open(const std::string& p, OpenMode mode) override {
    step();
    auto fd = real().Open(p, mode);
    // Write sees only a descriptor, so the ones opened as new files are remembered here. The mutex
    // is needed because the posts of a "together" step open files from several threads at once.
    if (fd.ok() && mode == OpenMode::kCreateNew) {
      std::lock_guard<std::mutex> hold(mutex_);
      whole_.push_back(*fd);
    }
    return fd;
  }
  Status Write(int fd, std::string_view bytes) override {
    step();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (countdown_ > 0 && std::find(whole_.begin(), whole_.end(), fd) != whole_.end()) {
        // The descriptor is forgotten at its first write, so a file written in several calls
        // counts once. At the armed write half of the bytes reach the disk before the error, as on
        // a disk that fills up: of 100 bytes, 50 are written.
        whole_.erase(std::find(whole_.begin(), whole_.end(), fd));
        if (--countdown_ == 0) {
          (void)real().Write(fd, bytes.substr(0, bytes.size() / 2));
          return Error("write: injected failure (No space left on device)");
        }
      }
    }
    // While a kill is armed, a write of two bytes or more counts as two calls, one before each
    // half. A single byte has no half-way point and counts once.
    if (kill_countdown_ > 0 && bytes.size() > 1) {
      // A kill may land half-way through the write.
      const size_t half = bytes.size() / 2;
      PYRA_RETURN_IF_ERROR(real().Write(fd, bytes.substr(0, half)));
      step();
      bytes.remove_prefix(half);
    }
    return real().Write(fd, bytes);
  }
  Result<int64_t> Size(int fd) override {
    step();
    return real().Size(fd);
  }
  Status Truncate(int fd, int64_t size) override {
    step();
    return real().Truncate(fd, size);
  }
  // A scratch store: what a crash of the machine would keep is not the question here (the
  // storage tests ask it), and syncs cost.
  Status Sync(int) override {
    // The sync is skipped but still counted, so a kill can land before it as before the other
    // calls.
    step();
    return Status();
  }
  Status Close(int fd) override {
    step();
    {
      // This must come before the real close: once closed, the same number may be handed to
      // another thread's new file, and erasing it then would drop that file from the count.
      // Without the erase, a file closed unwritten would leave a stale number behind.
      std::lock_guard<std::mutex> hold(mutex_);
      auto it = std::find(whole_.begin(), whole_.end(), fd);
      if (it != whole_.end()) whole_.erase(it);
    }
    return real().Close(fd);
  }
  Status Rename(const std::string& a, const std::string& b) override {
    step();
    return real().Rename(a, b);
  }
  Status SyncDir(const std::string&) override {
    step();
    return Status();
  }
  Status Remove(const std::string& p) override {
    step();
    return real().Remove(p);
  }
  Result<int> OpenFolderShared(const std::string& p) override {
    step();
    return real().OpenFolderShared(p);
  }
  Result<bool> IsFolderAt(int fd, const std::string& p) override {
    step();
    return real().IsFolderAt(fd, p);
  }
  Result<bool> TryExclusiveFolder(int fd) override {
    step();
    return real().TryExclusiveFolder(fd);
  }
  Status ShareFolder(int fd) override {
    step();
    return real().ShareFolder(fd);
  }

 private:
  static storage::FileSystem& real() { return storage::PosixFileSystem(); }
  // Only a forked child of the test is ever armed to be killed.
  void step() {
    // The countdown passes zero only once, and at zero or below the test does nothing, so an
    // unarmed process pays one comparison. SIGKILL cannot be caught, so no destructor or handler
    // tidies up behind it.
    if (kill_countdown_ > 0 && --kill_countdown_ == 0) ::raise(SIGKILL);
  }

  std::mutex mutex_;
  int countdown_ = 0;
  std::vector<int> whole_;
  std::atomic<int> kill_countdown_{0};
};

// The order of members matters: program_data takes its value from data, so data must be declared
// first. Destruction runs in reverse, so the environment guards go before the folder they point
// into.
struct Store {
  pyra::testing::TempDir data;
  pyra::testing::ScopedEnv program_data{"ProgramData", data.str()};
  pyra::testing::ScopedEnv browser{"ZUNO_PYRA_FILE_BROWSER", ""};
  FailingWrites writes;
  // Uploads lie directly in this folder under the visit id, the visit documents under "visits",
  // and unfinished writes under ".tmp".
  fs::path base() const { return data.path() / "quenmarot" / "zuno-pyra-local"; }
};

std::unique_ptr<Store> store;  // made at the first sequence, removed with its folder at exit
// Set in a forked child whose post is to be killed inside the analysis.
std::atomic<bool> kill_in_analysis{false};

cfg::Config config() { return pyra::testing::ServiceConfig(testing::kApiKey); }

// What the service does with the store when it starts.
void start() {
  // The paths are worked out from the configuration, so it has to be set first. This runs at
  // set-up, at each "restart" step and after each post sent from a forked process; a failure is
  // thrown and, within a step, becomes that step's failure.
  cfg::Set(config());
  storage::InitPaths(cfg::Get());
  auto local = storage::NewLocalStorageProvider();
  if (!local.ok()) throw std::runtime_error(local.message());
  const storage::StoragePaths& paths = storage::Paths();
  for (const std::string& folder :
       {paths.Logging, paths.Support, paths.Issues, paths.Visits, std::string("export")}) {
    if (Status s = (*local)->CreateBucket(folder); !s.ok()) throw std::runtime_error(s.message());
  }
  // Clears what a killed post left half written. check() reports a file still lying in ".tmp", so
  // without this a kill during a write would fail the step.
  if (Status s = (*local)->RemoveStaleTemporaries(); !s.ok()) {
    throw std::runtime_error(s.message());
  }
}

// The analyses as stubs: the reference values name the measurement they were made for, and
// the values step marks each item it analyses with the pipeline and the item's own time.
Steps stubSteps() {
  Steps s;
  s.TransformData = [](model::VisitOutput&) { return Status(); };
  s.CalculateFotReferenceValues = [](const model::MeasurementOutput& m) {
    model::FotReferences r;
    // visitDiffers reads this id back as the item's fot_ref or spiro_ref, which shows whose
    // reference values a stored measurement carries.
    r.Models = {{"-", m.ID, "fot-stub", "-", "fot"}};
    return Result<model::FotReferences>(r);
  };
  s.CalculateSpiroReferenceValues = [](const model::MeasurementOutput& m) {
    model::SpiroReferences r;
    r.Models = {{"-", m.ID, "spiro-stub", "-", "spiro"}};
    return Result<model::SpiroReferences>(r);
  };
  auto values = [](bool fot) {
    return [fot](model::VisitOutput& visit) {
      // killed() expects that by this point the new upload is stored and the visit is still the
      // old one.
      if (kill_in_analysis) ::raise(SIGKILL);
      auto filter = [fot](const model::MeasurementMode& mode) {
        return fot ? mode.IsOscillometry : mode.IsSpirometry;
      };
      // The items are chosen by the service's own GetMeasurementsToProcess, so the model's rule in
      // modelPost is tested against the real choice.
      for (model::MeasurementOrVerification* item :
           numeric::GetMeasurementsToProcess(visit, filter)) {
        // CorrectionType is only a carrier here: the text comes back from the stored visit as
        // Item::analysis. As it holds the item's time, an analysis carried over from an older copy
        // shows as a difference.
        item->GetFotValues().CorrectionType =
            std::string(fot ? "fot:" : "spiro:") + FormatRfc3339(item->GetCreatedAt());
      }
      return Result<std::vector<model::VerificationReport>>(
          std::vector<model::VerificationReport>{});
    };
  };
  s.CalculateFotValues = values(true);
  s.CalculateSpiroValues = values(false);
  s.PrintMeasurementReport = [](const std::optional<std::string>&, const model::VisitOutput&) {
    return render::reportOutputs{{render::kReport, render::fallbackReport()}};
  };
  s.PrintVerificationReport = [](bool, const std::optional<std::string>&,
                                 const model::VisitOutput&) {
    return render::reportOutputs{{render::kReport, render::fallbackReport()}};
  };
  return s;
}

// ---- the model ----

struct Item {
  std::string id;      // as last sent
  std::string marker;  // the item's own time: which copy it is
  bool fot = true;
  std::string analysis{};  // "fot:" or "spiro:" and the marker; empty when never analysed
  std::string fot_ref{}, spiro_ref{};  // the measurement the reference values were made for
  // Equality takes in all members, so a copy with the right id but another time, analysis or
  // reference owner counts as different.
  bool operator==(const Item&) const = default;
};

struct Model {
  std::vector<Item> measurements, verifications;
  size_t executions = 0;
  bool stored = false;
  std::vector<std::string> names;  // the ids whose names hold a document, sorted
  std::string upload;              // the JSON of the upload under the lower-case id; "" none
};

// Expects lower-case input: 'u' raises every letter, 'x' those at odd positions, and another
// character leaves the text as it is. With 'x', "ab3f" becomes "aB3F".
std::string caseOf(const std::string& lower, char c) {
  std::string out = lower;
  for (size_t i = 0; i < out.size(); ++i) {
    const bool up = c == 'u' || (c == 'x' && i % 2 == 1);
    if (up) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
  }
  return out;
}

bool sameId(const std::string& a, const std::string& b) {
  // An empty id matches nothing, not even another empty one, so items sent without an id pile up
  // and never replace each other.
  return !b.empty() && EqualsIgnoreCase(a, b);
}

// What a post of `fresh` does to the visit: the new model, or nothing when it is refused.
std::optional<Model> modelPost(const Model& now, const Item& fresh, bool verification,
                               bool reprocess, bool post_fot) {
  Model next = now;
  next.stored = true;
  auto match = [&](const Item& s) { return sameId(s.id, fresh.id); };
  bool measurement_replaced = false;
  std::vector<size_t> in_place;
  if (verification) {
    // Sent again, a verification replaces its copy; reprocessed, it is appended beside it.
    if (!reprocess) std::erase_if(next.verifications, match);
    next.verifications.push_back(fresh);
  } else if (reprocess && now.stored) {
    // A reprocessed measurement takes the place of each stored copy and keeps its position. When
    // no copy matches, nothing is appended: the new item is dropped, yet the analysis below still
    // runs over the stored ones and the execution is counted.
    for (size_t i = 0; i < next.measurements.size(); ++i) {
      if (match(next.measurements[i])) {
        next.measurements[i] = fresh;
        in_place.push_back(i);
      }
    }
    measurement_replaced = !in_place.empty();
  } else {
    // Sent again without reprocess, a measurement leaves its old place and goes to the end. A
    // reprocess of a visit not stored yet also comes here, so it is simply added.
    measurement_replaced = std::erase_if(next.measurements, match) > 0;
    next.measurements.push_back(fresh);
  }
  const size_t before = now.measurements.size() + now.verifications.size();
  const size_t after = next.measurements.size() + next.verifications.size();
  // Only growth is refused. At the limit a new id makes the total one larger and is refused, while
  // an item sent again under a stored id leaves the total no larger than it was and is taken.
  if (after > before && after > kMaxItemsPerVisit) return std::nullopt;

  // An item without an id gets an empty reference here, which compares equal to having none;
  // visitDiffers reads the stored side the same way.
  auto refs = [&](Item& m) { (post_fot ? m.fot_ref : m.spiro_ref) = m.id; };
  // The prefix follows the kind of the post, not of the item: a fot post that marks a spiro
  // verification as the last one gives it "fot:".
  auto mark = [&](Item& it) { it.analysis = (post_fot ? "fot:" : "spiro:") + it.marker; };
  auto analyse = [&](std::vector<Item>& candidates) {
    if (candidates.empty()) return;
    // A plain post analyses only the last candidate, whatever its mode; a reprocess goes through
    // all candidates of the post's own mode.
    if (!reprocess) {
      mark(candidates.back());
      return;
    }
    for (Item& it : candidates) {
      if (it.fot == post_fot) mark(it);
    }
  };
  // Reference values go to the last measurement even when the post was a verification or concerned
  // another measurement.
  if (!next.measurements.empty()) refs(next.measurements.back());
  // Verifications take precedence: after "post v fot new; post m fot new" the verification is
  // marked again and the added measurement stays without an analysis.
  analyse(next.verifications.empty() ? next.measurements : next.verifications);
  // Nothing analysed is replaced by less: a measurement's new copy is analysed as a
  // measurement whatever else the visit holds, and gets its own reference values.
  if (measurement_replaced && !next.verifications.empty()) analyse(next.measurements);
  // The fresh copy arrived without references, so each replaced position needs its own. In "post m
  // fot new; post m fot new; post m fot old:0 reprocess" the line for the last measurement serves
  // index 1 and this loop index 0.
  for (size_t i : in_place) refs(next.measurements[i]);
  // Each accepted post adds one execution, even when it changes no item. So the old and the new
  // model always differ, and killed() can tell which of the two is stored.
  next.executions++;
  return next;
}

// ---- running ----

struct Session {
  std::string visit;  // lower case
  Model model;
  int kills = 0;  // posts whose process was killed before it answered
  uint64_t posts = 0;
  Time base = *ParseRfc3339("2025-07-25T14:31:37+02:00");
  const Steps steps = stubSteps();

  Time nextTime() {
    ++posts;
    // Each call is one second later than the last, starting from base: the first gives
    // 14:31:38+02:00, the second 14:31:39. No two items of a session share a time, which is what
    // lets the marker tell copies apart.
    return Time::FromUnix(1753446697 + static_cast<int64_t>(posts), 0, 7200);
  }

  model::VisitInput input(const std::string& visit_id, const std::string& item_id,
                          bool verification, bool fot, bool reprocess, const Time& at) {
    model::VisitInput in = MakeVisit(visit_id, {item_id, verification, fot});
    in.IsReprocess = reprocess;
    // The input holds either a measurement or a verification, so the time is set on whichever is
    // there.
    if (in.Measurement) in.Measurement->CreatedAt = at;
    if (in.Verification) in.Verification->CreatedAt = at;
    return in;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (char c : {'l', 'u', 'x'}) {
      const std::string name = caseOf(visit, c);
      // An id without letters at the places a case would change gives the same name twice; it must
      // be listed once.
      if (std::find(out.begin(), out.end(), name) != out.end()) continue;
      if (fs::exists(store->base() / "visits" / name)) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The uploads of the visit, by name, as stored.
  std::vector<std::string> uploads() const {
    std::vector<std::string> out;
    for (char c : {'l', 'u', 'x'}) {
      const fs::path p = store->base() / caseOf(visit, c);
      // The result has one entry per case in the order l, u, x, empty where there is no file.
      // check() relies on that order when it turns an index back into a case.
      out.push_back(fs::exists(p) ? pyra::testing::ReadAll(p) : "");
    }
    return out;
  }

  // The JSON of the upload under the lower-case id, decrypted; "" when there is none.
  std::string storedUpload() const {
    const fs::path p = store->base() / visit;
    if (!fs::exists(p)) return "";
    auto json = encryption::decrypt(pyra::testing::ReadAll(p), testing::kEncryptionKey);
    // The text returned equals no upload the model can expect, so a damaged upload surfaces as a
    // mismatch in check() and killed().
    return json.ok() ? *json : "<an upload that does not decipher>";
  }

  // The upload a post of `in` stores: the input as bound, its id in lower case.
  static std::string uploadOf(const model::VisitInput& in) {
    // Writing and reading the input back drops or normalises whatever the JSON form does not
    // carry, so the text can be compared byte for byte with the stored one.
    model::VisitInput bound = json::Read<model::VisitInput>(ToJson(in)).value();
    bound.ID = ToLower(bound.ID);
    return json::Write(bound).value();
  }

  // How the stored visit differs from `m`; empty when it does not.
  std::string visitDiffers(const Model& m) const {
    std::string why;
    auto loaded = LoadVisitById(visit);
    if (!m.stored) {
      // Only "not found" counts as absent; a document that is there but fails to load is reported
      // too.
      if (loaded.ok() || !loaded.error().IsNotFound()) return "a visit is stored, none should be";
    } else {
      if (!loaded.ok()) return "the stored visit does not load: " + loaded.message();
      auto items = [](const auto& list) {
        std::vector<Item> out;
        for (const auto& it : list) {
          Item i{it.ID, FormatRfc3339(it.CreatedAt), it.Mode.IsOscillometry,
                 it.Parameters.Fot.Values.CorrectionType};
          out.push_back(std::move(i));
        }
        return out;
      };
      std::vector<Item> ms = items(loaded->Measurements);
      for (size_t i = 0; i < ms.size(); ++i) {
        const auto& p = loaded->Measurements[i].Parameters;
        // Only measurements have their references compared. The model never gives a verification
        // any, and the shared conversion above leaves them empty for both lists.
        if (!p.Fot.References.Models.empty()) ms[i].fot_ref = p.Fot.References.Models[0].Id;
        if (!p.Spiro.References.Models.empty()) ms[i].spiro_ref = p.Spiro.References.Models[0].Id;
      }
      if (ms != m.measurements) why += "measurements differ; ";
      if (items(loaded->Verifications) != m.verifications) why += "verifications differ; ";
      if (loaded->Executions.size() != m.executions) {
        why += fmt::format("{} executions, {} expected; ", loaded->Executions.size(), m.executions);
      }
      if (!why.empty()) {
        why += "stored: " + describe(ms, items(loaded->Verifications)) +
               " model: " + describe(m.measurements, m.verifications);
      }
    }
    // Compared whether or not a visit should be stored, so a document left under a second spelling
    // of the id is found even when loading merges it.
    if (names() != m.names) {
      why += fmt::format("stored under {}, expected {}; ", fmt::join(names(), ","),
                         fmt::join(m.names, ","));
    }
    return why;
  }

  std::string check() const {
    // Differences are gathered rather than returned at the first, so one failure message shows all
    // that went wrong in the step.
    std::string why = visitDiffers(model);
    const std::vector<std::string> stored_uploads = uploads();
    if (storedUpload() != model.upload) {
      why += model.upload.empty() ? "an upload is stored, none should be; "
                                  : "the upload is not the one expected; ";
    }
    // Uploads go under the lower-case id: no visit of the model was stored by an earlier
    // version with its upload.
    for (size_t i = 1; i < stored_uploads.size(); ++i) {
      // Index 0 is the lower-case name, already compared through storedUpload(). An id that reads
      // the same in the other case is skipped, as it names the same file.
      if (!stored_uploads[i].empty() && caseOf(visit, "lux"[i]) != visit) {
        why += "an upload is stored under another case; ";
      }
    }
    std::error_code ec;
    // With the error code, a ".tmp" folder that does not exist yet gives an empty listing and no
    // exception.
    for (const auto& e : fs::directory_iterator(store->base() / ".tmp", ec)) {
      why += "a temporary is left: " + e.path().filename().string() + "; ";
    }
    return why;
  }

  static std::string describe(const std::vector<Item>& ms, const std::vector<Item>& vs) {
    std::string out;
    for (const auto* list : {&ms, &vs}) {
      out += list == &ms ? "M[" : " V[";
      for (const Item& i : *list) {
        // Each item reads: the first eight characters of its id, the time of day from its marker,
        // its mode, the kind of analysis, then the owners of its fot and spiro references. A dash
        // stands for empty.
        out += fmt::format("{{{} {} {} a={} r={}/{}}}", i.id.empty() ? "-" : i.id.substr(0, 8),
                           i.marker.substr(11, 8), i.fot ? "fot" : "spiro",
                           i.analysis.empty() ? "-" : i.analysis.substr(0, 3),
                           i.fot_ref.empty() ? "-" : i.fot_ref.substr(0, 4),
                           i.spiro_ref.empty() ? "-" : i.spiro_ref.substr(0, 4));
      }
      out += "]";
    }
    return out;
  }

  // Every item the visit holds, measurements first.
  std::vector<const Item*> all() const {
    std::vector<const Item*> out;
    for (const Item& i : model.measurements) out.push_back(&i);
    for (const Item& i : model.verifications) out.push_back(&i);
    return out;
  }

  std::string itemId(const Op& op) {
    switch (op.id) {
      case Op::Id::kNew: return caseOf(NewUuid(), op.id_case);
      case Op::Id::kEmpty: return "";
      case Op::Id::kOld: {
        std::vector<const Item*> items = all();
        std::erase_if(items, [](const Item* i) { return i->id.empty(); });
        if (items.empty()) return caseOf(NewUuid(), op.id_case);
        // The number wraps around the items that have an id, measurements before verifications:
        // with three such items, old:5 picks 5 % 3 = 2, the third. So a step stays valid when
        // Shrink removes earlier ones, and with no such item a new id is used.
        return caseOf(ToLower(items[static_cast<size_t>(op.old) % items.size()]->id), op.id_case);
      }
    }
    return "";
  }

  std::string post(const Op& op) {
    const Item fresh{itemId(op), "", op.fot};
    const Time at = nextTime();
    Item item = fresh;
    item.marker = FormatRfc3339(at);
    const model::VisitInput in =
        input(caseOf(visit, op.visit_case), item.id, op.verification, op.fot, op.reprocess, at);
    // The expectation is worked out before the post is sent; the model itself changes only once
    // the answer has been judged.
    std::optional<Model> expected = modelPost(model, item, op.verification, op.reprocess, op.fot);
    if (expected) {
      // A visit stored for the first time goes under its lower-case id whatever case the post
      // used. One that already has a document keeps its names.
      if (expected->names.empty()) expected->names = {visit};
      expected->upload = uploadOf(in);
    }
    if (op.kill != 0) return killed(op, in, expected);
    const std::vector<std::string> uploads_before = uploads();
    if (op.fail > 0) store->writes.Arm(op.fail);
    const Answer a = Post({"application/json", ToJson(in)}, steps);
    // A post may make fewer whole writes than were armed for. Without this the leftover countdown
    // would fail a write of a later step.
    store->writes.Disarm();
    if (op.fail == 1) {
      // The upload, stored first, cannot be: nothing is stored, refused item or not.
      if (a.status != 500) return fmt::format("a failed upload answered {}: {}", a.status, a.body);
      return "";
    }
    if (!expected) {
      // No return value but the full-visit status will do here: an item beyond the limit must be
      // turned away and the stored visit left alone, which check() then confirms against the
      // unchanged model.
      if (a.status != kFullVisitStatus) {
        return fmt::format("a full visit answered {}: {}", a.status, a.body.substr(0, 200));
      }
      if (op.fail == 2 && !model.upload.empty()) {
        // The upload it replaced could not be put back: a failing disk leaves the new one.
        model.upload = uploadOf(in);
        return "";
      }
      if (uploads() != uploads_before) return "a refused item changed the upload";
      return "";
    }
    if (op.fail == 2) {
      // The document cannot be stored: the request fails, the upload stored first stays.
      if (a.status != 500) return fmt::format("a failed write answered {}: {}", a.status, a.body);
      model.upload = expected->upload;
      return "";
    }
    if (a.status != 200) return fmt::format("answered {}: {}", a.status, a.body.substr(0, 200));
    // Only now does the model take the new state; on the paths above at most its upload changed.
    model = std::move(*expected);
    return "";
  }

  // The post from a process of its own, killed at its op.kill-th call of the file system
  // (or answering before), and the store started again: the visit and the upload are each
  // the old or the new one, whole, and the visit is the new one only with its upload.
  std::string killed(const Op& op, const model::VisitInput& in,
                     const std::optional<Model>& expected) {
    const pid_t child = ::fork();
    if (child < 0) return "cannot fork";
    if (child == 0) {
      // Both settings change only the child's copy of memory, so the parent's store stays unarmed.
      // A kill number below zero means the analysis, one above zero the count of calls.
      if (op.kill > 0) store->writes.ArmKill(op.kill);
      kill_in_analysis = op.kill < 0;
      const Answer a = Post({"application/json", ToJson(in)}, steps);
      // Not exit: the parent's scratch store is not this process's to remove.
      ::_exit(a.status == 200 || a.status == kFullVisitStatus ? 0 : 3);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return "the posting process was lost";
    // Runs in the parent before the disk is looked at, so the comparison sees the store as a
    // restarted service would.
    start();
    const bool was_killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // Besides the kill, only exit code 0 is accepted, which the child gives for a stored or a
    // refused item. Code 3 stands for another answer, and another signal means a crash.
    if (!was_killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      return fmt::format("the posting process ended with status {}", status);
    }
    if (was_killed) ++kills;
    const std::string as_before = visitDiffers(model);
    // "refused" is merely a non-empty text: a refused item has no new visit, so the only state
    // allowed is the old one.
    const std::string as_expected = expected ? visitDiffers(*expected) : "refused";
    if (!as_before.empty() && !as_expected.empty()) {
      return "the visit is neither the old nor the new one: " + as_before;
    }
    const bool visit_new = !as_before.empty();
    const std::string upload = storedUpload();
    const bool upload_new = upload == uploadOf(in);
    if (!upload_new && upload != model.upload)
      return "the upload is neither the old nor the new one";
    if (visit_new && !upload_new) return "the new visit is stored without its upload";
    // What the device sent outlives an analysis that never ends.
    if (was_killed && op.kill < 0 && (visit_new || !upload_new)) {
      return "a post killed inside the analysis left the old upload or a new visit";
    }
    if (!was_killed && expected && !visit_new) return "a post that answered stored no visit";
    if (!was_killed && !expected && upload != model.upload) {
      return "a refused item changed the upload";
    }
    // The visit and the upload are taken over separately, because a kill between the two writes
    // leaves the old visit beside the new upload. The next step must start from what is really
    // stored.
    if (visit_new) model = *expected;
    model.upload = upload;
    return "";
  }

  std::string together(int n) {
    std::vector<std::string> ids;
    std::vector<model::VisitInput> inputs;
    for (int i = 0; i < n; ++i) {
      ids.push_back(NewUuid());
      // All inputs are made before a thread starts, since nextTime() counts without a lock.
      inputs.push_back(input(visit, ids.back(), false, true, false, nextTime()));
    }
    std::vector<Answer> answers(static_cast<size_t>(n));
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&, i] {
        answers[static_cast<size_t>(i)] =
            Post({"application/json", ToJson(inputs[static_cast<size_t>(i)])}, steps);
      });
    }
    for (std::thread& t : threads) t.join();
    // The order the handler took them in is the order they are stored in.
    auto loaded = LoadVisitById(visit);
    if (!loaded.ok()) return "the stored visit does not load: " + loaded.message();
    for (const auto& m : loaded->Measurements) {
      auto it = std::find(ids.begin(), ids.end(), m.ID);
      // Items stored by earlier steps are passed over; only those of this step are replayed
      // through modelPost, in stored order.
      if (it == ids.end()) continue;
      const size_t i = static_cast<size_t>(it - ids.begin());
      if (answers[i].status != 200)
        return "an item answered " + std::to_string(answers[i].status) + " is stored";
      Item item{m.ID, FormatRfc3339(inputs[i].Measurement->CreatedAt), true};
      std::optional<Model> expected = modelPost(model, item, false, false, true);
      if (!expected) return "the model refuses an item the handler took";
      if (expected->names.empty()) expected->names = {visit};
      model = std::move(*expected);
      // Marks the answer as accounted for. What still reads 200 after the loop was answered as
      // taken but is not in the visit.
      answers[i].status = -1;
    }
    // The upload of one of them, unless every one was refused.
    const std::string upload = storedUpload();
    bool one_of_them = false;
    for (size_t i = 0; i < inputs.size(); ++i) {
      // Any of the taken posts may have stored its upload last, so each of theirs is accepted. The
      // old upload may remain only if it is still the model's, as when all were refused.
      if (answers[i].status == -1 && upload == uploadOf(inputs[i])) one_of_them = true;
    }
    if (!one_of_them && upload != model.upload) return "the upload is none of the posts taken";
    model.upload = upload;
    for (const Answer& a : answers) {
      if (a.status == 200) return "an item answered 200 is not stored";
      if (a.status != -1 && a.status != kFullVisitStatus) {
        return fmt::format("answered {}: {}", a.status, a.body.substr(0, 200));
      }
      // The model now holds all items taken, so a refusal is right only if it has reached the
      // limit.
      if (a.status == kFullVisitStatus &&
          model.measurements.size() + model.verifications.size() < kMaxItemsPerVisit) {
        return "refused an item below the limit";
      }
    }
    return "";
  }

  // An earlier version's documents, written as it wrote them.
  void legacy(bool both) {
    // Writes one document straight into the visits folder, bypassing the handler, and returns its
    // number of executions for the model to add.
    auto doc = [&](const std::string& id, std::vector<Item> items) {
      model::VisitOutput out;
      out.Id = id;
      out.DocumentVersion = "1.0.0";
      out.CreatedAt = base;
      out.UpdatedAt = base;
      out.Customer = {"DE", "lab@klinik.example", false, "10115"};
      model::Execution e;
      e.ID = NewUuid();
      e.StartedAt = base;
      out.Executions.MarkMade();
      out.Executions.push_back(e);
      out.Verifications.MarkMade();
      out.Measurements.MarkMade();
      for (const Item& i : items) {
        model::VisitInput in = input(id, i.id, false, i.fot, false, *ParseRfc3339(i.marker));
        model::MeasurementOutput m = model::FromMeasurement(*in.Measurement);
        m.Parameters.Fot.Values.CorrectionType = i.analysis;
        m.Parameters.Fot.References.Models = {{"-", i.fot_ref, "fot-stub", "-", "fot"}};
        out.Measurements.push_back(std::move(m));
      }
      const std::string text =
          encryption::encrypt(json::Write(out).value(), testing::kEncryptionKey).value();
      pyra::testing::WriteAll(store->base() / "visits" / id, text);
      return out.Executions.size();
    };
    auto analysed = [&](std::string id) {
      Item i{std::move(id), FormatRfc3339(nextTime()), true};
      i.analysis = "fot:" + i.marker;
      i.fot_ref = i.id;
      return i;
    };
    const std::string upper = caseOf(visit, 'u');
    // One item has an upper-case id and the other a lower-case one, so later steps can match
    // stored ids of either spelling.
    std::vector<Item> earlier{analysed(caseOf(NewUuid(), 'u')), analysed(NewUuid())};
    model.executions += doc(upper, earlier);
    model.names.push_back(upper);
    std::vector<Item> later;
    if (both) {
      // One item in both: the lower-case document's copy is the visit's.
      later = {analysed(earlier[1].id), analysed(NewUuid())};
      model.executions += doc(visit, later);
      model.names.push_back(visit);
      // Leaves three measurements: the first of the upper-case document, then both of the
      // lower-case one. The executions of both documents count, two in all.
      earlier.pop_back();
    }
    // This replaces the model's measurements outright, so the step has to come before any post,
    // which is where Generate puts it.
    model.measurements = earlier;
    for (const Item& i : later) model.measurements.push_back(i);
    model.stored = true;
    // names() returns its list sorted, and the two are compared element by element.
    std::sort(model.names.begin(), model.names.end());
  }

  std::string step(const Op& op) {
    switch (op.kind) {
      case Op::Kind::kLegacy: legacy(op.legacy_both); return "";
      case Op::Kind::kPost: return post(op);
      case Op::Kind::kTogether: return together(op.count);
      case Op::Kind::kFill:
        for (int i = 0; i < op.count; ++i) {
          // Each post is checked for its answer, but the disk is compared only once, after the
          // whole fill. A fill that runs past the limit is no failure, because post() expects the
          // refusals.
          Op one;
          if (std::string why = post(one); !why.empty()) return why;
        }
        return "";
      case Op::Kind::kRestart: start(); return "";
    }
    return "";
  }

  void cleanUp() {
    std::error_code ec;
    for (char c : {'l', 'u', 'x'}) {
      // Names that are not there are no error. All sequences share the store, so each takes its
      // own files away.
      fs::remove(store->base() / "visits" / caseOf(visit, c), ec);
      fs::remove(store->base() / caseOf(visit, c), ec);
    }
  }
};

std::string opText(const Op& op) {
  switch (op.kind) {
    case Op::Kind::kLegacy: return op.legacy_both ? "legacy both" : "legacy upper";
    case Op::Kind::kTogether: return "together " + std::to_string(op.count);
    case Op::Kind::kFill: return "fill " + std::to_string(op.count);
    case Op::Kind::kRestart: return "restart";
    case Op::Kind::kPost: break;
  }
  std::string t =
      std::string("post ") + (op.verification ? "v" : "m") + (op.fot ? " fot" : " spiro");
  switch (op.id) {
    case Op::Id::kNew: t += " new"; break;
    case Op::Id::kEmpty: t += " empty"; break;
    case Op::Id::kOld: t += " old:" + std::to_string(op.old); break;
  }
  // Settings at their default are left out, so Parse must start from the same defaults for the
  // text to read back as the same step.
  if (op.id_case != 'l') t += std::string(" id:") + op.id_case;
  if (op.visit_case != 'l') t += std::string(" visit:") + op.visit_case;
  if (op.reprocess) t += " reprocess";
  if (op.fail > 0) t += " fail:" + std::to_string(op.fail);
  if (op.kill > 0) t += " kill:" + std::to_string(op.kill);
  if (op.kill < 0) t += " kill:a";
  return t;
}

// A small, fixed generator: the same seed gives the same sequence on every machine.
struct Rng {
  uint64_t s;
  uint64_t next() {
    // Only unsigned 64-bit arithmetic, which wraps by definition. The distributions of the
    // standard library may give different numbers from one library to another.
    s += 0x9e3779b97f4a7c15ULL;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // n must be above zero, as it is the divisor; the result lies in 0 to n - 1.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
};

}  // namespace

std::string ToText(const Sequence& sequence) {
  std::string out;
  for (const Op& op : sequence) out += opText(op) + "\n";
  return out;
}

Sequence Parse(const std::string& text) {
  Sequence out;
  std::string normalised = text;
  // A semicolon and a line break both end a step, so the one-line cases of the tests and the
  // output of ToText read alike.
  std::replace(normalised.begin(), normalised.end(), ';', '\n');
  std::istringstream lines(normalised);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Empty steps are skipped, which allows a trailing separator or an empty prefix before a post.
    if (w.empty()) continue;
    Op op;
    auto bad = [&] { return std::invalid_argument("cannot read the step \"" + line + "\""); };
    if (w[0] == "legacy" && w.size() == 2) {
      op.kind = Op::Kind::kLegacy;
      op.legacy_both = w[1] == "both";
    } else if ((w[0] == "together" || w[0] == "fill") && w.size() == 2) {
      op.kind = w[0] == "fill" ? Op::Kind::kFill : Op::Kind::kTogether;
      op.count = std::stoi(w[1]);
    } else if (w[0] == "restart") {
      op.kind = Op::Kind::kRestart;
    } else if (w[0] == "post" && w.size() >= 4) {
      op.verification = w[1] == "v";
      op.fot = w[2] == "fot";
      if (w[3] == "new") {
        op.id = Op::Id::kNew;
      } else if (w[3] == "empty") {
        op.id = Op::Id::kEmpty;
      } else if (w[3].rfind("old:", 0) == 0) {
        op.id = Op::Id::kOld;
        op.old = std::stoi(w[3].substr(4));
      } else {
        throw bad();
      }
      for (size_t i = 4; i < w.size(); ++i) {
        if (w[i].rfind("id:", 0) == 0 && w[i].size() == 4) {
          op.id_case = w[i][3];
        } else if (w[i].rfind("visit:", 0) == 0 && w[i].size() == 7) {
          op.visit_case = w[i][6];
        } else if (w[i] == "reprocess") {
          op.reprocess = true;
        } else if (w[i].rfind("fail:", 0) == 0) {
          op.fail = std::stoi(w[i].substr(5));
        } else if (w[i] == "kill:a") {
          // The letter has to be tested before the general "kill:" form, whose number conversion
          // would throw on it.
          op.kill = -1;
        } else if (w[i].rfind("kill:", 0) == 0) {
          op.kill = std::stoi(w[i].substr(5));
        } else {
          throw bad();
        }
      }
    } else {
      throw bad();
    }
    out.push_back(op);
  }
  return out;
}

Sequence Generate(uint64_t seed, int steps) {
  // The order and number of draws below fix what a seed means: adding or moving one changes the
  // rest of its sequence.
  Rng rng{seed};
  Rng kills{~seed};
  Sequence out;
  if (rng.chance(20)) {
    Op op;
    op.kind = Op::Kind::kLegacy;
    op.legacy_both = rng.chance(50);
    out.push_back(op);
  }
  // 'l' stands twice, so half of the draws keep lower case and a quarter go to each other form.
  const char cases[] = {'l', 'l', 'u', 'x'};
  for (int i = 0; i < steps; ++i) {
    Op op;
    // Out of 100: 3 restarts, 5 concurrent groups of two to four, 2 fills, and 90 single posts.
    const int kind = rng.below(100);
    if (kind < 3) {
      op.kind = Op::Kind::kRestart;
    } else if (kind < 8) {
      op.kind = Op::Kind::kTogether;
      op.count = 2 + rng.below(3);
    } else if (kind < 10) {
      op.kind = Op::Kind::kFill;
      // Now and then a fill goes up to the limit itself, so that refusals occur; the others add
      // one to eight items.
      op.count = rng.chance(12) ? static_cast<int>(kMaxItemsPerVisit) : 1 + rng.below(8);
    } else {
      op.verification = rng.chance(25);
      op.fot = rng.chance(70);
      const int id = rng.below(100);
      // 45 in 100 are new ids, 15 empty and 40 refer to a stored item.
      op.id = id < 45 ? Op::Id::kNew : id < 60 ? Op::Id::kEmpty : Op::Id::kOld;
      op.old = rng.below(8);
      op.id_case = cases[rng.below(4)];
      op.visit_case = cases[rng.below(4)];
      op.reprocess = rng.chance(25);
      op.fail = rng.chance(6) ? 1 + rng.below(2) : 0;
      // A post makes some 50 calls of the file system: most kills land inside it. Drawn
      // apart, so that a seed's other steps are those it drew before kills were drawn.
      if (op.fail == 0 && kills.chance(5)) op.kill = kills.chance(20) ? -1 : 1 + kills.below(60);
    }
    out.push_back(op);
  }
  return out;
}

void SetUp() {
  if (store != nullptr) return;
  store = std::make_unique<Store>();
  // The first start uses the ordinary file system; the wrapper is installed after it, so later
  // starts go through the wrapper.
  start();
  storage::SetLocalFileSystem(&store->writes);
  std::atexit([] {
    // The wrapper is a member of the store, so the storage code must let go of it before the store
    // is destroyed.
    storage::SetLocalFileSystem(nullptr);
    store.reset();
  });
}

Outcome RunSequence(const Sequence& sequence) {
  SetUp();
  Outcome out;
  auto session = std::make_unique<Session>();
  // A new id for each run keeps a sequence from meeting documents of another, also when Shrink
  // runs nearly the same steps again and again.
  session->visit = NewUuid();
  for (const Op& op : sequence) {
    ++out.steps;
    std::string why;
    try {
      why = session->step(op);
      // The disk is compared only when the step itself found nothing wrong, as after a failed step
      // the model may not have been brought up to date.
      if (why.empty()) why = session->check();
    } catch (const std::exception& e) {
      why = std::string("threw: ") + e.what();
    }
    if (!why.empty()) {
      out.ok = false;
      out.failure = fmt::format("step {} ({}): {}", out.steps, opText(op), why);
      // Later steps would be judged against a model that no longer matches, so the first failure
      // ends the run.
      break;
    }
  }
  // Zero tells the caller that a post with a kill number answered before reaching that call.
  out.kills = session->kills;
  session->cleanUp();
  return out;
}

Sequence Shrink(Sequence sequence) {
  // Drops one step at a time and keeps the shorter sequence whenever it still fails, in passes
  // until a whole pass removes nothing. The failure left may differ from the first one, so the
  // caller runs the result again for its message.
  for (bool smaller = true; smaller;) {
    smaller = false;
    for (size_t i = 0; i < sequence.size(); ++i) {
      Sequence shorter = sequence;
      shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
      if (!RunSequence(shorter).ok) {
        sequence = std::move(shorter);
        smaller = true;
        // The next step has moved into this position and must be tried too. At index 0 the
        // unsigned value wraps and the loop's increment brings it back to 0.
        --i;
      }
    }
  }
  return sequence;
}

}  // namespace pyra::visit::model_check
