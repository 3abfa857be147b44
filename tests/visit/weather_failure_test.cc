// A failed weather lookup aborts the visit: the answer is the lookup's own text, the log
// names the abort with its stack, and the input is kept as an issue record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "visit/fake_weather.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

TEST(WeatherFailureTest, TheVisitAnswersTheLookupsTextAsARecoveredAbort) {
  FakeWeather weather;
  ASSERT_TRUE(weather.running()) << "the fake weather service (node) did not start";
  StubSteps stubs;
  Service service(stubs.steps());
  std::string id = NewUuid();
  model::VisitInput input = MakeVisit(id, {NewUuid()});
  input.Customer.Postcode = "99006";  // the service answers 502
  input.Measurement->Environment.BarometricPressure = {"mbar", true, 1020};
  Reply r = service.Post("/api/v1/visit", ToJson(input));

  std::string base = std::getenv("ZUNO_PYRA_OPENWEATHER_URL");  // ends in "/"
  const std::string text = "barometric pressure lookup failed: the weather service at " + base +
                           "weather?zip=99006,DE&units=metric&lang=DE&appid=*** answered with "
                           "status 502";
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, text);
  bool logged = false;
  for (const logging::LogStruct& e : service.Logs()) {
    logged |=
        e.FunctionName == "visit.Post" && e.Level == "error" &&
        e.Message.rfind("recovered from panic with message(" + text + ") and stack : ", 0) == 0;
  }
  EXPECT_TRUE(logged);
  std::vector<std::string> issues = service.Files("issues");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].rfind(id + "_", 0), 0u) << issues[0];
  EXPECT_TRUE(service.StoredVisitText(id).empty());
}

}  // namespace
}  // namespace pyra::visit::testing
