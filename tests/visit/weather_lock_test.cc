// The weather lookup of a visit runs outside the visit's lock: a post that waits for the
// weather service holds no other post of its visit, and both items are kept.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/uuid.h"
#include "visit/fake_weather.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

using Clock = std::chrono::steady_clock;

TEST(WeatherLockTest, APostWaitingForTheWeatherHoldsNoOtherPostOfItsVisit) {
  FakeWeather weather;
  ASSERT_TRUE(weather.running()) << "the fake weather service (node) did not start";
  StubSteps stubs;
  Service service(stubs.steps());
  const std::string visit = NewUuid(), slow_item = NewUuid(), quick_item = NewUuid();
  model::VisitInput slow = MakeVisit(visit, {slow_item});
  slow.Customer.Postcode = "99001";  // the weather service answers after 3 s
  slow.Measurement->Environment.BarometricPressure = {"mbar", true, 1020};

  Reply slow_reply;
  Clock::time_point slow_done;
  std::thread slow_post([&] {
    slow_reply = service.Post("/api/v1/visit", ToJson(slow));
    slow_done = Clock::now();
  });
  // Its upload is stored before the lookup: once it is there, the post waits for the weather.
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (service.StoredUploadText(visit).find(slow_item) == std::string::npos &&
         Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Reply quick = service.Post("/api/v1/visit", ToJson(MakeVisit(visit, {quick_item})));
  const Clock::time_point quick_done = Clock::now();
  slow_post.join();

  EXPECT_EQ(quick.status, 200) << quick.body;
  EXPECT_EQ(slow_reply.status, 200) << slow_reply.body;
  EXPECT_LT(quick_done, slow_done) << "the second post waited for the first one's weather";
  const model::VisitOutput doc = service.StoredVisit(visit);
  ASSERT_EQ(doc.Measurements.size(), 2u);
  EXPECT_EQ(doc.Measurements[0].ID, quick_item);
  EXPECT_EQ(doc.Measurements[1].ID, slow_item);
  EXPECT_EQ(doc.Measurements[1].Environment.BarometricPressure.Value, 1013);
}

}  // namespace
}  // namespace pyra::visit::testing
