#pragma once

// The read-and-fill view of one analysed item, through which the analyses and the report
// builders reach a measurement or a verification alike. Results are references into the item
// inside the visit document; the analyses fill the item through them, in place. A view must
// not outlive the list that holds its item.

#include <string>

#include "base/time.h"
#include "model/device.h"
#include "model/environment.h"
#include "model/item.h"
#include "model/parameters.h"
#include "model/patient.h"
#include "model/versions.h"

namespace pyra::model {

class MeasurementOrVerification {
 public:
  virtual ~MeasurementOrVerification() = default;

  virtual Environment& GetCalibratedEnvironment() = 0;
  virtual const Environment& GetCalibratedEnvironment() const = 0;
  virtual Time& GetCreatedAt() = 0;
  virtual const Time& GetCreatedAt() const = 0;
  virtual Vub& GetVub() = 0;
  virtual const Vub& GetVub() const = 0;
  virtual Moq& GetMoq() = 0;
  virtual const Moq& GetMoq() const = 0;
  // The measured environment.
  virtual Environment& GetEnvironment() = 0;
  virtual const Environment& GetEnvironment() const = 0;
  // nullptr for a verification, which has no reference values.
  virtual FotReferences* GetFotReferences() = 0;
  virtual const FotReferences* GetFotReferences() const = 0;
  virtual FotTransformedData& GetFotTransformedData() = 0;
  virtual const FotTransformedData& GetFotTransformedData() const = 0;
  virtual FotValues& GetFotValues() = 0;
  virtual const FotValues& GetFotValues() const = 0;
  virtual const std::string& GetId() const = 0;
  virtual MeasurementMode& GetMode() = 0;
  virtual const MeasurementMode& GetMode() const = 0;
  // nullptr for a verification, which has no patient.
  virtual Patient* GetPatient() = 0;
  virtual const Patient* GetPatient() const = 0;
  // nullptr for a verification.
  virtual SpiroReferences* GetSpiroReferences() = 0;
  virtual const SpiroReferences* GetSpiroReferences() const = 0;
  virtual SpiroTransformedData& GetSpiroTransformedData() = 0;
  virtual const SpiroTransformedData& GetSpiroTransformedData() const = 0;
  virtual SpiroValues& GetSpiroValues() = 0;
  virtual const SpiroValues& GetSpiroValues() const = 0;
  virtual TEV& GetTEV() = 0;
  virtual const TEV& GetTEV() const = 0;
  // A verification, or a measurement whose MOQ unit was in verification mode.
  virtual bool IsVerification() const = 0;

 protected:
  // Only the items themselves are copied, never a bare view.
  MeasurementOrVerification() = default;
  MeasurementOrVerification(const MeasurementOrVerification&) = default;
  MeasurementOrVerification& operator=(const MeasurementOrVerification&) = default;
};

}  // namespace pyra::model
