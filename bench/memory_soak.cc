// Long runs of the service, started as the program starts it (api::StartService: the data
// checks, the reference fit, the faces and every server thread's warm-up report), on the
// real server (local provider, the real analyses and reports). Two of them:
//
// - Memory (the default): eight clients post the device simulator's FOT patient visits in
//   English, German and Chinese in turn, each under a new visit id and a new patient id, so
//   that every report brings texts of its own; the stored files of a visit are removed once it
//   is answered. Prints the process's resident memory after every 1,600 visits and, at the
//   end, the last figure's ratio to the first.
//   Goal: after 24,000 visits at most 1.15 times the figure after 1,600.
// - Load (--load-seconds): sixteen clients post visits in English, German, Dutch and Chinese:
//   FOT and spirometry, measurements and verifications, in turn, while one more client asks
//   /api/health every 200 ms. Prints every minute and at the end the visits, the slowest
//   health answer and how many took over a second.
//   Goal (600 s): every health request answered within 1 s; the run never stalls.
//
// Usage: memory_soak [--visits=N] [--threads=T]       (N at least 1,600; default 24,000)
//        memory_soak --load-seconds=S [--threads=T]   (the figure: 600)
// T: the server threads (default 8). Set TMPDIR to a memory file system (/dev/shm) to leave the
// disk's sync time out.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/start.h"
#include "base/uuid.h"
#include "devsim/scenario.h"
#include "net/http_client.h"
#include "visit/service.h"

namespace {

namespace vt = pyra::visit::testing;

constexpr int kClients = 8;
constexpr int kCheckpoint = 1600;
constexpr int kDefaultVisits = 24000;
// Per language, patients of other airways measured on other days.
constexpr int kVariants = 4;
constexpr const char* kLocales[] = {"en-us", "de-de", "zh-cn"};
constexpr char kVisitPlaceholder[] = "00000000-0000-4000-8000-000000000000";
constexpr char kPatientPlaceholder[] = "SOAK-00000000";

using Clock = std::chrono::steady_clock;

// A visit's POST body and where its placeholders stand.
struct visitBody {
  std::string text;
  std::vector<size_t> visit_at, patient_at;
};

std::vector<size_t> positions(const std::string& text, const std::string& what) {
  std::vector<size_t> at;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
    at.push_back(p);
  return at;
}

visitBody simulated(const char* locale, int variant) {
  pyra::devsim::Common common;
  common.VisitId = kVisitPlaceholder;
  common.Locale = locale;
  common.Patient.Id = kPatientPlaceholder;
  common.Seed += static_cast<uint32_t>(variant);
  common.Now = *pyra::ParseRfc3339("2024-03-05T09:05:00+01:00");
  common.Now.seconds += 86400 * static_cast<int64_t>(variant);
  pyra::devsim::FotPatientOptions o;
  o.Airway.Resistance += 0.02 * variant;
  auto sim = pyra::devsim::SimulateFotPatient(common, o);
  if (!sim.ok()) throw std::runtime_error(sim.message());
  visitBody b;
  b.text = vt::ToJson(sim->Visit);
  b.visit_at = positions(b.text, kVisitPlaceholder);
  b.patient_at = positions(b.text, kPatientPlaceholder);
  if (b.visit_at.empty() || b.patient_at.empty())
    throw std::runtime_error("a placeholder is missing from the simulated visit");
  return b;
}

struct Arguments {
  int visits = kDefaultVisits;
  int load_seconds = 0;  // 0: the memory run
  unsigned threads = 8;
};

Arguments arguments(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--visits=", 0) == 0) {
      a.visits = std::atoi(arg.c_str() + 9);
    } else if (arg.rfind("--load-seconds=", 0) == 0) {
      a.load_seconds = std::atoi(arg.c_str() + 15);
      if (a.load_seconds < 1) throw std::runtime_error("--load-seconds must be at least 1");
    } else if (arg.rfind("--threads=", 0) == 0) {
      const int t = std::atoi(arg.c_str() + 10);
      if (t < 1 || t > 1024) throw std::runtime_error("--threads must be from 1 to 1024");
      a.threads = static_cast<unsigned>(t);
    } else {
      throw std::runtime_error("unknown argument " + arg);
    }
  }
  if (a.visits < kCheckpoint || a.visits > 99999999)
    throw std::runtime_error("--visits must be from 1600 to 99999999");
  return a;
}

