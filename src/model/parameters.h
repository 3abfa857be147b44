/*
 * Groups the results of one item first by technique and then into references, values and signals,
 * once for a measurement and once for a verification. ItemOutput takes one of the two top-level
 * records as its P and reaches Parameters.Fot and Parameters.Spiro by name, so the two families
 * share no base class but must keep the same member names. Its getters hand out references into
 * these records, which live by value inside the item.
 */
#pragma once

// What the analyses fill inside an item. Only the part of the item's kind is filled; the
// other stays empty. A verification has no reference values.

#include <tuple>

#include "json/types.h"
#include "model/fot_values.h"
#include "model/references.h"
#include "model/spiro_values.h"
#include "model/transformed_data.h"

namespace pyra::model {

struct FotParameters {
  // A measurement's GetFotReferences returns the address of this member, so the pointer is
  // non-null even before anything is filled in. Look at the contents to learn whether there are
  // reference values.
  FotReferences References;
  FotValues Values;
  FotTransformedData TransformedData;

  static constexpr auto Fields() {
    return std::tuple{json::F("references", &FotParameters::References),
                      json::F("values", &FotParameters::Values),
                      json::F("transformedData", &FotParameters::TransformedData)};
  }
  // Compares the members directly and not through Fields(), so a member left out of the table
  // still counts here.
  friend bool operator==(const FotParameters&, const FotParameters&) = default;
};

struct SpiroParameters {
  SpiroReferences References;
  SpiroValues Values;
  SpiroTransformedData TransformedData;

  static constexpr auto Fields() {
    return std::tuple{json::F("references", &SpiroParameters::References),
                      json::F("values", &SpiroParameters::Values),
                      json::F("transformedData", &SpiroParameters::TransformedData)};
  }
  friend bool operator==(const SpiroParameters&, const SpiroParameters&) = default;
};

struct Parameters {
  FotParameters Fot;
  SpiroParameters Spiro;

  static constexpr auto Fields() {
    return std::tuple{json::F("fot", &Parameters::Fot), json::F("spiro", &Parameters::Spiro)};
  }
  friend bool operator==(const Parameters&, const Parameters&) = default;
};

// With no References member at all, a verification's table has no "references" entry, and its view
// has to answer nullptr.
struct VerificationFotParameters {
  FotValues Values;
  FotTransformedData TransformedData;

  static constexpr auto Fields() {
    return std::tuple{json::F("values", &VerificationFotParameters::Values),
                      json::F("transformedData", &VerificationFotParameters::TransformedData)};
  }
  friend bool operator==(const VerificationFotParameters&,
                         const VerificationFotParameters&) = default;
};

struct VerificationSpiroParameters {
  SpiroValues Values;
  SpiroTransformedData TransformedData;

  static constexpr auto Fields() {
    return std::tuple{json::F("values", &VerificationSpiroParameters::Values),
                      json::F("transformedData", &VerificationSpiroParameters::TransformedData)};
  }
  friend bool operator==(const VerificationSpiroParameters&,
                         const VerificationSpiroParameters&) = default;
};

// Both techniques are present whatever the kind of the item, so the getters for the unused one
// yield an empty record, not null.
struct VerificationParameters {
  VerificationFotParameters Fot;
  VerificationSpiroParameters Spiro;

  static constexpr auto Fields() {
    return std::tuple{json::F("fot", &VerificationParameters::Fot),
                      json::F("spiro", &VerificationParameters::Spiro)};
  }
  friend bool operator==(const VerificationParameters&, const VerificationParameters&) = default;
};

}  // namespace pyra::model
