/*
 * Turns a model's skeleton, triangles, materials and actor animations into one JSON tree and one
 * byte buffer, then writes the two as text or as the binary container. The bones come first,
 * because meshes, joints and animations look up the joint numbers and rest matrices they leave
 * behind. Numeric arrays and pictures go through the buffer writer, which appends the bytes and
 * hands back the index that the JSON refers to. A model goes out either as skinned meshes at the
 * scene's root or as rigid parts on the bones' nodes, and that choice is made before anything else
 * is built.
 */
#include "formats/gltf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/color_space.h"
#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "formats/gltf_document.h"
#include "formats/gltf_pose.h"
#include "formats/gltf_transforms.h"
#include "formats/png_encoding.h"
#include "model/actor.h"
#include "model/bone_walk.h"
#include "model/face_groups.h"
#include "model/material_library.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {
namespace {

// JSON whose numbers are 32-bit floats: each is written as the shortest text
// that reads back as the same float.
using TJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

constexpr double kFramesPerSecond = 10;  // the actor's default 100 ms per frame
// JOINTS_0 and WEIGHTS_0 are written as VEC4, so this has to stay equal to their four components.
constexpr int kInfluences = 4;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;

// The one buffer and its views and accessors.
class TBufferWriter {
 public:
  // Both lists exist from the start, so an index is simply the list's size less one after a push.
  explicit TBufferWriter(TJson& doc) : FDoc(doc) {
    FDoc["bufferViews"] = TJson::array();
    FDoc["accessors"] = TJson::array();
  }
  // Appends data to the buffer as a buffer view (4-byte aligned); its index.
  std::size_t View(const void* data, std::size_t size, int target) {
    while (FBytes.size() % 4 != 0) FBytes.push_back(0);
    // The offset is read after the padding: with 6 bytes in the buffer, two zeros are added and
    // the view starts at 8. The padding belongs to no view.
    TJson view = {{"buffer", 0}, {"byteOffset", FBytes.size()}, {"byteLength", size}};
    // A target of 0 stands for data that is neither vertex attributes nor indices (pictures,
    // inverse bind matrices, animation keys); the property is then left out.
    if (target != 0) view["target"] = target;
    const auto* p = static_cast<const std::uint8_t*>(data);
    FBytes.insert(FBytes.end(), p, p + size);
    FDoc["bufferViews"].push_back(std::move(view));
    return FDoc["bufferViews"].size() - 1;
  }
  // An accessor over a new view of `values` (`components` per element).
  template <typename T>
  std::size_t Accessor(const std::vector<T>& values, int componentType, const char* type, int components, int target,
                       bool minMax = false) {
    // `values` is flat: 12 floats with 3 components are 4 elements. Its size has to be a multiple
    // of `components`.
    const std::size_t count = values.size() / static_cast<std::size_t>(components);
    TJson accessor = {{"bufferView", View(values.data(), values.size() * sizeof(T), target)},
                      {"componentType", componentType},
                      {"type", type},
                      {"count", count}};
    // With no elements the bounds would stay infinite, which JSON cannot express, so they are left
    // out.
    if (minMax && count > 0) {
      std::vector<float> low(static_cast<std::size_t>(components), INFINITY), high(low.size(), -INFINITY);
      for (std::size_t i = 0; i < values.size(); ++i) {
        // The position within the element picks the component: value 7 of a VEC3 list is component
        // 1 of element 2.
        const std::size_t c = i % static_cast<std::size_t>(components);
        low[c] = std::min(low[c], static_cast<float>(values[i]));
        high[c] = std::max(high[c], static_cast<float>(values[i]));
      }
      accessor["min"] = low;
      accessor["max"] = high;
    }
    FDoc["accessors"].push_back(std::move(accessor));
    return FDoc["accessors"].size() - 1;
  }
  std::vector<std::uint8_t>& Bytes() { return FBytes; }

 private:
  TJson& FDoc;
  std::vector<std::uint8_t> FBytes;
};

// Packs three bytes at a time into 24 bits and emits them as four 6-bit digits. Bytes missing at
// the end count as zero bits, and their digits become '='. The single byte 0x4D gives 0x4D0000, so
// digits 19 and 16, and the text "TQ==".
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes gives four characters, so this is the exact final length: 4
  // bytes give 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned v =
        bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// Builds the document for one model. Write is called once, since it moves the JSON out; the buffer
// stays behind in the object and is complete only after that call.
class TGltfWriter {
 public:
  // Buffer's constructor already writes into Doc, so Doc has to be declared before Buffer among
  // the members.
  explicit TGltfWriter(TGLBaseMesh& mesh) : Mesh(mesh), Buffer(Doc) {}

