#include "visit/handler.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/abort.h"
#include "base/recover.h"
#include "base/strings.h"
#include "base/time.h"
#include "base/uuid.h"
#include "calib/store.h"
#include "json/codec.h"
#include "logging/log.h"
#include "storage/paths.h"
#include "storage/provider.h"
#include "storage/timestamp.h"
#include "visit/limits.h"
#include "visit/persistence.h"
#include "visit/pipeline.h"
#include "visit/store_policy.h"
#include "visit/visit_lock.h"
#include "weather/pressure.h"

namespace pyra::visit {

namespace {

constexpr char kPost[] = "visit.Post";
constexpr char kPre[] = "visit.Pre";
// How much of an id a refusal repeats.
constexpr size_t kShownIdLength = 64;

model::Environment& itemEnvironment(model::VisitInput& input) {
  if (input.Measurement) return input.Measurement->Environment;
  if (input.Verification) return input.Verification->Environment;
  Panic("the visit holds neither a measurement nor a verification");
}

const model::MeasurementMode& itemMode(const model::VisitInput& input) {
  if (input.Measurement) return input.Measurement->Mode;
  if (input.Verification) return input.Verification->Mode;
  Panic("the visit holds neither a measurement nor a verification");
}

// Item ids are UUIDs as well: one item sent in either case is one item.
bool sameItem(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

// Item ids are matched only when given: an item without an id is no copy of another.
bool matches(std::string_view stored, std::string_view fresh) {
  return !fresh.empty() && sameItem(stored, fresh);
}

// Appends the fresh items, each in place of every stored item of its id: a client that
// retries an upload sends the same item again, and one effort must count once. The list
// stays in the order the items were last received. Answers whether a stored copy was
// replaced.
template <class Item>
bool appendReplacing(json::List<Item>& stored, json::List<Item>& fresh) {
  bool replaced = false;
  for (Item& item : fresh) {
    replaced |= std::erase_if(stored, [&](const Item& s) { return matches(s.ID, item.ID); }) > 0;
    stored.push_back(std::move(item));
  }
  return replaced;
}

// A reprocessed measurement takes the place of every stored one of its id; one whose id is
// not stored is not added. Answers the places replaced.
std::vector<size_t> replaceInPlace(json::List<model::MeasurementOutput>& stored,
                                   json::List<model::MeasurementOutput>& fresh) {
  std::vector<size_t> places;
  if (fresh.empty()) return places;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (matches(stored[i].ID, fresh.front().ID)) places.push_back(i);
  }
  for (size_t k = 0; k < places.size(); ++k) {
    if (k + 1 < places.size()) {
      stored[places[k]] = fresh.front();
    } else {
      stored[places[k]] = std::move(fresh.front());
    }
  }
  return places;
}

size_t itemCount(const model::VisitOutput& visit) {
  return visit.Measurements.size() + visit.Verifications.size();
}

Answer failed(const char* prefix, const Error& error) {
  logging::Error(kPost, prefix + error.message());
  return ErrorAnswer(error.message());
}

// Binds the body to `input` and parses its id into `id`; the input then holds the id in lower
// case. A refusal is the answer.
std::optional<Answer> bindAndCheck(const Call& call, model::VisitInput& input,
                                   std::optional<VisitId>& id) {
  if (!IsJsonContentType(call.content_type)) {
    logging::Error(kPre,
                   std::string("error parsing the incoming json data: ") + kUnprocessableText);
    return ErrorAnswer(kUnprocessableText, kUnprocessableStatus);
  }
  auto bound = json::Read<model::VisitInput>(call.body);
  if (!bound.ok()) {
    logging::Error(kPre, "error parsing the incoming json data: " + bound.message());
    return ErrorAnswer(bound.message());
  }
  input = std::move(*bound);

  auto parsed = VisitId::Parse(input.ID);
  if (!parsed.ok()) {
    std::string shown = input.ID.substr(0, kShownIdLength);
    if (shown.size() < input.ID.size()) shown += "...";
    std::string text = fmt::format("invalid visit id {:?}: not a UUID", shown);
    logging::Error(kPre, text);
    return ErrorAnswer(text, 400);
  }
  id = std::move(*parsed);
  input.ID = id->lower();
  logging::Info(kPost, "body parsed, starting state machine for visit " + input.ID);
  return std::nullopt;
}

// The verifications of a visit, set aside while it lives: the pipelines then take the
// measurements.
class VerificationsAside {
 public:
  explicit VerificationsAside(model::VisitOutput& visit)
      : visit_(visit), held_(std::move(visit.Verifications)) {
    visit_.Verifications = json::List<model::VerificationOutput>::Empty();
  }
  ~VerificationsAside() { visit_.Verifications = std::move(held_); }
  VerificationsAside(const VerificationsAside&) = delete;
  VerificationsAside& operator=(const VerificationsAside&) = delete;

