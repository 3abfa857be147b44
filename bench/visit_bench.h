#pragma once

// What the visit benchmark's families share: one service started as the program starts it
// (api::StartService), whose steps the benchmark in progress chooses, clients on kept-alive
// connections, and the device simulator's visits as POST bodies.

#include <benchmark/benchmark.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"
#include "devsim/scenario.h"
#include "support/http_client.h"
#include "visit/service.h"
#include "visit/steps.h"

namespace pyra::bench {

inline constexpr int kMaxClients = 8;
inline constexpr char kPlaceholderId[] = "00000000-0000-4000-8000-000000000000";
inline constexpr int kServerThreads = 8;  // as the test service starts them

// The steps the service runs: the benchmark in progress chooses them.
extern std::atomic<const visit::Steps*> active_steps;
visit::Steps chosenSteps();
const visit::Steps& noSteps();    // the handler's own work only
const visit::Steps& realSteps();  // the service's analyses and printers

// The service of the benchmarks in this process, and this program's own path (its children
// run it again).
extern visit::testing::Service* service;
extern std::string self_path;

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point t0);
// CPU seconds this process has used so far, all its threads.
double processCpuSeconds();

// Visits per second of clients that started together, from the times (seconds from their
// common start, ascending) at which each client's visits were answered:
// - steady: while every client was still posting, that is up to the time the first client
//   posted its last visit, each client's answered visits over the time of its last answer
//   then, summed over the clients;
// - whole: every visit over the time of the last answer. Clients that finish early leave
//   the others to end the round with fewer of them running, so this counts the scheduler's
//   unfairness between the clients as well as what the visits cost side by side.
struct Rates {
  double steady = 0;
  double whole = 0;
};
Rates RatesOf(const std::vector<std::vector<double>>& answered);
// The counters of rounds with one client and with eight: each rate's median, and the ratio of
// eight clients' steady and whole rates to eight times one client's.
void SetRateCounters(benchmark::State& state, const std::vector<double>& ones,
                     const std::vector<Rates>& eights);
double median(std::vector<double> v);
long residentKilobytes();

// One keep-alive connection per client thread.
class Client {
 public:
  // The answer's status, 0 when none came.
  long Call(const std::string& url, const std::string* post);

 private:
  testing::HttpClient http_;
};

std::string url(const char* target);
void removeVisitFiles(const std::string& id);

// Posts `body` under a new visit id at every iteration; the stored files are removed outside
// the timing. Answers the mean time of a POST in milliseconds.
double postNewVisits(benchmark::State& state, Client& client, std::string& body);

// The simulated visits, each a POST body whose visit id is kPlaceholderId.
using Simulate = Result<devsim::Simulation> (*)(const devsim::Common&);
std::string simulatedBody(Simulate simulate);
Result<devsim::Simulation> fotPatient(const devsim::Common& c);
Result<devsim::Simulation> fotPatientZh(const devsim::Common& c);
Result<devsim::Simulation> spiroPatient(const devsim::Common& c);
Result<devsim::Simulation> fotVerification(const devsim::Common& c);

// Starts this program again with `args` after its path, standard output and error to
// /dev/null, in this process's environment plus `env` ("NAME=value"). Answers its pid.
pid_t spawnSelf(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// Waits for a child to end, killing it past `deadline`; answers whether it ended with 0.
bool reapChild(pid_t pid, Clock::time_point deadline);

// The families' parts that main calls.
void makePostBodies();  // the large visits the POST benchmarks send, each posted once
int startChild(const std::string& locale, const std::string& out, bool warm, bool memory);
int healthChild(unsigned threads, uint16_t port, const std::string& out);
int postChild(uint16_t port, const std::string& body_file, int visits, const std::string& folder,
              int index);
int serviceChild(const std::string& locale, int visits, const std::string& folder, int index);
extern int start_count;
extern int start_timeout_s;

}  // namespace pyra::bench
