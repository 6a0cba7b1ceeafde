#include "formats/smd_vector_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ascii_text.h"
#include "base/vector_geometry.h"
#include "formats/smd_compatible_text.h"
#include "formats/smd_corner_reader.h"
#include "formats/smd_line_scan.h"
#include "formats/smd_text.h"
#include "formats/smd_writer.h"
#include "model/actor.h"
#include "model/material_library.h"
#include "model/picture_loading.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {

namespace {

bool HasImageExtension(const std::string& name) {
  const std::string extension = AsciiLower(std::filesystem::path(name).extension().string());
  for (const char* image : {".bmp", ".tga", ".png", ".jpg", ".jpeg", ".gif", ".dds", ".vtf", ".pcx"})
    if (extension == image) return true;
  return false;
}

// Whether the current line starts as a bone line does (with a blank or a
// digit); past the last line, the cursor's error.
bool StartsBoneLine(TLineCursor& lines) {
  if (lines.AtEnd()) static_cast<void>(lines.Line());  // raises
  const char first = *lines.Start();                   // a line break when the line is empty
  return first == ' ' || (first >= '0' && first <= '9');
}

// The current line as a frame's bone line: bone number, translation,
// rotation. The cursor stays on it, so that an error names this line;
// NextBoneLine moves past it.
struct TBoneLine {
  std::int32_t Bone;
  TAffineVector Translation, Rotation;
  const char* Stop;  // where the line ends when the quick path found it, else nullptr
};
TBoneLine ReadBoneLine(TLineCursor& lines, TFieldSplitter& fields, TFieldCheck check) {
  std::int32_t bone;
  float v[6];
  if (const char* stop = QuickBoneLine(lines.TextBegin(), lines.Start(), lines.TextEnd(), bone, v)) {
    return {bone, {v[0], v[1], v[2]}, {v[3], v[4], v[5]}, stop};
  }
  fields.Split(lines.Line());
  RequireFields(fields, 7, "bone line", check);
  return {StrToInt(fields.Field(0)), ParseVectorFields(fields, 1, check), ParseVectorFields(fields, 4, check),
          nullptr};
}
void NextBoneLine(TLineCursor& lines, const TBoneLine& read) {
  if (read.Stop != nullptr)
    lines.NextAfter(read.Stop);
  else
    lines.Next();
}

// How a material without a picture is drawn: a neutral grey, lit, so that
// the shape reads.
TGLSurface NeutralSurface() {
  TGLSurface surface;
  surface.Shaded = true;
  surface.BaseColor = kNeutralGrey;
  return surface;
}

[[noreturn]] void RaiseBoneCount(const TSkeleton& skeleton) {
  throw EAssertionFailed("Invalid number of bones in frame " + std::to_string(skeleton.FrameList.Count()));
}

}  // namespace

void TGLSMDVectorFile::EnsureTextureMaterial(const std::string& materialName, bool compatible) {
  TGLMaterialLibrary* library = OwnerMesh().MaterialLibrary();
  if (library == nullptr || library->LibMaterialByName(materialName) != nullptr) return;
  TPictureLoader pictures(ReadOptions(), Report());
  if (compatible && !HasImageExtension(materialName)) {
    // A material's name, not a file: its picture is the first of these beside the model.
    for (const char* extension : {".bmp", ".tga", ".png", ".jpg"}) {
      std::error_code error;
      if (!std::filesystem::is_regular_file(ResolveModelPath(ReadOptions(), materialName + extension), error)) continue;
      pictures.AddFile(library->AddTextureMaterial(materialName, "").Texture.Image, materialName + extension);
      pictures.LoadAll();
      return;
    }
    library->AddMaterial(materialName).Surface = NeutralSurface();  // plain, untextured
    Report().SkippedPictures.push_back("Material " + materialName + " has no picture (" + materialName +
                                       ".bmp, .tga, .png or .jpg)");
    return;
  }
  // The material line names a file to open, nothing more.
  TGLLibMaterial& material = library->AddTextureMaterial(materialName, "");
  if (!SameTextIgnoringAsciiCase(materialName, "null.bmp")) {
    pictures.AddFile(material.Texture.Image, materialName);
    pictures.LoadAll();
  }
  // A group whose picture is skipped is drawn untextured, lit grey.
  if (material.Texture.Image.Empty()) material.Surface = NeutralSurface();
}

void TGLSMDVectorFile::ReadFromStream(std::istream& stream) {
  const TStreamText text(stream);
  if (ReadOptions().Compatible) {
    const TSMDCleanText clean = CleanSMDText(text.Text());
    TLineCursor lines(clean.AsWritten ? text.Text() : std::string_view(clean.Text));
    try {
      ReadLines(lines, true);
    } catch (Exception& e) {
      if (e.TextLine() == 0) e.SetTextLine(clean.SourceLine(lines.LineNumber()));  // the file's line
      throw;
    }
    return;
  }
  TLineCursor lines(text.Text());
  try {
    ReadLines(lines, false);
  } catch (Exception& e) {
    if (e.TextLine() == 0) e.SetTextLine(lines.LineNumber());  // where the reading stopped
    throw;
  }
}

