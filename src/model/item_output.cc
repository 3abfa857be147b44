/*
 * Turns an item as sent into its output record, moving the larger fields rather than copying them;
 * whatever else the output holds keeps its initial value.
 */
#include "model/item_output.h"

#include <utility>

namespace pyra::model {

namespace {

// The fields every item as sent carries, into its analysed copy.
template <class Item, class Output>
void takeSentFields(Item& in, Output& out) {
  out.CreatedAt = in.CreatedAt;
  out.Vub = std::move(in.Vub);
  out.Moq = std::move(in.Moq);
  out.Environment = std::move(in.Environment);
  out.ID = std::move(in.ID);
  out.Mode = in.Mode;
  out.Os = std::move(in.Os);
  out.UpdatedAt = in.UpdatedAt;
  out.Tev = std::move(in.Tev);
}

}  // namespace

MeasurementOutput FromMeasurement(Measurement m) {
  MeasurementOutput out;
  takeSentFields(m, out);
  // Kept out of the template, which would not compile for Verification, as that has no Patient.
  out.Patient = std::move(m.Patient);
  return out;
}

VerificationOutput FromVerification(Verification v) {
  VerificationOutput out;
  takeSentFields(v, out);
  return out;
}

}  // namespace pyra::model
