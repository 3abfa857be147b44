#pragma once

// What the visit handler stores of a visit, and when, by provider:
//
//   moment                    local provider              object store ("s3", "oss")
//   analysed (no report yet)  the document, encrypted     -
//   reported                  -                           the diagnostic pages
//   answered (results taken)  -                           the document, plain; the report
//                                                         PDF; the research records of a
//                                                         clinical-research customer
//
// The local document thus keeps the results it had before the run; the upload is stored by
// the handler before any of these, with every provider, once the item is taken.

#include <span>
#include <string>

#include "base/result.h"
#include "model/verification_report.h"
#include "model/visit.h"
#include "visit/visit_id.h"

namespace pyra::visit {

enum class StoreMoment { kAnalysed, kReported, kAnswered };

// Whether the configured provider keeps the diagnostic pages: the analyses need not make
// pages that nobody stores.
bool KeepsDiagnosticPages();

// Whether the configured provider stores the document when the results are taken (else when
// it is analysed).
bool KeepsDocumentWhenAnswered();

// Stores, in order, what the configured provider keeps at that moment. The first failure is
// logged under "visit.Post" with its own prefix ("error storing visit: " and the like) and
// returned; what was stored before it stays. `name` is the name the document goes on under
// (StoredVisit::name), `document`, when given, the document's JSON as the caller made it,
// taken (left empty) when the document is stored at that moment.
Status StoreAt(StoreMoment moment, const VisitId& name, const model::VisitOutput& visit,
               std::span<const model::VerificationReport> pages, std::string* document = nullptr);

}  // namespace pyra::visit
