/*
 * Builds a CLI11 parser with its own help layout, declares the shared model options on it and
 * turns the outcome of a parse into an exit status. MakeCommandLine comes first, then
 * AddModelOptions binds the options to a TModelOptions, and ParseCommandLine fills that through
 * the bound references. Value checks hooked in by CheckEach throw CLI11 errors, which
 * ParseCommandLine catches and prints along with the help. ReadOptions then translates the filled
 * fields for the model readers.
 */
#include "live/command_line.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/near_miss.h"
#include "doll/motor_datagram.h"

namespace quillo {

namespace {

// Option texts start at column 32, which leaves 80 - 32 = 48 characters for a wrapped line.
constexpr std::size_t kHelpColumn = 32, kHelpWidth = 80;

// `text` broken into lines of at most `width` characters at blanks.
std::string Wrapped(const std::string& text, std::size_t width) {
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the blank between words: at width 10, "needs a number" becomes "needs a" and
    // "number", as 7 + 1 + 6 is over 10. A word longer than the width gets a line of its own,
    // uncut.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return out + line;
}

// The help: our usage lines first, then the description, the options (their
// texts wrapped to the width of a terminal) and the footer.
class TFormatter : public CLI::Formatter {
 public:
  explicit TFormatter(std::string synopsis) : FSynopsis(std::move(synopsis)) { column_width(kHelpColumn); }
  // CLI11 puts the description before the usage, so it is blanked here and make_usage prints it
  // after the synopsis.
  std::string make_description(const CLI::App*) const override { return ""; }
  std::string make_usage(const CLI::App* app, std::string) const override {
    const std::string description = app->get_description();
    return FSynopsis + "\n" + (description.empty() ? "" : "\n" + description + "\n");
  }
  // The value's name alone ("--port N"): what an option needs besides is
  // said in its text, not as "Needs: --record".
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_type_size() == 0) return "";
    const std::string type = option->get_type_name();
    return type.empty() ? "" : " " + type;
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return Wrapped(CLI::Formatter::make_option_desc(option), kHelpWidth - kHelpColumn);
  }

 private:
  std::string FSynopsis;
};

}  // namespace

