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

// What the two analysed items share: the fields of the item as sent, its calibrated
// environment, PYRA record and parameters (P: the measurement's or the verification's), and
// the views of them. The derived item adds what only it has and its field table.
template <class P>
class ItemOutput : public MeasurementOrVerification {
 public:
  model::Environment CalibratedEnvironment;
  Time CreatedAt;
  model::Vub Vub;
  model::Moq Moq;
  model::PYRA PYRA;
  model::Environment Environment;
  std::string ID;
  MeasurementMode Mode;
  P Parameters;
  std::string Os;
  Time UpdatedAt;
  TEV Tev;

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
  FotTransformedData& GetFotTransformedData() override { return Parameters.Fot.TransformedData; }
  const FotTransformedData& GetFotTransformedData() const override {
    return Parameters.Fot.TransformedData;
  }
  FotValues& GetFotValues() override { return Parameters.Fot.Values; }
  const FotValues& GetFotValues() const override { return Parameters.Fot.Values; }
  const std::string& GetId() const override { return ID; }
  MeasurementMode& GetMode() override { return Mode; }
  const MeasurementMode& GetMode() const override { return Mode; }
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

 protected:
  // The field table of item R, with the fields only R has (`own`) between "mode" and "os".
  template <class R, class... Own>
  static constexpr auto ItemFields(Own... own) {
    return std::tuple_cat(std::tuple{json::F("calibratedEnvironment", &R::CalibratedEnvironment),
                                     json::F("createdAt", &R::CreatedAt), json::F("vub", &R::Vub),
                                     json::F("moq", &R::Moq), json::F("pyra", &R::PYRA),
                                     json::F("environment", &R::Environment), json::F("id", &R::ID),
                                     json::F("mode", &R::Mode)},
                          std::tuple{own...},
                          std::tuple{json::F("os", &R::Os), json::F("updatedAt", &R::UpdatedAt),
                                     json::F("tev", &R::Tev)});
  }
};

class MeasurementOutput final : public ItemOutput<model::Parameters> {
 public:
  model::Patient Patient;

  static constexpr auto Fields() {
    using M = MeasurementOutput;
    return ItemFields<M>(json::F("patient", &M::Patient), json::F("parameters", &M::Parameters));
  }
  friend bool operator==(const MeasurementOutput& a, const MeasurementOutput& b) {
    return detail::FieldsEqual(a, b);
  }

  FotReferences* GetFotReferences() override { return &Parameters.Fot.References; }
  const FotReferences* GetFotReferences() const override { return &Parameters.Fot.References; }
  model::Patient* GetPatient() override { return &Patient; }
  const model::Patient* GetPatient() const override { return &Patient; }
  SpiroReferences* GetSpiroReferences() override { return &Parameters.Spiro.References; }
  const SpiroReferences* GetSpiroReferences() const override {
    return &Parameters.Spiro.References;
  }
  bool IsVerification() const override { return Moq.Technical.Mode.IsVerification; }
};

// A verification has no patient and no reference values.
class VerificationOutput final : public ItemOutput<VerificationParameters> {
 public:
  static constexpr auto Fields() {
    using V = VerificationOutput;
    return ItemFields<V>(json::F("parameters", &V::Parameters));
  }
  friend bool operator==(const VerificationOutput& a, const VerificationOutput& b) {
    return detail::FieldsEqual(a, b);
  }

  FotReferences* GetFotReferences() override { return nullptr; }
  const FotReferences* GetFotReferences() const override { return nullptr; }
  model::Patient* GetPatient() override { return nullptr; }
  const model::Patient* GetPatient() const override { return nullptr; }
  SpiroReferences* GetSpiroReferences() override { return nullptr; }
  const SpiroReferences* GetSpiroReferences() const override { return nullptr; }
  bool IsVerification() const override { return true; }
};

// A new analysed item holding every field of the item as sent; its calibrated environment,
// PYRA record and parameters are empty. Pass the input by std::move when it is not needed
// again: the raw packets can be large.
MeasurementOutput FromMeasurement(Measurement m);
VerificationOutput FromVerification(Verification v);

}  // namespace pyra::model
