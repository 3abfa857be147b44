#pragma once

// A visit: the request that brings one recorded item (VisitInput) and the document the
// service builds, keeps and stores for it (VisitOutput).

#include <optional>
#include <string>
#include <tuple>

#include "base/time.h"
#include "json/types.h"
#include "model/item.h"
#include "model/item_output.h"

namespace pyra::model {

// The DocumentVersion of every visit document this service makes.
inline constexpr char kDocumentVersion[] = "1.0.0";

// The front end's signature; passed through into the stored upload, never checked.
struct Auth {
  std::string Signature;

  static constexpr auto Fields() { return std::tuple{json::F("signature", &Auth::Signature)}; }
  friend bool operator==(const Auth&, const Auth&) = default;
};

// The clinic that sends the visit.
struct Customer {
  std::string Country;  // two-letter code; with Postcode the place of the weather lookup
  std::string Email;    // its domain names the research folder
  bool IsClinicalResearch = false;
  std::string Postcode;

  static constexpr auto Fields() {
    return std::tuple{json::F("country", &Customer::Country), json::F("email", &Customer::Email),
                      json::F("isClinicalResearch", &Customer::IsClinicalResearch),
                      json::F("postcode", &Customer::Postcode)};
  }
  friend bool operator==(const Customer&, const Customer&) = default;
};

// One processing run. EndedAt stays the zero time until the run's analysis has ended.
struct Execution {
  Time EndedAt;
  std::string ID;
  Time StartedAt;

  static constexpr auto Fields() {
    return std::tuple{json::F("endedAt", &Execution::EndedAt), json::F("id", &Execution::ID),
                      json::F("startedAt", &Execution::StartedAt)};
  }
  friend bool operator==(const Execution&, const Execution&) = default;
};

// The outputs of the latest run and the body of the visit answer. All but QualityScore are
// standard base64 with padding.
struct Results {
  std::string Report;  // PDF
  std::string Text;    // UTF-8 plain-text report
  std::string Interpretation;
  std::string InterpretationImage;  // PNG
  std::string QualityScore;         // plain text
  std::string Quick;

  static constexpr auto Fields() {
    return std::tuple{json::F("report", &Results::Report),
                      json::F("text", &Results::Text),
                      json::F("interpretation", &Results::Interpretation),
                      json::F("interpretationImage", &Results::InterpretationImage),
                      json::F("qualityScore", &Results::QualityScore),
                      json::F("quick", &Results::Quick)};
  }
  friend bool operator==(const Results&, const Results&) = default;
};

// The body of a visit POST. It carries one of Measurement and Verification; when both are
// present the measurement decides.
struct VisitInput {
  model::Auth Auth;
  Time CreatedAt;
  model::Customer Customer;
  std::string ID;
  bool IsIncludeInterpretation = false;
  bool IsReprocess = false;
  std::optional<model::Measurement> Measurement;
  Time UpdatedAt;
  std::optional<model::Verification> Verification;

  static constexpr auto Fields() {
    return std::tuple{json::F("auth", &VisitInput::Auth),
                      json::F("createdAt", &VisitInput::CreatedAt),
                      json::F("customer", &VisitInput::Customer),
                      json::F("id", &VisitInput::ID),
                      json::F("isIncludeInterpretation", &VisitInput::IsIncludeInterpretation),
                      json::F("isReprocess", &VisitInput::IsReprocess),
                      json::F("measurement", &VisitInput::Measurement),
                      json::F("updatedAt", &VisitInput::UpdatedAt),
                      json::F("verification", &VisitInput::Verification)};
  }
  friend bool operator==(const VisitInput&, const VisitInput&) = default;
};

// The visit document; items in the order received, executions oldest first.
struct VisitOutput {
  Time CreatedAt;
  model::Customer Customer;
  std::string DocumentVersion;
  json::List<Execution> Executions;
  std::string Id;
  bool IsIncludeInterpretation = false;
  bool IsReprocess = false;
  json::List<MeasurementOutput> Measurements;
  model::Results Results;
  Time UpdatedAt;
  json::List<VerificationOutput> Verifications;

  static constexpr auto Fields() {
    return std::tuple{json::F("createdAt", &VisitOutput::CreatedAt),
                      json::F("customer", &VisitOutput::Customer),
                      json::F("documentVersion", &VisitOutput::DocumentVersion),
                      json::F("executions", &VisitOutput::Executions),
                      json::F("id", &VisitOutput::Id),
                      json::F("isIncludeInterpretation", &VisitOutput::IsIncludeInterpretation),
                      json::F("isReprocess", &VisitOutput::IsReprocess),
                      json::F("measurements", &VisitOutput::Measurements),
                      json::F("results", &VisitOutput::Results),
                      json::F("updatedAt", &VisitOutput::UpdatedAt),
                      json::F("verifications", &VisitOutput::Verifications)};
  }
  friend bool operator==(const VisitOutput&, const VisitOutput&) = default;
};

}  // namespace pyra::model
