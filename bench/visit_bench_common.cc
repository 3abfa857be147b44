/*
 * Runs what the benchmark families share: it forwards the service's steps, posts visits, turns
 * answer times into rates, and starts and reaps child processes. The service gets the forwarding
 * steps once, and each step then looks up active_steps when it is called. Client calls build their
 * URL from the running service's port, and stored visits are deleted under the same service's base
 * folder. So active_steps and service must be set before the first visit is posted, and self_path
 * before a child is started.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/uuid.h"
#include "handler_steps.h"
#include "visit_bench.h"

extern "C" char** environ;

namespace pyra::bench {

namespace vt = visit::testing;

// Null until main stores noSteps(), which it does before it creates the service; the forwarding
// steps dereference it without a check.
std::atomic<const visit::Steps*> active_steps{nullptr};

// Each lambda loads the pointer at its own call, so storing another address changes the steps of a
// service that is already running. A switch in the middle of a visit can therefore mix two sets,
// and a family should switch only between visits. The Steps pointed to must outlive every visit
// that may still use them.
visit::Steps chosenSteps() {
  visit::Steps s;
  s.TransformData = [](model::VisitOutput& v) { return active_steps.load()->TransformData(v); };
  s.CalculateFotReferenceValues = [](const model::MeasurementOutput& m) {
    return active_steps.load()->CalculateFotReferenceValues(m);
  };
  s.CalculateSpiroReferenceValues = [](const model::MeasurementOutput& m) {
    return active_steps.load()->CalculateSpiroReferenceValues(m);
  };
  s.CalculateFotValues = [](model::VisitOutput& v) {
    return active_steps.load()->CalculateFotValues(v);
  };
  s.CalculateSpiroValues = [](model::VisitOutput& v) {
    return active_steps.load()->CalculateSpiroValues(v);
  };
  s.PrintMeasurementReport = [](const std::optional<std::string>& locale,
                                const model::VisitOutput& v) {
    return active_steps.load()->PrintMeasurementReport(locale, v);
  };
  s.PrintVerificationReport = [](bool typeTesting, const std::optional<std::string>& locale,
                                 const model::VisitOutput& v) {
    return active_steps.load()->PrintVerificationReport(typeTesting, locale, v);
  };
  return s;
}

// Made on first use: the families' own steps are built from these at their start.
const visit::Steps& noSteps() {
  // The static lives until the process exits, so its address can be stored in active_steps.
  static const visit::Steps steps = HandlerOnlySteps();
  return steps;
}

const visit::Steps& realSteps() {
  static const visit::Steps steps = visit::DefaultSteps();
  return steps;
}

vt::Service* service = nullptr;
std::string self_path;

double millisecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // An even count averages the two middle values: {1, 2, 4, 8} gives 3.
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double processCpuSeconds() {
  // Children are not counted under RUSAGE_SELF; the result adds user and kernel time.
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

Rates RatesOf(const std::vector<std::vector<double>>& answered) {
  Rates r;
  double first_done = 0, last_done = 0;
  size_t visits = 0;
  bool any = false;
  for (const std::vector<double>& times : answered) {
    if (times.empty()) continue;
    // The flag seeds the minimum with the first client's time, since a starting 0 would win every
    // comparison.
    first_done = any ? std::min(first_done, times.back()) : times.back();
    last_done = std::max(last_done, times.back());
    visits += times.size();
    any = true;
  }
  if (!any || last_done <= 0) return r;
  r.whole = static_cast<double>(visits) / last_done;
  for (const std::vector<double>& times : answered) {
    // The search needs ascending times and includes an answer at exactly first_done. Dividing by
    // the client's own last counted answer keeps a visit still under way from lowering its rate.
    // For {1, 2, 3} and {1, 2, 4, 6}, first_done is 3, so steady is 3/3 + 2/2 = 2, while whole is
    // 7/6.
    const auto end = std::upper_bound(times.begin(), times.end(), first_done);
    if (end == times.begin()) continue;  // none answered while all were posting
    r.steady += static_cast<double>(end - times.begin()) / *(end - 1);
  }
  return r;
}

void SetRateCounters(benchmark::State& state, const std::vector<double>& ones,
                     const std::vector<Rates>& eights) {
  std::vector<double> steady, whole;
  for (const Rates& r : eights) {
    steady.push_back(r.steady);
    whole.push_back(r.whole);
  }
  const double one = median(ones);
  state.counters["visits/s_1"] = one;
  state.counters["visits/s_8"] = median(steady);
  // A ratio of 1 means perfect scaling: medians of 10 for one client and 60 for eight give 60/80 =
  // 0.75. The median of ones is the divisor, so it must not be zero.
  state.counters["ratio_to_8x1"] = median(steady) / (kMaxClients * one);
  state.counters["ratio_whole"] = median(whole) / (kMaxClients * one);
}

pid_t spawnSelf(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv_text = {self_path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argv_text is complete, because a later insertion could move the
  // strings; the environment below follows the same order.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno.
  const int failed =
      posix_spawn(&pid, self_path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start a child");
  return pid;
}

bool reapChild(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // Checked only while the child still runs, so one that has already ended is judged by its exit
    // status even past the deadline. The blocking wait after the kill collects the child, leaving
    // no zombie.
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long residentKilobytes() { return static_cast<long>(vt::ResidentBytes() / 1024); }

long Client::Call(const std::string& url, const std::string* post) {
  // Built once for all clients. The bare "Expect:" is libcurl's form for leaving that header out,
  // so a large POST does not wait for a 100 Continue.
  static const std::vector<std::string> headers = {
      std::string("Authorization: Bearer ") + vt::kApiKey, "Content-Type: application/json",
      "Expect:"};
  testing::Reply reply = post != nullptr ? http_.Post(url, *post, headers, 0)
                                         : http_.Fetch(url, testing::Call("GET", headers));
  return reply.error.empty() ? reply.status : 0;
}

std::string url(const char* target) {
  return "http://127.0.0.1:" + std::to_string(service->port()) + target;
}

void removeVisitFiles(const std::string& id) {
  // Removing a path that does not exist is no error, but other failures throw.
  std::filesystem::remove(service->base() / "visits" / id);
  std::filesystem::remove(service->base() / id);
}

double postNewVisits(benchmark::State& state, Client& client, std::string& body) {
  // The body must hold the placeholder on entry. The position stays valid because each id
  // overwrites as many characters as it has; on return the body holds the last id.
  const size_t at = body.find(kPlaceholderId);
  const std::string target = url("/api/v1/visit");
  double posting = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string id = NewUuid();
    body.replace(at, id.size(), id);
    state.ResumeTiming();
    // This separate clock covers the POST alone and gives the returned mean.
    const auto t0 = Clock::now();
    if (client.Call(target, &body) != 200) state.SkipWithError("visit POST failed");
    posting += millisecondsSince(t0);
    state.PauseTiming();
    removeVisitFiles(id);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  return state.iterations() > 0 ? posting / static_cast<double>(state.iterations()) : 0;
}

std::string simulatedBody(Simulate simulate) {
  devsim::Common common;
  common.VisitId = kPlaceholderId;
  auto sim = simulate(common);
  if (!sim.ok()) throw std::runtime_error(sim.message());
  return vt::ToJson(sim->Visit);
}

Result<devsim::Simulation> fotPatient(const devsim::Common& c) {
  return devsim::SimulateFotPatient(c, {});
}
Result<devsim::Simulation> fotPatientZh(const devsim::Common& c) {
  // Copied because c is const; the visit id set by simulatedBody carries over.
  devsim::Common zh = c;
  zh.Locale = "zh";  // the front end's setting; "zh-cn" would read as English
  return devsim::SimulateFotPatient(zh, {});
}
Result<devsim::Simulation> spiroPatient(const devsim::Common& c) {
  return devsim::SimulateSpiroPatient(c, {});
}
Result<devsim::Simulation> fotVerification(const devsim::Common& c) {
  return devsim::SimulateFotVerification(c, {});
}

}  // namespace pyra::bench