  TJson Write() {
    Doc["asset"] = {{"version", "2.0"}, {"generator", "Quillo"}};
    Doc["nodes"] = TJson::array();
    Doc["meshes"] = TJson::array();
    Doc["materials"] = TJson::array();
    // A robot (a skeleton with joints) whose vertices each hang on one bone
    // is written as rigid parts: each bone's triangles a mesh of its node, no
    // skin, and each joint in its child node's extras.
    Rigid = Mesh.Skeleton.Joints.Count() > 0 && EveryVertexOnOneBone();
    // Needs Rigid to be settled, as it decides whether a skin is written, and fills the joint
    // tables that everything below looks up.
    WriteBones();
    for (int i = 0; i < Mesh.MeshObjects.Count(); ++i)
      if (auto* skinned = dynamic_cast<TSkeletonMeshObject*>(Mesh.MeshObjects.Items(i))) {
        if (Rigid)
          WriteRigidMeshes(*skinned);
        else
          WriteMesh(*skinned);
      }
    if (Rigid) WriteJoints();
    // Also reached when there are skinned mesh objects but none of them holds a whole triangle in
    // a triangle list.
    if (Doc["meshes"].empty()) throw Exception("nothing to write as glTF: the model has no skinned mesh object");
    if (Rigid) MeshNodes.clear();  // the parts hang on the bones' nodes
    if (auto* actor = dynamic_cast<TGLActor*>(&Mesh)) WriteAnimations(*actor);
    // Node 0 is the turning root with the bones below it. Skinned mesh nodes are listed beside it
    // as further roots.
    TJson scene = {{"nodes", TJson::array({0})}};
    for (std::size_t node : MeshNodes) scene["nodes"].push_back(node);
    Doc["scenes"] = TJson::array({scene});
    Doc["scene"] = 0;
    // glTF does not allow empty top-level arrays. The test with contains comes first because
    // operator[] would add a null entry for a missing key.
    for (const char* list : {"materials", "images", "textures", "animations"})
      if (Doc.contains(list) && Doc[list].empty()) Doc.erase(list);
    return std::move(Doc);
  }
  std::vector<std::uint8_t>& Bytes() { return Buffer.Bytes(); }

 private:
  // ---- Skeleton: the root node turns +Z up into +Y up; bones by number.

  void WriteBones() {
    // sin and cos of 45 degrees, the half angle that a quaternion for 90 degrees needs. The root
    // turns our (1, 2, 3) into (1, 3, -2), just as kZUpToYUp does.
    const float half = std::sqrt(0.5f);
    Doc["nodes"].push_back({{"name", "Z_UP"}, {"rotation", {-half, 0.0f, 0.0f, half}}});  // -90 degrees about x
    const TSkeleton& skeleton = Mesh.Skeleton;
    if (skeleton.FrameList.Count() == 0) throw Exception("nothing to write as glTF: the skeleton has no frame");
    // Frame 0 is the rest pose: it gives the nodes their transforms and the skin its inverse bind
    // matrices.
    const TSkeletonFrame& rest = *skeleton.FrameList.Items(0);
    // Joints in the order of their bone numbers.
    std::vector<const TSkeletonBone*> bones;
    for (const TBoneVisit& visit : TBoneWalk(skeleton.RootBoneList)) bones.push_back(visit.Bone);
    if (bones.empty()) throw Exception("nothing to write as glTF: the skeleton has no bone");
    // 65536 bones still fit, as their joints run from 0 to 65535.
    if (bones.size() > 65536)
      throw Exception(std::to_string(bones.size()) + " bones: glTF joints are numbered in 16 bits here");
    // Makes the joint order independent of the tree's shape. Bones numbered 2, 5 and 9 become
    // joints 0, 1 and 2, and nodes 1, 2 and 3, because node 0 is the root. This shift by one
    // between joint and node recurs throughout the class.
    std::sort(bones.begin(), bones.end(), [](auto* a, auto* b) { return a->BoneNumber < b->BoneNumber; });
    for (std::size_t j = 0; j < bones.size(); ++j) {
      // The number is the only key from a vertex influence or a frame entry to its joint, so two
      // bones cannot share one.
      if (JointOfBone.count(bones[j]->BoneNumber) != 0)
        throw Exception("bone number " + std::to_string(bones[j]->BoneNumber) + " is used twice");
      JointOfBone[bones[j]->BoneNumber] = static_cast<int>(j);
    }
    BoneNumbers.resize(bones.size());
    RestWorld.resize(bones.size());
    for (std::size_t j = 0; j < bones.size(); ++j) {
      BoneNumbers[j] = bones[j]->BoneNumber;
      TJson node = {
          {"name", bones[j]->BoneName.empty() ? "bone " + std::to_string(bones[j]->BoneNumber) : bones[j]->BoneName}};
      // The transform is relative to the parent bone, so the nodes can be made in joint order,
      // before their children are linked.
      SetTransform(node, rest, bones[j]->BoneNumber);
      Doc["nodes"].push_back(std::move(node));
    }
    // Children and rest world matrices (ours, +Z up), parents first.
    for (const TBoneVisit& visit : TBoneWalk(skeleton.RootBoneList)) {
      // A second walk over the tree, since the nodes now all exist and can be linked by index
      // whatever their joint order.
      const std::size_t j = static_cast<std::size_t>(JointOfBone.at(visit.Bone->BoneNumber));
      const TMatrix local = Local(rest, visit.Bone->BoneNumber);
      // This is a node index: 0 for a root bone, which hangs on the turning root, otherwise the
      // parent's joint plus one.
      const std::size_t parent =
          visit.Parent != nullptr ? static_cast<std::size_t>(JointOfBone.at(visit.Parent->BoneNumber)) + 1 : 0;
      // The parent's matrix has to be there already, which the walk's order ensures. The root's
      // turn is left out, so these matrices stay in our +Z up space.
      RestWorld[j] = parent == 0 ? local : MatrixProduct(local, RestWorld[parent - 1]);
      TJson& children = Doc["nodes"][parent]["children"];
      if (children.is_null()) children = TJson::array();
      children.push_back(j + 1);
    }
    // Rigid parts need no skin. The tables and the node tree above are still used by
    // WriteRigidMeshes, WriteJoints and WriteAnimations.
    if (Rigid) return;
    // The skin: inverse bind matrices of the joints' rest world (glTF's, +Y up).
    TJson skin = {{"name", "skeleton"}, {"joints", TJson::array()}};
    std::vector<float> inverse;
    for (std::size_t j = 0; j < bones.size(); ++j) {
      skin["joints"].push_back(j + 1);
      TMatrix bind;
      // WriteMesh stores vertices already turned to +Y up, so the joint's world matrix gets the
      // same turn before it is inverted. The result takes such a vertex into the joint's own
      // space.
      if (!TryInverse4(MatrixProduct(RestWorld[j], gltf::kZUpToYUp), bind))
        throw Exception("bone " + std::to_string(BoneNumbers[j]) + ": a singular rest transform");
      // The inverse of an affine matrix is affine: its last column exactly
      // (0, 0, 0, 1), as glTF requires, whatever the rounding.
      bind.m[0][3] = bind.m[1][3] = bind.m[2][3] = 0;
      bind.m[3][3] = 1;
      // The 16 numbers are copied in memory order, which is the order glTF expects for our
      // matrices, without a transposition.
      inverse.insert(inverse.end(), &bind.m[0][0], &bind.m[0][0] + 16);
    }
    skin["inverseBindMatrices"] = Buffer.Accessor(inverse, gltf::ctFloat, "MAT4", 16, 0);
    Doc["skins"] = TJson::array({skin});
  }

