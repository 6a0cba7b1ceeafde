// Figures read through Assimp: scenes made in memory for each reading rule,
// the fenced read on small files, and Debian's sample files.
#include <gtest/gtest.h>

#include "../support/fuzz_inputs.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/color_space.h"
#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "formats/assimp_import.h"
#include "formats/assimp_reader.h"
#include "formats/assimp_vector_file.h"
#include "formats/png_encoding.h"
#include "model/actor.h"
#include "model/material_library.h"
#include "model/model_files.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {
namespace {

// Exercises the Assimp-based figure reader at three depths: scenes, bytes and whole files. For
// scenes, small helpers assemble an aiScene whose parts end up owned by the unique_ptr that Scene
// returns, and Build turns it into an actor with no file parsed. For bytes, TAssimpScene or
// ReadAssimpModel gets text or binary made here or taken from the fuzz corpus. For files,
// ReadModelFile reads temporary or installed models. Outcomes are judged by the actor, its
// material library, the warnings in the report, or the message of the exception thrown.
const std::filesystem::path kSamples = "/usr/share/assimp/models";

// ---- Scenes made in memory

aiNode* Node(const char* name, std::vector<aiNode*> children = {}, std::vector<unsigned> meshes = {}) {
  // The node is made with new because aiNode's destructor deletes its children: whoever owns the
  // root owns the tree. A child must therefore be passed to one parent and no more, or it would be
  // deleted twice.
  auto* node = new aiNode(name);
  // Without children the count and pointer keep the zero and null that aiNode's constructor gave
  // them.
  if (!children.empty()) {
    node->mNumChildren = static_cast<unsigned>(children.size());
    node->mChildren = new aiNode*[children.size()];
    for (std::size_t i = 0; i < children.size(); ++i) {
      node->mChildren[i] = children[i];
      // The link back to the parent lets a reader work out a node's place in the scene by walking
      // up; Assimp's own importers set it too.
      children[i]->mParent = node;
    }
  }
  // These are indices into the scene's mesh array, not pointers, so a node can be made before its
  // meshes and two nodes can name the same mesh.
  if (!meshes.empty()) {
    node->mNumMeshes = static_cast<unsigned>(meshes.size());
    node->mMeshes = new unsigned[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), node->mMeshes);
  }
  return node;
}

// A mesh of the triangles (a, b, c) over `corners`.
aiMesh* Mesh(const std::vector<aiVector3D>& corners, const std::vector<std::array<unsigned, 3>>& triangles,
             unsigned material = 0) {
  // The arrays come from new[] because aiMesh and aiFace free them with delete[]. Corner indices
  // are copied unchecked, which lets a test make a face that names a vertex the mesh does not
  // have.
  auto* mesh = new aiMesh;
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mNumVertices = static_cast<unsigned>(corners.size());
  mesh->mVertices = new aiVector3D[corners.size()];
  std::copy(corners.begin(), corners.end(), mesh->mVertices);
  mesh->mNumFaces = static_cast<unsigned>(triangles.size());
  mesh->mFaces = new aiFace[triangles.size()];
  for (std::size_t f = 0; f < triangles.size(); ++f) {
    mesh->mFaces[f].mNumIndices = 3;
    mesh->mFaces[f].mIndices = new unsigned[3]{triangles[f][0], triangles[f][1], triangles[f][2]};
  }
  // An index into the scene's materials; the default 0 is valid because Scene adds a material when
  // it is given none.
  mesh->mMaterialIndex = material;
  return mesh;
}

// Vertex numbers in the weights go in unchecked, so a test can name vertices beyond the mesh. The
// default offset is the identity, as aiMatrix4x4's constructor makes it, so a bone in its rest
// place leaves the vertices where they are.
aiBone* Bone(const char* name, std::vector<aiVertexWeight> weights, const aiMatrix4x4& offset = {}) {
  auto* bone = new aiBone;
  bone->mName = name;
  bone->mNumWeights = static_cast<unsigned>(weights.size());
  bone->mWeights = new aiVertexWeight[weights.size()];
  std::copy(weights.begin(), weights.end(), bone->mWeights);
  bone->mOffsetMatrix = offset;
  return bone;
}

// The mesh owns the bones from here on and deletes them with itself. Call it once for a mesh: a
// second call would drop the first array without freeing it.
void SetBones(aiMesh& mesh, std::vector<aiBone*> bones) {
  mesh.mNumBones = static_cast<unsigned>(bones.size());
  mesh.mBones = new aiBone*[bones.size()];
  std::copy(bones.begin(), bones.end(), mesh.mBones);
}

// AddProperty copies the value it is given, so the local aiString may go out of scope. The same
// holds for the colours, numbers and file names the tests add later.
aiMaterial* Material(const char* name) {
  auto* material = new aiMaterial;
  const aiString text(name);
  material->AddProperty(&text, AI_MATKEY_NAME);
  return material;
}

// A scene of `root`, `meshes` and `materials` (one plain one when none).
std::unique_ptr<aiScene> Scene(aiNode* root, std::vector<aiMesh*> meshes, std::vector<aiMaterial*> materials = {}) {
  // aiScene's destructor deletes the node tree, the meshes, the materials and whatever textures,
  // animations, cameras and lights a test adds afterwards, so the returned pointer is the one
  // thing to keep alive.
  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = root;
  scene->mNumMeshes = static_cast<unsigned>(meshes.size());
  scene->mMeshes = new aiMesh*[meshes.size()];
  std::copy(meshes.begin(), meshes.end(), scene->mMeshes);
  // A mesh always carries a material index, so an empty list would leave index 0 pointing at
  // nothing.
  if (materials.empty()) materials.push_back(Material("plain"));
  scene->mNumMaterials = static_cast<unsigned>(materials.size());
  scene->mMaterials = new aiMaterial*[materials.size()];
  std::copy(materials.begin(), materials.end(), scene->mMaterials);
  return scene;
}

