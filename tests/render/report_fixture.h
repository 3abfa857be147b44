#pragma once

// What the report tests share: a process logging to a scratch folder, with the entries read
// back; visits with the sample patient's measurement or a verification; and report records
// made by hand, so each test states exactly what the renderer receives.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "logging/log.h"
#include "logging/log_fixture.h"
#include "model/visit.h"
#include "render/outputs.h"
#include "render/sample_visit.h"
#include "report/model/report_types.h"

namespace pyra::render::testing {

inline std::string settingsWithLocale(const std::string& locale) {
  return R"({"theme":"dark","defaults":{"unit":"metric","locale":")" + locale + R"("}})";
}

inline Time at(const char* rfc3339) { return *ParseRfc3339(rfc3339); }

// The sample patient's measurement (SampleMeasurement) as a 45-year-old woman of 168 cm and
// 61.5 kg, measured at 23.7 °C with no humidity on device ZUNO-VUB-000176 at 09:07.
inline model::MeasurementOutput measurement(const std::string& locale = "en") {
  model::MeasurementOutput m = SampleMeasurement();
  m.CreatedAt = at("2024-03-05T09:07:00+01:00");
  m.UpdatedAt = {};
  m.ID = "7f1a0c4e-5b9d-4e2a-8c3f-2d6b1a9e0f11";
  m.Vub.Serial = "ZUNO-VUB-000176";
  m.Tev.Settings = settingsWithLocale(locale);
  m.Environment.Temperature.Value = 23.7;
  m.Environment.Humidity = {};
  m.CalibratedEnvironment = {};
  m.Patient.Id = "PAT-0042";
  m.Patient.Age = 45.26;
  m.Patient.Gender = "F";
  m.Patient.Height.Value = 168;
  m.Patient.Weight.Value = 61.5;
  return m;
}

inline model::VerificationOutput verification(const std::string& locale = "en") {
  model::VerificationOutput v;
  v.CreatedAt = at("2024-03-05T09:07:00+01:00");
  v.ID = "0b8e2f6a-1c3d-4e5f-9a7b-8c6d5e4f3a21";
  v.Vub.Serial = "ZUNO-VUB-000176";
  v.Tev.Settings = settingsWithLocale(locale);
  v.Environment.Temperature = {"CELCIUS", 21.5};
  v.Environment.BarometricPressure = {"mbar", false, 1013};
  return v;
}

inline model::VisitOutput visitOf(std::vector<model::MeasurementOutput> measurements,
                                  std::vector<model::VerificationOutput> verifications = {}) {
  model::VisitOutput v;
  v.Id = "5c0f7f0e-2a51-4b8e-9d3c-6e1f2a3b4c5d";
  v.CreatedAt = at("2024-03-05T09:05:00+01:00");
  v.IsIncludeInterpretation = true;
  for (auto& m : measurements) v.Measurements.push_back(std::move(m));
  for (auto& x : verifications) v.Verifications.push_back(std::move(x));
  return v;
}

inline std::string decoded(const reportOutputs& out, const char* key) {
  auto it = out.find(key);
  if (it == out.end() || !it->second) return "<absent>";
  auto d = Base64Decode(*it->second);
  return d.ok() ? *d : "<not base64>";
}

// A process with the local provider below a scratch folder; Fresh() hands out the log
// entries written since its last call.
class ReportTest : public logging::LocalLogTest {
 protected:
  std::vector<logging::LogStruct> Fresh() {
    std::vector<logging::LogStruct> all;
    for (const std::string& name : Files()) {
      std::ifstream in(Folder() / name);
      for (std::string line; std::getline(in, line);) {
        all.push_back(
            *json::Read<logging::LogStruct>(encryption::decrypt(line, logging::kTestKey).value()));
      }
    }
    std::vector<logging::LogStruct> fresh(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

 private:
  size_t seen_ = 0;
};

}  // namespace pyra::render::testing
