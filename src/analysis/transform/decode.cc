#include "analysis/transform/decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/hex.h"

namespace pyra::transform {

namespace {

constexpr size_t kCharsPerBlock = 40;
constexpr uint8_t kBadDigit = 0x80;

constexpr std::array<uint8_t, 256> makeNibbles() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kBadDigit;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<uint8_t>(c - 'A' + 10);
  return t;
}
constexpr std::array<uint8_t, 256> kNibbles = makeNibbles();

int16_t count(uint8_t high, uint8_t low) {
  return static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low));
}

// Records held in memory.
struct RecordSource {
  std::span<const Record> records;
  size_t size() const { return records.size(); }
  uint8_t time(size_t i, uint8_t&) const { return records[i][0]; }
  void counts(size_t i, int16_t& flow, int16_t& pressure, uint8_t&) const {
    const Record& r = records[i];
    flow = count(r[1], r[2]);
    pressure = count(r[3], r[4]);
  }
};

// Records decoded from the text as they are read, so the text is passed over once. Bad
// digits are collected in `bad`, not reported: the caller answers with the decoder's error.
struct TextSource {
  const unsigned char* text;
  size_t records;

  size_t size() const { return records; }
  uint8_t time(size_t i, uint8_t& bad) const {
    const unsigned char* p = text + i * 10;
    const uint8_t hi = kNibbles[p[0]];
    const uint8_t lo = kNibbles[p[1]];
    bad |= hi | lo;
    return static_cast<uint8_t>(hi << 4 | lo);
  }
  void counts(size_t i, int16_t& flow, int16_t& pressure, uint8_t& bad) const {
    const unsigned char* p = text + i * 10 + 2;
    const unsigned n[8] = {kNibbles[p[0]], kNibbles[p[1]], kNibbles[p[2]], kNibbles[p[3]],
                           kNibbles[p[4]], kNibbles[p[5]], kNibbles[p[6]], kNibbles[p[7]]};
    bad |= static_cast<uint8_t>(n[0] | n[1] | n[2] | n[3] | n[4] | n[5] | n[6] | n[7]);
    flow = static_cast<int16_t>(static_cast<uint16_t>(n[0] << 12 | n[1] << 8 | n[2] << 4 | n[3]));
    pressure =
        static_cast<int16_t>(static_cast<uint16_t>(n[4] << 12 | n[5] << 8 | n[6] << 4 | n[7]));
  }
};

// Counts the values at the sensor limits, then divides them all by `divisor`, two lanes at
// a time: the same correctly rounded quotients as one by one, at half the cost of the
// divisions that dominate decoding.
void countAndDivide(std::vector<double>& values, double divisor, int64_t& high, int64_t& low) {
  using Pair = double __attribute__((vector_size(16)));
  using Mask = int64_t __attribute__((vector_size(16)));
  double* v = values.data();
  const size_t n = values.size();
  const Pair d = {divisor, divisor};
  const Pair h = {kCountHighLimit, kCountHighLimit};
  const Pair l = {kCountLowLimit, kCountLowLimit};
  Mask highs = {0, 0};
  Mask lows = {0, 0};
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    Pair p;
    std::memcpy(&p, v + i, sizeof p);
    highs -= p == h;  // a true lane is -1
    lows -= p == l;
    p /= d;
    std::memcpy(v + i, &p, sizeof p);
  }
  high += highs[0] + highs[1];
  low += lows[0] + lows[1];
  for (; i < n; ++i) {
    high += v[i] == kCountHighLimit;
    low += v[i] == kCountLowLimit;
    v[i] /= divisor;
  }
}

// The lists of the segment being read, filled through plain pointers; they grow by
// doubling from a first size that the remaining records bound.
struct OpenSegment {
  static constexpr size_t kFirstSize = 4096;
  std::vector<double> time, flow, pressure;

  void grow(size_t remaining) {
    const size_t size = time.empty() ? std::min(remaining, kFirstSize) : 2 * time.size();
    time.resize(size);
    flow.resize(size);
    pressure.resize(size);
  }
  // Counts were kept as they are (exactly, as doubles): the limits are counted and the
  // counts divided here.
  void close(size_t filled, std::vector<numeric::TimeSeries>& out, model::SensorLimits& limits,
             double flow_divisor, double pressure_divisor) {
    if (filled == 0) return;
    numeric::TimeSeries s;
    s.Time = std::move(time);
    s.Flow = std::move(flow);
    s.Pressure = std::move(pressure);
    s.Time.resize(filled);
    s.Flow.resize(filled);
    s.Pressure.resize(filled);
    countAndDivide(s.Flow, flow_divisor, limits.FlowHighLimit, limits.FlowLowLimit);
    countAndDivide(s.Pressure, pressure_divisor, limits.PresHighLimit, limits.PresLowLimit);
    out.push_back(std::move(s));
    *this = OpenSegment{};
  }
};

