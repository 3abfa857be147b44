/*
 * Turns the device's calibration tables into the corrections of one frequency. chooseCorrections
 * takes the magnitude and phase for that frequency, converts the phase into the coefficient b by a
 * small sine fit against the phase model the caller passes in, then adds the two-port row and its
 * threshold. The reference phase model is a single fit shared by the whole process. A failed fit
 * comes back as an error, while a frequency without a table row just keeps the default
 * corrections.
 */
#include "analysis/fot/corrections.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "model/fot_values.h"

namespace pyra::fot {

namespace {

// The frequencies the rows of the single-frequency table stand for, in table order.
constexpr double kSfoFrequencies[] = {5, 10, 20};

// The unweighted least-squares line y = intercept + slope * x.
struct line {
  double intercept = 0;
  double slope = 0;
  double at(double x) const { return intercept + slope * x; }
};

// The slope is the sum of the products of the deviations over the sum of the squared x deviations.
// It needs two different xs, or sxx is 0, and at least as many ys as xs. Corrections 1, 1.1 and
// 1.3 at 5, 10 and 20 Hz give slope 0.02 and intercept 0.9, so 1.2 at 15 Hz.
line leastSquaresLine(std::span<const double> xs, std::span<const double> ys) {
  const double n = static_cast<double>(xs.size());
  double mx = 0, my = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    mx += xs[i];
    my += ys[i];
  }
  mx /= n;
  my /= n;
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    sxy += (xs[i] - mx) * (ys[i] - my);
    sxx += (xs[i] - mx) * (xs[i] - mx);
  }
  const double slope = sxy / sxx;
  return {my - slope * mx, slope};
}

// Null when no row has exactly this frequency; with duplicates the first row wins.
template <class Row>
const Row* rowFor(const json::List<Row>& rows, int64_t f) {
  for (const Row& r : rows) {
    if (r.Freq == f) return &r;
  }
  return nullptr;
}

struct magnitudeAndPhase {
  double absCorr = 1;
  // Stays empty when no table row applies; chooseCorrections then skips the sine fit and leaves b
  // at its default.
  std::optional<double> phiCorr;
};

Result<magnitudeAndPhase> chooseMagnitudeAndPhase(const calib::Impedance& imp, int64_t f,
                                                  size_t frequencies) {
  const auto& sfo = imp.CorrSFOImp.Corrections;
  const auto& prn = imp.CorrPRNImp.Corrections;
  magnitudeAndPhase out;
  const json::List<calib::ImpCorrection>* table = nullptr;
  if (frequencies == 1 && !sfo.empty()) {
    table = &sfo;
  } else if (frequencies > 1 && !prn.empty()) {
    table = &prn;
  } else if (frequencies > 1 && !sfo.empty()) {
    // leastSquaresLine reads one correction per entry of kSfoFrequencies, so the counts must
    // agree. Rows are paired with 5, 10 and 20 Hz by position, which makes their order matter.
    if (sfo.size() != std::size(kSfoFrequencies)) {
      return Error(fmt::format(
          "corrSFOImp holds {} corrections; the lines through the 5, 10 and 20 Hz corrections "
          "need 3",
          sfo.size()));
    }
    std::vector<double> abs, phi;
    for (const auto& r : sfo) {
      abs.push_back(r.AbsCorr);
      phi.push_back(r.PhiCorr);
    }
    const double x = static_cast<double>(f);
    out.absCorr = leastSquaresLine(kSfoFrequencies, abs).at(x);
    out.phiCorr = leastSquaresLine(kSfoFrequencies, phi).at(x);
    return out;
  }
  if (table != nullptr) {
    if (const calib::ImpCorrection* row = rowFor(*table, f)) {
      out.absCorr = row->AbsCorr;
      out.phiCorr = row->PhiCorr;
    }
  }
  return out;
}

Result<numeric::FitResult>& processFit() {
  // The static is initialised once, even with concurrent first calls, and it keeps a failure too:
  // there is no second attempt.
  static Result<numeric::FitResult> fit = getBasanoPhiFit();
  return fit;
}

}  // namespace

Result<numeric::FitResult> getBasanoPhiFit() {
  std::vector<double> xs, ys;
  for (const ReferenceLoadRow& r : basanoReferenceLoad) {
    xs.push_back(r.freq);
    ys.push_back(std::atan(r.reactance / r.resistance));
  }
  const double start[] = {1, 1};
  return numeric::GetFitResultForFunction(
      [](double x, std::span<const double> p) { return p[0] * std::atan(p[1] * x); }, start, xs,
      ys);
}

Status InitReferencePhaseFit() { return processFit().status(); }

Result<numeric::Curve1D> referencePhase() {
  const auto& fit = processFit();
  if (!fit.ok()) return fit.error();
  return fit->function;
}

// The sine vanishes at both outer points, so the middle one alone settles b, close to phiCorr /
// sin(phiB - phiCorr). With phiB 0.6 and phiCorr 0.1 that is 0.1 / sin(0.5), about 0.209.
Result<double> phaseCoefficient(double phiB, double phiCorr) {
  const double xs[] = {0, phiB - phiCorr, std::numbers::pi};
  const double ys[] = {0, phiCorr, 0};
  const double start[] = {1};
  auto fit = numeric::GetFitResultForFunction(
      [](double x, std::span<const double> p) { return p[0] * std::sin(x); }, start, xs, ys);
  if (!fit.ok()) return fit.error();
  const double b = fit->parameters[0];
  if (!std::isfinite(b)) return Error("the phase correction coefficient is not a finite number");
  return b;
}

Result<Corrections> chooseCorrections(const calib::Impedance& imp, int64_t f, size_t frequencies,
                                      std::string_view correctionType,
                                      const numeric::Curve1D& phaseModel) {
  Corrections out;
  auto chosen = chooseMagnitudeAndPhase(imp, f, frequencies);
  if (!chosen.ok()) return chosen.error();
  out.absCorr = chosen->absCorr;
  if (chosen->phiCorr) {
    auto b = phaseCoefficient(phaseModel(static_cast<double>(f)), *chosen->phiCorr);
    if (!b.ok()) return b.error();
    out.b = *b;
  }

  const json::List<calib::DesCorrection>* des = nullptr;
  if (frequencies == 1 && !imp.CorrSFODes.Corrections.empty()) {
    des = &imp.CorrSFODes.Corrections;
  } else if (frequencies > 1 && !imp.CorrPRNDes.Corrections.empty()) {
    des = &imp.CorrPRNDes.Corrections;
  }
  if (des != nullptr) {
    if (const calib::DesCorrection* row = rowFor(*des, f)) {
      out.corrA = {row->CorrA.Real, row->CorrA.Imag};
      out.corrB = {row->CorrB.Real, row->CorrB.Imag};
      out.minAbsImp = row->MinAbsImp;
    }
  }

  // Comes after the table lookup so that it replaces the row's MinAbsImp. No magnitude lies below
  // 0 and no finite one reaches infinity, so the threshold no longer depends on the calibration.
  if (!correctionType.empty()) {
    out.minAbsImp =
        correctionType == model::kCorrectionDesager ? 0 : std::numeric_limits<double>::infinity();
  }
  return out;
}

}  // namespace pyra::fot
