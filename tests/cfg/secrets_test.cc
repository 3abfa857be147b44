// The keys read at start-up: the environment, the secrets file and its permissions.
#include "cfg/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/abort.h"
#include "cfg/config.h"
#include "storage/test_support.h"

namespace pyra::cfg {
namespace {

using pyra::testing::ScopedEnv;
using pyra::testing::TempDir;
using pyra::testing::WriteAll;

// The three values differ, so a key that ends up in the wrong field is noticed. kWeather keeps to
// the 32 lower-case hexadecimal characters that the file's reader demands.
constexpr char kApi[] = "0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9";
constexpr char kEncryption[] = "Ab3_x9-QrT5uVw7Z";
constexpr char kWeather[] = "0123456789abcdef0123456789abcdef";

// The three key variables and the file variable as given, restored at the end.
struct KeyEnv {
  // nullopt unsets a variable, which keeps keys from the developer's own environment out of the
  // test.
  KeyEnv(std::optional<std::string> api, std::optional<std::string> encryption,
         std::optional<std::string> weather, std::optional<std::string> file)
      : api_("ZUNO_PYRA_API_KEY", api),
        encryption_("ZUNO_PYRA_ENCRYPTION_KEY", encryption),
        weather_("ZUNO_PYRA_OPENWEATHER_KEY", weather),
        file_("ZUNO_PYRA_SECRETS_FILE", file) {}
  ScopedEnv api_, encryption_, weather_, file_;
};

class SecretsTest : public ::testing::Test {
 protected:
  // A new name at each call, secrets0, then secrets1, means that a file made read-only is not
  // written again. The mode is set after the text, since 0400 could block the writing, and by
  // chmod, which the umask does not alter.
  std::string file(const std::string& text, unsigned mode = 0600) {
    std::string path = (dir_.path() / ("secrets" + std::to_string(n_++))).string();
    WriteAll(path, text);
    ::chmod(path.c_str(), mode);
    return path;
  }
  // Mixes the forms the reader must take: a comment, an empty line, a CRLF ending whose "\r" must
  // not become part of the API key, and a last line without a line break.
  std::string all() const {
    return std::string("# keys of this deployment\n\nZUNO_PYRA_API_KEY=") + kApi +
           "\r\nZUNO_PYRA_ENCRYPTION_KEY=" + kEncryption +
           "\nZUNO_PYRA_OPENWEATHER_KEY=" + kWeather;
  }
  TempDir dir_;
  int n_ = 0;
};

TEST_F(SecretsTest, EachKeyFromItsVariableElseFromTheFile) {
  std::string path = file(all());
  struct Case {
    const char* what;
    // The same order as KeyEnv's parameters; nullopt leaves a variable unset, which differs from
    // an empty text.
    std::optional<std::string> api, encryption, weather, file;
    Secrets want;
  };
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"", "", ""}},
      {"variables only",
       "a",
       "0123456789abcdef",
       kWeather,
       std::nullopt,
       {"a", "0123456789abcdef", kWeather}},
      {"file only", std::nullopt, std::nullopt, std::nullopt, path, {kApi, kEncryption, kWeather}},
      {"a variable wins over the file",
       "from-env",
       std::nullopt,
       std::nullopt,
       path,
       {"from-env", kEncryption, kWeather}},
      // Set but empty counts as set: the file does not fill it.
      {"an empty variable is set", "", std::nullopt, "", path, {"", kEncryption, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lives for one pass of the loop, so the variables are restored before the next case sets its
    // own.
    KeyEnv env(c.api, c.encryption, c.weather, c.file);
    auto got = LoadSecrets();
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ(got->APIKey, c.want.APIKey);
    EXPECT_EQ(got->EncryptionKey, c.want.EncryptionKey);
    EXPECT_EQ(got->OpenWeatherKey, c.want.OpenWeatherKey);
  }
}

TEST_F(SecretsTest, AFileOthersMayReadOrWriteIsRefused) {
  struct Case {
    // The refused modes all carry a read or write bit for the group or for others, such as 040 in
    // 0640. The accepted ones carry none, and the owner's execute bit in 0700 does no harm.
    unsigned mode;
    bool accepted;
  } cases[] = {{0600, true},  {0400, true},  {0700, true},  {0640, false},
               {0604, false}, {0620, false}, {0602, false}, {0644, false}};
  for (const Case& c : cases) {
    // The trace shows the mode in decimal: 0640 appears as 416.
    SCOPED_TRACE(c.mode);
    std::string path = file(all(), c.mode);
    KeyEnv env(std::nullopt, std::nullopt, std::nullopt, path);
    auto got = LoadSecrets();
    EXPECT_EQ(got.ok(), c.accepted);
    if (!got.ok()) {
      EXPECT_NE(got.message().find("may be read or written by others than its owner"),
                std::string::npos)
          << got.message();
      // The message must name the file, so that its owner knows which permissions to change.
      EXPECT_NE(got.message().find(path), std::string::npos);
    }
  }
}

TEST_F(SecretsTest, BadFilesAreRefusedWithoutShowingAKey) {
  struct Case {
    std::string path;
    std::string said;
  };
  // The folder gets mode 0700 below, so that its refusal is about not being a file and not about
  // permissions.
  std::filesystem::create_directory(dir_.path() / "folder");
  ::chmod((dir_.path() / "folder").c_str(), 0700);
  // Line numbers in the messages count from 1. An empty path is an error and does not mean "no
  // file", and the "export" case shows that an "=" is not enough: the text before it must be a
  // plain name.
  const Case cases[] = {
      {(dir_.path() / "missing").string(), "cannot open the secrets file"},
      {(dir_.path() / "folder").string(), "is not a file"},
      {"", "names no file"},
      {file(std::string("ZUNO_PYRA_API_KEY=") + kApi + "\nZUNO_PYRA_APIKEY=" + kApi),
       "line 2 of the secrets file names the unknown key ZUNO_PYRA_APIKEY"},
      {file(std::string("ZUNO_PYRA_API_KEY=") + kApi + "\n" + kEncryption),
       "line 2 of the secrets file is not NAME=value"},
      {file(std::string("export ZUNO_PYRA_API_KEY=") + kApi),
       "line 1 of the secrets file is not NAME=value"},
      {file("ZUNO_PYRA_OPENWEATHER_KEY=0123456789ABCDEF0123456789ABCDEF"),
       "ZUNO_PYRA_OPENWEATHER_KEY must be 32 lower-case hexadecimal characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    KeyEnv env(std::nullopt, std::nullopt, std::nullopt, c.path);
    auto got = LoadSecrets();
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.message().find(c.said), std::string::npos) << got.message();
    // The last entry is half of the refused weather key, so a message that quotes just a part of
    // that value is caught as well.
    for (const char* key : {kApi, kEncryption, "0123456789ABCDEF"}) {
      EXPECT_EQ(got.message().find(key), std::string::npos) << got.message();
    }
  }
  // A value keeps everything after the first "=", blanks included.
  Secrets s;
  // The second line starts with "#" and is skipped; were it read, "no" could take the place of the
  // first value.
  ASSERT_TRUE(ParseSecretsFile("ZUNO_PYRA_API_KEY= a=b \n#ZUNO_PYRA_API_KEY=no\n", s).ok());
  EXPECT_EQ(s.APIKey, " a=b ");
}

TEST_F(SecretsTest, TheConfigurationTakesTheKeysAndARefusalAborts) {
  {
    // The inner block ends this KeyEnv before the next one is made, so the two do not overlap.
    KeyEnv env(std::nullopt, std::nullopt, std::nullopt, file(all()));
    Config c = FromEnvironment();
    EXPECT_EQ(c.Server.APIKey, kApi);
    EXPECT_EQ(c.App.EncryptionKey, kEncryption);
    EXPECT_EQ(c.App.OpenWeatherKey, kWeather);
  }
  KeyEnv env(std::nullopt, std::nullopt, std::nullopt, file(all(), 0644));
  // LoadSecrets reports a refusal as a status; FromEnvironment returns a plain Config and so must
  // throw Abort, rather than go on with empty keys.
  EXPECT_THROW(FromEnvironment(), Abort);
}

}  // namespace
}  // namespace pyra::cfg
