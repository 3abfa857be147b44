/*
 * Checks which items of a visit GetMeasurementsToProcess selects, and that it returns pointers
 * into that visit instead of copies. The table test builds visits from short id and mode lists
 * with makeVisit and compares the ids that come back, order included. The second test compares
 * addresses and writes through the pointers, so the visit has to outlive the list taken from it.
 */
#include "analysis/numeric/items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pyra::numeric {
namespace {

using model::MeasurementMode;

MeasurementMode fot() { return {.IsOscillometry = true}; }
MeasurementMode spiro() { return {.IsSpirometry = true}; }

struct Item {
  const char* id;
  MeasurementMode mode;
};

// Sets just the id, the mode and the reprocess flag; other fields keep their defaults, which the
// write test relies on when it expects an untouched CorrectionType to be empty.
model::VisitOutput makeVisit(const std::vector<Item>& measurements,
                             const std::vector<Item>& verifications, bool reprocess) {
  model::VisitOutput v;
  v.IsReprocess = reprocess;
  for (const Item& i : measurements) {
    model::MeasurementOutput m;
    m.ID = i.id;
    m.Mode = i.mode;
    v.Measurements.push_back(m);
  }
  for (const Item& i : verifications) {
    model::VerificationOutput m;
    m.ID = i.id;
    m.Mode = i.mode;
    v.Verifications.push_back(m);
  }
  return v;
}

TEST(GetMeasurementsToProcessTest, ChoosesItems) {
  const ModeFilter is_fot = [](const MeasurementMode& m) { return m.IsOscillometry; };
  const ModeFilter every = [](const MeasurementMode&) { return true; };
  // The rows cover two independent choices. Verifications, if there are any, replace the
  // measurements as the source list. Then a new run takes the last item without regard to the
  // filter, while a reprocess keeps what the filter passes: m1 (fot) and m2 (spiro) under is_fot
  // give m2 in a new run, though only m1 passes.
  const struct {
    const char* name;
    std::vector<Item> measurements, verifications;
    bool reprocess;
    ModeFilter filter;
    std::vector<std::string> want;
  } cases[] = {
      {"new run: the last one even if the filter rejects it",
       {{"m1", fot()}, {"m2", spiro()}},
       {},
       false,
       is_fot,
       {"m2"}},
      {"reprocess: every passing one in stored order",
       {{"m1", fot()}, {"m2", spiro()}, {"m3", fot()}},
       {},
       true,
       is_fot,
       {"m1", "m3"}},
      {"reprocess: none passes", {{"m1", spiro()}, {"m2", spiro()}}, {}, true, is_fot, {}},
      {"verifications hide measurements",
       {{"m1", fot()}, {"m2", fot()}},
       {{"v1", fot()}, {"v2", spiro()}},
       false,
       is_fot,
       {"v2"}},
      {"reprocess with verifications",
       {{"m1", fot()}},
       {{"v1", fot()}, {"v2", spiro()}, {"v3", fot()}},
       true,
       is_fot,
       {"v1", "v3"}},
      {"reprocess, every item", {{"m1", fot()}, {"m2", spiro()}}, {}, true, every, {"m1", "m2"}},
      {"empty visit", {}, {}, false, every, {}},
      {"empty visit, reprocess", {}, {}, true, every, {}},
  };
  for (const auto& c : cases) {
    // A named variable, because the returned pointers refer to its elements and are read in the
    // loop below.
    model::VisitOutput visit = makeVisit(c.measurements, c.verifications, c.reprocess);
    std::vector<std::string> got;
    for (const model::MeasurementOrVerification* item : GetMeasurementsToProcess(visit, c.filter)) {
      got.push_back(item->GetId());
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(GetMeasurementsToProcessTest, ViewsWriteIntoTheVisit) {
  model::VisitOutput visit = makeVisit({{"m1", fot()}, {"m2", spiro()}, {"m3", fot()}}, {}, true);
  auto items =
      GetMeasurementsToProcess(visit, [](const MeasurementMode& m) { return m.IsOscillometry; });
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], &visit.Measurements[0]);
  // The spirometry item m2 is skipped, so the second result is element 2 of the visit, not element
  // 1.
  EXPECT_EQ(items[1], &visit.Measurements[2]);
  items[1]->GetFotValues().CorrectionType = "Basano";
  EXPECT_EQ(visit.Measurements[2].Parameters.Fot.Values.CorrectionType, "Basano");
  EXPECT_EQ(visit.Measurements[0].Parameters.Fot.Values.CorrectionType, "");

  model::VisitOutput checks = makeVisit({{"m1", fot()}}, {{"v1", spiro()}}, false);
  // The filter rejects everything, yet v1 is expected, since this visit is not a reprocess.
  auto only = GetMeasurementsToProcess(checks, [](const MeasurementMode&) { return false; });
  ASSERT_EQ(only.size(), 1u);
  EXPECT_TRUE(only[0]->IsVerification());
  only[0]->GetCalibratedEnvironment().Humidity.Value = 41.5;
  EXPECT_EQ(checks.Verifications[0].CalibratedEnvironment.Humidity.Value, 41.5);
}

}  // namespace
}  // namespace pyra::numeric
