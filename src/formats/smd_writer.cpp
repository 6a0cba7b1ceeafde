/*
 * Builds SMD text in memory from a mesh's bones, frames and skinned face groups, then hands it to
 * the stream in one write. WriteSMDText sets the order of the sections and passes each piece to
 * one TSMDWriter, whose string grows until the end. The bone walk, the rotation choice and the
 * checked list access are helpers it calls on the way. Because the stream is touched last, a
 * corner with a bad index raises before any byte reaches it.
 */
#include "formats/smd_writer.h"

#include <charconv>
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "model/base_mesh.h"
#include "model/bone_walk.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {

namespace {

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
    // Shorter numbers are padded on the left, so 7 becomes two blanks and "7", and -1 one blank
    // and "-1"; 1234 is written whole.
    if (length < 3) FOut.append(3 - length, ' ');
    FOut.append(digits, length);
  }
  // " %.<decimals>f"
  void Real(float value, int decimals) {
    char digits[400];  // room for the widest float in fixed notation
    // Widening a float to double is exact, so the decimals are those of the stored value. The
    // result has no closing NUL, so its length comes from the end pointer.
    const auto end =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(value), std::chars_format::fixed, decimals)
            .ptr;
    // The blank before the number separates it from the previous field, so callers add no
    // separators.
    FOut += ' ';
    FOut.append(digits, static_cast<std::size_t>(end - digits));
  }
  void Text(std::string_view text) { FOut.append(text); }
  const std::string& Result() const { return FOut; }

 private:
  std::string FOut;
};

// One line per visited bone, for example `  0 "root"  -1`. A bone without a parent gets -1, which
// the reader takes as a root; the quotes keep a name with blanks in one field.
void WriteBones(TSMDWriter& out, const TSkeletonBoneList& root) {
  for (const TBoneVisit& visit : TBoneWalk(root)) {
    out.Int3(visit.Bone->BoneNumber);
    out.Text(" \"");
    out.Text(visit.Bone->BoneName);
    out.Text("\" ");
    out.Int3(visit.Parent != nullptr ? visit.Parent->BoneNumber : -1);
    out.EndLine();
  }
}

// The rotation written for entry j: the Euler angles, or angles taken from
// the quaternion of a frame kept as quaternions, or zero.
TAffineVector FrameRotation(const TSkeletonFrame& frame, int j) {
  if (j < frame.EulerAngles.Count()) return frame.EulerAngles[j];
  if (frame.RotationKind == frkQuaternions && j < frame.Orientations.Count()) {
    TMatrixParts parts;
    // When the matrix cannot be split, the rotation falls through to zero.
    if (SplitMatrix(QuatToMatrix(frame.Orientations[j]), parts)) return parts.Rotation;
  }
  return NullVector;
}

// Entry `index` of `list`, a zero vector when the list is empty, an error when
// the index lies outside a list that has entries.
TAffineVector Entry(const TAffineVectorList& list, std::int32_t index, const char* what) {
  if (list.Count() == 0) return NullVector;
  if (index < 0 || index >= list.Count())
    throw Exception(Format("Cannot write a triangle corner: %s index %d is outside its list (%d entries)", what, index,
                           list.Count()));
  return list[index];
}

}  // namespace

void WriteSMDText(const TGLBaseMesh& owner, std::ostream& stream) {
  const TSkeleton& skeleton = owner.Skeleton;
  TSMDWriter out;
  out.Line("version 1");
  out.Line("nodes");
  WriteBones(out, skeleton.RootBoneList);
  out.Line("end");

  if (skeleton.FrameList.Count() > 0) {
    out.Line("skeleton");
    for (int i = 0; i < skeleton.FrameList.Count(); ++i) {
      const TSkeletonFrame& frame = *skeleton.FrameList.Items(i);
      out.Text("time ");
      // Frames are numbered by their place in the list; their stored names are not written.
      out.Text(std::to_string(i));
      out.EndLine();
      // The rows follow the translations, and the row index is the bone number. A frame padded by
      // the SMD reader has one entry more than there are bones, and that row is written too.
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
        // The group's own normal indices count only when there is one for each vertex index, so
        // normals[i] below stays inside its list; the same holds for the texture indices.
        const TIntegerList& normals = corners != nullptr && corners->NormalIndices.Count() >= vertices.Count()
                                          ? corners->NormalIndices
                                          : vertices;
        const TIntegerList& texCoords = corners != nullptr && corners->TexCoordIndices.Count() >= vertices.Count()
                                            ? corners->TexCoordIndices
                                            : vertices;
        // Integer division drops an incomplete last triangle: 7 indices give 2 triangles.
        for (int t = 0; t < vertices.Count() / 3; ++t) {
          out.Line(group->MaterialName);
          for (int k = 0; k < 3; ++k) {
            const int i = 3 * t + k;
            const std::int32_t p = vertices[i];
            const TAffineVector position = Entry(mesh->Vertices, p, "vertex");
            const TAffineVector normal = Entry(mesh->Normals, normals[i], "normal");
            const TAffineVector uv = Entry(mesh->TexCoords, texCoords[i], "texture coordinate");
            // Influence 0 alone is written, so further weights of a vertex are lost; a vertex
            // without an influence row goes to bone 0.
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
