#pragma once

// The analysed items of a visit document. Each is its own MeasurementOrVerification view.

#include <string>
#include <tuple>

#include "base/time.h"
#include "json/types.h"
#include "model/device.h"
#include "model/environment.h"
#include "model/item.h"
#include "model/measurement_or_verification.h"
#include "model/parameters.h"
#include "model/patient.h"
#include "model/versions.h"

namespace pyra::model {

namespace detail {

// Equality over a record's field table, for records whose base keeps == from being defaulted.
template <json::Record R>
bool FieldsEqual(const R& a, const R& b) {
  return std::apply([&](const auto&... f) { return ((a.*(f.member) == b.*(f.member)) && ...); },
                    R::Fields());
}

}  // namespace detail

class MeasurementOutput final : public MeasurementOrVerification {
 public:
  model::Environment CalibratedEnvironment;
  Time CreatedAt;
  model::Vub Vub;
  model::Moq Moq;
  model::PYRA PYRA;
  model::Environment Environment;
  std::string ID;
  MeasurementMode Mode;
  model::Patient Patient;
  model::Parameters Parameters;
  std::string Os;
  Time UpdatedAt;
  TEV Tev;

  static constexpr auto Fields() {
    using M = MeasurementOutput;
    return std::tuple{json::F("calibratedEnvironment", &M::CalibratedEnvironment),
                      json::F("createdAt", &M::CreatedAt),
                      json::F("vub", &M::Vub),
                      json::F("moq", &M::Moq),
                      json::F("pyra", &M::PYRA),
                      json::F("environment", &M::Environment),
                      json::F("id", &M::ID),
                      json::F("mode", &M::Mode),
                      json::F("patient", &M::Patient),
                      json::F("parameters", &M::Parameters),
                      json::F("os", &M::Os),
                      json::F("updatedAt", &M::UpdatedAt),
                      json::F("tev", &M::Tev)};
  }
  friend bool operator==(const MeasurementOutput& a, const MeasurementOutput& b) {
    return detail::FieldsEqual(a, b);
  }

  model::Environment& GetCalibratedEnvironment() override { return CalibratedEnvironment; }
  const model::Environment& GetCalibratedEnvironment() const override {
    return CalibratedEnvironment;
  }
  Time& GetCreatedAt() override { return CreatedAt; }
  const Time& GetCreatedAt() const override { return CreatedAt; }
  model::Vub& GetVub() override { return Vub; }
  const model::Vub& GetVub() const override { return Vub; }
  model::Moq& GetMoq() override { return Moq; }
  const model::Moq& GetMoq() const override { return Moq; }
  model::Environment& GetEnvironment() override { return Environment; }
  const model::Environment& GetEnvironment() const override { return Environment; }
  FotReferences* GetFotReferences() override { return &Parameters.Fot.References; }
  const FotReferences* GetFotReferences() const override { return &Parameters.Fot.References; }
  FotTransformedData& GetFotTransformedData() override { return Parameters.Fot.TransformedData; }
  const FotTransformedData& GetFotTransformedData() const override {
    return Parameters.Fot.TransformedData;
  }
  FotValues& GetFotValues() override { return Parameters.Fot.Values; }
  const FotValues& GetFotValues() const override { return Parameters.Fot.Values; }
  const std::string& GetId() const override { return ID; }
  MeasurementMode& GetMode() override { return Mode; }
  const MeasurementMode& GetMode() const override { return Mode; }
  model::Patient* GetPatient() override { return &Patient; }
  const model::Patient* GetPatient() const override { return &Patient; }
  SpiroReferences* GetSpiroReferences() override { return &Parameters.Spiro.References; }
  const SpiroReferences* GetSpiroReferences() const override {
    return &Parameters.Spiro.References;
  }
  SpiroTransformedData& GetSpiroTransformedData() override {
    return Parameters.Spiro.TransformedData;
  }
  const SpiroTransformedData& GetSpiroTransformedData() const override {
    return Parameters.Spiro.TransformedData;
  }
  SpiroValues& GetSpiroValues() override { return Parameters.Spiro.Values; }
  const SpiroValues& GetSpiroValues() const override { return Parameters.Spiro.Values; }
  TEV& GetTEV() override { return Tev; }
  const TEV& GetTEV() const override { return Tev; }
  bool IsVerification() const override { return Moq.Technical.Mode.IsVerification; }
};

class VerificationOutput final : public MeasurementOrVerification {
 public:
  model::Environment CalibratedEnvironment;
  Time CreatedAt;
  model::Vub Vub;
  model::Moq Moq;
  model::PYRA PYRA;
  model::Environment Environment;
  std::string ID;
  MeasurementMode Mode;
  VerificationParameters Parameters;
  std::string Os;
  Time UpdatedAt;
  TEV Tev;

