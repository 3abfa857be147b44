/*
 * Tests how settings are read from the environment and which of them Validate accepts. The storage
 * variables are set or unset first, because FromEnvironment reads them when it is called. The
 * Validate cases then overwrite the two keys and pass the result to Set, as Validate takes no
 * argument and checks the current configuration. An unsupported provider name is kept as given and
 * treated as local, and Validate refuses it by that name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "cfg/config.h"
#include "cfg/validate.h"
#include "storage/test_support.h"

namespace pyra::cfg {
namespace {

using pyra::testing::ScopedEnv;

struct ValidateCase {
  const char* name;
  std::optional<std::string> provider;  // ZUNO_PYRA_STORAGE_PROVIDER, nullopt: unset
  std::optional<std::string> bucket;    // ZUNO_PYRA_STORAGE_BUCKET, nullopt: unset
  std::string api_key;
  std::string encryption_key;
  std::string error;  // empty: valid
  // GoogleTest finds this function by argument-dependent lookup and prints the case's name in
  // place of the raw bytes of the struct.
  friend void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }
};

// The last three cases fix the order of the checks: with the unsupported "S3" and a missing key,
// the message is about the key. With both keys missing, the API key is reported first.
const ValidateCase kValidateCases[] = {
    {"Defaults", std::nullopt, std::nullopt, "k", "0123456789abcdef", ""},
    {"UpperCaseS3", "S3", std::nullopt, "k", "0123456789abcdef",
     "ZUNO_PYRA_STORAGE_PROVIDER=\"S3\" is not supported. Supported values are \"local\", "
     "\"s3\", \"oss\""},
    {"EmptyProviderIsSet", "", std::nullopt, "k", "0123456789abcdef",
     "ZUNO_PYRA_STORAGE_PROVIDER=\"\" is not supported. Supported values are \"local\", "
     "\"s3\", \"oss\""},
    {"S3WithoutBucket", "s3", std::nullopt, "k", "0123456789abcdef",
     "ZUNO_PYRA_STORAGE_BUCKET=\".\" is not supported for ZUNO_PYRA_STORAGE_PROVIDER=\"s3\""},
    {"OssWithSlash", "oss", "data/v1", "k", "0123456789abcdef",
     "ZUNO_PYRA_STORAGE_BUCKET contains invalid character '/' or '\\' for "
     "ZUNO_PYRA_STORAGE_PROVIDER=\"oss\""},
    {"S3WithBackslash", "s3", "data\\v1", "k", "0123456789abcdef",
     "ZUNO_PYRA_STORAGE_BUCKET contains invalid character '/' or '\\' for "
     "ZUNO_PYRA_STORAGE_PROVIDER=\"s3\""},
    {"LocalWithSlash", "local", "data/v1", "k", "0123456789abcdef", ""},
    // Set but empty is not the default ".".
    {"OssWithEmptyBucket", "oss", "", "k", "0123456789abcdef", ""},
    {"S3WithBucket", "s3", "mybucket", "k", "0123456789abcdef", ""},
    {"NoKeysAtAll", std::nullopt, std::nullopt, "", "", "APIKey not set"},
    {"ApiKeyBeforeProvider", "S3", std::nullopt, "", "0123456789abcdef", "APIKey not set"},
    {"NoEncryptionKey", "S3", std::nullopt, "k", "", "EncryptionKey not set"},
};

class ValidateTest : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateTest, MessageAndOutput) {
  const ValidateCase& c = GetParam();
  // Both variables must be in place before FromEnvironment runs, and nullopt removes a value that
  // the calling shell may have set.
  ScopedEnv provider("ZUNO_PYRA_STORAGE_PROVIDER", c.provider);
  ScopedEnv bucket("ZUNO_PYRA_STORAGE_BUCKET", c.bucket);
  Config config = FromEnvironment();
  // Replaces whatever keys the environment supplied, so the result depends on the case alone.
  config.Server.APIKey = c.api_key;
  config.App.EncryptionKey = c.encryption_key;
  Set(config);

  ::testing::internal::CaptureStdout();
  Status s = Validate();
  std::string out = ::testing::internal::GetCapturedStdout();

  if (c.error.empty()) {
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(out, "Validating config...done\n");
  } else {
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.error);
    // The opening text is printed before the checks, so a refusal leaves the line without "done"
    // and without a line break.
    EXPECT_EQ(out, "Validating config...");
  }
}

// GoogleTest builds the test names from these, so a case's name must be unique and hold letters,
// digits or underscores, with no blanks.
INSTANTIATE_TEST_SUITE_P(Cases, ValidateTest, ::testing::ValuesIn(kValidateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FromEnvironmentTest, DefaultsAndBuildSettings) {
  ScopedEnv provider("ZUNO_PYRA_STORAGE_PROVIDER", std::nullopt);
  ScopedEnv bucket("ZUNO_PYRA_STORAGE_BUCKET", std::nullopt);
  Config c = FromEnvironment();
  EXPECT_EQ(c.App.StorageProvider.name(), "local");
  EXPECT_EQ(c.App.StorageProvider.kind(), StorageKind::kLocal);
  EXPECT_EQ(c.App.StorageBucket, ".");
  EXPECT_EQ(c.Server.Port, 3000);
  // Settings that the build computes itself keep their agreed forms.
  EXPECT_TRUE(
      std::regex_match(c.App.BuiltAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+0000)")))
      << c.App.BuiltAt;
  // regex_match must fit the whole string, so a hash of six digits or one with a suffix such as
  // "-dirty" fails.
  EXPECT_TRUE(std::regex_match(c.App.Commit, std::regex("[0-9a-f]{7,}|unknown"))) << c.App.Commit;
  EXPECT_FALSE(c.App.BuiltBy.empty());
  EXPECT_FALSE(c.App.BuiltOn.empty());
}

// The kind each configured name makes, read from the environment and when a setting is given
// a new name: the names Validate accepts, and the local folder for any other, as the
// provider factory makes it.
TEST(StorageKindTest, EachNameMakesItsKind) {
  struct Case {
    std::optional<std::string> name;  // ZUNO_PYRA_STORAGE_PROVIDER, nullopt: unset
    StorageKind kind;
  };
  const Case cases[] = {
      {std::nullopt, StorageKind::kLocal},
      {"local", StorageKind::kLocal},
      {"s3", StorageKind::kS3},
      {"oss", StorageKind::kOss},
      {"S3", StorageKind::kLocal},
      {"OSS", StorageKind::kLocal},
      {"", StorageKind::kLocal},
      {" s3", StorageKind::kLocal},
      {"oss ", StorageKind::kLocal},
      {"Local", StorageKind::kLocal},
  };
  for (const Case& c : cases) {
    // An unset variable must read as the name "local", while an empty one stays empty and still
    // makes the local kind.
    const std::string name = c.name.value_or("local");
    SCOPED_TRACE(c.name ? "\"" + name + "\"" : "unset");
    EXPECT_EQ(ParseStorageKind(name), c.kind);

    ScopedEnv provider("ZUNO_PYRA_STORAGE_PROVIDER", c.name);
    Config config = FromEnvironment();
    // The name is kept exactly as given even where the kind falls back: " s3" stays " s3" with the
    // kind kLocal.
    EXPECT_EQ(config.App.StorageProvider.name(), name);
    EXPECT_EQ(config.App.StorageProvider.kind(), c.kind);

    // A setting of another kind, then given the name, has the name's kind.
    StorageSetting renamed = c.kind == StorageKind::kS3 ? "oss" : "s3";
    // The setting starts with a kind other than the expected one, "oss" for an S3 case and "s3"
    // for the rest, so an assignment that changed the name but kept the old kind would be noticed.
    renamed = name;
    EXPECT_EQ(renamed.name(), name);
    EXPECT_EQ(renamed.kind(), c.kind);
  }
  EXPECT_EQ(StorageSetting().kind(), StorageKind::kLocal);
}

}  // namespace
}  // namespace pyra::cfg
