// Long runs of the service, started as the program starts it (api::StartService: the data
// checks, the reference fit, the faces and every server thread's warm-up report), on the
// real server (local provider, the real analyses and reports). Two of them:
//
// - Memory (the default): one client per server thread (eight unless --threads) posts the
//   device simulator's FOT patient visits in English, German and Chinese in turn, each under a
//   new visit id and a new patient id, so that every report brings texts of its own; the
//   stored files of a visit are removed once it is answered. Prints the process's resident
//   memory after every 1,600 visits, each figure taken with no visit in flight, and, at the
//   end, the last figure's ratio to the first.
//   Goal: after 24,000 visits at most 1.15 times the figure after 1,600.
//   With --names=scripts each patient id is instead a random name of 2 to 24 characters
//   drawn from 32 scripts (Latin, CJK and its extension B, Hangul, Arabic, Hebrew, Thai,
//   Devanagari, ...), and with --names=latin one of as many random Latin letters: the band's
//   identifier brings new characters, and new fitted sizes, with every visit. Prints every
//   1,000 visits, and what the last 1,000 added. Goals (4,000 visits): at 8 threads the
//   figure with many scripts at most 1.3 times the one with Latin names, and flat from 2,000
//   to 4,000; at 16 threads the last 1,000 visits add under 1 MB with either.
// - Load (--load-seconds): sixteen clients post visits in English, German, Dutch and Chinese:
//   FOT and spirometry, measurements and verifications, in turn, while one more client asks
//   /api/health every 200 ms. Prints every minute and at the end the visits, the slowest
//   health answer and how many took over a second.
//   Goal (600 s): every health request answered within 1 s; the run never stalls. Prints the
//   slowest visit too, and what the glyph cache's gate did. With --stop-one-report one more
//   visit's report stops inside its drawing for the whole run, as one stopped in a debugger,
//   and is let go at the end; goal: no visit slower than about a second, over two or more
//   release intervals (one per 5,000 reports of these visits).
//
// Usage: memory_soak [--visits=N] [--threads=T] [--names=latin|scripts]
//                                                     (N at least 1,600; default 24,000)
//        memory_soak --load-seconds=S [--threads=T] [--stop-one-report]   (the figure: 600)
// T: the server threads (default 8). Set TMPDIR to a memory file system (/dev/shm) to leave the
// disk's sync time out.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/start.h"
#include "base/uuid.h"
#include "devsim/scenario.h"
#include "render/core/fonts.h"
#include "render/core/glyph_cache.h"
#include "render/measurement_report.h"
#include "render/print_report.h"
#include "support/http_client.h"
#include "visit/service.h"
#include "visit/steps.h"

namespace {

namespace vt = pyra::visit::testing;

constexpr int kCheckpoint = 1600;
constexpr int kNamesCheckpoint = 1000;
constexpr int kDefaultVisits = 24000;
// Per language, patients of other airways measured on other days.
constexpr int kVariants = 4;
// The front end's locale settings, the two-letter codes the service reads (a longer code
// reads as English).
constexpr const char* kLocales[] = {"en", "de", "zh"};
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

enum class Names { kNumbered, kLatin, kScripts };

// Code point ranges of the scripts that random names are drawn from.
constexpr std::pair<char32_t, char32_t> kLatinRange[] = {{0x41, 0x5A}, {0x61, 0x7A}};
constexpr std::pair<char32_t, char32_t> kScriptRanges[] = {
    {0x0041, 0x005A}, {0x00C0, 0x00FF},   {0x0100, 0x017F}, {0x0391, 0x03C9}, {0x0410, 0x044F},
    {0x0531, 0x0556}, {0x05D0, 0x05EA},   {0x0620, 0x064A}, {0x0905, 0x0939}, {0x0985, 0x09B9},
    {0x0B85, 0x0BB9}, {0x0C05, 0x0C39},   {0x0C85, 0x0CB9}, {0x0D05, 0x0D39}, {0x0A05, 0x0A39},
    {0x0A85, 0x0AB9}, {0x0D85, 0x0DC6},   {0x0E01, 0x0E2E}, {0x0E81, 0x0EAE}, {0x0F40, 0x0F6C},
    {0x1000, 0x102A}, {0x10D0, 0x10FA},   {0x1200, 0x135A}, {0x13A0, 0x13F4}, {0x1780, 0x17B3},
    {0x1820, 0x1877}, {0x3041, 0x3096},   {0x30A1, 0x30FA}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xAC00, 0xD7A3}, {0x20000, 0x2A6DF},
};
static_assert(std::size(kScriptRanges) == 32);

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A random name of 2 to 24 characters, each script's run a word: mostly one script, now and
// then a second.
template <size_t N>
std::string randomName(std::mt19937& random, const std::pair<char32_t, char32_t> (&ranges)[N]) {
  std::uniform_int_distribution<size_t> script(0, N - 1);
  std::uniform_int_distribution<int> length(2, 24);
  std::string name;
  const int n = length(random);
  auto range = ranges[script(random)];
  for (int i = 0; i < n; ++i) {
    if (i > 0 && random() % 8 == 0) {
      name += ' ';
      range = ranges[script(random)];
    }
    std::uniform_int_distribution<uint32_t> c(range.first, range.second);
    appendUtf8(name, static_cast<char32_t>(c(random)));
  }
  return name;
}

