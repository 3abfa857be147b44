#pragma once

// The spirometry reference tables (GLI-2012 coefficients and age-spline lookup tables, PEF
// equations), decoded from the embedded data once, when the service starts.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pyra::spiro_reference {

// The five GLI-2012 quantities, in the order the results are computed.
enum class Quantity { kFev1, kFvc, kFev1Fvc, kFef2575, kFef75 };
inline constexpr int kQuantityCount = 5;

// One lookup-table row: the age splines of L, M and S.
struct SplineRow {
  double l_spline = 0, m_spline = 0, s_spline = 0;
};

struct GliEquation {
  std::string name;                // "male_FEV1": sex and quantity, as the data files name them
  std::array<double, 7> a;         // M: intercept, ln height, ln age, AfrAm, NEAsia, SEAsia, Other
  std::array<double, 2> q;         // L: intercept, ln age
  std::array<double, 6> p;         // S: intercept, ln age, AfrAm, NEAsia, SEAsia, Other
  std::vector<SplineRow> splines;  // splines[i] is the age kSplineFirstAge + i·kSplineStep
};

inline constexpr double kSplineFirstAge = 3;
inline constexpr double kSplineStep = 0.25;
// The oldest age the equations are used for: every lookup table reaches it.
inline constexpr double kSplineLastAge = 90;

struct PefEquations {
  // Under 18: log10 PEF = exponent·log10(height cm) + intercept, the lower limit lln_offset
  // lower on the log scale.
  struct Zapletal {
    double exponent = 0, intercept = 0, lln_offset = 0, sd = 0;
  } zapletal1987;
  // From 18: PEF = height·h (cm) + age·A + intercept, the lower limit lln_offset below.
  struct Eccs {
    double height = 0, age = 0, intercept = 0, lln_offset = 0, sd = 0;
  };
  std::array<Eccs, 2> eccs1993;  // [0] female, [1] male
};

struct SpiroTables {
  std::array<std::array<GliEquation, kQuantityCount>, 2> gli;  // [sex][quantity], 0 female
  PefEquations pef;
};

// Reads one age-spline lookup table: a JSON object from age ("3.00", "3.25", ... every
// quarter year from kSplineFirstAge to at least kSplineLastAge, none missing) to its L, M
// and S splines, three finite numbers.
Result<std::vector<SplineRow>> DecodeSplineTable(std::string_view json);

// Parses and checks the embedded tables afresh; the error names the file. Exposed for the
// benchmark of the one-time cost and for the tests.
Result<SpiroTables> DecodeSpiroTables();

// Decodes the tables once per process and says whether they are sound; the error names the
// file. The service's start calls it before it listens.
Status LoadSpiroTables();

// The tables decoded once. A program that skipped LoadSpiroTables (a test, a benchmark)
// decodes them at its first call, and a broken table throws pyra::Abort naming the file.
const SpiroTables& LoadedSpiroTables();

}  // namespace pyra::spiro_reference