std::unique_ptr<vt::Service> startService(unsigned threads) {
  pyra::api::StartOptions options;
  options.threads = threads;
  return std::make_unique<vt::Service>(options);
}

int memoryRun(const Arguments& args) {
  const int total = args.visits;
  std::unique_ptr<vt::Service> started = startService(args.threads);
  const vt::Service& service = *started;

  std::vector<visitBody> bodies;  // language by language, variant by variant
  for (const char* locale : kLocales) {
    for (int v = 0; v < kVariants; ++v) bodies.push_back(simulated(locale, v));
  }
  const size_t start_rss = vt::ResidentBytes();
  std::fprintf(stderr, "%8s %10s %10s\n", "visits", "rss_MB", "visits/s");
  std::fprintf(stderr, "%8d %10.1f %10s\n", 0, start_rss / 1e6, "-");

  std::atomic<int> next{0}, done{0};
  std::atomic<bool> failed{false};
  std::mutex m;
  size_t first_rss = 0, last_rss = 0;
  const auto t0 = Clock::now();
  auto client = [&] {
    while (!failed) {
      const int n = next++;
      if (n >= total) break;
      const size_t lang = static_cast<size_t>(n) % std::size(kLocales);
      const size_t variant = static_cast<size_t>(n) / std::size(kLocales) % kVariants;
      const visitBody& b = bodies[lang * kVariants + variant];
      std::string body = b.text;
      const std::string id = pyra::NewUuid();
      for (size_t at : b.visit_at) body.replace(at, id.size(), id);
      const std::string patient = "SOAK-" + std::to_string(100000000 + n).substr(1);
      for (size_t at : b.patient_at) body.replace(at, patient.size(), patient);
      if (service.Post("/api/v1/visit", body).status != 200) failed = true;
      std::filesystem::remove(service.base() / "visits" / id);
      std::filesystem::remove(service.base() / id);
      const int count = ++done;
      if (count % kCheckpoint == 0) {
        const size_t rss = vt::ResidentBytes();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        std::lock_guard<std::mutex> lock(m);
        if (count == kCheckpoint) first_rss = rss;
        last_rss = rss;
        std::fprintf(stderr, "%8d %10.1f %10.1f\n", count, rss / 1e6, count / seconds);
      }
    }
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) clients.emplace_back(client);
  for (std::thread& t : clients) t.join();
  if (failed) {
    std::fprintf(stderr, "memory_soak: a visit POST failed\n");
    return 1;
  }
  std::fprintf(stderr, "rss(%d) / rss(%d) = %.3f\n", done.load() / kCheckpoint * kCheckpoint,
               kCheckpoint, static_cast<double>(last_rss) / static_cast<double>(first_rss));
  return 0;
}

