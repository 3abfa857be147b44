// The service's resident memory over a long run of visits. Eight clients post the device
// simulator's FOT patient visits through the real server (local provider, the real analyses
// and reports), in English, German and Chinese in turn, each under a new visit id and a new
// patient id, so that every report brings texts of its own; the stored files of a visit are
// removed once it is answered. Prints the process's resident memory after every 1,600
// visits and, at the end, the last figure's ratio to the first.
// Goal: after 24,000 visits at most 1.15 times the figure after 1,600.
//
// Usage: memory_soak [--visits=N]   (N at least 1,600; default 24,000)
// Set TMPDIR to a memory file system (/dev/shm) to leave the disk's sync time out.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/fot/corrections.h"
#include "api/server.h"
#include "base/uuid.h"
#include "devsim/scenario.h"
#include "render/report_data.h"
#include "render/warm_up.h"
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

int visitsAsked(int argc, char** argv) {
  int visits = kDefaultVisits;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--visits=", 0) != 0) throw std::runtime_error("unknown argument " + arg);
    visits = std::atoi(arg.c_str() + 9);
  }
  if (visits < kCheckpoint || visits > 99999999)
    throw std::runtime_error("--visits must be from 1600 to 99999999");
  return visits;
}

int run(int argc, char** argv) {
  const int total = visitsAsked(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The log lines of every request go to standard output; the figures go to standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  // As the service's main does before it listens.
  if (!pyra::render::LoadReportData().ok()) return 1;
  if (!pyra::fot::InitReferencePhaseFit().ok()) return 1;
  if (!pyra::render::WarmUpFonts().ok()) return 1;
  pyra::api::Server::SetThreadStart([] { (void)pyra::render::WarmUpReports(); });
  vt::Service service(pyra::visit::DefaultSteps());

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

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "memory_soak: %s\n", e.what());
    return 1;
  }
}
