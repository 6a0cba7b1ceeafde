#include "formats/gltf_meshes.h"

#include <cmath>
#include <map>
#include <set>
#include <span>

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "formats/gltf_transforms.h"
#include "model/base_mesh.h"
#include "model/face_groups.h"
#include "model/material_library.h"
#include "model/picture_loading.h"
#include "model/skeleton_mesh_object.h"
#include "model/skinned_mesh_builder.h"
#include "model/tex_coord_index.h"

namespace quillo {

namespace {

using gltf::TNode;
using gltf::TPrimitive;

class TMeshBuilder {
 public:
  TMeshBuilder(const TGltfRig& rig, TGLBaseMesh& owner, const TModelReadOptions& options, TModelReadReport& report)
      : Rig(rig), Owner(owner), Report(report), Pictures(options, report) {}

  void Build() {
    TSkeletonMeshObject& target = Owner.MeshObjects.Make<TSkeletonMeshObject>();
    target.Primitive = mopFaceGroups;
    TSkinnedMeshBuilder builder(target);
    TTexCoordIndex texCoords(target.TexCoords);
    for (const TNode* node : Rig.DrawnNodes()) AddNode(*node, target, builder, texCoords);
    if (MorphTargets > 0)
      Report.WarnOnce(FirstMorphing + (MorphTargets > 1 ? " and " + std::to_string(MorphTargets - 1) + " more" : "") +
                      ": morph targets are not read");
    Pictures.LoadAll();
    Owner.Skeleton.RootBoneList.UpdateAbsoluteMatrices();
    target.PrepareBoneSpaceMeshes();
  }

 private:
  // ---- Materials

  std::string MaterialFor(const gltf::TMaterial* material) {
    if (material == nullptr) return EnsureMaterial("default", nullptr);
    const auto known = MaterialNames.find(material->Index);
    if (known != MaterialNames.end()) return known->second;
    std::string name = material->Name;
    if (name.empty()) name = "material " + std::to_string(material->Index);
    while (UsedNames.count(name) != 0) name += " (" + std::to_string(material->Index) + ")";
    UsedNames.insert(name);
    MaterialNames[material->Index] = name;
    return EnsureMaterial(name, material);
  }

  std::string EnsureMaterial(const std::string& name, const gltf::TMaterial* material) {
    TGLMaterialLibrary* library = Owner.MaterialLibrary();
    if (library == nullptr || library->LibMaterialByName(name) != nullptr) return name;
    if (material == nullptr || !material->BaseColorTexture) {
      library->AddMaterial(name);  // plain
      return name;
    }
    const gltf::TImage* image = material->BaseColorTexture->Image;
    if (image == nullptr) {
      library->AddMaterial(name);
      Report.SkippedPictures.push_back("Material " + name + ": its texture has no picture");
      return name;
    }
    TGLLibMaterial& added = library->AddTextureMaterial(name, "");
    if (!image->Bytes.empty())
      Pictures.AddBytes(added.Texture.Image, image->Bytes, image->Name);
    else if (image->File)
      Pictures.AddFile(added.Texture.Image, *image->File);
    else
      Pictures.AddFailure("Could not open file: " + image->Name + " (not a file beside the model)");
    return name;
  }

  // ---- Triangles

