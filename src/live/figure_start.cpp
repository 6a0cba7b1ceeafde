/*
 * Fills a model with the built-in doll or a user's file, adds further files, and finds out what
 * kind of figure it is and how motors drive it. StartFigure does the reading and ends with
 * BindFigure, which reads no model file and can also be called alone on a model that was read in
 * part. What the readers skipped or warned of gathers in one report, which TStartedFigure later
 * turns into lines, a short summary and a list.
 */
#include "live/figure_start.h"

#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "doll/doll_files.h"
#include "doll/doll_skeleton.h"
#include "doll/motor_link.h"
#include "model/base_mesh.h"
#include "model/mesh_object.h"
#include "model/model_files.h"

namespace quillo {

namespace {

bool Drawable(const TGLBaseMesh& model) {
  for (int i = 0; i < model.MeshObjects.Count(); ++i)
    if (model.MeshObjects.Items(i)->Vertices.Count() > 0) return true;
  return false;
}

std::string FigureName(const TModelOptions& given) { return given.Model.empty() ? "the built-in doll" : given.Model; }

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::vector<std::string> TStartedFigure::Lines(bool shown, bool notes) const {
  std::vector<std::string> lines;
  for (const std::string& skipped : Report.SkippedPictures)
    lines.push_back(shown ? skipped + "; the model is shown without that texture" : skipped);
  for (const std::string& skipped : Report.SkippedMeshes)
    lines.push_back(shown ? skipped + "; the model is shown without that mesh" : skipped);
  lines.insert(lines.end(), Report.Warnings.begin(), Report.Warnings.end());
  if (notes) lines.insert(lines.end(), Notes.begin(), Notes.end());
  return lines;
}

std::string TStartedFigure::MissingSummary() const {
  const std::size_t meshes = Report.SkippedMeshes.size(), pictures = Report.SkippedPictures.size();
  if (meshes == 0 && pictures == 0) return "";
  std::string what;
  if (meshes > 0) {
    // A negative count would turn into a huge one in the cast, so it is raised to 0.
    const auto named = static_cast<std::size_t>(std::max(Report.MeshFiles, 0));
    // With 5 mesh files, 2 skipped meshes and 1 skipped picture the result is "2 of 5 meshes and 1
    // picture missing: see the terminal"; if the file count is not above the skipped count, the
    // first part is just "2 meshes".
    what = named > meshes ? std::to_string(meshes) + " of " + Plural(named, "mesh", "meshes")
                          : Plural(meshes, "mesh", "meshes");
  }
  if (pictures > 0) what += (what.empty() ? "" : " and ") + Plural(pictures, "picture", "pictures");
  return what + " missing: see the terminal";
}

std::string TStartedFigure::MissingList() const {
  std::string list;
  for (const std::string& skipped : Report.SkippedPictures) list += skipped + "\n";
  for (const std::string& skipped : Report.SkippedMeshes) list += skipped + "\n";
  return list;
}

TStartedFigure StartFigure(TGLBaseMesh& model, const TFigureStartOptions& options) {
  const TModelOptions& given = options.Model;
  TModelReadReport report;
  // The default tolerance applies just to a model the user names; for the built-in doll it takes
  // --tolerate-missing-textures.
  TModelReadOptions read =
      given.ReadOptions(options.TolerateByDefault && !given.Model.empty(), options.RosPackagePath.c_str());
  if (given.Model.empty()) {
    if (options.DollSkeletonOnly) {
      BuildDollSkeleton(model.Skeleton);
    } else {
      // The built-in files are read exactly whatever --strict says, with DollFolder as their
      // folder; the copy keeps both settings away from the added files below.
      TModelReadOptions exact = read;
      exact.Compatible = false;
      exact.Folder = options.DollFolder;
      TMemoryStream kelmar(DollModelSmd().data(), DollModelSmd().size());
      report = model.LoadModelStream("kelmar.smd", kelmar, exact);
      TMemoryStream walk(DollWalkSmd().data(), DollWalkSmd().size());
      report.Append(model.AddModelStream("walkhm.smd", walk, exact));
    }
  } else {
    report = ReadModelFile(model, given.Model, TModelRead::Load, read);
  }
  for (const std::string& add : given.Adds) report.Append(ReadModelFile(model, add, TModelRead::Add, read));
  // Tested after the adds, so a mesh that one of them brings counts too.
  if (options.RequireDrawable && !Drawable(model)) {
    const std::size_t skipped = report.SkippedMeshes.size();
    throw Exception(FigureName(given) + ": nothing to show: " +
                    (skipped > 0 ? "none of its " + Plural(skipped, "mesh", "meshes") + " could be read (" +
                                       (skipped > 1 ? "the first: " : "") + report.SkippedMeshes.front() +
                                       "; --package-path says where a robot's packages are)"
                                 : std::string("it has no mesh with a vertex")));
  }
  // BindFigure leaves Report empty, so it is moved in afterwards.
  TStartedFigure figure = BindFigure(model, options);
  figure.Report = std::move(report);
  return figure;
}

TStartedFigure BindFigure(const TGLBaseMesh& model, const TFigureStartOptions& options) {
  const TModelOptions& given = options.Model;
  TStartedFigure figure;
  figure.Name = FigureName(given);
  figure.BuiltIn = given.Model.empty();
  const TSkeleton& skeleton = model.Skeleton;
  // Robot is tested before Doll, and needs both joints and a default map that is not empty.
  figure.Kind = skeleton.Joints.Count() > 0 && !DefaultRobotMapJson(skeleton).empty() ? TFigureKind::Robot
                : IsDollSkeleton(skeleton)                                            ? TFigureKind::Doll
                                                                                      : TFigureKind::Other;
  figure.Map = LoadMotorMap(given.MotorMap, skeleton);
  // A map the user names is loaded for any kind of figure, so the note is left out then.
  if (given.MotorMap.empty() && figure.Kind == TFigureKind::Other) figure.Notes.emplace_back(NoMotorMapNote);
  if (const std::string note = MotorsWithoutJointNote(skeleton, figure.Map); !note.empty())
    figure.Notes.push_back(note);
  return figure;
}

}  // namespace quillo
