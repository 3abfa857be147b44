/*
 * Draws visits from a seed, offers simpler variants of them and records them as simulated items.
 * Generate settles the patient first, because drawFot and drawSpiro scale their values to height,
 * age and sex; Record then turns each phase into trials whose number, spread or length carries the
 * planned quality. One engine feeds the draws in sequence, so adding, removing or moving a draw
 * changes what the same seed gives from that point on.
 */
#include "property/generator.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "base/time.h"

namespace pyra::property {

namespace {

// Uniform draws of our own: the standard distributions differ between libraries, the raw
// engine does not.
class Draw {
 public:
  explicit Draw(uint64_t seed) : engine_(seed) {}
  // The top 53 bits fill a double's mantissa exactly: 0 is possible, 1 is not.
  double Unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double Between(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  bool Chance(double p) { return Unit() < p; }
  // An entry listed twice is twice as likely. The result refers into the list, so a value picked
  // from a temporary list has to be copied in the same statement.
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    // The list must not be empty, or size() - 1 wraps round. With six entries a draw of 0.5 gives
    // index 3.
    return v[std::min(v.size() - 1, static_cast<size_t>(Unit() * static_cast<double>(v.size())))];
  }

 private:
  std::mt19937_64 engine_;
};

// Drawn values are rounded before they are stored, so that the short numbers Describe prints are
// the ones simulated.
double round2(double v) { return std::round(v * 100) / 100; }
double round3(double v) { return std::round(v * 1000) / 1000; }

Quality drawQuality(Draw& d) {
  // Mostly good trials, as clinics record them, but every grade often enough.
  static const std::vector<Quality> kAll = {Quality::kA, Quality::kA, Quality::kA,
                                            Quality::kB, Quality::kC, Quality::kD,
                                            Quality::kE, Quality::kU, Quality::kF};
  return d.Pick(kAll);
}

// A crude predicted FVC from sex, age and height, only to place the simulated lungs near
// the patient's size; the service's own reference values judge them.
double sizeFvc(const VisitPlan& v) {
  const double h = static_cast<double>(v.height);
  double fvc;
  if (v.age < 18) {
    // Grows with the cube of height: 4.6 l at 176 cm, about 2.3 l at 140 cm.
    fvc = 4.6 * std::pow(h / 176, 3);
  } else if (v.sex == "M") {
    fvc = 0.0576 * h - 0.0269 * v.age - 4.34;
  } else {
    fvc = 0.0443 * h - 0.026 * v.age - 2.89;
  }
  // Only for girls: the adult formulas above already differ by sex.
  if (v.sex == "F" && v.age < 18) fvc *= 0.92;
  // The linear formulas leave the possible range at odd sizes: a woman of 99 years and 95 cm comes
  // out at -1.26 l and gets 0.7.
  return std::clamp(fvc, 0.7, 9.0);
}

// Flat for children, then falling with age: 0.82 at 25 years, about 0.66 at 99.
double sizeRatio(const VisitPlan& v) { return v.age < 18 ? 0.87 : 0.82 - 0.0022 * (v.age - 25); }

FotTest drawFot(Draw& d, const VisitPlan& v, bool post) {
  const double h = std::max<double>(static_cast<double>(v.height), 90);
  // Small patients get a higher resistance and a lower compliance: both are 0.3 at 170 cm, but
  // about 0.60 and 0.11 at 120 cm.
  const double r_base = 0.3 * std::pow(170 / h, 2);
  const double c_base = 0.3 * std::pow(h / 170, 3);
  FotTest t;
  t.load = d.Pick(std::vector<FotLoad>{FotLoad::kNormal, FotLoad::kNormal, FotLoad::kHighResistance,
                                       FotLoad::kPeripheral, FotLoad::kNegativeReactance,
                                       FotLoad::kLeak});
  FotPhase& p = t.pre;
  p.quality = drawQuality(d);
  // Near-normal values are drawn for every load; the switch then replaces only what the load
  // changes, so a high resistance keeps an ordinary compliance.
  p.resistance = r_base * d.Between(0.75, 1.25);
  p.compliance = c_base * d.Between(0.8, 1.3);
  switch (t.load) {
    case FotLoad::kNormal: break;
    case FotLoad::kHighResistance: p.resistance = r_base * d.Between(1.6, 3.5); break;
    case FotLoad::kPeripheral:
      // The frequency-independent part stays near normal; the load shows at 5 Hz and in the
      // stiffer compliance.
      p.peripheral = r_base * d.Between(0.3, 1.5);
      p.compliance = c_base * d.Between(0.3, 0.7);
      break;
    case FotLoad::kNegativeReactance: p.compliance = c_base * d.Between(0.06, 0.35); break;
    case FotLoad::kLeak:
      // An absolute range, not a multiple of r_base: even at 250 cm the other loads start at about
      // 0.104, well above a leak.
      p.resistance = d.Between(0.015, 0.048);
      // Some leaks also lose the reactance: the mouthpiece open to the room.
      if (d.Chance(0.4)) p.compliance = d.Between(3, 8);
      break;
  }
  // Rounded before the POST values are derived, so that those are multiples of the PRE values as
  // printed.
  p.resistance = round3(p.resistance);
  p.peripheral = round3(p.peripheral);
  p.compliance = round3(p.compliance);
  if (post) {
    FotPhase q = p;
    q.quality = drawQuality(d);
    // Responders, non-responders and the odd patient who gets worse.
    double f = d.Pick(
        std::vector<double>{d.Between(0.4, 0.7), d.Between(0.85, 1.05), d.Between(1.15, 1.45)});
    // Now and then a paradoxical response: the resistance more than doubled.
    if (d.Chance(0.08)) f = d.Between(2.1, 3.0);
    // A leak has its own factor, as its resistance is not the patient's airways; the extra draw is
    // made for leaks only.
    q.resistance = round3(p.resistance * (t.load == FotLoad::kLeak ? d.Between(0.4, 1.2) : f));
    q.peripheral = round3(p.peripheral * f);
    // Compliance moves against resistance, but less: f = 0.5 raises it by 1.41. A leak's 8 with f
    // = 0.4 would give 12.6 and is held at 10.
    q.compliance = round3(std::min(10.0, p.compliance / std::sqrt(f)));
    t.post = q;
  }
  return t;
}

SpiroTest drawSpiro(Draw& d, const VisitPlan& v, bool post) {
  const double fvc_pred = sizeFvc(v);
  const double ratio_pred = std::min(0.92, sizeRatio(v));
  SpiroTest t;
  t.pattern = d.Pick(std::vector<SpiroPattern>{
      SpiroPattern::kNormal, SpiroPattern::kNormal, SpiroPattern::kObstructive,
      SpiroPattern::kRestrictive, SpiroPattern::kMixed, SpiroPattern::kPreservedRatio});
  double fvc = 0, ratio = 0;
  switch (t.pattern) {
    case SpiroPattern::kNormal:
      fvc = fvc_pred * d.Between(0.85, 1.15);
      ratio = ratio_pred * d.Between(0.93, 1.06);
      break;
    case SpiroPattern::kObstructive:
      fvc = fvc_pred * d.Between(0.8, 1.05);
      // An absolute ratio, unlike the other patterns that start from ratio_pred, so it is low at
      // any age.
      ratio = d.Between(0.32, 0.66);
      break;
    case SpiroPattern::kRestrictive:
      fvc = fvc_pred * d.Between(0.45, 0.75);
      ratio = ratio_pred * d.Between(1.0, 1.1);
      break;
    case SpiroPattern::kMixed:
      fvc = fvc_pred * d.Between(0.45, 0.75);
      ratio = d.Between(0.38, 0.65);
      break;
    case SpiroPattern::kPreservedRatio:
      // Volume and ratio are each a little low, which together bring FEV1 down to between 0.64 and
      // 0.87 of its predicted size.
      fvc = fvc_pred * d.Between(0.8, 0.95);
      ratio = ratio_pred * d.Between(0.8, 0.92);
      break;
  }
  ratio = std::min(ratio, 0.96);
  t.pre.quality = drawQuality(d);
  t.pre.fvc = round2(fvc);
  t.pre.fev1 = round2(fvc * ratio);
  if (post) {
    SpiroPhase q;
    q.quality = drawQuality(d);
    // Braces evaluate their entries in written order, so the three draws come out the same on
    // every compiler; as plain function arguments their order would be open.
    const double up = d.Pick(
        std::vector<double>{d.Between(1.0, 1.06), d.Between(1.12, 1.3), d.Between(0.9, 1.0)});
    q.fev1 = round2(t.pre.fev1 * up);
    // Needs the new FEV1 first: FVC is raised where FEV1 would pass 96 % of it. With FEV1 2.62 and
    // a drawn FVC of 2.49 it becomes 2.73.
    q.fvc = round2(std::max(q.fev1 / 0.96, t.pre.fvc * d.Between(0.97, 1.14)));
    t.post = q;
  }
  return t;
}

// Prints the values in the order of FotPhase's fields, so they can be copied into a braced
// initialiser.
std::string fotPhase(const FotPhase& p) {
  return fmt::format("{} R {} Rp {} C {}", Name(p.quality), p.resistance, p.peripheral,
                     p.compliance);
}
std::string spiroPhase(const SpiroPhase& p) {
  return fmt::format("{} FVC {} FEV1 {}", Name(p.quality), p.fvc, p.fev1);
}

// The trials of one FOT phase: resistances spread so that the R5 COV lands in the grade's
// band (limit L of 0.10 above 17 years, 0.15 up to 17).
std::vector<devsim::FotPatientOptions> fotTrials(const FotPhase& p, double age, bool post) {
  // With the sample standard deviation, three trials at 1 - k, 1 and 1 + k have a COV of k: grade
  // C at limit 0.10 gives 12.5 %, D 17.5 %, E 22.5 %. The two trials of B give 0.4 * 0.10 * √2,
  // about 5.7 %.
  const double limit = age > 17 ? 0.10 : 0.15;
  std::vector<double> spread;
  switch (p.quality) {
    case Quality::kA: spread = {1.0, 1.02, 0.98}; break;
    case Quality::kB: spread = {1.0 + 0.4 * limit, 1.0 - 0.4 * limit}; break;
    case Quality::kC: spread = {1 - 1.25 * limit, 1.0, 1 + 1.25 * limit}; break;
    case Quality::kD: spread = {1 - 1.75 * limit, 1.0, 1 + 1.75 * limit}; break;
    case Quality::kE: spread = {1 - 2.25 * limit, 1.0, 1 + 2.25 * limit}; break;
    // A single trial has no repeatability to grade.
    case Quality::kU: spread = {1.0}; break;
    // The trials agree as closely as for A; the failure comes from the compliance set below.
    case Quality::kF: spread = {1.0, 1.01, 0.99}; break;
  }
  std::vector<devsim::FotPatientOptions> out;
  for (double s : spread) {
    devsim::FotPatientOptions o;
    // Both parts take the same factor, so their sum at 5 Hz varies by exactly the spread.
    o.Airway.Resistance = p.resistance * s;
    o.Airway.PeripheralResistance = p.peripheral * s;
    // By the series formula 2πfI - 1/(2πfC) at 5 Hz, this inertance and the failed trial's
    // compliance of 2.5 nearly cancel: 0.0157 - 0.0127.
    o.Airway.Inertance = 0.0005;
    // Failed: the reactance at 5 Hz gone (X5 about 0), as with the cheeks not held.
    o.Airway.Compliance = p.quality == Quality::kF ? 2.5 : p.compliance;
    o.Post = post;
    out.push_back(o);
  }
  return out;
}

// The manoeuvres of one spirometry phase: the best values as given, the others lower by the
// spread the grade allows (150, 200 and 250 mL above 6 years), or cut short.
std::vector<devsim::SpiroPatientOptions> spiroTrials(const SpiroPhase& p, bool post) {
  // Litres below the best manoeuvre. The second one decides: 0.18 lies between the limits of 0.15
  // and 0.20, 0.23 between 0.20 and 0.25, and 0.45 beyond them. A and B differ by the number of
  // manoeuvres.
  std::vector<double> less;
  double seconds = 8;
  switch (p.quality) {
    case Quality::kA: less = {0, 0.04, 0.09}; break;
    case Quality::kB: less = {0, 0.09}; break;
    case Quality::kC: less = {0, 0.18, 0.19}; break;
    case Quality::kD: less = {0, 0.23}; break;
    case Quality::kE: less = {0, 0.45}; break;
    case Quality::kU:
      less = {0, 0.05, 0.1};
      seconds = 4.5;
      break;
    case Quality::kF:
      less = {0};
      seconds = 2;
      break;
  }
  std::vector<devsim::SpiroPatientOptions> out;
  for (double l : less) {
    devsim::SpiroPatientOptions o;
    o.Fvc = std::max(0.3, p.fvc - l);
    // FEV1 gives way in proportion, which keeps the ratio: 4.5 and 3.6 less 0.23 become 4.27 and
    // 3.416, still 0.8. FVC must not be zero here.
    o.Fev1 = std::max(0.2, p.fev1 - l * p.fev1 / p.fvc);
    // Only a starting value; Record raises it when the simulator finds no fitting decay.
    o.Pef = std::max(2.0, *o.Fev1 * 2.4);
    o.DeviceResistance = 0.03;
    o.ExpirationSeconds = seconds;
    o.RoomAirInspiration = true;
    o.TidalVolume = std::min(0.5, 0.4 * o.Fvc);
    o.Post = post;
    out.push_back(o);
  }
  return out;
}

}  // namespace

const char* Name(FotLoad l) {
  switch (l) {
    case FotLoad::kNormal: return "normal";
    case FotLoad::kHighResistance: return "high-resistance";
    case FotLoad::kPeripheral: return "peripheral";
    case FotLoad::kNegativeReactance: return "negative-reactance";
    case FotLoad::kLeak: return "leak";
  }
  return "?";
}

const char* Name(SpiroPattern p) {
  switch (p) {
    case SpiroPattern::kNormal: return "normal";
    case SpiroPattern::kObstructive: return "obstructive";
    case SpiroPattern::kRestrictive: return "restrictive";
    case SpiroPattern::kMixed: return "mixed";
    case SpiroPattern::kPreservedRatio: return "preserved-ratio";
  }
  return "?";
}

// The letters have to stay in the order of the Quality enumerators, which index them.
const char* Name(Quality q) {
  static const char* kNames[] = {"A", "B", "C", "D", "E", "U", "F"};
  return kNames[static_cast<int>(q)];
}

std::string Describe(const VisitPlan& v) {
  std::string s = fmt::format("{} {:g} y, {} cm, {:g} kg, {}, {}", v.sex, v.age, v.height, v.weight,
                              v.ethnicity, v.language);
  auto fot = [&] {
    if (!v.fot) return;
    s += fmt::format("; FOT {} PRE {}", Name(v.fot->load), fotPhase(v.fot->pre));
    if (v.fot->post) s += " POST " + fotPhase(*v.fot->post);
  };
  auto spiro = [&] {
    if (!v.spiro) return;
    s += fmt::format("; spirometry {} PRE {}", Name(v.spiro->pattern), spiroPhase(v.spiro->pre));
    if (v.spiro->post) s += " POST " + spiroPhase(*v.spiro->post);
  };
  // The order of the two parts is the only sign of spiro_first in the line.
  if (v.spiro_first) {
    spiro();
    fot();
  } else {
    fot();
    spiro();
  }
  return s;
}

VisitPlan Generate(uint64_t seed) {
  // Multiplying by an odd number modulo 2^64 is one-to-one, so different seeds never start the
  // engine alike, while neighbouring seeds start it far apart.
  Draw d(seed * 0x9e3779b97f4a7c15ULL + 1);
  VisitPlan v;
  v.sex = d.Chance(0.5) ? "M" : "F";
  const double band = d.Unit();
  // 6 % of visits take an age on or near a limit, such as 17, the last year with the wider FOT
  // limit, or 18, where the adult formulas begin; 22 % are children up to 14, 10 % are 14 to 18,
  // the rest adults.
  if (band < 0.06) {
    v.age = d.Pick(std::vector<double>{4, 6, 6.5, 13.9, 14, 17, 18, 99});
  } else if (band < 0.28) {
    v.age = std::round(d.Between(4, 14) * 10) / 10;
  } else if (band < 0.38) {
    v.age = std::round(d.Between(14, 18) * 10) / 10;
  } else {
    v.age = std::round(d.Between(18, 99.9) * 10) / 10;
    // Draws above 99 gather on 99 instead of being drawn again.
    v.age = std::min(v.age, 99.0);
  }
  double h;
  if (v.age < 18) {
    // Centred on 100 cm at 4 years and 162 cm at 14.
    h = 100 + 6.2 * (v.age - 4) + d.Between(-10, 10);
  } else {
    h = (v.sex == "M" ? 176 : 163) + d.Between(-18, 18);
  }
  if (d.Chance(0.03)) h = d.Pick(std::vector<double>{95, 120, 210, 250});
  v.height = static_cast<int64_t>(std::round(std::clamp(h, 90.0, 250.0)));
  const double m = static_cast<double>(v.height) / 100;
  const double extreme = d.Unit();
  // One draw shares out the weights: 4 % zero, 2 % at 500 kg, 10 % with a BMI of 40 to 130, the
  // rest ordinary. The height in metres is the rounded one the patient will carry.
  if (extreme < 0.04) {
    v.weight = 0;
  } else if (extreme < 0.06) {
    v.weight = 500;
  } else if (extreme < 0.16) {
    // A BMI of 130 at 250 cm would be 812 kg, hence the cap.
    v.weight = std::min(500.0, std::round(d.Between(40, 130) * m * m));
  } else {
    v.weight = std::round(d.Between(v.age < 18 ? 14 : 18, 34) * m * m);
  }
  v.ethnicity = d.Chance(0.75)
                    ? "CAUC"
                    : d.Pick(std::vector<std::string>{"AFR_AM", "NE_ASIA", "SE_ASIA", "OTHER"});
  v.language = d.Pick(std::vector<std::string>{"en", "de", "nl", "zh", "en-gb"});
  const double kinds = d.Unit();
  // The two ranges overlap, so at least one test is always there: below 0.35 a FOT alone, from
  // 0.35 to 0.7 both, above that a spirometry alone.
  const bool fot = kinds < 0.7;
  const bool spiro = kinds >= 0.35;
  if (fot) v.fot = drawFot(d, v, d.Chance(0.55));
  if (spiro) v.spiro = drawSpiro(d, v, d.Chance(0.55));
  // Drawn only when both tests exist; as the last draw it shifts no other.
  v.spiro_first = fot && spiro && d.Chance(0.3);
  return v;
}

// The larger cuts come first, since shrinking takes the first neighbour that still fails and
// starts again from it. Each change leads towards a fixed end (grade A, "en", "CAUC", a whole
// age), so repeated shrinking cannot go in circles.
std::vector<VisitPlan> Simpler(const VisitPlan& v) {
  std::vector<VisitPlan> out;
  auto with = [&](auto change) {
    VisitPlan s = v;
    change(s);
    out.push_back(std::move(s));
  };
  if (v.fot && v.spiro) {
    with([](VisitPlan& s) { s.fot.reset(); });
    with([](VisitPlan& s) { s.spiro.reset(); });
  }
  if (v.spiro_first) with([](VisitPlan& s) { s.spiro_first = false; });
  if (v.fot && v.fot->post) with([](VisitPlan& s) { s.fot->post.reset(); });
  if (v.spiro && v.spiro->post) with([](VisitPlan& s) { s.spiro->post.reset(); });
  if (v.fot && v.fot->pre.quality != Quality::kA) {
    with([](VisitPlan& s) { s.fot->pre.quality = Quality::kA; });
  }
  if (v.fot && v.fot->post && v.fot->post->quality != Quality::kA) {
    with([](VisitPlan& s) { s.fot->post->quality = Quality::kA; });
  }
  if (v.spiro && v.spiro->pre.quality != Quality::kA) {
    with([](VisitPlan& s) { s.spiro->pre.quality = Quality::kA; });
  }
  if (v.spiro && v.spiro->post && v.spiro->post->quality != Quality::kA) {
    with([](VisitPlan& s) { s.spiro->post->quality = Quality::kA; });
  }
  if (v.language != "en") with([](VisitPlan& s) { s.language = "en"; });
  if (v.ethnicity != "CAUC") with([](VisitPlan& s) { s.ethnicity = "CAUC"; });
  // Rounding may cross an age limit, as 17.6 becomes 18; the caller runs each neighbour again
  // before it accepts it.
  if (v.age != std::round(v.age)) with([](VisitPlan& s) { s.age = std::round(s.age); });
  return out;
}

Result<std::vector<devsim::Simulation>> Record(const VisitPlan& v, const std::string& visit_id) {
  std::vector<devsim::Simulation> items;
  // A fixed start, so that the recording times do not depend on when the test runs.
  auto start = ParseRfc3339("2026-03-02T09:00:00+01:00");
  if (!start.ok()) return start.error();
  uint32_t seed = 1;
  // Each call advances the seed, which also sets the time: the first item is at 09:01:30, the
  // second at 09:03:00. A repeated attempt takes a new seed too, so times keep rising but may skip
  // steps.
  auto common = [&] {
    devsim::Common c;
    c.VisitId = visit_id;
    // Items carry plain "en" for en-gb; the driver gives the printer the British locale itself.
    c.Locale = v.language == "en-gb" ? "en" : v.language;
    c.Seed = seed;
    c.Now = *start;
    c.Now.seconds += 90 * seed;
    ++seed;
    c.Patient.Age = v.age;
    c.Patient.AgeDisplay = static_cast<int64_t>(std::floor(v.age));
    c.Patient.Gender = v.sex;
    c.Patient.Height = {"CM", v.height};
    c.Patient.Weight = {"KG", v.weight};
    c.Patient.Ethnicity = {v.ethnicity, v.ethnicity};
    return c;
  };
  auto fot = [&](const FotPhase& p, bool post) -> Status {
    for (const auto& o : fotTrials(p, v.age, post)) {
      auto sim = devsim::SimulateFotPatient(common(), o);
      if (!sim.ok()) return sim.error();
      items.push_back(std::move(*sim));
    }
    return Status();
  };
  auto spiro = [&](const SpiroPhase& p, bool post) -> Status {
    // A copy, because the attempts below change the peak flow and may drop the FEV1.
    for (auto o : spiroTrials(p, post)) {
      // A peak flow the chosen volumes fit under: raise it until the decay fits, up to what
      // a forced expiration reaches; a manoeuvre cut short may then lose its chosen FEV1.
      Result<devsim::Simulation> sim = Error("no manoeuvre");
      const double pef = o.Pef;
      for (int tries = 0; tries < 16; ++tries) {
        // Eight attempts keep the FEV1, eight more go without it from the first peak flow again.
        // From 4.8 the flow climbs by a fifth each time and reaches the cap of 16 on the eighth.
        if (tries == 8) {
          o.Fev1.reset();
          o.Pef = pef;
        }
        sim = devsim::SimulateSpiroPatient(common(), o);
        if (sim.ok()) break;
        o.Pef = std::min(o.Pef * 1.2, 16.0);
      }
      if (!sim.ok()) return sim.error();
      items.push_back(std::move(*sim));
    }
    return Status();
  };
  struct Step {
    bool is_fot;
    bool post;
  };
  std::vector<Step> order;
  const bool f = v.fot.has_value(), s = v.spiro.has_value();
  // Both PRE phases come before either POST, whichever test leads, as the two tests share one
  // bronchodilator.
  if (v.spiro_first) {
    if (s) order.push_back({false, false});
    if (f) order.push_back({true, false});
    if (s && v.spiro->post) order.push_back({false, true});
    if (f && v.fot->post) order.push_back({true, true});
  } else {
    if (f) order.push_back({true, false});
    if (s) order.push_back({false, false});
    if (f && v.fot->post) order.push_back({true, true});
    if (s && v.spiro->post) order.push_back({false, true});
  }
  for (const Step& step : order) {
    // A POST step is listed only when its phase exists, which these dereferences rely on.
    Status st = step.is_fot ? fot(step.post ? *v.fot->post : v.fot->pre, step.post)
                            : spiro(step.post ? *v.spiro->post : v.spiro->pre, step.post);
    // One phase that cannot be made fails the whole visit; the items already recorded are dropped.
    if (!st.ok()) return st.error();
  }
  return items;
}

}  // namespace pyra::property
