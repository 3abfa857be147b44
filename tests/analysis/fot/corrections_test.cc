/*
 * Tests the fit of the reference phase and the choice of correction coefficients at one frequency,
 * against numbers worked by hand. phaseModel() supplies the reference curve, and
 * chooseCorrections() combines it with the calibration tables, the frequency, the number of
 * frequencies in the segment and the name the item is locked to. A count of 1 reads the
 * single-frequency tables, and the count of 10 stands for pseudo-random noise. Each result carries
 * a magnitude factor and phase coefficient b next to a two-port pair A, B, with minAbsImp as the
 * impedance magnitude that decides between them.
 */
#include "analysis/fot/corrections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace pyra::fot {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

calib::ImpCorrection row(int64_t f, double abs, double phi) { return {f, abs, phi}; }
// Takes the frequency first, like row(), although the aggregate stores the minimum impedance
// first; swapping the two in the braces would mix up a threshold and a frequency.
calib::DesCorrection desRow(int64_t f, double min, calib::ComplexNumber a, calib::ComplexNumber b) {
  return {min, f, a, b};
}

// The single-frequency rows of the worked example.
calib::Impedance sfoOnly() {
  calib::Impedance imp;
  imp.CorrSFOImp.Corrections = {row(5, 0.9309, 0.06216), row(10, 0.92241, 0.10721),
                                row(20, 0.89846, 0.19468)};
  // Set to an explicit empty list, whereas the "no tables" cases further down leave the field at
  // its default.
  imp.CorrPRNImp.Corrections = json::List<calib::ImpCorrection>::Empty();
  return imp;
}

numeric::Curve1D phaseModel() {
  auto m = referencePhase();
  // EXPECT rather than ASSERT, because ASSERT cannot return from a function with a value; the zero
  // curve lets the caller go on after the failure is recorded.
  EXPECT_TRUE(m.ok()) << m.message();
  return m.ok() ? *m : numeric::Curve1D([](double) { return 0.0; });
}

TEST(ReferencePhaseTest, FitOfTheReferenceLoad) {
  ASSERT_TRUE(InitReferencePhaseFit().ok());
  auto fit = getBasanoPhiFit();
  ASSERT_TRUE(fit.ok()) << fit.message();
  // The least-squares optimum, worked out by Gauss-Newton iteration to convergence.
  EXPECT_NEAR(fit->parameters[0], 0.910143, 2e-4);
  EXPECT_NEAR(fit->parameters[1], 0.0786702, 2e-5);
  const numeric::Curve1D phi = phaseModel();
  // The curve is p0 * atan(p1 * f): at 5 Hz, 0.910143 * atan(0.393351) = 0.341087.
  EXPECT_NEAR(phi(5), 0.341087, 1e-4);
  EXPECT_NEAR(phi(10), 0.606683, 1e-4);
  EXPECT_NEAR(phi(20), 0.914363, 1e-4);
}

TEST(CorrectionChoiceTest, WorkedExampleAtSevenHertz) {
  // Pseudo-random noise with an empty noise table: lines through the 5, 10 and 20 Hz rows.
  // By hand: absCorr(7) = 0.927504, phiCorr(7) = 0.08018, and with phiB(7) = 0.458142,
  // b = 0.08018 / sin(0.458142 - 0.08018) = 0.217274.
  auto c = chooseCorrections(sfoOnly(), 7, 10, "", phaseModel());
  ASSERT_TRUE(c.ok()) << c.message();
  // A least-squares line, not interpolation between neighbours: the mean 0.917257 lies at 11.6667
  // Hz and the slope is -0.00219586 per Hz, so 7 Hz gives 0.917257 + 4.6667 * 0.00219586.
  EXPECT_NEAR(c->absCorr, 0.927504, 1e-6);
  // Wider than the tolerance above because b also depends on the fitted phase parameters.
  EXPECT_NEAR(c->b, 0.217274, 2e-4);
  EXPECT_EQ(c->corrA, std::complex<double>(1, 0));
  EXPECT_EQ(c->corrB, std::complex<double>(0, 0));
  // With no two-port row the pair is the identity, and an infinite threshold keeps every finite
  // impedance on the magnitude and phase correction.
  EXPECT_EQ(c->minAbsImp, kInf);
}

TEST(CorrectionChoiceTest, PhaseCoefficientMapsTheShiftedPhaseBack) {
  // The sine-shaped correction with the fitted b turns phiB - phiCorr into phiB.
  for (double phiB : {0.341, 0.607, 0.914}) {
    // A negative phiCorr gives a negative b: for phiB = 0.341 and phiCorr = -0.05 the shifted
    // phase is 0.391 and b = -0.05 / sin(0.391), about -0.131.
    for (double phiCorr : {0.02, 0.1, -0.05}) {
      auto b = phaseCoefficient(phiB, phiCorr);
      ASSERT_TRUE(b.ok());
      const double before = phiB - phiCorr;
      EXPECT_NEAR(before + *b * std::sin(before), phiB, 1e-4) << phiB << " " << phiCorr;
    }
  }
}