  static TMatrix Local(const TSkeletonFrame& frame, std::int32_t bone) { return GltfBoneLocal(frame, bone); }

  // Puts a bone's pose in `frame` on its node as translation and quaternion (x, y, z, w). No scale
  // is written, so it stays at glTF's default of 1.
  static void SetTransform(TJson& node, const TSkeletonFrame& frame, std::int32_t bone) {
    const TGltfNodePose pose = GltfNodePose(frame, bone);
    node["translation"] = {pose.Translation[0], pose.Translation[1], pose.Translation[2]};
    node["rotation"] = {pose.Rotation[0], pose.Rotation[1], pose.Rotation[2], pose.Rotation[3]};
  }

  // ---- Mesh: glTF vertices are our (vertex, texture coordinate) pairs.

  void WriteMesh(TSkeletonMeshObject& object) {
    // A glTF vertex has a single index for all its attributes, while our corners index position
    // and texture separately. Every distinct pair therefore becomes one vertex: corners (5, 5) and
    // (5, 9) give two with the same position, and a repeated (5, 9) reuses the second.
    std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> vertexOf;
    std::vector<float> positions, normals, texCoords, weights, colours;
    std::vector<std::uint16_t> joints;
    // Normals are used only when there is exactly one per vertex; otherwise every vertex gets (0,
    // 0, 1).
    const bool hasNormals = object.Normals.Count() == object.Vertices.Count();
    const bool hasColours = object.Colors.Count() > 0 && object.Colors.Count() == object.Vertices.Count();
    // Returns the new index of a pair, appending its attributes the first time it is seen. All the
    // attribute lists have to grow together here, because the index is taken from the length of
    // `positions` alone.
    const auto add = [&](std::int32_t v, std::int32_t t) -> std::uint32_t {
      const auto [it, inserted] =
          vertexOf.emplace(std::make_pair(v, t), static_cast<std::uint32_t>(positions.size() / 3));
      if (!inserted) return it->second;
      if (v < 0 || v >= object.Vertices.Count()) throw Exception("a face names vertex " + std::to_string(v));
      const TAffineVector p = TransformPoint3(object.Vertices[v], gltf::kZUpToYUp);
      positions.insert(positions.end(), {p.x, p.y, p.z});
      TAffineVector n = hasNormals ? TransformDirection3(object.Normals[v], gltf::kZUpToYUp) : TAffineVector{0, 0, 1};
      const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      // glTF requires unit normals, so a zero or non-finite one is replaced instead of being
      // divided by its length.
      n = length > 0 && std::isfinite(length) ? TAffineVector{n.x / length, n.y / length, n.z / length}
                                              : TAffineVector{0, 0, 1};
      normals.insert(normals.end(), {n.x, n.y, n.z});
      // A texture index out of range counts as (0, 0) and is not refused, unlike a vertex index
      // out of range.
      const TAffineVector st = t >= 0 && t < object.TexCoords.Count() ? object.TexCoords[t] : NullVector;
      // Moves the origin from the picture's bottom to its top: a t of 0.25 becomes a v of 0.75.
      texCoords.insert(texCoords.end(), {st.x, 1 - st.y});
      AddInfluences(object, v, joints, weights);
      if (hasColours) {
        const TVector4f& c = object.Colors[v];
        for (const float channel : {c.x, c.y, c.z, c.w}) colours.push_back(std::clamp(channel, 0.0f, 1.0f));
      }
      return it->second;
    };
    // Parallel to `materials`: entry p of both makes primitive p.
    std::vector<std::vector<std::uint32_t>> indexLists;
    std::vector<std::string> materials;
    for (int g = 0; g < object.FaceGroups.Count(); ++g) {
      const auto* group = dynamic_cast<const TFGVertexIndexList*>(object.FaceGroups.Items(g));
      // Strips, fans and other kinds of groups are passed over without an error.
      if (group == nullptr || group->Primitive != fgpTriangles) continue;
      const auto* withTex = dynamic_cast<const TFGVertexNormalTexIndexList*>(group);
      std::vector<std::uint32_t> indices;
      // Only whole triangles are taken: of 8 indices the first 6 are used and the last 2 dropped.
      for (int c = 0; c + 2 < group->VertexIndices.Count(); c += 3)
        for (int k = 0; k < 3; ++k) {
          const std::int32_t v = group->VertexIndices[c + k];
          // Without a texture index for this corner, the vertex index serves for both lists.
          const std::int32_t t =
              withTex != nullptr && withTex->TexCoordIndices.Count() > c + k ? withTex->TexCoordIndices[c + k] : v;
          indices.push_back(add(v, t));
        }
      if (indices.empty()) continue;
      indexLists.push_back(std::move(indices));
      materials.push_back(group->MaterialName);
    }
    if (indexLists.empty()) return;
    // The attribute accessors are made once and shared by all primitives of the object; only the
    // indices differ by face group. The bounds are asked for here because glTF requires min and
    // max on POSITION.
    const std::size_t position = Buffer.Accessor(positions, gltf::ctFloat, "VEC3", 3, kArrayBuffer, true);
    const std::size_t normal = Buffer.Accessor(normals, gltf::ctFloat, "VEC3", 3, kArrayBuffer);
    const std::size_t texCoord = Buffer.Accessor(texCoords, gltf::ctFloat, "VEC2", 2, kArrayBuffer);
    const std::size_t joint = Buffer.Accessor(joints, gltf::ctUnsignedShort, "VEC4", 4, kArrayBuffer);
    const std::size_t weight = Buffer.Accessor(weights, gltf::ctFloat, "VEC4", 4, kArrayBuffer);
    TJson attributes = {{"POSITION", position},
                        {"NORMAL", normal},
                        {"TEXCOORD_0", texCoord},
                        {"JOINTS_0", joint},
                        {"WEIGHTS_0", weight}};
    if (hasColours) attributes["COLOR_0"] = Buffer.Accessor(colours, gltf::ctFloat, "VEC4", 4, kArrayBuffer);
    TJson mesh = {{"name", "mesh " + std::to_string(Doc["meshes"].size())}, {"primitives", TJson::array()}};
    for (std::size_t p = 0; p < indexLists.size(); ++p) {
      // Mode 4 means separate triangles, matching the only kind of group let through above.
      mesh["primitives"].push_back(
          {{"mode", 4},
           {"attributes", attributes},
           {"indices", Buffer.Accessor(indexLists[p], gltf::ctUnsignedInt, "SCALAR", 1, kElementArrayBuffer)},
           {"material", Material(materials[p])}});
    }
    const std::string name = mesh["name"];
    Doc["meshes"].push_back(std::move(mesh));
    // The index is taken before the push, so it is that of the node added next.
    MeshNodes.push_back(Doc["nodes"].size());  // at the scene's root: the joints place it
    Doc["nodes"].push_back({{"name", name}, {"mesh", Doc["meshes"].size() - 1}, {"skin", 0}});
  }

