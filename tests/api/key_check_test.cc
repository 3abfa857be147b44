// The API-key check when the crypto library makes no digest: no key gets through, and the
// failure is an error value, not an exception.
#include "api/key_check.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>

namespace {

std::atomic<bool> digests_fail{false};

}  // namespace

// This binary's EVP_Digest, before libcrypto's: it fails while digests_fail is set.
extern "C" int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size,
                          const EVP_MD* type, ENGINE* impl) {
  using Real = int (*)(const void*, size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "EVP_Digest"));
  if (digests_fail.load()) return 0;
  return real(data, count, md, size, type, impl);
}

namespace pyra::api::testing {
namespace {

class FailingDigests {
 public:
  FailingDigests() { digests_fail = true; }
  ~FailingDigests() { digests_fail = false; }
  FailingDigests(const FailingDigests&) = delete;
  FailingDigests& operator=(const FailingDigests&) = delete;
};

Request withKey(const std::string& key) {
  Request req;
  req.headers.emplace_back("Authorization", "Bearer " + key);
  return req;
}

TEST(KeyCheckTest, NoDigestOfTheConfiguredKeyIsTheError) {
  FailingDigests failing;
  Result<Guard> guard = APIKeyCheck("key");
  ASSERT_FALSE(guard.ok());
  EXPECT_EQ(guard.message(), kDigestFailed);
}

TEST(KeyCheckTest, NoDigestOfARequestsKeyAnswersThatRequest500) {
  Result<Guard> guard = APIKeyCheck("key");
  ASSERT_TRUE(guard.ok()) << guard.message();
  {
    FailingDigests failing;
    for (const char* key : {"key", "other"}) {
      SCOPED_TRACE(key);
      Request req = withKey(key);
      std::optional<Response> refused = (*guard)(req);
      ASSERT_TRUE(refused.has_value());
      EXPECT_EQ(refused->status, 500);
      EXPECT_EQ(refused->body, kDigestFailed);
      EXPECT_TRUE(req.locals.empty());
    }
  }
  // The check itself is unchanged once digests are made again.
  Request right = withKey("key");
  EXPECT_FALSE((*guard)(right).has_value());
  EXPECT_EQ(right.Local("token"), "key");
  Request wrong = withKey("kez");
  ASSERT_TRUE((*guard)(wrong).has_value());
}

}  // namespace
}  // namespace pyra::api::testing
