#include "formats/assimp_reader.h"

#include <assimp/postprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "formats/assimp_document.h"
#include "formats/gltf_animations.h"
#include "formats/gltf_meshes.h"
#include "formats/gltf_rig.h"
#include "model/actor.h"
#include "model/base_mesh.h"
#include "model/skeleton.h"

namespace quillo {

namespace {

// Triangles only (points and lines sorted out), equal vertices shared,
// Assimp's own checks; texture coordinates down from the top, as glTF's.
constexpr unsigned kSteps = aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_JoinIdenticalVertices |
                                aiProcess_ValidateDataStructure | aiProcess_FlipUVs;

std::unique_ptr<TAssimpScene> ReadScene(std::string_view bytes, const std::string& name,
                                        const TModelReadOptions& options, TModelReadReport& report,
                                        const TAssimpLimits& limits) {
  // Meshes of positions and normals alone (an STL's): the mesh builder shares
  // equal vertices (position, normal, influences) at a fraction of Assimp's
  // cost. Others go through Assimp's sharing: without normals, so that the
  // normals made from the triangles are smooth across shared vertices; with
  // texture coordinates or colours, so that vertices differing in them stay
  // apart as Assimp parts them.
  auto scene = std::make_unique<TAssimpScene>(bytes, name, options.Folder,
                                              TAssimpRequest{kSteps, true, limits, aiProcess_JoinIdenticalVertices});
  for (const std::string& message : scene->Notes()) report.WarnOnce(message);
  for (const std::string& message : scene->Messages()) report.WarnOnce("Assimp: " + message);
  return scene;
}

// What takes the clip's lengths to the figure's: the median over the bones
// both have of the ratio of their offsets in the figure's first frame and
// the clip's, taken as 1 within a factor of two (skeletons differ in their
// proportions, not their unit), else snapped to the nearest ratio of common
// units (powers of ten, inches, feet) when one is within a factor of 1.5.
double MeasuredClipScale(const TSkeletonFrame& figure, const TSkeletonFrame& clip,
                         const std::vector<std::int32_t>& from) {
  std::vector<double> ratios;
  for (std::size_t b = 0; b < from.size(); ++b) {
    const std::int32_t c = from[b];
    if (c < 0 || static_cast<int>(b) >= figure.Translations.Count() || c >= clip.Translations.Count()) continue;
    const double own = Length3(figure.Translations[static_cast<int>(b)]), theirs = Length3(clip.Translations[c]);
    if (own > 1e-9 && theirs > 1e-9 && std::isfinite(own / theirs)) ratios.push_back(own / theirs);
  }
  if (ratios.empty()) return 1;
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
  const double ratio = ratios[ratios.size() / 2];
  if (ratio >= 0.5 && ratio <= 2) return 1;
  double best = ratio, nearest = std::log(1.5);
  std::vector<double> units = {0.0254, 1 / 0.0254, 0.3048, 1 / 0.3048};
  for (int k = -4; k <= 4; ++k) units.push_back(std::pow(10.0, k));
  for (const double unit : units)
    if (std::fabs(std::log(unit / ratio)) < nearest) nearest = std::fabs(std::log(unit / ratio)), best = unit;
  return best;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

void BuildAssimpFigure(TGLBaseMesh& owner, const aiScene& scene, const std::string& name,
                       const TModelReadOptions& options, TModelReadReport& report) {
  const std::unique_ptr<const gltf::TDocument> document = AssimpDocument(scene, options.Folder, report);
  const TGltfRig rig(*document, owner.Skeleton, name, report);
  BuildGltfMeshes(rig, owner, options, report);
  BuildGltfAnimations(rig, owner, name, report);
}

void ReadAssimpModel(TGLBaseMesh& owner, std::string_view bytes, const std::string& name,
                     const TModelReadOptions& options, TModelReadReport& report, const TAssimpLimits& limits) {
  const std::unique_ptr<TAssimpScene> scene = ReadScene(bytes, name, options, report, limits);
  BuildAssimpFigure(owner, scene->Scene(), name, options, report);
}

void AddAssimpAnimations(TGLBaseMesh& owner, std::string_view bytes, const std::string& name,
                         const TModelReadOptions& options, TModelReadReport& report, const TAssimpLimits& limits) {
  const std::unique_ptr<TAssimpScene> scene = ReadScene(bytes, name, options, report, limits);
  TGLActor clip;
  TModelReadReport clipReport;  // the clip's mesh and materials are not kept: nothing of them to say
  BuildAssimpFigure(clip, scene->Scene(), name, options, clipReport);
  for (const std::string& warning : clipReport.Warnings)
    if (warning.find("animation") != std::string::npos) report.WarnOnce(warning);

  TSkeleton& skeleton = owner.Skeleton;
  const std::int32_t entries = skeleton.RootBoneList.CountTreeNodes();
  // Each of the owner's bones: the clip's bone of its name, or -1.
  std::vector<std::int32_t> from(static_cast<std::size_t>(std::max(entries, 0)), -1);
  std::size_t matched = 0;
  for (std::int32_t b = 0; b < entries; ++b) {
    const TSkeletonBone* bone = skeleton.RootBoneList.SearchBoneByNumber(b);
    const TSkeletonBone* other = bone != nullptr ? clip.Skeleton.RootBoneList.SearchBoneByName(bone->BoneName) : nullptr;
    if (other != nullptr) from[static_cast<std::size_t>(b)] = other->BoneNumber, ++matched;
  }
  if (matched == 0)
    throw Exception("none of its bones has the name of one of the figure's; its animations cannot be added");
  const TSkeletonFrame* reference = skeleton.FrameList.Count() > 0 ? skeleton.FrameList.Items(0) : nullptr;
  // The clip's lengths in the figure's unit.
  double scale = options.ClipScale;
  if (!(scale > 0)) {
    scale = reference != nullptr && clip.Skeleton.FrameList.Count() > 0
                ? MeasuredClipScale(*reference, *clip.Skeleton.FrameList.Items(0), from)
                : 1;
    if (scale != 1)
      report.WarnOnce(std::filesystem::path(name).filename().string() + ": its bones are about " +
                      Number(1 / scale) + " times as long as the figure's (another unit); its moves are scaled by " +
                      Number(scale) + " (--clip-scale F to say otherwise)");
  }
  for (int a = 0; a < clip.Animations.Count(); ++a) {
    const TActorAnimation& animation = clip.Animations.Items(a);
    const int first = skeleton.FrameList.Count();
    for (int f = animation.StartFrame(); f <= animation.EndFrame(); ++f) {
      const TSkeletonFrame& source = *clip.Skeleton.FrameList.Items(f);
      TSkeletonFrame& frame = skeleton.FrameList.Make();
      frame.FrameName = source.FrameName;
      for (std::int32_t b = 0; b < entries; ++b) {
        const std::int32_t c = from[static_cast<std::size_t>(b)];
        const bool known = reference != nullptr && b < reference->Translations.Count() && b < reference->EulerAngles.Count();
        if (c >= 0 && c < source.Translations.Count() && c < source.EulerAngles.Count()) {
          frame.Translations.Add(WeightedSum(source.Translations[c], NullVector, static_cast<float>(scale), 0));
          frame.EulerAngles.Add(source.EulerAngles[c]);
        } else {
          frame.Translations.Add(known ? reference->Translations[b] : NullVector);
          frame.EulerAngles.Add(known ? reference->EulerAngles[b] : NullVector);
        }
      }
    }
    NameSkeletonAnimation(owner, animation.Name, first, skeleton.FrameList.Count() - 1);
  }
}

}  // namespace quillo