  // True when every vertex of the skinned mesh objects has exactly one nonzero influence, of
  // weight 1 to within 1e-4, on a bone that exists. Weights 1 and 0 pass; 0.5 and 0.5 do not, nor
  // do two influences of weight 1 each. BoneOf and the joint lookup in WriteRigidMeshes rely on
  // this.
  bool EveryVertexOnOneBone() const {
    for (int i = 0; i < Mesh.MeshObjects.Count(); ++i) {
      const auto* object = dynamic_cast<const TSkeletonMeshObject*>(Mesh.MeshObjects.Items(i));
      if (object == nullptr) continue;
      // Vertices without a row of influences hang on no bone, and reading their rows below would
      // go past the end.
      if (object->InfluenceRowCount() < object->Vertices.Count()) return false;
      for (int v = 0; v < object->Vertices.Count(); ++v) {
        int bones = 0;
        for (int k = 0; k < object->InfluencesPerVertex(); ++k) {
          const TBoneInfluence& influence = object->Influence(v, k);
          if (influence.Weight == 0) continue;
          if (std::fabs(influence.Weight - 1) > 1e-4f ||
              Mesh.Skeleton.RootBoneList.SearchBoneByNumber(influence.BoneNumber) == nullptr)
            return false;
          ++bones;
        }
        if (bones != 1) return false;
      }
    }
    return true;
  }
  // The bone a rigid vertex hangs on.
  static std::int32_t BoneOf(const TSkeletonMeshObject& object, std::int32_t v) {
    // The first nonzero influence is the only one once EveryVertexOnOneBone has agreed. The caller
    // checks the range of `v` first.
    for (int k = 0; k < object.InfluencesPerVertex(); ++k)
      if (object.Influence(v, k).Weight != 0) return object.Influence(v, k).BoneNumber;
    return -1;
  }

