// What every storage provider promises its callers, run over each of them: the local folder,
// S3 on s3rver, and OSS against its fake store, by IP address (the bucket in the path) and
// by name (the bucket as a sub-domain). What only one provider does stays in its own tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/local_storage.h"
#include "storage/oss_storage.h"
#include "storage/peers.h"
#include "storage/provider.h"
#include "storage/s3_storage.h"
#include "support/scratch.h"

namespace pyra::storage {
namespace {

namespace fs = std::filesystem;
using pyra::testing::PeerProcess;
using pyra::testing::ScopedAwsEnv;
using pyra::testing::ScopedEnv;
using pyra::testing::TempDir;

constexpr char kBucket[] = "mybucket";
constexpr char kS3KeyId[] = "S3RVER";  // the one key id s3rver knows
constexpr char kS3Secret[] = "test-secret/with+signs=and=more";
constexpr char kOssId[] = "LTAI5tTestAccessId";
constexpr char kOssKey[] = "TestAccessKeySecret+/=0123456789";

enum class Kind { kLocal, kS3, kOss, kOssByName };

std::string nameOf(Kind kind) {
  switch (kind) {
    case Kind::kLocal: return "local";
    case Kind::kS3: return "s3";
    case Kind::kOss: return "oss";
    case Kind::kOssByName: return "oss_by_name";
  }
  return "?";
}

void PrintTo(Kind kind, std::ostream* os) { *os << nameOf(kind); }

// The servers, started once for every case that needs them.
struct Peers {
  TempDir s3_dir;
  std::unique_ptr<PeerProcess> s3 = pyra::testing::StartS3rver(s3_dir.str(), {kBucket});
  std::unique_ptr<PeerProcess> oss = pyra::testing::StartFakeOss(kOssId, kOssKey, kBucket);
};

class ProviderContractTest : public ::testing::TestWithParam<Kind> {
 protected:
  static void SetUpTestSuite() { peers_ = new Peers; }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }

  void SetUp() override {
    switch (GetParam()) {
      case Kind::kLocal: {
        ::testing::internal::CaptureStdout();  // the base folder announces itself
        auto local = NewLocalStorageProvider();
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(local.ok()) << local.message();
        provider_ = std::move(*local);
        break;
      }
      case Kind::kS3: {
        ASSERT_NE(peers_->s3->port(), 0) << "s3rver did not start: " << peers_->s3->output();
        ScopedAwsEnv env({{"AWS_ACCESS_KEY_ID", kS3KeyId},
                          {"AWS_SECRET_ACCESS_KEY", kS3Secret},
                          {"AWS_ENDPOINT_URL_S3", peers_->s3->url()}});
        auto s3 = NewS3StorageProvider();
        ASSERT_TRUE(s3.ok()) << s3.message();
        provider_ = std::move(*s3);
        break;
      }
      case Kind::kOss:
      case Kind::kOssByName: {
        ASSERT_NE(peers_->oss->port(), 0) << "the fake OSS store did not start";
        const bool by_name = GetParam() == Kind::kOssByName;
        const std::string endpoint = by_name
                                         ? "http://localhost:" + std::to_string(peers_->oss->port())
                                         : peers_->oss->url();
        auto options = MakeOssOptions(endpoint, kOssId, kOssKey);
        ASSERT_TRUE(options.ok()) << options.message();
        EXPECT_EQ(options->path_style, !by_name);
        provider_ = std::make_unique<OSSStorage>(*options);
        break;
      }
    }
  }

  // The object names the provider's store holds in the bucket, as the store itself shows them.
  std::set<std::string> stored() const {
    switch (GetParam()) {
      case Kind::kLocal: {
        std::set<std::string> names;
        const fs::path bucket = data_.base() / kBucket;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(bucket, ec);
             it != fs::recursive_directory_iterator(); ++it) {
          if (!it->is_regular_file()) continue;
          std::string name;
          for (const fs::path& part : fs::relative(it->path(), bucket)) {
            name += (name.empty() ? "" : "\\") + part.string();
          }
          names.insert(name);
        }
        return names;
      }
      case Kind::kS3: return pyra::testing::S3rverKeys(peers_->s3_dir.str(), kBucket);
      case Kind::kOss:
      case Kind::kOssByName: return pyra::testing::FakeOssKeys(*peers_->oss)[kBucket];
    }
    return {};
  }

