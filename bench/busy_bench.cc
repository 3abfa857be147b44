// Health on a busy service: the service started as the program starts it (real analyses and
// reports, the warm-up, local provider) on few threads, with a visits folder of a chosen
// size. At once: concurrent exports of that folder, support packages, and clients posting
// FOT visits without pause, while one more client asks /api/health every 50 ms on a
// connection of its own. Prints each export's answer time, the visits and support
// packages served, and the health answers: how many, median, 99th percentile, slowest, and
// how many took over a second.
//   Goal: every health request answered within 1 s, whatever runs.
//
// Usage: busy_bench [--threads=T] [--exports=E] [--megabytes=M] [--support=S] [--visitors=V]
//        (defaults: 2 threads, 8 exports, 64 MB of visits, 4 support packages, 4 visitors)
// Set TMPDIR to a memory file system (/dev/shm) to leave the disk's sync time out.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/start.h"
#include "base/uuid.h"
#include "devsim/scenario.h"
#include "support/http_client.h"
#include "visit/service.h"

namespace {

namespace vt = pyra::visit::testing;
using Clock = std::chrono::steady_clock;

struct Arguments {
  unsigned threads = 2;
  int exports = 8;
  int megabytes = 64;
  int support = 4;
  int visitors = 4;
};

int intArgument(const std::string& arg, const char* name, int low, int high) {
  const int v = std::atoi(arg.c_str() + std::char_traits<char>::length(name));
  if (v < low || v > high) {
    throw std::runtime_error(std::string(name) + " must be from " + std::to_string(low) + " to " +
                             std::to_string(high));
  }
  return v;
}

Arguments arguments(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--threads=", 0) == 0) {
      a.threads = static_cast<unsigned>(intArgument(arg, "--threads=", 1, 256));
    } else if (arg.rfind("--exports=", 0) == 0) {
      a.exports = intArgument(arg, "--exports=", 0, 256);
    } else if (arg.rfind("--megabytes=", 0) == 0) {
      a.megabytes = intArgument(arg, "--megabytes=", 1, 100000);
    } else if (arg.rfind("--support=", 0) == 0) {
      a.support = intArgument(arg, "--support=", 0, 256);
    } else if (arg.rfind("--visitors=", 0) == 0) {
      a.visitors = intArgument(arg, "--visitors=", 0, 256);
    } else {
      throw std::runtime_error("unknown argument " + arg);
    }
  }
  return a;
}

// Stored visits as an export sees them: files of the visits folder, 1 MiB each, of bytes
// that do not compress (as encrypted text nearly does not).
void fillVisits(const vt::Service& service, int megabytes) {
  std::string bytes(size_t{1} << 20, '\0');
  uint64_t x = 88172645463325252ull;
  for (int f = 0; f < megabytes; ++f) {
    for (char& c : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>('A' + (x % 64));
    }
    std::ofstream(service.base() / "visits" / pyra::NewUuid(), std::ios::binary) << bytes;
  }
}

constexpr char kVisitPlaceholder[] = "00000000-0000-4000-8000-000000000000";

// A FOT patient visit under the placeholder id.
std::string fotVisit() {
  pyra::devsim::Common common;
  common.VisitId = kVisitPlaceholder;
  common.Locale = "en-us";
  auto sim = pyra::devsim::SimulateFotPatient(common, {});
  if (!sim.ok()) throw std::runtime_error(sim.message());
  return vt::ToJson(sim->Visit);
}