  // Each bone's triangles, in its node's space, as the mesh of its node.
  void WriteRigidMeshes(TSkeletonMeshObject& object) {
    // What one bone collects from all face groups of the object. Its vertices are numbered on
    // their own, so a vertex used by triangles of two bones is stored in both parts. IndexLists
    // and Materials run in parallel.
    struct TPart {
      std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> VertexOf;
      std::vector<float> Positions, Normals, TexCoords, Colours;
      std::vector<std::vector<std::uint32_t>> IndexLists;
      std::vector<std::string> Materials;
    };
    std::map<int, TPart> parts;  // by joint (node - 1)
    const bool hasNormals = object.Normals.Count() == object.Vertices.Count();
    const bool hasColours = object.Colors.Count() > 0 && object.Colors.Count() == object.Vertices.Count();
    std::vector<TMatrix> toBone(BoneNumbers.size());
    // Takes model space at rest into the bone's space. There is no turn to +Y up here, unlike in
    // WriteMesh, because these meshes hang below the root node that does the turning.
    for (std::size_t j = 0; j < BoneNumbers.size(); ++j) toBone[j] = RigidInverse(RestWorld[j]);
    for (int g = 0; g < object.FaceGroups.Count(); ++g) {
      const auto* group = dynamic_cast<const TFGVertexIndexList*>(object.FaceGroups.Items(g));
      if (group == nullptr || group->Primitive != fgpTriangles) continue;
      const auto* withTex = dynamic_cast<const TFGVertexNormalTexIndexList*>(group);
      // A group whose triangles lie on three bones ends up as three primitives, one in each bone's
      // mesh, all with the group's material.
      std::map<int, std::vector<std::uint32_t>> lists;  // this group's triangles by joint
      for (int c = 0; c + 2 < group->VertexIndices.Count(); c += 3) {
        // Checked ahead of the corner loop, since BoneOf reads the influences of this vertex.
        const std::int32_t first = group->VertexIndices[c];
        if (first < 0 || first >= object.Vertices.Count()) throw Exception("a face names vertex " + std::to_string(first));
        // The first corner decides for the whole triangle. With corners on bones A, A and B, all
        // three go into A's part, and the third is converted with A's matrix, so at rest it still
        // lies where it was.
        const int joint = JointOfBone.at(BoneOf(object, first));
        TPart& part = parts[joint];
        for (int k = 0; k < 3; ++k) {
          const std::int32_t v = group->VertexIndices[c + k];
          if (v < 0 || v >= object.Vertices.Count()) throw Exception("a face names vertex " + std::to_string(v));
          const std::int32_t t =
              withTex != nullptr && withTex->TexCoordIndices.Count() > c + k ? withTex->TexCoordIndices[c + k] : v;
          // The new index counts the vertices of this part only, not those of the whole object.
          const auto [it, inserted] =
              part.VertexOf.emplace(std::make_pair(v, t), static_cast<std::uint32_t>(part.Positions.size() / 3));
          if (inserted) {
            // A corner of another bone's vertex goes with the triangle's first.
            const TAffineVector p = TransformPoint3(object.Vertices[v], toBone[static_cast<std::size_t>(joint)]);
            part.Positions.insert(part.Positions.end(), {p.x, p.y, p.z});
            TAffineVector n = hasNormals ? TransformDirection3(object.Normals[v], toBone[static_cast<std::size_t>(joint)])
                                         : TAffineVector{0, 0, 1};
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            n = length > 0 && std::isfinite(length) ? TAffineVector{n.x / length, n.y / length, n.z / length}
                                                    : TAffineVector{0, 0, 1};
            part.Normals.insert(part.Normals.end(), {n.x, n.y, n.z});
            const TAffineVector st = t >= 0 && t < object.TexCoords.Count() ? object.TexCoords[t] : NullVector;
            part.TexCoords.insert(part.TexCoords.end(), {st.x, 1 - st.y});
            if (hasColours) {
              const TVector4f& colour = object.Colors[v];
              for (const float channel : {colour.x, colour.y, colour.z, colour.w})
                part.Colours.push_back(std::clamp(channel, 0.0f, 1.0f));
            }
          }
          lists[joint].push_back(it->second);
        }
      }
      // Only bones that got triangles from this group are in `lists`, so no empty primitive
      // arises.
      for (auto& [joint, list] : lists) {
        parts[joint].IndexLists.push_back(std::move(list));
        parts[joint].Materials.push_back(group->MaterialName);
      }
    }
    for (auto& [joint, part] : parts) {
      TJson attributes = {{"POSITION", Buffer.Accessor(part.Positions, gltf::ctFloat, "VEC3", 3, kArrayBuffer, true)},
                          {"NORMAL", Buffer.Accessor(part.Normals, gltf::ctFloat, "VEC3", 3, kArrayBuffer)},
                          {"TEXCOORD_0", Buffer.Accessor(part.TexCoords, gltf::ctFloat, "VEC2", 2, kArrayBuffer)}};
      if (hasColours) attributes["COLOR_0"] = Buffer.Accessor(part.Colours, gltf::ctFloat, "VEC4", 4, kArrayBuffer);
      // The mesh takes its bone's node name, which WriteBones has already set, including the
      // made-up name of a nameless bone.
      TJson mesh = {{"name", Doc["nodes"][static_cast<std::size_t>(joint) + 1]["name"]}, {"primitives", TJson::array()}};
      for (std::size_t p = 0; p < part.IndexLists.size(); ++p)
        mesh["primitives"].push_back(
            {{"mode", 4},
             {"attributes", attributes},
             {"indices", Buffer.Accessor(part.IndexLists[p], gltf::ctUnsignedInt, "SCALAR", 1, kElementArrayBuffer)},
             {"material", Material(part.Materials[p])}});
      Doc["meshes"].push_back(std::move(mesh));
      TJson& node = Doc["nodes"][static_cast<std::size_t>(joint) + 1];
      // A glTF node holds one mesh, so a second mesh object with triangles on the same bone is
      // refused; replacing the index would lose the first one's triangles.
      if (node.contains("mesh")) throw Exception("two mesh objects hang on bone " + std::string(node["name"]));
      node["mesh"] = Doc["meshes"].size() - 1;
    }
  }