void TGLSMDVectorFile::ReadLines(TLineCursor& lines, bool compatible) {
  TGLBaseMesh& owner = OwnerMesh();
  TSkeleton& skeleton = owner.Skeleton;
  TFieldSplitter fields;
  const TFieldCheck check = compatible ? TFieldCheck::Checked : TFieldCheck::Exact;

  if (lines.Line() != "version 1") throw Exception("SMD version 1 required");
  lines.Next();
  if (lines.Line() != "nodes") throw Exception("nodes not found");
  lines.Next();

  // A model file has a "triangles" line somewhere; an animation file adds to a model.
  bool isModel = false;
  for (TLineCursor scan = lines; !scan.AtEnd() && !isModel; scan.Next())
    isModel = SameTextIgnoringAsciiCase(scan.Line(), "triangles");
  TSkeletonMeshObject* target = nullptr;
  if (isModel) {
    target = &owner.MeshObjects.Make<TSkeletonMeshObject>();
    target->Primitive = mopFaceGroups;
  } else {
    if (owner.MeshObjects.Count() == 0) throw Exception("SMD is an animation, load model SMD first.");
    if (dynamic_cast<TSkeletonMeshObject*>(owner.MeshObjects.Items(0)) == nullptr)
      throw EInvalidCast("Invalid class typecast");
  }

  // Nodes, unless a model read before made the bones. Read compatibly, an
  // animation's bones are matched to the model's by name when their numbers
  // differ: `remap` then takes each of its bone numbers to the model's (-1:
  // a bone the model lacks).
  std::vector<std::int32_t> remap;
  if (skeleton.RootBoneList.Count() > 0 && compatible) {
    remap = MatchBonesByName(lines, fields);
  } else if (skeleton.RootBoneList.Count() > 0) {
    while (lines.Line() != "end") lines.Next();
  } else {
    for (std::string_view line; (line = lines.Line()) != "end"; lines.Next()) {
      fields.Split(line);
      RequireFields(fields, 3, "node line", check);
      TSkeletonBoneList* parent = &skeleton.RootBoneList;
      if (fields.Field(2) != "-1") {
        const std::int32_t parentNumber = StrToInt(fields.Field(2));
        parent = skeleton.RootBoneList.SearchBoneByNumber(parentNumber);
        if (parent == nullptr) throw Exception(Format("parent bone %d not found", parentNumber));
      }
      const std::int32_t number = StrToInt(fields.Field(0));
      parent->AddBone(number, std::string(fields.Field(1)));
    }
  }
  lines.Next();
  if (lines.Line() != "skeleton") throw Exception("skeleton not found");
  lines.Next();

  // Frames, each padded to one entry per bone plus one.
  const std::int32_t entries = skeleton.RootBoneList.CountTreeNodes();
  const int firstNew = skeleton.FrameList.Count();
  if (!remap.empty()) ReadMappedFrames(lines, fields, remap);
  for (std::string_view line; (line = lines.Line()) != "end";) {
    if (line.substr(0, 5) != "time ") throw Exception("time not found, got: " + std::string(line));
    TSkeletonFrame* frame = &skeleton.FrameList.Make();
    frame->FrameName = SourceName + " " + std::string(line);
    lines.Next();
    while (StartsBoneLine(lines)) {
      const TBoneLine read = ReadBoneLine(lines, fields, check);
      if (read.Bone >= entries) RaiseBoneCount(skeleton);
      while (read.Bone > frame->Translations.Count()) {
        frame->Translations.Add(NullVector);
        frame->EulerAngles.Add(NullVector);
      }
      frame->Translations.Add(read.Translation);
      frame->EulerAngles.Add(read.Rotation);
      NextBoneLine(lines, read);
    }
    while (frame->Translations.Count() < entries) {
      frame->Translations.Add(NullVector);
      frame->EulerAngles.Add(NullVector);
    }
    if (frame->Translations.Count() > entries) RaiseBoneCount(skeleton);
  }

  NameSkeletonAnimation(owner, SourceName.substr(0, SourceName.find('.')), firstNew, skeleton.FrameList.Count() - 1);

  lines.Next();
  if (lines.AtEnd() || lines.Line() != "triangles" || target == nullptr) return;
  lines.Next();

  // Triangles: a face group per run of equal material lines.
  TFGVertexNormalTexIndexList* group = nullptr;
  TSMDCornerReader corners(lines, *target, check);
  for (;;) {
    if (group == nullptr || !lines.NextIfLine(group->MaterialName)) {  // unless the run goes on
      const std::string_view line = lines.Line();
      if (line == "end") break;
      group = &target->FaceGroups.Make<TFGVertexNormalTexIndexList>();
      group->Primitive = fgpTriangles;
      group->MaterialName = line;
      EnsureTextureMaterial(group->MaterialName, compatible);
      lines.Next();
    }
    for (int corner = 0; corner < 3; ++corner) {
      const TSMDCorner read = corners.Read();
      group->AddCorner(read.Vertex, read.Vertex, read.TexCoord);
    }
  }

  // Bind the mesh to the reference pose.
  skeleton.RootBoneList.UpdateAbsoluteMatrices();
  target->PrepareBoneSpaceMeshes();
}

