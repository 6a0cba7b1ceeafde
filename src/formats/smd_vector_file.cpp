#include "formats/smd_vector_file.h"

#include <array>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "base/ascii_text.h"
#include "base/vector_geometry.h"
#include "formats/smd_text.h"
#include "model/actor.h"
#include "model/material_library.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {

namespace {

bool StartsBoneLine(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || (line[0] >= '0' && line[0] <= '9'));
}

float RealField(const TFieldSplitter& fields, int i) { return ParseFloatField(fields.Field(i)); }

TAffineVector VectorFields(const TFieldSplitter& fields, int first) {
  return {RealField(fields, first), RealField(fields, first + 1), RealField(fields, first + 2)};
}

[[noreturn]] void RaiseBoneCount(const TSkeleton& skeleton) {
  throw EAssertionFailed("Invalid number of bones in frame " + std::to_string(skeleton.FrameList.Count()));
}

// FindOrAppend on texture coordinates through a hash of their bit patterns:
// the same first-match index as the list's linear search.
class TTexCoordIndex {
 public:
  explicit TTexCoordIndex(TAffineVectorList& list) : FList(list), FSlots(64, -1), FMask(63) {
    for (int i = 0; i < list.Count(); ++i) Insert(i);  // keeps the first of equals
  }
  int FindOrAppend(const TAffineVector& v) {
    for (std::size_t at = Hash(v) & FMask;; at = (at + 1) & FMask) {
      const int e = FSlots[at];
      if (e < 0) break;
      if (BitwiseEqual3(FList[e], v)) return e;
    }
    const int index = FList.Add(v);
    Insert(index);
    return index;
  }

 private:
  static std::size_t Hash(const TAffineVector& v) {
    // Texture coordinates are mostly short decimals and exact halves and
    // quarters: every bit is mixed into the low bits the table uses.
    std::uint64_t h = (std::uint64_t{std::bit_cast<std::uint32_t>(v.x)} |
                       std::uint64_t{std::bit_cast<std::uint32_t>(v.y)} << 32) * 0x9E3779B97F4A7C15ULL;
    h ^= (h >> 29) ^ (std::uint64_t{std::bit_cast<std::uint32_t>(v.z)} * 0xBF58476D1CE4E5B9ULL);
    h *= 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  void Insert(int index) {
    if (4 * (FEntries + 1) > FSlots.size()) {  // at most a quarter full: short probes
      FSlots.assign(std::max<std::size_t>(64, 2 * FSlots.size()), -1);
      FMask = FSlots.size() - 1;
      FEntries = 0;
      for (int i = 0; i < index; ++i) Place(i);
    }
    Place(index);
  }
  void Place(int index) {
    for (std::size_t at = Hash(FList[index]) & FMask;; at = (at + 1) & FMask) {
      const int e = FSlots[at];
      if (e < 0) {
        FSlots[at] = index;
        ++FEntries;
        return;
      }
      if (BitwiseEqual3(FList[e], FList[index])) return;  // an earlier equal stays
    }
  }

  TAffineVectorList& FList;
  std::vector<int> FSlots;
  std::size_t FMask;
  std::size_t FEntries = 0;
};

// Vertex lines read before, by their text. A corner shared by several
// triangles is written out in full each time, and the same text names the
// same vertex and texture coordinate again: both are found as the first of
// their equals in lists that only grow, so the answer stays what it was
// while the influence table keeps its width.
class TCornerMemo {
 public:
  struct TCorner {
    std::int32_t Vertex, TexCoord;
  };

