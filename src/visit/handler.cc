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

// Binds the body to `input` and checks its id, keeping it as sent in `sent_id`; a refusal is
// the answer.
std::optional<Answer> bindAndCheck(const Call& call, model::VisitInput& input, bool& id_checked,
                                   std::string& sent_id) {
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

  if (!IsUuid(input.ID)) {
    std::string shown = input.ID.substr(0, kShownIdLength);
    if (shown.size() < input.ID.size()) shown += "...";
    std::string text = fmt::format("invalid visit id {:?}: not a UUID", shown);
    logging::Error(kPre, text);
    return ErrorAnswer(text, 400);
  }
  id_checked = true;
  sent_id = input.ID;
  input.ID = CanonicalUuid(input.ID);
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

// The upload of a request: stored once its item is taken, before anything else is stored, or
// when the request fails on its way there; never for an item that is refused.
struct Upload {
  bool due = false;                      // the id is checked and the item not refused
  bool saved = false;                    // stored, or tried
  std::string name;                      // the id whose name the upload goes under
  std::optional<int64_t> sent_pressure;  // the pressure as sent, when the lookup replaced it

  Status Save(model::VisitInput& input) {
    saved = true;
    // The upload keeps the pressure as sent.
    std::optional<int64_t> looked_up;
    if (sent_pressure) {
      looked_up = itemEnvironment(input).BarometricPressure.Value;
      itemEnvironment(input).BarometricPressure.Value = *sent_pressure;
    }
    Status s = SaveUploadById(input, name);
    if (looked_up) itemEnvironment(input).BarometricPressure.Value = *looked_up;
    if (!s.ok()) logging::Error(kPre, "error saving incoming visit: " + s.message());
    return s;
  }
  // On the way out of a request that failed after its id was checked.
  void SaveIfDue(model::VisitInput& input) {
    if (due && !saved) (void)Save(input);
  }
};

Answer refuse(Upload& upload, std::string text) {
  upload.due = false;
  logging::Error(kPost, text);
  return ErrorAnswer(std::move(text), kFullVisitStatus);
}

// The document's JSON into `json`, unless its stored bytes would pass kMaxStoredVisitBytes:
// then the refusal, or the failure of the writing.
std::optional<Answer> takeDocument(const model::VisitOutput& visit, std::string& json,
                                   Upload& upload) {
  auto written = json::Write(visit);
  if (!written.ok()) return failed("error storing visit: ", written.error());
  if (const size_t stored = StoredVisitBytes(written->size()); stored > kMaxStoredVisitBytes) {
    return refuse(upload, fmt::format("the visit {} would take {} bytes stored with the item, "
                                      "more than the {} it may take: the item is not added",
                                      CanonicalUuid(visit.Id), stored, kMaxStoredVisitBytes));
  }
  json = std::move(*written);
  return std::nullopt;
}

// The request up to its answer: bind and check, supply the pressure, merge, check the
// limits, analyse, keep the upload, then report, each followed by what the provider stores at
// that point. The input is the caller's, so that an abort still finds it.
Answer process(const Call& call, model::VisitInput& input, bool& id_checked, Upload& upload,
               const Steps& steps) {
  logging::Info(kPost, "starting processing of visit");
  // A visit an earlier version stored under the id as sent is found by it.
  std::string sent_id;
  if (std::optional<Answer> refused = bindAndCheck(call, input, id_checked, sent_id)) {
    return *refused;
  }
  // Held to the end of the request: the upload and the document are stored after the item is
  // taken, and the document after the reports are made.
  VisitLock lock(input.ID);
  upload.due = true;
  upload.name = sent_id;
  const int64_t sent_pressure = itemEnvironment(input).BarometricPressure.Value;
  supplyBarometricPressure(input);
  if (itemEnvironment(input).BarometricPressure.Value != sent_pressure) {
    upload.sent_pressure = sent_pressure;
  }

  Merge merge;
  auto visit = getVisitOut(input, &merge, sent_id);
  if (!visit.ok()) return failed("error loading visit: ", visit.error());
  // Named as the stored visit is.
  upload.name = visit->Id;
  if (const size_t items = itemCount(*visit);
      items > merge.stored_items && items > kMaxItemsPerVisit) {
    return refuse(upload, fmt::format("the visit {} already holds {} items and may hold no more "
                                      "than {}: the item is not added",
                                      input.ID, merge.stored_items, kMaxItemsPerVisit));
  }

  auto pages = analyse(input, *visit, steps, merge);
  if (!pages.ok()) return ErrorAnswer(pages.message());
  std::string document;
  if (std::optional<Answer> refused = takeDocument(*visit, document, upload)) return *refused;
  if (Status s = upload.Save(input); !s.ok()) return ErrorAnswer(s.message());
  if (Status s = StoreAt(StoreMoment::kAnalysed, *visit, *pages, &document); !s.ok()) {
    return ErrorAnswer(s.message());
  }
  document = std::string();  // not held through the reports

  if (Status s = report(*visit, steps); !s.ok()) return ErrorAnswer(s.message());
  if (Status s = StoreAt(StoreMoment::kReported, *visit, *pages); !s.ok()) {
    return ErrorAnswer(s.message());
  }
  logging::Info(kPost, "completed generate report");

  auto answer = json::Write(visit->Results);
  if (!answer.ok()) return failed("error writing results: ", answer.error());
  if (KeepsDocumentWhenAnswered()) {
    // The document as stored now holds the report: checked again.
    if (std::optional<Answer> refused = takeDocument(*visit, document, upload)) return *refused;
  }
  if (Status s = StoreAt(StoreMoment::kAnswered, *visit, *pages, &document); !s.ok()) {
    return ErrorAnswer(s.message());
  }
  return JsonAnswer(std::move(*answer));
}

// The input of an aborted visit, as bound and with the looked-up pressure, for support.
void saveIssue(const model::VisitInput& input, bool id_checked) {
  if (!id_checked) {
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
      input.ID + "_" + storage::GetFilenameSafeTimestamp(FormatRfc3339(Time::NowLocal()));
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
  bool id_checked = false;
  Upload upload;
  try {
    Answer answer = process(call, input, id_checked, upload, steps);
    upload.SaveIfDue(input);
    return answer;
  } catch (...) {
    Recovered r = Recover();
    logging::Error(kPost, r.message);
    try {
      upload.SaveIfDue(input);
    } catch (...) {
      logging::Error(kPost, Recover().message);
    }
    saveIssue(input, id_checked);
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

Result<model::VisitOutput> getVisitOut(const model::VisitInput& input, Merge* merge,
                                       std::string_view sent_id) {
  Merge unused;
  if (merge == nullptr) merge = &unused;
  *merge = Merge{};
  bool undecryptable = false;
  auto stored =
      LoadVisitById(EqualsIgnoreCase(sent_id, input.ID) ? sent_id : input.ID, &undecryptable);
  if (!stored.ok()) {
    if (stored.error().IsNotFound()) return populateVisitOut(input);
    // A recovered panic the answer depends on: the stack is logged, the input kept as an issue.
    if (undecryptable) Panic(stored.message());
    return stored.error();
  }
  model::VisitOutput fresh = populateVisitOut(input);
  model::VisitOutput& visit = *stored;
  merge->stored_items = itemCount(visit);

  // A verification sent again replaces its copy, reprocessed or not: each is analysed by
  // itself, and a second copy would only stand beside it.
  appendReplacing(visit.Verifications, fresh.Verifications);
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
  return std::move(*stored);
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
