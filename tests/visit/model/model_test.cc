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

// A post from a process killed at each of its calls of the file system in turn, and one
// killed inside its analysis: afterwards the visit and its upload are each the old or the new
// one, whole, the visit the new one only with its upload, and the upload the new one once the
// analysis has begun.
TEST(VisitModelTest, APostKilledAtAnyStepLeavesTheOldOrTheNewVisitAndUpload) {
  const struct {
    const char* what;
    const char* before;
    const char* post;
    int every;  // kills at every such call: a long prefix is costly to run again and again
  } cases[] = {
      {"a new visit", "", "post m fot new", 1},
      {"an item added", "post m fot new", "post m spiro new", 1},
      {"an item sent again beside a verification", "post m fot new; post v fot new",
       "post m fot old:0", 1},
      {"a reprocess", "post m fot new; post m fot new", "post m fot old:0 reprocess", 1},
      {"a visit an earlier version stored in upper case", "legacy upper", "post m fot new visit:x",
       1},
      {"an item the full visit refuses", "fill 100", "post v fot new", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = std::string(c.before) + "\n" + c.post;
    int last_killed = 0;
    for (int k = 1; k < 1000; k += c.every) {
      const Outcome outcome = RunSequence(Parse(before + " kill:" + std::to_string(k)));
      ASSERT_TRUE(outcome.ok) << "killed at call " << k << ": " << outcome.failure;
      if (outcome.kills == 0) break;  // it answered before its k-th call
      last_killed = k;
    }
    // The post was killed at every call it makes, up to its answer.
    EXPECT_GT(last_killed, 10);
    const Outcome in_analysis = RunSequence(Parse(before + " kill:a"));
    EXPECT_TRUE(in_analysis.ok) << in_analysis.failure;
  }
}

TEST(VisitModelTest, SequencesReadBackAsWritten) {
  const Sequence sequence = Generate(7, 40);
  EXPECT_EQ(ToText(Parse(ToText(sequence))), ToText(sequence));
}

}  // namespace
}  // namespace pyra::visit::model_check
