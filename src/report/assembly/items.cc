#include "report/assembly/assembly.h"

namespace pyra::report {

namespace {

template <class List>
reportItems sortItems(const List& list) {
  reportItems out;
  for (const model::MeasurementOrVerification& item : list) {
    const model::MeasurementMode& mode = item.GetMode();
    // PRE wins over POST for an item flagged both; an item with neither is still the last
    // of its kind.
    if (mode.IsOscillometry) {
      if (mode.IsPre) {
        out.FotPre.push_back(&item);
      } else if (mode.IsPost) {
        out.FotPost.push_back(&item);
      }
      out.Fot = &item;
    }
    if (mode.IsSpirometry) {
      if (mode.IsPre) {
        out.SpiroPre.push_back(&item);
      } else if (mode.IsPost) {
        out.SpiroPost.push_back(&item);
      }
      out.Spiro = &item;
    }
    out.Current = &item;
  }
  return out;
}

}  // namespace

reportItems getMeasurements(const model::VisitOutput& visit) {
  if (!visit.Verifications.empty()) return sortItems(visit.Verifications);
  return sortItems(visit.Measurements);
}

}  // namespace pyra::report
