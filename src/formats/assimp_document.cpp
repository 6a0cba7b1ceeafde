/*
 * Turns a scene Assimp has loaded into a glTF-style document of nodes, meshes, skins, materials,
 * images and animations. A single-use builder first walks the node tree to count what it will need
 * and sizes the document's lists, because later steps keep pointers into them. It then fills nodes
 * parents first, then materials, then meshes and skins, and lastly animations and images. Bones
 * and animation channels find their nodes through a name table filled in the node step, so that
 * step has to come before both. Vertex accessors and images are cached, so repeated uses share one
 * copy, and oddities go to the report as warnings.
 */
#include "formats/assimp_document.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/ascii_text.h"
#include "base/color_space.h"
#include "base/exceptions.h"
#include "formats/png_encoding.h"

namespace quillo {

namespace {

using gltf::TDocument;
using gltf::TNode;

constexpr double kDefaultTicksPerSecond = 25;  // Assimp's own default

// Ours (row vectors) from Assimp's (column vectors).
TMatrix Ours(const aiMatrix4x4& a) {
  // The copy is a transpose: the translation, which Assimp keeps in the last column (a[0][3],
  // a[1][3], a[2][3]), lands in the last row (m[3][0], m[3][1], m[3][2]).
  TMatrix m;
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c) m.m[c][r] = a[r][c];
  return m;
}

// A metadata value as a double, whatever number type the file gave it.
bool MetaNumber(const aiScene& scene, const char* key, double& value) {
  if (scene.mMetaData == nullptr) return false;
  for (unsigned i = 0; i < scene.mMetaData->mNumProperties; ++i) {
    // The first entry with this key decides; a later duplicate is not looked at.
    if (std::strcmp(scene.mMetaData->mKeys[i].C_Str(), key) != 0) continue;
    const aiMetadataEntry& entry = scene.mMetaData->mValues[i];
    if (entry.mData == nullptr) return false;
    switch (entry.mType) {
      case AI_INT32: value = *static_cast<const std::int32_t*>(entry.mData); return true;
      case AI_UINT64: value = static_cast<double>(*static_cast<const std::uint64_t*>(entry.mData)); return true;
      case AI_FLOAT: value = *static_cast<const float*>(entry.mData); return true;
      case AI_DOUBLE: value = *static_cast<const double*>(entry.mData); return true;
      // Any other type, such as a string or a vector, is no number, and value is left as the
      // caller set it.
      default: return false;
    }
  }
  return false;
}

// The file's stated axes and unit as a transform to +Y up, +Z front, metres
// (Assimp's convention); the identity where it states none.
aiMatrix4x4 StatedAxes(const aiScene& scene, TModelReadReport& report) {
  aiMatrix4x4 axes;
  double up = 0, upSign = 0, front = 0, frontSign = 0, coord = 0, coordSign = 0;
  // All six values must be there; a file that states just some of them keeps the identity.
  if (MetaNumber(scene, "UpAxis", up) && MetaNumber(scene, "UpAxisSign", upSign) &&
      MetaNumber(scene, "FrontAxis", front) && MetaNumber(scene, "FrontAxisSign", frontSign) &&
      MetaNumber(scene, "CoordAxis", coord) && MetaNumber(scene, "CoordAxisSign", coordSign)) {
    // An axis is 0, 1 or 2; anything else (a fraction, a NaN) states none.
    const auto axis = [](double value) { return value == 0 || value == 1 || value == 2 ? static_cast<int>(value) : -1; };
    const int u = axis(up), f = axis(front), c = axis(coord);
    // Three different axes give each row and column of the turn exactly one entry. A repeated axis
    // would leave a column of zeros and flatten the model.
    const bool permutation = u >= 0 && u < 3 && f >= 0 && f < 3 && c >= 0 && c < 3 && u != f && f != c && u != c;
    if (permutation) {
      // Rows are the target axes and columns the file's. For up axis 2 with sign 1, front axis 1
      // with sign -1 and coord axis 0 with sign 1, row 1 reads z and row 2 reads -y, so (x, y, z)
      // becomes (x, z, -y), whose determinant is 1.
      aiMatrix4x4 turn(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
      turn[0][c] = coordSign < 0 ? -1.0f : 1.0f;
      turn[1][u] = upSign < 0 ? -1.0f : 1.0f;
      turn[2][f] = frontSign < 0 ? -1.0f : 1.0f;
      // A signed permutation has determinant 1 or -1; -1 is a mirror image, which would turn every
      // triangle's winding round.
      if (turn.Determinant() > 0)
        axes = turn;
      else
        report.WarnOnce("the file's axes are left-handed; its coordinates are read as they are");
    }
  }
  double unit = 0;
  // A unit from a micrometre to a kilometre (in centimetres); any other is no unit.
  if (MetaNumber(scene, "UnitScaleFactor", unit) && unit >= 1e-4 && unit <= 1e5 && unit != 100) {
    // The factor is in centimetres, so 2.54 scales by 0.0254. A factor of 100 is already metres
    // and is skipped above, which leaves the axes an exact identity when nothing else is stated.
    aiMatrix4x4 scale;
    aiMatrix4x4::Scaling(aiVector3D(static_cast<float>(unit / 100)), scale);
    axes = scale * axes;
  }
  return axes;
}

// Sets the node's rest transform: translation, rotation and scale where the
// matrix is made of them (or the node is animated), else the matrix.
void SetTransform(TNode& node, const aiMatrix4x4& local, bool animated) {
  aiVector3D scaling, position;
  aiQuaternion rotation;
  local.Decompose(scaling, rotation, position);
  // Putting the parts together again shows whether anything was lost: shear has no place in
  // translation, rotation and scale, so a sheared matrix comes back different.
  const aiMatrix4x4 again(scaling, rotation, position);
  // Starting at 1 keeps the tolerance from falling below 1e-5 for small matrices; with a
  // translation of 2000 it grows to 0.02, in step with float rounding.
  float largest = 1, difference = 0;
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c) {
      largest = std::max(largest, std::fabs(local[r][c]));
      difference = std::max(difference, std::fabs(local[r][c] - again[r][c]));
    }
  // One infinite or NaN part makes the whole sum non-finite, so one test covers all ten. It is
  // needed because std::max keeps its first argument when the second is NaN, so a NaN would not
  // show in the difference.
  const bool finite = std::isfinite(scaling.x + scaling.y + scaling.z + position.x + position.y + position.z +
                                    rotation.x + rotation.y + rotation.z + rotation.w);
  // An animated node takes the split form even if shear is lost, because channels replace
  // translation, rotation or scale one by one and glTF allows no matrix on an animated node.
  if (finite && (animated || difference <= 1e-5f * largest)) {
    node.Translation = {position.x, position.y, position.z};
    node.Rotation = {rotation.x, rotation.y, rotation.z, rotation.w};
    node.Scale = {scaling.x, scaling.y, scaling.z};
  } else {
    node.HasMatrix = true;
    node.Matrix = Ours(local);
  }
}

// `name` (a safe relative name) as it is below `folder`, or, when there is
// no such file, the name of one in the same folder that differs from it
// only in letter case.
std::string BesideInAnyCase(const std::filesystem::path& folder, const std::string& name) {
  // The error_code overloads keep an unreadable or absent folder from throwing; the scan then ends
  // at once and the name comes back unchanged.
  std::error_code error;
  const std::filesystem::path path = folder.empty() ? std::filesystem::path(name) : folder / name;
  if (std::filesystem::exists(path, error)) return name;
  const std::filesystem::path where = path.parent_path().empty() ? "." : path.parent_path();
  // Just the last part is matched without regard to case; folders within the name must exist as
  // written. With "tex/TEST.PNG" asked for and tex/test.png on disk, the result is "tex/test.png".
  const std::string wanted = AsciiLower(path.filename().string());
  std::filesystem::directory_iterator entries(where, error);
  // The cap of 10000 entries bounds the time spent in a huge folder. Directory order is
  // unspecified, so where several names differ only in case, whichever is met first is taken.
  for (std::size_t seen = 0; !error && entries != std::filesystem::directory_iterator() && seen < 10000;
       entries.increment(error), ++seen)
    if (AsciiLower(entries->path().filename().string()) == wanted)
      return (std::filesystem::path(name).parent_path() / entries->path().filename()).string();
  return name;
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Builds one document and is then spent, since Make moves Doc out. It holds the scene, the folder
// and the report by reference, so they must outlive it. Its caches point into Doc and into its own
// deques and map, containers whose elements stay put as more are added.
class TMaker {
 public:
  TMaker(const aiScene& scene, const std::filesystem::path& folder, TModelReadReport& report)
      : Scene(scene), Folder(folder), Report(report), Doc(TDocument::Make()) {}

  // The scene must have a root node, which is dereferenced without a test. The steps depend on
  // each other: counting before sizing, sizing before pointers are taken, and nodes before
  // anything that looks them up by name.
  std::unique_ptr<const TDocument> Make() {
    SayPassedOver();
    CountNodes(*Scene.mRootNode);
    const aiMatrix4x4 axes = StatedAxes(Scene, Report);
    std::unordered_set<std::string> animatedNames;
    for (unsigned a = 0; a < Scene.mNumAnimations; ++a)
      for (unsigned c = 0; c < Scene.mAnimations[a]->mNumChannels; ++c)
        animatedNames.insert(Scene.mAnimations[a]->mChannels[c]->mNodeName.C_Str());
    const auto animated = [&animatedNames](const aiNode& node) { return animatedNames.count(node.mName.C_Str()) != 0; };
    // Channels on an animated root would replace its whole transform, and the axes and unit with
    // it. A parent node of its own keeps them out of the animation's reach.
    const bool axesNode = !axes.IsIdentity() && animated(*Scene.mRootNode);

    // Every list sized before pointers are taken into it.
    Doc->Nodes.resize(AiNodes.size() + SkinnedInstances + (axesNode ? 1 : 0));
    // The sizes are exact. Five tree nodes, two of which show boneless meshes, with three skinned
    // instances and an axes node give 9 nodes, 5 meshes and 3 skins.
    Doc->Meshes.resize(RigidNodes + SkinnedInstances);
    Doc->Skins.resize(SkinnedInstances);
    Doc->Materials.resize(Scene.mNumMaterials);
    for (std::size_t i = 0; i < Doc->Nodes.size(); ++i) Doc->Nodes[i].Index = i;
    for (std::size_t i = 0; i < Doc->Meshes.size(); ++i) Doc->Meshes[i].Index = i;
    for (std::size_t i = 0; i < Doc->Skins.size(); ++i) Doc->Skins[i].Index = i;

    // Nodes, parents first (AiNodes is in that order).
    std::size_t next = 0;
    TNode* axesParent = nullptr;
    if (axesNode) {
      axesParent = &Doc->Nodes[next++];
      axesParent->Name = "axes";
      axesParent->HasMatrix = true;
      axesParent->Matrix = Ours(axes);
    }
    // The axes node, where there is one, takes slot 0 and moves the tree up by one, so AiNodes[0]
    // is then Doc->Nodes[1].
    const std::size_t first = next;  // AiNodes[i] is node first + i
    for (std::size_t i = 0; i < AiNodes.size(); ++i) {
      const aiNode* source = AiNodes[i];
      TNode& node = Doc->Nodes[next++];
      node.Name = source->mName.length > 0 ? source->mName.C_Str() : "node " + std::to_string(node.Index);
      // try_emplace keeps the first node of a repeated name. The key is the name in the scene, not
      // the made-up "node N", so no bone or channel can reach a node by a name invented here.
      NodeByName.try_emplace(source->mName.C_Str(), &node);
      const bool root = AiParents[i] == kNoParent;
      const TNode* parent = root ? axesParent : &Doc->Nodes[first + AiParents[i]];
      // The parent is already linked, because AiParents[i] is always less than i; its depth can
      // therefore be read.
      Link(node, parent);
      // Assimp's matrices act on column vectors, so the left factor acts last: the root's own
      // transform first, then the axes and unit.
      SetTransform(node, root && !axesNode ? axes * source->mTransformation : source->mTransformation,
                   animated(*source));
    }
    Doc->SceneRoots.push_back(&Doc->Nodes[0]);

    // Materials, then meshes on their nodes.
    for (unsigned m = 0; m < Scene.mNumMaterials; ++m) MakeMaterial(m);
    // These run through the lists sized earlier. The tests below for mesh range and bones must
    // stay the same as those in CountNodes, or the counters would run past the ends.
    std::size_t nextMesh = 0, nextSkin = 0;
    for (std::size_t i = 0; i < AiNodes.size(); ++i) {
      const aiNode* source = AiNodes[i];
      TNode& node = Doc->Nodes[first + i];
      gltf::TMesh* rigid = nullptr;
      for (unsigned k = 0; k < source->mNumMeshes; ++k) {
        const unsigned index = source->mMeshes[k];
        if (index >= Scene.mNumMeshes) continue;  // Assimp's validation refuses these
        const aiMesh& mesh = *Scene.mMeshes[index];
        if (mesh.mNumBones == 0) {
          // The first boneless mesh opens the node's one rigid mesh and the others join it as
          // primitives. A node with boneless A and B and boned C gets one mesh of two primitives,
          // and a child node for C.
          if (rigid == nullptr) {
            rigid = &Doc->Meshes[nextMesh++];
            node.Mesh = rigid;
          }
          rigid->Primitives.push_back(Primitive(index, nullptr));
          continue;
        }
        // next still stands just past the tree's nodes, so the skin nodes fill the rest of the
        // list.
        TNode& holder = Doc->Nodes[next++];
        holder.Name = (mesh.mName.length > 0 ? std::string(mesh.mName.C_Str()) : "mesh " + std::to_string(index)) +
                      " (skin)";
        Link(holder, &node);
        gltf::TSkin& skin = Doc->Skins[nextSkin++];
        skin.Name = holder.Name;
        gltf::TMesh& skinned = Doc->Meshes[nextMesh++];
        holder.Mesh = &skinned;
        holder.Skin = &skin;
        skinned.Primitives.push_back(Primitive(index, &SkinOf(mesh, node, skin)));
      }
    }
    Doc->Order.clear();
    for (const TNode& node : Doc->Nodes) Doc->Order.push_back(&node);
    // Skin nodes lie at the end of the list whatever their depth, so list order is not depth
    // order. Sorting by depth puts every parent before its children, and the stable sort keeps
    // list order within a depth.
    std::stable_sort(Doc->Order.begin(), Doc->Order.end(),
                     [](const TNode* a, const TNode* b) { return a->Depth < b->Depth; });
    MakeAnimations();
    Finish();
    // Doc is a member, so it has to be moved explicitly; the maker is left without a document.
    return std::move(Doc);
  }

 private:
  // ---- Nodes

  void CountNodes(const aiNode& root) {
    // Parents first, iteratively (the depth was bounded when the scene was read).
    std::vector<std::pair<const aiNode*, std::size_t>> stack{{&root, kNoParent}};
    while (!stack.empty()) {
      // The pair is copied, not referenced, because pop_back destroys the entry it came from.
      const auto [node, parent] = stack.back();
      stack.pop_back();
      AiNodes.push_back(node);
      AiParents.push_back(parent);
      bool rigid = false;
      for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        if (node->mMeshes[i] >= Scene.mNumMeshes) continue;
        if (Scene.mMeshes[node->mMeshes[i]]->mNumBones > 0)
          ++SkinnedInstances;
        else
          rigid = true;
      }
      // A node counts once here however many boneless meshes it shows, while each mesh with bones
      // counts for itself.
      RigidNodes += rigid ? 1 : 0;
      // Children go on the stack last to first, so they come off in file order, and each child's
      // whole subtree comes before its next sibling. The stored parent index is that of the node
      // just added.
      for (unsigned c = node->mNumChildren; c-- > 0;)
        if (node->mChildren[c] != nullptr) stack.emplace_back(node->mChildren[c], AiNodes.size() - 1);
    }
  }

  // The parent must have been linked before, since its depth is read here. The const_cast is sound
  // because the nodes are non-const elements of Doc->Nodes.
  static void Link(TNode& node, const TNode* parent) {
    node.Parent = parent;
    node.Depth = parent == nullptr ? 0 : parent->Depth + 1;
    if (parent != nullptr) const_cast<TNode*>(parent)->Children.push_back(&node);
  }

  // ---- Meshes

  struct TMeshAccessors {
    // A null pointer means the mesh has no such attribute; positions and indices are set for every
    // mesh.
    const gltf::TAccessor *Positions = nullptr, *Normals = nullptr, *TexCoords = nullptr, *Colours = nullptr,
                          *Indices = nullptr;
  };

  // Gives for example "mesh 3 (Body)", or plain "mesh 3" without a name, for accessor labels and
  // the face error.
  std::string MeshLabel(unsigned index) const {
    const aiMesh& mesh = *Scene.mMeshes[index];
    return "mesh " + std::to_string(index) + (mesh.mName.length > 0 ? " (" + std::string(mesh.mName.C_Str()) + ")" : "");
  }

  // A mesh's vertex accessors, made once however many nodes show it.
  const TMeshAccessors& AccessorsOf(unsigned index) {
    const auto known = Accessors.find(index);
    if (known != Accessors.end()) return known->second;
    const aiMesh& mesh = *Scene.mMeshes[index];
    const std::string what = MeshLabel(index);
    TMeshAccessors made;
    const std::size_t n = mesh.mNumVertices;
    // The span covers n elements of the scene's own memory, with nothing copied; this is why the
    // scene must outlive the document.
    const auto inPlace = [n](const void* data, std::size_t element) {
      return std::span(static_cast<const std::uint8_t*>(data), n * element);
    };
    made.Positions = &Doc->AddAccessor(inPlace(mesh.mVertices, sizeof(aiVector3D)), gltf::ctFloat, 3, n,
                                       sizeof(aiVector3D), what + " positions");
    // One normal that is not finite drops the whole set, as an accessor holds a value for every
    // vertex.
    if (mesh.mNormals != nullptr &&
        std::all_of(mesh.mNormals, mesh.mNormals + n, [](const aiVector3D& v) { return std::isfinite(v.x + v.y + v.z); }))
      made.Normals = &Doc->AddAccessor(inPlace(mesh.mNormals, sizeof(aiVector3D)), gltf::ctFloat, 3, n,
                                       sizeof(aiVector3D), what + " normals");
    // Assimp stores three floats for each coordinate. Two components with the stride of the full
    // vector read u and v and step over the third.
    if (mesh.mTextureCoords[0] != nullptr)
      made.TexCoords = &Doc->AddAccessor(inPlace(mesh.mTextureCoords[0], sizeof(aiVector3D)), gltf::ctFloat, 2, n,
                                         sizeof(aiVector3D), what + " texture coordinates");
    if (mesh.mColors[0] != nullptr) {
      // Colours need converting, so unlike the other vertex data they get a buffer of their own,
      // which is moved into the document.
      std::vector<float> colours(4 * n);
      for (std::size_t v = 0; v < n; ++v) {
        const aiColor4D& c = mesh.mColors[0][v];
        const TVector4f linear = SrgbToLinear(TVector4f{c.r, c.g, c.b, c.a});
        // This reads the four components as consecutive floats, so TVector4f must keep them side
        // by side.
        std::copy_n(&linear.x, 4, &colours[4 * v]);
      }
      made.Colours = &Doc->AddFloats(std::move(colours), 4, what + " colours");
    }
    std::vector<std::uint32_t> indices;
    // Widening the face count first keeps the product from wrapping at 32 bits.
    indices.reserve(3 * std::size_t{mesh.mNumFaces});
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;  // points and lines were sorted out; a polygon left is passed over
      for (unsigned k = 0; k < 3; ++k) {
        // Indices count from 0, so vertex 8 of 8 is already out of range. The exception ends the
        // whole conversion, not just this mesh.
        if (face.mIndices[k] >= n)
          throw Exception(what + ": face " + std::to_string(f) + " names vertex " + std::to_string(face.mIndices[k]) +
                          " of " + std::to_string(n));
        indices.push_back(face.mIndices[k]);
      }
    }
    made.Indices = &Doc->AddUnsigned(std::move(indices), 1, what + " indices");
    // std::map does not move its entries, so the returned reference stays good while other meshes
    // are added.
    return Accessors.emplace(index, made).first->second;
  }