 private:
  model::VisitOutput& visit_;
  json::List<model::VerificationOutput> held_;
};

// The pipeline of the item's mode; the last execution ends with it. A measurement sent again
// or reprocessed into a visit that holds verifications has replaced an analysed copy, but the
// pipeline analyses the verifications: it is analysed by itself too, so that the visit keeps
// the analysis it had; one reprocessed in place before the last gets its reference values.
Result<std::vector<model::VerificationReport>> analyse(const model::VisitInput& input,
                                                       model::VisitOutput& visit,
                                                       const Steps& steps, const Merge& merge) {
  const bool fot = itemMode(input).IsOscillometry;
  auto run = [&] {
    auto pages = fot ? ExecFotStateMachine(visit, steps) : ExecSpiroStateMachine(visit, steps);
    if (!pages.ok()) {
      logging::Error(kPost, (fot ? "error executing fot state machine: "
                                 : "error executing spiro state machine: ") +
                                pages.message());
    }
    return pages;
  };
  logging::Info(kPost, fot ? "starting fot state machine" : "starting spiro state machine");
  auto pages = run();
  if (!pages.ok()) return pages;
  if (merge.measurement_replaced && !visit.Verifications.empty()) {
    logging::Info(kPost, "analysing the measurement sent again beside the verifications");
    VerificationsAside aside(visit);
    auto again = run();
    if (!again.ok()) return again;
  }
  // The pipeline gives only the last measurement its reference values.
  for (size_t place : merge.reprocessed) {
    if (place + 1 >= visit.Measurements.size()) continue;
    model::MeasurementOutput& m = visit.Measurements[place];
    if (Status s = CalculateReferencesOf(m, fot, steps); !s.ok()) {
      logging::Error(kPost, (fot ? "error executing fot state machine: "
                                 : "error executing spiro state machine: ") +
                                s.message());
      return s.error();
    }
  }
  logging::Info(kPost, "completed state machine");
  if (!visit.Executions.empty()) visit.Executions.back().EndedAt = Time::NowLocal();
  return pages;
}

Status report(model::VisitOutput& visit, const Steps& steps) {
  logging::Info(kPost, "start generate report");
  Status s = GenerateReport(visit, steps);
  if (!s.ok()) logging::Error(kPost, "error generating visit: " + s.message());
  return s;
}

// The upload of a request, stored first (what the device sent outlives whatever happens
// next), under the visit's lock: a refusal that puts back what it replaced then sees whether
// another request stored an upload since.
Result<ReplacedUpload> storeUpload(const model::VisitInput& input, const VisitId& id) {
  VisitLock lock(id.lower());
  auto replaced = ReplaceUploadById(input, id);
  if (!replaced.ok()) logging::Error(kPre, "error saving incoming visit: " + replaced.message());
  return replaced;
}

// A refused item stores nothing: the upload it replaced is put back. Called under the
// visit's lock.
Answer refuse(const ReplacedUpload& upload, std::string text) {
  logging::Error(kPost, text);
  if (Status s = RestoreUpload(upload); !s.ok()) {
    logging::Error(kPost, "error restoring the upload of a refused item: " + s.message());
  }
  return ErrorAnswer(std::move(text), kFullVisitStatus);
}

// The document's JSON into `json`, unless its stored bytes would pass kMaxStoredVisitBytes:
// then the refusal, or the failure of the writing.
std::optional<Answer> takeDocument(const model::VisitOutput& visit, const VisitId& id,
                                   std::string& json, const ReplacedUpload& upload) {
  auto written = json::Write(visit);
  if (!written.ok()) return failed("error storing visit: ", written.error());
  if (const size_t stored = StoredVisitBytes(written->size()); stored > kMaxStoredVisitBytes) {
    return refuse(upload, fmt::format("the visit {} would take {} bytes stored with the item, "
                                      "more than the {} it may take: the item is not added",
                                      id.lower(), stored, kMaxStoredVisitBytes));
  }
  json = std::move(*written);
  return std::nullopt;
}

// The request up to its answer, in the order of its steps: bind and check, store the upload,
// supply the pressure, merge (refusing an item past the limits), analyse, report, each
// followed by what the provider stores at that point. The input is the caller's, so that an
// abort still finds it.
Answer process(const Call& call, model::VisitInput& input, std::optional<VisitId>& id,
               const Steps& steps) {
  logging::Info(kPost, "starting processing of visit");
  if (std::optional<Answer> refused = bindAndCheck(call, input, id)) return *refused;
  auto upload = storeUpload(input, *id);
  if (!upload.ok()) return ErrorAnswer(upload.message());
  // Outside the visit's lock: the weather service may take seconds to answer.
  supplyBarometricPressure(input);

  // Held to the end of the request: the document is loaded, merged and stored, and with an
  // object store stored again after the reports are made.
  VisitLock lock(id->lower());
  Merge merge;
  auto visit = getVisitOut(input, *id, &merge);
  if (!visit.ok()) return failed("error loading visit: ", visit.error());
  const VisitId& name = *merge.name;
  if (const size_t items = itemCount(*visit);
      items > merge.stored_items && items > kMaxItemsPerVisit) {
    return refuse(*upload, fmt::format("the visit {} already holds {} items and may hold no "
                                       "more than {}: the item is not added",
                                       input.ID, merge.stored_items, kMaxItemsPerVisit));
  }

  auto pages = analyse(input, *visit, steps, merge);
  if (!pages.ok()) return ErrorAnswer(pages.message());
  std::string document;
  if (std::optional<Answer> refused = takeDocument(*visit, *id, document, *upload)) {
    return *refused;
  }
  if (Status s = StoreAt(StoreMoment::kAnalysed, name, *visit, *pages, &document); !s.ok()) {
    return ErrorAnswer(s.message());
  }
  document = std::string();  // not held through the reports

  if (Status s = report(*visit, steps); !s.ok()) return ErrorAnswer(s.message());
  if (KeepsDocumentWhenAnswered()) {
    // The document as stored holds the report: checked before anything of it is stored.
    if (std::optional<Answer> refused = takeDocument(*visit, *id, document, *upload)) {
      return *refused;
    }
  }
  if (Status s = StoreAt(StoreMoment::kReported, name, *visit, *pages); !s.ok()) {
    return ErrorAnswer(s.message());
  }
  logging::Info(kPost, "completed generate report");

  auto answer = json::Write(visit->Results);
  if (!answer.ok()) return failed("error writing results: ", answer.error());
  if (Status s = StoreAt(StoreMoment::kAnswered, name, *visit, *pages, &document); !s.ok()) {
    return ErrorAnswer(s.message());
  }
  return JsonAnswer(std::move(*answer));
}

// How the recovery of an abort that carries a message begins its entry.
constexpr std::string_view kRecoveredMessage = "recovered from panic with message(";

// An abort the visit's data explains (a device without a calibration record): its entry is
// the one line of the abort's text, without the stack of a fault.
bool expected(const Recovered& r) {
  return std::string_view(r.message).substr(0, kRecoveredMessage.size()) == kRecoveredMessage &&
         calib::IsMissingCalibrationText(r.error);
}

// The input of an aborted visit, as bound and with the looked-up pressure, for support.
void saveIssue(const model::VisitInput& input, const std::optional<VisitId>& id) {
  if (!id) {
    // Only a checked id may name an object.
    logging::Error(kPost, "Cannot write visit input in issue bucket");
    return;
  }
  auto provider = storage::GetStorageProvider();
  if (!provider.ok()) {
    logging::Error(kPost, "No storage provider to write visit input json");
    return;
  }
  auto json = json::Write(input);
  if (!json.ok()) {
    logging::Error(kPost, "Cannot marhsall visit input for issue saving");
    return;
  }
  std::string name =
      id->lower() + "_" + storage::GetFilenameSafeTimestamp(FormatRfc3339(Time::NowLocal()));
  auto bytes = AtRest(std::move(*json));
  if (!bytes.ok()) {
    // The visit's own failure is the answer; this one leaves no record, never a plain one.
    logging::Error(kPost, "Cannot write visit input in issue bucket");
    return;
  }
  if (Status s = (*provider)->PutObject(storage::JoinPath(storage::Paths().Issues, name), *bytes);
      !s.ok()) {
    logging::Error(kPost, "Cannot write visit input in issue bucket");
  }
}

}  // namespace

Answer Post(const Call& call, const Steps& steps) {
  model::VisitInput input;
  std::optional<VisitId> id;
  try {
    return process(call, input, id, steps);
  } catch (...) {
    Recovered r = Recover();
    logging::Error(kPost, expected(r) ? std::string(kRecoveredMessage) + r.error + ")" : r.message);
    saveIssue(input, id);
    return ErrorAnswer(std::move(r.error));
  }
}

model::VisitOutput populateVisitOut(const model::VisitInput& input) {
  model::VisitOutput out;
  out.CreatedAt = input.CreatedAt;
  out.Customer = input.Customer;
  out.DocumentVersion = model::kDocumentVersion;
  out.Id = input.ID;
  out.IsIncludeInterpretation = input.IsIncludeInterpretation;
  out.IsReprocess = input.IsReprocess;
  out.UpdatedAt = input.UpdatedAt;

  model::Execution run;
  run.ID = NewUuid();
  run.StartedAt = Time::NowLocal();
  out.Executions.MarkMade();
  out.Executions.push_back(std::move(run));

  out.Measurements.MarkMade();
  if (input.Measurement) out.Measurements.push_back(model::FromMeasurement(*input.Measurement));
  out.Verifications.MarkMade();
  if (input.Verification) out.Verifications.push_back(model::FromVerification(*input.Verification));
  return out;
}

Result<model::VisitOutput> getVisitOut(const model::VisitInput& input, const VisitId& id,
                                       Merge* merge) {
  Merge unused;
  if (merge == nullptr) merge = &unused;
  *merge = Merge{};
  bool undecipherable = false;
  auto stored = LoadStoredVisit(id, &undecipherable);
  if (!stored.ok()) {
    if (stored.error().IsNotFound()) {
      merge->name = id.inLowerCase();
      return populateVisitOut(input);
    }
    // A recovered panic the answer depends on: the stack is logged, the input kept as an issue.
    if (undecipherable) Panic(stored.message());
    return stored.error();
  }
  merge->name = stored->name;
  model::VisitOutput fresh = populateVisitOut(input);
  model::VisitOutput& visit = stored->visit;
  merge->stored_items = itemCount(visit);

  if (input.IsReprocess) {
    // A reprocess appends its verification as it comes: every verification of the visit is
    // analysed again with it.
    for (model::VerificationOutput& v : fresh.Verifications) {
      visit.Verifications.push_back(std::move(v));
    }
  } else {
    // A verification sent again replaces its copy: each is analysed by itself, and a second
    // copy would only stand beside it.
    appendReplacing(visit.Verifications, fresh.Verifications);
  }
  for (model::Execution& e : fresh.Executions) visit.Executions.push_back(std::move(e));
  visit.UpdatedAt = input.UpdatedAt;
  visit.IsReprocess = input.IsReprocess;
  visit.IsIncludeInterpretation = input.IsIncludeInterpretation;

  if (input.IsReprocess) {
    merge->reprocessed = replaceInPlace(visit.Measurements, fresh.Measurements);
    merge->measurement_replaced = !merge->reprocessed.empty();
  } else {
    merge->measurement_replaced = appendReplacing(visit.Measurements, fresh.Measurements);
  }
  return std::move(visit);
}

void supplyBarometricPressure(model::VisitInput& input) {
  model::BarometricPressure& pressure = itemEnvironment(input).BarometricPressure;
  if (!pressure.UsePyra) return;
  auto looked_up = weather::GetBarometricPressure(input.Customer.Postcode, input.Customer.Country);
  // A recovered panic the answer depends on: the stack is logged, the input kept as an issue.
  if (!looked_up.ok()) Panic(looked_up.message());
  double hpa = *looked_up;
  if (!std::isfinite(hpa) || std::fabs(hpa) >= kMaxBarometricPressureHpa) {
    Panic(fmt::format("barometric pressure {} out of range", hpa));
  }
  pressure.Value = static_cast<int64_t>(std::trunc(hpa));
}

}  // namespace pyra::visit
