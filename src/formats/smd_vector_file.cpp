#include "formats/smd_vector_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "base/ascii_text.h"
#include "base/vector_geometry.h"
#include "formats/smd_corner_reader.h"
#include "formats/smd_text.h"
#include "formats/smd_writer.h"
#include "model/actor.h"
#include "model/material_library.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {

namespace {

bool StartsBoneLine(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || (line[0] >= '0' && line[0] <= '9'));
}

[[noreturn]] void RaiseBoneCount(const TSkeleton& skeleton) {
  throw EAssertionFailed("Invalid number of bones in frame " + std::to_string(skeleton.FrameList.Count()));
}

}  // namespace

void TGLSMDVectorFile::EnsureTextureMaterial(const std::string& materialName) {
  TGLMaterialLibrary* library = OwnerMesh().MaterialLibrary();
  if (library == nullptr || library->LibMaterialByName(materialName) != nullptr) return;
  try {
    // The material line names a file to open, nothing more.
    library->AddTextureMaterial(materialName, SameTextIgnoringAsciiCase(materialName, "null.bmp") ? "" : materialName);
  } catch (const ETexture& e) {
    if (!OwnerMesh().TolerateMissingTextures) throw;
    OwnerMesh().SkippedTextures.emplace_back(e.what());  // the group is drawn untextured
  }
}

void TGLSMDVectorFile::ReadFromStream(std::istream& stream) {
  const TStreamText text(stream);
  TLineCursor lines(text.Text());
  try {
    ReadLines(lines);
  } catch (Exception& e) {
    if (e.TextLine() == 0) e.SetTextLine(lines.LineNumber());  // where the reading stopped
    throw;
  }
}

void TGLSMDVectorFile::ReadLines(TLineCursor& lines) {
  TGLBaseMesh& owner = OwnerMesh();
  TSkeleton& skeleton = owner.Skeleton;
  TFieldSplitter fields;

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
    target = new TSkeletonMeshObject(&owner.MeshObjects);  // owned by the list
    target->Primitive = mopFaceGroups;
  } else {
    if (owner.MeshObjects.Count() == 0) throw Exception("SMD is an animation, load model SMD first.");
    if (dynamic_cast<TSkeletonMeshObject*>(owner.MeshObjects.Items(0)) == nullptr)
      throw EInvalidCast("Invalid class typecast");
  }

  // Nodes, unless a model read before made the bones.
  if (skeleton.RootBoneList.Count() > 0) {
    while (lines.Line() != "end") lines.Next();
  } else {
    for (std::string_view line; (line = lines.Line()) != "end"; lines.Next()) {
      fields.Split(line);
      TSkeletonBoneList* parent = &skeleton.RootBoneList;
      if (fields.Field(2) != "-1") {
        const std::int32_t parentNumber = StrToInt(fields.Field(2));
        parent = skeleton.RootBoneList.SearchBoneByNumber(parentNumber);
        if (parent == nullptr) throw Exception(Format("parent bone %d not found", parentNumber));
      }
      const std::int32_t number = StrToInt(fields.Field(0));
      auto* bone = new TSkeletonBone(parent);  // owned by its parent
      bone->BoneNumber = number;
      bone->BoneName = fields.Field(1);
    }
  }
  lines.Next();
  if (lines.Line() != "skeleton") throw Exception("skeleton not found");
  lines.Next();

  // Frames, each padded to one entry per bone plus one.
  const std::int32_t entries = skeleton.RootBoneList.CountTreeNodes();
  const int firstNew = skeleton.FrameList.Count();
  for (std::string_view line; (line = lines.Line()) != "end";) {
    if (line.substr(0, 5) != "time ") throw Exception("time not found, got: " + std::string(line));
    auto* frame = new TSkeletonFrame(&skeleton.FrameList);  // owned by the frame list
    frame->FrameName = SourceName + " " + std::string(line);
    lines.Next();
    for (; StartsBoneLine(lines.Line()); lines.Next()) {
      fields.Split(lines.Line());
      const std::int32_t bone = StrToInt(fields.Field(0));
      if (bone >= entries) RaiseBoneCount(skeleton);
      const TAffineVector translation = ParseVectorFields(fields, 1);
      const TAffineVector rotation = ParseVectorFields(fields, 4);
      while (bone > frame->Translations.Count()) {
        frame->Translations.Add(NullVector);
        frame->EulerAngles.Add(NullVector);
      }
      frame->Translations.Add(translation);
      frame->EulerAngles.Add(rotation);
    }
    while (frame->Translations.Count() < entries) {
      frame->Translations.Add(NullVector);
      frame->EulerAngles.Add(NullVector);
    }
    if (frame->Translations.Count() > entries) RaiseBoneCount(skeleton);
  }

  if (auto* actor = dynamic_cast<TGLActor*>(&owner)) {
    TActorAnimation& animation = actor->Animations.Add();
    animation.Name = SourceName.substr(0, SourceName.find('.'));
    animation.SetReference(aarSkeleton);
    animation.SetStartFrame(firstNew);
    animation.SetEndFrame(skeleton.FrameList.Count() - 1);
  }

  lines.Next();
  if (lines.AtEnd() || lines.Line() != "triangles" || target == nullptr) return;
  lines.Next();

  // Triangles: a face group per run of equal material lines.
  TFGVertexNormalTexIndexList* group = nullptr;
  TSMDCornerReader corners(lines, *target);
  for (;;) {
    if (group == nullptr || !lines.NextIfLine(group->MaterialName)) {  // unless the run goes on
      const std::string_view line = lines.Line();
      if (line == "end") break;
      group = new TFGVertexNormalTexIndexList(&target->FaceGroups);  // owned by the face groups
      group->Primitive = fgpTriangles;
      group->MaterialName = line;
      EnsureTextureMaterial(group->MaterialName);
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

void TGLSMDVectorFile::WriteToStream(std::ostream& stream) { WriteSMDText(OwnerMesh(), stream); }

}  // namespace quillo
