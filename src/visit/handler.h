#pragma once

// POST /api/v1/visit: one recorded item of a visit, merged into the visit's document,
// analysed, stored and answered with the visit's results.

#include <cstddef>
#include <optional>
#include <vector>

#include "base/result.h"
#include "model/visit.h"
#include "visit/answer.h"
#include "visit/steps.h"
#include "visit/visit_id.h"

namespace pyra::visit {

// The whole request. Every failure is answered here: an error with its text (status 500,
// 400 for an id that is not a UUID, 422 for a body that is not JSON by its content type,
// kFullVisitStatus for an item that a visit of kMaxItemsPerVisit items cannot take or that
// would grow its stored document past kMaxStoredVisitBytes), an abort of the request's work
// with its text after the stack is logged and the input is kept as an issue record. The
// upload is stored first, once the id is checked, and stays whatever fails after it; a
// refused item stores nothing (no page, no document) and puts back the upload it replaced.
Answer Post(const Call& call, const Steps& steps);

// A new document holding the input's item and one new execution.
model::VisitOutput populateVisitOut(const model::VisitInput& input);

// What getVisitOut made of the input's item.
struct Merge {
  size_t stored_items = 0;  // measurements and verifications stored before; 0 for a new visit
  // The fresh measurement took the place of a stored, analysed copy (sent again or
  // reprocessed).
  bool measurement_replaced = false;
  // The places of the measurements a reprocess replaced in place, in order.
  std::vector<size_t> reprocessed;
  // The name the document goes on under: as it was found, or the id in lower case.
  std::optional<VisitId> name;
};

// The stored document of `id` (the input's, as it was sent: it finds a document an earlier
// version stored under that name, see LoadStoredVisit) with the input's item and a new
// execution merged in, or a new document when none is stored. A stored document that cannot
// be read or decoded is the error; one that does not decipher throws pyra::Abort. Item ids
// match without regard to case; an item without an id matches none, reprocessed or not.
Result<model::VisitOutput> getVisitOut(const model::VisitInput& input, const VisitId& id,
                                       Merge* merge = nullptr);

// When the input's item asks for it, its barometric pressure from the weather service, cut
// toward zero. Throws pyra::Abort when the lookup fails or the input holds no item.
void supplyBarometricPressure(model::VisitInput& input);

}  // namespace pyra::visit