// Everything one reading fills. Library stands before Actor because members are destroyed in
// reverse order and the actor holds a pointer to the library. For the same reason a copy would
// still point at the first object's library.
struct TBuilt {
  TGLMaterialLibrary Library;
  TGLActor Actor;
  TModelReadReport Report;
  TBuilt() { Actor.SetMaterialLibrary(&Library); }
  // Gives the first mesh object alone, and needs at least one to have been built. The cast to a
  // reference throws std::bad_cast if the object is of another kind, which fails the test instead
  // of reading a wrong type.
  TSkeletonMeshObject& Mesh() { return dynamic_cast<TSkeletonMeshObject&>(*Actor.MeshObjects.Items(0)); }
  // Looks for a part of a line, so a test can check the telling words of a warning without
  // repeating all of it.
  bool Said(const std::string& part) const {
    return std::any_of(Report.Warnings.begin(), Report.Warnings.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }
  // Joins the warnings for failure messages, so a failed check shows what was said instead.
  std::string Warnings() const {
    std::string all;
    for (const std::string& line : Report.Warnings) all += line + "\n";
    return all;
  }
};

// Goes straight to the building step, past Assimp's importers and their checks, so a scene may
// hold what no importer would pass on. The folder is where pictures named by a material are looked
// for.
void Build(TBuilt& built, const aiScene& scene, const std::filesystem::path& folder = {}) {
  TModelReadOptions options;
  options.Folder = folder;
  BuildAssimpFigure(built.Actor, scene, "made", options, built.Report);
}

// The vertex at `position` (to 1e-4), or -1.
int VertexAt(const TSkeletonMeshObject& mesh, const TAffineVector& position) {
  // Searching by place spares the tests from knowing how the figure orders its vertices. Where
  // several vertices share a place the first is given, and a caller must deal with -1 before using
  // the result as an index.
  for (int v = 0; v < mesh.Vertices.Count(); ++v)
    if (std::sqrt(DistanceSquared(mesh.Vertices[v], position)) < 1e-4f) return v;
  return -1;
}

// A vertex keeps its four strongest influences (renormalised, said once; of
// equal ones, those met first); a vertex no bone moves hangs on its mesh's
// node; a weight naming a vertex the mesh lacks is passed over.
TEST(Assimp, AVertexKeepsItsFourStrongestInfluences) {
  // Vertex 0 gets five weights that sum to 1, vertex 1 a single one, vertex 2 none, and vertex 3
  // five equal ones of 0.2. Bone a also names vertices 4 and 1000, which a mesh of four vertices
  // does not have.
  aiMesh* mesh = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
  SetBones(*mesh, {Bone("a", {{0, 0.10f}, {1, 1.0f}, {3, 0.2f}, {4, 1.0f}, {1000, 1.0f}}),
                   Bone("b", {{0, 0.20f}, {3, 0.2f}}), Bone("c", {{0, 0.30f}, {3, 0.2f}}),
                   Bone("d", {{0, 0.15f}, {3, 0.2f}}), Bone("e", {{0, 0.25f}, {3, 0.2f}})});
  // Bones find their nodes by name, so each of the five needs a node. The mesh hangs on body,
  // which is no bone of the mesh and so shows where an unweighted vertex goes.
  auto scene = Scene(Node("root", {Node("a"), Node("b"), Node("c"), Node("d"), Node("e"), Node("body", {}, {0})}),
                     {mesh});
  TBuilt built;
  Build(built, *scene);
  // The two vertices are 0 and 3, told in one line with their count instead of a line for each.
  EXPECT_TRUE(built.Said("2 vertices have more than 4 bone influences; the four strongest are kept")) << built.Warnings();
  const TSkeletonMeshObject& m = built.Mesh();
  // Bone numbers are looked up by name because the figure hands them out itself. The result is
  // used without a null test, so the name must exist.
  const auto boneNamed = [&](const char* name) { return built.Actor.Skeleton.RootBoneList.SearchBoneByName(name)->BoneNumber; };
  ASSERT_EQ(m.InfluencesPerVertex(), 4);
  // Adds up the weights by bone number, so the order of the four slots does not matter. A position
  // that matches no vertex gives an empty map, which the size check below turns into a failure.
  const auto influencesAt = [&](const TAffineVector& position) {
    std::map<std::int32_t, float> got;
    const int v = VertexAt(m, position);
    if (v >= 0)
      for (int k = 0; k < 4; ++k)
        if (m.Influence(v, k).Weight > 0) got[m.Influence(v, k).BoneNumber] += m.Influence(v, k).Weight;  // not the empty slots
    return got;
  };
  struct Case {
    TAffineVector Position;  // ours: the file's +Y up is our +Z
    std::map<std::int32_t, float> Influences;
  };
  // In the last case a, b, c and d are kept and e, met last, is dropped: 0.2 over the remaining
  // sum 0.8 gives 0.25 each. In the first, 0.20 + 0.30 + 0.15 + 0.25 leaves 0.9 after a is
  // dropped.
  const Case cases[] = {
      // b, c, d, e: a's 0.10 is the weakest; weights over their sum 0.9.
      {{0, 0, 0}, {{boneNamed("b"), 0.20f / 0.9f}, {boneNamed("c"), 0.30f / 0.9f}, {boneNamed("d"), 0.15f / 0.9f},
                   {boneNamed("e"), 0.25f / 0.9f}}},
      {{1, 0, 0}, {{boneNamed("a"), 1}}},
      {{0, 0, 1}, {{boneNamed("body"), 1}}},  // no bone: its mesh's node
      {{1, 0, 1}, {{boneNamed("a"), 0.25f}, {boneNamed("b"), 0.25f}, {boneNamed("c"), 0.25f}, {boneNamed("d"), 0.25f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Position.x) + " " + std::to_string(c.Position.z));
    const std::map<std::int32_t, float> got = influencesAt(c.Position);
    // The sizes are compared first so that an extra bone is caught; the loop after it looks up the
    // expected bones and would not notice one.
    ASSERT_EQ(got.size(), c.Influences.size());
    for (const auto& [bone, weight] : c.Influences) EXPECT_NEAR(got.at(bone), weight, 1e-5f) << bone;
  }
}

// A bone naming no node moves nothing and is said; the others still skin.
TEST(Assimp, ABoneNamingNoNodeIsSaid) {
  aiMesh* mesh = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  // Vertex 0 is claimed by both bones with weight 1. If ghost still took a share, arm's part after
  // renormalising would fall below 1, which the last check would show.
  SetBones(*mesh, {Bone("arm", {{0, 1}, {1, 1}, {2, 1}}), Bone("ghost", {{0, 1}})});
  auto scene = Scene(Node("root", {Node("arm"), Node("body", {}, {0})}), {mesh});
  TBuilt built;
  Build(built, *scene);
  EXPECT_TRUE(built.Said("bone \"ghost\": no node has that name; its weights are passed over")) << built.Warnings();
  EXPECT_EQ(built.Mesh().Influence(0, 0).Weight, 1);
}

// The axes and unit an FBX file states stand the figure up in metres.
TEST(Assimp, StatedAxesAndUnitStandTheFigure) {
  struct Case {
    const char* What;
    std::vector<std::pair<const char*, double>> Meta;
    TAffineVector Up;  // where the file's vertex (0, 0, 100) ends up, ours (+Z up)
    const char* Said;
  };
  // Read as +Y up, a file's (x, y, z) becomes our (x, -z, y), so (0, 0, 100) goes to (0, -100, 0).
  // With Z up and -Y front the axes already agree with ours. The unit is in centimetres: a factor
  // of 100 is a metre and keeps 100, while a factor of 1 makes it 100 x 0.01 = 1.
  const Case cases[] = {
      {"no axes stated: +Y up as it stands", {}, {0, -100, 0}, nullptr},
      {"Z up, -Y front, in metres",
       {{"UpAxis", 2}, {"UpAxisSign", 1}, {"FrontAxis", 1}, {"FrontAxisSign", -1}, {"CoordAxis", 0}, {"CoordAxisSign", 1},
        {"UnitScaleFactor", 100}},
       {0, 0, 100}, nullptr},
      {"Z up in centimetres",
       {{"UpAxis", 2}, {"UpAxisSign", 1}, {"FrontAxis", 1}, {"FrontAxisSign", -1}, {"CoordAxis", 0}, {"CoordAxisSign", 1},
        {"UnitScaleFactor", 1}},
       {0, 0, 1}, nullptr},
      {"axes that are no axes, a unit out of reach: as it stands",
       {{"UpAxis", std::nan("")}, {"UpAxisSign", 1}, {"FrontAxis", 1e300}, {"FrontAxisSign", -1}, {"CoordAxis", 0.5},
        {"CoordAxisSign", 1}, {"UnitScaleFactor", 1e300}},
       {0, -100, 0}, nullptr},
      {"left-handed: read as it stands",
       {{"UpAxis", 2}, {"UpAxisSign", 1}, {"FrontAxis", 1}, {"FrontAxisSign", 1}, {"CoordAxis", 0}, {"CoordAxisSign", 1}},
       {0, -100, 0}, "left-handed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto scene = Scene(Node("root", {Node("part", {}, {0})}), {Mesh({{0, 0, 100}, {1, 0, 100}, {0, 1, 100}}, {{0, 1, 2}})});
    // With nothing stated the scene's metadata pointer stays null, so the first case also covers a
    // scene that carries no metadata at all.
    if (!c.Meta.empty()) {
      scene->mMetaData = aiMetadata::Alloc(static_cast<unsigned>(c.Meta.size()));
      // Whole axis numbers are stored as 32-bit integers, and the unit and odd values as doubles.
      // NaN differs from its own floor, 0.5 from 0, and 1e300 is beyond 1e9, so all three stay
      // doubles; converting NaN or 1e300 to an integer would be undefined behaviour.
      for (unsigned i = 0; i < c.Meta.size(); ++i)
        if (std::string(c.Meta[i].first) == "UnitScaleFactor" || c.Meta[i].second != std::floor(c.Meta[i].second) ||
            std::fabs(c.Meta[i].second) > 1e9)
          scene->mMetaData->Set(i, c.Meta[i].first, c.Meta[i].second);
        else
          scene->mMetaData->Set(i, c.Meta[i].first, static_cast<std::int32_t>(c.Meta[i].second));
    }
    TBuilt built;
    Build(built, *scene);
    EXPECT_GE(VertexAt(built.Mesh(), c.Up), 0) << built.Mesh().Vertices[0].x << " " << built.Mesh().Vertices[0].y
                                               << " " << built.Mesh().Vertices[0].z;
    // Checked both ways: the left-handed case has to say so, and the others must not.
    EXPECT_EQ(built.Said("left-handed"), c.Said != nullptr) << built.Warnings();
  }
}

// Colours are taken as shown (kept linear, as glTF's); opacity below 1
// blends; a picture shows as it is; other pictures are named.
TEST(Assimp, MaterialsAreShownAsTheFileHasThem) {
  aiMaterial* grey = Material("grey");
  // Three different channels, so that swapped channels or a missing conversion from sRGB would
  // show in the checks.
  const aiColor4D half(0.5f, 0.25f, 1, 1);
  grey->AddProperty(&half, 1, AI_MATKEY_COLOR_DIFFUSE);
  const float opacity = 0.4f;
  grey->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
  const int twoSided = 1;
  grey->AddProperty(&twoSided, 1, AI_MATKEY_TWOSIDED);
  aiMaterial* pictured = Material("pictured");
  // The same colour as on grey, but this material also has a picture. The expected base colour of
  // 1 shows that the picture is not tinted by it; a product of the two would give less than 1 in x
  // and y.
  pictured->AddProperty(&half, 1, AI_MATKEY_COLOR_DIFFUSE);
  const aiString file("skin.png"), bumps("bumps.png");
  pictured->AddProperty(&file, AI_MATKEY_TEXTURE_DIFFUSE(0));
  pictured->AddProperty(&bumps, AI_MATKEY_TEXTURE_NORMALS(0));
  auto scene = Scene(Node("root", {Node("a", {}, {0}), Node("b", {}, {1})}),
                     {Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 0),
                      Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 1)},
                     {grey, pictured});
  // The process number in the name keeps test runs going on at the same time out of each other's
  // folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("quillo-assimp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::uint8_t red[] = {255, 0, 0, 255};
  const std::vector<std::uint8_t> png = EncodePng(1, 1, red);
  std::ofstream(folder / "skin.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  TBuilt built;
  Build(built, *scene, folder);
  // Removed before the checks, since a failing ASSERT returns from the test at once and would
  // leave the folder behind. The picture's pixels must by now be in the library, as the later
  // checks read them.
  std::filesystem::remove_all(folder);
  const TGLLibMaterial* g = built.Library.LibMaterialByName("grey");
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->Surface.LinearColor);
  // The file's colours count as sRGB and are kept linear, so 0.5 is stored as SrgbToLinear(0.5).
  // Blue is 1, which the conversion leaves at 1, and opacity goes into w unconverted.
  EXPECT_NEAR(g->Surface.BaseColor.x, SrgbToLinear(0.5f), 1e-6f);
  EXPECT_NEAR(g->Surface.BaseColor.y, SrgbToLinear(0.25f), 1e-6f);
  EXPECT_NEAR(g->Surface.BaseColor.z, 1, 1e-6f);
  EXPECT_NEAR(g->Surface.BaseColor.w, 0.4f, 1e-6f);
  EXPECT_EQ(g->Surface.AlphaMode, amBlend);
  EXPECT_TRUE(g->Surface.DoubleSided);
  const TGLLibMaterial* p = built.Library.LibMaterialByName("pictured");
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->Surface.BaseColor.x, 1);
  EXPECT_FLOAT_EQ(p->Surface.BaseColor.y, 1);
  EXPECT_EQ(p->Surface.AlphaMode, amOpaque);
  // Must hold before the pixels are indexed, hence an ASSERT that ends the test.
  ASSERT_FALSE(p->Texture.Image.Empty());
  EXPECT_EQ(p->Texture.Image.Pixels()[0], 255);
  EXPECT_EQ(p->Texture.Image.Pixels()[1], 0);
  EXPECT_TRUE(built.Said("normal picture passed over")) << built.Warnings();
}

