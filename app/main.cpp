// quillo: the doll viewer.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "base/ascii_text.h"
#include "base/vector_geometry.h"
#include "doll/motor_map.h"

namespace {

constexpr const char* kVersion = "quillo 0.1";
constexpr const char* kUsage =
    "usage: quillo [--port N] [--no-dialogs] [--inspector] [--model FILE] [--add FILE ...]\n"
    "              [--motor-map MAP] [--tolerate-missing-textures | --strict]\n"
    "              [--motors] [--max-fps N] [--stats] [--record FILE [--record-overwrite]]\n"
    "\n"
    "Shows the doll and mirrors its motors. A controlling program on this machine\n"
    "sends motor messages as UDP datagrams to 127.0.0.1 (or ::1): 8 bytes (motor\n"
    "number as an unsigned 32-bit and position as a signed 32-bit integer, both\n"
    "little-endian) or text lines \"MOTOR POSITION\". Try: dollmotor --demo\n"
    "\n"
    "  --port N        listen on port N (default 5121)\n"
    "  --no-dialogs    report errors on stderr only, without alerts\n"
    "  --inspector     show the joint inspector in the side panel\n"
    "  --model FILE    show this model (SMD, glTF .gltf/.glb) instead of the\n"
    "                  built-in doll, framed\n"
    "  --add FILE      add frames and animations from FILE (repeatable), to\n"
    "                  --model or to the built-in doll\n"
    "  --motor-map MAP which joint each motor turns, from a JSON motor map\n"
    "                  (default: the doll's); a map that is wrong or names bones\n"
    "                  the model lacks stops the program before it starts\n"
    "  --tolerate-missing-textures\n"
    "                  show a model without the textures that cannot be read,\n"
    "                  with a warning for each (the default with --model)\n"
    "  --strict        read a --model exactly by the SMD format (not as files in\n"
    "                  the wild have it), and a texture that cannot be read\n"
    "                  stops its loading\n"
    "  --motors        show the motor panel (a slider per motor; M shows and\n"
    "                  hides it)\n"
    "  --max-fps N     draw at most N frames a second (default 60; 0: as fast as\n"
    "                  possible); a frame is drawn only when something changed\n"
    "  --stats         print frames per second, frame time, motor messages per\n"
    "                  second and motor-to-screen latency on stderr each second,\n"
    "                  and the start-up time once\n"
    "  --record FILE   append every motor message applied (from the link or the\n"
    "                  panel) to FILE as lines \"SECONDS MOTOR POSITION\" (what\n"
    "                  dollmotor --replay sends), written out every second\n"
    "  --record-overwrite\n"
    "                  replace FILE when it exists (otherwise the viewer refuses\n"
    "                  to start)\n"
    "  --version       print the version\n"
    "  -h, --help      show this help\n"
    "\n"
    "Drag in the view (or move with Shift, Ctrl or Alt held) to orbit the camera;\n"
    "F12 saves a screenshot into the current directory.\n";

// When the process started, on the steady clock: the kernel's start time of
// the process (clock ticks since boot, so within 10 ms) against the boot
// clock now; the time of this call where /proc cannot tell.
std::chrono::steady_clock::time_point ProcessStart() {
  const auto now = std::chrono::steady_clock::now();
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return now;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i != 22) continue;
    timespec boot{};
    const long ticks = sysconf(_SC_CLK_TCK);
    if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ticks <= 0) return now;
    const double since = static_cast<double>(boot.tv_sec) + boot.tv_nsec / 1e9 -
                         std::strtod(field.c_str(), nullptr) / static_cast<double>(ticks);
    if (since < 0 || since > 3600) return now;
    return now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(since));
  }
  return now;
}

}  // namespace

int main(int argc, char** argv) {
  quillo::MaskFloatingPointExceptions();  // divisions by zero give infinities, never traps
  quillo::TViewerOptions options;
  options.Started = ProcessStart();
  options.MainEntered = std::chrono::steady_clock::now();
  std::error_code error;
  options.LaunchFolder = std::filesystem::current_path(error);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  bool tolerate = false, strict = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "quillo: %.*s needs a value\n\n%s", static_cast<int>(arg.size()), arg.data(), kUsage);
        std::exit(2);
      }
      return std::string(args[++i]);
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts(kVersion);
      return 0;
    } else if (arg == "--port") {
      const std::string text = value();
      if (!quillo::ParseWholeNumber(text, options.Port) || options.Port < 1 || options.Port > 65535) {
        std::fprintf(stderr, "quillo: --port takes a number from 1 to 65535, not '%s'\n", text.c_str());
        return 2;
      }
    } else if (arg == "--no-dialogs") {
      options.Dialogs = false;
    } else if (arg == "--inspector") {
      options.Inspector = true;
    } else if (arg == "--model") {
      options.Model = std::filesystem::absolute(value()).string();
    } else if (arg == "--add") {
      options.Adds.push_back(std::filesystem::absolute(value()).string());
    } else if (arg == "--motor-map") {
      options.MotorMap = std::filesystem::absolute(value()).string();
    } else if (arg == "--max-fps") {
      const std::string text = value();
      if (!quillo::ParseWholeNumber(text, options.MaxFps) || options.MaxFps < 0 || options.MaxFps > 1000) {
        std::fprintf(stderr, "quillo: --max-fps takes a number from 0 to 1000, not '%s'\n", text.c_str());
        return 2;
      }
    } else if (arg == "--motors") {
      options.MotorPanel = true;
    } else if (arg == "--record") {
      options.Record = std::filesystem::absolute(value()).string();
    } else if (arg == "--record-overwrite") {
      options.RecordOverwrite = true;
    } else if (arg == "--stats") {
      options.Stats = true;
    } else if (arg == "--tolerate-missing-textures") {
      tolerate = true;
    } else if (arg == "--strict") {
      strict = true;
    } else {
      std::fprintf(stderr, "quillo: unknown argument '%.*s'\n\n%s", static_cast<int>(arg.size()), arg.data(), kUsage);
      return 2;
    }
  }
  if (options.RecordOverwrite && options.Record.empty()) {
    std::fprintf(stderr, "quillo: --record-overwrite goes with --record\n");
    return 2;
  }
  if (tolerate && strict) {
    std::fprintf(stderr, "quillo: --tolerate-missing-textures and --strict exclude each other\n");
    return 2;
  }
  options.TolerateMissingTextures = tolerate || (!strict && !options.Model.empty());
  options.CompatibleReading = !strict;  // files from users; the built-in doll is always read exactly
  if (!options.MotorMap.empty()) {
    try {
      quillo::ReadMotorMapFile(options.MotorMap);  // a wrong file is told before any window opens
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quillo: %s\n", e.what());
      return 1;
    }
  }
  // Start-up step 1: the program's folder is the current directory, so that
  // the texture bitmaps beside the program are found.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) std::filesystem::current_path(self.parent_path(), error);

  Fl::visual(FL_DOUBLE | FL_RGB);
  // Alerts and other dialogs get a class of their own: a program that finds
  // the viewer by its class finds the main window, never a dialog.
  Fl_Window::default_xclass("QuilloDialog");
  quillo::TFormZELK001 form(options);
  if (!form.StartError.empty()) {
    std::fprintf(stderr, "quillo: %s\n", form.StartError.c_str());
    return 1;
  }
  char* fltkArgs[] = {argv[0], nullptr};
  form.show(1, fltkArgs);
  form.WindowShown();
  return Fl::run();
}
