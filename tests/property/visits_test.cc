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

const Driver& driver() {
  static const Driver* d = [] {
    // The stored visits on a memory file system when there is one: the disk's syncs are
    // no part of what is checked here.
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm")) {
      ::setenv("TMPDIR", "/dev/shm", 0);
    }
    return new Driver(envNumber("PYRA_PROPERTY_PDF", 1) != 0);
  }();
  return *d;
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

bool breaks(const VisitSpec& v, const std::string& kind) {
  for (const Violation& x : Check(v, driver().Run(v))) {
    if (x.kind == kind) return true;
  }
  return false;
}

// The simplest neighbour that still breaks `kind`, one change at a time.
VisitSpec shrink(VisitSpec v, const std::string& kind) {
  for (int round = 0; round < 12; ++round) {
    bool smaller = false;
    for (const VisitSpec& s : Simpler(v)) {
      if (breaks(s, kind)) {
        v = s;
        smaller = true;
        break;
      }
    }
    if (!smaller) break;
  }
  return v;
}

std::string describeViolations(const std::vector<Violation>& vs) {
  std::string s;
  for (const Violation& v : vs) s += fmt::format("\n  [{}] {}", v.kind, v.detail);
  return s;
}

// Visits found breaking a rule once, each kept as a case so that it stays mended.
struct Case {
  const char* name;
  VisitSpec visit;
};

FotTest fot(FotLoad load, FotPhase pre, std::optional<FotPhase> post = std::nullopt) {
  return {load, pre, post};
}
SpiroTest spiro(SpiroPattern p, SpiroPhase pre, std::optional<SpiroPhase> post = std::nullopt) {
  return {p, pre, post};
}
VisitSpec patient(double age, const char* sex, int64_t height, double weight, const char* language,
                  std::optional<FotTest> f, std::optional<SpiroTest> s) {
  VisitSpec v;
  v.age = age;
  v.sex = sex;
  v.height = height;
  v.weight = weight;
  v.language = language;
  v.fot = f;
  v.spiro = s;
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
             spiro(SpiroPattern::kPreservedRatio, {Quality::kA, 3.60, 2.65}))},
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
    {"Chinese obstruction with its caption",
     patient(50, "M", 172, 75, "zh", fot(FotLoad::kPeripheral, {Quality::kA, 0.3, 0.4, 0.12}),
             std::nullopt)},
};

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

TEST(GeneratedVisitsSample, EveryOutputAgrees) {
  const uint64_t first = envNumber("PYRA_PROPERTY_SEED", 20261217);
  const uint64_t count = envNumber("PYRA_PROPERTY_COUNT", 300);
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
  std::atomic<uint64_t> next{0};
  auto work = [&] {
    for (uint64_t i; (i = next++) < count;) {
      const uint64_t seed = first + i;
      const VisitSpec v = Generate(seed);
      const auto found = Check(v, driver().Run(v));
      std::lock_guard<std::mutex> hold(mutex);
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
  for (const auto& [name, k] : kinds) {
    std::string f = fmt::format("[{}] in {} visits", name, k.visits);
    bool shrunk = false;
    for (const auto& [seed, detail] : k.first) {
      const VisitSpec v = Generate(seed);
      f += fmt::format("\n  seed {}: {}\n    {}", seed, Describe(v), detail);
      if (shrinking && !shrunk) {
        f += fmt::format("\n    shrunk: {}", Describe(shrink(v, name)));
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
}

// With PYRA_PROPERTY_ONE=<seed>: every output of that one visit, for a person to read.
TEST(GeneratedVisitsSample, ShowOne) {
  const uint64_t seed = envNumber("PYRA_PROPERTY_ONE", 0);
  if (seed == 0) GTEST_SKIP() << "PYRA_PROPERTY_ONE names no seed";
  const VisitSpec v = Generate(seed);
  Outputs o;
  std::vector<Violation> found;
  {
    QuietLog quiet;
    o = driver().Run(v);
    found = Check(v, o);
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