// Embedded pictures, compressed or as raw texels, and files named as Windows
// writes them (a drive, backslashes, capitals) are found.
TEST(Assimp, PicturesEmbeddedOrBesideTheFile) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("quillo-pictures-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::uint8_t blue[] = {0, 0, 255, 255};
  const std::vector<std::uint8_t> png = EncodePng(1, 1, blue);
  // Written in small letters while the material asks for SKIN.PNG under a Windows path, so both
  // the folder part and the case have to be dealt with to find it.
  std::ofstream(folder / "skin.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // An asterisk and a number is Assimp's way to name a picture embedded in the scene, by its index
  // in mTextures.
  const char* references[] = {"*0", "*1", "C:\\Users\\maker\\Textures\\SKIN.PNG"};
  std::vector<aiMaterial*> materials;
  std::vector<aiMesh*> meshes;
  std::vector<aiNode*> nodes;
  // Material, mesh and node i go together, so each reference ends in a library material of its
  // own, m0 to m2.
  for (unsigned i = 0; i < 3; ++i) {
    aiMaterial* material = Material(("m" + std::to_string(i)).c_str());
    const aiString reference(references[i]);
    material->AddProperty(&reference, AI_MATKEY_TEXTURE_DIFFUSE(0));
    materials.push_back(material);
    meshes.push_back(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, i));
    nodes.push_back(Node(("n" + std::to_string(i)).c_str(), {}, {i}));
  }
  auto scene = Scene(Node("root", nodes), meshes, materials);
  // The texture array is filled in after Scene returns; the materials hold the references as text,
  // so nothing needed it earlier.
  scene->mNumTextures = 2;
  scene->mTextures = new aiTexture*[2];
  // A compressed picture (green) and 2 x 1 raw texels (b, g, r, a: red, white).
  const std::uint8_t green[] = {0, 255, 0, 255};
  const std::vector<std::uint8_t> compressed = EncodePng(1, 1, green);
  scene->mTextures[0] = new aiTexture;
  scene->mTextures[0]->mWidth = static_cast<unsigned>(compressed.size());
  // In Assimp a height of 0 marks a compressed picture, and the width is then its length in bytes,
  // not in pixels.
  scene->mTextures[0]->mHeight = 0;
  scene->mTextures[0]->pcData = reinterpret_cast<aiTexel*>(new std::uint8_t[compressed.size()]);
  std::copy(compressed.begin(), compressed.end(), reinterpret_cast<std::uint8_t*>(scene->mTextures[0]->pcData));
  scene->mTextures[1] = new aiTexture;
  scene->mTextures[1]->mWidth = 2;
  scene->mTextures[1]->mHeight = 1;
  // aiTexel keeps blue first, so {0, 0, 255, 255} is red and has to come out as 255, 0, 0, 255
  // once the channels are put in RGBA order.
  scene->mTextures[1]->pcData = new aiTexel[2]{{0, 0, 255, 255}, {255, 255, 255, 255}};
  TBuilt built;
  Build(built, *scene, folder);
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(built.Report.SkippedPictures.empty());
  const std::vector<std::vector<std::uint8_t>> expected = {
      {0, 255, 0, 255}, {255, 0, 0, 255, 255, 255, 255, 255}, {0, 0, 255, 255}};
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(references[i]);
    const TGLLibMaterial* material = built.Library.LibMaterialByName("m" + std::to_string(i));
    ASSERT_NE(material, nullptr);
    // Compares the whole pixel list, so the size is checked with the colours: eight bytes for the
    // two raw texels, four for each of the others.
    EXPECT_EQ(material->Texture.Image.Pixels(), expected[i]);
  }
}