  // Each joint in the extras of its child's node ("joint": name, its index
  // in the table, type, axis, limits, mimic), so that a reader of ours gets
  // the robot back.
  void WriteJoints() {
    const TJointTable& joints = Mesh.Skeleton.Joints;
    // Indexed by the numeric value of the joint's kind, so the order has to follow that
    // enumeration.
    static const char* const kTypes[] = {"revolute", "continuous", "prismatic", "fixed"};
    for (std::int32_t i = 0; i < joints.Count(); ++i) {
      const TJoint& joint = joints.Items(i);
      const auto known = JointOfBone.find(joint.Bone);
      // A joint whose bone is not in the skeleton has no node to carry it and is left out.
      if (known == JointOfBone.end()) continue;
      TJson entry = {{"name", joint.Name},
                     {"index", i},
                     {"type", kTypes[static_cast<int>(joint.Kind)]},
                     {"axis", {joint.Axis.x, joint.Axis.y, joint.Axis.z}}};
      if (joint.HasLimits) {
        entry["lower"] = joint.Lower;
        entry["upper"] = joint.Upper;
      }
      // A negative value means the joint follows no other. The joint followed is written by name,
      // while the table holds its index.
      if (joint.Mimic >= 0) {
        entry["mimic"] = joints.Items(joint.Mimic).Name;
        entry["multiplier"] = joint.Multiplier;
        entry["offset"] = joint.Offset;
      }
      Doc["nodes"][static_cast<std::size_t>(known->second) + 1]["extras"]["joint"] = std::move(entry);
    }
  }

  // The vertex's largest influences (at most four, renormalised) as joints.
  void AddInfluences(const TSkeletonMeshObject& object, std::int32_t v, std::vector<std::uint16_t>& joints,
                     std::vector<float>& weights) {
    // Adds exactly four joints and four weights for every vertex, whatever its row holds, so that
    // both lists stay in step with the positions.
    std::vector<TBoneInfluence>& row = FRow;
    row.clear();
    if (v < object.InfluenceRowCount())
      for (int s = 0; s < object.InfluencesPerVertex(); ++s) {
        const TBoneInfluence& influence = object.Influence(v, s);
        // Zero and negative weights are dropped, as are bones without a node, before the largest
        // are chosen.
        if (influence.Weight > 0 && JointOfBone.count(influence.BoneNumber) != 0) row.push_back(influence);
      }
    // The stable sort keeps influences of equal weight in their stored order, so the same model
    // gives the same choice of four.
    std::stable_sort(row.begin(), row.end(),
                     [](const TBoneInfluence& a, const TBoneInfluence& b) { return a.Weight > b.Weight; });
    if (row.size() > kInfluences) row.resize(kInfluences);
    // A vertex with nothing usable is bound fully to joint 0, the bone with the lowest number,
    // since glTF needs weights that sum to 1.
    if (row.empty()) row.push_back({BoneNumbers[0], 1.0f});
    // Dividing by the sum of what is kept makes up for what was cut. Of 0.4, 0.3, 0.2, 0.06 and
    // 0.04 the last goes, the sum is 0.96, and 0.4 becomes about 0.417. Every weight in the row is
    // positive, so the sum is never zero.
    double sum = 0;
    for (const TBoneInfluence& influence : row) sum += influence.Weight;
    for (int s = 0; s < kInfluences; ++s) {
      const bool used = static_cast<std::size_t>(s) < row.size();
      // The cast loses nothing, because WriteBones refuses more than 65536 bones. Unused slots get
      // joint 0 with weight 0.
      joints.push_back(used ? static_cast<std::uint16_t>(JointOfBone.at(row[static_cast<std::size_t>(s)].BoneNumber))
                            : 0);
      weights.push_back(used ? static_cast<float>(row[static_cast<std::size_t>(s)].Weight / sum) : 0.0f);
    }
  }

