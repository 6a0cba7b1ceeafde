#include "formats/gltf_writer.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "base/exceptions.h"
#include "formats/gltf_document.h"
#include "formats/gltf_transforms.h"
#include "model/actor.h"
#include "model/face_groups.h"
#include "model/material_library.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {
namespace {

using gltf::TMat4;

constexpr double kFramesPerSecond = 10;  // the actor's default 100 ms per frame
constexpr int kInfluences = 4;

// Appends data to the one buffer as a buffer view (4-byte aligned) and gives
// the view's index.
class TBufferWriter {
 public:
  explicit TBufferWriter(tinygltf::Model& model) : FModel(model) {
    if (FModel.buffers.empty()) FModel.buffers.emplace_back();
  }
  int View(const void* data, std::size_t size, int target) {
    std::vector<unsigned char>& bytes = FModel.buffers[0].data;
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = bytes.size();
    view.byteLength = size;
    view.target = target;
    const auto* p = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), p, p + size);
    FModel.bufferViews.push_back(view);
    return static_cast<int>(FModel.bufferViews.size() - 1);
  }
  // An accessor over a new view of `values` (`components` per element).
  template <typename T>
  int Accessor(const std::vector<T>& values, int componentType, int type, int components, int target,
               bool minMax = false) {
    tinygltf::Accessor accessor;
    accessor.bufferView = View(values.data(), values.size() * sizeof(T), target);
    accessor.componentType = componentType;
    accessor.type = type;
    accessor.count = values.size() / static_cast<std::size_t>(components);
    if (minMax && accessor.count > 0) {
      accessor.minValues.assign(static_cast<std::size_t>(components), HUGE_VAL);
      accessor.maxValues.assign(static_cast<std::size_t>(components), -HUGE_VAL);
      for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t c = i % static_cast<std::size_t>(components);
        accessor.minValues[c] = std::min(accessor.minValues[c], static_cast<double>(values[i]));
        accessor.maxValues[c] = std::max(accessor.maxValues[c], static_cast<double>(values[i]));
      }
    }
    FModel.accessors.push_back(accessor);
    return static_cast<int>(FModel.accessors.size() - 1);
  }

 private:
  tinygltf::Model& FModel;
};

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* p = static_cast<const unsigned char*>(data);
  out->insert(out->end(), p, p + size);
}

class TGltfWriter {
 public:
  explicit TGltfWriter(TGLBaseMesh& mesh) : Mesh(mesh), Buffer(Doc) {}

  tinygltf::Model Write() {
    Doc.asset.version = "2.0";
    Doc.asset.generator = "Quillo";
    WriteBones();
    for (int i = 0; i < Mesh.MeshObjects.Count(); ++i)
      if (auto* skinned = dynamic_cast<TSkeletonMeshObject*>(Mesh.MeshObjects.Items(i))) WriteMesh(*skinned);
    if (Doc.meshes.empty()) throw Exception("nothing to write as glTF: the model has no skinned mesh object");
    if (auto* actor = dynamic_cast<TGLActor*>(&Mesh)) WriteAnimations(*actor);
    tinygltf::Scene scene;
    scene.nodes = {0};
    scene.nodes.insert(scene.nodes.end(), MeshNodes.begin(), MeshNodes.end());
    Doc.scenes.push_back(scene);
    Doc.defaultScene = 0;
    return std::move(Doc);
  }

 private:
  // ---- Skeleton: the root node turns +Z up into +Y up; bones by number.

