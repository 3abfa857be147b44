/*
 * Supplies the calibration tests with one JSON text that parseCalibData accepts, and with Edited,
 * which makes variants by replacing pieces of the raw text. A test thus names just the values it
 * changes. The edits match characters and not JSON fields, so even a changed space in the record
 * can break a `from` in some test.
 */
#pragma once

// A valid calibration record for the tests, and edits of it.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace pyra::calib::testing {

inline constexpr std::string_view kValidRecord = R"({
  "environment": {
    "barometricPressure": {"unit": "mbar", "usePyra": false, "value": 966},
    "humidity": {"unit": "PERCENT", "value": 35.5},
    "temperature": {"unit": "CELCIUS", "value": 21.5}
  },
  "environmentCorr": {
    "humidity": {"unit": "PERCENT", "value": 40},
    "temperature": {"unit": "CELCIUS", "value": 0}
  },
  "flow": {"zero": 0, "calibPara": [[1.02, 0.01], [0.98, -0.02]], "bounds": [0.5]},
  "pressure": {"zero": 12.5, "calibPara": [0, 1, 0]},
  "impedance": {
    "corrSFOImp": {"corrections": [{"freq": 5, "absCorr": 0.9309, "phiCorr": 0.06216}],
                   "measurement": "unknown", "visit": "unknown"},
    "corrPRNImp": {"corrections": [], "measurement": "unknown", "visit": "unknown"},
    "refSFOImp": {"references": [{"freq": 5, "resistance": 1.5, "reactance": -0.1}],
                  "measurement": "m-1", "visit": "v-1"},
    "refPRNImp": {"references": [], "measurement": "unknown", "visit": "unknown"}
  },
  "volume": {"absCorr": {"in": 1.0, "ex": 0.99}},
  "createdAt": "2023-05-04T10:11:12.5+02:00",
  "uuid": "6b1f7e4c-2d3a-4f5b-8c9d-0e1f2a3b4c5d",
  "serialnumber": "ZUNO-VUB-000176"
})";

// kValidRecord with each `from` replaced by its `to`, in order; every `from` must occur.
inline std::string Edited(
    std::initializer_list<std::pair<std::string_view, std::string_view>> edits,
    std::string text = std::string(kValidRecord)) {
  // An edit works on the text the earlier ones left and replaces the first match alone: a `from`
  // of "unknown" would change one of its several places.
  for (const auto& [from, to] : edits) {
    size_t at = text.find(from);
    // ASSERT_NE needs a void function, so the test goes on after a miss, and the check below keeps
    // npos out of replace, which would throw.
    EXPECT_NE(at, std::string::npos) << "not in the record: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace pyra::calib::testing
