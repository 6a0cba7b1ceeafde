#include "formats/gltf_meshes.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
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
    // Opaque and cut-out parts first, blended ones after them, so that what
    // is behind a blended part is there when it is drawn.
    for (const bool blended : {false, true})
      for (const TNode* node : Rig.DrawnNodes()) AddNode(*node, blended);
    if (MorphTargets > 0)
      Report.WarnOnce(FirstMorphing + (MorphTargets > 1 ? " and " + std::to_string(MorphTargets - 1) + " more" : "") +
                      ": morph targets are not read");
    if (!PassedOver.empty()) {
      std::string names;
      for (const std::string& name : PassedOver) names += (names.empty() ? "" : ", ") + name;
      Report.WarnOnce("material \"" + FirstPassingOver + "\"" +
                      (MaterialsPassingOver > 1 ? " and " + std::to_string(MaterialsPassingOver - 1) + " more" : "") +
                      ": " + names + " passed over (the base colour, its picture, alpha and sides are read)");
    }
    Pictures.LoadAll();
    Owner.Skeleton.RootBoneList.UpdateAbsoluteMatrices();
    for (TTarget* target : {Plain.get(), Coloured.get()})
      if (target != nullptr) target->Mesh.PrepareBoneSpaceMeshes();
  }

 private:
  // A mesh object being built: the plain one (vertices shared where equal)
  // and, for primitives with vertex colours, one whose vertices each have
  // their own colour (none shared).
  struct TTarget {
    explicit TTarget(TSkeletonMeshObject& mesh) : Mesh(mesh), Builder(mesh), TexCoords(mesh.TexCoords) {
      mesh.Primitive = mopFaceGroups;
    }
    TSkeletonMeshObject& Mesh;
    TSkinnedMeshBuilder Builder;
    TTexCoordIndex TexCoords;
  };

  TTarget& TargetFor(bool coloured) {
    std::unique_ptr<TTarget>& target = coloured ? Coloured : Plain;
    if (!target) target = std::make_unique<TTarget>(Owner.MeshObjects.Make<TSkeletonMeshObject>());
    return *target;
  }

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
    TGLLibMaterial& added = material == nullptr || !material->BaseColorTexture ? library->AddMaterial(name)
                                                                                 : library->AddTextureMaterial(name, "");
    added.Surface.Shaded = true;  // glTF's default material: white
    added.Surface.LinearColor = true;
    if (material == nullptr) return name;
    added.Surface.BaseColor = material->BaseColorFactor;
    added.Surface.AlphaMode = material->AlphaMode == gltf::TAlphaMode::Mask    ? amMask
                              : material->AlphaMode == gltf::TAlphaMode::Blend ? amBlend
                                                                               : amOpaque;
    added.Surface.AlphaCutoff = material->AlphaCutoff;
    added.Surface.DoubleSided = material->DoubleSided;
    if (!material->PassedOver.empty() && MaterialsPassingOver++ == 0) FirstPassingOver = name;
    for (const std::string& property : material->PassedOver)
      if (std::find(PassedOver.begin(), PassedOver.end(), property) == PassedOver.end()) PassedOver.push_back(property);
    if (!material->BaseColorTexture) return name;
    const gltf::TImage* image = material->BaseColorTexture->Image;
    if (image == nullptr) {
      added.Texture.Enabled = false;
      Report.SkippedPictures.push_back("Material " + name + ": its texture has no picture");
    } else if (!image->Bytes.empty()) {
      Pictures.AddBytes(added.Texture.Image, image->Bytes, image->Name);
    } else if (image->File) {
      Pictures.AddFile(added.Texture.Image, *image->File);
    } else {
      Pictures.AddFailure("Could not open file: " + image->Name + " (not a file beside the model)");
    }
    return name;
  }

  // ---- Triangles

  // The node's primitives that are blended (or not), as triangles of the
  // mesh objects.
  void AddNode(const TNode& node, bool blended) {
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
      const bool blend = primitive.Material != nullptr && primitive.Material->AlphaMode == gltf::TAlphaMode::Blend;
      if (blend != blended) continue;
      const std::string what = "mesh " + std::to_string(node.Mesh->Index) + " primitive " + std::to_string(p);
      if (primitive.Mode != 4) {
        Report.WarnOnce(what + ": mode " + std::to_string(primitive.Mode) + " is not a triangle list, passed over");
        continue;
      }
      if (primitive.Targets > 0 && MorphTargets++ == 0) FirstMorphing = what;
      std::vector<std::uint32_t> indices;
      if (primitive.Indices != nullptr) {
        indices = gltf::ReadUnsigned(*primitive.Indices);
      } else {
        const std::size_t count = primitive.Find("POSITION")->Count;
        indices.resize(count);
        for (std::size_t i = 0; i < count; ++i) indices[i] = static_cast<std::uint32_t>(i);
      }
      const std::string material = MaterialFor(primitive.Material);
      const TPlaced placed{rigid, normalMatrix, rigidBone, mirrored};
      const TCorners& corners = CornersOf(node, primitive, what, indices, placed);
      TTarget& target = TargetFor(primitive.Find("COLOR_0") != nullptr);
      const std::vector<std::int32_t>& vertex = corners.Vertex;
      const std::vector<std::int32_t>& texCoord = corners.TexCoord;
      TFGVertexNormalTexIndexList& group = target.Mesh.FaceGroups.Make<TFGVertexNormalTexIndexList>();
      group.Primitive = fgpTriangles;
      group.MaterialName = material;
      group.ReserveCorners(static_cast<std::int32_t>(std::min<std::size_t>(indices.size(), INT32_MAX)));
      for (std::size_t i = 0; i < indices.size(); ++i) {
        // Mirrored: each triangle's corners the other way round.
        const std::size_t k = mirrored && i % 3 != 0 ? i + (i % 3 == 1 ? 1 : -1) : i;
        const std::uint32_t index = indices[k < indices.size() ? k : i];
        group.AddCorner(vertex[index], vertex[index], texCoord[index]);
      }
    }
  }

  // How a node's parts are placed: a rigid part's transform and bone, and
  // whether it mirrors.
  struct TPlaced {
    TMatrix Rigid, NormalMatrix;
    std::int32_t RigidBone;
    bool Mirrored;
  };
  // A primitive's vertices as the mesh object's vertices and texture
  // coordinates, one each per vertex of its accessors.
  struct TCorners {
    std::vector<std::int32_t> Vertex, TexCoord;
  };

  // The corners of `primitive` on `node`: its accessors read, posed and
  // added to the mesh object once; primitives of the node that share them
  // (as files with one accessor for many primitives do) reuse them. Normals
  // made from the triangles (none in the file) make the indices part of what
  // is shared.
  const TCorners& CornersOf(const TNode& node, const TPrimitive& primitive, const std::string& what,
                            const std::vector<std::uint32_t>& indices, const TPlaced& placed) {
    const gltf::TTextureTransform* transform =
        primitive.Material != nullptr && primitive.Material->BaseColorTexture &&
                primitive.Material->BaseColorTexture->Transform.Present
            ? &primitive.Material->BaseColorTexture->Transform
            : nullptr;
    const auto id = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    const bool ownNormals = primitive.Find("NORMAL") != nullptr;
    const TCornerKey key{node.Index,
                         id(primitive.Find("POSITION")),
                         ownNormals ? id(primitive.Find("NORMAL")) : id(&primitive),
                         id(primitive.Find("TEXCOORD_0")),
                         id(primitive.Find("JOINTS_0")),
                         id(primitive.Find("WEIGHTS_0")),
                         id(primitive.Find("COLOR_0")),
                         id(transform)};
    if (const auto known = Corners.find(key); known != Corners.end()) return known->second;
    const bool skinned = node.Skin != nullptr;
    const TMatrix& rigid = placed.Rigid;
    const TMatrix& normalMatrix = placed.NormalMatrix;
    const std::int32_t rigidBone = placed.RigidBone;
    const bool mirrored = placed.Mirrored;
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

    // Vertices (shared where equal, unless they have colours of their
    // own), texture coordinates, the face group.
    const gltf::TAccessor* colourAccessor = primitive.Find("COLOR_0");
    TTarget& target = TargetFor(colourAccessor != nullptr);
    std::vector<float> colours;
    if (colourAccessor != nullptr) colours = gltf::ReadFloats(*colourAccessor);
    const int colourWidth = colourAccessor != nullptr ? colourAccessor->Components : 0;
    TCorners& corners = Corners[key];
    std::vector<std::int32_t>& vertex = corners.Vertex;
    std::vector<std::int32_t>& texCoord = corners.TexCoord;
    vertex.resize(count);
    texCoord.resize(count);
    for (std::size_t v = 0; v < count; ++v) {
      const std::span<const TBoneInfluence> links(&influences[4 * v], used[v]);
      if (colourAccessor == nullptr) {
        vertex[v] = target.Builder.AddWeightedVertex(links, place[v], normal[v]);
      } else {
        TSkeletonMeshObject& mesh = target.Mesh;
        mesh.AppendInfluences(links);
        mesh.Vertices.Add(place[v]);
        mesh.Normals.Add(normal[v]);
        const float* c = &colours[static_cast<std::size_t>(colourWidth) * v];
        mesh.Colors.Add(TVector4f{c[0], c[1], c[2], colourWidth == 4 ? c[3] : 1.0f});
        vertex[v] = mesh.Vertices.Count() - 1;
      }
      TTexPoint uv{0, 0};
      if (!texCoords.empty()) uv = Transformed({texCoords[2 * v], texCoords[2 * v + 1]}, transform);
      // glTF's v runs down from the picture's top; our t up from its bottom.
      texCoord[v] = target.TexCoords.FindOrAppend(texCoords.empty() ? NullVector : TAffineVector{uv.s, 1 - uv.t, 0});
    }
    return corners;
  }

  // KHR_texture_transform: offset + rotation * (scale * uv), in glTF's
  // texture space (rotation counter-clockwise there).
  static TTexPoint Transformed(TTexPoint uv, const gltf::TTextureTransform* transform) {
    if (transform == nullptr) return uv;
    const float u = uv.s * transform->Scale[0], v = uv.t * transform->Scale[1];
    const float cosine = std::cos(transform->Rotation), sine = std::sin(transform->Rotation);
    return {transform->Offset[0] + cosine * u - sine * v, transform->Offset[1] + sine * u + cosine * v};
  }

  const TGltfRig& Rig;
  TGLBaseMesh& Owner;
  TModelReadReport& Report;
  TPictureLoader Pictures;
  std::map<std::size_t, std::string> MaterialNames;
  std::set<std::string> UsedNames;
  std::unique_ptr<TTarget> Plain, Coloured;
  // A primitive's accessors on a node (node index, then the accessors of
  // POSITION, NORMAL (or the primitive itself), TEXCOORD_0, JOINTS_0,
  // WEIGHTS_0 and COLOR_0, and the texture transform) and their corners.
  using TCornerKey = std::array<std::uintptr_t, 8>;
  std::map<TCornerKey, TCorners> Corners;
  std::size_t MorphTargets = 0;  // primitives with morph targets, said once for all
  std::string FirstMorphing;
  std::vector<std::string> PassedOver;  // material properties not read, said once for all
  std::size_t MaterialsPassingOver = 0;
  std::string FirstPassingOver;
};

}  // namespace

void BuildGltfMeshes(const TGltfRig& rig, TGLBaseMesh& owner, const TModelReadOptions& options,
                     TModelReadReport& report) {
  TMeshBuilder(rig, owner, options, report).Build();
}

}  // namespace quillo
