// dollrender: one frame of the doll's view, rendered without a display.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/doll_scene.h"
#include "base/ascii_text.h"
#include "doll/motor_datagram.h"
#include "doll/motor_link.h"
#include "offscreen.h"
#include "tool_main.h"

namespace {

using namespace quillo;

constexpr const char* kUsage =
    "usage: dollrender [-o FILE] [--size WxH] [--model FILE] [--add FILE ...]\n"
    "                  [--motor M=P ...] [--motor-map MAP] [--orbit PITCH,TURN] [--skeleton] [--grid]\n"
    "                  [--tolerate-missing-textures] [--strict]\n"
    "\n"
    "Renders one frame of the doll's view (as the viewer shows it at start-up)\n"
    "without a display and writes it as a picture: PNG, JPEG, BMP or TGA, as the\n"
    "output's extension says.\n"
    "\n"
    "  -o FILE             the picture to write: .png, .jpg, .bmp or .tga\n"
    "                      (default: doll.png)\n"
    "  --size WxH          the view's size in pixels (default: 408x377)\n"
    "  --model FILE        load this model (SMD, glTF .gltf/.glb) instead of the\n"
    "                      built-in doll, framed\n"
    "  --add FILE          add frames and animations from FILE (repeatable), to\n"
    "                      --model or to the built-in doll\n"
    "  --motor M=P         a motor message: motor M (0-21), position P (0-255,\n"
    "                      127 = centre); repeatable, applied in order\n"
    "  --motor-map MAP     which joint each motor turns, from a JSON motor map\n"
    "                      (default: the doll's); its bones must be in the model\n"
    "  --orbit PITCH,TURN  orbit the camera about the doll (degrees)\n"
    "  --skeleton          draw the bones over the mesh\n"
    "  --grid              show the XYZ grid\n"
    "  --tolerate-missing-textures\n"
    "                      draw the model without the textures that cannot be\n"
    "                      read (each is named on stderr) instead of failing\n"
    "  --strict            read a --model exactly by the SMD format (not as\n"
    "                      files in the wild have it)\n"
    "  -h, --help          show this help\n"
    "\n"
    "The texture bitmaps are read from the program's folder. On an error the\n"
    "message is written to stderr and the exit status is 1.\n";

struct TOptions {
  std::string Output = "doll.png";
  int Width = 408, Height = 377;
  std::string Model;
  std::vector<std::string> Adds;
  std::vector<TMotorMessage> Motors;
  std::string MotorMap;
  bool Orbit = false;
  float Pitch = 0, Turn = 0;
  bool Skeleton = false, Grid = false;
  bool TolerateMissingTextures = false;
  bool Strict = false;
};

TOptions Parse(const std::vector<std::string_view>& args) {
  TOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size()) throw TUsageError{std::string(arg) + " needs a value"};
      return args[++i];
    };
    if (arg == "-o") {
      o.Output = value();
      if (!IsImageFileName(o.Output))
        throw TUsageError{"-o takes a .png, .jpg, .bmp or .tga file name, not '" + o.Output + "'"};
    } else if (arg == "--size") {
      const std::string_view v = value();
      const std::size_t x = v.find('x');
      if (x == std::string_view::npos || !ParseWholeNumber(v.substr(0, x), o.Width) ||
          !ParseWholeNumber(v.substr(x + 1), o.Height) || o.Width < 1 || o.Height < 1 || o.Width > 8192 ||
          o.Height > 8192)
        throw TUsageError{"--size takes WxH, two whole numbers from 1 to 8192"};
    } else if (arg == "--model") {
      o.Model = value();
    } else if (arg == "--add") {
      o.Adds.emplace_back(value());
    } else if (arg == "--motor") {
      const std::string_view v = value();
      TMotorMessage m;
      if (!ParseMotorAssignment(v, m))
        throw TUsageError{"--motor takes M=P with two integers, not '" + std::string(v) + "'"};
      o.Motors.push_back(m);
    } else if (arg == "--motor-map") {
      o.MotorMap = value();
    } else if (arg == "--orbit") {
      const std::string_view v = value();
      const std::size_t comma = v.find(',');
      if (comma == std::string_view::npos || !ParseWholeNumber(v.substr(0, comma), o.Pitch) ||
          !ParseWholeNumber(v.substr(comma + 1), o.Turn))
        throw TUsageError{"--orbit takes PITCH,TURN in degrees"};
      o.Orbit = true;
    } else if (arg == "--skeleton") {
      o.Skeleton = true;
    } else if (arg == "--grid") {
      o.Grid = true;
    } else if (arg == "--tolerate-missing-textures") {
      o.TolerateMissingTextures = true;
    } else if (arg == "--strict") {
      o.Strict = true;
    } else {
      throw TUsageError{"unexpected argument '" + std::string(arg) + "'"};
    }
  }
  return o;
}

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

int Run(const TOptions& o) {
  const std::string output = std::filesystem::absolute(o.Output).string();
  const std::string model = o.Model.empty() ? "" : std::filesystem::absolute(o.Model).string();
  const std::string motorMap = o.MotorMap.empty() ? "" : std::filesystem::absolute(o.MotorMap).string();
  std::vector<std::string> adds;
  for (const std::string& add : o.Adds) adds.push_back(std::filesystem::absolute(add).string());

  TOffscreenContext context(o.Width, o.Height);
  TDollScene scene;
  TModelReadOptions read;
  read.Folder = ProgramFolder();  // as at start-up: the doll's texture bitmaps are files in the program's folder
  read.Compatible = !o.Strict;    // files from users; the built-in doll is read exactly
  read.TolerateMissingPictures = o.TolerateMissingTextures;
  const TModelReadReport report =
      model.empty() ? scene.StartUpAdding(adds, read) : scene.StartUpFromFiles(model, adds, read);
  for (const std::string& skipped : report.SkippedPictures)
    std::fprintf(stderr, "dollrender: %s; drawn without that texture\n", skipped.c_str());
  for (const std::string& warning : report.Warnings) std::fprintf(stderr, "dollrender: %s\n", warning.c_str());
  const TMotorMap map = LoadMotorMap(motorMap, scene.Actor1.Skeleton);
  for (TMotorMessage message : o.Motors) WMMotor(scene.Actor1, message, map);
  if (o.Orbit) scene.GLCamera1.OrbitAroundTarget(o.Pitch, o.Turn);
  scene.Actor1.OverlaySkeleton = o.Skeleton;
  scene.XYZGrid1.Visible = o.Grid;

  TGLWorldViewer viewer;
  viewer.SetWorld(&scene.GLWorld1);
  viewer.Camera = &scene.GLCamera1;
  viewer.Render(o.Width, o.Height);
  WriteImage(output, context.Pixels(), o.Width, o.Height);
  viewer.ReleaseGLHandles();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return RunTool("dollrender", kUsage, argc, argv,
                 [](const std::vector<std::string_view>& args) { return Run(Parse(args)); });
}