TEST(CorrectionChoiceTest, TableRows) {
  calib::Impedance withPrn = sfoOnly();
  // The 5 Hz magnitude differs from the 0.9309 of the single-frequency row, so the result shows
  // which table was read. Once this table has rows, a frequency missing from it gets the factor 1
  // and not the regression line.
  withPrn.CorrPRNImp.Corrections = {row(5, 0.8, 0.01), row(7, 0.7, 0.0)};
  calib::Impedance identity;
  identity.CorrSFOImp.Corrections = {row(5, 1, 0), row(10, 1, 0), row(20, 1, 0)};
  const struct {
    const char* what;
    calib::Impedance imp;
    int64_t f;
    size_t n;
    double absCorr;
    bool phase;  // whether b is not 0
  } cases[] = {
      {"single frequency: its row", sfoOnly(), 10, 1, 0.92241, true},
      {"single frequency without a row", sfoOnly(), 7, 1, 1, false},
      {"noise table row", withPrn, 5, 10, 0.8, true},
      {"noise table without a row", withPrn, 11, 10, 1, false},
      {"identity rows", identity, 7, 10, 1, false},
      {"no tables", calib::Impedance{}, 5, 1, 1, false},
      {"no tables, noise", calib::Impedance{}, 5, 10, 1, false},
  };
  for (const auto& c : cases) {
    auto got = chooseCorrections(c.imp, c.f, c.n, "", phaseModel());
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.message();
    EXPECT_NEAR(got->absCorr, c.absCorr, 1e-12) << c.what;
    if (c.phase) {
      // A coarse bound is enough to tell a phase row from none: the smallest b here, from 0.01 rad
      // at 5 Hz, is about 0.031.
      EXPECT_GT(std::abs(got->b), 0.01) << c.what;
    } else {
      EXPECT_NEAR(got->b, 0, 1e-4) << c.what;
    }
    EXPECT_EQ(got->minAbsImp, kInf) << c.what;
  }
}

TEST(CorrectionChoiceTest, TwoPortRowsAndTheLock) {
  calib::Impedance imp = sfoOnly();
  imp.CorrSFODes.Corrections = {desRow(5, 0.4, {1.1, 0.1}, {0.01, -0.02})};
  // Rows at different frequencies in the two tables reveal a lookup in the wrong one. Two-port
  // rows are matched exactly, so noise at 5 Hz gets the identity pair.
  imp.CorrPRNDes.Corrections = {desRow(7, 0.3, {0.9, 0}, {0, 0.05})};
  const struct {
    const char* what;
    int64_t f;
    size_t n;
    const char* lock;
    std::complex<double> a, b;
    double minAbsImp;
  } cases[] = {
      {"single-frequency row", 5, 1, "", {1.1, 0.1}, {0.01, -0.02}, 0.4},
      {"no single-frequency row", 10, 1, "", {1, 0}, {0, 0}, kInf},
      {"noise row", 7, 10, "", {0.9, 0}, {0, 0.05}, 0.3},
      {"noise without a row", 5, 10, "", {1, 0}, {0, 0}, kInf},
      {"locked to Desager", 5, 1, "Desager", {1.1, 0.1}, {0.01, -0.02}, 0},
      {"locked to Desager without a row", 10, 1, "Desager", {1, 0}, {0, 0}, 0},
      {"locked to Basano", 5, 1, "Basano", {1.1, 0.1}, {0.01, -0.02}, kInf},
      {"any other name locks to Basano", 7, 10, "other", {0.9, 0}, {0, 0.05}, kInf},
  };
  for (const auto& c : cases) {
    auto got = chooseCorrections(imp, c.f, c.n, c.lock, phaseModel());
    ASSERT_TRUE(got.ok()) << c.what;
    EXPECT_EQ(got->corrA, c.a) << c.what;
    EXPECT_EQ(got->corrB, c.b) << c.what;
    // The lock acts through the threshold alone: "Desager" makes it 0, any other non-empty name
    // makes it infinite, and A and B are still read from the row.
    EXPECT_EQ(got->minAbsImp, c.minAbsImp) << c.what;
  }
}

TEST(CorrectionChoiceTest, RegressionNeedsThreeRows) {
  calib::Impedance imp;
  // Two points would fix a line, but the regression insists on all three rows and reports an error
  // instead of falling back to the factor 1.
  imp.CorrSFOImp.Corrections = {row(5, 0.93, 0.06), row(10, 0.92, 0.1)};
  auto got = chooseCorrections(imp, 7, 10, "", phaseModel());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.message(),
            "corrSFOImp holds 2 corrections; the lines through the 5, 10 and 20 Hz corrections "
            "need 3");
  // A single-frequency segment reads its row and needs no line.
  EXPECT_TRUE(chooseCorrections(imp, 10, 1, "", phaseModel()).ok());
}

}  // namespace
}  // namespace pyra::fot