std::string withId(std::string body, const std::string& id) {
  const std::string placeholder = kVisitPlaceholder;
  for (size_t p = body.find(placeholder); p != std::string::npos; p = body.find(placeholder, p))
    body.replace(p, placeholder.size(), id);
  return body;
}

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int run(int argc, char** argv) {
  const Arguments args = arguments(argc, argv);
  // The log lines go to standard output; the figures to standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;

  pyra::api::StartOptions options;
  options.threads = args.threads;
  auto service = std::make_unique<vt::Service>(options);
  fillVisits(*service, args.megabytes);
  std::fprintf(stderr,
               "%u server threads, %d MB of visits; %d exports, %d support packages and %d "
               "visit clients at once\n",
               args.threads, args.megabytes, args.exports, args.support, args.visitors);

  std::atomic<bool> over{false};
  std::mutex m;
  std::vector<double> health_ms;
  int health_failed = 0;
  std::thread health([&] {
    pyra::testing::HttpClient client;  // one kept-alive connection
    pyra::testing::Call call;
    call.timeout = 120;
    const std::string url = "http://127.0.0.1:" + std::to_string(service->port()) + "/api/health";
    while (!over) {
      const auto sent = Clock::now();
      const pyra::testing::Reply reply = client.Fetch(url, call);
      const double ms = msSince(sent);
      {
        std::lock_guard<std::mutex> lock(m);
        health_ms.push_back(ms);
        if (!reply.error.empty() || reply.status != 200) ++health_failed;
      }
      std::this_thread::sleep_until(sent + std::chrono::milliseconds(50));
    }
  });

  const std::string visit_body = fotVisit();
  std::atomic<int> visits{0}, visits_failed{0};
  std::vector<std::thread> visitors;
  for (int v = 0; v < args.visitors; ++v) {
    visitors.emplace_back([&] {
      // One visit sent again and again (its item replaced each time), so that the visits
      // folder, and with it every export, stays the size chosen.
      const std::string body = withId(visit_body, pyra::NewUuid());
      while (!over) {
        if (service->Post("/api/v1/visit", body).status == 200) {
          ++visits;
        } else {
          ++visits_failed;
        }
      }
    });
  }

  const auto t0 = Clock::now();
  std::vector<double> export_ms(static_cast<size_t>(args.exports));
  std::atomic<int> exports_failed{0}, support_failed{0};
  std::vector<std::thread> asked;
  for (int e = 0; e < args.exports; ++e) {
    asked.emplace_back([&, e] {
      const vt::Reply r = service->Get("/api/v1/export");
      if (r.body != "\"hi\"") {
        ++exports_failed;
        std::fprintf(stderr, "export failed: %ld %s%s\n", r.status, r.body.c_str(),
                     r.error.c_str());
      }
      export_ms[static_cast<size_t>(e)] = msSince(t0);
    });
  }
  for (int s = 0; s < args.support; ++s) {
    asked.emplace_back([&] {
      if (service->Post("/api/v1/support", R"({"title":"T","description":"D"})").body != "\"ok\"") {
        ++support_failed;
      }
    });
  }
  for (std::thread& t : asked) t.join();
  const double busy_ms = msSince(t0);
  over = true;
  for (std::thread& t : visitors) t.join();
  health.join();

  std::sort(export_ms.begin(), export_ms.end());
  std::fprintf(stderr, "exports answered after (s):");
  for (double ms : export_ms) std::fprintf(stderr, " %.1f", ms / 1000);
  std::fprintf(stderr, "  (%d failed)\n", exports_failed.load());
  std::fprintf(stderr,
               "support packages: %d, %d failed; visits meanwhile: %d (%.1f/s), %d failed\n",
               args.support, support_failed.load(), visits.load(), visits * 1000.0 / busy_ms,
               visits_failed.load());
  std::sort(health_ms.begin(), health_ms.end());
  const size_t n = health_ms.size();
  const auto over_1s = static_cast<long>(
      health_ms.end() - std::upper_bound(health_ms.begin(), health_ms.end(), 1000.0));
  std::fprintf(stderr,
               "health: %zu asked, median %.2f ms, p99 %.2f ms, slowest %.2f ms, %ld over 1 s, "
               "%d failed\n",
               n, n ? health_ms[n / 2] : 0.0, n ? health_ms[std::min(n - 1, n * 99 / 100)] : 0.0,
               n ? health_ms.back() : 0.0, over_1s, health_failed);
  const bool ok = over_1s == 0 && health_failed == 0 && exports_failed == 0 && support_failed == 0;
  std::fprintf(stderr, "health within 1 s: %s\n", ok ? "every request" : "NO");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "busy_bench: %s\n", e.what());
    return 1;
  }
}
