// The loopback UDP endpoint the controlling program sends motor messages to.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "doll/joint_state.h"
#include "doll/motor_link.h"

namespace quillo {

class TMotorSocket {
 public:
  // Binds 127.0.0.1 and, where available, ::1 on `port`; never any other
  // interface. Raises Exception when neither can be bound; when only one
  // could be, Warnings() says which address failed and why.
  explicit TMotorSocket(int port);
  ~TMotorSocket();
  TMotorSocket(const TMotorSocket&) = delete;
  TMotorSocket& operator=(const TMotorSocket&) = delete;

  const std::vector<int>& Descriptors() const { return FSockets; }
  const std::vector<std::string>& Warnings() const { return FWarnings; }
  int Port() const { return FPort; }

  // Reads every datagram waiting on `socket` and appends their motor
  // messages to `out` and their joint values (joint-state datagrams,
  // doll/joint_state.h) to `joints`, each in order. Datagrams that are
  // neither (or longer than 8 KiB) are dropped with at most one warning line
  // on stderr per second.
  void Drain(int socket, std::vector<TMotorMessage>& out, std::vector<TJointValue>& joints);
  int Refused() const { return FRefused; }

 private:
  std::vector<int> FSockets;
  std::vector<std::string> FWarnings;
  int FPort;
  int FRefused = 0;
  std::chrono::steady_clock::time_point FLastWarning{};
};

}  // namespace quillo