// Animations are in seconds (25 ticks a second where none is said); a key
// not after the one before and a channel naming no node are said.
TEST(Assimp, AnimationsAreSampledInSeconds) {
  auto scene = Scene(Node("root", {Node("arm", {}, {0})}), {Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
  scene->mNumAnimations = 1;
  scene->mAnimations = new aiAnimation*[1];
  aiAnimation* animation = scene->mAnimations[0] = new aiAnimation;
  animation->mName = "lift";
  // 0 stands for a rate the file does not state. The reader then takes 25, so the duration of 50
  // ticks is 2 seconds.
  animation->mTicksPerSecond = 0;
  animation->mDuration = 50;
  animation->mNumChannels = 2;
  animation->mChannels = new aiNodeAnim*[2];
  aiNodeAnim* lift = animation->mChannels[0] = new aiNodeAnim;
  lift->mNodeName = "arm";
  lift->mNumPositionKeys = 5;
  // Two of the five keys are to be dropped: the second at tick 25, which would lift the arm to 9,
  // and the one at 1e300, far beyond a year. What remains is 0, 1 and 2 up at 0, 1 and 2 seconds.
  lift->mPositionKeys = new aiVectorKey[5]{{0, {0, 0, 0}}, {25, {0, 1, 0}}, {25, {0, 9, 0}}, {50, {0, 2, 0}}, {1e300, {0, 5, 0}}};
  aiNodeAnim* lost = animation->mChannels[1] = new aiNodeAnim;
  lost->mNodeName = "nobody";
  lost->mNumPositionKeys = 1;
  lost->mPositionKeys = new aiVectorKey[1]{{0, {0, 0, 0}}};
  TBuilt built;
  Build(built, *scene);
  ASSERT_EQ(built.Actor.Animations.Count(), 1);
  const TActorAnimation& read = built.Actor.Animations.Items(0);
  EXPECT_EQ(read.Name, "lift");
  // Both ends are sampled, so 2 seconds at 10 frames a second take 20 steps and 21 frames.
  EXPECT_EQ(read.EndFrame() - read.StartFrame() + 1, 21);  // 2 s at 10 frames a second
  EXPECT_TRUE(built.Said("animation \"lift\": 2 keys not later than the key before (or beyond a year) passed over")) << built.Warnings();
  EXPECT_TRUE(built.Said("animation channel for \"nobody\": no node has that name")) << built.Warnings();
  // At 1 s the arm is 1 up (+Y in the file, +Z ours), at 2 s 2 up.
  const auto armAt = [&](int frame) {
    // Frames of the animation are indices into the skeleton's one frame list, hence the offset by
    // StartFrame. The frame has to be made active before ApplyPose, which then moves the mesh's
    // vertices.
    built.Actor.Skeleton.SetActiveFrame(*built.Actor.Skeleton.FrameList.Items(read.StartFrame() + frame));
    built.Actor.Skeleton.ApplyPose(true);
    // Once the arm is lifted no vertex is left at (1, 0, 0), so vertex 0 is read. The expected
    // heights of 1 and 2 rely on that being one of the two corners that lie at height 0 in the
    // rest pose.
    return built.Mesh().Vertices[VertexAt(built.Mesh(), {1, 0, 0}) >= 0 ? VertexAt(built.Mesh(), {1, 0, 0}) : 0];
  };
  // Frame 10 is 1 second in and frame 20 is 2 seconds in.
  EXPECT_NEAR(armAt(10).z, 1, 1e-4f);
  EXPECT_NEAR(armAt(20).z, 2, 1e-4f);
}

// Cameras, lights and morph targets are said once each.
TEST(Assimp, WhatIsPassedOverIsSaidOnce) {
  aiMesh* mesh = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  mesh->mNumAnimMeshes = 1;
  mesh->mAnimMeshes = new aiAnimMesh*[1]{new aiAnimMesh};
  // Two nodes use the one mesh, so a warning given at each use would appear twice.
  auto scene = Scene(Node("root", {Node("a", {}, {0}), Node("b", {}, {0})}), {mesh});
  scene->mNumCameras = 2;
  scene->mCameras = new aiCamera*[2]{new aiCamera, new aiCamera};
  scene->mNumLights = 1;
  scene->mLights = new aiLight*[1]{new aiLight};
  TBuilt built;
  Build(built, *scene);
  EXPECT_TRUE(built.Said("2 cameras and 1 light passed over")) << built.Warnings();
  EXPECT_TRUE(built.Said("morph targets are not read")) << built.Warnings();
  // One line for the cameras and lights together and one for the morph targets; an exact count
  // rules out repeats and other warnings.
  EXPECT_EQ(built.Report.Warnings.size(), 2u) << built.Warnings();
}

// A face naming a vertex its mesh lacks (which Assimp's own checks would
// have refused) is refused naming the mesh, by its name where it has one.
TEST(Assimp, AFaceBeyondItsVerticesIsRefusedNamingTheMesh) {
  for (const char* name : {"", "arm"}) {
    SCOPED_TRACE(name);
    // The mesh has vertices 0 to 2, so index 7 is the bad one. Built in memory, it meets the
    // figure builder's own check.
    aiMesh* mesh = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 7}});
    mesh->mName = name;
    auto scene = Scene(Node("root", {Node("part", {}, {0})}), {mesh});
    TBuilt built;
    try {
      Build(built, *scene);
      // Reached when Build returns without throwing, which would mean the face was accepted.
      ADD_FAILURE() << "built";
    } catch (const Exception& error) {
      // For the second name the text is "mesh 0 (arm): face 0 names vertex 7 of 3". Mesh, face and
      // vertex count from 0, while the 3 is the number of vertices.
      EXPECT_EQ(std::string(error.what()),
                std::string("mesh 0") + (*name != 0 ? " (arm)" : "") + ": face 0 names vertex 7 of 3");
    }
  }
}

