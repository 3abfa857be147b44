#pragma once

// Decoding of the VUB device's data packet: hexadecimal text holding 5-byte records.
//
//   byte 0     255 ends the data, 254 is a filler, 253 closes the segment; any other value
//              is the sample's time in 0.5 ms units, wrapping to 0 every 125 ms
//   bytes 1-2  flow count, signed 16 bits, high byte first
//   bytes 3-4  pressure count, signed 16 bits, high byte first
//
// A count of +32767 or -32768 means the sensor was at its limit.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/numeric/time_series.h"
#include "base/result.h"
#include "model/device.h"
#include "model/transformed_data.h"

namespace pyra::transform {

using Record = std::array<uint8_t, 5>;

inline constexpr uint8_t kEndOfData = 255;
inline constexpr uint8_t kFiller = 254;
inline constexpr uint8_t kSegmentBreak = 253;
inline constexpr int16_t kCountHighLimit = 32767;
inline constexpr int16_t kCountLowLimit = -32768;

// The segments of a packet, each with time in ms and the raw flow and pressure divided by
// their sensor's scale factor, and the numbers of samples at the sensor limits.
struct Decoded {
  std::vector<numeric::TimeSeries> Segments;
  model::SensorLimits Limits;
};

// The records of the text, in order. The text's length must be a multiple of 40
// characters (whole 20-byte blocks); an empty text gives no records.
Result<std::vector<Record>> parseHexData(std::string_view text);

// One pass over the records. Empty segments are never emitted; each segment's time axis
// restarts at its first time byte. Fails when a sample meets a sensor scale factor of 0.
Result<Decoded> transformNestedInts(std::span<const Record> records,
                                    const model::VubTechnical& technical);

// parseHexData, then transformNestedInts.
Result<Decoded> transform(std::string_view data, const model::VubTechnical& technical);

}  // namespace pyra::transform