  // The index must be in range, as Make has checked. skin is null for a rigid mesh; otherwise it
  // holds the joints accessor, then the weights accessor. Optional attributes the mesh lacks are
  // left out.
  gltf::TPrimitive Primitive(unsigned index, const std::array<const gltf::TAccessor*, 2>* skin) {
    const aiMesh& mesh = *Scene.mMeshes[index];
    const TMeshAccessors& accessors = AccessorsOf(index);
    gltf::TPrimitive primitive;
    primitive.Attributes.push_back({"POSITION", accessors.Positions});
    if (accessors.Normals != nullptr) primitive.Attributes.push_back({"NORMAL", accessors.Normals});
    if (accessors.TexCoords != nullptr) primitive.Attributes.push_back({"TEXCOORD_0", accessors.TexCoords});
    if (accessors.Colours != nullptr) primitive.Attributes.push_back({"COLOR_0", accessors.Colours});
    if (skin != nullptr) {
      primitive.Attributes.push_back({"JOINTS_0", (*skin)[0]});
      primitive.Attributes.push_back({"WEIGHTS_0", (*skin)[1]});
    }
    primitive.Indices = accessors.Indices;
    // A material index out of range gives a primitive without a material. The pointer stays good
    // because Materials got its final size before any mesh was made.
    primitive.Material = mesh.mMaterialIndex < Doc->Materials.size() ? &Doc->Materials[mesh.mMaterialIndex] : nullptr;
    primitive.Targets = mesh.mNumAnimMeshes;
    return primitive;
  }