// The load run's visits: every kind in every language.
std::vector<visitBody> loadBodies() {
  using Simulate = pyra::Result<pyra::devsim::Simulation> (*)(const pyra::devsim::Common&);
  const Simulate kinds[] = {
      [](const pyra::devsim::Common& c) { return pyra::devsim::SimulateFotPatient(c, {}); },
      [](const pyra::devsim::Common& c) { return pyra::devsim::SimulateSpiroPatient(c, {}); },
      [](const pyra::devsim::Common& c) { return pyra::devsim::SimulateFotVerification(c, {}); },
      [](const pyra::devsim::Common& c) { return pyra::devsim::SimulateSyringe(c, {}); },
  };
  std::vector<visitBody> bodies;
  for (const char* locale : {"en-us", "de-de", "nl-nl", "zh-cn"}) {
    for (Simulate simulate : kinds) {
      pyra::devsim::Common common;
      common.VisitId = kVisitPlaceholder;
      common.Locale = locale;
      auto sim = simulate(common);
      if (!sim.ok()) throw std::runtime_error(sim.message());
      visitBody b;
      b.text = vt::ToJson(sim->Visit);
      b.visit_at = positions(b.text, kVisitPlaceholder);
      if (b.visit_at.empty()) throw std::runtime_error("the visit id is missing from a visit");
      bodies.push_back(std::move(b));
    }
  }
  return bodies;
}

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

int loadRun(const Arguments& args) {
  constexpr int kLoadClients = 16;
  constexpr auto kHealthEvery = std::chrono::milliseconds(200);
  constexpr double kHealthGoalMs = 1000;
  const std::vector<visitBody> bodies = loadBodies();
  std::unique_ptr<vt::Service> started = startService(args.threads);
  const vt::Service& service = *started;
  const auto t0 = Clock::now();
  const auto end = t0 + std::chrono::seconds(args.load_seconds);
  std::atomic<int> visits{0}, failed{0};
  std::atomic<bool> over{false};

  std::vector<std::thread> clients;
  for (int c = 0; c < kLoadClients; ++c) {
    clients.emplace_back([&, c] {
      for (size_t i = static_cast<size_t>(c); !over; ++i) {
        const visitBody& b = bodies[i % bodies.size()];
        std::string body = b.text;
        const std::string id = pyra::NewUuid();
        for (size_t at : b.visit_at) body.replace(at, id.size(), id);
        if (service.Post("/api/v1/visit", body).status != 200) ++failed;
        std::filesystem::remove(service.base() / "visits" / id);
        std::filesystem::remove(service.base() / id);
        ++visits;
      }
    });
  }

  // Health, on a connection of its own and never longer than 30 s a request.
  CURL* curl = curl_easy_init();
  const std::string health = "http://127.0.0.1:" + std::to_string(service.port()) + "/api/health";
  curl_easy_setopt(curl, CURLOPT_URL, health.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  int asked = 0, slow = 0, unanswered = 0;
  double slowest = 0;
  auto report = [&](const char* what) {
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::fprintf(stderr,
                 "%s %6.0f s: %7d visits (%5.1f/s, %d failed); health: %6d asked, slowest %7.1f "
                 "ms, %d over 1 s, %d unanswered\n",
                 what, seconds, visits.load(), visits / seconds, failed.load(), asked, slowest,
                 slow, unanswered);
  };
  auto next_report = t0 + std::chrono::seconds(60);
  while (Clock::now() < end) {
    const auto sent = Clock::now();
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    ++asked;
    if (rc != CURLE_OK || status != 200) ++unanswered;
    if (ms > kHealthGoalMs) ++slow;
    slowest = std::max(slowest, ms);
    if (Clock::now() >= next_report) {
      report("load");
      next_report += std::chrono::seconds(60);
    }
    std::this_thread::sleep_until(sent + kHealthEvery);
  }
  over = true;
  for (std::thread& t : clients) t.join();
  curl_easy_cleanup(curl);
  report("done");
  std::fprintf(stderr, "health within 1 s: %s\n",
               slow == 0 && unanswered == 0 && failed == 0 ? "every request" : "NO");
  return slow == 0 && unanswered == 0 && failed == 0 ? 0 : 1;
}

int run(int argc, char** argv) {
  const Arguments args = arguments(argc, argv);
  pyra::net::InitCurlOnce();
  // The log lines of every request go to standard output; the figures go to standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return args.load_seconds > 0 ? loadRun(args) : memoryRun(args);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "memory_soak: %s\n", e.what());
    return 1;
  }
}