  void WriteBones() {
    tinygltf::Node root;
    root.name = "Z_UP";
    const double half = std::sqrt(0.5);
    root.rotation = {-half, 0, 0, half};  // -90 degrees about x
    Doc.nodes.push_back(root);
    const TSkeleton& skeleton = Mesh.Skeleton;
    if (skeleton.FrameList.Count() == 0) throw Exception("nothing to write as glTF: the skeleton has no frame");
    const TSkeletonFrame& rest = *skeleton.FrameList.Items(0);
    // Joints in the order of their bone numbers.
    std::vector<const TSkeletonBone*> bones;
    const auto collect = [&](auto&& self, const TSkeletonBoneList& list) -> void {
      for (int i = 0; i < list.Count(); ++i) {
        bones.push_back(list.Items(i));
        self(self, *list.Items(i));
      }
    };
    collect(collect, skeleton.RootBoneList);
    if (bones.empty()) throw Exception("nothing to write as glTF: the skeleton has no bone");
    if (bones.size() > 65536)
      throw Exception(std::to_string(bones.size()) + " bones: glTF joints are numbered in 16 bits here");
    std::sort(bones.begin(), bones.end(), [](auto* a, auto* b) { return a->BoneNumber < b->BoneNumber; });
    for (std::size_t j = 0; j < bones.size(); ++j) {
      if (JointOfBone.count(bones[j]->BoneNumber) != 0)
        throw Exception("bone number " + std::to_string(bones[j]->BoneNumber) + " is used twice");
      JointOfBone[bones[j]->BoneNumber] = static_cast<int>(j);
    }
    BoneNumbers.resize(bones.size());
    RestWorld.resize(bones.size());
    for (std::size_t j = 0; j < bones.size(); ++j) {
      BoneNumbers[j] = bones[j]->BoneNumber;
      tinygltf::Node node;
      node.name = bones[j]->BoneName.empty() ? "bone " + std::to_string(bones[j]->BoneNumber) : bones[j]->BoneName;
      SetTransform(node, Local(rest, bones[j]->BoneNumber));
      Doc.nodes.push_back(node);
    }
    // Children and rest world matrices (ours, +Z up), parents first.
    const auto link = [&](auto&& self, const TSkeletonBoneList& list, int parent) -> void {
      for (int i = 0; i < list.Count(); ++i) {
        const TSkeletonBone& bone = *list.Items(i);
        const int j = JointOfBone.at(bone.BoneNumber);
        const TMat4 local = Local(rest, bone.BoneNumber);
        RestWorld[static_cast<std::size_t>(j)] =
            parent < 0 ? local : gltf::Multiply(RestWorld[static_cast<std::size_t>(parent)], local);
        Doc.nodes[static_cast<std::size_t>(parent < 0 ? 0 : parent + 1)].children.push_back(j + 1);
        self(self, bone, j);
      }
    };
    link(link, skeleton.RootBoneList, -1);
    // The skin: inverse bind matrices of the joints' rest world (glTF's, +Y up).
    tinygltf::Skin skin;
    skin.name = "skeleton";
    std::vector<float> inverse;
    for (std::size_t j = 0; j < bones.size(); ++j) {
      skin.joints.push_back(static_cast<int>(j + 1));
      TMat4 bind;
      if (!gltf::Invert(gltf::Multiply(gltf::kZUpToYUp, RestWorld[j]), bind))
        throw Exception("bone " + std::to_string(BoneNumbers[j]) + ": a singular rest transform");
      for (double v : bind) inverse.push_back(static_cast<float>(v));
    }
    skin.inverseBindMatrices = Buffer.Accessor(inverse, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 16, 0);
    Doc.skins.push_back(skin);
  }

  static TMat4 Local(const TSkeletonFrame& frame, std::int32_t bone) {
    const bool known = bone >= 0 && bone < frame.Translations.Count() && bone < frame.EulerAngles.Count();
    return known ? gltf::FromFrameEntry(frame.Translations[bone], frame.EulerAngles[bone]) : gltf::kIdentity;
  }

  static void SetTransform(tinygltf::Node& node, const TMat4& local) {
    double q[4];
    gltf::RotationQuaternion(local, q);
    node.translation = {local[12], local[13], local[14]};
    node.rotation = {q[0], q[1], q[2], q[3]};
  }

  // ---- Mesh: glTF vertices are our (vertex, texture coordinate) pairs.

