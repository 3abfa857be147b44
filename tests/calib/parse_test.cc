/*
 * Checks how parseCalibData turns the JSON text of a calibration record into a CalibData. Most
 * cases start from one valid record and swap pieces of its text, so that a case differs from an
 * accepted record only where it says. A record can fail in two stages, decoding and then
 * validation, and each has its own message prefix. The last test writes a parsed record and parses
 * it again, which ties the reader to the JSON writer.
 */
#include "calib/parse.h"

#include <gtest/gtest.h>

#include <string>

#include "calib/record.h"
#include "json/codec.h"

namespace pyra::calib {
namespace {

using testing::Edited;
using testing::kValidRecord;

// The error of parseCalibData, or "" when it accepted the record.
std::string Failure(std::string_view bytes) {
  auto record = parseCalibData("rec.json", bytes);
  return record.ok() ? "" : record.message();
}

// A refused record fails the test without ending it: the caller goes on with an empty CalibData,
// so further mismatches after the first message may only follow from that.
CalibData Parsed(std::string_view name, std::string_view bytes) {
  auto record = parseCalibData(name, bytes);
  EXPECT_TRUE(record.ok()) << record.message();
  return record.ok() ? *record : CalibData{};
}

TEST(ParseCalibDataTest, ReadsEveryField) {
  CalibData r = Parsed("rec.json", kValidRecord);
  EXPECT_EQ(r.Environment.BarometricPressure.Value, 966);
  EXPECT_EQ(r.Environment.Humidity.Value, 35.5);
  EXPECT_EQ(r.EnvironmentCorr.Humidity.Value, 40);
  ASSERT_EQ(r.Flow.CalibPara.size(), 2u);
  EXPECT_EQ(r.Flow.CalibPara[1], (json::List<double>{0.98, -0.02}));
  EXPECT_EQ(r.Flow.Bounds, json::List<double>{0.5});
  EXPECT_EQ(r.Pressure.Zero, 12.5);
  ASSERT_EQ(r.Impedance.CorrSFOImp.Corrections.size(), 1u);
  EXPECT_EQ(r.Impedance.CorrSFOImp.Corrections[0], (ImpCorrection{5, 0.9309, 0.06216}));
  EXPECT_FALSE(r.Impedance.CorrPRNImp.Corrections.IsNull());  // [] stays made
  EXPECT_EQ(r.Impedance.RefSFOImp.References[0], (ImpReference{5, 1.5, -0.1}));
  EXPECT_EQ(r.Impedance.RefSFOImp.Visit, "v-1");
  // A list that was not given stays null, unlike the empty list above, which counts as made.
  // Validation relies on that difference to tell a missing list from an empty one.
  EXPECT_TRUE(r.Impedance.CorrSFODes.Corrections.IsNull());
  EXPECT_EQ(r.Volume.AbsCorr.Ex, 0.99);
  // Compared as text, because the half second and the +02:00 offset must both be kept, not just
  // the instant.
  EXPECT_EQ(FormatRfc3339(r.CreatedAt), "2023-05-04T10:11:12.5+02:00");
  EXPECT_EQ(r.ID, "6b1f7e4c-2d3a-4f5b-8c9d-0e1f2a3b4c5d");
  EXPECT_EQ(r.Serialnumber, "ZUNO-VUB-000176");
}

// Both ends of a range are allowed, as 850 for the pressure and 42 for the temperature show.
// Presence does not depend on the value, so a humidity of 0 or an empty bounds list passes. The
// two-port corrections pass although they lack the measurement and visit that the other
// corrections require.
TEST(ParseCalibDataTest, AcceptsWhatTheRulesAllow) {
  struct Case {
    const char* what;
    std::string record;
  } cases[] = {
      {"keys in any letter case, unknown keys",
       Edited({{"\"environment\"", "\"ENVIRONMENT\""},
               {"\"uuid\"", "\"Uuid\""},
               {"\"serialnumber\"", "\"extra\": {\"deep\": [1]}, \"SerialNumber\""}})},
      {"bounds of the ranges",
       Edited({{"\"value\": 966", "\"value\": 850"}, {"\"value\": 21.5", "\"value\": 42"}})},
      {"zeros and empty lists are present",
       Edited({{"\"value\": 35.5", "\"value\": 0"}, {"\"bounds\": [0.5]", "\"bounds\": []"}})},
      {"the two-port corrections unchecked",
       Edited({{"\"refSFOImp\"",
                "\"corrSFODes\": {\"corrections\": [{\"minAbsImp\": 0.4, \"freq\": 5, "
                "\"corrA\": {\"real\": 1, \"imag\": 0}, \"corrB\": {\"real\": 0, \"imag\": 0}}], "
                "\"model\": {\"name\": \"Desager1995\", \"type\": \"static\", "
                "\"low\": {\"type\": \"R5\", \"visit\": \"\"}, \"high\": {\"type\": \"R50\"}}}, "
                "\"refSFOImp\""}})},
  };
  // An empty string from Failure means that the record was accepted.
  for (const Case& c : cases) EXPECT_EQ(Failure(c.record), "") << c.what;
}

// Validation does not stop at the first fault: it gathers one message per failed field and joins
// them with semicolons. Their order is that of the rules, not of the edits: the case with several
// faults empties the serial number first, yet that message comes last.
TEST(ParseCalibDataTest, ValidationNamesTheRecordAndEveryFailedField) {
  const std::string prefix = "error validating calibration data for rec.json: ";
  struct Case {
    const char* what;
    std::string record;
    // The whole text expected after the prefix, so a new rule, a reordered one or a changed
    // wording shows here. The empty object lists each required field once, with no range message
    // for a value that is missing; usePyra and the two-port corrections do not appear, as they may
    // be left out.
    std::string failed;
  } cases[] = {
      {"upper-case uuid",
       Edited({{"6b1f7e4c-2d3a-4f5b-8c9d-0e1f2a3b4c5d", "6B1F7E4C-2D3A-4F5B-8C9D-0E1F2A3B4C5D"}}),
       "uuid: must be a UUID in lower-case hexadecimal"},
      {"temperature 0", Edited({{"\"value\": 21.5", "\"value\": 0"}}),
       "environment.temperature.value: must be from 10 to 42, is 0"},
      {"temperature 45", Edited({{"\"value\": 21.5", "\"value\": 45"}}),
       "environment.temperature.value: must be from 10 to 42, is 45"},
      {"pressure below the range", Edited({{"\"value\": 966", "\"value\": 849"}}),
       "environment.barometricPressure.value: must be from 850 to 1060, is 849"},
      {"no corrections key",
       Edited({{"\"corrPRNImp\": {\"corrections\": [], ", "\"corrPRNImp\": {"}}),
       "impedance.corrPRNImp.corrections: is missing"},
      {"null counts as missing", Edited({{"\"in\": 1.0", "\"in\": null"}}),
       "volume.absCorr.in: is missing"},
      {"zero creation time", Edited({{"2023-05-04T10:11:12.5+02:00", "0001-01-01T00:00:00Z"}}),
       "createdAt: must not be the zero time"},
      {"several at once, in rule order",
       Edited({{"\"serialnumber\": \"ZUNO-VUB-000176\"", "\"serialnumber\": \"\""},
               {"\"unit\": \"mbar\"", "\"unit\": \"hPa\""},
               {"\"measurement\": \"m-1\", ", ""},
               {"\"pressure\": {\"zero\": 12.5, \"calibPara\": [0, 1, 0]},", ""}}),
       "environment.barometricPressure.unit: must be \"mbar\"; pressure.zero: is missing; "
       "pressure.calibPara: is missing; impedance.refSFOImp.measurement: is missing; "
       "serialnumber: must not be empty"},
      // The later of two keys that differ only in case is the one read, and checked.
      {"later duplicate key", Edited({{"\"serialnumber\"", "\"UUID\": \"x\", \"serialnumber\""}}),
       "uuid: must be a UUID in lower-case hexadecimal"},
      {"an empty object", "{}",
       "environment.barometricPressure.unit: is missing; "
       "environment.barometricPressure.value: is missing; environment.humidity.unit: is missing; "
       "environment.humidity.value: is missing; environment.temperature.unit: is missing; "
       "environment.temperature.value: is missing; environmentCorr.humidity.unit: is missing; "
       "environmentCorr.humidity.value: is missing; environmentCorr.temperature.unit: is missing; "
       "environmentCorr.temperature.value: is missing; flow.zero: is missing; "
       "flow.calibPara: is missing; flow.bounds: is missing; pressure.zero: is missing; "
       "pressure.calibPara: is missing; impedance.corrSFOImp.corrections: is missing; "
       "impedance.corrSFOImp.measurement: is missing; impedance.corrSFOImp.visit: is missing; "
       "impedance.corrPRNImp.corrections: is missing; impedance.corrPRNImp.measurement: is "
       "missing; "
       "impedance.corrPRNImp.visit: is missing; impedance.refSFOImp.references: is missing; "
       "impedance.refSFOImp.measurement: is missing; impedance.refSFOImp.visit: is missing; "
       "impedance.refPRNImp.references: is missing; impedance.refPRNImp.measurement: is missing; "
       "impedance.refPRNImp.visit: is missing; volume.absCorr.in: is missing; "
       "volume.absCorr.ex: is missing; createdAt: is missing; uuid: is missing; "
       "serialnumber: is missing"},
  };
  for (const Case& c : cases) EXPECT_EQ(Failure(c.record), prefix + c.failed) << c.what;
}

// Decoding comes first, so these records fail with another prefix and get no validation messages.
// The type of the field decides: 966.5 is refused for the barometric pressure, an integer, while
// the humidity takes 35.5.
TEST(ParseCalibDataTest, UndecodableRecordsFailWithTheDecoderError) {
  const std::string prefix = "error parsing calibration data for rec.json: ";
  struct Case {
    const char* what;
    std::string record;
    const char* place;  // where the decoder's error points, when it names a key
  } cases[] = {
      {"not JSON", "{\"flow\": ", ""},
      {"a list", "[]", ""},
      {"a fraction for an integer", Edited({{"\"value\": 966", "\"value\": 966.5"}}),
       "environment.barometricPressure.value"},
      {"text for a number", Edited({{"\"zero\": 12.5", "\"zero\": \"12.5\""}}), "pressure.zero"},
      {"a bad time", Edited({{"2023-05-04T10:11:12.5+02:00", "2023-05-04 10:11"}}), "createdAt"},
  };
  for (const Case& c : cases) {
    std::string failure = Failure(c.record);
    // Only the prefix and the key are compared, not the decoder's full wording. The size check
    // makes sure that some reason follows the prefix.
    EXPECT_EQ(failure.rfind(prefix, 0), 0u) << c.what << ": " << failure;
    EXPECT_GT(failure.size(), prefix.size()) << c.what;
    // An empty place is found in any text, so this check says nothing for the cases that name no
    // key.
    EXPECT_NE(failure.find(c.place), std::string::npos) << c.what << ": " << failure;
  }
}

// The written text is checked in pieces, for key order and for the values given to absent fields,
// and then as a whole by reading it back.
TEST(ParseCalibDataTest, WritesEveryKeyAndReadsBackTheSame) {
  CalibData r = Parsed("rec.json", kValidRecord);
  auto text = json::Write(r);
  ASSERT_TRUE(text.ok()) << text.message();
  // Absent two-port corrections are written as empty records, never left out.
  EXPECT_NE(text->find(R"("corrSFODes":{"corrections":null,"model":{"name":"","type":"",)"
                       R"("low":{"type":"","visit":""},"high":{"type":"","visit":""}},)"
                       R"("createdAt":"0001-01-01T00:00:00Z","uuid":""})"),
            std::string::npos)
      << *text;
  // Searching backwards from position 0 can match only at the start, so this also pins environment
  // as the first key.
  EXPECT_EQ(
      text->rfind(R"({"environment":{"barometricPressure":{"unit":"mbar","usePyra":false,)", 0),
      0u);
  EXPECT_NE(
      text->find(R"("flow":{"zero":0,"calibPara":[[1.02,0.01],[0.98,-0.02]],"bounds":[0.5]})"),
      std::string::npos);
  EXPECT_NE(text->find(R"("createdAt":"2023-05-04T10:11:12.5+02:00","uuid":"6b1f7e4c-)"),
            std::string::npos);
  CalibData back = Parsed("again", *text);
  // Equal records show that the writer loses nothing the comparison sees; writing once more and
  // getting the same text shows that the output is stable.
  EXPECT_EQ(back, r);
  EXPECT_EQ(*json::Write(back), *text);
}

}  // namespace
}  // namespace pyra::calib