  // ---- Materials: a picture becomes an embedded PNG.

  std::size_t Material(const std::string& name) {
    // Materials are made when a primitive first names them and then reused, so a picture shared
    // through its material is embedded once.
    const auto known = MaterialIndex.find(name);
    if (known != MaterialIndex.end()) return known->second;
    // A name the library does not know, or a surface that is not shaded, keeps these values: not
    // metallic, fully rough, single-sided.
    TJson material = {{"name", name},
                      {"pbrMetallicRoughness", {{"metallicFactor", 0.0f}, {"roughnessFactor", 1.0f}}},
                      {"doubleSided", false}};
    const TGLMaterialLibrary* library = Mesh.MaterialLibrary();
    const TGLLibMaterial* source = library != nullptr ? library->LibMaterialByName(name) : nullptr;
    if (source != nullptr && source->Surface.Shaded) {
      const TGLSurface& surface = source->Surface;
      // glTF's factors are linear; a colour kept as shown is converted so that it looks the same.
      const TVector4f c = surface.LinearColor ? surface.BaseColor : SrgbToLinear(surface.BaseColor);
      const auto unit = [](float f) { return std::clamp(f, 0.0f, 1.0f); };
      // glTF limits the factors to 0..1, so brighter colours are cut off here.
      material["pbrMetallicRoughness"]["baseColorFactor"] = {unit(c.x), unit(c.y), unit(c.z), unit(c.w)};
      // Any other mode writes nothing, which glTF reads as opaque.
      if (surface.AlphaMode == amMask) {
        material["alphaMode"] = "MASK";
        material["alphaCutoff"] = surface.AlphaCutoff;
      } else if (surface.AlphaMode == amBlend) {
        material["alphaMode"] = "BLEND";
      }
      material["doubleSided"] = surface.DoubleSided;
    }
    // Independent of the surface above: a picture is embedded even when the surface is not shaded.
    if (source != nullptr && source->Texture.Enabled && !source->Texture.Image.Empty()) {
      const TGLTextureImage& picture = source->Texture.Image;
      std::vector<std::uint8_t> png;
      try {
        png = EncodePng(picture.Width(), picture.Height(), picture.Pixels());
      } catch (const std::exception& e) {
        // The encoder's message is kept and the material's name added, so the user can tell which
        // picture failed.
        throw Exception("material " + name + ": its picture could not be encoded: " + e.what());
      }
      // This reference stays valid while Doc gains "textures" below, because TJson keeps its
      // objects in a std::map.
      TJson& images = Doc["images"];
      if (images.is_null()) images = TJson::array();
      images.push_back(
          {{"name", name}, {"mimeType", "image/png"}, {"bufferView", Buffer.View(png.data(), png.size(), 0)}});
      TJson& textures = Doc["textures"];
      if (textures.is_null()) textures = TJson::array();
      // Each picture gets a texture of its own, without a sampler, so glTF's default filtering and
      // wrapping apply.
      textures.push_back({{"source", images.size() - 1}});
      material["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", textures.size() - 1}};
    }
    Doc["materials"].push_back(std::move(material));
    return MaterialIndex[name] = Doc["materials"].size() - 1;
  }

  // ---- Animations: one key per frame for every bone.

  void WriteAnimations(TGLActor& actor) {
    const TSkeletonFrameList& frames = Mesh.Skeleton.FrameList;
    std::set<std::string> names;
    TJson& animations = Doc["animations"];
    animations = TJson::array();
    for (int a = 0; a < actor.Animations.Count(); ++a) {
      const TActorAnimation& source = actor.Animations.Items(a);
      // The range is cut to the frames that exist. Of an animation over frames 8 to 20 in a list
      // of 12, frames 8 to 11 are written; one that lies wholly outside is skipped.
      const int first = std::max(0, source.StartFrame());
      const int last = std::min(source.EndFrame(), frames.Count() - 1);
      if (last < first) continue;
      // Repeated names get plus signs until they are unique: a second "walk" becomes "walk+", a
      // third "walk++".
      std::string name = source.Name;
      while (!names.insert(name).second) name += "+";
      TJson animation = {{"name", name}, {"samplers", TJson::array()}, {"channels", TJson::array()}};
      std::vector<float> times;
      // Times start at 0 for every animation, wherever its frames lie in the list: frames 5 to 8
      // become 0, 0.1, 0.2 and 0.3 seconds.
      for (int f = first; f <= last; ++f) times.push_back(static_cast<float>((f - first) / kFramesPerSecond));
      // One accessor of times serves all samplers of the animation. glTF requires min and max on
      // it.
      const std::size_t input = Buffer.Accessor(times, gltf::ctFloat, "SCALAR", 1, 0, true);
      for (std::size_t j = 0; j < BoneNumbers.size(); ++j) {
        std::vector<float> translations, rotations;
        for (int f = first; f <= last; ++f) {
          // Relative to the parent bone, like the rest transform on the node that the key replaces
          // during playback.
          const TMatrix local = Local(*frames.Items(f), BoneNumbers[j]);
          TQuaternion q = QuatFromRotationMatrix(local);
          // Keep each key on the same side as the one before, for a short blend.
          if (!rotations.empty()) {
            const std::size_t k = rotations.size() - 4;
            // q and -q are the same rotation, and a negative dot product means they lie on
            // opposite sides. After (0, 0, 0, 1), the key (0, 0, 0.1, -0.995) is stored as (0, 0,
            // -0.1, 0.995).
            if (rotations[k] * q.x + rotations[k + 1] * q.y + rotations[k + 2] * q.z + rotations[k + 3] * q.w < 0)
              q = {-q.x, -q.y, -q.z, -q.w};
          }
          translations.insert(translations.end(), {local.m[3][0], local.m[3][1], local.m[3][2]});
          rotations.insert(rotations.end(), {q.x, q.y, q.z, q.w});
        }
        // Two samplers and two channels per bone. There is none for scale, as frames hold only
        // translation and angles.
        for (int path = 0; path < 2; ++path) {
          const std::size_t output = path == 0 ? Buffer.Accessor(translations, gltf::ctFloat, "VEC3", 3, 0)
                                               : Buffer.Accessor(rotations, gltf::ctFloat, "VEC4", 4, 0);
          animation["samplers"].push_back({{"input", input}, {"interpolation", "LINEAR"}, {"output", output}});
          animation["channels"].push_back(
              {{"sampler", animation["samplers"].size() - 1},
               {"target", {{"node", j + 1}, {"path", path == 0 ? "translation" : "rotation"}}}});
        }
      }
      animations.push_back(std::move(animation));
    }
  }