// Strictness turns off the tolerance a program asks for by default, but not the one the user asks
// for: with Strict and TolerateMissingTextures both set, missing pictures are still tolerated.
TModelReadOptions TModelOptions::ReadOptions(bool tolerateByDefault, const char* rosPackagePath) const {
  TModelReadOptions read;
  read.Compatible = !Strict;
  read.TolerateMissingPictures = TolerateMissingTextures || (tolerateByDefault && !Strict);
  read.ClipScale = ClipScale;
  for (const std::string& folder : PackagePaths) read.PackagePaths.emplace_back(folder);
  // Appended after the --package-path folders, so those stand first in the list. Empty pieces are
  // dropped: "/a::/b" gives "/a" and "/b", and a null pointer gives none.
  for (std::string_view rest = rosPackagePath != nullptr ? rosPackagePath : ""; !rest.empty();) {
    const std::size_t colon = rest.find(':');
    if (colon != 0) read.PackagePaths.emplace_back(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return read;
}

// The check is moved into a callback that the option keeps, since it runs during the parse, after
// this call has returned. CLI::ConversionError is a CLI::ParseError, so ParseCommandLine reports
// it with status 2.
void CheckEach(CLI::Option& option, std::function<std::string(const std::string&)> check) {
  option.each([check = std::move(check)](const std::string& value) {
    const std::string error = check(value);
    if (!error.empty()) throw CLI::ConversionError(error);  // a usage error, its message as it stands
  });
}

// Tests the bits of `which` one by one: moModel | moAdd (3) declares --model, --add and
// --clip-scale. An option left out keeps its field at the default.
void AddModelOptions(CLI::App& app, TModelOptions& options, unsigned which) {
  const std::string group = "Model";
  if (which & moModel)
    app.add_option("--model", options.Model,
                   "show this model (SMD .smd, glTF .gltf/.glb, a robot's .urdf, glwm, or through Assimp FBX, "
                   "COLLADA .dae/.zae, OBJ, STL, PLY, 3DS, X, B3D, MS3D, BVH) instead of the built-in doll, framed")
        ->type_name("FILE")
        ->group(group);
  // Without allow_extra_args(false) a vector option would also take the words that follow its
  // first value.
  if (which & moAdd)
    app.add_option("--add", options.Adds,
                   "add frames and animations from FILE (repeatable), to --model or to the built-in doll")
        ->type_name("FILE")
        ->allow_extra_args(false)
        ->group(group);
  if (which & moAdd) {
    CLI::Option* scale = app.add_option("--clip-scale", options.ClipScale,
                                        "multiply the moves of --add's clips by F (a clip in centimetres on a figure "
                                        "in metres: 0.01; 1 keeps them as written); by default a clip whose bones "
                                        "are of another unit than the figure's is scaled to it, and that is said")
                             ->type_name("F")
                             ->group(group);
    CheckEach(*scale, [](const std::string& text) -> std::string {
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      // Refuses text with no number, trailing characters ("2cm"), NaN (which fails `value > 0`),
      // infinity and anything over a million. Zero is refused because ClipScale 0 stands for a
      // scale found from the bones.
      if (end == text.c_str() || *end != '\0' || !(value > 0) || !std::isfinite(value) || value > 1e6)
        return "--clip-scale takes a number above 0 (at most 1000000), not '" + text + "'";
      return "";
    });
  }
  if (which & moMotorMap)
    app.add_option("--motor-map", options.MotorMap,
                   "which joint each motor turns, from a JSON motor map (default: the doll's for the doll; for a "
                   "robot motor n drives its n-th movable joint over its limits; any other figure has none and its "
                   "motor messages are ignored); a map that is wrong or names bones or joints the model lacks is "
                   "refused")
        ->type_name("MAP")
        ->group(group);
  if (which & moMotor) {
    // The callback is empty because the check below already stores each message.
    CLI::Option* motor = app.add_option_function<std::vector<std::string>>(
                                "--motor", [](const std::vector<std::string>&) {},
                                "a motor message: motor M (0-21 on the doll), position P (0-255, 127 = centre); "
                                "repeatable, applied in order")
                             ->type_name("M=P")
                             ->allow_extra_args(false)
                             ->group(group);
    CheckEach(*motor, [&options](const std::string& text) -> std::string {
      TMotorMessage message;
      if (!ParseMotorAssignment(text, message)) return "--motor takes M=P with two integers, not '" + text + "'";
      // Appended as the values are checked, which keeps the order of the command line; a bad value
      // returns before this.
      options.Motors.push_back(message);
      return "";
    });
  }
  if (which & moReading) {
    app.add_flag("--tolerate-missing-textures", options.TolerateMissingTextures,
                 "read a model on without the textures that cannot be read, naming each once")
        ->group(group);
    app.add_flag("--strict", options.Strict,
                 "read a model exactly by its format (SMD: not as files in the wild have it); a texture (or a "
                 "robot's mesh) that cannot be read then stops the loading, unless --tolerate-missing-textures")
        ->group(group);
    app.add_option("--package-path", options.PackagePaths,
                   "a folder where a robot's package://NAME/... meshes are found (repeatable; then the folders of "
                   "ROS_PACKAGE_PATH, then those above the URDF)")
        ->type_name("DIR")
        ->allow_extra_args(false)
        ->group(group);
  }
}

std::unique_ptr<CLI::App> MakeCommandLine(const std::string& name, const std::string& synopsis,
                                          const std::string& description, const std::string& footer) {
  auto app = std::make_unique<CLI::App>(description, name);
  app->formatter(std::make_shared<TFormatter>(synopsis));
  app->footer(footer);
  app->allow_extras();  // named by ParseCommandLine, with a suggestion
  app->set_help_flag("-h,--help", "show this help");
  return app;
}

std::string HelpText(const CLI::App& app) { return app.help(); }

std::optional<int> ParseCommandLine(CLI::App& app, int argc, const char* const* argv) {
  const std::string name = app.get_name();
  const auto usageError = [&](const std::string& message) {
    std::fprintf(stderr, "%s: %s\n\n%s", name.c_str(), message.c_str(), app.help().c_str());
    return 2;
  };
  try {
    // CallForHelp, CallForVersion and ArgumentMismatch derive from CLI::ParseError, so its handler
    // must stay last; placed first, it would turn --help into a usage error with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::puts(e.what());
    return 0;
  } catch (const CLI::ArgumentMismatch& e) {
    // "--port: 1 required N missing": the option and the value it needs.
    const std::string what = e.what();
    // The name is what stands before the first colon: the example gives "--port", and with type N
    // the message "--port needs a value: --port N".
    const std::string option = what.substr(0, what.find(':'));
    const CLI::Option* known = app.get_option_no_throw(option);
    const std::string type = known != nullptr ? known->get_type_name() : "";
    return usageError(option + " needs a value" + (type.empty() ? "" : ": " + option + " " + type));
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  }
  const std::vector<std::string> extras = app.remaining();
  if (extras.empty()) return std::nullopt;
  const std::string& first = extras[0];
  // Just the first leftover is reported; without a dash it is no option, so no suggestion is
  // sought.
  if (!first.starts_with("-")) return usageError("unexpected argument '" + first + "'");
  std::vector<std::string> known;
  for (const CLI::Option* option : app.get_options())
    for (const std::string& long_name : option->get_lnames()) known.push_back("--" + long_name);
  // "--modle=a.smd" is looked up as "--modle", since the value would spoil the comparison with the
  // long names.
  const std::string word = first.substr(0, first.find('='));
  const std::optional<std::string> meant = NearMiss(word, known);
  return usageError("unknown option '" + word + "'" + (meant ? " (did you mean " + *meant + "?)" : ""));
}

}  // namespace quillo
