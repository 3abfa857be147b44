/*
 * Condenses measured FOT and spirometry results into short summaries, through three independent
 * entry points that share no state. The criteria compare means and measured values with reference
 * limits and judge the change between PRE and POST against fixed response percentages. The
 * severity works from z-scores instead, running one template over a rule table for each kind of
 * test. The quality reduces the letter grades to a single letter or a range. Inputs may be absent
 * at every level, and an absent input generally leaves its part of the result unset or empty.
 */
#include "report/interpretation/criteria.h"

#include <algorithm>
#include <array>
#include <vector>

#include "report/interpretation/thresholds.h"
#include "report/interpretation/values.h"

namespace pyra::report::interpretation {
namespace {

using V = model::FotReferenceValues;
using S = model::SpiroReferenceValues;

// Reads the PRE phase only, and gives an empty list when that phase has no grade. The texts come
// out in the fixed order of the calls below.
std::vector<std::string> fotCriteria(const FotReportParameters& fot) {
  std::vector<std::string> out;
  if (!fotGrade(fot, /*post=*/false)) return out;
  const std::optional<FotMetrics>& pre = fot.Metrics.Pre;
  auto add = [&](bool met, const char* text) {
    if (met) out.emplace_back(text);
  };
  add(above(fotMean(pre, &FotMeans::R5), fotUln(fot, &V::R5)), "R5>95P");
  add(above(fotMean(pre, &FotMeans::R20), fotUln(fot, &V::R20)), "R20>95P");
  add(below(fotMean(pre, &FotMeans::X5), fotLln(fot, &V::X5)), "X5<5P");
  add(above(fotMean(pre, &FotMeans::Ax5), fotUln(fot, &V::Ax5)), "AX>95P");
  add(above(fotMean(pre, &FotMeans::DR5R20), fotUln(fot, &V::DR5R20)), "R5-R20>95P");
  add(above(fotMean(pre, &FotMeans::Fres), fotUln(fot, &V::Fres)), "Fres>95P");
  // This and the next criterion compare a difference between inspiration and expiration with a
  // fixed limit, not with one from the patient's references.
  add(above(fotMean(pre, &FotMeans::Dx5), kDx5Limit), "X5in-X5ex>0.25");
  add(above(fotMean(pre, &FotMeans::Dax5), 0.0), "AXex-AXin>0");
  return out;
}

// Appends to the caller's list. PRE and POST share that list, so a criterion met in both phases
// appears twice.
void addSpiroCriteria(const SpiroReportParameters& spiro, const std::optional<SpiroMetrics>& phase,
                      std::vector<std::string>& out) {
  if (!phase) return;
  auto add = [&](bool met, const char* text) {
    if (met) out.emplace_back(text);
  };
  std::optional<double> ratio_lln = spiroLln(spiro, &S::RFev1Fvc);
  // Works on a local copy, so the reference is unchanged: a limit of 0.7 is compared as 70.
  if (ratio_lln) *ratio_lln *= 100;  // the ratio is a percentage, its limit a fraction
  add(below(Decidable(phase->Fvc), spiroLln(spiro, &S::Fvc)), "FVC<5P");
  add(below(Decidable(phase->Fev1), spiroLln(spiro, &S::Fev1)), "FEV1<5P");
  add(below(Decidable(phase->RFev1Fvc), ratio_lln), "FEV1/FVC<5P");
  add(below(Decidable(phase->Pef), pefLln(spiro)), "PEF<5P");
}

// One z-score tested against the thresholds of grades 1, 2 and 3.
template <class Values>
struct SeverityRule {
  // Member pointer to the score, which lets one loop in severity serve both the FOT and the
  // spirometry tables.
  std::optional<Zscore> Values::*field;
  // One direction holds for all three limits, which must run from mild to severe because their
  // position gives the grade.
  bool upward;  // above the limits, else below
  std::array<double, 3> limits;
  std::array<const char*, 3> texts;
};

using FotRule = SeverityRule<FotZScoresValues>;
// 1.645 is the z-score of the 95th percentile of a normal distribution, hence the "95P" and "5P"
// texts at grade 1. Only X5 is tested downward.
constexpr std::array<FotRule, 4> kFotRules = {{
    {&FotZScoresValues::R5, true, {1.645, 2.5, 4}, {"R5>95P", "ZS-R5>2.5", "ZS-R5>4"}},
    {&FotZScoresValues::DR5R20, true, {1.645, 2.5, 4}, {"R5-20>95P", "ZS-R5-20>2.5", "ZS-R5-20>4"}},
    {&FotZScoresValues::X5, false, {-1.645, -2.5, -4}, {"X5<5P", "ZS-X5<-2.5", "ZS-X5<-4"}},
    {&FotZScoresValues::Ax5, true, {1.645, 2.5, 4}, {"AX5>95P", "ZS-AX5>2.5", "ZS-AX5>4"}},
}};

using SpiroRule = SeverityRule<SpiroZScoresValues>;
constexpr std::array<SpiroRule, 3> kSpiroRules = {{
    {&SpiroZScoresValues::Fev1,
     false,
     {-1.645, -2.5, -4},
     {"FEV1<5P", "ZS-FEV1<-2.5", "ZS-FEV1<-4"}},
    {&SpiroZScoresValues::Fvc, false, {-1.645, -2.5, -4}, {"FVC<5P", "ZS-FVC<-2.5", "ZS-FVC<-4"}},
    // Grades 2 and 3 of the ratio are written without the minus sign.
    {&SpiroZScoresValues::RFev1Fvc,
     false,
     {-1.645, -2.5, -4},
     {"FEV1/FVC<5P", "ZS-FEV1/FVC<2.5", "ZS-FEV1/FVC<4"}},
}};

// The grade is the highest one reached by any rule, and only the texts of that grade are kept. R5
// at 2.7 and X5 at -1.8 give grade 2 with "ZS-R5>2.5" alone; the grade 1 text of X5 is dropped.
template <class Values, size_t N>
std::optional<PISeverity> severity(const std::optional<Values>& zscores,
                                   const std::array<SeverityRule<Values>, N>& rules) {
  // Absent means no z-scores for the phase; scores that exist but pass no limit, or have no value,
  // give grade 0.
  if (!zscores) return std::nullopt;
  std::array<std::vector<std::string>, 3> by_grade;
  int64_t grade = 0;
  for (const SeverityRule<Values>& rule : rules) {
    std::optional<double> z = zscoreValue((*zscores).*(rule.field));
    if (!z) continue;
    // All limits are tried, so a score of 4.5 files a text under each grade. The comparisons are
    // strict: exactly 1.645 passes none.
    for (int g = 0; g < 3; ++g) {
      bool passed = rule.upward ? *z > rule.limits[g] : *z < rule.limits[g];
      if (!passed) continue;
      grade = std::max<int64_t>(grade, g + 1);
      by_grade[g].emplace_back(rule.texts[g]);
    }
  }
  PISeverity out;
  out.Grade = grade;
  // Grade 0 has no list; the check also keeps the index from going below zero.
  if (grade > 0) out.Criteria = by_grade[grade - 1];
  return out;
}

}  // namespace

PICriteria CalculateCriteria(const std::optional<FotReportParameters>& fot,
                             const std::optional<SpiroReportParameters>& spiro) {
  PICriteria c;
  if (fot) {
    c.Fot = fotCriteria(*fot);
    // The response is judged only with a grade in both phases and a computed difference. Otherwise
    // FotBd and its verdict are left untouched, which is distinct from a negative response.
    if (fot->Grading && fot->Grading->Pre && fot->Grading->Post && fot->Diff.PrePost) {
      const FotPrePost& d = *fot->Diff.PrePost;
      const bool r5 = above(Decidable(d.R5), kR5ResponsePercent),
                 x5 = above(Decidable(d.X5), kX5ResponsePercent),
                 ax5 = above(Decidable(d.Ax5), kAx5ResponsePercent);
      // Every parameter gets a text, whether it responded or not, in the order R5, X5, AX5. One
      // response is enough for a positive verdict.
      c.FotBd = std::vector<std::string>{r5 ? "R5>40%" : "R5<40%", x5 ? "X5>50%" : "X5<50%",
                                         ax5 ? "AX5>80%" : "AX5<80%"};
      c.FotBdPositive = r5 || x5 || ax5;
    }
  }
  if (spiro) {
    // Created before the grades are looked at, so a spirometry without grading yields an empty
    // list and not an absent one.
    c.Spiro.emplace();
    if (spiro->Grading) {
      if (spiro->Grading->Pre) addSpiroCriteria(*spiro, spiro->Metrics.Pre, *c.Spiro);
      if (spiro->Grading->Post) addSpiroCriteria(*spiro, spiro->Metrics.Post, *c.Spiro);
    }
    const std::optional<SpiroPrePost>& diff = spiro->Diff.PrePost;
    // A decidable FEV1 change is required here, while FVC is not checked before the verdict is
    // built.
    if (spiro->Grading && spiro->Grading->Pre && spiro->Grading->Post && diff &&
        Decidable(diff->Fev1Percent)) {
      const bool fev1 = above(Decidable(diff->Fev1Percent), kSpiroResponsePercent);
      const bool fvc = above(Decidable(diff->FvcPercent), kSpiroResponsePercent);
      c.SpiroBd =
          std::vector<std::string>{fev1 ? "FEV1>10%" : "FEV1<=10%", fvc ? "FVC>10%" : "FVC<=10%"};
      c.SpiroBdPositive = fev1 || fvc;
    }
  }
  return c;
}

Severities CalculateSeverity(const std::optional<FotReportParameters>& fot,
                             const std::optional<SpiroReportParameters>& spiro) {
  Severities s;
  if (fot) {
    s.PreFot = severity(fot->Zscores.Pre, kFotRules);
    s.PostFot = severity(fot->Zscores.Post, kFotRules);
  }
  if (spiro) {
    s.PreSpiro = severity(spiro->Zscores.Pre, kSpiroRules);
    s.PostSpiro = severity(spiro->Zscores.Post, kSpiroRules);
  }
  return s;
}

// Pools the grades of both tests and both phases; a spirometry phase contributes one for FEV1 and
// one for FVC. Grades B, A, B and N give "A-N", and B twice gives just "B".
std::string CalculateQuality(const std::optional<FotReportParameters>& fot,
                             const std::optional<SpiroReportParameters>& spiro) {
  std::vector<std::string> grades;
  auto add = [&](const std::optional<std::string>& g) {
    if (g) grades.push_back(*g);
  };
  if (fot && fot->Grading) {
    add(fot->Grading->Pre);
    add(fot->Grading->Post);
  }
  if (spiro && spiro->Grading) {
    for (const std::optional<SpiroGrading>* phase : {&spiro->Grading->Pre, &spiro->Grading->Post}) {
      if (!*phase) continue;
      add((*phase)->Fev1);
      add((*phase)->Fvc);
    }
  }
  // Sorting must come first: unique removes only neighbouring duplicates, and front and back are
  // then the ends of the range.
  std::sort(grades.begin(), grades.end());
  grades.erase(std::unique(grades.begin(), grades.end()), grades.end());
  if (grades.empty()) return "";
  if (grades.size() == 1) return grades.front();
  return grades.front() + "-" + grades.back();
}

}  // namespace pyra::report::interpretation
