// A request by host name starts no thread: with the host refusing every new thread (as at its
// task limit) it is answered all the same. This binary's own pthread_create and getaddrinfo
// come before the C library's for libcurl too: one counts and refuses threads, the other
// gives the test's names their address.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "net/http_client.h"
#include "support/scratch.h"

namespace {

std::atomic<bool> refuse_threads{false};
std::atomic<int> threads_asked{0};

// Names only this test knows: one for 127.0.0.1, the others for nothing.
constexpr char kTestHost[] = "weather.pyra-test";
constexpr std::string_view kTestDomain = ".pyra-test";

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  if (refuse_threads.load()) {
    ++threads_asked;
    return EAGAIN;
  }
  return real(thread, attr, routine, arg);
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) {
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node != nullptr && std::strcmp(node, kTestHost) == 0) {
    return real("127.0.0.1", service, hints, res);
  }
  // The test's other names have no address, and no query leaves the machine for them.
  const size_t length = node != nullptr ? std::strlen(node) : 0;
  if (length > kTestDomain.size() &&
      std::string_view(node).substr(length - kTestDomain.size()) == kTestDomain) {
    return EAI_NONAME;
  }
  return real(node, service, hints, res);
}

namespace pyra::net {
namespace {

// Answers each connection with 200 "ok" once its header block has arrived.
class OkServer {
 public:
  OkServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(listener_, nullptr, nullptr);
        if (c < 0) return;
        std::string in;
        char buf[1024];
        while (in.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          in.append(buf, static_cast<size_t>(n));
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        (void)!::write(c, answer.data(), answer.size());
        ::close(c);
      }
    });
  }
  ~OkServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(ResolveTest, ARequestByHostNameStartsNoThread) {
  OkServer server;
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    std::string url;
    const char* proxy;  // http_proxy, or none
    bool no_proxy;
  };
  const Case cases[] = {
      {"by name", std::string("http://") + kTestHost + ":" + port + "/weather?zip=1", nullptr,
       false},
      {"by address", "http://127.0.0.1:" + port + "/", nullptr, false},
      // The proxy's name is looked up here too; the target's is the proxy's to resolve.
      {"through a proxy named by name", "http://unknown.pyra-test/weather", nullptr, false},
      {"a proxy that this request passes by", std::string("http://") + kTestHost + ":" + port + "/",
       "http://unknown.pyra-test:9", true},
  };
  std::string proxy_url = std::string("http://") + kTestHost + ":" + port;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool through_proxy = std::string(c.name) == "through a proxy named by name";
    pyra::testing::ScopedEnv http_proxy("http_proxy",
                                        through_proxy ? std::optional<std::string>(proxy_url)
                                        : c.proxy     ? std::optional<std::string>(c.proxy)
                                                      : std::nullopt);
    pyra::testing::ScopedEnv all_proxy("all_proxy", std::nullopt);
    pyra::testing::ScopedEnv upper_all_proxy("ALL_PROXY", std::nullopt);
    Client client;
    Request request;
    request.url = c.url;
    request.no_proxy = c.no_proxy;
    request.max_body_bytes = 1024;
    threads_asked = 0;
    refuse_threads = true;
    Result<Response> answer = client.Perform(request, {2'000, 5'000});
    refuse_threads = false;
    ASSERT_TRUE(answer.ok()) << answer.message();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "ok");
    EXPECT_EQ(threads_asked.load(), 0);
  }
}

// A name without an address fails as curl says it, without a thread.
TEST(ResolveTest, ANameWithoutAddressFailsWithoutAThread) {
  pyra::testing::ScopedEnv http_proxy("http_proxy", std::nullopt);
  pyra::testing::ScopedEnv all_proxy("all_proxy", std::nullopt);
  pyra::testing::ScopedEnv upper_all_proxy("ALL_PROXY", std::nullopt);
  Client client;
  Request request;
  request.url = "http://nowhere.pyra-test/";
  threads_asked = 0;
  refuse_threads = true;
  Result<Response> answer = client.Perform(request, {2'000, 5'000});
  refuse_threads = false;
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.message(), "Could not resolve host: nowhere.pyra-test");
  EXPECT_EQ(threads_asked.load(), 0);
}

}  // namespace
}  // namespace pyra::net
