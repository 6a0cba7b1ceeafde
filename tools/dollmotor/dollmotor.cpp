// dollmotor: sends motor messages to the viewer on this machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/ascii_text.h"
#include "doll/demo_motion.h"
#include "doll/joint_state.h"
#include "doll/motor_datagram.h"
#include "doll/motor_recording.h"

namespace {

using namespace quillo;

constexpr const char* kUsage =
    "usage: dollmotor [--port N] M P [M P ...]\n"
    "       dollmotor [--port N] --joint NAME=VALUE [--joint NAME=VALUE ...]\n"
    "       dollmotor [--port N] --demo\n"
    "       dollmotor [--port N] --replay FILE\n"
    "\n"
    "Sends motor messages (motor M 0-21, position P 0-255, 127 = centre) to the\n"
    "viewer on this machine (UDP, 127.0.0.1, port 5121 unless --port says).\n"
    "  --joint NAME=VALUE  sets a robot's joint by name, in its unit (radians,\n"
    "                 or metres for a sliding joint): all --joint values go in one\n"
    "                 joint-state datagram {\"name\": [...], \"position\": [...]}\n"
    "  --demo         moves every motor smoothly, 50 messages per motor per\n"
    "                 second, until interrupted\n"
    "  --replay FILE  sends lines \"SECONDS MOTOR POSITION\" at their times (the\n"
    "                 whole file is checked first: a bad line is named, exit 1)\n"
    "  --port N       the viewer's port (default 5121)\n"
    "  -h, --help     show this help\n"
    "\n"
    "When nothing listens on the port, dollmotor says so and exits with 1 (the\n"
    "demo says so once and keeps sending). Usage errors exit with 2.\n";

// A UDP socket connected to the viewer's port: the system then reports on a
// later send (or as the socket's pending error) that nothing listens there.
class TSender {
 public:
  explicit TSender(int port) : FSocket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), FPort(port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (FSocket < 0 || connect(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      FError = errno;
  }
  ~TSender() {
    if (FSocket >= 0) close(FSocket);
  }
  // 0, or the errno of this send (or of a refusal the system reported since the last one).
  int Send(std::uint32_t motor, std::int32_t position) { return Send(EncodeMotorDatagram(motor, position)); }
  int Send(const std::string& datagram) {
    if (FError != 0) return FError;
    return send(FSocket, datagram.data(), datagram.size(), 0) == static_cast<ssize_t>(datagram.size()) ? 0 : errno;
  }
  // After the last send: waits a moment for the system's word on it and gives
  // the socket's pending error (ECONNREFUSED when nothing listens), or 0.
  int Settle() {
    if (FError != 0) return FError;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
  }
  // The line to print for a send that failed with `error`.
  std::string Why(int error) const {
    if (error == ECONNREFUSED)
      return "nothing listens on 127.0.0.1 port " + std::to_string(FPort) + " (is the viewer running, on that port?)";
    return std::string("cannot send: ") + std::strerror(error);
  }

 private:
  int FSocket;
  int FPort;
  int FError = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  int port = DefaultMotorPort;
  bool demo = false;
  std::string replay;
  std::vector<std::pair<std::uint32_t, std::int32_t>> messages;
  std::vector<TJointValue> joints;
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
    } else if (args[i] == "--joint" && i + 1 < args.size()) {
      TJointValue value;
      if (!ParseJointAssignment(std::string(args[++i]), value)) {
        std::fprintf(stderr, "dollmotor: --joint takes NAME=VALUE (a number: radians, or metres), not '%.*s'\n",
                     static_cast<int>(args[i].size()), args[i].data());
        return 2;
      }
      joints.push_back(value);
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
      std::uint32_t m;
      if (ParseMotorNumber(args[i], m))
        std::fprintf(stderr, "dollmotor: motor %.*s has no position: give MOTOR POSITION pairs\n\n%s",
                     static_cast<int>(args[i].size()), args[i].data(), kUsage);
      else
        std::fprintf(stderr, "dollmotor: unexpected argument '%.*s'\n\n%s", static_cast<int>(args[i].size()),
                     args[i].data(), kUsage);
      return 2;
    }
  }
  if (!demo && replay.empty() && messages.empty() && joints.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The wire takes any 32-bit position; the doll's motors go 0-255: said once.
  for (const auto& [m, p] : messages)
    if (p < 0 || p > 255) {
      std::fprintf(stderr, "dollmotor: position %d (motor %u) is outside 0-255, the doll's range; sent as it is\n", p,
                   m);
      break;
    }
  // A recording is read whole before anything is sent.
  std::vector<TTimedMotorMessage> recording;
  if (!replay.empty()) {
    std::error_code error;
    if (std::filesystem::is_directory(replay, error)) {
      std::fprintf(stderr, "dollmotor: %s: is a directory\n", replay.c_str());
      return 1;
    }
    std::ifstream in(replay, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "dollmotor: %s: %s\n", replay.c_str(), std::strerror(errno));
      return 1;
    }
    try {
      recording = ReadMotorRecording(in, replay);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "dollmotor: %s\n", e.what());
      return 1;
    }
  }
  TSender sender(port);
  const auto failed = [&sender](int error) {
    std::fprintf(stderr, "dollmotor: %s\n", sender.Why(error).c_str());
    return 1;
  };
  for (const auto& [m, p] : messages)
    if (const int error = sender.Send(m, p)) return failed(error);
  if (!joints.empty())
    if (const int error = sender.Send(EncodeJointStateDatagram(joints))) return failed(error);
  const auto start = std::chrono::steady_clock::now();
  for (const TTimedMotorMessage& timed : recording) {
    std::this_thread::sleep_until(start + std::chrono::duration<double>(timed.Seconds));
    if (const int error = sender.Send(timed.Message.Motor, timed.Message.Position)) return failed(error);
  }
  if (!demo) {
    if (const int error = sender.Settle()) return failed(error);
    return 0;
  }
  // The demo goes on whether or not the viewer listens yet: it says so once.
  bool refused = false;
  const auto demoStart = std::chrono::steady_clock::now();
  for (long tick = 0;; ++tick) {
    const double t = 0.02 * static_cast<double>(tick);
    for (int motor = 0; motor < 22; ++motor) {
      if (motor >= 16 && motor <= 18) continue;
      const int error = sender.Send(static_cast<std::uint32_t>(motor), DemoPosition(motor, t));
      if (error != 0 && !refused) std::fprintf(stderr, "dollmotor: %s; sending on\n", sender.Why(error).c_str());
      refused = refused || error != 0;
    }
    std::this_thread::sleep_until(demoStart + std::chrono::duration<double>(t + 0.02));
  }
}