// The anonymous part of the resident memory (the rest is mapped files: the font files'
// pages that were read), and the kept scaled fonts.
std::string residentParts() {
  FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
  size_t anonymous_kb = 0;
  if (f) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "Anonymous:", 10) == 0)
        anonymous_kb = std::strtoul(line + 10, nullptr, 10);
    }
    std::fclose(f);
  }
  const struct mallinfo2 heap = mallinfo2();
  char out[192];
  std::snprintf(out, sizeof out,
                "anon %6.1f MB, heap in use %6.1f MB (%5.1f MB mapped), free %6.1f MB, %zu fonts",
                anonymous_kb / 1e3, (heap.uordblks + heap.hblkhd) / 1e6, heap.hblkhd / 1e6,
                heap.fordblks / 1e6, pyra::render::KeptScaledFonts());

  return out;
}

struct Arguments {
  int visits = kDefaultVisits;
  int load_seconds = 0;  // 0: the memory run
  unsigned threads = 8;
  Names names = Names::kNumbered;
  bool stop_one_report = false;  // load run only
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
    } else if (arg == "--stop-one-report") {
      a.stop_one_report = true;
    } else if (arg == "--names=latin") {
      a.names = Names::kLatin;
    } else if (arg == "--names=scripts") {
      a.names = Names::kScripts;
    } else if (arg.rfind("--threads=", 0) == 0) {
      const int t = std::atoi(arg.c_str() + 10);
      if (t < 1 || t > 1024) throw std::runtime_error("--threads must be from 1 to 1024");
      a.threads = static_cast<unsigned>(t);
    } else {
      throw std::runtime_error("unknown argument " + arg);
    }
  }
  if (a.visits < kCheckpoint && a.names == Names::kNumbered)
    throw std::runtime_error("--visits must be from 1600 to 99999999");
  if (a.visits < 1000 || a.visits > 99999999)
    throw std::runtime_error("--visits must be from 1000 to 99999999");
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

  const int every = args.names == Names::kNumbered ? kCheckpoint : kNamesCheckpoint;
  std::atomic<int> next{0}, done{0};
  std::atomic<bool> failed{false};
  // Each figure is taken with no visit in flight: a visit past a checkpoint starts once the
  // visits before it are answered and the figure is taken.
  std::mutex m;
  std::condition_variable measured_cv;
  int measured = 0;  // the visits the last figure was taken after
  size_t first_rss = 0, half_rss = 0, before_last_rss = 0, last_rss = 0;
  const auto t0 = Clock::now();
  auto client = [&] {
    while (!failed) {
      const int n = next++;
      if (n >= total) break;
      {
        std::unique_lock<std::mutex> lock(m);
        measured_cv.wait(lock, [&] { return failed || n < measured + every; });
      }
      const size_t lang = static_cast<size_t>(n) % std::size(kLocales);
      const size_t variant = static_cast<size_t>(n) / std::size(kLocales) % kVariants;
      const visitBody& b = bodies[lang * kVariants + variant];
      std::string body = b.text;
      const std::string id = pyra::NewUuid();
      for (size_t at : b.visit_at) body.replace(at, id.size(), id);
      std::string patient;
      if (args.names == Names::kNumbered) {
        patient = "SOAK-" + std::to_string(100000000 + n).substr(1);
      } else {
        std::mt19937 random(static_cast<uint32_t>(n) * 2654435761u + 17);
        patient = args.names == Names::kLatin ? randomName(random, kLatinRange)
                                              : randomName(random, kScriptRanges);
      }
      // From the last place back, so that the earlier places stay where they were.
      for (auto at = b.patient_at.rbegin(); at != b.patient_at.rend(); ++at)
        body.replace(*at, std::strlen(kPatientPlaceholder), patient);
      const pyra::testing::Reply reply = service.Post("/api/v1/visit", body);
      if (reply.status != 200) {
        std::fprintf(stderr, "memory_soak: visit %d answered %ld: %.200s%s\n", n, reply.status,
                     reply.body.c_str(), reply.error.c_str());
        failed = true;
      }
      std::filesystem::remove(service.base() / "visits" / id);
      std::filesystem::remove(service.base() / id);
      const int count = ++done;
      if (count % every == 0 || failed) {
        std::lock_guard<std::mutex> lock(m);
        if (count % every == 0) {
          const size_t rss = vt::ResidentBytes();
          const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
          if (count == every) first_rss = rss;
          if (count == 2 * kNamesCheckpoint) half_rss = rss;
          before_last_rss = last_rss;
          last_rss = rss;
          std::fprintf(stderr, "%8d %10.1f %10.1f   %s\n", count, rss / 1e6, count / seconds,
                       residentParts().c_str());
          measured = count;
        }
        measured_cv.notify_all();
      }
    }
  };
  std::vector<std::thread> clients;
  // As many clients as server threads, so that every thread draws reports at once.
  for (unsigned c = 0; c < args.threads; ++c) clients.emplace_back(client);
  for (std::thread& t : clients) t.join();
  if (failed) {
    std::fprintf(stderr, "memory_soak: a visit POST failed\n");
    return 1;
  }
  const int last = done.load() / every * every;
  if (args.names == Names::kNumbered) {
    std::fprintf(stderr, "rss(%d) / rss(%d) = %.3f\n", last, every,
                 static_cast<double>(last_rss) / static_cast<double>(first_rss));
  } else if (half_rss > 0 && last > 2 * kNamesCheckpoint) {
    std::fprintf(stderr,
                 "names: %s; rss(%d) = %.1f MB; rss(%d) / rss(%d) = %.3f; the last %d visits "
                 "%+.1f MB\n",
                 args.names == Names::kLatin ? "latin" : "scripts", last, last_rss / 1e6, last,
                 2 * kNamesCheckpoint,
                 static_cast<double>(last_rss) / static_cast<double>(half_rss), every,
                 (static_cast<double>(last_rss) - static_cast<double>(before_last_rss)) / 1e6);
  }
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
  for (const char* locale : {"en", "de", "nl", "zh"}) {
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

// The steps of the service, but the report of the visit `stopped_visit` stops once its
// patient band is drawn, until `go` is ready, as a debugger stops a thread.
pyra::visit::Steps stoppingSteps(const std::string& stopped_visit, std::shared_future<void> go,
                                 std::promise<void>& drawing) {
  pyra::render::MeasurementSteps stopping = pyra::render::DefaultMeasurementSteps();
  auto once = std::make_shared<std::atomic<bool>>(false);
  stopping.RenderPatientDemographics =
      [&drawing, go, once, real = stopping.RenderPatientDemographics](
          const pyra::render::Context& c, const pyra::render::ModuleArgs& a, double w, double h) {
        const pyra::Status s = real(c, a, w, h);
        if (!once->exchange(true)) {
          drawing.set_value();
          go.wait();
        }
        return s;
      };
  pyra::visit::Steps steps = pyra::visit::DefaultSteps();
  steps.PrintMeasurementReport = [stopped_visit, stopping](const std::optional<std::string>& locale,
                                                           const pyra::model::VisitOutput& v) {
    if (v.Id != stopped_visit) return pyra::render::PrintMeasurementReport(locale, v);
    const pyra::render::ReportScope scope;
    return pyra::render::printMeasurementReportWith(locale, v, stopping);
  };
  return steps;
}

int loadRun(const Arguments& args) {
  constexpr int kLoadClients = 16;
  constexpr auto kHealthEvery = std::chrono::milliseconds(200);
  constexpr double kHealthGoalMs = 1000;
  const std::vector<visitBody> bodies = loadBodies();
  const std::string stopped_visit = pyra::NewUuid();
  std::promise<void> let_go, drawing;
  std::unique_ptr<vt::Service> started;
  if (args.stop_one_report) {
    pyra::api::StartOptions options;
    options.threads = args.threads;
    options.steps = stoppingSteps(stopped_visit, let_go.get_future().share(), drawing);
    started = std::make_unique<vt::Service>(options);
  } else {
    started = startService(args.threads);
  }
  const vt::Service& service = *started;
  std::future<pyra::testing::Reply> stopped;
  if (args.stop_one_report) {
    pyra::devsim::Common common;
    common.VisitId = stopped_visit;
    auto sim = pyra::devsim::SimulateFotPatient(common, {});
    if (!sim.ok()) throw std::runtime_error(sim.message());
    // Answered only once let go, however long the run: no time limit.
    stopped = std::async(std::launch::async, [&, body = vt::ToJson(sim->Visit)] {
      pyra::testing::HttpClient client;
      return client.Post("http://127.0.0.1:" + std::to_string(service.port()) + "/api/v1/visit",
                         body,
                         {std::string("Authorization: Bearer ") + vt::kApiKey,
                          "Content-Type: application/json", "Expect:"},
                         0);
    });
    if (drawing.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      throw std::runtime_error("the report to stop was not drawn");
  }
  const pyra::render::GlyphCacheGate gate_before = pyra::render::GlyphCacheGateFigures();
  const auto t0 = Clock::now();
  const auto end = t0 + std::chrono::seconds(args.load_seconds);
  std::atomic<int> visits{0}, failed{0};
  std::atomic<int64_t> slowest_visit_ns{0};
  std::atomic<bool> over{false};

  std::vector<std::thread> clients;
  for (int c = 0; c < kLoadClients; ++c) {
    clients.emplace_back([&, c] {
      for (size_t i = static_cast<size_t>(c); !over; ++i) {
        const visitBody& b = bodies[i % bodies.size()];
        std::string body = b.text;
        const std::string id = pyra::NewUuid();
        for (size_t at : b.visit_at) body.replace(at, id.size(), id);
        const auto sent = Clock::now();
        if (service.Post("/api/v1/visit", body).status != 200) ++failed;
        const int64_t took =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count();
        for (int64_t seen = slowest_visit_ns;
             took > seen && !slowest_visit_ns.compare_exchange_weak(seen, took);) {
        }
        std::filesystem::remove(service.base() / "visits" / id);
        std::filesystem::remove(service.base() / id);
        ++visits;
      }
    });
  }

  // Health, on a kept-alive connection of its own and never longer than 30 s a request.
  pyra::testing::HttpClient health_client;
  pyra::testing::Call health_call;
  health_call.timeout = 30;
  const std::string health = "http://127.0.0.1:" + std::to_string(service.port()) + "/api/health";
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
    const pyra::testing::Reply reply = health_client.Fetch(health, health_call);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    ++asked;
    if (!reply.error.empty() || reply.status != 200) ++unanswered;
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
  report("done");
  const pyra::render::GlyphCacheGate gate = pyra::render::GlyphCacheGateFigures();
  std::fprintf(stderr,
               "slowest visit %.1f ms; glyph cache: %llu releases, %llu given up, the longest "
               "wait to start a report %.1f ms\n",
               slowest_visit_ns / 1e6,
               static_cast<unsigned long long>(gate.releases - gate_before.releases),
               static_cast<unsigned long long>(gate.given_up - gate_before.given_up),
               std::chrono::duration<double, std::milli>(gate.longest_wait).count());
  bool stopped_answered = true;
  if (args.stop_one_report) {
    let_go.set_value();
    stopped_answered = stopped.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                       stopped.get().status == 200;
    std::fprintf(stderr, "the stopped report, let go: %s\n",
                 stopped_answered ? "answered 200" : "NOT answered");
  }
  const bool ok = slow == 0 && unanswered == 0 && failed == 0 && stopped_answered;
  std::fprintf(stderr, "health within 1 s: %s\n", ok ? "every request" : "NO");
  return ok ? 0 : 1;
}

int run(int argc, char** argv) {
  const Arguments args = arguments(argc, argv);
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
