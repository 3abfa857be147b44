/*
 * Computes the yes/no answers that steer the walk through the interpretation states, usually
 * stored with the partial conditions behind them. CalculateFotCriteria holds the FOT measurements
 * against reference and fixed limits; CalculateTransitions reads that table, when there is one,
 * and builds a second one with routing, age, grading, bronchodilator and spirometry answers. Many
 * answers are stored only when their inputs exist, and TransitionValue reads a missing one as
 * false. Order matters inside CalculateTransitions, because POST answers look up FOT_PRE_1 and
 * FOT_PRE_2 in the table still being built.
 */
#include "report/interpretation/transitions.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "report/interpretation/thresholds.h"
#include "report/interpretation/values.h"

namespace pyra::report::interpretation {
namespace {

using Flags = std::vector<bool>;
using FactorList = std::optional<Flags> PIFactors::*;

PITransition makeTransition(std::string id, bool value) {
  PITransition t;
  t.Id = std::move(id);
  t.Result.Value = value;
  return t;
}

void add(TransitionTable& table, const char* id, bool value) {
  table.insert_or_assign(id, makeTransition(id, value));
}

// `list` selects which factor list receives the flags. Value and flags are passed separately and
// not compared, so a caller that changes a condition has to change both.
void add(TransitionTable& table, const char* id, bool value, FactorList list, Flags factors) {
  PITransition t = makeTransition(id, value);
  t.Result.Factors.*list = std::move(factors);
  table.insert_or_assign(id, std::move(t));
}

bool all(const Flags& flags) {
  return std::all_of(flags.begin(), flags.end(), [](bool f) { return f; });
}

// A name that is not in the table counts as not found, so its flag comes out true; the flags keep
// the order of `names`.
Flags negated(const TransitionTable& table, std::initializer_list<const char*> names) {
  Flags out;
  for (const char* n : names) out.push_back(!TransitionValue(table, n));
  return out;
}

// Both FEV1 and FVC of the spirometry POST phase graded and not failed, as the five partial
// conditions in order: grading, FEV1 grade, FVC grade, FEV1 not "F", FVC not "F".
Flags spiroPostGradesValid(const std::optional<SpiroReportParameters>& spiro) {
  const SpiroGrading* post = spiro ? spiroGrading(*spiro, /*post=*/true) : nullptr;
  // The parentheses ask for five false flags; braces would be taken as a list of elements. The
  // length matches the graded case, so the factors keep their positions.
  if (post == nullptr) return Flags(5, false);
  return {true, post->Fev1.has_value(), post->Fvc.has_value(), notFailed(post->Fev1),
          notFailed(post->Fvc)};
}

// The mended routing into spirometry after a FOT result: fully acceptable trials count as
// well as the merely usable ones, which the usable count alone leaves out.
bool hasInterpretableTrials(const std::optional<SpiroMetrics>& phase) {
  // The sum is taken before the comparison: 2 acceptable and 0 usable trials give true, 0 and 0
  // give false, and so does an absent phase.
  return phase && phase->NumberOfTrialsAcceptable + phase->NumberOfTrialsUsable > 0;
}

// Above the FVC reference's LLN, or not decidable for lack of a value.
bool fvcNotBelowLimit(const SpiroReportParameters& spiro,
                      const std::optional<SpiroMetrics>& phase) {
  std::optional<double> lln = spiroLln(spiro, &model::SpiroReferenceValues::Fvc);
  if (!phase) return true;
  std::optional<double> fvc = Decidable(phase->Fvc);
  if (!lln || !fvc) return true;
  // Strict, so an FVC exactly at the limit counts as below it: with a limit of 3.2, a value of 3.2
  // gives false and 3.3 gives true.
  return *fvc > *lln;
}

}  // namespace

// Callers cannot tell a stored false from an id that was never added; both read as false.
bool TransitionValue(const TransitionTable& table, std::string_view name) {
  auto it = table.find(name);
  return it != table.end() && it->second.Result.Value;
}

// Lets the caller of the walk apply the same grade test before it accepts a measured spirometry
// change as a response.
bool SpiroPostGradesValid(const std::optional<SpiroReportParameters>& spiro) {
  return all(spiroPostGradesValid(spiro));
}

TransitionTable CalculateFotCriteria(const FotReportParameters& fot) {
  using V = model::FotReferenceValues;
  const std::optional<FotMetrics>& pre = fot.Metrics.Pre;
  const std::optional<FotMetrics>& post = fot.Metrics.Post;
  const bool ref_r5 = fotReference(fot, &V::R5) != nullptr;
  const bool ref_r20 = fotReference(fot, &V::R20) != nullptr;

  std::optional<double> pre_r5 = fotMean(pre, &FotMeans::R5);
  std::optional<double> pre_r20 = fotMean(pre, &FotMeans::R20);
  std::optional<double> pre_x5 = fotMean(pre, &FotMeans::X5);
  std::optional<double> post_r5 = fotMean(post, &FotMeans::R5);
  std::optional<double> post_r20 = fotMean(post, &FotMeans::R20);
  std::optional<double> dr5r20_pre_z;
  if (fot.Zscores.Pre) dr5r20_pre_z = zscoreValue(fot.Zscores.Pre->DR5R20);

  TransitionTable findings;
  // Each finding is its own single factor. The braces in Flags{value} matter: parentheses would
  // take the value as a length.
  auto finding = [&](const char* id, bool value) {
    PITransition t = makeTransition(id, value);
    t.Result.Factors.Fot = Flags{value};
    findings.insert_or_assign(id, std::move(t));
  };
  finding("RLOW_GT_ULN", above(pre_r5, fotUln(fot, &V::R5)));
  // A missing R5 or X5 is irregular too, so absent data cannot pass as a regular measurement. An
  // R5 of 0.04 or an X5 of -0.005 makes this true; R5 0.3 with X5 -0.1 does not.
  finding("FOT_PRE_IRREGULAR",
          !pre_r5 || *pre_r5 < kIrregularR5Below || !pre_x5 || *pre_x5 >= kIrregularX5AtLeast);
  finding("RHIGH_GT_ULN", above(pre_r20, fotUln(fot, &V::R20)));
  finding("RDELTA_GT_ULN", ref_r5 && pre_r5 && ref_r20 &&
                               above(fotMean(pre, &FotMeans::DR5R20), fotUln(fot, &V::DR5R20)));
  // Judged by z-score instead of the upper limit, and inclusive: a z-score of exactly 1 counts.
  // Without a z-score the finding is false.
  finding("RDELTA_SUSPICIOUS", ref_r5 && pre_r5 && ref_r20 && pre_r20 && dr5r20_pre_z &&
                                   *dr5r20_pre_z >= kSuspiciousDR5R20Zscore);
  finding("XLOW_LT_LLN", below(pre_x5, fotLln(fot, &V::X5)));
  finding("AX_GT_ULN", above(fotMean(pre, &FotMeans::Ax5), fotUln(fot, &V::Ax5)));
  // Compared with a fixed limit, so this finding needs no reference values.
  finding("DX5_GT_ULN", above(fotMean(pre, &FotMeans::Dx5), kDx5Limit));
  // The POST findings use the same reference limits as the PRE ones; without a POST phase there is
  // no value to compare.
  finding("RLOW_GT_ULN_POST", above(post_r5, fotUln(fot, &V::R5)));
  finding("RHIGH_GT_ULN_POST", above(post_r20, fotUln(fot, &V::R20)));
  finding("RDELTA_GT_ULN_POST",
          ref_r5 && post_r5 && ref_r20 && post_r20 &&
              above(fotMean(post, &FotMeans::DR5R20), fotUln(fot, &V::DR5R20)));
  finding("XLOW_LT_LLN_POST", below(fotMean(post, &FotMeans::X5), fotLln(fot, &V::X5)));
  finding("AX_GT_ULN_POST", above(fotMean(post, &FotMeans::Ax5), fotUln(fot, &V::Ax5)));
  return findings;
}

// Works in three blocks after the routing answers: FOT PRE, FOT POST against PRE, then spirometry.
// A block whose inputs are lacking adds nothing.
TransitionTable CalculateTransitions(const std::optional<FotReportParameters>& fot,
                                     const std::optional<SpiroReportParameters>& spiro,
                                     const std::optional<TransitionTable>& findings,
                                     const model::Patient& patient) {
  const TransitionTable none;
  // `none` has to be a named local, since `found` may refer to it until the function returns.
  const TransitionTable& found = findings ? *findings : none;
  auto finding = [&](const char* name) { return TransitionValue(found, name); };
  TransitionTable t;

  add(t, "GLOBAL_END", true);
  const bool fot_pre_processable = fot && fot->Metrics.Pre && fot->Metrics.Pre->Processable;
  add(t, "ROUTING_1", fot_pre_processable, &PIFactors::Global, {fot_pre_processable});
  const bool spiro_pre = spiro && spiro->Metrics.Pre && spiro->Metrics.Pre->NumberOfTrials > 0;
  add(t, "ROUTING_2", spiro_pre, &PIFactors::Global, {spiro_pre});
  // Interpretable trials in either phase are enough here, while ROUTING_2 above looks at the PRE
  // phase alone and counts its trials whatever their quality.
  const bool spiro_trials = spiro && (hasInterpretableTrials(spiro->Metrics.Pre) ||
                                      hasInterpretableTrials(spiro->Metrics.Post));
  add(t, "SPIRO_PRE_1", spiro_trials, &PIFactors::Spiro, {spiro_trials});

  const Flags spiro_post_valid = spiroPostGradesValid(spiro);

  if (fot && fot->Metrics.Pre) {
    const std::optional<std::string> pre_grade = fotGrade(*fot, /*post=*/false);
    const std::optional<std::string> post_grade = fotGrade(*fot, /*post=*/true);
    const bool fot_pre_1 = pre_grade.has_value() && fot->Metrics.Pre->Processable;
    add(t, "FOT_PRE_1", fot_pre_1, &PIFactors::Global, {fot_pre_1});

    if (pre_grade && findings) {
      const bool rdelta = finding("RDELTA_GT_ULN"), rlow = finding("RLOW_GT_ULN"),
                 rhigh = finding("RHIGH_GT_ULN"), xlow = finding("XLOW_LT_LLN"),
                 ax = finding("AX_GT_ULN");
      const bool irregular = finding("FOT_PRE_IRREGULAR");
      add(t, "FOT_PRE_IRREGULAR", irregular, &PIFactors::Fot, {irregular});
      // The limit is exclusive: a patient aged exactly 14 is not read as a child.
      add(t, "AGE_PRE_1", patient.Age < kChildBelowYears);
      add(t, "AGE_POST_1", patient.Age < kChildBelowYears);
      const Flags normal = {!rdelta, !rlow, !rhigh, !xlow, !ax};
      add(t, "FOT_PRE_2", all(normal), &PIFactors::Fot, normal);
      const bool suspicious = finding("RDELTA_SUSPICIOUS");
      add(t, "FOT_PRE_2a", suspicious, &PIFactors::Fot, {suspicious});
      add(t, "FOT_PRE_3", rhigh, &PIFactors::Fot, {rhigh});
      add(t, "FOT_PRE_3a", rdelta || xlow || ax, &PIFactors::Fot, {rdelta});
      add(t, "FOT_PRE_4", rdelta, &PIFactors::Fot, {rdelta});
      add(t, "FOT_PRE_5", rlow, &PIFactors::Fot, {rlow});
      add(t, "FOT_PRE_6", xlow || ax, &PIFactors::Fot, {xlow, ax});
      // Looks at R5 and X5 only; a raised R20, R5-R20 or Ax5 alone leaves this false although
      // FOT_PRE_2 is then false as well.
      add(t, "FOT_PRE_7", rlow || xlow, &PIFactors::Fot, {rlow, xlow});
      const bool post_usable = notFailed(post_grade);
      add(t, "FOT_POST_1", post_usable, &PIFactors::Fot, {post_usable});
    }
  }

  if (fot && fot->Grading && fot->Grading->Pre && fot->Grading->Post && fot->Diff.PrePost) {
    const FotPrePost& diff = *fot->Diff.PrePost;
    const std::optional<double> r5 = Decidable(diff.R5), x5 = Decidable(diff.X5),
                                ax5 = Decidable(diff.Ax5);
    // Tests whether a change is present, not whether it differs from zero: a change of 0 still
    // opens the block. With none of the three, the POST answers below are left out.
    if (r5 || x5 || ax5) {
      // One change above its own limit is enough: 45 percent is a response in R5 (limit 40) but
      // not in X5 (limit 50).
      const Flags response = {above(r5, kR5ResponsePercent), above(x5, kX5ResponsePercent),
                              above(ax5, kAx5ResponsePercent)};
      add(t, "FOT_POST_6", response[0] || response[1] || response[2], &PIFactors::Fot, response);
      const Flags post_normal =
          negated(found, {"RDELTA_GT_ULN_POST", "RLOW_GT_ULN_POST", "RHIGH_GT_ULN_POST",
                          "XLOW_LT_LLN_POST", "AX_GT_ULN_POST"});
      add(t, "FOT_POST_5", all(post_normal), &PIFactors::Fot, post_normal);
      // The first condition is the PRE routing decision, not a POST finding.
      Flags post_4 = {!TransitionValue(t, "FOT_PRE_1")};
      for (bool f : negated(found, {"RLOW_GT_ULN_POST", "RHIGH_GT_ULN_POST", "XLOW_LT_LLN_POST",
                                    "AX_GT_ULN_POST"})) {
        post_4.push_back(f);
      }
      add(t, "FOT_POST_4", all(post_4), &PIFactors::Fot, post_4);
      add(t, "FOT_POST_7", all(spiro_post_valid), &PIFactors::Fot, spiro_post_valid);
      // Reads the answer stored by the PRE block, so that block has to run first; if it was
      // skipped, the PRE does not count as normal.
      const bool pre_normal = TransitionValue(t, "FOT_PRE_2");
      add(t, "FOT_POST_8", pre_normal, &PIFactors::Fot, {pre_normal});
      // Independent of the response above: R5 at 45 and X5 at -30 percent set both FOT_POST_6 and
      // FOT_POST_3.
      const Flags worse = {below(r5, kWorseAfterBdPercent), below(x5, kWorseAfterBdPercent),
                           below(ax5, kWorseAfterBdPercent)};
      add(t, "FOT_POST_3", worse[0] || worse[1] || worse[2], &PIFactors::FotBd, worse);
      const bool post_usable = notFailed(fot->Grading->Post);
      add(t, "FOT_POST_2", post_usable, &PIFactors::FotBd, {post_usable});
      add(t, "SPIRO_POST_5", all(spiro_post_valid), &PIFactors::Spiro, spiro_post_valid);
      // fvcNotBelowLimit answers true when a value or limit is lacking. This guard keeps a missing
      // POST phase or missing references from being stored as a normal FVC.
      if (spiro && spiro->Metrics.Post && spiro->References) {
        const bool fvc_normal = fvcNotBelowLimit(*spiro, spiro->Metrics.Post);
        add(t, "SPIRO_POST_6", fvc_normal, &PIFactors::SpiroDev, {fvc_normal});
      }
    }
  }

  if (spiro && spiro->Grading) {
    const SpiroGrading* pre = spiroGrading(*spiro, /*post=*/false);
    const bool fev1_ok = pre && notFailed(pre->Fev1);
    const bool fvc_ok = pre && notFailed(pre->Fvc);
    // The flags are kept apart so that the factors show which of the two grades failed; without a
    // PRE grading both are false.
    add(t, "SPIRO_PRE_2", fev1_ok && fvc_ok, &PIFactors::Spiro, {fev1_ok, fvc_ok});

    const std::optional<SpiroMetrics>& metrics = spiro->Metrics.Pre;
    const std::optional<double> ratio = metrics ? Decidable(metrics->RFev1Fvc) : std::nullopt;
    const std::optional<double> ratio_lln =
        spiroLln(*spiro, &model::SpiroReferenceValues::RFev1Fvc);
    // The ratio is a percentage, its limit a fraction.
    const bool ratio_normal = !ratio || !ratio_lln || *ratio > 100 * *ratio_lln;
    // With a limit of 0.70 the ratio is compared with 70: 68 gives false and 72 true. A missing
    // ratio or limit gives true, so lack of data does not read as a low ratio.
    add(t, "SPIRO_PRE_3", ratio_normal, &PIFactors::Spiro, {ratio_normal});
    const bool fvc_normal = fvcNotBelowLimit(*spiro, metrics);
    add(t, "SPIRO_PRE_4", fvc_normal, &PIFactors::Spiro, {fvc_normal});
    add(t, "SPIRO_PRE_5", fvc_normal, &PIFactors::Spiro, {fvc_normal});
    add(t, "SPIRO_POST_1", all(spiro_post_valid), &PIFactors::Spiro, spiro_post_valid);
    add(t, "SPIRO_POST_2", all(spiro_post_valid), &PIFactors::Spiro, spiro_post_valid);

    const SpiroGrading* post = spiroGrading(*spiro, /*post=*/true);
    // Both changes, that of FVC included, are judged only when FEV1 is graded in both phases;
    // otherwise neither answer is stored. A rise of 12 percent passes the limit of 10, a rise of 8
    // does not.
    if (pre && pre->Fev1 && post && post->Fev1 && spiro->Diff.PrePost) {
      const bool fvc_up = above(Decidable(spiro->Diff.PrePost->FvcPercent), kSpiroResponsePercent);
      add(t, "SPIRO_POST_3", fvc_up, &PIFactors::Spiro, {fvc_up});
      const bool fev1_up =
          above(Decidable(spiro->Diff.PrePost->Fev1Percent), kSpiroResponsePercent);
      add(t, "SPIRO_POST_4", fev1_up, &PIFactors::Spiro, {fev1_up});
    }
  }
  return t;
}

}  // namespace pyra::report::interpretation
