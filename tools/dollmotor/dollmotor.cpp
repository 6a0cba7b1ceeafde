// dollmotor: sends motor messages to the viewer on this machine.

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
#include "doll/motion.h"
#include "doll/motor_map.h"
#include "doll/motor_recording.h"
#include "doll/servo_model.h"
#include "live/motor_sender.h"

namespace {

using namespace quillo;

constexpr const char* kUsage =
    "usage: dollmotor [--port N] M P [M P ...]\n"
    "       dollmotor [--port N] --joint NAME=VALUE [--joint NAME=VALUE ...]\n"
    "       dollmotor [--port N] --demo\n"
    "       dollmotor [--port N] --replay FILE\n"
    "       dollmotor [--port N | --to HOST:PORT] --motion FILE [--motor-map MAP]\n"
    "\n"
    "Sends motor messages (motor M 0-21, position P 0-255, 127 = centre) to the\n"
    "viewer on this machine (UDP, 127.0.0.1, port 5121 unless --port says), or\n"
    "to the doll's board or a viewer elsewhere (--to).\n"
    "  --joint NAME=VALUE  sets a robot's joint by name, in its unit (radians,\n"
    "                 or metres for a sliding joint): all --joint values go in one\n"
    "                 joint-state datagram {\"name\": [...], \"position\": [...]}\n"
    "  --demo         moves every motor smoothly, 50 messages per motor per\n"
    "                 second, until interrupted\n"
    "  --replay FILE  sends lines \"SECONDS MOTOR POSITION\" at their times (the\n"
    "                 whole file is checked first: a bad line is named, exit 1)\n"
    "  --motion FILE  plays a .motion as the servos do: the positions the servo\n"
    "                 model gives (MAP's min, max, trim, invert, speed and accel;\n"
    "                 the doll's map, which states none, by default), 50 updates\n"
    "                 a second, each motor only when its position changes, to the\n"
    "                 motion's end and on until every servo has arrived\n"
    "  --motor-map MAP  the servos' limits for --motion\n"
    "  --port N       the viewer's port (default 5121)\n"
    "  --to HOST:PORT where to send instead: a name or an address ([v6]:PORT\n"
    "                 for IPv6), resolved once at start\n"
    "  -h, --help     show this help\n"
    "\n"
    "When nothing listens on the port, dollmotor says so and exits with 1 (the\n"
    "demo says so once and keeps sending). Usage errors exit with 2.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  int port = DefaultMotorPort;
  bool demo = false;
  std::string replay, motionFile, motorMap, host;
  bool portGiven = false;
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
      portGiven = true;
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      if (!ParseDestination(args[++i], host, port)) {
        std::fprintf(stderr, "dollmotor: --to takes HOST:PORT (or [IPV6]:PORT, port 1 to 65535), not '%.*s'\n",
                     static_cast<int>(args[i].size()), args[i].data());
        return 2;
      }
    } else if (args[i] == "--motion" && i + 1 < args.size()) {
      motionFile = args[++i];
    } else if (args[i] == "--motor-map" && i + 1 < args.size()) {
      motorMap = args[++i];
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
  if (!demo && replay.empty() && motionFile.empty() && messages.empty() && joints.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (portGiven && !host.empty()) {
    std::fprintf(stderr, "dollmotor: give --port or --to, not both\n\n%s", kUsage);
    return 2;
  }
  if (!replay.empty() && !motionFile.empty()) {
    std::fprintf(stderr, "dollmotor: give --replay or --motion, not both\n\n%s", kUsage);
    return 2;
  }
  if (!motorMap.empty() && motionFile.empty()) {
    std::fprintf(stderr, "dollmotor: --motor-map goes with --motion\n\n%s", kUsage);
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
  // A motion is read whole, and played by the servo model, before anything is sent.
  if (!motionFile.empty()) {
    try {
      const TMotorMap map = motorMap.empty() ? DollMotorMap() : ReadMotorMapFile(motorMap);
      const TServoMotion servos(ReadMotionFile(motionFile), map);
      for (const TTimedMotorMessage& m : ServoMessages(servos, 50)) recording.push_back(m);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "dollmotor: %s\n", e.what());
      return 1;
    }
  }
  TMotorSender sender(host, port);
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
