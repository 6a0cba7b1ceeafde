// smdtool: inspects, converts and poses models from the command line.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii_text.h"
#include "base/exceptions.h"
#include "base/json_text.h"
#include "doll/doll_skeleton.h"
#include "doll/motion_sampling.h"
#include "doll/motor_datagram.h"
#include "doll/motor_link.h"
#include "doll/motor_recording.h"
#include "model/actor.h"
#include "model/bone_walk.h"
#include "model/model_files.h"
#include "model/skeleton_mesh_object.h"
#include "tool_main.h"

namespace {

using namespace quillo;

constexpr const char* kUsage =
    "usage: smdtool info FILE [--add FILE ...] [--tolerate-missing-textures] [--strict]\n"
    "       smdtool convert IN OUT [--add FILE ...] [--tolerate-missing-textures] [--strict]\n"
    "       smdtool pose FILE [--add FILE ...] --motor M=P ... [--motor-map MAP] [--tolerate-missing-textures]\n"
    "                    [--strict]\n"
    "       smdtool bones [--motor M=P ...] [--motor-map MAP]\n"
    "       smdtool motion RECORDING OUT.smd [--rate N] [--model FILE] [--motor-map MAP]\n"
    "\n"
    "Commands:\n"
    "  info     load FILE into an actor (then add each --add file) and print a JSON\n"
    "           summary: bones, frames, mesh objects, materials, animations, bounds\n"
    "  convert  load IN and save it as OUT; the formats follow the extensions\n"
    "           (smd: SMD text, gltf/glb: glTF 2.0, glwm: binary mesh archive)\n"
    "  pose     as info, after applying the motor messages to the loaded model\n"
    "  bones    the doll's built-in 27-bone skeleton after the motor messages:\n"
    "           every bone's origin in model space, as JSON\n"
    "  motion   turn a recording (lines \"SECONDS MOTOR POSITION\", as quillo\n"
    "           --record writes them) into an SMD animation of the doll's skeleton\n"
    "           (or of --model's): a frame every 1/N second (--rate N, default\n"
    "           25) holding the pose the messages up to\n"
    "           then had made; the position motors are not part of the frames\n"
    "\n"
    "Options:\n"
    "  --add FILE                   add frames and animations from FILE (repeatable)\n"
    "  --motor M=P                  a motor message: motor M (0-21), position P\n"
    "                               (0-255, 127 = centre); repeatable, in order;\n"
    "                               other motors (also negative ones) are ignored\n"
    "  --motor-map MAP              which joint each motor turns, from a JSON motor\n"
    "                               map (default: the doll's); its bones must be in\n"
    "                               the model\n"
    "  --rate N                     motion: frames per second (1 to 1000)\n"
    "  --model FILE                 motion: the model whose skeleton moves\n"
    "  --tolerate-missing-textures  load on when a texture bitmap cannot be read\n"
    "  --strict                     read SMD exactly by the format (no comments,\n"
    "                               blank lines, material names or bones matched\n"
    "                               by name, as files in the wild have them)\n"
    "  -h, --help                   show this help\n"
    "\n"
    "Texture bitmaps are looked for beside each model file. On an error the\n"
    "error's message is the last line on stderr and the exit status is 1. A\n"
    "usage error prints its message, then this help, and the exit status is 2.\n";

struct TOptions {
  std::string Command;
  std::vector<std::string> Files;
  std::vector<std::string> Adds;
  std::vector<TMotorMessage> Motors;
  std::string MotorMap;
  std::string Model;
  double Rate = 25;
  bool TolerateMissingTextures = false;
  bool Strict = false;
};

TOptions ParseArguments(const std::vector<std::string_view>& args) {
  TOptions options;
  if (args.empty()) throw TUsageError{"no command given"};
  options.Command = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&](std::string_view name) -> std::string_view {
      if (arg.starts_with(std::string(name) + "=")) return arg.substr(name.size() + 1);
      if (i + 1 >= args.size()) throw TUsageError{std::string(name) + " needs a value"};
      return args[++i];
    };
    if (arg == "--add" || arg.starts_with("--add=")) {
      options.Adds.emplace_back(value("--add"));
    } else if (arg == "--motor" || arg.starts_with("--motor=")) {
      const std::string_view text = value("--motor");
      TMotorMessage message;
      if (!ParseMotorAssignment(text, message))
        throw TUsageError{"--motor takes M=P with two integers, not '" + std::string(text) + "'"};
      options.Motors.push_back(message);
    } else if (arg == "--motor-map" || arg.starts_with("--motor-map=")) {
      options.MotorMap = value("--motor-map");
    } else if (arg == "--model" || arg.starts_with("--model=")) {
      options.Model = value("--model");
    } else if (arg == "--rate" || arg.starts_with("--rate=")) {
      const std::string_view text = value("--rate");
      if (!ParseWholeNumber(text, options.Rate) || !(options.Rate >= 1 && options.Rate <= 1000))
        throw TUsageError{"--rate takes frames per second from 1 to 1000, not '" + std::string(text) + "'"};
    } else if (arg == "--tolerate-missing-textures") {
      options.TolerateMissingTextures = true;
    } else if (arg == "--strict") {
      options.Strict = true;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      throw TUsageError{"unknown option '" + std::string(arg) + "'"};
    } else {
      options.Files.emplace_back(arg);
    }
  }
  return options;
}

