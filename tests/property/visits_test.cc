// Generated visits through the real visit handler, every output checked against what a
// pulmonologist expects of it (checker.h). A fixed sample runs in CI; the environment can ask
// for another: PYRA_PROPERTY_SEED (first seed), PYRA_PROPERTY_COUNT (visits),
// PYRA_PROPERTY_THREADS (visits side by side, 4), PYRA_PROPERTY_PDF=0 (skip reading page 1),
// PYRA_PROPERTY_SHRINK=0 (print failing visits as drawn). Each rule broken is printed once
// with its first visit, shrunk to the simplest visit that still breaks it, and counted. The
// service's log lines are dropped while the visits run, so that the findings can be read.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "property/checker.h"
#include "property/driver.h"
#include "property/generator.h"

namespace pyra::property {
namespace {

uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

bool readPdf() {
  // The stored visits on a memory file system when there is one: the disk's syncs are
  // no part of what is checked here.
  if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm")) {
    ::setenv("TMPDIR", "/dev/shm", 0);
  }
  return envNumber("PYRA_PROPERTY_PDF", 1) != 0;
}

// An object, not a leaked pointer: its scratch folder, a gigabyte of visits on a memory
// file system after a long run, goes with it at exit.
const Driver& driver() {
  static const Driver d(readPdf());
  return d;
}

// Standard output sent to /dev/null for the life of the object: the service logs every
// step of every visit there.
class QuietLog {
 public:
  QuietLog() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietLog() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

// The detail of the first violation of `kind` the visit shows, or nothing.
std::optional<std::string> breaks(const VisitPlan& v, const std::string& kind) {
  for (const Violation& x : Check(v, driver().Run(v))) {
    if (x.kind == kind) return x.detail;
  }
  return std::nullopt;
}

// The simplest neighbour that still breaks `kind`, one change at a time, with its detail;
// `budget` visits at most.
std::pair<VisitPlan, std::string> shrink(VisitPlan v, const std::string& kind, std::string detail,
                                         int& budget) {
  for (int round = 0; round < 12; ++round) {
    bool smaller = false;
    for (const VisitPlan& s : Simpler(v)) {
      if (budget-- <= 0) return {v, detail};
      if (auto d = breaks(s, kind)) {
        v = s;
        detail = *d;
        smaller = true;
        break;
      }
    }
    if (!smaller) break;
  }
  return {v, detail};
}

std::string describeViolations(const std::vector<Violation>& vs) {
  std::string s;
  for (const Violation& v : vs) s += fmt::format("\n  [{}] {}", v.kind, v.detail);
  return s;
}

// The grades the service gave, by test and phase ("-": measured, no grade).
void countGrades(const Outputs& o, std::map<std::string, std::map<std::string, int>>& out) {
  auto add = [&](const char* phase, bool measured, const std::optional<std::string>& g) {
    if (measured) ++out[phase][g ? *g : "-"];
  };
  if (o.fot && o.fot->Grading) {
    add("FOT PRE", o.fot->Metrics.Pre.has_value(), o.fot->Grading->Pre);
    add("FOT POST", o.fot->Metrics.Post.has_value(), o.fot->Grading->Post);
  }
  if (o.spiro && o.spiro->Grading) {
    const auto& g = *o.spiro->Grading;
    add("spirometry PRE FEV1", o.spiro->Metrics.Pre.has_value(),
        g.Pre ? g.Pre->Fev1 : std::nullopt);
    add("spirometry PRE FVC", o.spiro->Metrics.Pre.has_value(), g.Pre ? g.Pre->Fvc : std::nullopt);
    add("spirometry POST FEV1", o.spiro->Metrics.Post.has_value(),
        g.Post ? g.Post->Fev1 : std::nullopt);
    add("spirometry POST FVC", o.spiro->Metrics.Post.has_value(),
        g.Post ? g.Post->Fvc : std::nullopt);
  }
}

// Visits found breaking a rule once, each kept as a case so that it stays mended.
struct Case {
  const char* name;
  VisitPlan visit;
};

FotTest fot(FotLoad load, FotPhase pre, std::optional<FotPhase> post = std::nullopt) {
  return {load, pre, post};
}
SpiroTest spiro(SpiroPattern p, SpiroPhase pre, std::optional<SpiroPhase> post = std::nullopt) {
  return {p, pre, post};
}
VisitPlan patient(double age, const char* sex, int64_t height, double weight, const char* language,
                  std::optional<FotTest> f, std::optional<SpiroTest> s,
                  const char* ethnicity = "CAUC") {
  VisitPlan v;
  v.ethnicity = ethnicity;
  v.age = age;
  v.sex = sex;
  v.height = height;
  v.weight = weight;
  v.language = language;
  v.fot = f;
  v.spiro = s;
  return v;
}

VisitPlan spiroFirst(VisitPlan v) {
  v.spiro_first = true;
  return v;
}

const Case kCases[] = {
    // PRE spirometry graded A and obstructive; POST one short manoeuvre, graded F.
    {"POST with no severity parameter claims no reversibility",
     patient(60, "M", 175, 80, "de", std::nullopt,
             spiro(SpiroPattern::kObstructive, {Quality::kA, 3.60, 2.10},
                   SpiroPhase{Quality::kF, 3.60, 2.20}))},
    // FEV1 below its limit, FVC and ratio within theirs.
    {"preserved ratio is not within normal limits",
     patient(58, "M", 178, 85, "en", std::nullopt,
             spiro(SpiroPattern::kPreservedRatio, {Quality::kA, 3.75, 2.65}))},
    // BMI 128: the adult FOT equation far outside its population.
    {"no adult FOT reference at BMI 128",
     patient(40, "F", 140, 250, "de", fot(FotLoad::kNormal, {Quality::kA, 0.3, 0, 0.3}),
             std::nullopt)},
    {"weight 0 fails no request",
     patient(40, "M", 180, 0, "en", fot(FotLoad::kNormal, {Quality::kA, 0.3, 0, 0.3}),
             spiro(SpiroPattern::kNormal, {Quality::kA, 5.2, 4.2}))},
    {"a leak is never reliable",
     patient(35, "F", 168, 60, "de", fot(FotLoad::kLeak, {Quality::kA, 0.04, 0, 0.3}),
             std::nullopt)},
    // The quick answer's head and the text report's POST headings join Chinese words.
    {"Chinese texts without blanks between Chinese words",
     patient(50, "M", 172, 75, "zh",
             fot(FotLoad::kPeripheral, {Quality::kA, 0.3, 0.4, 0.12},
                 FotPhase{Quality::kA, 0.2, 0.2, 0.15}),
             std::nullopt)},
    // PRE manoeuvres cut short (graded F), POST graded A and obstructive.
    {"a usable POST spirometry is read",
     patient(44, "M", 162, 65, "en", std::nullopt,
             spiro(SpiroPattern::kObstructive, {Quality::kU, 3.75, 1.93},
                   SpiroPhase{Quality::kA, 3.94, 1.91}))},
    // The walk ends in the FOT POST branch; the normal spirometry beside it is not read.
    {"spirometry beside a FOT POST is read",
     patient(52, "F", 173, 66, "de",
             fot(FotLoad::kNegativeReactance, {Quality::kA, 0.247, 0, 0.091},
                 FotPhase{Quality::kA, 0.126, 0, 0.127}),
             spiro(SpiroPattern::kNormal, {Quality::kA, 3.26, 2.6}))},
    // X5 recovers by more than half (positive), FEV1 falls by 7 % (negative).
    {"BD statement names its test when the tests differ",
     patient(45, "M", 160, 63, "en",
             fot(FotLoad::kNegativeReactance, {Quality::kA, 0.318, 0, 0.063},
                 FotPhase{Quality::kA, 0.146, 0, 0.093}),
             spiro(SpiroPattern::kMixed, {Quality::kA, 2.08, 1.11},
                   SpiroPhase{Quality::kA, 2.12, 1.03}))},
    // R20 above its limit, R5 within its z-score limit: a central obstruction of grade 0.
    {"central obstruction beside severity normal",
     patient(27, "F", 154, 74, "en", fot(FotLoad::kHighResistance, {Quality::kA, 0.726, 0, 0.231}),
             std::nullopt)},
    // A four-year-old of 210 cm: spirometry values without reference values.
    {"text report without empty blocks",
     patient(4, "M", 210, 117, "en", std::nullopt,
             spiro(SpiroPattern::kNormal, {Quality::kA, 7.63, 6.59}))},
    // POST spirometry graded D by design, F by the service: the page's reversibility label.
    {"no reversibility label from a failed POST",
     patient(25, "M", 169, 65, "en", fot(FotLoad::kPeripheral, {Quality::kB, 0.247, 0.443, 0.136}),
             spiro(SpiroPattern::kRestrictive, {Quality::kC, 2.49, 2.05},
                   SpiroPhase{Quality::kD, 2.74, 2.63}))},
    {"German ethnicity word unbroken",
     patient(74, "M", 175, 68, "de", std::nullopt,
             spiro(SpiroPattern::kMixed, {Quality::kA, 2.8, 1.36}), "AFR_AM")},
    // Spirometry on the page (no references above 90 years), FOT normal.
    {"no spirometry recommended beside a spirometry",
     patient(99, "F", 180, 92, "en", fot(FotLoad::kNormal, {Quality::kA, 0.288, 0, 0.388}),
             spiro(SpiroPattern::kNormal, {Quality::kA, 2.6, 1.7}))},
    // R5 up by 160 % after the bronchodilator: a change of -160 %.
    {"a change below -100 % keeps its sign",
     patient(50, "M", 178, 80, "en",
             fot(FotLoad::kHighResistance, {Quality::kA, 0.35, 0, 0.3},
                 FotPhase{Quality::kA, 0.91, 0, 0.2}),
             std::nullopt)},
    // BMI 144: "No usable data" with a quality score of A and no reason.
    {"no usable data says why",
     patient(91, "M", 186, 500, "en",
             fot(FotLoad::kNegativeReactance, {Quality::kA, 0.216, 0, 0.109}), std::nullopt)},
    // PRE trials not processable, POST graded A: the walk never leaves the routing states.
    {"a POST beside a failed PRE is named as not read",
     patient(26.4, "F", 157, 65, "de",
             fot(FotLoad::kNegativeReactance, {Quality::kF, 0.38, 0, 0.055},
                 FotPhase{Quality::kA, 1.117, 0, 0.032}),
             std::nullopt)},
    // The same with a POST graded U: the low-quality band comes with the section.
    {"quality band beside a POST read alone",
     patient(16.7, "M", 187, 67, "de",
             fot(FotLoad::kNormal, {Quality::kF, 0.248, 0, 0.4},
                 FotPhase{Quality::kU, 0.128, 0, 0.557}),
             std::nullopt)},
    // A leak ends the walk; only the spirometry, shown for reference, has a response.
    {"no response from a test shown for reference",
     patient(
         33.1, "M", 177, 95, "nl",
         fot(FotLoad::kLeak, {Quality::kA, 0.03, 0, 0.284}, FotPhase{Quality::kD, 0.02, 0, 0.278}),
         spiro(SpiroPattern::kObstructive, {Quality::kA, 4.73, 2.93},
               SpiroPhase{Quality::kA, 4.74, 3.57}))},
    // Spirometry first, then a FOT of which no trial was recorded: the quick answer is the
    // FOT's "No usable data", the quality score the spirometry's "A".
    {"no usable data about the test measured last",
     spiroFirst(patient(14.4, "M", 173, 73, "de",
                        fot(FotLoad::kPeripheral, {Quality::kF, 0.352, 0.42, 0.131}),
                        spiro(SpiroPattern::kNormal, {Quality::kA, 4.18, 3.51})))},
    // AX falls by 135 % on a Chinese page of an 18-year-old, which leaves the AX row out.
    {"a change of a row the page leaves out",
     patient(18, "F", 163, 85, "zh",
             fot(FotLoad::kLeak, {Quality::kC, 0.022, 0, 0.289},
                 FotPhase{Quality::kB, 0.025, 0, 0.174}),
             std::nullopt)},
    // Predicted FVC 10.6 L at 250 cm and 14 years.
    {"no spirometry reference at 250 cm",
     patient(14.1, "M", 250, 92, "en", std::nullopt,
             spiro(SpiroPattern::kMixed, {Quality::kA, 5.37, 2.19}))},
    // The walk passes through the FOT's bronchodilator branch and reads the spirometry for a
    // restriction only, beside an FEV1/FVC z-score of -5.
    {"an obstructive ratio past the FOT branch is named",
     spiroFirst(patient(13.3, "M", 148, 66, "nl",
                        fot(FotLoad::kPeripheral, {Quality::kA, 0.317, 0.421, 0.084},
                            FotPhase{Quality::kU, 0.292, 0.388, 0.087}),
                        spiro(SpiroPattern::kObstructive, {Quality::kC, 2.44, 1.28},
                              SpiroPhase{Quality::kC, 2.51, 1.26}),
                        "NE_ASIA"))},
};

void PrintTo(const Case& c, std::ostream* os) { *os << Describe(c.visit); }

class GeneratedVisits : public ::testing::TestWithParam<Case> {};

TEST_P(GeneratedVisits, FixedCaseReadsSoundly) {
  const Case& c = GetParam();
  std::vector<Violation> violations;
  {
    QuietLog quiet;
    violations = Check(c.visit, driver().Run(c.visit));
  }
  EXPECT_TRUE(violations.empty()) << Describe(c.visit) << describeViolations(violations);
}

INSTANTIATE_TEST_SUITE_P(Cases, GeneratedVisits, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) {
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return n;
                         });

// Faults the sample still finds and that are not mended yet, by seed and rule:
// the sample and the script leave them out of their verdict, so that a new fault stands out.
// Each is open work, not an accepted reading. None is open now.
bool knownOpen(uint64_t seed, const std::string& rule) {
  static const std::set<std::pair<uint64_t, std::string>> open = {};
  return open.count({seed, rule}) != 0;
}

TEST(GeneratedVisitsSample, EveryOutputAgrees) {
  const uint64_t first = envNumber("PYRA_PROPERTY_SEED", 20261217);
  const uint64_t count = envNumber("PYRA_PROPERTY_COUNT", 250);
  const unsigned threads = static_cast<unsigned>(envNumber("PYRA_PROPERTY_THREADS", 4));
  const bool shrinking = envNumber("PYRA_PROPERTY_SHRINK", 1) != 0;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::string> failures;
  std::optional<QuietLog> quiet(std::in_place);
  driver();

  struct Kind {
    uint64_t visits = 0;
    std::map<uint64_t, std::string> first;  // the three lowest seeds and their details
  };
  std::mutex mutex;
  std::map<std::string, Kind> kinds;
  uint64_t violating = 0, total = 0;
  std::map<std::string, std::map<std::string, int>> grades;
  std::atomic<uint64_t> next{0};
  auto work = [&] {
    for (uint64_t i; (i = next++) < count;) {
      const uint64_t seed = first + i;
      const VisitPlan v = Generate(seed);
      const Outputs o = driver().Run(v);
      auto found = Check(v, o);
      std::erase_if(found, [&](const Violation& x) { return knownOpen(seed, x.kind); });
      std::lock_guard<std::mutex> hold(mutex);
      countGrades(o, grades);
      if (!found.empty()) ++violating;
      total += found.size();
      std::set<std::string> seen;
      for (const Violation& x : found) {
        if (!seen.insert(x.kind).second) continue;
        Kind& k = kinds[x.kind];
        ++k.visits;
        k.first.emplace(seed, x.detail);
        if (k.first.size() > 3) k.first.erase(std::prev(k.first.end()));
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(1u, threads); ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Shrinking runs visits one at a time: a few per rule broken, so a run stays short.
  int shrink_budget = 200;
  for (const auto& [name, k] : kinds) {
    std::string f = fmt::format("[{}] in {} visits", name, k.visits);
    bool shrunk = false;
    for (const auto& [seed, detail] : k.first) {
      const VisitPlan v = Generate(seed);
      f += fmt::format("\n  seed {}: {}\n    {}", seed, Describe(v), detail);
      if (shrinking && !shrunk) {
        const auto [small, why] = shrink(v, name, detail, shrink_budget);
        f += fmt::format("\n    shrunk: {}\n      {}", Describe(small), why);
        shrunk = true;
      }
    }
    failures.push_back(f);
  }
  quiet.reset();
  for (const std::string& f : failures) ADD_FAILURE() << f;
  std::printf(
      "generated visits: seeds %llu..%llu, visits %llu, violating %llu, violations %llu, "
      "rules broken %zu, %.1f s\n",
      static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
      static_cast<unsigned long long>(count), static_cast<unsigned long long>(violating),
      static_cast<unsigned long long>(total), kinds.size(), seconds);
  // What the sample covered, as the service graded it.
  for (const auto& [phase, letters] : grades) {
    std::string line;
    for (const auto& [letter, n] : letters) line += fmt::format(" {}:{}", letter, n);
    std::printf("  grades %s:%s\n", phase.c_str(), line.c_str());
  }
}

// With PYRA_PROPERTY_ONE=<seed> (or PYRA_PROPERTY_CASE=<n>, a case of the table from 1):
// every output of that one visit, for a person to read; PYRA_PROPERTY_PDF_FILE=<file> keeps
// its PDF there.
TEST(GeneratedVisitsSample, ShowOne) {
  const uint64_t seed = envNumber("PYRA_PROPERTY_ONE", 0);
  const uint64_t fixed = envNumber("PYRA_PROPERTY_CASE", 0);  // from 1
  if (seed == 0 && (fixed == 0 || fixed > std::size(kCases))) {
    GTEST_SKIP() << "neither PYRA_PROPERTY_ONE nor PYRA_PROPERTY_CASE names a visit";
  }
  const VisitPlan v = seed != 0 ? Generate(seed) : kCases[fixed - 1].visit;
  Outputs o;
  std::vector<Violation> found;
  {
    QuietLog quiet;
    o = driver().Run(v);
    found = Check(v, o);
  }
  if (const char* file = std::getenv("PYRA_PROPERTY_PDF_FILE"); file != nullptr && *file) {
    std::ofstream(file, std::ios::binary) << o.pdf;
  }
  std::string page;
  for (const auto& w : o.page) page += w.text + " ";
  std::printf(
      "%s\n--- interpretation\n%s\n--- quick\n%s\n--- quality score\n%s\n--- text\n%s\n"
      "--- page 1\n%s\n--- violations%s\n",
      Describe(v).c_str(), o.interpretation.c_str(), o.quick.c_str(), o.quality_score.c_str(),
      o.text.c_str(), page.c_str(), describeViolations(found).c_str());
}

}  // namespace
}  // namespace pyra::property