  void AddNode(const TNode& node, TSkeletonMeshObject& target, TSkinnedMeshBuilder& builder,
               TTexCoordIndex& texCoordIndex) {
    const bool skinned = node.Skin != nullptr;
    // A mesh without skin follows the joint above it (or stays put).
    const std::int32_t rigidBone = Rig.RigidBone(node);
    const TMatrix rigid = MatrixProduct(Rig.RestWorld()[node.Index], gltf::kYUpToZUp);
    TMatrix normalMatrix;  // the inverse transpose of the rigid mesh's transform
    if (!TryInverse4(rigid, normalMatrix))
      throw Exception("node " + std::to_string(node.Index) + ": a singular transform");
    Transposed(normalMatrix);
    // A mirroring transform turns the triangles' winding (glTF: the
    // determinant of the node's world matrix says which side is the front).
    const bool mirrored = !skinned && Determinant3(rigid) < 0;
    const std::vector<TPrimitive>& primitives = node.Mesh->Primitives;
    for (std::size_t p = 0; p < primitives.size(); ++p) {
      const TPrimitive& primitive = primitives[p];
      const std::string what = "mesh " + std::to_string(node.Mesh->Index) + " primitive " + std::to_string(p);
      if (primitive.Mode != 4) {
        Report.WarnOnce(what + ": mode " + std::to_string(primitive.Mode) + " is not a triangle list, passed over");
        continue;
      }
      if (primitive.Targets > 0 && MorphTargets++ == 0) FirstMorphing = what;
      const std::vector<float> positions = gltf::ReadFloats(*primitive.Find("POSITION"));
      const std::size_t count = positions.size() / 3;
      const auto read = [&primitive](const char* name) {
        const gltf::TAccessor* a = primitive.Find(name);
        return a != nullptr ? gltf::ReadFloats(*a) : std::vector<float>();
      };
      const std::vector<float> normals = read("NORMAL"), texCoords = read("TEXCOORD_0");
      std::vector<float> weights;
      std::vector<std::uint32_t> jointList;
      if (skinned) {
        if (primitive.Find("JOINTS_0") == nullptr || primitive.Find("WEIGHTS_0") == nullptr)
          throw Exception(what + ": a skinned mesh without JOINTS_0 and WEIGHTS_0");
        jointList = gltf::ReadUnsigned(*primitive.Find("JOINTS_0"));
        weights = read("WEIGHTS_0");
        if (primitive.Find("JOINTS_1") != nullptr)
          Report.WarnOnce(what + ": influences beyond 4 (JOINTS_1) are not read");
      }
      std::vector<std::uint32_t> indices;
      if (primitive.Indices != nullptr) {
        indices = gltf::ReadUnsigned(*primitive.Indices);
      } else {
        indices.resize(count);
        for (std::size_t i = 0; i < count; ++i) indices[i] = static_cast<std::uint32_t>(i);
      }

      // Model-space positions, normals and influences of the primitive's vertices.
      std::vector<TAffineVector> place(count), normal(count, NullVector);
      std::vector<TBoneInfluence> influences(4 * count);  // four slots a vertex,
      std::vector<std::uint8_t> used(count, 0);           // of which these are filled
      for (std::size_t v = 0; v < count; ++v) {
        const TAffineVector p3{positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]};
        const TAffineVector n3 =
            normals.empty() ? NullVector : TAffineVector{normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]};
        if (!skinned) {
          place[v] = TransformPoint3(p3, rigid);
          normal[v] = TransformDirection3(n3, normalMatrix);
          influences[4 * v] = {rigidBone, 1.0f};
          used[v] = 1;
          continue;
        }
        double sum = 0;
        for (std::size_t k = 0; k < 4; ++k) {
          if (weights[4 * v + k] < 0)
            throw Exception(what + ": vertex " + std::to_string(v) + " has a negative weight");
          sum += weights[4 * v + k];
        }
        if (!(sum > 1e-6)) throw Exception(what + ": the weights of vertex " + std::to_string(v) + " sum to nothing");
        double pos[3] = {0, 0, 0}, nor[3] = {0, 0, 0};
        for (std::size_t k = 0; k < 4; ++k) {
          const float w = weights[4 * v + k];
          if (w == 0) continue;
          const std::uint32_t j = jointList[4 * v + k];
          const std::int32_t bone = Rig.JointBone(*node.Skin, j);
          if (bone < 0)
            throw Exception(what + ": vertex " + std::to_string(v) + " names joint " + std::to_string(j) + " of " +
                            std::to_string(node.Skin->Joints.size()));
          const float weight = static_cast<float>(w / sum);
          influences[4 * v + used[v]++] = {bone, weight};
          const TAffineVector sp = TransformPoint3(p3, Rig.Skinning(bone));
          const TAffineVector sn = TransformDirection3(n3, Rig.Skinning(bone));
          pos[0] += weight * sp.x, pos[1] += weight * sp.y, pos[2] += weight * sp.z;
          nor[0] += weight * sn.x, nor[1] += weight * sn.y, nor[2] += weight * sn.z;
        }
        place[v] = {static_cast<float>(pos[0]), static_cast<float>(pos[1]), static_cast<float>(pos[2])};
        normal[v] = {static_cast<float>(nor[0]), static_cast<float>(nor[1]), static_cast<float>(nor[2])};
      }
      if (normals.empty()) {
        // Per vertex: the sum of the faces' normals, weighted by their areas.
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
          const TAffineVector& a = place[indices[i]];
          const TAffineVector& b = place[indices[i + 1]];
          const TAffineVector& c = place[indices[i + 2]];
          const TAffineVector ab = WeightedSum(b, a, 1, -1), ac = WeightedSum(c, a, 1, -1);
          const TAffineVector face = mirrored ? Cross3(ac, ab) : Cross3(ab, ac);
          for (std::size_t k = 0; k < 3; ++k) AddTo(normal[indices[i + k]], face);
        }
      }
      for (TAffineVector& v : normal) {
        const float length = Length3(v);
        if (length > 0 && std::isfinite(length)) v = {v.x / length, v.y / length, v.z / length};
      }

      // Vertices (shared where equal), texture coordinates, the face group.
      const std::string material = MaterialFor(primitive.Material);
      std::vector<std::int32_t> vertex(count), texCoord(count);
      for (std::size_t v = 0; v < count; ++v) {
        vertex[v] = builder.AddWeightedVertex(std::span(&influences[4 * v], used[v]), place[v], normal[v]);
        // glTF's v runs down from the picture's top; our t up from its bottom.
        texCoord[v] = texCoordIndex.FindOrAppend(
            texCoords.empty() ? NullVector : TAffineVector{texCoords[2 * v], 1 - texCoords[2 * v + 1], 0});
      }
      TFGVertexNormalTexIndexList& group = target.FaceGroups.Make<TFGVertexNormalTexIndexList>();
      group.Primitive = fgpTriangles;
      group.MaterialName = material;
      for (std::size_t i = 0; i < indices.size(); ++i) {
        // Mirrored: each triangle's corners the other way round.
        const std::size_t k = mirrored && i % 3 != 0 ? i + (i % 3 == 1 ? 1 : -1) : i;
        const std::uint32_t index = indices[k < indices.size() ? k : i];
        group.AddCorner(vertex[index], vertex[index], texCoord[index]);
      }
    }
  }

  const TGltfRig& Rig;
  TGLBaseMesh& Owner;
  TModelReadReport& Report;
  TPictureLoader Pictures;
  std::map<std::size_t, std::string> MaterialNames;
  std::set<std::string> UsedNames;
  std::size_t MorphTargets = 0;  // primitives with morph targets, said once for all
  std::string FirstMorphing;
};

}  // namespace

void BuildGltfMeshes(const TGltfRig& rig, TGLBaseMesh& owner, const TModelReadOptions& options,
                     TModelReadReport& report) {
  TMeshBuilder(rig, owner, options, report).Build();
}

}  // namespace quillo