  TGLBaseMesh& Mesh;
  // Has to stay declared above Buffer, which keeps a reference to it and fills it during
  // construction.
  TJson Doc = TJson::object();
  TBufferWriter Buffer;
  std::map<std::int32_t, int> JointOfBone;  // bone number -> joint
  std::vector<std::int32_t> BoneNumbers;    // joint -> bone number
  std::vector<TMatrix> RestWorld;           // joint -> our rest world matrix
  // Material name to its index in the document's list.
  std::map<std::string, std::size_t> MaterialIndex;
  // Nodes of the skinned meshes, which Write lists as roots of the scene.
  std::vector<std::size_t> MeshNodes;
  std::vector<TBoneInfluence> FRow;  // AddInfluences' room, kept between vertices
  bool Rigid = false;                // written as rigid parts, without a skin
};

// Used for the header fields of the binary form, which glTF defines as little-endian.
void WriteWord(std::ostream& stream, std::uint32_t word) {
  char bytes[4];
  std::memcpy(bytes, &word, 4);  // little-endian, as the platform stores it
  stream.write(bytes, 4);
}

}  // namespace

void WriteGltfModel(TGLBaseMesh& mesh, std::ostream& stream, bool binary) {
  TGltfWriter writer(mesh);
  TJson doc = writer.Write();
  // Taken after Write, when the buffer is complete. It belongs to the writer, so it outlives the
  // JSON that was moved out.
  std::vector<std::uint8_t>& bytes = writer.Bytes();
  if (!binary) {
    // The buffer is described only now, as its final length is not known while the document is
    // being built.
    doc["buffers"] = TJson::array(
        {{{"byteLength", bytes.size()}, {"uri", "data:application/octet-stream;base64," + Base64(bytes)}}});
    // The dump throws when a name is not valid UTF-8; it is finished before any of the text
    // reaches the stream.
    stream << doc.dump(2) << '\n';
  } else {
    // Without a uri the buffer means the binary chunk. Its length is noted before the padding
    // below, and glTF lets the chunk be up to 3 bytes longer.
    doc["buffers"] = TJson::array({{{"byteLength", bytes.size()}}});
    std::string json = doc.dump();
    while (json.size() % 4 != 0) json += ' ';
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    // 12 bytes of file header and 8 of header for each of the two chunks. JSON of 1001 bytes
    // padded to 1004 and data of 503 padded to 504 give 12 + 8 + 1004 + 8 + 504 = 1536.
    const std::size_t total = 12 + 8 + json.size() + 8 + bytes.size();
    // The header stores the total in 32 bits. Once it fits, both chunk lengths do as well, so the
    // casts below lose nothing.
    if (total > 0xFFFFFFFFu) throw Exception("the glTF binary would pass 4 GiB");
    stream.write("glTF", 4);
    // The container's version, followed by the length of the whole file, header included.
    WriteWord(stream, 2);
    WriteWord(stream, static_cast<std::uint32_t>(total));
    WriteWord(stream, static_cast<std::uint32_t>(json.size()));
    WriteWord(stream, 0x4E4F534Au);  // JSON
    stream.write(json.data(), static_cast<std::streamsize>(json.size()));
    WriteWord(stream, static_cast<std::uint32_t>(bytes.size()));
    WriteWord(stream, 0x004E4942u);  // BIN
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A single test is enough for both forms, since a stream that has failed stays failed through
  // the later writes.
  if (!stream) throw Exception("the glTF could not be written");
}

}  // namespace quillo
