// The visit handler against a reference model of the stored visit: a fixed sample of
// generated sequences, and the shrunk sequences that once failed.
#include <gtest/gtest.h>

#include <string>

#include "visit/model/visit_model.h"

namespace pyra::visit::model_check {
namespace {

constexpr uint64_t kSampleSeeds = 120;
constexpr int kStepsPerSequence = 24;

TEST(VisitModelTest, AFixedSampleOfSequencesKeepsTheVisitAsTheModelHoldsIt) {
  int steps = 0;
  for (uint64_t seed = 1; seed <= kSampleSeeds; ++seed) {
    const Sequence sequence = Generate(seed, kStepsPerSequence);
    const Outcome outcome = RunSequence(sequence);
    steps += outcome.steps;
    if (!outcome.ok) {
      const Sequence shrunk = Shrink(sequence);
      ADD_FAILURE() << "seed " << seed << ": " << outcome.failure << "\nshrunk:\n"
                    << ToText(shrunk) << "fails with: " << RunSequence(shrunk).failure;
    }
  }
  RecordProperty("steps", steps);
}

// Sequences that found faults, shrunk to their shortest.
TEST(VisitModelTest, ShrunkSequences) {
  const struct {
    const char* what;
    const char* steps;
  } cases[] = {
      {"a reprocessed item without an id replaces none of the items without one",
       "post m spiro empty; post m spiro empty; post m spiro empty reprocess"},
      {"a measurement reprocessed beside a verification keeps its analysis",
       "post m fot new; post v fot new; post m fot old:0 reprocess"},
      {"a measurement reprocessed before the last keeps its reference values",
       "post m fot new; post m fot new; post m fot old:0 reprocess"},
      {"a verification reprocessed under a stored id is appended beside its copy",
       "post v fot new; post v fot old:0 reprocess"},
      {"a visit stored in upper case goes on there whatever the case it is sent in",
       "legacy upper; post m fot new; post m fot new visit:u; post m fot old:1 visit:x"},
      {"two documents of one visit are read as one",
       "legacy both; post m fot old:0 id:u; post v spiro new visit:u"},
      {"an item refused at the limit stores nothing", "fill 100; post m fot new; post v fot new"},
      {"a failed write of the document loses nothing",
       "post m fot new; post m fot new fail:2; post m fot old:0 fail:1; restart; post m fot new"},
      {"concurrent posts each add their item", "post v fot new; together 4; together 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = RunSequence(Parse(c.steps));
    EXPECT_TRUE(outcome.ok) << outcome.failure;
  }
}

TEST(VisitModelTest, SequencesReadBackAsWritten) {
  const Sequence sequence = Generate(7, 40);
  EXPECT_EQ(ToText(Parse(ToText(sequence))), ToText(sequence));
}

}  // namespace
}  // namespace pyra::visit::model_check
