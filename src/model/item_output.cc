#include "model/item_output.h"

#include <utility>

namespace pyra::model {

MeasurementOutput FromMeasurement(Measurement m) {
  MeasurementOutput out;
  out.CreatedAt = m.CreatedAt;
  out.Vub = std::move(m.Vub);
  out.Moq = std::move(m.Moq);
  out.Environment = std::move(m.Environment);
  out.ID = std::move(m.ID);
  out.Mode = m.Mode;
  out.Patient = std::move(m.Patient);
  out.Os = std::move(m.Os);
  out.UpdatedAt = m.UpdatedAt;
  out.Tev = std::move(m.Tev);
  return out;
}

VerificationOutput FromVerification(Verification v) {
  VerificationOutput out;
  out.CreatedAt = v.CreatedAt;
  out.Vub = std::move(v.Vub);
  out.Moq = std::move(v.Moq);
  out.Environment = std::move(v.Environment);
  out.ID = std::move(v.ID);
  out.Mode = v.Mode;
  out.Os = std::move(v.Os);
  out.UpdatedAt = v.UpdatedAt;
  out.Tev = std::move(v.Tev);
  return out;
}

}  // namespace pyra::model
