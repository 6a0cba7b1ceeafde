// Start-up, written once for every program: the figure read as the command
// line's model options say (the built-in doll when no --model), what the
// reading passed over, and the motor map bound to it with its notes.
//
// Which map a figure gets: the --motor-map file when one is given (every bone
// it names must exist); else a robot (a skeleton with movable joints) has
// motor n turn its n-th movable joint over its limits, the doll (its 27-bone
// skeleton, built in or read from its files) the doll's map, and any other
// figure none: its motor messages are ignored, and a note says how to get a
// map to edit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "doll/motor_map.h"
#include "live/command_line.h"
#include "model/model_reading.h"

namespace quillo {

class TGLBaseMesh;

enum class TFigureKind : std::uint8_t { Doll, Robot, Other };

struct TFigureStartOptions {
  TModelOptions Model;               // --model, --add, --motor-map and the reading options
  std::filesystem::path DollFolder;  // where the built-in doll's texture bitmaps are (empty: the current folder)
  std::string RosPackagePath;        // ROS_PACKAGE_PATH's value: more folders for a robot's packages
  // Pictures and meshes of a --model that cannot be read are passed over
  // (named in the report) unless --strict; otherwise they stop the reading
  // unless --tolerate-missing-textures. The built-in doll is read exactly.
  bool TolerateByDefault = true;
  // Without --model: the doll's skeleton alone (its bones and reference pose,
  // no mesh), for programs that pose bones only.
  bool DollSkeletonOnly = false;
  // A figure with nothing to draw (no mesh with a vertex) is refused.
  bool RequireDrawable = true;
};

struct TStartedFigure {
  std::string Name;      // the --model file as given, or "the built-in doll"
  bool BuiltIn = false;  // the built-in doll (or its skeleton), not a --model
  TFigureKind Kind = TFigureKind::Other;
  TModelReadReport Report;
  TMotorMap Map;  // bound to the figure's skeleton
  // Said once at start: motors the figure has no joint for, a figure
  // without a map.
  std::vector<std::string> Notes;

  // Every line to say at start, in order: each picture and mesh passed over
  // (with `shown`, what the figure is shown without), the reader's other
  // warnings, then the notes (unless `notes` is false: a program that
  // moves no motor).
  std::vector<std::string> Lines(bool shown = true, bool notes = true) const;
  // One line for where the user looks (a status line, an alert's title):
  // "3 of 52 meshes and 2 pictures missing: see the terminal"; "" when
  // nothing was passed over.
  std::string MissingSummary() const;
  // Each picture and mesh passed over, a line each (for an alert).
  std::string MissingList() const;
};

// The note for a figure without a map.
inline constexpr const char* NoMotorMapNote =
    "no motor map: motor messages are ignored; `smdtool motormap FILE` writes a map to edit";

// Reads the figure into `model` (whose material library, if any, the caller
// set) and binds its map. Raises Exception with the reader's message ("FILE:
// message", "FILE:LINE: message") for a model, an added file or a map that
// cannot be read, and "NAME: nothing to show: ..." for a figure with nothing
// to draw when that is required; what was read before an error stays in the
// model.
TStartedFigure StartFigure(TGLBaseMesh& model, const TFigureStartOptions& options);
// StartFigure's last step on a model read already: its kind, map and notes
// (no report). Raises what binding the map raises.
TStartedFigure BindFigure(const TGLBaseMesh& model, const TFigureStartOptions& options);

}  // namespace quillo