// ---- The fenced read

// Files the model names are opened only beside it, by safe names.
TEST(AssimpImport, FilesAreOpenedOnlyBesideTheModel) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("quillo-beside-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "model");
  // The outside library really exists, so a colour that stays unread shows the path was turned
  // down, not that there was nothing to open.
  std::ofstream(folder / "outside.mtl") << "newmtl far\nKd 1 0 0\n";
  std::ofstream(folder / "model" / "inside.mtl") << "newmtl near\nKd 0 1 0\n";
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct Case {
    std::string Library;
    const char* Material;
    bool Found;  // its colour read from the library
  };
  // The two refused cases reach the same file in two ways, by climbing out with .. and by an
  // absolute path.
  const Case cases[] = {{"inside.mtl", "near", true},
                        {"../outside.mtl", "far", false},
                        {(folder / "outside.mtl").string(), "far", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Library);
    const std::filesystem::path file = folder / "model" / "figure.obj";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is read. Each round overwrites the one of the round before.
    std::ofstream(file) << "mtllib " << c.Library << "\n" << triangle << "usemtl " << c.Material << "\nf 1 2 3\n";
    TGLMaterialLibrary library;
    TGLActor actor;
    actor.SetMaterialLibrary(&library);
    ReadModelFile(actor, file.string(), TModelRead::Load);
    const TGLLibMaterial* material = library.LibMaterialByName(c.Material);
    // Even with its library unread the material has to be there under the name that usemtl gave;
    // the colour alone tells the cases apart.
    ASSERT_NE(material, nullptr);
    const TVector4f& colour = material->Surface.BaseColor;
    // Pure red and pure green are told by channels at 0 and 1, values that a conversion between
    // sRGB and linear leaves unchanged.
    const bool red = colour.x > 0.99f && colour.y < 0.01f && colour.z < 0.01f;
    const bool green = colour.x < 0.01f && colour.y > 0.99f && colour.z < 0.01f;
    EXPECT_EQ(red || green, c.Found) << colour.x << " " << colour.y << " " << colour.z;
  }
  std::filesystem::remove_all(folder);
}