  static std::string in(const std::string& name) { return std::string(kBucket) + "\\" + name; }

  static Peers* peers_;
  pyra::testing::ScratchDataFolder data_;
  std::unique_ptr<Provider> provider_;
};
Peers* ProviderContractTest::peers_ = nullptr;

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

TEST_P(ProviderContractTest, ObjectsRoundTripUnderTheirExactNames) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  const Case cases[] = {
      {"visits\\0f8fad5b-d9cb-469f-a165-70867728950e.json", R"({"id":"0f8fad5b"})"},
      {"v2\\visits\\0f8fad5b-d9cb-469f-a165-70867728950e.json", R"({"id":"0f8fad5b"})"},
      {"odd\\a b\\c  d\\e.json", "spaces and backslashes"},
      {"odd\\+&=?#%~!'()*;:@,$[]{}^`|<>\".bin", "characters that mean something in a URL"},
      {"odd\\Prüfung Ω 中文.txt", "UTF-8"},
      {"odd\\empty", ""},
      {"large\\four-mebibytes.bin", randomBytes(4 << 20, 7)},
  };
  for (const Case& c : cases) {
    Status put = provider_->PutObject(in(c.name), c.bytes);
    ASSERT_TRUE(put.ok()) << c.name << ": " << put.message();
    auto got = provider_->GetObject(in(c.name));
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.message();
    EXPECT_TRUE(*got == c.bytes) << c.name << ": " << got->size() << " bytes back";
    EXPECT_EQ(stored().count(c.name), 1u) << c.name;
  }
  // A second put replaces the object; a deleted one is not found.
  const std::string path = in(cases[0].name);
  ASSERT_TRUE(provider_->PutObject(path, "replaced").ok());
  EXPECT_EQ(provider_->GetObject(path).value(), "replaced");
  ASSERT_TRUE(provider_->DeleteObject(path).ok());
  EXPECT_TRUE(provider_->GetObject(path).error().IsNotFound());
}

TEST_P(ProviderContractTest, ListsTheObjectsDirectlyInAFolderInByteOrder) {
  for (const char* name : {"listing\\b <&> c", "listing\\a", "listing\\C", "listing\\sub\\d",
                           "listing-x\\e", "listing\\\xC3\xBC"}) {
    ASSERT_TRUE(provider_->PutObject(in(name), "x").ok()) << name;
  }
  auto names = provider_->ListObjects(in("listing"));
  ASSERT_TRUE(names.ok()) << names.message();
  EXPECT_EQ(*names, (std::vector<std::string>{"C", "a", "b <&> c", "\xC3\xBC"}));
  // Every page of the listing: the same names.
  auto all = provider_->ListAllObjects(in("listing"));
  ASSERT_TRUE(all.ok()) << all.message();
  EXPECT_EQ(*all, *names);
}

// The object stores have no folders: an empty listing. The local folder has them, and one
// that is not there is an error.
TEST_P(ProviderContractTest, AFolderWithNothingInIt) {
  auto none = provider_->ListObjects(in("no-such-folder"));
  if (GetParam() == Kind::kLocal) {
    EXPECT_FALSE(none.ok());
  } else {
    ASSERT_TRUE(none.ok()) << none.message();
    EXPECT_TRUE(none->empty());
  }
}

TEST_P(ProviderContractTest, OnlyAMissingObjectIsNotFound) {
  auto missing = provider_->GetObject(in("no\\such.json"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().IsNotFound()) << missing.message();

  ASSERT_TRUE(provider_->PutObject(in("visits\\abc"), "x").ok());
  // The bucket alone names no object (the local folder has it as a folder).
  auto bucket = provider_->GetObject(kBucket);
  ASSERT_FALSE(bucket.ok());
  EXPECT_FALSE(bucket.error().IsNotFound()) << bucket.message();
  // Above an object: the local folder is there and is no object; an object store has no
  // folders, so the name is merely one that it does not hold.
  auto folder = provider_->GetObject(in("visits"));
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().IsNotFound(), GetParam() != Kind::kLocal) << folder.message();
}

INSTANTIATE_TEST_SUITE_P(Providers, ProviderContractTest,
                         ::testing::Values(Kind::kLocal, Kind::kS3, Kind::kOss, Kind::kOssByName),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return nameOf(info.param);
                         });

}  // namespace
}  // namespace pyra::storage
