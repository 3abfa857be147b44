// The item view and the making of analysed items from the items as sent.

#include <gtest/gtest.h>

#include <string>

#include "json/codec.h"
#include "model/fixture.h"
#include "model/item_output.h"
#include "model/measurement_or_verification.h"
#include "model/visit.h"

namespace pyra::model {
namespace {

using testing::ReadFixture;

// ASSERT macros cannot return from a function with a result, so a failed read is recorded with
// EXPECT and an empty visit is handed back. The tests that use it then meet a Measurement or
// Verification without a value.
VisitInput FullInput() {
  auto in = json::Read<VisitInput>(ReadFixture("visit_input.json"));
  EXPECT_TRUE(in.ok()) << in.message();
  return in.ok() ? *in : VisitInput{};
}

TEST(Item, FromMeasurementCopiesEveryFieldAndLeavesTheResultsEmpty) {
  const VisitInput in = FullInput();
  // The optional must hold a record before it is dereferenced on the next line.
  ASSERT_TRUE(in.Measurement.has_value());
  const Measurement& m = *in.Measurement;
  const MeasurementOutput out = FromMeasurement(m);
  EXPECT_EQ(out.CreatedAt, m.CreatedAt);
  EXPECT_TRUE(out.Vub == m.Vub);
  EXPECT_TRUE(out.Moq == m.Moq);
  EXPECT_TRUE(out.Environment == m.Environment);
  EXPECT_EQ(out.ID, m.ID);
  EXPECT_TRUE(out.Mode == m.Mode);
  EXPECT_TRUE(out.Patient == m.Patient);
  EXPECT_EQ(out.Os, m.Os);
  EXPECT_EQ(out.UpdatedAt, m.UpdatedAt);
  EXPECT_TRUE(out.Tev == m.Tev);
  // The remaining checks concern the parts an analysis fills. They have no source in the
  // measurement as sent, so they must equal freshly made records, not carry anything over.
  EXPECT_TRUE(out.CalibratedEnvironment == Environment{});
  EXPECT_TRUE(out.PYRA == PYRA{});
  EXPECT_TRUE(out.Parameters == Parameters{});
}

// The counterpart for verifications, which have no Patient to copy and whose results are
// VerificationParameters, a record without reference values.
TEST(Item, FromVerificationCopiesEveryFieldAndLeavesTheResultsEmpty) {
  const VisitInput in = FullInput();
  ASSERT_TRUE(in.Verification.has_value());
  const Verification& v = *in.Verification;
  const VerificationOutput out = FromVerification(v);
  EXPECT_EQ(out.CreatedAt, v.CreatedAt);
  EXPECT_TRUE(out.Vub == v.Vub);
  EXPECT_TRUE(out.Moq == v.Moq);
  EXPECT_TRUE(out.Environment == v.Environment);
  EXPECT_EQ(out.ID, v.ID);
  EXPECT_TRUE(out.Mode == v.Mode);
  EXPECT_EQ(out.Os, v.Os);
  EXPECT_EQ(out.UpdatedAt, v.UpdatedAt);
  EXPECT_TRUE(out.Tev == v.Tev);
  EXPECT_TRUE(out.CalibratedEnvironment == Environment{});
  EXPECT_TRUE(out.PYRA == PYRA{});
  EXPECT_TRUE(out.Parameters == VerificationParameters{});
}

// For a measurement the answer comes from moq.technical.mode.isVerification. A missing moq, a null
// one and an explicit false all mean no, and just an explicit true means yes.
TEST(Item, IsVerificationFollowsTheMoqModeOfAMeasurement) {
  struct Case {
    const char* body;
    bool want;
  };
  const Case cases[] = {
      {R"({"measurement": {"id": "m1"}})", false},
      {R"({"measurement": {"id": "m1", "moq": null}})", false},
      {R"({"measurement": {"moq": {"technical": {"mode": {"isVerification": false}}}}})", false},
      {R"({"measurement": {"moq": {"technical": {"mode": {"isVerification": true}}}}})", true},
  };
  for (const Case& c : cases) {
    auto in = json::Read<VisitInput>(c.body);
    ASSERT_TRUE(in.ok()) << in.message();
    VisitOutput visit;
    // The dereference needs no check because each body above has a measurement.
    visit.Measurements.push_back(FromMeasurement(*in->Measurement));
    const MeasurementOrVerification& item = visit.Measurements.back();
    EXPECT_EQ(item.IsVerification(), c.want) << c.body;
    // In the three negative cases nothing differs from the defaults, so a missing moq, a null one
    // and one that spells out false must all read as the same Moq.
    if (!c.want) {
      EXPECT_TRUE(item.GetMoq() == Moq{}) << c.body;
    }
  }
  // A verification answers true with its Moq still at the defaults: here the type of the record
  // decides and not the flag. The cast makes the call go through the shared interface.
  VerificationOutput verification;
  EXPECT_TRUE(static_cast<const MeasurementOrVerification&>(verification).IsVerification());
}

// These accessors return pointers, unlike the others of the view, so that an item can say it lacks
// the part. Callers must test for null before using them; the changing and the read-only overloads
// are both checked.
TEST(Item, AVerificationHasNoPatientAndNoReferences) {
  VerificationOutput v;
  MeasurementOrVerification& item = v;
  const MeasurementOrVerification& read_only = v;
  EXPECT_EQ(item.GetPatient(), nullptr);
  EXPECT_EQ(item.GetFotReferences(), nullptr);
  EXPECT_EQ(item.GetSpiroReferences(), nullptr);
  EXPECT_EQ(read_only.GetPatient(), nullptr);
  EXPECT_EQ(read_only.GetFotReferences(), nullptr);
  EXPECT_EQ(read_only.GetSpiroReferences(), nullptr);
}

// Every accessor reaches its own field of the item inside the visit document, the same
// through a changing and a read-only view.
template <class Item>
void ExpectViewReachesItsFields(Item& it) {
  // Addresses are compared instead of values, because in a default item many fields hold equal
  // values and a getter wired to the wrong field of the same type, such as Environment for
  // CalibratedEnvironment, would pass a comparison by value.
  MeasurementOrVerification& view = it;
  const MeasurementOrVerification& read_only = it;
  EXPECT_EQ(&view.GetCalibratedEnvironment(), &it.CalibratedEnvironment);
  EXPECT_EQ(&view.GetCreatedAt(), &it.CreatedAt);
  EXPECT_EQ(&view.GetVub(), &it.Vub);
  EXPECT_EQ(&view.GetMoq(), &it.Moq);
  EXPECT_EQ(&view.GetEnvironment(), &it.Environment);
  EXPECT_EQ(&view.GetFotTransformedData(), &it.Parameters.Fot.TransformedData);
  EXPECT_EQ(&view.GetFotValues(), &it.Parameters.Fot.Values);
  EXPECT_EQ(&view.GetId(), &it.ID);
  EXPECT_EQ(&view.GetMode(), &it.Mode);
  EXPECT_EQ(&view.GetSpiroTransformedData(), &it.Parameters.Spiro.TransformedData);
  EXPECT_EQ(&view.GetSpiroValues(), &it.Parameters.Spiro.Values);
  EXPECT_EQ(&view.GetTEV(), &it.Tev);

  EXPECT_EQ(&read_only.GetCalibratedEnvironment(), &it.CalibratedEnvironment);
  EXPECT_EQ(&read_only.GetCreatedAt(), &it.CreatedAt);
  EXPECT_EQ(&read_only.GetVub(), &it.Vub);
  EXPECT_EQ(&read_only.GetMoq(), &it.Moq);
  EXPECT_EQ(&read_only.GetEnvironment(), &it.Environment);
  EXPECT_EQ(&read_only.GetFotTransformedData(), &it.Parameters.Fot.TransformedData);
  EXPECT_EQ(&read_only.GetFotValues(), &it.Parameters.Fot.Values);
  EXPECT_EQ(&read_only.GetMode(), &it.Mode);
  EXPECT_EQ(&read_only.GetSpiroTransformedData(), &it.Parameters.Spiro.TransformedData);
  EXPECT_EQ(&read_only.GetSpiroValues(), &it.Parameters.Spiro.Values);
  EXPECT_EQ(&read_only.GetTEV(), &it.Tev);
}

TEST(Item, ViewsReachTheirFields) {
  VisitOutput visit;
  visit.Measurements.push_back(FromMeasurement(Measurement{}));
  visit.Verifications.push_back(FromVerification(Verification{}));
  // Nothing is added to the list after this point, so the reference and the views made from it
  // stay valid.
  MeasurementOutput& m = visit.Measurements[0];
  ExpectViewReachesItsFields(m);
  ExpectViewReachesItsFields(visit.Verifications[0]);

  // Patient and the two reference records exist on measurements alone, so they are checked here
  // and not in the shared template, which also runs for a verification.
  MeasurementOrVerification& view = m;
  const MeasurementOrVerification& read_only = m;
  EXPECT_EQ(view.GetPatient(), &m.Patient);
  EXPECT_EQ(view.GetFotReferences(), &m.Parameters.Fot.References);
  EXPECT_EQ(view.GetSpiroReferences(), &m.Parameters.Spiro.References);
  EXPECT_EQ(read_only.GetPatient(), &m.Patient);
  EXPECT_EQ(read_only.GetFotReferences(), &m.Parameters.Fot.References);
  EXPECT_EQ(read_only.GetSpiroReferences(), &m.Parameters.Spiro.References);
}

// Writes made through the view must land in the item held by the visit. The visit is then written
// to JSON and read back, which shows that the changes are part of the document and not of some
// copy.
TEST(Item, AnalysesFillTheDocumentThroughTheView) {
  VisitOutput visit;
  visit.Measurements.push_back(FromMeasurement(Measurement{}));
  MeasurementOrVerification& view = visit.Measurements[0];
  view.GetFotValues().CorrectionType = kCorrectionBasano;
  view.GetCalibratedEnvironment().Humidity.Value = 40;
  // The initialisers follow the order doi, id, name, pmid, scope, so the \"-\" is the Scope that
  // is checked after the read.
  view.GetFotReferences()->Models.push_back({"doi", "id", "name", "pmid", "-"});

  auto written = json::Write(visit);
  ASSERT_TRUE(written.ok()) << written.message();
  auto back = json::Read<VisitOutput>(*written);
  ASSERT_TRUE(back.ok()) << back.message();
  ASSERT_EQ(back->Measurements.size(), 1u);
  const MeasurementOutput& m = back->Measurements[0];
  EXPECT_EQ(m.Parameters.Fot.Values.CorrectionType, "Basano");
  EXPECT_EQ(m.CalibratedEnvironment.Humidity.Value, 40);
  ASSERT_EQ(m.Parameters.Fot.References.Models.size(), 1u);
  EXPECT_EQ(m.Parameters.Fot.References.Models[0].Scope, "-");
  EXPECT_TRUE(*back == visit);
}

// Equality has to notice a change at any depth. A copy is altered in one place at a time: a space
// at the end of a setting, a count deep in the spirometry values, a calibrated temperature.
TEST(Item, ItemsCompareByEveryField) {
  const VisitInput in = FullInput();
  const MeasurementOutput a = FromMeasurement(*in.Measurement);
  MeasurementOutput b = a;
  EXPECT_TRUE(a == b);
  b.Tev.Settings += " ";
  EXPECT_FALSE(a == b);
  // Resetting the copy leaves the next change as the sole difference; otherwise the altered
  // Settings would already make the items unequal.
  b = a;
  b.Parameters.Spiro.Values.StrokesOut = 1;
  EXPECT_FALSE(a == b);

  const VerificationOutput v = FromVerification(*in.Verification);
  VerificationOutput w = v;
  EXPECT_TRUE(v == w);
  w.CalibratedEnvironment.Temperature.Value = 1;
  EXPECT_FALSE(v == w);
}

}  // namespace
}  // namespace pyra::model
