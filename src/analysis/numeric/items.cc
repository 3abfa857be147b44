/*
 * Chooses one of the visit's two item lists and returns pointers to its elements instead of
 * copies. The selection is a template because the lists' element types may differ, while their
 * addresses convert to the same base pointer.
 */
#include "analysis/numeric/items.h"

namespace pyra::numeric {

namespace {

template <class Item>
std::vector<model::MeasurementOrVerification*> choose(std::vector<Item>& candidates, bool reprocess,
                                                      const ModeFilter& filter) {
  std::vector<model::MeasurementOrVerification*> out;
  if (candidates.empty()) return out;
  if (!reprocess) {
    out.push_back(&candidates.back());
    return out;
  }
  for (Item& item : candidates) {
    if (filter(item.GetMode())) out.push_back(&item);
  }
  return out;
}

}  // namespace

std::vector<model::MeasurementOrVerification*> GetMeasurementsToProcess(model::VisitOutput& visit,
                                                                        const ModeFilter& filter) {
  // A single verification shuts out the measurements, even if the filter then rejects every
  // verification.
  if (!visit.Verifications.empty()) {
    return choose(visit.Verifications.items(), visit.IsReprocess, filter);
  }
  return choose(visit.Measurements.items(), visit.IsReprocess, filter);
}

}  // namespace pyra::numeric