  // The corner read from a line with this text (held by the caller for the
  // memo's life), or nullptr.
  const TCorner* Find(const char* text, std::size_t length, std::uint64_t hash) const {
    if (FSlots.empty()) return nullptr;
    std::size_t at = hash & FMask;
    for (int probe = 0; probe < kProbes; ++probe, at = (at + 1) & FMask) {
      const std::int32_t e = FSlots[at];
      if (e < 0) return nullptr;
      const TEntry& entry = FEntries[static_cast<std::size_t>(e)];
      if (entry.Hash == hash && entry.Length == length && std::memcmp(entry.Text, text, length) == 0)
        return &entry.Corner;
    }
    return nullptr;
  }
  void Add(const char* text, std::size_t length, std::uint64_t hash, TCorner corner) {
    if (2 * (FEntries.size() + 1) > FSlots.size()) {
      FSlots.assign(std::max<std::size_t>(1024, 2 * FSlots.size()), -1);
      FMask = FSlots.size() - 1;
      for (std::size_t e = 0; e < FEntries.size(); ++e) Place(e);
    }
    FEntries.push_back({hash, text, length, corner});
    Place(FEntries.size() - 1);
  }
  void Clear() {
    FEntries.clear();
    FSlots.clear();
  }

 private:
  struct TEntry {
    std::uint64_t Hash;
    const char* Text;
    std::size_t Length;
    TCorner Corner;
  };
  // Lines whose hashes crowd one place (a file made to collide) are not
  // remembered beyond a few probes: they are read the long way instead.
  static constexpr int kProbes = 32;
  void Place(std::size_t e) {
    std::size_t at = FEntries[e].Hash & FMask;
    for (int probe = 0; probe < kProbes; ++probe, at = (at + 1) & FMask) {
      if (FSlots[at] < 0) {
        FSlots[at] = static_cast<std::int32_t>(e);
        return;
      }
    }
  }

  std::vector<TEntry> FEntries;
  std::vector<std::int32_t> FSlots;
  std::size_t FMask = 0;
};

// Reads the corner lines of a mesh's triangles: the vertex (with its bone or
// bone links) and texture coordinate each names, found or added.
class TCornerReader {
 public:
  TCornerReader(TLineCursor& lines, TSkeletonMeshObject& target)
      : FLines(lines), FTarget(target), FTexCoords(target.TexCoords) {}

  // The corner on the cursor's line; the cursor moves past it.
  TCornerMemo::TCorner Read() {
    const char* const start = FLines.Start();
    std::uint64_t hash = 0;
    const char* const end = LineEndAndHash(start, FLines.TextEnd(), hash);
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - start) : 0;
    if (end != nullptr) {
      if (const TCornerMemo::TCorner* known = FMemo.Find(start, length, hash)) {
        FLines.NextAfter(end);
        return *known;
      }
    }
    std::int32_t bone;
    float v[8];
    if (const char* stop = QuickVertexLine(FLines.TextBegin(), start, FLines.TextEnd(), bone, v)) {
      const TCornerMemo::TCorner corner{FTarget.AddWeightedVertex(bone, {v[0], v[1], v[2]}, {v[3], v[4], v[5]}),
                                        FTexCoords.FindOrAppend({v[6], v[7], 0})};
      if (end != nullptr) FMemo.Add(start, length, hash, corner);
      FLines.NextAfter(stop);
      return corner;
    }
    return ReadByFields();
  }

 private:
  // Any line the quick path declines, through the field rule.
  TCornerMemo::TCorner ReadByFields() {
    FFields.Split(FLines.Line());
    FLines.Next();
    const bool linked = FFields.Count() >= 12;  // the bone links replace the parent bone
    const std::int32_t bone = linked ? 0 : StrToInt(FFields.Field(0));
    const TAffineVector position = VectorFields(FFields, 1);
    const TAffineVector normal = VectorFields(FFields, 4);
    const TAffineVector texCoord{RealField(FFields, 7), RealField(FFields, 8), 0};
    std::int32_t index;
    if (!linked) {
      index = FTarget.AddWeightedVertex(bone, position, normal);
    } else {
      const std::int32_t count = StrToInt(FFields.Field(9));
      if (count < 0) throw Exception(Format("Invalid number of bone links: %d", count));
      if (static_cast<long long>(FFields.Count()) < 10 + 2LL * count) throw EListError::IndexOutOfBounds(FFields.Count());
      FLinks.resize(static_cast<std::size_t>(count));
      for (std::int32_t i = 0; i < count; ++i)
        FLinks[static_cast<std::size_t>(i)] = {StrToInt(FFields.Field(10 + 2 * i)), RealField(FFields, 11 + 2 * i)};
      const std::int32_t width = FTarget.InfluencesPerVertex();
      index = FTarget.AddWeightedVertex(FLinks, position, normal);
      if (FTarget.InfluencesPerVertex() != width) FMemo.Clear();  // rows compare differently now
    }
    return {index, FTexCoords.FindOrAppend(texCoord)};
  }

