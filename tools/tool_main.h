// The shared main() of the command-line tools: the command line by the
// programs' one contract (live/command_line.h: --help prints the help, status
// 0; a usage error its message and the help, status 2); then a TUsageError
// the run raises is a usage error too (status 2), and any other error prints
// its message as the last line on stderr (status 1).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "live/command_line.h"
#include "live/figure_start.h"

namespace quillo {

struct TUsageError {
  std::string Message;
};

// The folder the running program is in (where its texture bitmaps are
// copied), or an empty path when the system does not say.
inline std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

// Start-up options for a figure from the command line's model options, as
// a program run by a user has them: the built-in doll's bitmaps beside the
// program, a robot's packages also in ROS_PACKAGE_PATH's folders.
inline TFigureStartOptions ProgramFigureStart(const TModelOptions& model) {
  TFigureStartOptions start;
  start.Model = model;
  start.DollFolder = ProgramFolder();
  if (const char* packages = std::getenv("ROS_PACKAGE_PATH")) start.RosPackagePath = packages;
  return start;
}

template <class Run>
int RunTool(CLI::App& app, int argc, char** argv, Run&& run) {
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return *status;
  try {
    return run();
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "%s: %s\n\n%s", app.get_name().c_str(), e.Message.c_str(), HelpText(app).c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

// A tool's whole main(): its options filled by the command line that
// `commandLine` builds over them, then `run` over them, as above.
template <class TOptions>
int RunTool(int argc, char** argv, std::unique_ptr<CLI::App> (*commandLine)(TOptions&), int (*run)(const TOptions&)) {
  TOptions options;
  const std::unique_ptr<CLI::App> app = commandLine(options);
  return RunTool(*app, argc, argv, [&options, run] { return run(options); });
}

}  // namespace quillo