// The decoding proper. The digits of a text source are checked up to `read` (the caller
// checks the rest); `bad_digits` tells whether one of them was not hexadecimal.
template <class Source>
Result<Decoded> walk(const Source& source, const model::VubTechnical& technical, size_t& read,
                     uint8_t& bad_digits) {
  const int64_t flow_scale = technical.FlowSensor.ScaleFactoreDifferentialPressure;
  const int64_t pressure_scale = technical.PressureSensor.ScaleFactoreDifferentialPressure;
  const double flow_divisor = static_cast<double>(flow_scale);
  const double pressure_divisor = static_cast<double>(pressure_scale);

  Decoded out;
  OpenSegment open;
  double* time = nullptr;
  double* flows = nullptr;
  double* pressures = nullptr;
  size_t filled = 0;
  size_t size = 0;
  int64_t wrapped = 0;  // time ticks (0.5 ms) of the wraps so far
  uint8_t previous = 0;
  uint8_t bad = 0;
  const size_t n = source.size();
  size_t i = 0;
  for (; i < n; ++i) {
    const uint8_t t = source.time(i, bad);
    if (t >= kSegmentBreak) {
      // Nothing after the end is read; the caller checks the digits from here on.
      if (t == kEndOfData) break;
      // A marker's other bytes carry nothing, but their digits must be hexadecimal.
      int16_t unused;
      source.counts(i, unused, unused, bad);
      if (t == kFiller) continue;
      open.close(filled, out.Segments, out.Limits, flow_divisor, pressure_divisor);
      filled = size = 0;
      wrapped = 0;
      previous = 0;
      continue;
    }
    if (filled == size) {
      // A zero divisor would fill the segment with infinities.
      if (filled == 0 && (flow_scale == 0 || pressure_scale == 0)) {
        read = i;  // this record's counts are not decoded yet
        bad_digits = bad;
        return Error(flow_scale == 0 ? "ERROR: The scale factor of the flow sensor is 0"
                                     : "ERROR: The scale factor of the pressure sensor is 0");
      }
      open.grow(n - i);
      size = open.time.size();
      time = open.time.data();
      flows = open.flow.data();
      pressures = open.pressure.data();
    }
    int16_t flow;
    int16_t pressure;
    source.counts(i, flow, pressure, bad);
    // t * 0.5 + wraps * 125 ms, exactly, as whole ticks.
    wrapped += t < previous ? 250 : 0;
    time[filled] = static_cast<double>(t + wrapped) * 0.5;
    flows[filled] = flow;
    pressures[filled] = pressure;
    ++filled;
    previous = t;
  }
  open.close(filled, out.Segments, out.Limits, flow_divisor, pressure_divisor);
  read = i;
  bad_digits = bad;
  return out;
}

Error lengthError(size_t length) {
  return Error(fmt::format(
      "ERROR: Length of hex string is {} what is not divisible by 40 without rest.", length));
}

Error hexError(std::string_view text) {
  auto decoded = HexDecode(text);
  if (!decoded.ok()) return decoded.error();
  return Error("encoding/hex: invalid byte");
}

bool allHex(std::string_view text) {
  uint8_t bad = 0;
  for (char c : text) bad |= kNibbles[static_cast<unsigned char>(c)];
  return !(bad & kBadDigit);
}

}  // namespace

Result<std::vector<Record>> parseHexData(std::string_view text) {
  if (text.size() % kCharsPerBlock != 0) return lengthError(text.size());
  std::vector<Record> records(text.size() / (2 * sizeof(Record)));
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  uint8_t bad = 0;
  for (Record& r : records) {
    for (uint8_t& b : r) {
      uint8_t hi = kNibbles[in[0]];
      uint8_t lo = kNibbles[in[1]];
      bad |= hi | lo;
      b = static_cast<uint8_t>(hi << 4 | lo);
      in += 2;
    }
  }
  // The hexadecimal decoder names the offending character.
  if (bad & kBadDigit) return hexError(text);
  return records;
}

Result<Decoded> transformNestedInts(std::span<const Record> records,
                                    const model::VubTechnical& technical) {
  size_t read = 0;
  uint8_t bad = 0;
  return walk(RecordSource{records}, technical, read, bad);
}

// parseHexData and transformNestedInts in one pass over the text, with their errors in
// their order: the length, a bad digit anywhere in the text, then the decoding's own.
Result<Decoded> transform(std::string_view data, const model::VubTechnical& technical) {
  if (data.size() % kCharsPerBlock != 0) return lengthError(data.size());
  const TextSource source{reinterpret_cast<const unsigned char*>(data.data()),
                          data.size() / (2 * sizeof(Record))};
  size_t read = 0;
  uint8_t bad = 0;
  Result<Decoded> out = walk(source, technical, read, bad);
  if ((bad & kBadDigit) || !allHex(data.substr(read * 2 * sizeof(Record)))) {
    return hexError(data);
  }
  return out;
}

}  // namespace pyra::transform
