#include "live/motor_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace quillo {
namespace {

// A UDP socket bound to a free port of one loopback address, held for the test.
struct TTakenPort {
  int Fd = -1;
  int Port = 0;
  explicit TTakenPort(int family) {
    Fd = socket(family, SOCK_DGRAM, 0);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof *a;
    } else {
      const int only = 1;
      setsockopt(Fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      size = sizeof *a;
    }
    EXPECT_EQ(bind(Fd, reinterpret_cast<sockaddr*>(&storage), size), 0);
    EXPECT_EQ(getsockname(Fd, reinterpret_cast<sockaddr*>(&storage), &size), 0);
    Port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  }
  ~TTakenPort() { close(Fd); }
};

TEST(MotorSocket, SaysWhichLoopbackAddressItCouldNotBind) {
  struct Case {
    int TakenFamily;
    const char* Missing;
    const char* Kept;
  };
  for (const Case& c : {Case{AF_INET6, "::1", "127.0.0.1"}, Case{AF_INET, "127.0.0.1", "::1"}}) {
    const TTakenPort taken(c.TakenFamily);
    TMotorSocket motors(taken.Port);
    EXPECT_EQ(motors.Descriptors().size(), 1u);
    ASSERT_EQ(motors.Warnings().size(), 1u) << c.Missing;
    const std::string& warning = motors.Warnings()[0];
    EXPECT_NE(warning.find(std::string("cannot listen on ") + c.Missing), std::string::npos) << warning;
    EXPECT_NE(warning.find("Address already in use"), std::string::npos) << warning;
    EXPECT_NE(warning.find(std::string("listening on ") + c.Kept + " only"), std::string::npos) << warning;
  }
  // Both free: both bound, nothing to say.
  int port;
  {
    const TTakenPort probe(AF_INET6);
    port = probe.Port;
  }
  TMotorSocket both(port);
  EXPECT_EQ(both.Descriptors().size(), 2u);
  EXPECT_TRUE(both.Warnings().empty());
}

}  // namespace
}  // namespace quillo