std::vector<std::int32_t> TGLSMDVectorFile::MatchBonesByName(TLineCursor& lines, TFieldSplitter& fields) {
  TSkeleton& skeleton = OwnerMesh().Skeleton;
  std::vector<std::pair<std::int32_t, std::string>> nodes;
  for (std::string_view line; (line = lines.Line()) != "end"; lines.Next()) {
    fields.Split(line);
    RequireFields(fields, 3, "node line", TFieldCheck::Checked);
    nodes.emplace_back(StrToInt(fields.Field(0)), std::string(fields.Field(1)));
  }
  bool sameNumbers = true;
  for (const auto& [number, name] : nodes) {
    const TSkeletonBone* bone = skeleton.RootBoneList.SearchBoneByNumber(number);
    sameNumbers = sameNumbers && bone != nullptr && bone->BoneName == name;
  }
  if (sameNumbers) return {};  // read as the format says
  std::vector<std::int32_t> remap;
  int matched = 0;
  for (const auto& [number, name] : nodes) {
    if (number < 0 || number > 1 << 20) continue;  // no file numbers bones so: never matched
    if (remap.size() <= static_cast<std::size_t>(number)) remap.resize(static_cast<std::size_t>(number) + 1, -1);
    if (const TSkeletonBone* bone = skeleton.RootBoneList.SearchBoneByName(name)) {
      remap[static_cast<std::size_t>(number)] = bone->BoneNumber;
      ++matched;
    }
  }
  if (matched == 0) {
    // The model's file, as its first frame's name tells it.
    std::string model = "the model";
    if (skeleton.FrameList.Count() > 0) {
      const std::string& first = skeleton.FrameList.Items(0)->FrameName;
      model = first.substr(0, first.rfind(" time "));
    }
    throw Exception(Format("The %d bones of %s match none of the %d bones of %s, by number or by name",
                           static_cast<int>(nodes.size()), SourceName.c_str(),
                           static_cast<int>(skeleton.RootBoneList.CountTreeNodes() - 1), model.c_str()));
  }
  return remap;
}

void TGLSMDVectorFile::ReadMappedFrames(TLineCursor& lines, TFieldSplitter& fields,
                                        const std::vector<std::int32_t>& remap) {
  TSkeleton& skeleton = OwnerMesh().Skeleton;
  const std::int32_t entries = skeleton.RootBoneList.CountTreeNodes();
  // Bones the animation does not move keep the reference pose: the model's first frame.
  const TSkeletonFrame* reference = skeleton.FrameList.Count() > 0 ? skeleton.FrameList.Items(0) : nullptr;
  for (std::string_view line; (line = lines.Line()) != "end";) {
    if (line.substr(0, 5) != "time ") throw Exception("time not found, got: " + std::string(line));
    TSkeletonFrame* frame = &skeleton.FrameList.Make();
    frame->FrameName = SourceName + " " + std::string(line);
    for (std::int32_t i = 0; i < entries; ++i) {
      const bool known =
          reference != nullptr && i < reference->Translations.Count() && i < reference->EulerAngles.Count();
      frame->Translations.Add(known ? reference->Translations[i] : NullVector);
      frame->EulerAngles.Add(known ? reference->EulerAngles[i] : NullVector);
    }
    lines.Next();
    while (StartsBoneLine(lines)) {
      const TBoneLine read = ReadBoneLine(lines, fields, TFieldCheck::Checked)  /* read compatibly */;
      NextBoneLine(lines, read);
      // Bones of no node line and bones the model lacks are passed over.
      if (read.Bone < 0 || static_cast<std::size_t>(read.Bone) >= remap.size()) continue;
      const std::int32_t to = remap[static_cast<std::size_t>(read.Bone)];
      if (to < 0 || to >= entries) continue;
      frame->Translations[to] = read.Translation;
      frame->EulerAngles[to] = read.Rotation;
    }
  }
}

void TGLSMDVectorFile::WriteToStream(std::ostream& stream) { WriteSMDText(OwnerMesh(), stream); }

}  // namespace quillo
