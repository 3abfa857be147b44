// The resident memory of building an archive against the size of what goes into it,
// through the real server (local provider):
// - GET /api/v1/export of a visits folder of 16, 64 and 128 MiB (files of 1 MiB of
//   encrypted-looking text, as visits are stored);
// - POST /api/v1/support with a logging folder of 16, 64 and 128 MiB (files of 4 MiB).
// Counters: the folder's size, the peak resident memory above the memory before the request
// (the kernel's high-water mark, reset before it), and their ratio. Goal: the peak flat in
// the folder's size, well under the size of the archive.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "base/base64.h"
#include "base/uuid.h"
#include "visit/service.h"

namespace {

namespace fs = std::filesystem;
namespace vt = pyra::visit::testing;

constexpr double kMiB = 1 << 20;

vt::Service& service() {
  static vt::StubSteps stubs;
  static vt::Service svc(stubs.steps());
  return svc;
}

// Base64 text of random bytes: what the encrypted store holds, barely compressible.
const std::string& storedText(size_t bytes) {
  static std::string text;
  if (text.size() < bytes) {
    std::mt19937_64 rng(42);
    std::string raw(bytes / 4 * 3 + 3, '\0');
    for (char& c : raw) c = static_cast<char>(rng());
    text = pyra::Base64Encode(raw);
  }
  return text;
}

// A folder of total_mib MiB in files of file_mib MiB, named by name(i), sorting in order.
template <typename Name>
void fill(const fs::path& folder, int total_mib, int file_mib, Name name) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string& text = storedText(size_t(file_mib) << 20);
  for (int i = 0; i < total_mib / file_mib; ++i) {
    std::ofstream out(folder / name(i), std::ios::binary);
    out << i << ' ';  // no two files alike
    out.write(text.data(), static_cast<std::streamsize>((size_t(file_mib) << 20) - 8));
  }
}

size_t highWaterBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The peak resident memory while fn runs, above the memory just before it.
template <typename Fn>
double peakAbove(Fn fn) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again from now
  const size_t before = vt::ResidentBytes();
  if (highWaterBytes() > before + (16 << 20)) throw std::runtime_error("cannot reset VmHWM");
  fn();
  const size_t peak = highWaterBytes();
  return peak > before ? static_cast<double>(peak - before) : 0.0;
}

void report(benchmark::State& state, int folder_mib, double peak) {
  state.counters["folder_MiB"] = folder_mib;
  state.counters["peak_MiB"] = peak / kMiB;
  state.counters["peak/folder"] = peak / (folder_mib * kMiB);
}

// The highest peakAbove of `request` over the benchmark's runs, each into an emptied `out`.
template <typename Request>
double peakOfRuns(benchmark::State& state, const fs::path& out, Request request) {
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    peak = std::max(peak, peakAbove(request));
  }
  return peak;
}

// Folders of 16, 64 and 128 MiB, two runs each.
void folderSizes(benchmark::internal::Benchmark* b) {
  b->Arg(16)->Arg(64)->Arg(128)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_ExportPeak(benchmark::State& state) {
  vt::Service& svc = service();
  const int mib = static_cast<int>(state.range(0));
  fill(svc.base() / "visits", mib, 1,
       [](int i) { return std::to_string(10000000 + i) + "-0000-4000-8000-000000000000"; });
  report(state, mib, peakOfRuns(state, svc.base() / "export", [&] {
           vt::Reply r = svc.Get("/api/v1/export");
           if (r.status != 200) throw std::runtime_error("export: " + r.body);
         }));
  fs::remove_all(svc.base() / "visits");
  fs::remove_all(svc.base() / "export");
}
BENCHMARK(BM_ExportPeak)->Apply(folderSizes);

void BM_SupportPeak(benchmark::State& state) {
  vt::Service& svc = service();
  const int mib = static_cast<int>(state.range(0));
  // Old days: the service's own log of today sorts after them.
  fill(svc.base() / "logging-old", mib, 4,
       [](int i) { return "2020-01-01." + std::to_string(100000 + i); });
  for (const auto& e : fs::directory_iterator(svc.base() / "logging-old")) {
    fs::rename(e.path(), svc.base() / "logging" / e.path().filename());
  }
  fs::remove_all(svc.base() / "logging-old");
  report(state, mib, peakOfRuns(state, svc.base() / "support", [&] {
           vt::Reply r = svc.Post("/api/v1/support", R"({"title":"T","description":"D"})");
           if (r.status != 200) throw std::runtime_error("support: " + r.body);
         }));
  for (const auto& e : fs::directory_iterator(svc.base() / "logging")) {
    if (e.path().filename().string().rfind("2020-01-01.", 0) == 0) fs::remove(e.path());
  }
  fs::remove_all(svc.base() / "support");
}
BENCHMARK(BM_SupportPeak)->Apply(folderSizes);

}  // namespace

BENCHMARK_MAIN();
