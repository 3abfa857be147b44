#pragma once

// Whole visits drawn at random from a seed: a patient anywhere in the accepted ranges, a
// FOT, a spirometry or both, each before and optionally after the bronchodilator, with a
// chosen physiology and a chosen trial quality, recorded by the device simulator item by
// item as the front end posts them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "devsim/scenario.h"

namespace pyra::property {

enum class FotLoad { kNormal, kHighResistance, kPeripheral, kNegativeReactance, kLeak };
enum class SpiroPattern { kNormal, kObstructive, kRestrictive, kMixed, kPreservedRatio };
// The trial quality the phase is recorded for: A to E by repeatability, U usable only, F
// nothing usable. The grade the service gives may differ; the checker reads the real one.
enum class Quality { kA, kB, kC, kD, kE, kU, kF };

const char* Name(FotLoad l);
const char* Name(SpiroPattern p);
const char* Name(Quality q);

struct FotPhase {
  Quality quality = Quality::kA;
  double resistance = 0.3;  // kPa·s/l, the frequency-independent part
  double peripheral = 0;    // kPa·s/l added at 5 Hz
  double compliance = 0.3;  // l/kPa
};

struct SpiroPhase {
  Quality quality = Quality::kA;
  double fvc = 4.5;   // l
  double fev1 = 3.6;  // l
};

struct FotTest {
  FotLoad load = FotLoad::kNormal;
  FotPhase pre;
  std::optional<FotPhase> post;
};

struct SpiroTest {
  SpiroPattern pattern = SpiroPattern::kNormal;
  SpiroPhase pre;
  std::optional<SpiroPhase> post;
};

struct VisitPlan {
  double age = 45;
  std::string sex = "M";
  int64_t height = 178;  // cm
  double weight = 80;    // kg
  std::string ethnicity = "CAUC";
  // The report language: "en", "de", "nl", "zh" as the front end sets it, or "en-gb", which
  // only the printer's own locale reaches.
  std::string language = "en";
  bool spiro_first = false;  // the order the two tests were recorded in
  std::optional<FotTest> fot;
  std::optional<SpiroTest> spiro;
};

// One line a person can read and type back into a case table.
std::string Describe(const VisitPlan& v);

// The visit of `seed`: the same seed gives the same visit on every build.
VisitPlan Generate(uint64_t seed);

// Simpler neighbours of a visit, each one change away, for shrinking a failure.
std::vector<VisitPlan> Simpler(const VisitPlan& v);

// The simulated items of the visit in the order they are posted, each under `visit_id`.
// A phase whose trials the simulator cannot make (no forced expiration fits) is the error.
Result<std::vector<devsim::Simulation>> Record(const VisitPlan& v, const std::string& visit_id);

}  // namespace pyra::property