  static constexpr auto Fields() {
    using V = VerificationOutput;
    return std::tuple{json::F("calibratedEnvironment", &V::CalibratedEnvironment),
                      json::F("createdAt", &V::CreatedAt),
                      json::F("vub", &V::Vub),
                      json::F("moq", &V::Moq),
                      json::F("pyra", &V::PYRA),
                      json::F("environment", &V::Environment),
                      json::F("id", &V::ID),
                      json::F("mode", &V::Mode),
                      json::F("parameters", &V::Parameters),
                      json::F("os", &V::Os),
                      json::F("updatedAt", &V::UpdatedAt),
                      json::F("tev", &V::Tev)};
  }
  friend bool operator==(const VerificationOutput& a, const VerificationOutput& b) {
    return detail::FieldsEqual(a, b);
  }

  model::Environment& GetCalibratedEnvironment() override { return CalibratedEnvironment; }
  const model::Environment& GetCalibratedEnvironment() const override {
    return CalibratedEnvironment;
  }
  Time& GetCreatedAt() override { return CreatedAt; }
  const Time& GetCreatedAt() const override { return CreatedAt; }
  model::Vub& GetVub() override { return Vub; }
  const model::Vub& GetVub() const override { return Vub; }
  model::Moq& GetMoq() override { return Moq; }
  const model::Moq& GetMoq() const override { return Moq; }
  model::Environment& GetEnvironment() override { return Environment; }
  const model::Environment& GetEnvironment() const override { return Environment; }
  FotReferences* GetFotReferences() override { return nullptr; }
  const FotReferences* GetFotReferences() const override { return nullptr; }
  FotTransformedData& GetFotTransformedData() override { return Parameters.Fot.TransformedData; }
  const FotTransformedData& GetFotTransformedData() const override {
    return Parameters.Fot.TransformedData;
  }
  FotValues& GetFotValues() override { return Parameters.Fot.Values; }
  const FotValues& GetFotValues() const override { return Parameters.Fot.Values; }
  const std::string& GetId() const override { return ID; }
  MeasurementMode& GetMode() override { return Mode; }
  const MeasurementMode& GetMode() const override { return Mode; }
  model::Patient* GetPatient() override { return nullptr; }
  const model::Patient* GetPatient() const override { return nullptr; }
  SpiroReferences* GetSpiroReferences() override { return nullptr; }
  const SpiroReferences* GetSpiroReferences() const override { return nullptr; }
  SpiroTransformedData& GetSpiroTransformedData() override {
    return Parameters.Spiro.TransformedData;
  }
  const SpiroTransformedData& GetSpiroTransformedData() const override {
    return Parameters.Spiro.TransformedData;
  }
  SpiroValues& GetSpiroValues() override { return Parameters.Spiro.Values; }
  const SpiroValues& GetSpiroValues() const override { return Parameters.Spiro.Values; }
  TEV& GetTEV() override { return Tev; }
  const TEV& GetTEV() const override { return Tev; }
  bool IsVerification() const override { return true; }
};

// A new analysed item holding every field of the item as sent; its calibrated environment,
// PYRA record and parameters are empty. Pass the input by std::move when it is not needed
// again: the raw packets can be large.
MeasurementOutput FromMeasurement(Measurement m);
VerificationOutput FromVerification(Verification v);

}  // namespace pyra::model