// ---- JSON output

class TJson {
 public:
  void Raw(std::string_view text) { FOut.append(text); }
  void String(std::string_view text) { AppendJsonString(FOut, text); }
  void Int(long long value) { FOut += std::to_string(value); }
  // Shortest text that reads back as the same float; null for infinities and NaN.
  void Float(float value) {
    if (!std::isfinite(value)) {
      FOut += "null";
      return;
    }
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    FOut.append(digits, end);
  }
  void Vector(const TAffineVector& v) {
    Raw("[");
    Float(v.x);
    Raw(", ");
    Float(v.y);
    Raw(", ");
    Float(v.z);
    Raw("]");
  }
  const std::string& Text() const { return FOut; }

 private:
  std::string FOut;
};

const char* ReferenceName(TActorAnimationReference reference) {
  switch (reference) {
    case aarMorph: return "aarMorph";
    case aarSkeleton: return "aarSkeleton";
    case aarNone: return "aarNone";
  }
  return "";
}

int CountBones(const TSkeletonBoneList& list) { return list.CountTreeNodes() - 1; }

std::string Summary(const TGLActor& actor, const TGLMaterialLibrary& library) {
  TJson j;
  j.Raw("{\"bones\": ");
  j.Int(CountBones(actor.Skeleton.RootBoneList));
  j.Raw(", \"roots\": [");
  for (int i = 0; i < actor.Skeleton.RootBoneList.Count(); ++i) {
    if (i > 0) j.Raw(", ");
    j.Int(actor.Skeleton.RootBoneList.Items(i)->BoneNumber);
  }
  j.Raw("], \"frames\": [");
  for (int i = 0; i < actor.Skeleton.FrameList.Count(); ++i) {
    const TSkeletonFrame& frame = *actor.Skeleton.FrameList.Items(i);
    j.Raw(i > 0 ? ", {\"name\": " : "{\"name\": ");
    j.String(frame.FrameName);
    j.Raw(", \"entries\": ");
    j.Int(frame.Translations.Count());
    j.Raw("}");
  }
  j.Raw("], \"meshObjects\": [");
  for (int i = 0; i < actor.MeshObjects.Count(); ++i) {
    const TMeshObject& mesh = *actor.MeshObjects.Items(i);
    const auto* skinned = dynamic_cast<const TSkeletonMeshObject*>(&mesh);
    j.Raw(i > 0 ? ", {\"class\": " : "{\"class\": ");
    j.String(mesh.ClassName());
    j.Raw(", \"vertices\": ");
    j.Int(mesh.Vertices.Count());
    j.Raw(", \"normals\": ");
    j.Int(mesh.Normals.Count());
    j.Raw(", \"texCoords\": ");
    j.Int(mesh.TexCoords.Count());
    j.Raw(", \"influencesPerVertex\": ");
    j.Int(skinned != nullptr ? skinned->InfluencesPerVertex() : 0);
    j.Raw(", \"faceGroups\": [");
    for (int g = 0; g < mesh.FaceGroups.Count(); ++g) {
      const TFaceGroup& group = *mesh.FaceGroups.Items(g);
      const auto* indexed = dynamic_cast<const TFGVertexIndexList*>(&group);
      j.Raw(g > 0 ? ", {\"material\": " : "{\"material\": ");
      j.String(group.MaterialName);
      j.Raw(", \"vertexIndices\": ");
      j.Int(indexed != nullptr ? indexed->VertexIndices.Count() : 0);
      j.Raw("}");
    }
    j.Raw("]}");
  }
  j.Raw("], \"materials\": [");
  for (int i = 0; i < library.Count(); ++i) {
    if (i > 0) j.Raw(", ");
    j.String(library.Materials(i).Name());
  }
  j.Raw("], \"animations\": [");
  for (int i = 0; i < actor.Animations.Count(); ++i) {
    const TActorAnimation& animation = actor.Animations.Items(i);
    j.Raw(i > 0 ? ", {\"name\": " : "{\"name\": ");
    j.String(animation.Name);
    j.Raw(", \"start\": ");
    j.Int(animation.StartFrame());
    j.Raw(", \"end\": ");
    j.Int(animation.EndFrame());
    j.Raw(", \"reference\": ");
    j.String(ReferenceName(animation.Reference()));
    j.Raw("}");
  }
  TAffineVector min, max;
  actor.ComputeBounds(min, max);
  j.Raw("], \"bounds\": {\"min\": ");
  j.Vector(min);
  j.Raw(", \"max\": ");
  j.Vector(max);
  j.Raw("}}\n");
  return j.Text();
}

