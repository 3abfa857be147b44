// A port held from the moment it is chosen: bound, refusing connections, kept from others.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "api/port.h"
#include "api/server.h"
#include "harness.h"

namespace pyra::api::testing {
namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A socket bound to 127.0.0.1:port (with SO_REUSEADDR if asked, listening if asked); -1 when
// that fails.
int bindTo(uint16_t port, bool reuse, bool listen) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in addr = loopback(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      (listen && ::listen(fd, 4) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t portOf(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}

// Whether a connection to 127.0.0.1:port is accepted by anything.
bool Connects(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in addr = loopback(port);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

// A port that nothing holds just now.
uint16_t unusedPort() {
  const int fd = bindTo(0, false, true);
  const uint16_t port = portOf(fd);
  ::close(fd);
  return port;
}

// Leaves `port` held only by a connection that this side closed first (TIME_WAIT).
void closedConnectionOn(uint16_t port) {
  const int listener = bindTo(port, true, true);
  ASSERT_GE(listener, 0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in addr = loopback(port);
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ::close(accepted);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::close(client);
  ::close(listener);
}

TEST(HeldPortTest, AHeldPortRefusesConnectionsAndKeepsEveryOtherSocketOut) {
  Result<HeldPort> held = HeldPort::Hold("127.0.0.1", unusedPort());
  ASSERT_TRUE(held.ok()) << held.message();
  const uint16_t port = held->port();
  EXPECT_FALSE(Connects(port));
  for (const bool reuse : {false, true}) {
    SCOPED_TRACE(reuse ? "SO_REUSEADDR" : "plain");
    EXPECT_LT(bindTo(port, reuse, true), 0);
  }
  bool in_use = false;
  Result<HeldPort> again = HeldPort::Hold("127.0.0.1", port, &in_use);
  EXPECT_FALSE(again.ok());
  EXPECT_TRUE(in_use);
  EXPECT_EQ(again.message(), "bind: Address already in use");

  // The server listens on it once started, and on no other port.
  auto server =
      Server::Make("127.0.0.1", std::move(*held), "p", [](Request&) { return TextAnswer("held"); });
  EXPECT_EQ(server->port(), port);
  EXPECT_FALSE(Connects(port));
  ASSERT_TRUE(server->Start(2).ok());
  EXPECT_EQ(Fetch("http://127.0.0.1:" + std::to_string(port) + "/").body, "held");
  server->Stop();
}

TEST(HeldPortTest, APortIsHeldUnlessAnotherSocketHoldsIt) {
  struct Case {
    const char* holder;
    std::function<int(uint16_t)> take;  // what holds the port first: a descriptor to close
    bool held;
  };
  const Case cases[] = {
      {"nothing", [](uint16_t) { return -1; }, true},
      {"a listener", [](uint16_t p) { return bindTo(p, false, true); }, false},
      {"a listener with SO_REUSEADDR", [](uint16_t p) { return bindTo(p, true, true); }, false},
      {"a bound socket", [](uint16_t p) { return bindTo(p, false, false); }, false},
      {"closed connections",
       [](uint16_t p) {
         closedConnectionOn(p);
         return -1;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    const uint16_t port = unusedPort();
    const int holder = c.take(port);
    bool in_use = false;
    Result<HeldPort> held = HeldPort::Hold("127.0.0.1", port, &in_use);
    EXPECT_EQ(held.ok(), c.held) << (held.ok() ? "" : held.message());
    EXPECT_EQ(in_use, !c.held);
    if (held.ok()) {
      EXPECT_EQ(held->port(), port);
      EXPECT_FALSE(Connects(port));
      // A second start of the service is kept out, however the first holds it.
      bool second_in_use = false;
      EXPECT_FALSE(HeldPort::Hold("127.0.0.1", port, &second_in_use).ok());
      EXPECT_TRUE(second_in_use);
    }
    if (holder >= 0) ::close(holder);
  }
}

TEST(HeldPortTest, PortZeroHoldsOneTheSystemChooses) {
  Result<HeldPort> held = HeldPort::Hold("127.0.0.1", 0);
  ASSERT_TRUE(held.ok()) << held.message();
  EXPECT_NE(held->port(), 0);
  EXPECT_LT(bindTo(held->port(), true, true), 0);
  bool in_use = true;
  Result<HeldPort> nowhere = HeldPort::Hold("192.0.2.1", 0, &in_use);
  ASSERT_FALSE(nowhere.ok());
  EXPECT_FALSE(in_use);
  EXPECT_EQ(nowhere.message(), "bind: Cannot assign requested address");
}

}  // namespace
}  // namespace pyra::api::testing
