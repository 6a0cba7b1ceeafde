#include "formats/gltf_reader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <span>

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "formats/gltf_document.h"
#include "formats/gltf_transforms.h"
#include "model/actor.h"
#include "model/face_groups.h"
#include "model/material_library.h"
#include "model/picture_loading.h"
#include "model/skeleton_mesh_object.h"
#include "model/skinned_mesh_builder.h"
#include "model/tex_coord_index.h"

namespace quillo {
namespace {

using gltf::TMat4;

constexpr double kSamplesPerSecond = 10;  // the actor's default 100 ms per frame
constexpr std::size_t kMaxFrames = 100000;
// Frames times nodes an animation may cost to sample (each frame walks every node).
constexpr double kMaxSampledNodes = 50e6;
constexpr std::size_t kMaxJoints = 65536;
constexpr double kScaleTolerance = 1e-3;

// A node's rest transform as glTF keeps it.
struct TRestTransform {
  bool Matrix = false;
  TMat4 Local = gltf::kIdentity;
  double T[3] = {0, 0, 0}, R[4] = {0, 0, 0, 1}, S[3] = {1, 1, 1};
};

std::string NodeName(const tinygltf::Model& m, std::size_t i) {
  const std::string& name = m.nodes[i].name;
  return name.empty() ? "node " + std::to_string(i) : name;
}

bool AllFinite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

class TGltfReader {
 public:
  TGltfReader(TGLBaseMesh& owner, const tinygltf::Model& model, const std::string& sourceName,
              const TModelReadOptions& options, TModelReadReport& report)
      : Owner(owner), M(model), SourceName(sourceName), Options(options), Report(report) {}

  void Read() {
    ReadNodeTree();
    ReadSkin();
    const std::vector<std::size_t> drawn = DrawnNodes();
    BuildBones(drawn);
    auto* target = new TSkeletonMeshObject(&Owner.MeshObjects);  // owned by the list
    target->Primitive = mopFaceGroups;
    TSkinnedMeshBuilder builder(*target);
    TTexCoordIndex texCoords(target->TexCoords);
    for (std::size_t node : drawn) ReadMesh(node, *target, builder, texCoords);
    ReadAnimations();
    Owner.Skeleton.RootBoneList.UpdateAbsoluteMatrices();
    target->PrepareBoneSpaceMeshes();
  }

 private:
  // ---- Nodes

