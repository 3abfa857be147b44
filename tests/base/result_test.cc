#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

namespace pyra {
namespace {

// A step that hands its Status on as a Result, the way a caller slips when the step succeeds.
Result<std::string> handedOn(Status step) { return step; }

TEST(ResultTest, FromAStatusKeepsAFailureAndTurnsSuccessIntoAnInternalError) {
  const struct {
    const char* name;
    Status status;
    std::string message;
    Error::Code code;
  } cases[] = {
      {"failed", Error("disk full"), "disk full", Error::Code::kFailed},
      {"not found", Error::NotFound("no such visit"), "no such visit", Error::Code::kNotFound},
      {"ok", Status::Ok(), kResultFromOkStatus, Error::Code::kInternal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> r = handedOn(c.status);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(static_cast<bool>(r));
    EXPECT_EQ(r.message(), c.message);
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_EQ(r.error().IsNotFound(), c.code == Error::Code::kNotFound);
    EXPECT_EQ(r.error().IsInternal(), c.code == Error::Code::kInternal);
    // The error travels on unchanged through the Result's own status.
    const Status back = r.status();
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.message(), c.message);
    EXPECT_EQ(back.error().code(), c.code);
  }
}

TEST(ResultTest, AnInternalErrorFromOkStatusSaysSo) {
  const Result<int> r = Status();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("internal"), std::string::npos) << r.message();
  EXPECT_NE(r.message().find("OK status"), std::string::npos) << r.message();
}

// Returning the error of a failed step from a function of another Result type.
Result<int> length(const Result<std::string>& text) {
  PYRA_RETURN_IF_ERROR(text);
  return static_cast<int>(text->size());
}

TEST(ResultTest, ValuesAndErrorsPassThroughReturnIfError) {
  const Result<int> ok = length(std::string("four"));
  ASSERT_TRUE(ok.ok()) << ok.message();
  EXPECT_EQ(*ok, 4);
  EXPECT_TRUE(ok.status().ok());

  const Result<int> failed = length(Error::NotFound("gone"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "gone");
  EXPECT_TRUE(failed.error().IsNotFound());
}

}  // namespace
}  // namespace pyra
