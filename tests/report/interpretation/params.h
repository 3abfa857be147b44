#pragma once

// Hand-built report parameters for the interpretation tests: an adult whose FOT and
// spirometry values lie well inside the limits of normal, which each test then moves past
// the limits it is about.

#include <optional>
#include <string>

#include "model/patient.h"
#include "model/references.h"
#include "report/model/report_types.h"

namespace pyra::report::interpretation::testing {

using FotMeans = FotRows<std::optional<FotMetric>>;

inline FotMetric Mean(double v) {
  FotMetric m;
  m.Value = v;
  return m;
}

inline model::FotReferenceValue FotLimits(double lln, double uln) {
  model::FotReferenceValue r;
  r.Lln = lln;
  r.Uln = uln;
  r.Pred = (lln + uln) / 2;
  return r;
}

inline Zscore Z(double v) { return Zscore{v, std::nullopt}; }

// Limits of normal (kPa·s/L, Hz) and means that lie inside them.
inline constexpr double kR5Uln = 0.45, kR20Uln = 0.40, kX5Lln = -0.18, kAx5Uln = 1.2,
                        kDR5R20Uln = 0.12, kFresUln = 20;

inline FotMetrics NormalFotPhase() {
  FotMetrics m;
  m.Processable = true;
  m.NumberOfTrials = 3;
  m.NumberOfTrialsUsable = 3;
  m.Mean.R5 = Mean(0.30);
  m.Mean.R20 = Mean(0.25);
  m.Mean.DR5R20 = Mean(0.05);
  m.Mean.X5 = Mean(-0.10);
  m.Mean.Ax5 = Mean(0.50);
  m.Mean.Dx5 = Mean(0.05);
  m.Mean.Dax5 = Mean(-0.10);
  m.Mean.Fres = Mean(12);
  return m;
}

inline FotZScoresValues ZeroFotZscores() {
  FotZScoresValues z;
  z.R5 = Z(0);
  z.R10 = Z(0);
  z.R20 = Z(0);
  z.DR5R20 = Z(0);
  z.X5 = Z(0);
  z.X10 = Z(0);
  z.X20 = Z(0);
  z.Ax5 = Z(0);
  z.Fres = Z(0);
  return z;
}

// FOT PRE only, graded "B".
inline FotReportParameters NormalFot() {
  FotReportParameters p;
  model::FotReferences refs;
  refs.Values.R5 = FotLimits(0.15, kR5Uln);
  refs.Values.R20 = FotLimits(0.12, kR20Uln);
  refs.Values.X5 = FotLimits(kX5Lln, -0.02);
  refs.Values.Ax5 = FotLimits(0.0, kAx5Uln);
  refs.Values.DR5R20 = FotLimits(-0.05, kDR5R20Uln);
  refs.Values.Fres = FotLimits(5, kFresUln);
  p.References = refs;
  p.Metrics.Pre = NormalFotPhase();
  p.Zscores.Pre = ZeroFotZscores();
  FotGrading g;
  g.Pre = "B";
  g.CurrentGrading = "B";
  g.CurrentProcessable = true;
  g.CurrentCount = 3;
  g.Gradings = {"B"};
  p.Grading = g;
  return p;
}

// Adds a POST phase with normal means, graded `grade`, and the PRE/POST changes in percent.
inline void AddFotPost(FotReportParameters& p, const std::string& grade,
                       std::optional<double> r5_change, std::optional<double> x5_change,
                       std::optional<double> ax5_change) {
  p.Metrics.Post = NormalFotPhase();
  p.Zscores.Post = ZeroFotZscores();
  p.Grading->Post = grade;
  p.Grading->Gradings.push_back(grade);
  FotPrePost d;
  d.R5 = r5_change;
  d.X5 = x5_change;
  d.Ax5 = ax5_change;
  p.Diff.PrePost = d;
}

inline constexpr double kFev1Lln = 2.8, kFvcLln = 3.5, kRatioLln = 0.70, kPefLln = 6.0;

inline model::SpiroReferenceValueLlnLS SpiroLimit(double lln) {
  model::SpiroReferenceValueLlnLS r;
  r.LLN = lln;
  r.Pred = lln * 1.25;
  return r;
}

inline SpiroMetrics NormalSpiroPhase() {
  SpiroMetrics m;
  m.Processable = true;
  m.NumberOfTrials = 3;
  m.NumberOfTrialsAcceptable = 3;  // all fully acceptable: none merely usable
  m.NumberOfTrialsUsable = 0;
  m.Fev1 = 3.6;
  m.Fvc = 4.5;
  m.RFev1Fvc = 80;
  m.Pef = 8.0;
  return m;
}

inline SpiroZScoresValues ZeroSpiroZscores() {
  SpiroZScoresValues z;
  z.Fev1 = Z(0);
  z.Fvc = Z(0);
  z.RFev1Fvc = Z(0);
  z.Pef = Z(0);
  return z;
}

// Spirometry PRE only, FEV1 and FVC graded "A"; the POST grading is there without grades, as
// the grading always sets both phases.
inline SpiroReportParameters NormalSpiro() {
  SpiroReportParameters p;
  model::SpiroReferences refs;
  refs.Values.Fev1 = SpiroLimit(kFev1Lln);
  refs.Values.Fvc = SpiroLimit(kFvcLln);
  refs.Values.RFev1Fvc = SpiroLimit(kRatioLln);
  model::SpiroReferenceValueLlnSd pef;
  pef.LLN = kPefLln;
  refs.Values.Pef = pef;
  p.References = refs;
  p.Metrics.Pre = NormalSpiroPhase();
  p.Zscores.Pre = ZeroSpiroZscores();
  SpiroGradings g;
  g.Pre = SpiroGrading{"A", "A"};
  g.Post = SpiroGrading{};
  g.CurrentGrading = g.Pre;
  g.CurrentProcessable = true;
  g.CurrentCount = 3;
  g.Gradings = {"A", "A"};
  p.Grading = g;
  return p;
}

// Adds a POST phase with normal values, grades FEV1 and FVC, and the changes in percent.
inline void AddSpiroPost(SpiroReportParameters& p, const std::string& fev1_grade,
                         const std::string& fvc_grade, std::optional<double> fev1_change,
                         std::optional<double> fvc_change) {
  p.Metrics.Post = NormalSpiroPhase();
  p.Zscores.Post = ZeroSpiroZscores();
  p.Grading->Post = SpiroGrading{fev1_grade, fvc_grade};
  SpiroPrePost d;
  d.Fev1Percent = fev1_change;
  d.FvcPercent = fvc_change;
  p.Diff.PrePost = d;
}

inline model::Patient PatientAged(double age) {
  model::Patient p;
  p.Age = age;
  p.AgeDisplay = static_cast<int64_t>(age);
  p.Gender = "M";
  return p;
}

inline model::Patient Adult() { return PatientAged(45); }

}  // namespace pyra::report::interpretation::testing
