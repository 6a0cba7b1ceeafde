#include "live/motor_sender.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quillo {
namespace {

TEST(MotorSender, DestinationsAreHostAndPort) {
  struct Case {
    const char* Text;
    bool Ok;
    const char* Host;
    int Port;
  };
  const Case cases[] = {
      {"doll.local:5121", true, "doll.local", 5121}, {"192.168.1.20:9", true, "192.168.1.20", 9},
      {"[::1]:65535", true, "::1", 65535},           {"::1:5121", false, "", 0},
      {"host:0", false, "", 0},                      {"host:65536", false, "", 0},
      {":5121", false, "", 0},                       {"host", false, "", 0},
      {"[]:5121", false, "", 0},                     {"host:+5", false, "", 0},
      {"[a]:7", true, "a", 7},                        {"[a:7", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(ParseDestination(c.Text, host, port), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(host, c.Host) << c.Text;
      EXPECT_EQ(port, c.Port) << c.Text;
    }
  }
}

// A datagram arrives where it was sent; a port nothing listens on is said
// as such; a name that cannot be found is named.
TEST(MotorSender, SendsAndSaysWhyNot) {
  const int listener = socket(AF_INET6, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int port = ntohs(address.sin6_port);
  {
    TMotorSender sender("::1", port);
    EXPECT_EQ(sender.Send(12, 200), 0);
    char got[16];
    EXPECT_EQ(recv(listener, got, sizeof got, 0), 8);
    EXPECT_EQ(got[0], 12);
    EXPECT_EQ(static_cast<unsigned char>(got[4]), 200);
  }
  close(listener);
  TMotorSender refused("::1", port);
  refused.Send(1, 1);
  EXPECT_EQ(refused.Settle(), ECONNREFUSED);
  EXPECT_EQ(refused.Why(ECONNREFUSED), "nothing listens on ::1 port " + std::to_string(port) +
                                          " (is the viewer running, on that port?)");
  TMotorSender nowhere("nowhere.invalid", 5121);
  const int error = nowhere.Send(1, 1);
  EXPECT_NE(error, 0);
  EXPECT_EQ(nowhere.Why(error).rfind("cannot find nowhere.invalid port 5121: ", 0), 0u) << nowhere.Why(error);
}

}  // namespace
}  // namespace quillo