struct TLoaded {
  TGLMaterialLibrary Library;
  TGLActor Actor;
};

void Load(TLoaded& model, const TOptions& options, const std::string& file) {
  model.Actor.SetMaterialLibrary(&model.Library);
  TModelReadOptions read;
  read.Compatible = !options.Strict;
  read.TolerateMissingPictures = options.TolerateMissingTextures;
  TModelReadReport report = ReadModelFile(model.Actor, file, TModelRead::Load, read);
  for (const std::string& add : options.Adds) report.Append(ReadModelFile(model.Actor, add, TModelRead::Add, read));
  for (const std::string& skipped : report.SkippedPictures) std::fprintf(stderr, "smdtool: %s\n", skipped.c_str());
  for (const std::string& warning : report.Warnings) std::fprintf(stderr, "smdtool: %s\n", warning.c_str());
}

void NeedFiles(const TOptions& options, std::size_t count) {
  if (options.Files.size() != count)
    throw TUsageError{options.Command + " takes " + (count == 1 ? "one file" : std::to_string(count) + " files")};
}

// The doll's built-in skeleton after the motor messages: bone origins as JSON.
std::string BonesJson(const TOptions& options) {
  TGLFreeForm doll;
  BuildDollSkeleton(doll.Skeleton);
  const TMotorMap map = LoadMotorMap(options.MotorMap, doll.Skeleton);
  for (TMotorMessage message : options.Motors) WMMotor(doll, message, map);
  // Without a mesh, posing leaves the matrices alone: compute them here.
  doll.Skeleton.RootBoneList.UpdateAbsoluteMatrices();
  TJson j;
  j.Raw("{\n  \"position\": ");
  j.Vector(doll.Position.AsAffineVector());
  j.Raw(",\n  \"bones\": [");
  bool first = true;
  for (const TBoneVisit& visit : TBoneWalk(doll.Skeleton.RootBoneList)) {
    const TMatrix& m = visit.Bone->AbsoluteMatrix;
    j.Raw(first ? "\n    {\"number\": " : ",\n    {\"number\": ");
    first = false;
    j.Int(visit.Bone->BoneNumber);
    j.Raw(", \"name\": ");
    j.String(visit.Bone->BoneName);
    j.Raw(", \"parent\": ");
    j.Int(visit.Parent != nullptr ? visit.Parent->BoneNumber : -1);
    j.Raw(", \"origin\": ");
    j.Vector({m.m[3][0], m.m[3][1], m.m[3][2]});
    j.Raw("}");
  }
  j.Raw("\n  ]\n}\n");
  return j.Text();
}