  // The skin of a mesh with bones on `node`: its joints (the nodes its bones
  // name, then the mesh's node where a vertex has no bone), their inverse
  // bind matrices, and each vertex's four strongest influences.
  const std::array<const gltf::TAccessor*, 2>& SkinOf(const aiMesh& mesh, const TNode& node, gltf::TSkin& skin) {
    const std::size_t n = mesh.mNumVertices;
    // Each vertex v owns the four slots from 4 * v on, in joints and weights alike. The joint
    // numbers are positions in skin.Joints, not node indices.
    std::vector<std::uint32_t> joints(4 * n, 0);
    std::vector<float> weights(4 * n, 0.0f);
    // Values 0 to 4 count the filled slots; 5 marks a vertex already counted as having more than
    // four.
    std::vector<std::uint8_t> used(n, 0);
    std::vector<float> inverse;
    std::size_t beyondFour = 0;
    std::unordered_map<const TNode*, std::uint32_t> jointOf;
    // Gives a node's joint number, adding the node on first use. Joints and inverse grow together,
    // so joint j has the 16 floats from 16 * j on. Two bones naming the same node share one joint,
    // with the first bone's offset matrix.
    const auto joint = [&](const TNode* target, const aiMatrix4x4& offset) {
      const auto [at, added] = jointOf.try_emplace(target, static_cast<std::uint32_t>(skin.Joints.size()));
      if (added) {
        skin.Joints.push_back(target);
        const TMatrix bind = Ours(offset);
        inverse.insert(inverse.end(), &bind.m[0][0], &bind.m[0][0] + 16);
      }
      return at->second;
    };
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
      const aiBone& bone = *mesh.mBones[b];
      const TNode* named = Named(bone.mName, UnknownBones);
      if (named == nullptr) continue;
      const std::uint32_t j = joint(named, bone.mOffsetMatrix);
      for (unsigned w = 0; w < bone.mNumWeights; ++w) {
        const aiVertexWeight& weight = bone.mWeights[w];
        // The negated comparison refuses NaN along with zero and negative weights; infinity needs
        // the separate test.
        if (weight.mVertexId >= n || !(weight.mWeight > 0) || !std::isfinite(weight.mWeight)) continue;
        const std::size_t v = weight.mVertexId;
        float* row = &weights[4 * v];
        std::size_t slot = used[v];
        if (slot < 4) {
          ++used[v];
        } else {
          if (used[v] == 4) ++beyondFour, used[v] = 5;  // counted once a vertex
          // With four slots full, the weakest gives way to a stronger weight. Given 0.4, 0.3, 0.2
          // and 0.05, a fifth of 0.1 takes the place of 0.05; a sixth of 0.08 is then dropped, as
          // the weakest is now 0.1.
          slot = static_cast<std::size_t>(std::min_element(row, row + 4) - row);
          if (row[slot] >= weight.mWeight) continue;
        }
        row[slot] = weight.mWeight;
        joints[4 * v + slot] = j;
      }
    }
    for (std::size_t v = 0; v < n; ++v)
      if (used[v] == 0) {
        // Runs after every bone, so a vertex whose bones were all unknown or weightless is caught
        // too. The identity suits the mesh's node when it is added here, since the vertices are
        // already in that node's space.
        joints[4 * v] = joint(&node, aiMatrix4x4());
        weights[4 * v] = 1;
      }
    // The member counts meshes and the local counts vertices: the first mesh over the limit is
    // reported, and later ones merely raise the member.
    if (beyondFour > 0 && BeyondFour++ == 0)
      Report.WarnOnce(std::string("mesh \"") + mesh.mName.C_Str() + "\": " +
                      Plural(beyondFour, "vertex has", "vertices have") +
                      " more than 4 bone influences; the four strongest are kept");
    skin.InverseBindMatrices = &Doc->AddFloats(std::move(inverse), 16, skin.Name + " inverse bind matrices");
    // A deque leaves its elements in place when it grows at the end, so the returned reference
    // survives later skins.
    return Skins.emplace_back(std::array<const gltf::TAccessor*, 2>{
        &Doc->AddUnsigned(std::move(joints), 4, skin.Name + " joints"),
        &Doc->AddFloats(std::move(weights), 4, skin.Name + " weights")});
  }

  // ---- Materials

  void MakeMaterial(unsigned index) {
    const aiMaterial& source = *Scene.mMaterials[index];
    gltf::TMaterial& material = Doc->Materials[index];
    material.Index = index;
    aiString name;
    if (source.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) material.Name = name.C_Str();
    aiColor4D colour(1, 1, 1, 1);
    // Where neither colour is given, the white set above remains.
    if (source.Get(AI_MATKEY_BASE_COLOR, colour) != AI_SUCCESS) source.Get(AI_MATKEY_COLOR_DIFFUSE, colour);
    float opacity = 1;
    // The range test is written so that NaN fails it as well; an opacity outside 0 to 1 counts as
    // opaque.
    if (source.Get(AI_MATKEY_OPACITY, opacity) != AI_SUCCESS || !(opacity >= 0 && opacity <= 1)) opacity = 1;
    int twoSided = 0;
    if (source.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS) material.DoubleSided = twoSided != 0;
    aiString picture;
    // The second lookup runs only if the first fails, so a base colour picture wins over a diffuse
    // one.
    const bool pictured = source.GetTexture(aiTextureType_BASE_COLOR, 0, &picture) == AI_SUCCESS ||
                          source.GetTexture(aiTextureType_DIFFUSE, 0, &picture) == AI_SUCCESS;
    if (pictured) {
      // glTF multiplies the picture by the colour factor, so any other colour would tint it.
      // Opacity is kept apart and still applies.
      colour = aiColor4D(1, 1, 1, 1);
      gltf::TTextureRef reference;
      reference.Image = ImageFor(picture.C_Str());
      reference.Texture = reference.Image->Index;
      material.BaseColorTexture = reference;
    }
    const TVector4f linear = SrgbToLinear(TVector4f{colour.r, colour.g, colour.b, 1});
    // Alpha is the opacity as given, not converted, and the alpha of the colour itself is not
    // used. A grey of 0.5 with opacity 0.25 gives about 0.214 in each channel, alpha 0.25 and
    // blending.
    material.BaseColorFactor = {linear.x, linear.y, linear.z, opacity};
    if (opacity < 1) material.AlphaMode = gltf::TAlphaMode::Blend;
    static constexpr std::pair<aiTextureType, const char*> kOthers[] = {
        {aiTextureType_NORMALS, "normal picture"},       {aiTextureType_HEIGHT, "height picture"},
        {aiTextureType_SPECULAR, "specular picture"},    {aiTextureType_EMISSIVE, "emissive picture"},
        {aiTextureType_AMBIENT, "ambient picture"},      {aiTextureType_SHININESS, "shininess picture"},
        {aiTextureType_OPACITY, "opacity picture"},      {aiTextureType_DISPLACEMENT, "displacement picture"},
        {aiTextureType_LIGHTMAP, "light map"},           {aiTextureType_REFLECTION, "reflection picture"},
        {aiTextureType_METALNESS, "metalness picture"},  {aiTextureType_DIFFUSE_ROUGHNESS, "roughness picture"},
        {aiTextureType_AMBIENT_OCCLUSION, "occlusion picture"}, {aiTextureType_UNKNOWN, "a picture of unknown use"}};
    // Each kind is named once for a material, however many pictures of it there are.
    for (const auto& [type, label] : kOthers)
      if (source.GetTextureCount(type) > 0) material.PassedOver.emplace_back(label);
  }

  // The image a material's picture name leads to, made once per name.
  const gltf::TImage* ImageFor(const std::string& reference) {
    const auto known = ImageOf.find(reference);
    if (known != ImageOf.end()) return known->second;
    // Materials and ImageOf keep pointers to these images while more are added, which a deque
    // allows and a vector would not.
    gltf::TImage& image = Images.emplace_back();
    image.Index = Images.size() - 1;
    image.Name = reference;
    const aiTexture* embedded = Scene.GetEmbeddedTexture(reference.c_str());
    if (embedded != nullptr && embedded->pcData != nullptr) {
      // In Assimp a height of 0 means the data is a compressed picture file and mWidth is its
      // length in bytes; the span points straight into the scene.
      if (embedded->mHeight == 0) {
        image.Bytes = std::span(reinterpret_cast<const std::uint8_t*>(embedded->pcData), embedded->mWidth);
      } else {
        // Raw texels (b, g, r, a), rows top first.
        std::vector<std::uint8_t> rgba(std::size_t{embedded->mWidth} * embedded->mHeight * 4);
        for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
          const aiTexel& t = embedded->pcData[i];
          rgba[4 * i] = t.r, rgba[4 * i + 1] = t.g, rgba[4 * i + 2] = t.b, rgba[4 * i + 3] = t.a;
        }
        // The encoded bytes are handed to the document to hold, because image.Bytes is just a view
        // and this block's own buffers end with it.
        image.Bytes = Doc->Keep(EncodePng(static_cast<int>(embedded->mWidth), static_cast<int>(embedded->mHeight), rgba));
      }
      image.Name = "embedded picture " + reference;
    } else if (!reference.starts_with("*")) {
      std::string name = reference;
      std::replace(name.begin(), name.end(), '\\', '/');
      // "C:\art\wood.png" has become "C:/art/wood.png" and is cut to "wood.png". Where there is no
      // separator, find_last_of gives npos, and adding 1 wraps to 0, so the name stays whole.
      if (!gltf::IsSafeRelativeUri(name)) name = name.substr(name.find_last_of("/:") + 1);  // its last part
      // The cut name is tested again; if it still does not pass, the image keeps its name but gets
      // neither a file nor bytes.
      if (gltf::IsSafeRelativeUri(name)) image.File = BesideInAnyCase(Folder, name);
    }
    ImageOf.emplace(reference, &image);
    return &image;
  }

  // ---- Animations

  void MakeAnimations() {
    // Every animation keeps its place and number, even one that ends up without channels.
    Doc->Animations.resize(Scene.mNumAnimations);
    std::size_t dropped = 0;
    std::string firstDropped;
    for (unsigned a = 0; a < Scene.mNumAnimations; ++a) {
      const aiAnimation& source = *Scene.mAnimations[a];
      gltf::TAnimation& animation = Doc->Animations[a];
      animation.Index = a;
      animation.Name = source.mName.length > 0 ? source.mName.C_Str() : "animation " + std::to_string(a);
      // A rate of zero, below zero, NaN or infinity would make the division below useless, so the
      // default stands in for it.
      const double ticks = source.mTicksPerSecond > 0 && std::isfinite(source.mTicksPerSecond)
                               ? source.mTicksPerSecond
                               : kDefaultTicksPerSecond;
      // Channels point at samplers, and Samplers may move its elements while it grows. So the node
      // and path of each are noted here, and the channels are made once the list is complete;
      // planned[s] belongs to Samplers[s].
      struct TPlanned {
        const TNode* Node;
        gltf::TPath Path;
      };
      std::vector<TPlanned> planned;
      for (unsigned c = 0; c < source.mNumChannels; ++c) {
        const aiNodeAnim& channel = *source.mChannels[c];
        const TNode* named = Named(channel.mNodeName, UnnamedChannels);
        if (named == nullptr) continue;
        // Makes one sampler from one kind of key. The callback must append exactly width floats
        // per key, to keep times and values in step.
        const auto add = [&](gltf::TPath path, auto keys, unsigned count, int width, auto value) {
          std::vector<float> times, values;
          times.reserve(count);
          values.reserve(count * static_cast<std::size_t>(width));
          for (unsigned k = 0; k < count; ++k) {
            const double t = keys[k].mTime / ticks;
            // A time a float holds (a year at most), after the key before.
            if (!(std::fabs(t) <= 3.2e7) || (!times.empty() && !(t > times.back()))) {
              // The count runs over all animations, but the warning names the first one affected.
              // At 25 ticks a second, keys at ticks 0, 25, 25 and 50 give times 0, 1 and 2 with
              // one key dropped.
              if (dropped++ == 0) firstDropped = animation.Name;
              continue;
            }
            times.push_back(static_cast<float>(t));
            value(keys[k], values);
          }
          // With no keys left there is no sampler and no channel, so that part of the node stays
          // at its rest value.
          if (times.empty()) return;
          animation.Samplers.push_back({&Doc->AddFloats(std::move(times), 1, animation.Name + " times"),
                                        &Doc->AddFloats(std::move(values), width, animation.Name + " values"),
                                        gltf::TInterpolation::Linear});
          planned.push_back({named, path});
        };
        add(gltf::TPath::Translation, channel.mPositionKeys, channel.mNumPositionKeys, 3,
            [](const aiVectorKey& key, std::vector<float>& out) {
              out.insert(out.end(), {key.mValue.x, key.mValue.y, key.mValue.z});
            });
        add(gltf::TPath::Rotation, channel.mRotationKeys, channel.mNumRotationKeys, 4,
            [](const aiQuatKey& key, std::vector<float>& out) {
              // glTF wants x, y, z, w, whereas aiQuaternion stores w first, so the parts are named
              // one by one.
              out.insert(out.end(), {key.mValue.x, key.mValue.y, key.mValue.z, key.mValue.w});
            });
        add(gltf::TPath::Scale, channel.mScalingKeys, channel.mNumScalingKeys, 3,
            [](const aiVectorKey& key, std::vector<float>& out) {
              out.insert(out.end(), {key.mValue.x, key.mValue.y, key.mValue.z});
            });
      }
      // The samplers stay where they are from here on.
      for (std::size_t s = 0; s < planned.size(); ++s)
        animation.Channels.push_back({s, planned[s].Node, planned[s].Path, &animation.Samplers[s]});
      if (source.mNumMeshChannels > 0 || source.mNumMorphMeshChannels > 0)
        Report.WarnOnce("animation \"" + animation.Name + "\": mesh and morph animation is not read");
    }
    if (dropped > 0)
      Report.WarnOnce("animation \"" + firstDropped + "\": " + Plural(dropped, "key", "keys") +
                      " not later than the key before (or beyond a year) passed over");
    if (UnnamedChannels.Count > 0)
      Report.WarnOnce("animation channel for " + UnnamedChannels.Said() +
                      ": no node has that name; passed over");
  }

  // ---- What is passed over

  void SayPassedOver() {
    // One camera and two lights make a single warning that starts "1 camera and 2 lights".
    if (Scene.mNumCameras > 0 || Scene.mNumLights > 0) {
      std::string what;
      if (Scene.mNumCameras > 0) what = Plural(Scene.mNumCameras, "camera", "cameras");
      if (Scene.mNumLights > 0)
        what += (what.empty() ? "" : " and ") + Plural(Scene.mNumLights, "light", "lights");
      Report.WarnOnce(what + " passed over (the viewer has its own)");
    }
  }

  // The images into the document (made in a deque while materials pointed
  // at them), and the bones that named no node, said once.
  void Finish() {
    // Copying in order keeps each image at the position its Index states, which the loop below
    // relies on. The deque must still be alive there, as the old pointers are read before they are
    // replaced.
    Doc->Images.assign(Images.begin(), Images.end());
    // The materials' references point into Images, which Doc->Images copies:
    // point them at the document's own.
    for (gltf::TMaterial& material : Doc->Materials)
      if (material.BaseColorTexture && material.BaseColorTexture->Image != nullptr)
        material.BaseColorTexture->Image = &Doc->Images[material.BaseColorTexture->Image->Index];
    if (UnknownBones.Count > 0)
      Report.WarnOnce("bone " + UnknownBones.Said() +
                      ": no node has that name; its weights are passed over");
  }

  const aiScene& Scene;
  const std::filesystem::path& Folder;
  TModelReadReport& Report;
  std::unique_ptr<TDocument> Doc;
  // All bits set, a value no index into AiNodes can reach.
  static constexpr std::size_t kNoParent = ~std::size_t{0};
  std::vector<const aiNode*> AiNodes;  // parents first
  std::vector<std::size_t> AiParents;  // AiNodes' index of each one's parent, or kNoParent
  // These count showings, not distinct meshes: a mesh with bones shown by two nodes counts twice
  // and gets two skins.
  std::size_t SkinnedInstances = 0, RigidNodes = 0;
  std::unordered_map<std::string, const TNode*> NodeByName;  // the first node of a name
  std::map<unsigned, TMeshAccessors> Accessors;
  std::deque<std::array<const gltf::TAccessor*, 2>> Skins;
  std::deque<gltf::TImage> Images;
  std::map<std::string, const gltf::TImage*> ImageOf;
  // Names no node has: how many, the first, said once for all.
  struct TMissing {
    std::size_t Count = 0;
    std::string First;
    std::string Said() const {
      // Three misses beginning with Hip read "Hip" and 2 more. Count goes up at every failed
      // lookup, so the same name missed twice counts as two.
      return "\"" + First + "\"" + (Count > 1 ? " and " + std::to_string(Count - 1) + " more" : "");
    }
  };
  // The first node named `name`, or none (counted in `missing`).
  const TNode* Named(const aiString& name, TMissing& missing) {
    // Useful only after the node step of Make has filled the table. Bones and channels pass
    // separate counters, so each kind gets its own warning.
    const auto found = NodeByName.find(name.C_Str());
    if (found != NodeByName.end()) return found->second;
    if (missing.Count++ == 0) missing.First = name.C_Str();
    return nullptr;
  }
  TMissing UnknownBones, UnnamedChannels;
  std::size_t BeyondFour = 0;
};

}  // namespace

std::unique_ptr<const gltf::TDocument> AssimpDocument(const aiScene& scene, const std::filesystem::path& folder,
                                                      TModelReadReport& report) {
  // The maker is a temporary that lasts until Make returns, and the caller's references outlive
  // it.
  return TMaker(scene, folder, report).Make();
}

}  // namespace quillo
