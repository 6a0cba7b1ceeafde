// smdtool: inspects the doll's model from the command line.
//
//   smdtool bones [--motor M=P ...]
//     Builds the doll's skeleton in its reference pose, applies the motor
//     messages in order and prints every bone's origin in model space as JSON.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "doll/motor_link.h"
#include "doll_skeleton.h"
#include "model/base_mesh.h"

namespace {

using namespace quillo;

constexpr const char* kUsage =
    "usage: smdtool bones [--motor M=P ...]\n"
    "\n"
    "Commands:\n"
    "  bones   build the doll's 27-bone skeleton in its reference pose, apply the\n"
    "          motor messages given and print each bone's origin in model space\n"
    "          (and the model's position) as JSON\n"
    "\n"
    "Options:\n"
    "  --motor M=P   a motor message: motor number M (0-21), position P\n"
    "                (0-255, 127 = centre); repeatable, applied in order\n"
    "  -h, --help    show this help\n";


template <class Int>
bool ParseInt(std::string_view text, Int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool ParseMotor(std::string_view text, TMessage& message) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  return ParseInt(text.substr(0, eq), message.WParam) && ParseInt(text.substr(eq + 1), message.LParam);
}

void PrintFloat(float v) { std::printf("%.9g", static_cast<double>(v)); }

void PrintVector(const TAffineVector& v) {
  std::printf("[");
  PrintFloat(v.x);
  std::printf(", ");
  PrintFloat(v.y);
  std::printf(", ");
  PrintFloat(v.z);
  std::printf("]");
}

// Bone names come from the built-in table and need no escaping beyond quotes.
void PrintJsonString(const std::string& s) {
  std::putchar('"');
  for (char c : s) {
    if (c == '"' || c == '\\') std::putchar('\\');
    std::putchar(c);
  }
  std::putchar('"');
}

void PrintBones(const TSkeletonBoneList& list, std::int32_t parent, bool& first) {
  for (int i = 0; i < list.Count(); ++i) {
    const TSkeletonBone* bone = list.Items(i);
    const TMatrix& m = bone->AbsoluteMatrix;
    std::printf("%s\n    {\"number\": %d, \"name\": ", first ? "" : ",", bone->BoneNumber);
    PrintJsonString(bone->BoneName);
    std::printf(", \"parent\": %d, \"origin\": ", parent);
    PrintVector({m.m[3][0], m.m[3][1], m.m[3][2]});
    std::printf("}");
    first = false;
    PrintBones(*bone, bone->BoneNumber, first);
  }
}

int RunBones(const std::vector<TMessage>& motors) {
  TGLFreeForm doll;
  TSkeleton& skeleton = doll.Skeleton;
  BuildDollSkeleton(skeleton);
  for (TMessage message : motors) WMMotor(doll, message);
  // The tool's doll has no mesh, so posing alone leaves the matrices as they
  // were: compute them from the active frame here.
  skeleton.RootBoneList.UpdateAbsoluteMatrices();
  std::printf("{\n  \"position\": ");
  PrintVector(doll.Position.AsAffineVector());
  std::printf(",\n  \"bones\": [");
  bool first = true;
  PrintBones(skeleton.RootBoneList, -1, first);
  std::printf("\n  ]\n}\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  for (std::string_view arg : args)
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  if (args[0] != "bones") {
    std::fprintf(stderr, "smdtool: unknown command '%.*s'\n%s", static_cast<int>(args[0].size()),
                 args[0].data(), kUsage);
    return 2;
  }
  std::vector<TMessage> motors;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view value;
    if (args[i] == "--motor" && i + 1 < args.size()) {
      value = args[++i];
    } else if (args[i].starts_with("--motor=")) {
      value = args[i].substr(std::strlen("--motor="));
    } else {
      std::fprintf(stderr, "smdtool: unexpected argument '%.*s'\n%s", static_cast<int>(args[i].size()),
                   args[i].data(), kUsage);
      return 2;
    }
    TMessage message;
    if (!ParseMotor(value, message)) {
      std::fprintf(stderr, "smdtool: --motor takes M=P with two integers, not '%.*s'\n",
                   static_cast<int>(value.size()), value.data());
      return 2;
    }
    motors.push_back(message);
  }
  try {
    return RunBones(motors);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