  TLineCursor& FLines;
  TSkeletonMeshObject& FTarget;
  TTexCoordIndex FTexCoords;
  TCornerMemo FMemo;
  TFieldSplitter FFields;
  TVertexBoneWeightDynArray FLinks;
};

// Text output with the SMD number layouts, independent of the locale.
class TSMDWriter {
 public:
  void Line(std::string_view text) {
    FOut.append(text);
    EndLine();
  }
  void EndLine() { FOut.append("\r\n"); }
  // "%3d"
  void Int3(std::int32_t value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    if (length < 3) FOut.append(3 - length, ' ');
    FOut.append(digits, length);
  }
  // " %.<decimals>f"
  void Real(float value, int decimals) {
    char digits[400];  // room for the widest float in fixed notation
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                                   std::chars_format::fixed, decimals).ptr;
    FOut += ' ';
    FOut.append(digits, static_cast<std::size_t>(end - digits));
  }
  void Text(std::string_view text) { FOut.append(text); }
  const std::string& Result() const { return FOut; }

 private:
  std::string FOut;
};

void WriteBones(TSMDWriter& out, const TSkeletonBoneList& list, std::int32_t parent) {
  for (int i = 0; i < list.Count(); ++i) {
    const TSkeletonBone& bone = *list.Items(i);
    out.Int3(bone.BoneNumber);
    out.Text(" \"");
    out.Text(bone.BoneName);
    out.Text("\" ");
    out.Int3(parent);
    out.EndLine();
    WriteBones(out, bone, bone.BoneNumber);
  }
}

// The rotation written for entry j: the Euler angles, or angles taken from
// the quaternion of a frame kept as quaternions, or zero.
TAffineVector FrameRotation(const TSkeletonFrame& frame, int j) {
  if (j < frame.EulerAngles.Count()) return frame.EulerAngles[j];
  if (frame.RotationKind == frkQuaternions && j < frame.Orientations.Count()) {
    TMatrixParts parts;
    if (SplitMatrix(QuatToMatrix(frame.Orientations[j]), parts)) return parts.Rotation;
  }
  return NullVector;
}

// Entry `index` of `list`, a zero vector when the list is empty, an error when
// the index lies outside a list that has entries.
TAffineVector Entry(const TAffineVectorList& list, std::int32_t index, const char* what) {
  if (list.Count() == 0) return NullVector;
  if (index < 0 || index >= list.Count())
    throw Exception(Format("Cannot write a triangle corner: %s index %d is outside its list (%d entries)", what,
                           index, list.Count()));
  return list[index];
}

}  // namespace

void TGLSMDVectorFile::EnsureTextureMaterial(const std::string& materialName) {
  TGLMaterialLibrary* library = OwnerMesh().MaterialLibrary();
  if (library == nullptr || library->LibMaterialByName(materialName) != nullptr) return;
  try {
    // The material line names a file to open, nothing more.
    library->AddTextureMaterial(materialName, SameTextIgnoringAsciiCase(materialName, "null.bmp") ? "" : materialName);
  } catch (const ETexture&) {
    if (!OwnerMesh().TolerateMissingTextures) throw;
  }
}

