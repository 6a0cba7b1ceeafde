// The programs' command lines: one parser (CLI11) and one contract, and the
// options every program that reads a model shares, declared once with one
// help text.
//
// The contract: -h or --help prints the help on stdout (exit status 0), so
// does a version flag its version; a
// usage error prints "NAME: message", a blank line and the help on stderr
// (exit status 2). An unknown option is named with the option it was most
// likely meant to be. Each value is checked as it is parsed, with a message
// that says what the option takes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doll/motor_link.h"
#include "model/model_reading.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace quillo {

// What the shared model options say.
struct TModelOptions {
  std::string Model;                      // --model FILE; empty: the built-in doll
  std::vector<std::string> Adds;          // --add FILE ..., in order
  std::string MotorMap;                   // --motor-map MAP; empty: the doll's built-in map
  std::vector<TMotorMessage> Motors;      // --motor M=P ..., in order
  bool Strict = false;                    // --strict
  bool TolerateMissingTextures = false;   // --tolerate-missing-textures
  std::vector<std::string> PackagePaths;  // --package-path DIR ..., in order
  double ClipScale = 0;                   // --clip-scale F; 0: found from the bones

  // How files from users are read: compatibly unless --strict; pictures that
  // cannot be read tolerated with --tolerate-missing-textures, or unless
  // --strict when `tolerateByDefault` (the viewer does so for a --model);
  // robot packages looked for in the --package-path folders, then in those
  // of `rosPackagePath` (ROS_PACKAGE_PATH's value, folders split by ':').
  TModelReadOptions ReadOptions(bool tolerateByDefault = false, const char* rosPackagePath = nullptr) const;
};

// Which of the shared options a program takes.
enum TModelOption : unsigned {
  moModel = 1,     // --model
  moAdd = 2,       // --add, --clip-scale
  moMotorMap = 4,  // --motor-map
  moMotor = 8,     // --motor
  moReading = 16,  // --strict, --tolerate-missing-textures, --package-path
  moAll = 31
};

// Declares the options `which` names on `app`, writing into `options`
// (which outlives the parse).
void AddModelOptions(CLI::App& app, TModelOptions& options, unsigned which);

// A command line for program `name`: the help shows `synopsis` (the usage
// lines, "usage: NAME ..."), then `description`, the options, and `footer`.
std::unique_ptr<CLI::App> MakeCommandLine(const std::string& name, const std::string& synopsis,
                                          const std::string& description, const std::string& footer);

// Checks each value `option` gets with `check`, which returns "" for a good
// value or the whole message for a bad one (a usage error).
void CheckEach(CLI::Option& option, std::function<std::string(const std::string&)> check);

// Parses the arguments by the contract above: nothing when the program goes
// on, else the exit status (the help or the error printed).
std::optional<int> ParseCommandLine(CLI::App& app, int argc, const char* const* argv);

// The help text of `app`, as --help prints it.
std::string HelpText(const CLI::App& app);

}  // namespace quillo
