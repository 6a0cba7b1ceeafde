#include "live/motor_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/exceptions.h"
#include "doll/motor_datagram.h"

namespace quillo {

namespace {

// A bound socket, or -1 with errno saying why not.
int BindLoopback(int family, int port) {
  const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int ok = -1;
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else {
    const int only = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    ok = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  if (ok != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  const int size = 4 << 20;  // room for bursts
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return fd;
}

}  // namespace

TMotorSocket::TMotorSocket(int port) : FPort(port) {
  if (port < 1 || port > 65535) throw Exception(Format("Port %d is not a port number (1-65535)", port));
  const int v4 = BindLoopback(AF_INET, port);
  const int error = errno;
  if (v4 >= 0) FSockets.push_back(v4);
  const int v6 = BindLoopback(AF_INET6, port);
  const int error6 = errno;
  if (v6 >= 0) FSockets.push_back(v6);
  if (FSockets.empty() && error == EADDRINUSE)
    throw Exception(Format("port %d is taken (another viewer?): use --port N", port));
  if (FSockets.empty())
    throw Exception(Format("Cannot listen for motor messages on 127.0.0.1 port %d: %s", port, std::strerror(error)));
  // One address of the two: say which one is missing and why (a machine
  // without IPv6 at all is no news).
  if (v4 < 0)
    FWarnings.push_back(
        Format("cannot listen on 127.0.0.1 port %d: %s; listening on ::1 only", port, std::strerror(error)));
  if (v6 < 0 && error6 != EAFNOSUPPORT)
    FWarnings.push_back(
        Format("cannot listen on ::1 port %d: %s; listening on 127.0.0.1 only", port, std::strerror(error6)));
}

TMotorSocket::~TMotorSocket() {
  for (int fd : FSockets) close(fd);
}

void TMotorSocket::Drain(int socket, std::vector<TMotorMessage>& out, std::vector<TJointValue>& joints) {
  // Many datagrams per system call: motor messages come in floods.
  constexpr int kBatch = 64;
  constexpr std::size_t kSize = 8192;  // larger datagrams are cut and refused
  static thread_local std::vector<unsigned char> buffers(kBatch * kSize);
  mmsghdr headers[kBatch];
  iovec vectors[kBatch];
  for (;;) {
    for (int i = 0; i < kBatch; ++i) {
      vectors[i] = {&buffers[static_cast<std::size_t>(i) * kSize], kSize};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int received = recvmmsg(socket, headers, kBatch, MSG_DONTWAIT, nullptr);
    if (received < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more waiting
    }
    for (int i = 0; i < received; ++i) {
      std::string why;
      const bool cut = (headers[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
      const void* bytes = vectors[i].iov_base;
      const std::size_t size = headers[i].msg_len;
      if (!cut && (IsJointStateDatagram(bytes, size) ? DecodeJointStateDatagram(bytes, size, joints, why)
                                                     : DecodeMotorDatagram(bytes, size, out, why)))
        continue;
      if (cut) why = "a datagram too long for motor messages";
      ++FRefused;
      const auto now = std::chrono::steady_clock::now();
      if (now - FLastWarning >= std::chrono::seconds(1)) {
        std::fprintf(stderr, "quillo: ignored a datagram on port %d: %s\n", FPort, why.c_str());
        FLastWarning = now;
      }
    }
    if (received < kBatch) return;
  }
}

}  // namespace quillo
