// dollmotor: sends motor messages to the viewer on this machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/ascii_text.h"
#include "doll/motor_datagram.h"

namespace {

using namespace quillo;

constexpr const char* kUsage =
    "usage: dollmotor [--port N] M P [M P ...]\n"
    "       dollmotor [--port N] --demo\n"
    "       dollmotor [--port N] --replay FILE\n"
    "\n"
    "Sends motor messages (motor M 0-21, position P 0-255, 127 = centre) to the\n"
    "viewer on this machine (UDP, 127.0.0.1, port 5121 unless --port says).\n"
    "  --demo         moves every motor smoothly, 50 messages per motor per\n"
    "                 second, until interrupted\n"
    "  --replay FILE  sends lines \"SECONDS MOTOR POSITION\" at their times\n";

class TSender {
 public:
  explicit TSender(int port) : FSocket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    FAddress.sin_family = AF_INET;
    FAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    FAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~TSender() { close(FSocket); }
  bool Send(std::uint32_t motor, std::int32_t position) {
    const std::string datagram = EncodeMotorDatagram(motor, position);
    return sendto(FSocket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&FAddress),
                  sizeof FAddress) == static_cast<ssize_t>(datagram.size());
  }

 private:
  int FSocket;
  sockaddr_in FAddress{};
};

// A looping motion: arms swing, legs step, head nods and turns, body sways.
int DemoPosition(int motor, double t) {
  const double phase = 2 * std::numbers::pi * t / 4.0;  // four seconds a cycle
  double offset = 0;
  switch (motor) {
    case 1:
    case 9: offset = 40 * std::sin(phase); break;  // upper arms forward and back
    case 0:
    case 8: offset = 25 * (1 + std::sin(phase)); break;  // elbows
    case 2:
    case 10: offset = 20 * std::sin(phase); break;  // shoulders
    case 7: offset = 25 * std::sin(phase); break;   // legs step
    case 15: offset = -25 * std::sin(phase); break;
    case 5: offset = 25 * std::max(0.0, std::sin(phase)); break;  // knees
    case 13: offset = 25 * std::max(0.0, -std::sin(phase)); break;
    case 11: offset = 15 * std::sin(2 * phase); break;  // head nods
    case 12: offset = 30 * std::sin(phase / 2); break;  // head turns
    case 3: offset = 8 * std::sin(phase); break;        // upper body
    case 21: offset = 6 * std::sin(phase); break;       // whole body sway
    default: break;
  }
  return 127 + static_cast<int>(std::lround(offset));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  int port = DefaultMotorPort;
  bool demo = false;
  std::string replay;
  std::vector<std::pair<std::uint32_t, std::int32_t>> messages;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (args[i] == "--port" && i + 1 < args.size()) {
      if (!ParseWholeNumber(args[++i], port) || port < 1 || port > 65535) {
        std::fprintf(stderr, "dollmotor: --port takes a number from 1 to 65535\n");
        return 2;
      }
    } else if (args[i] == "--demo") {
      demo = true;
    } else if (args[i] == "--replay" && i + 1 < args.size()) {
      replay = args[++i];
    } else if (i + 1 < args.size()) {
      std::uint32_t m;
      std::int32_t p;
      if (!ParseMotorNumber(args[i], m) || !ParseWholeNumber(args[i + 1], p)) {
        std::fprintf(stderr, "dollmotor: expected MOTOR POSITION pairs of integers\n\n%s", kUsage);
        return 2;
      }
      messages.emplace_back(m, p);
      ++i;
    } else {
      std::fprintf(stderr, "dollmotor: unexpected argument '%.*s'\n\n%s", static_cast<int>(args[i].size()),
                   args[i].data(), kUsage);
      return 2;
    }
  }
  if (!demo && replay.empty() && messages.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  TSender sender(port);
  for (const auto& [m, p] : messages)
    if (!sender.Send(m, p)) {
      std::fprintf(stderr, "dollmotor: cannot send: %s\n", std::strerror(errno));
      return 1;
    }
  if (!replay.empty()) {
    std::ifstream in(replay);
    if (!in) {
      std::fprintf(stderr, "dollmotor: cannot read %s\n", replay.c_str());
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      double seconds;
      std::string motor;
      std::uint32_t m;
      std::int32_t p;
      if (!(fields >> seconds >> motor >> p) || !ParseMotorNumber(motor, m)) continue;
      std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds));
      sender.Send(m, p);
    }
  }
  if (demo) {
    const auto start = std::chrono::steady_clock::now();
    for (long tick = 0;; ++tick) {
      const double t = 0.02 * static_cast<double>(tick);
      for (int motor = 0; motor < 22; ++motor)
        if (motor < 16 || motor > 18) sender.Send(static_cast<std::uint32_t>(motor), DemoPosition(motor, t));
      std::this_thread::sleep_until(start + std::chrono::duration<double>(t + 0.02));
    }
  }
  return 0;
}
