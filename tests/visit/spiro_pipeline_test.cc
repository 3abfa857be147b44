// Spirometry visits through the handler with the real decoding, calibration, analyses and
// reference values: the device simulator's recordings of known volumes come back as those
// volumes in the stored visit.
#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

// Posts simulated spirometry recordings to an in-process service built with DefaultSteps() and
// compares the stored visit with the options the simulator was given. Both tests build their visit
// on demoDevice(), so it carries kVisit, and the same id fetches the stored document after the
// post. Each test starts its own Service on a fresh data folder, so the shared id cannot mix their
// results.
constexpr char kVisit[] = "6e4d3c2b-1a0f-4e9d-8c7b-5a4f3e2d1c0b";

devsim::Common demoDevice() {
  devsim::Common common;
  common.Device.Serial = "ZUNO-VUB-999999";
  common.VisitId = kVisit;
  return common;
}

// Both texts must be equal within one entry; a message with anything added to it does not count.
bool logged(const std::vector<logging::LogStruct>& logs, std::string_view function,
            std::string_view message) {
  for (const logging::LogStruct& e : logs) {
    if (e.FunctionName == function && e.Message == message) return true;
  }
  return false;
}

TEST(SpiroPipelineTest, AMeasurementGivesTheSimulatedVolumesAndItsReferenceValues) {
  Service service(DefaultSteps());
  devsim::SpiroPatientOptions options;
  options.Fvc = 4.2;
  options.Pef = 8.5;
  auto sim = devsim::SimulateSpiroPatient(demoDevice(), options);
  ASSERT_TRUE(sim.ok()) << sim.message();
  // A guard on the input: the spiro fields checked below belong to a measurement that is not
  // oscillometry.
  ASSERT_FALSE(sim->Visit.Measurement->Mode.IsOscillometry);

  Reply r = service.Post("/api/v1/visit", ToJson(sim->Visit));
  ASSERT_EQ(r.status, 200) << r.body;
  auto results = json::Read<model::Results>(r.body);
  ASSERT_TRUE(results.ok()) << results.message();
  auto pdf = Base64Decode(results->Report);
  ASSERT_TRUE(pdf.ok());
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(pdf->rfind("%PDF-", 0), 0u);

  model::VisitOutput doc = service.StoredVisit(kVisit);
  ASSERT_EQ(doc.Measurements.size(), 1u);
  const model::SpiroParameters& spiro = doc.Measurements[0].Parameters.Spiro;
  EXPECT_FALSE(spiro.TransformedData.Flow.empty());
  // The simulator's lung: what the analysis measures is what it breathed.
  EXPECT_NEAR(spiro.Values.FVC.Value, options.Fvc, 0.02);
  EXPECT_NEAR(spiro.Values.PEF.Value, options.Pef, 0.1);
  // FEV1 is the part of the FVC breathed out in the first second: with 4.2 litres it must lie
  // between 2.1 and 4.2.
  EXPECT_GT(spiro.Values.FEV1.Value, 0.5 * options.Fvc);
  EXPECT_LT(spiro.Values.FEV1.Value, options.Fvc);
  EXPECT_FALSE(spiro.References.Models.empty());
  ASSERT_TRUE(spiro.References.Values.Fvc.has_value());
  // An adult's predicted FVC, whatever the patient: litres, not millilitres or nothing.
  EXPECT_GT(spiro.References.Values.Fvc->Pred, 2);
  EXPECT_LT(spiro.References.Values.Fvc->Pred, 7);
  EXPECT_LT(spiro.References.Values.Fvc->LLN, spiro.References.Values.Fvc->Pred);
  // Nothing of the FOT pipeline ran.
  EXPECT_TRUE(doc.Measurements[0].Parameters.Fot.Values.Resistances.empty());

  ASSERT_EQ(doc.Executions.size(), 1u);
  // The comparison is strict, so an end time left equal to the start fails too.
  EXPECT_LT(doc.Executions[0].StartedAt.UnixNanos(), doc.Executions[0].EndedAt.UnixNanos());
  std::vector<logging::LogStruct> logs = service.Logs();
  EXPECT_TRUE(logged(logs, "visit.Post", "starting spiro state machine"));
  EXPECT_TRUE(logged(logs, "ExecSpiroStateMachine", "Executing Spiro state machine"));
  EXPECT_TRUE(logged(logs, "ExecSpiroStateMachine", "Transformed data"));
  EXPECT_FALSE(logged(logs, "visit.Post", "starting fot state machine"));
  EXPECT_TRUE(service.Files("issues").empty());
}

TEST(SpiroPipelineTest, ASyringeVerificationMeasuresItsStrokeVolume) {
  Service service(DefaultSteps());
  // The options stay at their defaults, and the expected volume and strokes are read from this
  // same object, so a changed default moves both sides together.
  devsim::SyringeOptions options;
  auto sim = devsim::SimulateSyringe(demoDevice(), options);
  ASSERT_TRUE(sim.ok()) << sim.message();
  Reply r = service.Post("/api/v1/visit", ToJson(sim->Visit));
  ASSERT_EQ(r.status, 200) << r.body;

  model::VisitOutput doc = service.StoredVisit(kVisit);
  ASSERT_EQ(doc.Verifications.size(), 1u);
  EXPECT_TRUE(doc.Measurements.empty());
  const model::SpiroValues& v = doc.Verifications[0].Parameters.Spiro.Values;
  EXPECT_NEAR(v.FVC.Value, options.Volume, 0.01);
  EXPECT_EQ(v.StrokesIn, options.Strokes);
  EXPECT_EQ(v.StrokesOut, options.Strokes);
}

}  // namespace
}  // namespace pyra::visit::testing