  void WriteMesh(TSkeletonMeshObject& object) {
    std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> vertexOf;
    std::vector<float> positions, normals, texCoords, weights;
    std::vector<std::uint16_t> joints;
    const bool hasNormals = object.Normals.Count() == object.Vertices.Count();
    const auto add = [&](std::int32_t v, std::int32_t t) -> std::uint32_t {
      const auto [it, inserted] =
          vertexOf.emplace(std::make_pair(v, t), static_cast<std::uint32_t>(positions.size() / 3));
      if (!inserted) return it->second;
      if (v < 0 || v >= object.Vertices.Count()) throw Exception("a face names vertex " + std::to_string(v));
      const TAffineVector p = gltf::TransformPoint(gltf::kZUpToYUp, object.Vertices[v]);
      positions.insert(positions.end(), {p.x, p.y, p.z});
      TAffineVector n =
          hasNormals ? gltf::TransformDirection(gltf::kZUpToYUp, object.Normals[v]) : TAffineVector{0, 0, 1};
      const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      n = length > 0 && std::isfinite(length) ? TAffineVector{n.x / length, n.y / length, n.z / length}
                                              : TAffineVector{0, 0, 1};
      normals.insert(normals.end(), {n.x, n.y, n.z});
      const TAffineVector st = t >= 0 && t < object.TexCoords.Count() ? object.TexCoords[t] : NullVector;
      texCoords.insert(texCoords.end(), {st.x, 1 - st.y});
      AddInfluences(object, v, joints, weights);
      return it->second;
    };
    tinygltf::Mesh mesh;
    mesh.name = "mesh " + std::to_string(Doc.meshes.size());
    std::vector<std::vector<std::uint32_t>> indexLists;
    std::vector<std::string> materials;
    for (int g = 0; g < object.FaceGroups.Count(); ++g) {
      const auto* group = dynamic_cast<const TFGVertexIndexList*>(object.FaceGroups.Items(g));
      if (group == nullptr || group->Primitive != fgpTriangles) continue;
      const auto* withTex = dynamic_cast<const TFGVertexNormalTexIndexList*>(group);
      std::vector<std::uint32_t> indices;
      for (int c = 0; c + 2 < group->VertexIndices.Count(); c += 3)
        for (int k = 0; k < 3; ++k) {
          const std::int32_t v = group->VertexIndices[c + k];
          const std::int32_t t =
              withTex != nullptr && withTex->TexCoordIndices.Count() > c + k ? withTex->TexCoordIndices[c + k] : v;
          indices.push_back(add(v, t));
        }
      if (indices.empty()) continue;
      indexLists.push_back(std::move(indices));
      materials.push_back(group->MaterialName);
    }
    if (indexLists.empty()) return;
    const int position = Buffer.Accessor(positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3,
                                         TINYGLTF_TARGET_ARRAY_BUFFER, true);
    const int normal =
        Buffer.Accessor(normals, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER);
    const int texCoord =
        Buffer.Accessor(texCoords, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 2, TINYGLTF_TARGET_ARRAY_BUFFER);
    const int joint = Buffer.Accessor(joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, 4,
                                      TINYGLTF_TARGET_ARRAY_BUFFER);
    const int weight =
        Buffer.Accessor(weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4, TINYGLTF_TARGET_ARRAY_BUFFER);
    for (std::size_t p = 0; p < indexLists.size(); ++p) {
      tinygltf::Primitive primitive;
      primitive.mode = TINYGLTF_MODE_TRIANGLES;
      primitive.attributes = {{"POSITION", position},
                              {"NORMAL", normal},
                              {"TEXCOORD_0", texCoord},
                              {"JOINTS_0", joint},
                              {"WEIGHTS_0", weight}};
      primitive.indices = Buffer.Accessor(indexLists[p], TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, 1,
                                          TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      primitive.material = Material(materials[p]);
      mesh.primitives.push_back(primitive);
    }
    Doc.meshes.push_back(mesh);
    tinygltf::Node node;
    node.name = mesh.name;
    node.mesh = static_cast<int>(Doc.meshes.size() - 1);
    node.skin = 0;
    MeshNodes.push_back(static_cast<int>(Doc.nodes.size()));  // at the scene's root: the joints place it
    Doc.nodes.push_back(node);
  }

  // The vertex's largest influences (at most four, renormalised) as joints.
  void AddInfluences(const TSkeletonMeshObject& object, std::int32_t v, std::vector<std::uint16_t>& joints,
                     std::vector<float>& weights) {
    std::vector<TBoneInfluence>& row = FRow;
    row.clear();
    if (v < object.InfluenceRowCount())
      for (int s = 0; s < object.InfluencesPerVertex(); ++s) {
        const TBoneInfluence& influence = object.Influence(v, s);
        if (influence.Weight > 0 && JointOfBone.count(influence.BoneNumber) != 0) row.push_back(influence);
      }
    std::stable_sort(row.begin(), row.end(),
                     [](const TBoneInfluence& a, const TBoneInfluence& b) { return a.Weight > b.Weight; });
    if (row.size() > kInfluences) row.resize(kInfluences);
    if (row.empty()) row.push_back({BoneNumbers[0], 1.0f});
    double sum = 0;
    for (const TBoneInfluence& influence : row) sum += influence.Weight;
    for (int s = 0; s < kInfluences; ++s) {
      const bool used = static_cast<std::size_t>(s) < row.size();
      joints.push_back(used ? static_cast<std::uint16_t>(JointOfBone.at(row[static_cast<std::size_t>(s)].BoneNumber))
                            : 0);
      weights.push_back(used ? static_cast<float>(row[static_cast<std::size_t>(s)].Weight / sum) : 0.0f);
    }
  }

  // ---- Materials: a picture becomes an embedded PNG.

  int Material(const std::string& name) {
    const auto known = MaterialIndex.find(name);
    if (known != MaterialIndex.end()) return known->second;
    tinygltf::Material material;
    material.name = name;
    material.pbrMetallicRoughness.metallicFactor = 0;
    material.pbrMetallicRoughness.roughnessFactor = 1;
    material.doubleSided = false;
    const TGLMaterialLibrary* library = Mesh.MaterialLibrary();
    const TGLLibMaterial* source = library != nullptr ? library->LibMaterialByName(name) : nullptr;
    if (source != nullptr && source->Texture.Enabled && !source->Texture.Image.Empty()) {
      const TGLTextureImage& picture = source->Texture.Image;
      std::vector<unsigned char> png;
      if (stbi_write_png_to_func(&AppendBytes, &png, picture.Width(), picture.Height(), 4, picture.Pixels().data(),
                                 picture.Width() * 4) == 0)
        throw Exception("material " + name + ": its picture could not be encoded");
      tinygltf::Image image;
      image.name = name;
      image.mimeType = "image/png";
      image.bufferView = Buffer.View(png.data(), png.size(), 0);
      Doc.images.push_back(image);
      tinygltf::Texture texture;
      texture.source = static_cast<int>(Doc.images.size() - 1);
      Doc.textures.push_back(texture);
      material.pbrMetallicRoughness.baseColorTexture.index = static_cast<int>(Doc.textures.size() - 1);
    }
    Doc.materials.push_back(material);
    return MaterialIndex[name] = static_cast<int>(Doc.materials.size() - 1);
  }

  // ---- Animations: one key per frame for every bone.

  void WriteAnimations(TGLActor& actor) {
    const TSkeletonFrameList& frames = Mesh.Skeleton.FrameList;
    std::set<std::string> names;
    for (int a = 0; a < actor.Animations.Count(); ++a) {
      const TActorAnimation& source = actor.Animations.Items(a);
      const int first = std::max(0, source.StartFrame());
      const int last = std::min(source.EndFrame(), frames.Count() - 1);
      if (last < first) continue;
      tinygltf::Animation animation;
      animation.name = source.Name;
      while (!names.insert(animation.name).second) animation.name += "+";
      std::vector<float> times;
      for (int f = first; f <= last; ++f) times.push_back(static_cast<float>((f - first) / kFramesPerSecond));
      const int input = Buffer.Accessor(times, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 1, 0, true);
      for (std::size_t j = 0; j < BoneNumbers.size(); ++j) {
        std::vector<float> translations, rotations;
        for (int f = first; f <= last; ++f) {
          const TMat4 local = Local(*frames.Items(f), BoneNumbers[j]);
          double q[4];
          gltf::RotationQuaternion(local, q);
          // Keep each key on the same side as the one before, for a short blend.
          if (!rotations.empty()) {
            const std::size_t k = rotations.size() - 4;
            if (rotations[k] * q[0] + rotations[k + 1] * q[1] + rotations[k + 2] * q[2] + rotations[k + 3] * q[3] < 0)
              for (double& c : q) c = -c;
          }
          translations.insert(translations.end(), {static_cast<float>(local[12]), static_cast<float>(local[13]),
                                                   static_cast<float>(local[14])});
          rotations.insert(rotations.end(), {static_cast<float>(q[0]), static_cast<float>(q[1]),
                                             static_cast<float>(q[2]), static_cast<float>(q[3])});
        }
        for (int path = 0; path < 2; ++path) {
          tinygltf::AnimationSampler sampler;
          sampler.input = input;
          sampler.interpolation = "LINEAR";
          sampler.output = path == 0
                               ? Buffer.Accessor(translations, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3, 0)
                               : Buffer.Accessor(rotations, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4, 0);
          animation.samplers.push_back(sampler);
          tinygltf::AnimationChannel channel;
          channel.sampler = static_cast<int>(animation.samplers.size() - 1);
          channel.target_node = static_cast<int>(j + 1);
          channel.target_path = path == 0 ? "translation" : "rotation";
          animation.channels.push_back(channel);
        }
      }
      Doc.animations.push_back(animation);
    }
  }

  TGLBaseMesh& Mesh;
  tinygltf::Model Doc;
  TBufferWriter Buffer;
  std::map<std::int32_t, int> JointOfBone;  // bone number -> joint
  std::vector<std::int32_t> BoneNumbers;    // joint -> bone number
  std::vector<TMat4> RestWorld;             // joint -> our rest world matrix
  std::map<std::string, int> MaterialIndex;
  std::vector<int> MeshNodes;
  std::vector<TBoneInfluence> FRow;  // AddInfluences' room, kept between vertices
};

}  // namespace

void WriteGltfModel(TGLBaseMesh& mesh, std::ostream& stream, bool binary) {
  const tinygltf::Model model = TGltfWriter(mesh).Write();
  tinygltf::TinyGLTF writer;
  if (!writer.WriteGltfSceneToStream(&model, stream, !binary, binary) || !stream)
    throw Exception("the glTF could not be written");
}

}  // namespace quillo
