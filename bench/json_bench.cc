// Reading and writing a visit input of hex packets and the matching visit output, beside
// nlohmann-json parsing and dumping the same documents.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

#include "json/codec.h"
#include "model/visit.h"
#include "random_packets.h"

namespace {

using pyra::json::List;
namespace model = pyra::model;

// A visit input whose raw packets hold about `bytes` of hex text.
model::VisitInput MakeInput(size_t bytes) {
  model::VisitInput in;
  in.ID = "123e4567-e89b-42d3-a456-426614174000";
  // The dereference takes the parsed time without a check, so the literal must stay valid RFC
  // 3339.
  in.CreatedAt = *pyra::ParseRfc3339("2025-07-25T14:31:37.5+02:00");
  in.UpdatedAt = in.CreatedAt;
  model::Measurement m;
  m.ID = "5a0e4b1c-2f3d-4e5f-8a6b-7c8d9e0f1a2b";
  m.Mode.IsOscillometry = true;
  m.Vub.Serial = "ZUNO-VUB-999999";
  pyra::bench::AddRandomPackets(m.Vub.Ble.Raw, in.CreatedAt, bytes);
  // Has to be set before the input goes to MakeOutput, which dereferences Measurement without
  // checking it.
  in.Measurement = std::move(m);
  return in;
}

// The visit output of that input, with calibrated signals of about the same size.
model::VisitOutput MakeOutput(const model::VisitInput& in, size_t bytes) {
  model::VisitOutput out;
  out.Id = in.ID;
  out.Measurements.push_back(model::FromMeasurement(*in.Measurement));
  auto& td = out.Measurements.back().Parameters.Fot.TransformedData;
  // The fixed seed gives the same signals on every run, so timings from separate runs cover the
  // same text.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  // For 1 MiB, 1048576 / 3 / 20 gives 17476 samples per signal, and each of the four segments
  // below gets 4369 of them.
  size_t samples = bytes / 3 / 20;  // three signals, about 20 characters a number
  for (int seg = 0; seg < 4; ++seg) {
    List<double> f, p, t;
    for (size_t i = 0; i < samples / 4; ++i) {
      f.push_back(u(rng));
      p.push_back(u(rng) * 300);
      // Time starts again at 0 in each segment and rises in steps of 5, up to 21840 for 1 MiB.
      t.push_back(static_cast<double>(i) * 5);
    }
    td.Flow.push_back(f);
    td.Pressure.push_back(p);
    td.Time.push_back(t);
  }
  return out;
}

struct Docs {
  std::string input, output;
};

// Builds both texts on the first request for a size and keeps them until the program ends. The
// returned reference stays valid when other sizes are added, because std::map does not move its
// elements. The map has no lock, so calls must not overlap; the benchmarks below are registered
// without extra threads.
const Docs& DocsOf(size_t mib) {
  static std::map<size_t, Docs> cache;
  auto it = cache.find(mib);
  if (it == cache.end()) {
    auto in = MakeInput(mib << 20);
    Docs d{*pyra::json::Write(in), *pyra::json::Write(MakeOutput(in, mib << 20))};
    it = cache.emplace(mib, std::move(d)).first;
  }
  return it->second;
}

// T must match the flag: VisitInput with false, VisitOutput with true. The documents are fetched
// before the loop, so building them is not timed.
template <class T>
void OursRead(benchmark::State& state, bool output) {
  const Docs& d = DocsOf(static_cast<size_t>(state.range(0)));
  const std::string& text = output ? d.output : d.input;
  for (auto _ : state) {
    // The result is destroyed at the end of each pass, so freeing the record is part of the
    // measured time.
    auto r = pyra::json::Read<T>(text);
    if (!r.ok()) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

template <class T>
void OursWrite(benchmark::State& state, bool output) {
  const Docs& d = DocsOf(static_cast<size_t>(state.range(0)));
  const std::string& text = output ? d.output : d.input;
  // Read once outside the loop, so that only writing is timed.
  T rec = *pyra::json::Read<T>(text);
  for (auto _ : state) {
    auto w = pyra::json::Write(rec);
    benchmark::DoNotOptimize(w);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Parses into nlohmann's generic tree rather than into the model types, so no record is filled
// here.
void NlohmannRead(benchmark::State& state, bool output) {
  const Docs& d = DocsOf(static_cast<size_t>(state.range(0)));
  const std::string& text = output ? d.output : d.input;
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void NlohmannWrite(benchmark::State& state, bool output) {
  const Docs& d = DocsOf(static_cast<size_t>(state.range(0)));
  const std::string& text = output ? d.output : d.input;
  auto j = nlohmann::json::parse(text);
  for (auto _ : state) {
    auto s = j.dump();
    benchmark::DoNotOptimize(s);
  }
  // Counts the source text's size, not that of the dumped string, so both writers' rates rest on
  // the same byte count.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadInput(benchmark::State& s) { OursRead<model::VisitInput>(s, false); }
void BM_WriteInput(benchmark::State& s) { OursWrite<model::VisitInput>(s, false); }
void BM_NlohmannReadInput(benchmark::State& s) { NlohmannRead(s, false); }
void BM_NlohmannWriteInput(benchmark::State& s) { NlohmannWrite(s, false); }
void BM_ReadOutput(benchmark::State& s) { OursRead<model::VisitOutput>(s, true); }
void BM_WriteOutput(benchmark::State& s) { OursWrite<model::VisitOutput>(s, true); }
void BM_NlohmannReadOutput(benchmark::State& s) { NlohmannRead(s, true); }
void BM_NlohmannWriteOutput(benchmark::State& s) { NlohmannWrite(s, true); }

// The arguments are sizes in MiB, which reach DocsOf through range(0).
#define SIZES ->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ReadInput) SIZES;
BENCHMARK(BM_NlohmannReadInput) SIZES;
BENCHMARK(BM_WriteInput) SIZES;
BENCHMARK(BM_NlohmannWriteInput) SIZES;
BENCHMARK(BM_ReadOutput) SIZES;
BENCHMARK(BM_NlohmannReadOutput) SIZES;
BENCHMARK(BM_WriteOutput) SIZES;
BENCHMARK(BM_NlohmannWriteOutput) SIZES;

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
