/*
 * Maps a moment and the kind of provider to a fixed list of writers, which StoreAt runs in order
 * until one fails. The writers share one signature so that they can sit in constant tables, and
 * each ignores the arguments it does not need.
 */
#include "visit/store_policy.h"

#include <string>
#include <utility>

#include "json/codec.h"
#include "logging/log.h"
#include "storage/provider.h"
#include "visit/persistence.h"

namespace pyra::visit {

namespace {

using Pages = std::span<const model::VerificationReport>;

struct Store {
  const char* prefix;  // of the error entry
  Status (*write)(const VisitId& name, const model::VisitOutput& visit, Pages pages,
                  std::string* document);
};

// Encrypted in the local folder, plain in an object store: SaveVisitById keeps it as AtRest
// gives it. The JSON the caller made is taken.
Status document(const VisitId& name, const model::VisitOutput& visit, Pages, std::string* json) {
  // The exchange leaves the caller's string empty, which a plain move would not guarantee. Without
  // a string from the caller, the JSON is written from `visit` instead.
  if (json != nullptr) return SaveVisitJsonById(name, std::exchange(*json, std::string()));
  auto written = json::Write(visit);
  if (!written.ok()) return written.error();
  return SaveVisitJsonById(name, std::move(*written));
}

// Stops at the first page that fails; the pages before it stay stored, and no pages at all is a
// success.
Status diagnosticPages(const VisitId&, const model::VisitOutput&, Pages pages, std::string*) {
  for (const model::VerificationReport& page : pages) {
    PYRA_RETURN_IF_ERROR(SaveVerificationReport(page.Name, page.Data));
  }
  return Status();
}

Status reportPdf(const VisitId& name, const model::VisitOutput& visit, Pages, std::string*) {
  return SaveReportById(name, visit);
}

Status researchRecords(const VisitId& name, const model::VisitOutput& visit, Pages, std::string*) {
  // Other customers count as success, so this entry can stay in the table for every visit.
  if (!visit.Customer.IsClinicalResearch) return Status();
  return SaveClinicalResearchRecordsById(name, visit);
}

constexpr Store kLocalAnalysed[] = {{"error storing visit: ", document}};
constexpr Store kObjectReported[] = {{"error storing verification report: ", diagnosticPages}};
// The order matters: the document goes first, so a failing report or research copy still leaves it
// stored.
constexpr Store kObjectAnswered[] = {{"error storing visit: ", document},
                                     {"error storing report: ", reportPdf},
                                     {"error storing clinical research data: ", researchRecords}};

// An empty span means nothing is kept at that moment; StoreAt then succeeds without touching
// `document`.
std::span<const Store> storesAt(StoreMoment moment, bool local) {
  switch (moment) {
    case StoreMoment::kAnalysed:
      return local ? std::span<const Store>(kLocalAnalysed) : std::span<const Store>();
    case StoreMoment::kReported:
      return local ? std::span<const Store>() : std::span<const Store>(kObjectReported);
    case StoreMoment::kAnswered:
      return local ? std::span<const Store>() : std::span<const Store>(kObjectAnswered);
  }
  return {};
}

}  // namespace

bool KeepsDiagnosticPages() { return !storage::IsLocal(); }

bool KeepsDocumentWhenAnswered() { return !storage::IsLocal(); }

Status StoreAt(StoreMoment moment, const VisitId& name, const model::VisitOutput& visit,
               Pages pages, std::string* document) {
  for (const Store& store : storesAt(moment, storage::IsLocal())) {
    if (Status s = store.write(name, visit, pages, document); !s.ok()) {
      // The prefix goes into the log entry only; the caller gets the writer's error unchanged.
      logging::Error("visit.Post", store.prefix + s.message());
      return s;
    }
  }
  return Status();
}

}  // namespace pyra::visit