// A file Assimp cannot read, an empty one, one beyond a limit: errors with
// the reason; Assimp's log never reaches the console.
TEST(AssimpImport, FailuresAndLimitsAreErrorsThatSayWhy) {
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  TAssimpLimits small;
  small.MaxVertices = 2;
  TAssimpLimits stopped;
  // A negative time is already used up when reading starts, so the stop does not depend on how
  // fast the machine is.
  stopped.MaxSeconds = -1;
  struct Case {
    std::string Bytes, Name;
    TAssimpLimits Limits;
    std::string Message;
  };
  // Each message is a part to be found, so the empty one accepts any outcome, even a successful
  // read, and leaves just the check on the console. The NUL case gives its length, 11, since a
  // plain literal would end at the NUL, which sits at offset 8 after "mtllib a". A negative OBJ
  // index counts back from the last vertex, so with three vertices -4 reaches one before the
  // first.
  const Case cases[] = {
      {"", "figure.obj", {}, "the file is empty"},
      {"v 0 0 0\nf 1 2 7\n", "figure.obj", {}, "OBJ: f 1 2 7: index 2 names none of the file's 1 vertices"},
      {"Kaydara FBX Binary  \0garbage", "figure.fbx", {}, "FBX"},
      {triangle, "figure.obj", small, "more vertices than are read (3, at most 2)"},
      // Assimp's OBJ reader reads texture coordinates and normals beyond the
      // file's, and loses its place at a NUL.
      {triangle + "vn 0 0 1\nf 1//1 2//1 3//2\n", "figure.obj", {}, "OBJ: f 1//1 2//1 3//2: index 2 names none of the file's 1 normals"},
      {triangle + "f 1/1 2/1 3/1\n", "figure.obj", {}, "index 1 names none of the file's 0 texture coordinates"},
      {triangle + "f 1 2 -4\n", "figure.obj", {}, "index -4 names none of the file's 3 vertices"},
      {std::string("mtllib a\0b\n", 11) + triangle, "figure.obj", {}, "OBJ: a NUL byte at offset 8"},
      // Assimp's PLY reader looks for the end of such a header forever; a
      // face without corners stops the process in its triangulation.
      {"ply\nformat ascii 1.0\ncomment not the end_header\nelement vertex 1\nproperty float x\n0\n", "figure.ply", {},
       "PLY: the header has no end_header line"},
      {"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n0\n",
       "figure.ply", {}, "mesh 0: face 0 has no corners"},
      // Read from memory, Assimp answered a missing library with the OBJ itself.
      {"mtllib gone.mtl\nmap_Kd\n" + triangle, "figure.obj", {}, ""},
      {"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nend_heade1r\n0\n1\n2\n", "figure.ply", {},
       "PLY: the header has no end_header line"},
      {triangle, "figure.obj", stopped, "reading stopped after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + ": " + c.Message);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    std::string message;
    try {
      // Construction does all the reading, so the object is not used further. If nothing is thrown
      // the message stays empty and every case with a text to find fails.
      TAssimpScene scene(c.Bytes, c.Name, {}, TAssimpRequest{0, true, c.Limits});
    } catch (const Exception& error) {
      message = error.what();
    }
    // Both captures are ended in every round, after a caught exception too: googletest allows one
    // capture of a stream at a time, so the next round could not begin its own.
    const std::string printed = ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
    EXPECT_NE(message.find(c.Message), std::string::npos) << "[" << message << "]";
    EXPECT_EQ(printed, "");
  }
}

// Counts a file states and the nesting it asks for, checked before Assimp
// reads it: its readers allocate for a stated count before reading an item
// (tens of gigabytes from a file of a few hundred bytes), and follow nesting
// by recursion (a stack overflow at 50,000 levels).
TEST(AssimpImport, StatedCountsAndNestingAreCheckedBeforeAssimpReads) {
  // Puts `levels` copies of `open` before `inner` and as many of `close` after it. With an empty
  // `close` it merely repeats a text, which is how the frames of numbers are made further down.
  const auto nested = [](const std::string& open, const std::string& close, int levels, const std::string& inner = "") {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += inner;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
  };
  // The root's brace is left open; each case adds what goes inside and closes it.
  const std::string bvhRoot = "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition "
                              "Zrotation Xrotation Yrotation\n";
  const std::string xHeader = "xof 0303txt 0032\n";
  std::string binaryPly = "ply\nformat binary_little_endian 1.0\nelement vertex 3000000\nproperty float x\n"
                          "property float y\nproperty float z\nend_header\n";
  // 36 bytes are three vertices of three 4-byte floats, hence "at most 3" in the message expected
  // for this file.
  binaryPly += std::string(36, '\0');
  // A 3DS file whose keyframer has a track stating 4e9 keys in 26 bytes.
  const auto chunk = [](std::uint16_t id, const std::string& inside) {
    // A chunk starts with a 2-byte id and a 4-byte length that counts these 6 bytes as well. The
    // numbers are copied as they lie in memory, so this relies on a little-endian machine, which
    // is the order 3DS files use.
    std::string c(6, '\0');
    const std::uint32_t length = static_cast<std::uint32_t>(6 + inside.size());
    std::memcpy(c.data(), &id, 2);
    std::memcpy(c.data() + 2, &length, 4);
    return c + inside;
  };
  // 10 bytes, the 4-byte count and 6 more make 20, and the chunk's header brings them to the 26 of
  // the comment above. The chunks wrapped around it are then 32, 38 and 44 bytes long.
  std::string track(10, '\0');
  const std::uint32_t keys = 4000000000u;
  track.append(reinterpret_cast<const char*>(&keys), 4);
  track.append(6, '\0');
  const std::string tracks3ds = chunk(0x4D4D, chunk(0xB000, chunk(0xB002, chunk(0xB020, track))));
  struct Case {
    std::string Bytes, Name, Message;
  };
  const Case cases[] = {
      {"ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n",
       "huge.ply", "PLY: 4,000,000,000 vertices stated; the file holds at most 1"},
      {binaryPly, "huge.ply", "PLY: 3,000,000 vertices stated; the file holds at most 3"},
      {tracks3ds, "keys.3ds", "3DS: 4,000,000,000 keys in a track stated; the file holds at most 1"},
      {"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nelement face 2000000\n"
       "property list uchar int vertex_indices\nend_header\n0\n1\n2\n3 0 1 2\n",
       "faces.ply", "PLY: 2,000,000 faces stated; the file holds at most 4"},
      {bvhRoot + "End Site\n{\nOFFSET 0 1 0\n}\n}\nMOTION\nFrames: 2000000000\nFrame Time: 0.033\n0 0 0 0 0 0\n",
       "frames.bvh", "BVH: 2,000,000,000 frames stated; the file holds at most 1"},
      {bvhRoot + nested("JOINT j\n{\nOFFSET 0 1 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n", "}\n", 2000) +
           "}\nMOTION\nFrames: 1\nFrame Time: 0.033\n0\n",
       "deep.bvh", "BVH: joints nested deeper than 1,064 levels (line 4,259)"},
      {"<?xml version=\"1.0\"?>\n<COLLADA><!-- <a><b><c> --><library_visual_scenes><visual_scene id=\"s\">" +
           nested("<node a=\"x>y\">", "</node>", 2000) + "</visual_scene></library_visual_scenes></COLLADA>",
       "deep.dae", "COLLADA: elements nested deeper than 1,064 levels (line 2)"},
      {xHeader + "Mesh m {\n 4000000000;\n 0.0;0.0;0.0;;\n 1;\n 3;0,0,0;;\n}\n", "vertices.x",
       "X: 4,000,000,000 vertices stated; the file holds at most"},
      {xHeader + "Mesh m {\n 3;\n 0;0;0;, 1;0;0;, 0;1;0;;\n 1;\n 4000000000;0,1,2;;\n}\n", "corners.x",
       "X: 4,000,000,000 face corners stated; the file holds at most"},
      {xHeader + "Frame f { AnimationKey { 0; 900000000; 0;4;1.0,0.0,0.0,0.0;;; } }\n", "keys.x",
       "X: 900,000,000 animation keys stated; the file holds at most"},
      {xHeader + "template Mesh { <3D82AB44-62DA-11cf-AB39-0020AF71E433> DWORD nVertices; }\n" +
           nested("Frame f {\n", "}\n", 2000),
       "deep.x", "X: objects nested deeper than 1,064 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + ": " + c.Message);
    std::string message;
    try {
      // The limits are left at their defaults, so the expected 1,064 levels are those of ordinary
      // reading.
      TAssimpScene scene(c.Bytes, c.Name, {}, TAssimpRequest{0, true, {}});
    } catch (const Exception& error) {
      message = error.what();
    }
    // A file that was read leaves the message empty, and so fails here as well.
    EXPECT_NE(message.find(c.Message), std::string::npos) << "[" << message << "]";
  }
  // What the checks let through: a count the file holds, nesting within the
  // limit, a template's declaration (no data).
  const Case fine[] = {
      {"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2",
       "fine.ply", ""},
      {bvhRoot + nested("JOINT j\n{\nOFFSET 0 1 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n", "}\n", 50) +
           "}\nMOTION\nFrames: 2\nFrame Time: 0.033\n" + nested("0 ", "", 156) + "\n" + nested("0 ", "", 156),
       "fine.bvh", ""},
      {xHeader + "template Mesh { <3D82AB44-62DA-11cf-AB39-0020AF71E433> DWORD nVertices; }\n"
                 "Mesh m {\n 3;\n 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n 1;\n 3;0,1,2;;\n}\n",
       "fine.x", ""},
  };
  for (const Case& c : fine) {
    SCOPED_TRACE(c.Name);
    const TAssimpScene scene(c.Bytes, c.Name, {}, TAssimpRequest{0, true, {}});
    // Meshes and animations are added together because a motion file need not bring a mesh. A
    // refusal would throw out of the loop and fail the test.
    EXPECT_GE(scene.Scene().mNumMeshes + scene.Scene().mNumAnimations, 1u);
  }
  // Nesting the checks let through is followed by Assimp on a stack of its
  // own, deep enough for it (10,000 COLLADA nodes overflow a thread's usual
  // 8 MiB stack under the sanitizers).
  TAssimpLimits deep;
  // Raised above the 10,000 nodes and the elements around them, so the nesting check lets the file
  // through to Assimp.
  deep.MaxDepth = 20000;
  const std::string nodes = "<?xml version=\"1.0\"?>\n<COLLADA><library_visual_scenes><visual_scene id=\"s\">" +
                            nested("<node>", "</node>", 10000) +
                            "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/>"
                            "</scene></COLLADA>";
  // Must outlive the walk below, since the nodes belong to it.
  const TAssimpScene scene(nodes, "deep.dae", {}, TAssimpRequest{0, true, deep});
  std::size_t depth = 0;
  // Each node holds one child, so following the first child goes through the whole chain; the
  // steps are counted without recursion.
  for (const aiNode* node = scene.Scene().mRootNode; node->mNumChildren > 0; node = node->mChildren[0]) ++depth;
  EXPECT_GE(depth, 10000u);
}

// A small BVH of three joints (Hips, Spine, Head) whose lengths are `unit`
// (1: metres, 100: centimetres), the hips at 1 and then 1.1 units up.
std::string UnitBvh(double unit) {
  // Each frame has 12 numbers, 6 for the hips and 3 for each of the other two joints. Lengths and
  // hip heights grow with the unit while the angles do not, so the files for 1 and 100 differ by a
  // factor of exactly 100.
  std::ostringstream text;
  text << "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
          "Yrotation\nJOINT Spine\n{\nOFFSET 0 "
       << 0.5 * unit << " 0\nCHANNELS 3 Zrotation Xrotation Yrotation\nJOINT Head\n{\nOFFSET 0 " << 0.4 * unit
       << " 0\nCHANNELS 3 Zrotation Xrotation Yrotation\nEnd Site\n{\nOFFSET 0 " << 0.2 * unit
       << " 0\n}\n}\n}\n}\nMOTION\nFrames: 2\nFrame Time: 0.1\n0 " << unit << " 0 0 0 0 0 0 0 0 0 0\n0 "
       << 1.1 * unit << " 0 0 10 0 0 0 0 0 0 0\n";
  return text.str();
}

// Files from the wild that Assimp alone refuses or misreads open: a binary
// STL padded after its last triangle, a B3D figure whose keys run one frame
// past its stated duration, a BVH clip in centimetres added to a figure in
// metres (scaled to it, said once; --clip-scale says otherwise).
TEST(AssimpImport, FilesFromTheWildOpen) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quillo-wild-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  {
    // A binary STL may begin with "solid", the word that opens a text STL, so the first word alone
    // must not decide how the file is read.
    std::string stl = "solid exported by a CAD program";
    // The binary header is 80 bytes long, and the triangle count has to start right after it.
    stl.resize(80, ' ');
    const std::uint32_t triangles = 2;
    stl.append(reinterpret_cast<const char*>(&triangles), 4);
    // Each row is a normal and three corners. The triangles share (1, 0, 0) and (0, 1, 0), so six
    // corners come to four distinct vertices.
    const float corners[2][12] = {{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0}};
    for (const auto& triangle : corners) {
      // `triangle` is a reference to the array, not a pointer, so sizeof gives all 48 bytes. The 2
      // bytes after it complete the 50-byte record.
      stl.append(reinterpret_cast<const char*>(triangle), sizeof triangle);
      stl.append(2, '\0');
    }
    // The header, the count and two records take 80 + 4 + 100 = 184 bytes, so the file no longer
    // has the length its count implies.
    stl.append(300, ' ');
    std::ofstream(folder / "padded.stl", std::ios::binary) << stl;
    TBuilt built;
    built.Report = ReadModelFile(built.Actor, (folder / "padded.stl").string(), TModelRead::Load);
    ASSERT_EQ(built.Actor.MeshObjects.Count(), 1);
    EXPECT_EQ(built.Actor.MeshObjects.Items(0)->Vertices.Count(), 4);  // two triangles sharing an edge
    ASSERT_EQ(built.Report.Warnings.size(), 1u);
    EXPECT_EQ(built.Report.Warnings[0], "STL: 300 bytes of padding after the last of its 2 triangles passed over");
  }
  {
    TBuilt built;
    TModelReadOptions options;
    options.TolerateMissingPictures = true;
    built.Report = ReadModelFile(built.Actor, QUILLO_TEST_DATA "/b3d/character.b3d", TModelRead::Load, options);
    ASSERT_EQ(built.Actor.Animations.Count(), 1);
    EXPECT_GT(built.Actor.Animations.Items(0).EndFrame() - built.Actor.Animations.Items(0).StartFrame(), 10);
    // Counted, not just looked for, because the message must come once however many keys run past
    // the end.
    const auto said = std::count_if(built.Report.Warnings.begin(), built.Report.Warnings.end(), [](const std::string& w) {
      return w.find("past its stated length") != std::string::npos;
    });
    EXPECT_EQ(said, 1);
  }
  std::ofstream(folder / "figure.bvh") << UnitBvh(1);
  std::ofstream(folder / "clip.bvh") << UnitBvh(100);
  struct Case {
    double ClipScale, HipsUp;
    const char* Said;
  };
  // A ClipScale of 0 leaves the factor to be measured: the hips at 100 times 0.01 come to 1. A
  // stated factor is taken as it is and not remarked on, so 1 keeps 100 and 0.02 gives 2.
  for (const Case& c : {Case{0, 1, "clip.bvh: its bones are about 100 times as long as the figure's (another unit); "
                                   "its moves are scaled by 0.01 (--clip-scale F to say otherwise)"},
                        Case{1, 100, nullptr}, Case{0.02, 2, nullptr}}) {
    SCOPED_TRACE(c.ClipScale);
    TBuilt built;
    TModelReadOptions options;
    options.ClipScale = c.ClipScale;
    built.Report = ReadModelFile(built.Actor, (folder / "figure.bvh").string(), TModelRead::Load, options);
    // Frames of an added clip go after those already there, so the count before adding is the
    // index of the clip's first frame.
    const int first = built.Actor.Skeleton.FrameList.Count();
    // The figure has to be loaded before the clip is added, as the clip is matched to its bones.
    // Append keeps the warnings of both readings for the checks below.
    built.Report.Append(ReadModelFile(built.Actor, (folder / "clip.bvh").string(), TModelRead::Add, options));
    ASSERT_GT(built.Actor.Skeleton.FrameList.Count(), first);
    const TSkeletonBone* hips = built.Actor.Skeleton.RootBoneList.SearchBoneByName("Hips");
    ASSERT_NE(hips, nullptr);
    // (Up is the figure's +Z: how far up, whatever the axis.)
    EXPECT_NEAR(Length3(built.Actor.Skeleton.FrameList.Items(first)->Translations[hips->BoneNumber]), c.HipsUp,
                1e-4 * c.HipsUp);
    // Compares whole lines. With no text expected it looks for an empty warning, and the loop
    // after it makes sure that scaling is not mentioned in other words.
    const bool said = std::find(built.Report.Warnings.begin(), built.Report.Warnings.end(),
                                c.Said != nullptr ? c.Said : "") != built.Report.Warnings.end();
    EXPECT_EQ(said, c.Said != nullptr);
    if (c.Said == nullptr) {
      for (const std::string& warning : built.Report.Warnings) EXPECT_EQ(warning.find("scaled"), std::string::npos);
    }
  }
  std::filesystem::remove_all(folder);
}

// ---- Debian's sample files

std::vector<std::filesystem::path> Samples() {
  std::vector<std::filesystem::path> files;
  const std::vector<std::string> extensions = {".fbx", ".dae", ".zae", ".obj", ".stl", ".ply",
                                               ".3ds", ".x", ".b3d", ".ms3d", ".bvh"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSamples)) {
    std::string extension = entry.path().extension().string();
    // Some samples have capital extensions, such as BCN_Epileptic.X. The characters pass as
    // unsigned because tolower is undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    // Files directly in a folder named invalid are taken whatever their extension, since they are
    // there to be refused.
    if (entry.is_regular_file() &&
        (std::find(extensions.begin(), extensions.end(), extension) != extensions.end() ||
         entry.path().parent_path().filename() == "invalid"))
      files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes runs go through the files in the same order.
  std::sort(files.begin(), files.end());
  return files;
}

// Every sample of the formats read (and every file of the invalid folder)
// opens with a mesh or is refused with a message; under the sanitizers this
// is where Assimp's crashes would show.
TEST(AssimpSamples, EverySampleOpensOrIsRefusedWithAMessage) {
  // Checked before Samples is called, whose directory iterator would throw on a missing folder;
  // this way the message says what to install.
  ASSERT_TRUE(std::filesystem::is_directory(kSamples)) << "assimp-testmodels is missing: run scripts/install-deps.sh";
  const std::vector<std::filesystem::path> files = Samples();
  // Keeps the test from passing on an empty or half-installed folder, where the loop would have
  // little to check.
  ASSERT_GT(files.size(), 100u);
  std::size_t opened = 0;
  TModelReadOptions options;
  options.TolerateMissingPictures = true;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    // A new library and actor for each file, so nothing left by one reading can help or spoil the
    // next.
    TGLMaterialLibrary library;
    TGLActor actor;
    actor.SetMaterialLibrary(&library);
    const auto start = std::chrono::steady_clock::now();
    try {
      ReadModelFile(actor, file.string(), TModelRead::Load, options);
      EXPECT_GT(actor.MeshObjects.Count(), 0);
      ++opened;
    } catch (const Exception& error) {
      const std::string message = error.what();
      // A refusal has to begin with the file's path and a colon, and the size check after it asks
      // for at least four characters beyond them, so a path alone does not pass as a reason.
      EXPECT_EQ(message.rfind(file.string() + ":", 0), 0u) << message;
      EXPECT_GT(message.size(), file.string().size() + 4) << message;
    }
    // Measured once the reading has returned: it reports a slow file but does not cut one short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  }
  // Most of them are figures that open (the rest: points, lines, broken files).
  EXPECT_GT(opened, files.size() * 3 / 4) << opened << " of " << files.size();
}

// The skinned FBX samples keep their bones and move under their animations;
// the CMU clip plays as a moving skeleton.
TEST(AssimpSamples, SkinnedFiguresAndClipsMove) {
  struct Case {
    const char* File;
    int Bones;
    const char* Animation;
    int Frames;
  };
  const Case cases[] = {{"FBX/huesitos.fbx", 9, "Armature|Action", 16},
                        {"FBX/animation_with_skeleton.fbx", 14, "Armature|ArmatureAction", 9},
                        {"BVH/01_01.bvh", 34, "Motion", 230},
                        {"X/BCN_Epileptic.X", 54, "Epileptisch", 34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TGLMaterialLibrary library;
    TGLActor actor;
    actor.SetMaterialLibrary(&library);
    TModelReadOptions options;
    options.TolerateMissingPictures = true;
    ReadModelFile(actor, (kSamples / c.File).string(), TModelRead::Load, options);
    EXPECT_EQ(actor.Skeleton.RootBoneList.CountTreeNodes() - 1, c.Bones);  // the count holds the root list
    ASSERT_EQ(actor.Animations.Count(), 1);
    const TActorAnimation& animation = actor.Animations.Items(0);
    EXPECT_EQ(animation.Name, c.Animation);
    EXPECT_EQ(animation.EndFrame() - animation.StartFrame() + 1, c.Frames);
    // The vertices are copied out because the next ApplyPose overwrites the mesh's own list.
    const auto posed = [&](int frame) {
      actor.Skeleton.SetActiveFrame(*actor.Skeleton.FrameList.Items(frame));
      actor.Skeleton.ApplyPose(true);
      const TAffineVectorList& vertices = actor.MeshObjects.Items(0)->Vertices;
      return std::vector<TAffineVector>(vertices.List(), vertices.List() + vertices.Count());
    };
    // Compared with the middle of the animation, as one made to loop may end where it began and
    // seem not to move.
    const std::vector<TAffineVector> first = posed(animation.StartFrame()),
                                     middle = posed((animation.StartFrame() + animation.EndFrame()) / 2);
    float largest = 0;
    // Index i is the same vertex in both copies. One vertex that moves far enough is sufficient,
    // since parts of a figure may stand still.
    for (std::size_t i = 0; i < first.size(); ++i) largest = std::max(largest, std::sqrt(DistanceSquared(first[i], middle[i])));
    EXPECT_GT(largest, 1e-3f);
  }
}

// A clip's animation is added to a figure by bone name; a figure that
// shares no bone name with it refuses it.
TEST(AssimpSamples, AClipIsAddedByBoneName) {
  TGLMaterialLibrary library;
  TGLActor actor;
  actor.SetMaterialLibrary(&library);
  ReadModelFile(actor, (kSamples / "BVH/01_01.bvh").string(), TModelRead::Load);
  const int frames = actor.Skeleton.FrameList.Count();
  ReadModelFile(actor, (kSamples / "BVH/01_03.bvh").string(), TModelRead::Add);
  ASSERT_EQ(actor.Animations.Count(), 2);
  EXPECT_GT(actor.Skeleton.FrameList.Count(), frames);
  // The second animation has to start right after the frames of the first, in the list they share.
  EXPECT_EQ(actor.Animations.Items(1).StartFrame(), frames);
  // An added frame needs an entry for every bone of the figure, those the clip does not move
  // included. The node count takes in the root list, and so does the frame.
  EXPECT_EQ(actor.Skeleton.FrameList.Items(frames)->Translations.Count(), actor.Skeleton.RootBoneList.CountTreeNodes());

  TGLActor other;
  TGLMaterialLibrary otherLibrary;
  other.SetMaterialLibrary(&otherLibrary);
  // This figure's bones share no name with the clip's, so there is nothing the motion could be put
  // on.
  ReadModelFile(other, (kSamples / "FBX/huesitos.fbx").string(), TModelRead::Load);
  try {
    ReadModelFile(other, (kSamples / "BVH/01_01.bvh").string(), TModelRead::Add);
    ADD_FAILURE() << "added";
  } catch (const Exception& error) {
    EXPECT_NE(std::string(error.what()).find("none of its bones has the name of one of the figure's"), std::string::npos)
        << error.what();
  }
}

// The fuzzer's corpus and what it once found: each input (its first byte
// picks the format) ends in a figure or an error with a message.
TEST(AssimpFuzz, EveryCorpusInputEndsInAFigureOrAnError) {
  int read = 0;
  const int inputs = testing::ForEachFuzzInput(
      {QUILLO_FUZZ_DIR "/assimp_corpus", QUILLO_FUZZ_DIR "/assimp_regressions"},
      [&read](const std::filesystem::path& path, const std::string& bytes) {
        // An empty input has no first byte to pick a format with, and the .md files in these
        // folders are not inputs.
        if (bytes.empty() || path.extension() == ".md") return;
        // The byte is read as unsigned so that values from 128 up do not become negative, and the
        // remainder keeps it within the table. The extension in the made-up name is what tells the
        // reader the format.
        const std::string name = std::string("fuzz.") +
                                 kAssimpExtensions[static_cast<unsigned char>(bytes[0]) % std::size(kAssimpExtensions)][0];
        TBuilt built;
        TModelReadOptions options;
        options.Folder = "/nonexistent";  // nothing beside the input
        options.TolerateMissingPictures = true;
        try {
          // The first byte has done its work and is left out. The view points into `bytes`, which
          // outlives the call.
          ReadAssimpModel(built.Actor, std::string_view(bytes).substr(1), name, options, built.Report);
          ++read;
        } catch (const std::exception& e) {
          EXPECT_NE(std::string(e.what()), "") << path;
        }
      });
  // The two lower bounds keep the test from passing when the folders are empty or when nearly
  // every seed is refused.
  EXPECT_GE(inputs, 30);
  EXPECT_GE(read, 25);  // the seeds, nearly all
}

}  // namespace
}  // namespace quillo