void TGLSMDVectorFile::ReadFromStream(std::istream& stream) {
  TGLBaseMesh& owner = OwnerMesh();
  TSkeleton& skeleton = owner.Skeleton;
  const TStreamText text(stream);
  TLineCursor lines(text.Text());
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
      const TAffineVector translation = VectorFields(fields, 1);
      const TAffineVector rotation = VectorFields(fields, 4);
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
  TCornerReader corners(lines, *target);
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
      const TCornerMemo::TCorner read = corners.Read();
      group->AddCorner(read.Vertex, read.Vertex, read.TexCoord);
    }
  }

  // Bind the mesh to the reference pose.
  skeleton.RootBoneList.UpdateAbsoluteMatrices();
  target->PrepareBoneSpaceMeshes();
}

void TGLSMDVectorFile::WriteToStream(std::ostream& stream) {
  const TGLBaseMesh& owner = OwnerMesh();
  const TSkeleton& skeleton = owner.Skeleton;
  TSMDWriter out;
  out.Line("version 1");
  out.Line("nodes");
  WriteBones(out, skeleton.RootBoneList, -1);
  out.Line("end");

  if (skeleton.FrameList.Count() > 0) {
    out.Line("skeleton");
    for (int i = 0; i < skeleton.FrameList.Count(); ++i) {
      const TSkeletonFrame& frame = *skeleton.FrameList.Items(i);
      out.Text("time ");
      out.Text(std::to_string(i));
      out.EndLine();
      for (int j = 0; j < frame.Translations.Count(); ++j) {
        const TAffineVector t = frame.Translations[j];
        const TAffineVector a = FrameRotation(frame, j);
        out.Int3(j);
        for (float v : {t.x, t.y, t.z, a.x, a.y, a.z}) out.Real(v, 6);
        out.EndLine();
      }
    }
    out.Line("end");
  }

  if (owner.MeshObjects.Count() > 0) {
    out.Line("triangles");
    for (int m = 0; m < owner.MeshObjects.Count(); ++m) {
      const auto* mesh = dynamic_cast<const TSkeletonMeshObject*>(owner.MeshObjects.Items(m));
      if (mesh == nullptr) continue;
      for (int g = 0; g < mesh->FaceGroups.Count(); ++g) {
        const auto* group = dynamic_cast<const TFGVertexIndexList*>(mesh->FaceGroups.Items(g));
        if (group == nullptr) continue;
        // Groups without separate normal or texture indices use the vertex index.
        const auto* corners = dynamic_cast<const TFGVertexNormalTexIndexList*>(group);
        const TIntegerList& vertices = group->VertexIndices;
        const TIntegerList& normals =
            corners != nullptr && corners->NormalIndices.Count() >= vertices.Count() ? corners->NormalIndices : vertices;
        const TIntegerList& texCoords = corners != nullptr && corners->TexCoordIndices.Count() >= vertices.Count()
                                            ? corners->TexCoordIndices
                                            : vertices;
        for (int t = 0; t < vertices.Count() / 3; ++t) {
          out.Line(group->MaterialName);
          for (int k = 0; k < 3; ++k) {
            const int i = 3 * t + k;
            const std::int32_t p = vertices[i];
            const TAffineVector position = Entry(mesh->Vertices, p, "vertex");
            const TAffineVector normal = Entry(mesh->Normals, normals[i], "normal");
            const TAffineVector uv = Entry(mesh->TexCoords, texCoords[i], "texture coordinate");
            const std::int32_t bone =
                p < mesh->InfluenceRowCount() && mesh->InfluencesPerVertex() > 0 ? mesh->Influence(p, 0).BoneNumber : 0;
            out.Int3(bone);
            for (float v : {position.x, position.y, position.z, normal.x, normal.y, normal.z, uv.x, uv.y})
              out.Real(v, 4);
            out.EndLine();
          }
        }
      }
    }
    out.Line("end");
  }

  stream.write(out.Result().data(), static_cast<std::streamsize>(out.Result().size()));
  if (!stream) throw EFilerError("Stream write error");
}

}  // namespace quillo
