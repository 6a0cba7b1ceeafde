// A UDP socket on a free loopback port standing in for the doll's board:
// what a sender sends there is counted.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace quillo::testing {

class TUdpListener {
 public:
  TUdpListener() {
    FSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FBound = bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    socklen_t size = sizeof address;
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size);
    FPort = ntohs(address.sin_port);
  }
  ~TUdpListener() { Close(); }
  TUdpListener(const TUdpListener&) = delete;
  TUdpListener& operator=(const TUdpListener&) = delete;

  bool Bound() const { return FBound; }
  // "127.0.0.1:PORT", as --send takes it.
  std::string Destination() const { return "127.0.0.1:" + std::to_string(FPort); }
  // The datagrams that arrived since the last call.
  int Received() const {
    int count = 0;
    char buffer[64];
    while (recv(FSocket, buffer, sizeof buffer, 0) > 0) ++count;
    return count;
  }
  // The board goes away: what is sent next is refused.
  void Close() {
    if (FSocket >= 0) close(FSocket);
    FSocket = -1;
  }

 private:
  int FSocket = -1;
  int FPort = 0;
  bool FBound = false;
};

}  // namespace quillo::testing
