#pragma once

// The coefficient tables of the FOT reference equations, decoded from the embedded data
// once, when the service starts.

#include <array>
#include <string>
#include <vector>

#include "base/result.h"

namespace pyra::fot_reference {

// What a row predicts, which decides the scale its equation works on.
enum class Kind { kR, kX, kAx, kDr, kFres };

struct BergerRow {
  std::string name;
  Kind kind = Kind::kR;
  double freq = 0;
  struct Sex {
    double intercept = 0, height = 0, bmi = 0, sd = 0;
  };
  std::array<Sex, 2> sex;  // [0] female, [1] male, as GenderToInteger numbers them
};

struct ColageroRow {
  std::string name;
  Kind kind = Kind::kR;
  double freq = 0;
  double intercept = 0, height = 0, sex = 0, sd = 0;
};

struct NowowiejskaRow {
  std::string name;
  Kind kind = Kind::kR;
  double freq = 0;
  struct Sex {
    double height = 0, intercept = 0, sd = 0;
  };
  std::array<Sex, 2> sex;  // [0] female, [1] male
};

struct CoefficientTables {
  std::vector<BergerRow> berger2021;
  std::vector<ColageroRow> colagero2013;
  std::vector<NowowiejskaRow> nowowiejska2008;
};

// Parses and checks the embedded tables afresh (every row's kind, name and numbers); the
// error names the file. Exposed for the benchmark of the one-time cost and for the tests.
Result<CoefficientTables> DecodeFotCoefficients();

// Decodes the tables once per process and says whether they are sound; the error names the
// file. The service's start calls it before it listens.
Status LoadFotCoefficients();

// The tables decoded once. A program that skipped LoadFotCoefficients (a test, a benchmark)
// decodes them at its first call, and a broken table throws pyra::Abort naming the file.
const CoefficientTables& FotCoefficients();

}  // namespace pyra::fot_reference