// Saves the actor as `file`, in the format its extension names; errors name the file.
void Save(TGLActor& actor, const std::string& file) {
  try {
    actor.SaveModelFile(std::filesystem::absolute(file).string());
  } catch (const std::exception& e) {
    throw Exception(file + ": " + e.what());
  }
}

// A recording replayed on a skeleton, sampled into frames: an SMD animation.
void WriteMotion(const TOptions& options) {
  const std::string& recording = options.Files[0];
  std::ifstream in(recording, std::ios::binary);
  if (!in) throw Exception(recording + ": cannot be read");
  const std::vector<TTimedMotorMessage> messages = ReadMotorRecording(in, recording);
  TLoaded model;
  if (options.Model.empty()) {
    BuildDollSkeleton(model.Actor.Skeleton);
  } else {
    Load(model, options, options.Model);
  }
  TSkeleton& skeleton = model.Actor.Skeleton;
  const TMotorMap map = LoadMotorMap(options.MotorMap, skeleton);
  std::vector<TSkeletonFrame> poses;
  try {
    poses = SampleMotion(model.Actor, map, messages, options.Rate);
  } catch (const Exception& e) {
    throw Exception(recording + ": " + e.what());
  }
  // The file: the skeleton's bones and the sampled frames only.
  model.Actor.MeshObjects.Clear();
  while (skeleton.FrameList.Count() > 0) delete skeleton.FrameList.Items(0);
  for (const TSkeletonFrame& pose : poses) (new TSkeletonFrame(&skeleton.FrameList))->Assign(pose);
  Save(model.Actor, options.Files[1]);
}

int Run(const TOptions& options) {
  if (options.Command == "motion") {
    NeedFiles(options, 2);
    WriteMotion(options);
    return 0;
  }
  if (options.Command == "bones") {
    NeedFiles(options, 0);
    std::fputs(BonesJson(options).c_str(), stdout);
    return 0;
  }
  if (options.Command == "info" || options.Command == "pose") {
    NeedFiles(options, 1);
    if (options.Command == "pose" && options.Motors.empty()) throw TUsageError{"pose needs at least one --motor"};
    TLoaded model;
    Load(model, options, options.Files[0]);
    const TMotorMap map = LoadMotorMap(options.MotorMap, model.Actor.Skeleton);
    for (TMotorMessage message : options.Motors) WMMotor(model.Actor, message, map);
    std::fputs(Summary(model.Actor, model.Library).c_str(), stdout);
    return 0;
  }
  if (options.Command == "convert") {
    NeedFiles(options, 2);
    TLoaded model;
    Load(model, options, options.Files[0]);
    Save(model.Actor, options.Files[1]);
    return 0;
  }
  throw TUsageError{"unknown command '" + options.Command + "'"};
}

}  // namespace

int main(int argc, char** argv) {
  return RunTool("smdtool", kUsage, argc, argv,
                 [](const std::vector<std::string_view>& args) { return Run(ParseArguments(args)); });
}
