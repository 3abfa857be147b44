// Decoding and calibrating a 60-second FOT recording (three 20-second segments, 12,000
// samples at 5 ms, a calibration with several logarithmic brackets) beside the floor: a
// plain loop that only turns the same hexadecimal text into bytes. Goal: at most 3x the floor.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/transform/transform_data.h"
#include "calib/calib_data.h"
#include "devsim/scenario.h"
#include "json/codec.h"

namespace {

namespace transform = pyra::transform;
namespace devsim = pyra::devsim;

// One recording and its calibration, shared read-only by the benchmarks so that their times refer
// to the same input.
struct Fixture {
  pyra::model::MeasurementOutput item;
  pyra::calib::CalibData calibration;
};

const Fixture& fixture() {
  // Built once, on the first call. Each benchmark reaches it before its timing loop, so the
  // simulation and the reading of the calibration record stay out of the figures.
  static const Fixture f = [] {
    devsim::Common common;
    common.Calibration = devsim::NonLinearCalibration();
    common.VisitId = "0b5d8e2a-6c4f-4a1b-9e3d-7f2a1c5b8e60";
    common.ItemId = "4c9a1e7b-2d5f-4b8c-a3e6-9d0f2b7c5a14";
    common.Now = pyra::Time::FromUnix(1718000000);
    devsim::FotPatientOptions o;
    o.SegmentSeconds = 20;
    auto sim = devsim::SimulateFotPatient(common, o);
    if (!sim.ok()) std::abort();
    auto record = pyra::json::Read<pyra::calib::CalibData>(sim->CalibrationRecord);
    if (!record.ok()) std::abort();
    Fixture out{pyra::model::FromMeasurement(*sim->Visit.Measurement), *record};
    // 20 s at 5 ms gives 4,000 samples per segment, and three segments give 12,000. Any other
    // total aborts, since times for a different workload could not be compared.
    size_t samples = 0;
    for (const auto& s : sim->Expected) samples += s.TimeMs.size();
    if (samples != 12000) std::abort();
    return out;
  }();
  return f;
}

// The reference points into the static fixture, so it stays valid for the whole run.
const std::string& data() { return fixture().item.Vub.Ble.Raw[0].Data; }

// Characters that are not hexadecimal digits map to 0, so the floor does no input checking. With
// 256 entries, any byte is a valid index.
constexpr std::array<uint8_t, 256> kNibbles = [] {
  std::array<uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<uint8_t>(c - 'A' + 10);
  return t;
}();

void BM_HexFloor(benchmark::State& state) {
  const std::string& text = data();
  for (auto _ : state) {
    // Allocated inside the loop, so the floor also pays for its output buffer.
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
      // The casts keep a negative char from becoming a huge index. For example, "3f" gives 3 << 4
      // | 15 = 63.
      bytes[i] = static_cast<uint8_t>(kNibbles[static_cast<uint8_t>(text[2 * i])] << 4 |
                                      kNibbles[static_cast<uint8_t>(text[2 * i + 1])]);
    }
    // Without these two calls the compiler could drop the unread writes, and the loop with them.
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  // Counts hexadecimal characters, two per decoded byte, as the other benchmarks do, so the rates
  // compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HexFloor)->Unit(benchmark::kMicrosecond);

void BM_DecodeAndCalibrate(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto d = transform::transform(data(), f.item.Vub.Technical);
    if (!d.ok()) std::abort();
    // The segments are decoded anew in each pass, so calibration never starts from already
    // calibrated ones.
    for (auto& s : d->Segments) {
      if (!transform::calibrateTimeSeries(s, f.calibration, f.item.Environment).ok()) std::abort();
    }
    benchmark::DoNotOptimize(d->Segments.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data().size()));
}
BENCHMARK(BM_DecodeAndCalibrate)->Unit(benchmark::kMicrosecond);

// The whole item step: packet choice, checksums, decoding, calibration, frequency lists.
void BM_ProcessMeasurement(benchmark::State& state) {
  const Fixture& f = fixture();
  // Ignores the requested id and returns the calibration by value, so each lookup's copy is part
  // of the measured time.
  const transform::CalibLookup lookup = [&](std::string_view) { return f.calibration; };
  for (auto _ : state) {
    auto r = transform::processMeasurement(f.item, lookup);
    if (!r.ok()) std::abort();
    benchmark::DoNotOptimize(r->Flow.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data().size()));
}
BENCHMARK(BM_ProcessMeasurement)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