  void ReadNodeTree() {
    const std::size_t n = M.nodes.size();
    Parent.assign(n, -1);
    Rest.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const tinygltf::Node& node = M.nodes[i];
      for (int child : node.children) {
        if (child < 0 || static_cast<std::size_t>(child) >= n)
          throw Exception("node " + std::to_string(i) + ": no child node " + std::to_string(child));
        if (Parent[static_cast<std::size_t>(child)] != -1 || static_cast<std::size_t>(child) == i)
          throw Exception("node " + std::to_string(child) + " has more than one parent");
        Parent[static_cast<std::size_t>(child)] = static_cast<int>(i);
      }
      TRestTransform& rest = Rest[i];
      const std::string what = "node " + std::to_string(i) + " (" + NodeName(M, i) + ")";
      if (!AllFinite(node.matrix) || !AllFinite(node.translation) || !AllFinite(node.rotation) ||
          !AllFinite(node.scale))
        throw Exception(what + ": a transform that is not finite");
      if (node.matrix.size() == 16) {
        rest.Matrix = true;
        std::copy(node.matrix.begin(), node.matrix.end(), rest.Local.begin());
      } else {
        if (node.translation.size() == 3) std::copy(node.translation.begin(), node.translation.end(), rest.T);
        if (node.rotation.size() == 4) std::copy(node.rotation.begin(), node.rotation.end(), rest.R);
        if (node.scale.size() == 3) std::copy(node.scale.begin(), node.scale.end(), rest.S);
        NormalizeQuaternion(rest.R);
        rest.Local = gltf::FromTRS(rest.T, rest.R, rest.S);
      }
    }
    // Depths (no cycles), walking each chain of parents once.
    std::vector<int> depth(n, -1);
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < n; ++i) {
      chain.clear();
      std::size_t at = i;
      while (depth[at] == -1) {
        depth[at] = -2;  // on the chain being walked
        chain.push_back(at);
        if (Parent[at] < 0) break;
        at = static_cast<std::size_t>(Parent[at]);
      }
      if (depth[at] == -2 && Parent[at] >= 0) throw Exception("node " + std::to_string(at) + " is its own ancestor");
      int d = depth[at] >= 0 ? depth[at] : -1;
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) depth[*it] = ++d;
    }
    // Parents before children.
    Order.resize(n);
    for (std::size_t i = 0; i < n; ++i) Order[i] = i;
    std::stable_sort(Order.begin(), Order.end(), [&](std::size_t a, std::size_t b) { return depth[a] < depth[b]; });
    RestWorld = Worlds([this](std::size_t i) { return Rest[i].Local; });
  }

  static void NormalizeQuaternion(double q[4]) {
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(length > 1e-12)) {
      q[0] = q[1] = q[2] = 0;
      q[3] = 1;
      return;
    }
    for (int k = 0; k < 4; ++k) q[k] /= length;
  }

  // Every node's world matrix from its local one (glTF's world, +Y up).
  template <typename Local>
  std::vector<TMat4> Worlds(const Local& local) const {
    std::vector<TMat4> world(M.nodes.size());
    for (std::size_t i : Order) {
      const int p = Parent[i];
      world[i] = p < 0 ? local(i) : gltf::Multiply(world[static_cast<std::size_t>(p)], local(i));
    }
    return world;
  }

  // The nodes of the scene shown (the default one, else the first, else all)
  // that carry a mesh, parents first.
  std::vector<std::size_t> DrawnNodes() const {
    std::vector<bool> inScene(M.nodes.size(), M.scenes.empty());
    if (!M.scenes.empty()) {
      const int s =
          M.defaultScene >= 0 && static_cast<std::size_t>(M.defaultScene) < M.scenes.size() ? M.defaultScene : 0;
      for (int root : M.scenes[static_cast<std::size_t>(s)].nodes) {
        if (root < 0 || static_cast<std::size_t>(root) >= M.nodes.size())
          throw Exception("scene " + std::to_string(s) + ": no node " + std::to_string(root));
        inScene[static_cast<std::size_t>(root)] = true;
      }
      for (std::size_t i : Order)
        if (Parent[i] >= 0 && inScene[static_cast<std::size_t>(Parent[i])]) inScene[i] = true;
    }
    std::vector<std::size_t> drawn;
    for (std::size_t i : Order) {
      const int mesh = M.nodes[i].mesh;
      if (mesh < 0 || !inScene[i]) continue;
      if (static_cast<std::size_t>(mesh) >= M.meshes.size())
        throw Exception("node " + std::to_string(i) + ": no mesh " + std::to_string(mesh));
      drawn.push_back(i);
    }
    return drawn;
  }

  // ---- Skeleton

  void ReadSkin() {
    if (M.skins.size() > 1) throw Exception(std::to_string(M.skins.size()) + " skins: a figure with one skin is read");
    JointOfNode.assign(M.nodes.size(), -1);
    if (M.skins.empty()) return;
    const tinygltf::Skin& skin = M.skins[0];
    if (skin.joints.empty() || skin.joints.size() > kMaxJoints)
      throw Exception("skin 0: " + std::to_string(skin.joints.size()) + " joints");
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
      const int node = skin.joints[j];
      if (node < 0 || static_cast<std::size_t>(node) >= M.nodes.size())
        throw Exception("skin 0: joint " + std::to_string(j) + " names no node (" + std::to_string(node) + ")");
      if (JointOfNode[static_cast<std::size_t>(node)] != -1)
        throw Exception("skin 0: node " + std::to_string(node) + " is listed as a joint twice");
      JointOfNode[static_cast<std::size_t>(node)] = static_cast<int>(j);
      Joints.push_back(static_cast<std::size_t>(node));
    }
    InverseBind.assign(Joints.size(), gltf::kIdentity);
    if (skin.inverseBindMatrices >= 0) {
      const std::vector<float> ibm =
          gltf::ReadFloats(M, skin.inverseBindMatrices, 16, false, "skin 0 inverse bind matrices");
      if (ibm.size() < 16 * Joints.size())
        throw Exception("skin 0: " + std::to_string(ibm.size() / 16) + " inverse bind matrices for " +
                        std::to_string(Joints.size()) + " joints");
      for (std::size_t j = 0; j < Joints.size(); ++j)
        std::copy(ibm.begin() + static_cast<std::ptrdiff_t>(16 * j),
                  ibm.begin() + static_cast<std::ptrdiff_t>(16 * j + 16), InverseBind[j].begin());
    }
  }

  // The nearest joint at or above `node`, or -1.
  int JointAbove(std::size_t node) const { return NearestJoint[node]; }

  // Our rigid bone matrix (in glTF's layout) for a joint's world matrix.
  TMat4 BoneMatrix(std::size_t joint, const TMat4& world) const {
    TMat4 rigid;
    double scale;
    if (!gltf::SplitUniformScale(gltf::Multiply(gltf::kYUpToZUp, world), kScaleTolerance, rigid, scale))
      throw Exception("joint " + std::to_string(joint) + " (" + NodeName(M, Joints[joint]) +
                      "): its transform scales unevenly or mirrors; bones are rigid");
    return rigid;
  }

  // Frame entries (translation, Euler angles) of every bone for joint world
  // matrices `world`.
  void FillFrame(TSkeletonFrame& frame, const std::vector<TMat4>& world) const {
    const std::int32_t entries = Owner.Skeleton.RootBoneList.CountTreeNodes();
    std::vector<TMat4> bone(Joints.size());
    for (std::size_t j = 0; j < Joints.size(); ++j) bone[j] = BoneMatrix(j, world[Joints[j]]);
    for (std::int32_t b = 0; b < entries; ++b) {
      TAffineVector translation = NullVector, angles = NullVector;
      if (static_cast<std::size_t>(b) < Joints.size()) {
        const int parent = BoneParent[static_cast<std::size_t>(b)];
        const TMat4 local = parent < 0 ? bone[static_cast<std::size_t>(b)]
                                       : gltf::Multiply(gltf::InvertRigid(bone[static_cast<std::size_t>(parent)]),
                                                        bone[static_cast<std::size_t>(b)]);
        gltf::ToFrameEntry(local, translation, angles);
      }
      frame.Translations.Add(translation);
      frame.EulerAngles.Add(angles);
    }
  }

  void BuildBones(const std::vector<std::size_t>& drawn) {
    TSkeleton& skeleton = Owner.Skeleton;
    NearestJoint.assign(M.nodes.size(), -1);
    for (std::size_t node : Order)  // parents first
      NearestJoint[node] = JointOfNode[node] >= 0 ? JointOfNode[node]
                           : Parent[node] >= 0    ? NearestJoint[static_cast<std::size_t>(Parent[node])]
                                                  : -1;
    BoneParent.assign(Joints.size(), -1);
    std::vector<TSkeletonBone*> bones(Joints.size(), nullptr);
    for (std::size_t node : Order) {  // parents first
      const int j = JointOfNode[node];
      if (j < 0) continue;
      const int parent = Parent[node] >= 0 ? JointAbove(static_cast<std::size_t>(Parent[node])) : -1;
      BoneParent[static_cast<std::size_t>(j)] = parent;
      TSkeletonBoneList* list = &skeleton.RootBoneList;
      if (parent >= 0) list = bones[static_cast<std::size_t>(parent)];
      auto* bone = new TSkeletonBone(list);  // owned by its parent
      bone->BoneNumber = j;
      bone->BoneName = NodeName(M, node);
      bones[static_cast<std::size_t>(j)] = bone;
    }
    // Meshes that no joint moves hang on one more bone that stays put.
    StaticBone = -1;
    for (std::size_t node : drawn)
      if (M.nodes[node].skin < 0 && JointAbove(node) < 0) StaticBone = static_cast<std::int32_t>(Joints.size());
    if (StaticBone >= 0) {
      auto* bone = new TSkeletonBone(&skeleton.RootBoneList);
      bone->BoneNumber = StaticBone;
      bone->BoneName = "static";
    }
    auto* frame = new TSkeletonFrame(&skeleton.FrameList);  // owned by the frame list
    frame->FrameName = SourceName + " time 0";
    FillFrame(*frame, RestWorld);
    // Skinning at rest: a vertex of joint j goes through C * world_j * inverse
    // bind_j. The figure is shown in its rest pose. A skin bound in that pose takes
    // every joint's rest matrix times its inverse bind matrix to one common
    // placement of the mesh; where the joints disagree, that is said once.
    Skinning.resize(Joints.size());
    for (std::size_t j = 0; j < Joints.size(); ++j) {
      const TMat4 bound = gltf::Multiply(RestWorld[Joints[j]], InverseBind[j]);
      Skinning[j] = gltf::Multiply(gltf::kYUpToZUp, bound);
      const TMat4& first = Skinning[0];
      double deviation = 0;
      for (std::size_t k = 0; k < 15; ++k)
        deviation = std::max(deviation, std::fabs(Skinning[j][k] - first[k]) / (k >= 12 ? 1 + std::fabs(first[k]) : 1));
      if (deviation > 1e-3)
        Warn("joint " + std::to_string(j) + " (" + NodeName(M, Joints[j]) +
             "): the nodes' rest pose differs from the pose the skin was bound in; the figure is shown in its rest "
             "pose");
    }
  }

  // ---- Meshes

  void Warn(const std::string& message) { Report.WarnOnce(message); }

  std::string MaterialFor(int index) {
    if (index < 0) return EnsureMaterial("default", -1);
    if (static_cast<std::size_t>(index) >= M.materials.size()) throw Exception("no material " + std::to_string(index));
    const auto known = MaterialNames.find(index);
    if (known != MaterialNames.end()) return known->second;
    std::string name = M.materials[static_cast<std::size_t>(index)].name;
    if (name.empty()) name = "material " + std::to_string(index);
    while (UsedNames.count(name) != 0) name += " (" + std::to_string(index) + ")";
    UsedNames.insert(name);
    MaterialNames[index] = name;
    return EnsureMaterial(name, index);
  }

  std::string EnsureMaterial(const std::string& name, int index) {
    TGLMaterialLibrary* library = Owner.MaterialLibrary();
    if (library == nullptr || library->LibMaterialByName(name) != nullptr) return name;
    const int texture =
        index >= 0 ? M.materials[static_cast<std::size_t>(index)].pbrMetallicRoughness.baseColorTexture.index : -1;
    if (texture < 0) {
      library->AddMaterial(name);  // plain
      return name;
    }
    if (static_cast<std::size_t>(texture) >= M.textures.size())
      throw Exception("material " + name + ": no texture " + std::to_string(texture));
    const int source = M.textures[static_cast<std::size_t>(texture)].source;
    if (source < 0 || static_cast<std::size_t>(source) >= M.images.size()) {
      library->AddMaterial(name);
      Report.SkippedPictures.push_back("Material " + name + ": its texture has no picture");
      return name;
    }
    const tinygltf::Image& image = M.images[static_cast<std::size_t>(source)];
    const std::string picture =
        image.uri.empty() || image.uri.starts_with("data:") ? "picture " + std::to_string(source) : image.uri;
    TGLLibMaterial& material = library->AddTextureMaterial(name, "");
    TPictureLoader pictures(Options, Report);
    if (!image.image.empty()) {
      pictures.AddBytes(material.Texture.Image, image.image, picture);
    } else if (const std::optional<std::string> file = gltf::FileOfUri(image.uri)) {
      pictures.AddFile(material.Texture.Image, *file);
    } else {
      pictures.AddFailure("Could not open file: " + image.uri + " (not a file beside the model)");
    }
    pictures.LoadAll();
    return name;
  }

  void ReadMesh(std::size_t node, TSkeletonMeshObject& target, TSkinnedMeshBuilder& builder,
                TTexCoordIndex& texCoordIndex) {
    const tinygltf::Node& n = M.nodes[node];
    const tinygltf::Mesh& mesh = M.meshes[static_cast<std::size_t>(n.mesh)];
    const bool skinned = n.skin >= 0;
    if (skinned && n.skin != 0) throw Exception("node " + std::to_string(node) + ": no skin " + std::to_string(n.skin));
    // A mesh without skin follows the joint above it (or stays put).
    const int joint = JointAbove(node);
    const std::int32_t rigidBone = joint >= 0 ? joint : StaticBone;
    TMat4 rigid = gltf::Multiply(gltf::kYUpToZUp, RestWorld[node]);
    TMat4 normalMatrix;  // the inverse transpose of the rigid mesh's transform
    if (!gltf::Invert(rigid, normalMatrix)) throw Exception("node " + std::to_string(node) + ": a singular transform");
    for (int r = 0; r < 4; ++r)
      for (int c = r + 1; c < 4; ++c)
        std::swap(normalMatrix[static_cast<std::size_t>(c * 4 + r)], normalMatrix[static_cast<std::size_t>(r * 4 + c)]);

    for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
      const tinygltf::Primitive& primitive = mesh.primitives[p];
      const std::string what = "mesh " + std::to_string(n.mesh) + " primitive " + std::to_string(p);
      if (primitive.mode != -1 && primitive.mode != TINYGLTF_MODE_TRIANGLES) {
        Warn(what + ": mode " + std::to_string(primitive.mode) + " is not a triangle list, passed over");
        continue;
      }
      if (!primitive.targets.empty()) Warn(what + ": morph targets are not read");
      const auto attribute = [&](const char* name) {
        const auto it = primitive.attributes.find(name);
        return it == primitive.attributes.end() ? -1 : it->second;
      };
      if (attribute("POSITION") < 0) throw Exception(what + ": no POSITION");
      const std::vector<float> positions = gltf::ReadFloats(M, attribute("POSITION"), 3, false, "POSITION of " + what);
      const std::size_t count = positions.size() / 3;
      const auto sameCount = [&](const std::vector<float>& values, std::size_t components, const char* name) {
        if (values.size() != count * components)
          throw Exception(what + ": " + std::to_string(values.size() / components) + " " + name + " for " +
                          std::to_string(count) + " positions");
      };
      std::vector<float> normals, texCoords, weights;
      std::vector<std::uint32_t> joints;
      if (attribute("NORMAL") >= 0) {
        normals = gltf::ReadFloats(M, attribute("NORMAL"), 3, false, "NORMAL of " + what);
        sameCount(normals, 3, "normals");
      }
      if (attribute("TEXCOORD_0") >= 0) {
        texCoords = gltf::ReadFloats(M, attribute("TEXCOORD_0"), 2, true, "TEXCOORD_0 of " + what);
        sameCount(texCoords, 2, "texture coordinates");
      }
      if (skinned) {
        if (attribute("JOINTS_0") < 0 || attribute("WEIGHTS_0") < 0)
          throw Exception(what + ": a skinned mesh without JOINTS_0 and WEIGHTS_0");
        joints = gltf::ReadUnsigned(M, attribute("JOINTS_0"), 4, "JOINTS_0 of " + what);
        weights = gltf::ReadFloats(M, attribute("WEIGHTS_0"), 4, true, "WEIGHTS_0 of " + what);
        sameCount(weights, 4, "weights");
        if (joints.size() != count * 4) throw Exception(what + ": JOINTS_0 and POSITION differ in count");
        if (attribute("JOINTS_1") >= 0) Warn(what + ": influences beyond 4 (JOINTS_1) are not read");
      }
      std::vector<std::uint32_t> indices;
      if (primitive.indices >= 0) {
        indices = gltf::ReadUnsigned(M, primitive.indices, 1, "indices of " + what);
      } else {
        indices.resize(count);
        for (std::size_t i = 0; i < count; ++i) indices[i] = static_cast<std::uint32_t>(i);
      }
      if (indices.size() % 3 != 0)
        throw Exception(what + ": " + std::to_string(indices.size()) + " indices, not whole triangles");
      for (std::size_t i = 0; i < indices.size(); ++i)
        if (indices[i] >= count)
          throw Exception(what + ": index " + std::to_string(i) + " (" + std::to_string(indices[i]) +
                          ") is beyond the " + std::to_string(count) + " vertices");

      // Model-space positions, normals and influences of the primitive's vertices.
      std::vector<TAffineVector> place(count), normal(count, NullVector);
      std::vector<TBoneInfluence> influences(4 * count);  // four slots a vertex,
      std::vector<std::uint8_t> used(count, 0);           // of which these are filled
      for (std::size_t v = 0; v < count; ++v) {
        const TAffineVector p3{positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]};
        const TAffineVector n3 =
            normals.empty() ? NullVector : TAffineVector{normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]};
        if (!skinned) {
          place[v] = gltf::TransformPoint(rigid, p3);
          normal[v] = gltf::TransformDirection(normalMatrix, n3);
          influences[4 * v] = {rigidBone, 1.0f};
          used[v] = 1;
          continue;
        }
        double sum = 0;
        for (int k = 0; k < 4; ++k) {
          if (weights[4 * v + static_cast<std::size_t>(k)] < 0)
            throw Exception(what + ": vertex " + std::to_string(v) + " has a negative weight");
          sum += weights[4 * v + static_cast<std::size_t>(k)];
        }
        if (!(sum > 1e-6)) throw Exception(what + ": the weights of vertex " + std::to_string(v) + " sum to nothing");
        double pos[3] = {0, 0, 0}, nor[3] = {0, 0, 0};
        for (int k = 0; k < 4; ++k) {
          const float w = weights[4 * v + static_cast<std::size_t>(k)];
          if (w == 0) continue;
          const std::uint32_t j = joints[4 * v + static_cast<std::size_t>(k)];
          if (j >= Joints.size())
            throw Exception(what + ": vertex " + std::to_string(v) + " names joint " + std::to_string(j) + " of " +
                            std::to_string(Joints.size()));
          const float weight = static_cast<float>(w / sum);
          influences[4 * v + used[v]++] = {static_cast<std::int32_t>(j), weight};
          const TAffineVector sp = gltf::TransformPoint(Skinning[j], p3);
          const TAffineVector sn = gltf::TransformDirection(Skinning[j], n3);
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
          const TAffineVector face = Cross3(WeightedSum(b, a, 1, -1), WeightedSum(c, a, 1, -1));
          for (int k = 0; k < 3; ++k) AddTo(normal[indices[i + static_cast<std::size_t>(k)]], face);
        }
      }
      for (TAffineVector& v : normal) {
        const float length = Length3(v);
        if (length > 0 && std::isfinite(length)) v = {v.x / length, v.y / length, v.z / length};
      }

      // Vertices (shared where equal), texture coordinates, the face group.
      const std::string material = MaterialFor(primitive.material);
      std::vector<std::int32_t> vertex(count), texCoord(count);
      for (std::size_t v = 0; v < count; ++v) {
        vertex[v] = builder.AddWeightedVertex(std::span(&influences[4 * v], used[v]), place[v], normal[v]);
        // glTF's v runs down from the picture's top; our t up from its bottom.
        texCoord[v] = texCoordIndex.FindOrAppend(
            texCoords.empty() ? NullVector : TAffineVector{texCoords[2 * v], 1 - texCoords[2 * v + 1], 0});
      }
      auto* group = new TFGVertexNormalTexIndexList(&target.FaceGroups);  // owned by the face groups
      group->Primitive = fgpTriangles;
      group->MaterialName = material;
      for (std::uint32_t index : indices) group->AddCorner(vertex[index], vertex[index], texCoord[index]);
    }
  }

  // ---- Animations

  // A sampler's value at time t: linear, step, or cubic spline read at its
  // key values (as linear).
  struct TTrack {
    std::size_t Node;
    int Path;  // 0 translation, 1 rotation
    std::vector<float> Times, Values;
    bool Step, Cubic;
    std::size_t Key = 0;  // the last key at or before the time sampled last: times only grow
  };

  void Sample(TTrack& track, double t, double* out) const {
    const std::size_t n = track.Path == 0 ? 3 : 4;
    const std::size_t keys = track.Times.size();
    const auto value = [&](std::size_t k, std::size_t c) {
      return static_cast<double>(track.Values[(track.Cubic ? 3 * k + 1 : k) * n + c]);  // cubic: the middle of three
    };
    std::size_t k = track.Key;
    while (k + 1 < keys && track.Times[k + 1] <= t) ++k;
    track.Key = k;
    double f = 0;
    if (k + 1 < keys && t > track.Times[k] && !track.Step)
      f = (t - track.Times[k]) / (static_cast<double>(track.Times[k + 1]) - track.Times[k]);
    if (t <= track.Times[0]) f = 0;
    const std::size_t next = std::min(k + 1, keys - 1);
    if (track.Path == 1) {
      // Normalised linear blend, along the shorter arc.
      double dot = 0;
      for (std::size_t c = 0; c < 4; ++c) dot += value(k, c) * value(next, c);
      const double sign = dot < 0 ? -1 : 1;
      for (std::size_t c = 0; c < 4; ++c) out[c] = value(k, c) * (1 - f) + sign * value(next, c) * f;
      NormalizeQuaternion(out);
    } else {
      for (std::size_t c = 0; c < 3; ++c) out[c] = value(k, c) * (1 - f) + value(next, c) * f;
    }
  }

  // Whether a scale channel only ever holds its node's rest scale (as
  // exporters write for every bone): nothing is lost by passing it over.
  bool ScaleStaysAtRest(const tinygltf::Animation& animation, const tinygltf::AnimationChannel& channel) const {
    if (channel.sampler < 0 || static_cast<std::size_t>(channel.sampler) >= animation.samplers.size()) return false;
    const TRestTransform& rest = Rest[static_cast<std::size_t>(channel.target_node)];
    try {
      const std::vector<float> values =
          gltf::ReadFloats(M, animation.samplers[static_cast<std::size_t>(channel.sampler)].output, 3, false, "scale");
      for (std::size_t i = 0; i < values.size(); ++i)
        if (std::fabs(values[i] - rest.S[i % 3]) > kScaleTolerance * std::fabs(rest.S[i % 3])) return false;
    } catch (const Exception&) {
      return false;  // unreadable: said as not read
    }
    return true;
  }

  void ReadAnimations() {
    if (Joints.empty()) return;
    TSkeleton& skeleton = Owner.Skeleton;
    for (std::size_t a = 0; a < M.animations.size(); ++a) {
      const tinygltf::Animation& animation = M.animations[a];
      const std::string name = animation.name.empty() ? "animation " + std::to_string(a) : animation.name;
      std::vector<TTrack> tracks;
      double end = 0;
      for (std::size_t c = 0; c < animation.channels.size(); ++c) {
        const tinygltf::AnimationChannel& channel = animation.channels[c];
        const std::string what = "animation " + std::to_string(a) + " channel " + std::to_string(c);
        if (channel.target_node < 0 || static_cast<std::size_t>(channel.target_node) >= M.nodes.size())
          throw Exception(what + ": no node " + std::to_string(channel.target_node));
        if (channel.sampler < 0 || static_cast<std::size_t>(channel.sampler) >= animation.samplers.size())
          throw Exception(what + ": no sampler " + std::to_string(channel.sampler));
        const int path = channel.target_path == "translation" ? 0 : channel.target_path == "rotation" ? 1 : -1;
        if (path < 0) {
          if (!(channel.target_path == "scale" && ScaleStaysAtRest(animation, channel)))
            Warn("animation \"" + name + "\": " + channel.target_path + " is not read");
          continue;
        }
        if (Rest[static_cast<std::size_t>(channel.target_node)].Matrix)
          throw Exception(what + ": it moves node " + std::to_string(channel.target_node) + ", which has a matrix");
        const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<std::size_t>(channel.sampler)];
        TTrack track;
        track.Node = static_cast<std::size_t>(channel.target_node);
        track.Path = path;
        track.Step = sampler.interpolation == "STEP";
        track.Cubic = sampler.interpolation == "CUBICSPLINE";
        track.Times = gltf::ReadFloats(M, sampler.input, 1, false, "times of " + what);
        track.Values = gltf::ReadFloats(M, sampler.output, path == 0 ? 3 : 4, path == 1, "values of " + what);
        if (track.Times.empty()) throw Exception(what + ": no key times");
        for (std::size_t k = 0; k < track.Times.size(); ++k)
          if (track.Times[k] < 0 || (k > 0 && track.Times[k] < track.Times[k - 1]))
            throw Exception(what + ": key times out of order at key " + std::to_string(k));
        const std::size_t per = (track.Cubic ? 3 : 1) * static_cast<std::size_t>(path == 0 ? 3 : 4);
        if (track.Values.size() != track.Times.size() * per)
          throw Exception(what + ": " + std::to_string(track.Values.size() / per) + " values for " +
                          std::to_string(track.Times.size()) + " key times");
        end = std::max(end, static_cast<double>(track.Times.back()));
        tracks.push_back(std::move(track));
      }
      if (tracks.empty()) continue;
      const double frames = std::floor(end * kSamplesPerSecond + 1e-6) + 1;
      if (frames > static_cast<double>(kMaxFrames))
        throw Exception("animation " + name + ": " + std::to_string(end) + " seconds is more than " +
                        std::to_string(kMaxFrames) + " frames");
      if (frames * static_cast<double>(M.nodes.size() + Joints.size()) > kMaxSampledNodes)
        throw Exception("animation " + name + ": " + std::to_string(static_cast<std::size_t>(frames)) + " frames of " +
                        std::to_string(M.nodes.size()) + " nodes is more than is sampled");
      const int first = skeleton.FrameList.Count();
      std::vector<TRestTransform> pose;
      for (std::size_t f = 0; f < static_cast<std::size_t>(frames); ++f) {
        const double t = static_cast<double>(f) / kSamplesPerSecond;
        pose = Rest;  // the nodes no channel moves keep their rest transforms
        for (TTrack& track : tracks) Sample(track, t, track.Path == 0 ? pose[track.Node].T : pose[track.Node].R);
        const std::vector<TMat4> world = Worlds([&](std::size_t i) {
          const TRestTransform& r = pose[i];
          return r.Matrix ? r.Local : gltf::FromTRS(r.T, r.R, r.S);
        });
        auto* frame = new TSkeletonFrame(&skeleton.FrameList);  // owned by the frame list
        frame->FrameName = SourceName + " " + name + " time " + std::to_string(f);
        FillFrame(*frame, world);
      }
      if (auto* actor = dynamic_cast<TGLActor*>(&Owner)) {
        TActorAnimation& added = actor->Animations.Add();
        added.Name = name;
        added.SetReference(aarSkeleton);
        added.SetStartFrame(first);
        added.SetEndFrame(skeleton.FrameList.Count() - 1);
      }
    }
  }

  TGLBaseMesh& Owner;
  const tinygltf::Model& M;
  const std::string& SourceName;
  const TModelReadOptions& Options;
  TModelReadReport& Report;
  std::vector<int> Parent;
  std::vector<std::size_t> Order;  // parents first
  std::vector<TRestTransform> Rest;
  std::vector<TMat4> RestWorld;
  std::vector<int> JointOfNode;
  std::vector<int> NearestJoint;    // node -> the joint at or above it, or -1
  std::vector<std::size_t> Joints;  // joint -> node
  std::vector<int> BoneParent;      // joint -> parent joint or -1
  std::vector<TMat4> InverseBind, Skinning;
  std::int32_t StaticBone = -1;
  std::map<int, std::string> MaterialNames;
  std::set<std::string> UsedNames;
};

}  // namespace

void ReadGltfModel(TGLBaseMesh& owner, std::string_view bytes, const std::string& sourceName,
                   const TModelReadOptions& options, TModelReadReport& report) {
  const tinygltf::Model model = gltf::LoadDocument(bytes, options.Folder);
  TGltfReader(owner, model, sourceName, options, report).Read();
}

}  // namespace quillo
