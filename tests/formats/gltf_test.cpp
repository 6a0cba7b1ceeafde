// The glTF reader on real sample figures and on broken variants of them.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../support/fuzz_inputs.h"
#include "../support/gltf_text.h"
#include "base/color_space.h"
#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "base/vector_geometry.h"
#include "doll/motor_link.h"
#include "doll/motor_map.h"
#include "model/actor.h"
#include "model/face_groups.h"
#include "model/material_library.h"
#include "model/model_files.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {
namespace {

using nlohmann::json;

const std::string kData = QUILLO_TEST_DATA "/gltf";

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// RGBA pixels (rows from the top) as PNG bytes.
std::vector<unsigned char> PngBytes(int width, int height, const unsigned char* rgba) {
  std::vector<unsigned char> png;
  stbi_write_png_to_func(
      [](void* out, void* bytes, int size) {
        auto* v = static_cast<std::vector<unsigned char>*>(out);
        v->insert(v->end(), static_cast<unsigned char*>(bytes), static_cast<unsigned char*>(bytes) + size);
      },
      &png, width, height, 4, rgba, width * 4);
  return png;
}

using testing::DataUri;

// A figure of one triangle (corners (0,0,0), (1,0,0), (0,1,0)) on each node
// of `nodes` that names mesh 0; the scene's roots are `roots`.
json TriangleFigure(const json& nodes, const json& roots) {
  const float corners[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  return {{"asset", {{"version", "2.0"}}},
          {"buffers", {{{"byteLength", sizeof corners}, {"uri", DataUri(corners, sizeof corners)}}}},
          {"bufferViews", {{{"buffer", 0}, {"byteLength", sizeof corners}}}},
          {"accessors", {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}}}},
          {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}}},
          {"nodes", nodes},
          {"scenes", {{{"nodes", roots}}}}};
}

struct TLoaded {
  TGLMaterialLibrary Library;
  TGLActor Actor;
  TLoaded() { Actor.SetMaterialLibrary(&Library); }
  TSkeletonMeshObject& Mesh() { return dynamic_cast<TSkeletonMeshObject&>(*Actor.MeshObjects.Items(0)); }
};

TModelReadReport LoadText(TLoaded& loaded, const std::string& text, const std::string& name = "figure.gltf") {
  TMemoryStream stream(text);
  return loaded.Actor.LoadModelStream(name, stream, {});
}

// `from` written as `name` (.glb or .gltf) and read back into `back`; the
// file's bytes.
std::string WriteAndReadBack(TLoaded& from, TLoaded& back, const std::string& name) {
  std::ostringstream written;
  from.Actor.SaveModelStream(name, written);
  LoadText(back, written.str(), name);
  return written.str();
}

std::string ErrorOf(const std::string& text, const std::string& name = "figure.gltf") {
  TLoaded loaded;
  try {
    LoadText(loaded, text, name);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Every sample loads as a standing figure with its bones, vertices and animation.
TEST(Gltf, TheSampleFiguresLoad) {
  struct Case {
    const char* File;
    int Bones, Vertices, Triangles, AnimationFrames;
    int Up;  // the axis of the figure's largest extent
  };
  const Case cases[] = {
      {"RiggedSimple/RiggedSimple.gltf", 2, 160, 188, 21, 2},
      {"SimpleSkin/SimpleSkin.gltf", 2, 10, 8, 56, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TLoaded loaded;
    ReadModelFile(loaded.Actor, kData + "/" + c.File, TModelRead::Load);
    EXPECT_EQ(loaded.Actor.Skeleton.RootBoneList.CountTreeNodes() - 1, c.Bones);
    EXPECT_EQ(loaded.Mesh().Vertices.Count(), c.Vertices);
    EXPECT_EQ(loaded.Mesh().Normals.Count(), c.Vertices);
    ASSERT_EQ(loaded.Mesh().FaceGroups.Count(), 1);
    const auto* group = dynamic_cast<const TFGVertexIndexList*>(loaded.Mesh().FaceGroups.Items(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->VertexIndices.Count(), 3 * c.Triangles);
    ASSERT_EQ(loaded.Actor.Animations.Count(), 1);
    EXPECT_EQ(loaded.Actor.Animations.Items(0).EndFrame() - loaded.Actor.Animations.Items(0).StartFrame() + 1,
              c.AnimationFrames);
    TAffineVector low, high;
    loaded.Actor.ComputeBounds(low, high);
    const TAffineVector size = WeightedSum(high, low, 1, -1);
    for (int a = 0; a < 3; ++a) {
      if (a != c.Up) {
        EXPECT_GT(size[c.Up], size[a]) << "axis " << a;
      }
    }
    for (int v = 0; v < loaded.Mesh().Normals.Count(); ++v)
      EXPECT_NEAR(Length3(loaded.Mesh().Normals[v]), 1.0f, 1e-4f) << "normal " << v;
  }
}

// The positions of `actor`'s first mesh posed at frame `frame` of its skeleton.
std::vector<TAffineVector> PosedAt(TGLActor& actor, int frame) {
  actor.Skeleton.SetActiveFrame(*actor.Skeleton.FrameList.Items(frame));
  actor.Skeleton.ApplyPose(true);
  const TAffineVectorList& vertices = actor.MeshObjects.Items(0)->Vertices;
  return {vertices.List(), vertices.List() + vertices.Count()};
}

float LargestMove(const std::vector<TAffineVector>& a, const std::vector<TAffineVector>& b) {
  float largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::sqrt(DistanceSquared(a[i], b[i])));
  return largest;
}

// Every sample keeps its animations, skinned or of rigid parts, and moves
// under the first; what is passed over is said once.
TEST(Gltf, EverySampleLoadsWithItsAnimations) {
  struct Case {
    const char* File;
    int Bones;
    std::vector<std::pair<std::string, int>> Animations;  // name, frames
    std::vector<std::string> Warnings;                    // each found in one warning
  };
  const Case cases[] = {
      {"BoxAnimated/BoxAnimated.gltf", 4, {{"animation 0", 38}}, {}},
      {"AnimatedTriangle/AnimatedTriangle.gltf", 1, {{"animation 0", 11}}, {}},
      {"AnimatedMorphCube/AnimatedMorphCube.glb",
       1,
       {},
       {"mesh 0 primitive 0: morph targets are not read",
        "animation \"Square\": morph weight animation is not read"}},
      {"RiggedFigure/RiggedFigure.gltf", 19, {{"animation 0", 13}}, {}},
      {"Fox/Fox.glb", 24, {{"Survey", 35}, {"Walk", 8}, {"Run", 12}}, {}},
      {"RobotExpressive/RobotExpressive.glb",
       43 + 14,  // the joints of both skins, the rigid parts with their ancestors
       {{"Dance", 34}, {"Death", 10}, {"Idle", 34}, {"Jump", 8}, {"No", 17}, {"Punch", 9}, {"Running", 10},
        {"Sitting", 5}, {"Standing", 5}, {"ThumbsUp", 16}, {"Walking", 10}, {"WalkJump", 9}, {"Wave", 19}, {"Yes", 17}},
       {"mesh 2 primitive 0 and 2 more: morph targets are not read",
        "animation \"Dance\" and 13 more: morph weight animation is not read",
        "joint 2 (Body) and 39 more: the nodes' rest pose differs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TLoaded loaded;
    const TModelReadReport report =
        ReadModelFile(loaded.Actor, kData + "/" + c.File, TModelRead::Load, TModelReadOptions{});
    EXPECT_EQ(loaded.Actor.Skeleton.RootBoneList.CountTreeNodes() - 1, c.Bones);
    ASSERT_EQ(loaded.Actor.Animations.Count(), static_cast<int>(c.Animations.size()));
    for (std::size_t a = 0; a < c.Animations.size(); ++a) {
      const TActorAnimation& animation = loaded.Actor.Animations.Items(static_cast<int>(a));
      EXPECT_EQ(animation.Name, c.Animations[a].first);
      EXPECT_EQ(animation.EndFrame() - animation.StartFrame() + 1, c.Animations[a].second) << animation.Name;
    }
    EXPECT_EQ(report.Warnings.size(), c.Warnings.size());
    for (const std::string& warning : c.Warnings)
      EXPECT_TRUE(std::any_of(report.Warnings.begin(), report.Warnings.end(),
                              [&](const std::string& w) { return w.find(warning) != std::string::npos; }))
          << warning;
    if (c.Animations.empty()) continue;
    const TActorAnimation& first = loaded.Actor.Animations.Items(0);
    const std::vector<TAffineVector> start = PosedAt(loaded.Actor, first.StartFrame());
    float moved = 0;
    for (int f = first.StartFrame() + 1; f <= first.EndFrame(); ++f)
      moved = std::max(moved, LargestMove(start, PosedAt(loaded.Actor, f)));
    EXPECT_GT(moved, 1e-3f) << "nothing moves in " << first.Name;
  }
}

// A figure of rigid parts: each node with a mesh is a bone a motor map can
// name; turning the inner box's node moves its vertices and no others.
TEST(Gltf, ARigidPartTurnsUnderAMotorMapNamingItsNode) {
  TLoaded loaded;
  ReadModelFile(loaded.Actor, kData + "/BoxAnimated/BoxAnimated.gltf", TModelRead::Load);
  TMotorMap map = ParseMotorMap(R"({"motors": [{"motor": 0, "bone": "node 2", "component": "x", "offset": "rest"}]})",
                                "boxes.json");
  BindMotorMap(map, loaded.Actor.Skeleton, true);
  TSkeletonMeshObject& mesh = loaded.Mesh();
  const std::int32_t inner = map.Entries()[0].BoneNumber;
  TAffineVectorList rest;
  rest.CopyFrom(&mesh.Vertices);
  WMMotor(loaded.Actor, {0, 60}, map);
  int moved = 0, kept = 0;
  for (int v = 0; v < rest.Count(); ++v) {
    const float distance = std::sqrt(DistanceSquared(mesh.Vertices[v], rest[v]));
    if (mesh.Influence(v, 0).BoneNumber == inner) {
      moved += distance > 1e-3f;
    } else {
      kept += distance < 1e-5f;
    }
  }
  EXPECT_EQ(moved + kept, rest.Count());
  EXPECT_GT(moved, 0);
  EXPECT_GT(kept, 0);
}

// Two skins over one skeleton read as one; a motor on a joint moves the
// figure (both skins' meshes are there: the hands are skins of their own).
TEST(Gltf, SkinsThatAgreeShareTheirJoints) {
  TLoaded loaded;
  ReadModelFile(loaded.Actor, kData + "/RobotExpressive/RobotExpressive.glb", TModelRead::Load);
  TMotorMap map = ParseMotorMap(
      R"({"motors": [{"motor": 0, "bone": "LowerArm.L", "component": "x", "offset": "rest"}]})", "robot.json");
  BindMotorMap(map, loaded.Actor.Skeleton, true);
  TSkeletonMeshObject& mesh = loaded.Mesh();
  std::vector<int> bonesUsed(static_cast<std::size_t>(loaded.Actor.Skeleton.RootBoneList.CountTreeNodes()), 0);
  for (int v = 0; v < mesh.Vertices.Count(); ++v)
    for (int k = 0; k < mesh.InfluencesPerVertex(); ++k)
      if (mesh.Influence(v, k).Weight > 0) ++bonesUsed[static_cast<std::size_t>(mesh.Influence(v, k).BoneNumber)];
  const std::int32_t arm = map.Entries()[0].BoneNumber;
  EXPECT_GT(bonesUsed[static_cast<std::size_t>(arm)], 0);
  TAffineVectorList rest;
  rest.CopyFrom(&mesh.Vertices);
  WMMotor(loaded.Actor, {0, 250}, map);
  int moved = 0;
  for (int v = 0; v < rest.Count(); ++v) moved += std::sqrt(DistanceSquared(mesh.Vertices[v], rest[v])) > 1e-3f;
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, rest.Count() / 2);
}

// A node that mirrors turns its triangles round, so their front stays the
// front; a part whose transform cannot be a rigid bone hangs on its parent.
TEST(Gltf, MirroredAndShearedParts) {
  {
    TLoaded loaded;
    const TModelReadReport report =
        LoadText(loaded, TriangleFigure({{{"mesh", 0}, {"scale", {-1, 1, 1}}}}, {0}).dump());
    EXPECT_TRUE(report.Warnings.empty());
    const TSkeletonMeshObject& mesh = loaded.Mesh();
    const auto* group = dynamic_cast<const TFGVertexIndexList*>(mesh.FaceGroups.Items(0));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->VertexIndices.Count(), 3);
    const TAffineVector& a = mesh.Vertices[group->VertexIndices[0]];
    const TAffineVector& b = mesh.Vertices[group->VertexIndices[1]];
    const TAffineVector& c = mesh.Vertices[group->VertexIndices[2]];
    const TAffineVector front = Cross3(WeightedSum(b, a, 1, -1), WeightedSum(c, a, 1, -1));
    EXPECT_GT(front.x * mesh.Normals[0].x + front.y * mesh.Normals[0].y + front.z * mesh.Normals[0].z, 0);
  }
  {
    // The parent stretches along y; the child, turned 45 degrees about z
    // under it, is sheared: no bone, its triangle fixed to the parent's.
    TLoaded loaded;
    const json nodes = {{{"children", {1}}, {"scale", {1, 3, 1}}},
                        {{"mesh", 0}, {"rotation", {0, 0, 0.38268343, 0.92387953}}}};
    const TModelReadReport report = LoadText(loaded, TriangleFigure(nodes, {0}).dump());
    ASSERT_EQ(report.Warnings.size(), 1u);
    EXPECT_EQ(report.Warnings[0],
              "node 1: its transform scales unevenly or mirrors, so it cannot be a bone; its meshes are fixed to the "
              "part above it");
    EXPECT_EQ(loaded.Actor.Skeleton.RootBoneList.CountTreeNodes() - 1, 1);
    EXPECT_EQ(loaded.Mesh().Influence(0, 0).BoneNumber, 0);
  }
}

// Base colours, alpha modes and sides as the samples state them: every
// material is shaded in its colour.
TEST(Gltf, MaterialsKeepTheirColours) {
  struct Case {
    const char* File;
    const char* Material;
    TVector4f Colour;
  };
  const Case cases[] = {
      {"BoxAnimated/BoxAnimated.gltf", "inner", {0.8f, 0.415942f, 0.795292f, 1}},
      {"BoxAnimated/BoxAnimated.gltf", "outer", {0.301604f, 0.533542f, 0.8f, 1}},
      {"RiggedSimple/RiggedSimple.gltf", "Material_001-effect", {0.279635f, 0.64f, 0.210944f, 1}},
      {"RobotExpressive/RobotExpressive.glb", "Main", {0.590328f, 0.291314f, 0.0383376f, 1}},
      {"Fox/Fox.glb", "fox_material", {1, 1, 1, 1}},  // a picture, no factor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " " + c.Material);
    TLoaded loaded;
    ReadModelFile(loaded.Actor, kData + "/" + c.File, TModelRead::Load);
    const TGLLibMaterial* material = loaded.Library.LibMaterialByName(c.Material);
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->Surface.Shaded);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR((&material->Surface.BaseColor.x)[k], (&c.Colour.x)[k], 1e-5f) << k;
    EXPECT_EQ(material->Surface.AlphaMode, amOpaque);
  }
}

// Vertex colours, cut-outs, blending, both sides and texture transforms: read
// as the file means them (blended parts drawn last), written back and read
// again unchanged.
TEST(Gltf, ColoursAlphaAndSidesRoundTrip) {
  const float data[] = {0, 0, 0, 1, 0, 0, 0, 1, 0,                  // positions
                        1, 0, 0, 1, 0, 1, 0, 0.5f, 0, 0, 1, 0.25f,  // colours (RGBA)
                        0, 0, 1, 0, 0, 1};                           // texture coordinates
  const unsigned char white[4] = {255, 255, 255, 255};
  const std::vector<unsigned char> png = PngBytes(1, 1, white);
  json figure = TriangleFigure({{{"mesh", 0}}}, {0});
  figure["buffers"] = {{{"byteLength", sizeof data}, {"uri", DataUri(data, sizeof data)}}};
  figure["bufferViews"] = {{{"buffer", 0}, {"byteLength", 36}},
                           {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 48}},
                           {{"buffer", 0}, {"byteOffset", 84}, {"byteLength", 24}}};
  figure["accessors"] = {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
                         {{"bufferView", 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC4"}},
                         {{"bufferView", 2}, {"componentType", 5126}, {"count", 3}, {"type", "VEC2"}}};
  figure["images"] = {{{"uri", "data:image/png;base64," + DataUri(png.data(), png.size()).substr(37)}}};
  figure["textures"] = {{{"source", 0}}};
  figure["extensionsUsed"] = {"KHR_texture_transform"};
  const json transform = {{"offset", {0.5, 0}}, {"rotation", 1.5707963}, {"scale", {2, 2}}};
  json blended = {{"name", "glass"}, {"alphaMode", "BLEND"}};
  blended["pbrMetallicRoughness"]["baseColorFactor"] = {0.2, 0.4, 0.6, 0.5};
  json cutOut = {{"name", "leaf"}, {"alphaMode", "MASK"}, {"alphaCutoff", 0.3}, {"doubleSided", true}};
  cutOut["pbrMetallicRoughness"]["baseColorTexture"]["index"] = 0;
  cutOut["pbrMetallicRoughness"]["baseColorTexture"]["extensions"]["KHR_texture_transform"] = transform;
  figure["materials"] = {blended, cutOut};
  const json colouredPart = {{"attributes", {{"POSITION", 0}, {"COLOR_0", 1}}}, {"material", 0}};
  const json texturedPart = {{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 2}}}, {"material", 1}};
  json mesh;
  mesh["primitives"] = {colouredPart, texturedPart};
  figure["meshes"] = json::array({mesh});
  const auto check = [](TLoaded& loaded, bool transformed) {
    const TGLLibMaterial* glass = loaded.Library.LibMaterialByName("glass");
    const TGLLibMaterial* leaf = loaded.Library.LibMaterialByName("leaf");
    ASSERT_NE(glass, nullptr);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(glass->Surface.AlphaMode, amBlend);
    EXPECT_NEAR(glass->Surface.BaseColor.w, 0.5f, 1e-6f);
    EXPECT_NEAR(glass->Surface.BaseColor.y, 0.4f, 1e-6f);
    EXPECT_FALSE(glass->Surface.DoubleSided);
    EXPECT_EQ(leaf->Surface.AlphaMode, amMask);
    EXPECT_NEAR(leaf->Surface.AlphaCutoff, 0.3f, 1e-6f);
    EXPECT_TRUE(leaf->Surface.DoubleSided);
    // The blended triangle is drawn after the cut-out one, whichever mesh
    // object holds it; its vertices keep their colours.
    std::vector<std::string> order;
    const TMeshObject* coloured = nullptr;
    for (int m = 0; m < loaded.Actor.MeshObjects.Count(); ++m) {
      const TMeshObject* object = loaded.Actor.MeshObjects.Items(m);
      for (int g = 0; g < object->FaceGroups.Count(); ++g) order.push_back(object->FaceGroups.Items(g)->MaterialName);
      if (object->Colors.Count() > 0) coloured = object;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"leaf", "glass"}));
    ASSERT_NE(coloured, nullptr);
    ASSERT_EQ(coloured->Colors.Count(), coloured->Vertices.Count());
    std::vector<float> alphas;
    for (int v = 0; v < coloured->Colors.Count(); ++v) alphas.push_back(coloured->Colors[v].w);
    std::sort(alphas.begin(), alphas.end());
    EXPECT_EQ(alphas, (std::vector<float>{0.25f, 0.5f, 1.0f}));
    if (!transformed) return;
    // glTF (u, v) = (1, 0) scaled by 2, turned 90 degrees, offset by 0.5:
    // (0.5, 2); our t runs up: 1 - 2.
    bool found = false;
    for (int m = 0; m < loaded.Actor.MeshObjects.Count(); ++m) {
      const TAffineVectorList& uv = loaded.Actor.MeshObjects.Items(m)->TexCoords;
      for (int i = 0; i < uv.Count(); ++i)
        found = found || (std::fabs(uv[i].x - 0.5f) < 1e-5f && std::fabs(uv[i].y + 1.0f) < 1e-5f);
    }
    EXPECT_TRUE(found);
  };
  TLoaded loaded;
  EXPECT_TRUE(LoadText(loaded, figure.dump()).Warnings.empty());
  check(loaded, true);
  for (const char* name : {"back.glb", "back.gltf"}) {
    SCOPED_TRACE(name);
    TLoaded back;
    WriteAndReadBack(loaded, back, name);
    check(back, false);  // the transform is in the coordinates now
  }
}

// Primitives over the same accessors (as our writer writes a figure: one
// accessor per attribute for every material) read those accessors once: each
// vertex is made once, even one with a colour of its own, and each primitive
// keeps its own triangles.
TEST(Gltf, PrimitivesSharingAccessorsReadThemOnce) {
  const float data[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,              // a square's corners
                        1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1,  // a colour each
                        0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};             // its normals
  const std::uint16_t lower[] = {0, 1, 2}, upper[] = {0, 2, 3};
  std::string bytes(reinterpret_cast<const char*>(data), sizeof data);
  bytes.append(reinterpret_cast<const char*>(lower), sizeof lower);
  bytes.append(reinterpret_cast<const char*>(upper), sizeof upper);
  json figure = TriangleFigure({{{"mesh", 0}}}, {0});
  figure["buffers"] = {{{"byteLength", bytes.size()}, {"uri", DataUri(bytes.data(), bytes.size())}}};
  figure["bufferViews"] = {{{"buffer", 0}, {"byteLength", 48}},
                           {{"buffer", 0}, {"byteOffset", 48}, {"byteLength", 64}},
                           {{"buffer", 0}, {"byteOffset", 160}, {"byteLength", 6}},
                           {{"buffer", 0}, {"byteOffset", 166}, {"byteLength", 6}},
                           {{"buffer", 0}, {"byteOffset", 112}, {"byteLength", 48}}};
  figure["accessors"] = {{{"bufferView", 0}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}},
                         {{"bufferView", 1}, {"componentType", 5126}, {"count", 4}, {"type", "VEC4"}},
                         {{"bufferView", 2}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}},
                         {{"bufferView", 3}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}},
                         {{"bufferView", 4}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}}};
  figure["materials"] = {{{"name", "a"}}, {{"name", "b"}}};
  const json attributes = {{"POSITION", 0}, {"COLOR_0", 1}, {"NORMAL", 4}};
  figure["meshes"] = {{{"primitives",
                        {{{"attributes", attributes}, {"indices", 2}, {"material", 0}},
                         {{"attributes", attributes}, {"indices", 3}, {"material", 1}}}}}};
  TLoaded loaded;
  LoadText(loaded, figure.dump());
  TSkeletonMeshObject& mesh = loaded.Mesh();
  EXPECT_EQ(mesh.Vertices.Count(), 4);
  ASSERT_EQ(mesh.FaceGroups.Count(), 2);
  // The second triangle's corners are the square's corners 0, 2 and 3, with their colours.
  const auto& group = dynamic_cast<const TFGVertexIndexList&>(*mesh.FaceGroups.Items(1));
  ASSERT_EQ(group.VertexIndices.Count(), 3);
  const int expected[3] = {0, 2, 3};
  for (int k = 0; k < 3; ++k) {
    const int v = group.VertexIndices[k];
    const float* corner = &data[3 * expected[k]];
    EXPECT_EQ(mesh.Vertices[v].x, corner[0]);
    EXPECT_EQ(mesh.Vertices[v].z, corner[1]);  // glTF's y is our z (up)
    EXPECT_EQ(mesh.Colors[v].x, data[12 + 4 * expected[k]]);
  }
}

// What a file leaves out reads as glTF says: a MASK material's cut-off 0.5
// (and so written back), a vertex colour's alpha 1; colours in every
// encoding glTF allows read as their values.
TEST(Gltf, DefaultsAndColourEncodings) {
  json figure = TriangleFigure({{{"mesh", 0}}}, {0});
  figure["materials"] = {{{"name", "leaf"}, {"alphaMode", "MASK"}}};
  figure["meshes"][0]["primitives"][0]["material"] = 0;
  TLoaded loaded;
  LoadText(loaded, figure.dump());
  const TGLLibMaterial* leaf = loaded.Library.LibMaterialByName("leaf");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->Surface.AlphaMode, amMask);
  EXPECT_EQ(leaf->Surface.AlphaCutoff, 0.5f);
  std::ostringstream written;
  loaded.Actor.SaveModelStream("back.gltf", written);
  const json back = json::parse(written.str());
  EXPECT_EQ(back["materials"][0]["alphaCutoff"].get<float>(), 0.5f);

  struct Case {
    const char* Name;
    json Accessor;
    std::string Bytes;
    TVector4f Wanted;  // of the first corner
  };
  const float vec3[] = {0.25f, 0.5f, 0.75f, 0, 0, 0, 0, 0, 0};
  const float vec4[] = {0.25f, 0.5f, 0.75f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
  const unsigned char bytes4[] = {255, 0, 51, 102, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::uint16_t shorts3[] = {65535, 0, 13107, 0, 0, 0, 0, 0, 0};
  const auto raw = [](const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); };
  const Case cases[] = {
      {"VEC3 float", {{"componentType", 5126}, {"type", "VEC3"}}, raw(vec3, sizeof vec3), {0.25f, 0.5f, 0.75f, 1}},
      {"VEC4 float", {{"componentType", 5126}, {"type", "VEC4"}}, raw(vec4, sizeof vec4), {0.25f, 0.5f, 0.75f, 0.5f}},
      {"VEC4 normalised bytes",
       {{"componentType", 5121}, {"type", "VEC4"}, {"normalized", true}},
       raw(bytes4, sizeof bytes4),
       {1, 0, 0.2f, 0.4f}},
      {"VEC3 normalised shorts",
       {{"componentType", 5123}, {"type", "VEC3"}, {"normalized", true}},
       raw(shorts3, sizeof shorts3),
       {1, 0, 0.2f, 1}},
  };
  const float corners[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string data = raw(corners, sizeof corners) + c.Bytes;
    while (data.size() % 4 != 0) data += '\0';
    json coloured = TriangleFigure({{{"mesh", 0}}}, {0});
    coloured["buffers"] = {{{"byteLength", data.size()}, {"uri", DataUri(data.data(), data.size())}}};
    coloured["bufferViews"] = {{{"buffer", 0}, {"byteLength", 36}},
                               {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", c.Bytes.size()}}};
    json accessor = c.Accessor;
    accessor["bufferView"] = 1;
    accessor["count"] = 3;
    coloured["accessors"].push_back(accessor);
    coloured["meshes"][0]["primitives"][0]["attributes"]["COLOR_0"] = 1;
    TLoaded read;
    LoadText(read, coloured.dump());
    const TMeshObject* mesh = nullptr;
    for (int m = 0; m < read.Actor.MeshObjects.Count(); ++m)
      if (read.Actor.MeshObjects.Items(m)->Colors.Count() > 0) mesh = read.Actor.MeshObjects.Items(m);
    ASSERT_NE(mesh, nullptr);
    bool found = false;  // the corner at the origin
    for (int v = 0; v < mesh->Vertices.Count(); ++v) {
      if (Length3(mesh->Vertices[v]) > 1e-6f) continue;
      found = true;
      const TVector4f& colour = mesh->Colors[v];
      EXPECT_NEAR(colour.x, c.Wanted.x, 1e-4f);
      EXPECT_NEAR(colour.y, c.Wanted.y, 1e-4f);
      EXPECT_NEAR(colour.z, c.Wanted.z, 1e-4f);
      EXPECT_NEAR(colour.w, c.Wanted.w, 1e-4f);
    }
    EXPECT_TRUE(found);
  }
}

// A node animation's rotation keys are (x, y, z, w): a node keyed at 90
// degrees about x carries a vertex to where that rotation takes it.
TEST(Gltf, NodeRotationKeysAreXyzw) {
  const float half = std::sqrt(0.5f);
  const float data[] = {0, 0, 0, 1, 0, 0, 0, 1, 0,  // the triangle
                        0, 1,                       // key times
                        0, 0, 0, 1, half, 0, 0, half};  // no turn, then 90 degrees about x
  json figure = TriangleFigure({{{"mesh", 0}, {"name", "part"}}}, {0});
  figure["buffers"] = {{{"byteLength", sizeof data}, {"uri", DataUri(data, sizeof data)}}};
  figure["bufferViews"] = {{{"buffer", 0}, {"byteLength", 36}},
                           {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 8}},
                           {{"buffer", 0}, {"byteOffset", 44}, {"byteLength", 32}}};
  figure["accessors"].push_back({{"bufferView", 1}, {"componentType", 5126}, {"count", 2}, {"type", "SCALAR"},
                                 {"min", {0}}, {"max", {1}}});
  figure["accessors"].push_back({{"bufferView", 2}, {"componentType", 5126}, {"count", 2}, {"type", "VEC4"}});
  figure["animations"] = {{{"name", "turn"},
                           {"samplers", {{{"input", 1}, {"output", 2}}}},
                           {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "rotation"}}}}}}}};
  TLoaded loaded;
  LoadText(loaded, figure.dump());
  const TActorAnimation* turn = loaded.Actor.Animations.FindByName("turn");
  ASSERT_NE(turn, nullptr);
  const std::vector<TAffineVector> start = PosedAt(loaded.Actor, turn->StartFrame());
  const std::vector<TAffineVector> end = PosedAt(loaded.Actor, turn->EndFrame());
  // glTF's (0, 1, 0) turned 90 degrees about x is (0, 0, 1): ours (x, -z, y)
  // maps (0, 1, 0) to (0, 0, 1) and (0, 0, 1) to (0, -1, 0).
  const auto at = [](const std::vector<TAffineVector>& list, const TAffineVector& p) {
    for (const TAffineVector& v : list)
      if (std::sqrt(DistanceSquared(v, p)) < 1e-4f) return true;
    return false;
  };
  EXPECT_TRUE(at(start, {0, 0, 1}));
  EXPECT_TRUE(at(end, {0, -1, 0}));
  EXPECT_FALSE(at(end, {0, 0, 1}));
}

// glTF keeps colours in linear light; one kept as it is shown (a robot's, the
// doll's grey) is written converted, so that the written file looks the same.
TEST(Gltf, ColoursKeptAsShownAreWrittenLinear) {
  json figure = TriangleFigure({{{"mesh", 0}}}, {0});
  json material = {{"name", "paint"}};
  material["pbrMetallicRoughness"]["baseColorFactor"] = {0.5, 0.2, 1, 1};
  figure["materials"] = {material};
  figure["meshes"][0]["primitives"][0]["material"] = 0;
  TLoaded loaded;
  LoadText(loaded, figure.dump());
  TGLLibMaterial* paint = loaded.Library.LibMaterialByName("paint");
  ASSERT_NE(paint, nullptr);
  EXPECT_TRUE(paint->Surface.LinearColor);
  for (const bool linear : {true, false}) {
    SCOPED_TRACE(linear ? "linear" : "as shown");
    paint->Surface.LinearColor = linear;
    paint->Surface.BaseColor = linear ? TVector4f{0.5f, 0.2f, 1, 1} : LinearToSrgb(TVector4f{0.5f, 0.2f, 1, 1});
    TLoaded back;
    WriteAndReadBack(loaded, back, "back.glb");
    const TGLLibMaterial* read = back.Library.LibMaterialByName("paint");
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->Surface.LinearColor);
    EXPECT_NEAR(read->Surface.BaseColor.x, 0.5f, 1e-4f);
    EXPECT_NEAR(read->Surface.BaseColor.y, 0.2f, 1e-4f);
    EXPECT_NEAR(read->Surface.BaseColor.z, 1.0f, 1e-4f);
  }
}

// A motor map naming a joint by name turns it: the vertices bound to it move,
// those bound only to the other joint stay.
TEST(Gltf, AMotorMapMovesTheVerticesBoundToItsJoint) {
  TLoaded loaded;
  ReadModelFile(loaded.Actor, kData + "/RiggedSimple/RiggedSimple.gltf", TModelRead::Load);
  TMotorMap map = ParseMotorMap(R"({"motors": [{"motor": 0, "bone": "Bone.001", "component": "x", "offset": "rest"}]})",
                                "figure.json");
  BindMotorMap(map, loaded.Actor.Skeleton, true);
  const std::int32_t moved = map.Entries()[0].BoneNumber;
  TSkeletonMeshObject& mesh = loaded.Mesh();
  TAffineVectorList rest;
  rest.CopyFrom(&mesh.Vertices);
  WMMotor(loaded.Actor, {0, 127}, map);  // the centre: the rest pose
  for (int v = 0; v < rest.Count(); ++v) ASSERT_LT(std::sqrt(DistanceSquared(mesh.Vertices[v], rest[v])), 1e-4f);
  WMMotor(loaded.Actor, {0, 200}, map);
  int bound = 0, fixed = 0;
  for (int v = 0; v < rest.Count(); ++v) {
    float weight = 0;
    for (int s = 0; s < mesh.InfluencesPerVertex(); ++s)
      if (mesh.Influence(v, s).BoneNumber == moved) weight += mesh.Influence(v, s).Weight;
    const float distance = std::sqrt(DistanceSquared(mesh.Vertices[v], rest[v]));
    if (weight > 0.5f) {
      ++bound;
      EXPECT_GT(distance, 0.01f) << "vertex " << v;
    } else if (weight == 0) {
      ++fixed;
      EXPECT_LT(distance, 1e-4f) << "vertex " << v;
    }
  }
  EXPECT_GT(bound, 0);
  EXPECT_GT(fixed, 0);
}

// Broken files are refused with a message that names what is wrong.
TEST(Gltf, BrokenFilesAreRefusedWithTheReason) {
  const json base = json::parse(ReadText(kData + "/SimpleSkin/SimpleSkin.gltf"));
  struct Case {
    const char* What;
    void (*Break)(json&);
    const char* Error;
  };
  const Case cases[] = {
      {"an accessor beyond its view", [](json& d) { d["accessors"][1]["count"] = 1000; },
       "accessor 1 (POSITION of mesh 0 primitive 0): 1000 elements go beyond buffer view 1"},
      {"indices beyond the vertices",
       [](json& d) {
         for (int a : {1, 2, 3}) d["accessors"][a]["count"] = 3;
       },
       "mesh 0 primitive 0: index 2 (3) is beyond the 3 vertices"},
      {"a view beyond its buffer", [](json& d) { d["bufferViews"][1]["byteLength"] = 4000; },
       "buffer view 1 (48 + 4000 bytes) goes beyond its buffer (168 bytes)"},
      {"two skins that disagree",
       [](json& d) {
         d["skins"].push_back(d["skins"][0]);
         d["skins"][1].erase("inverseBindMatrices");
       },
       "skin 0 and skin 1 disagree on joint node 1: their inverse bind matrices differ"},
      {"a node cycle", [](json& d) { d["nodes"][2]["children"] = {1}; }, "node 1 is its own ancestor"},
      {"a node with two parents", [](json& d) { d["nodes"][0]["children"] = {2}; }, "node 2 has more than one parent"},
      {"a joint that is no node", [](json& d) { d["skins"][0]["joints"][1] = 7; }, "skin 0: joint 1 names no node (7)"},
      {"a sparse accessor",
       [](json& d) {
         d["accessors"][1]["sparse"] = {
             {"count", 1}, {"indices", {{"bufferView", 0}, {"componentType", 5123}}}, {"values", {{"bufferView", 1}}}};
       },
       "accessor 1 (POSITION of mesh 0 primitive 0): sparse accessors are not read"},
      {"positions as integers", [](json& d) { d["accessors"][1]["componentType"] = 5123; },
       "accessor 1 (POSITION of mesh 0 primitive 0): component type 5123 where floats are needed"},
      {"a buffer outside the model's folder", [](json& d) { d["buffers"][0]["uri"] = "../../etc/passwd"; },
       "buffer 0: \"../../etc/passwd\" is not a file beside the model"},
      {"a picture beyond its buffer",
       [](json& d) {
         d["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", 160}, {"byteLength", 100}});
         d["images"] = {{{"bufferView", 5}, {"mimeType", "image/png"}}};
       },
       "buffer view 5 (160 + 100 bytes) goes beyond its buffer (168 bytes)"},
  };
  for (const Case& c : cases) {
    json broken = base;
    c.Break(broken);
    const std::string error = ErrorOf(broken.dump());
    EXPECT_NE(error.find(c.Error), std::string::npos) << c.What << ": " << error;
  }
  // Not JSON, a truncated file, a .glb whose header lies: refused, never read past.
  const std::string text = base.dump();
  EXPECT_NE(ErrorOf(text.substr(0, text.size() / 2)), "");
  EXPECT_NE(ErrorOf("glTF\x02\0\0\0\xFF\xFF\0\0", "figure.glb"), "");
  EXPECT_NE(ErrorOf(std::string("glTF\x02\0\0\0\x40\0\0\0\x02\0\0\0JSON{}", 22), "figure.glb"), "");
}

// A joint whose rest transform is not the one the skin was bound in loads
// (shown in its rest pose) with one warning that names it; the samples, bound
// in their rest poses, give none.
TEST(Gltf, ARestPoseOtherThanTheBindPoseIsSaid) {
  json d = json::parse(ReadText(kData + "/SimpleSkin/SimpleSkin.gltf"));
  TLoaded bound;
  EXPECT_TRUE(LoadText(bound, d.dump()).Warnings.empty());
  d["nodes"][2]["translation"] = {0.5, 1.0, 0.0};
  TLoaded moved;
  const TModelReadReport report = LoadText(moved, d.dump());
  ASSERT_EQ(report.Warnings.size(), 1u);
  EXPECT_EQ(
      report.Warnings[0],
      "joint 1 (node 2): the nodes' rest pose differs from the pose the skin was bound in; the figure is shown in "
      "its rest pose");
}

// A non-finite number in a buffer is refused.
TEST(Gltf, NotFiniteNumbersAreRefused) {
  json d = json::parse(ReadText(kData + "/SimpleSkin/SimpleSkin.gltf"));
  // Two inverse bind matrices of which one element is NaN, in a buffer of their own.
  float matrices[32] = {};
  for (int i = 0; i < 32; i += 5) matrices[i] = 1;
  matrices[7] = NAN;
  d["buffers"].push_back({{"byteLength", sizeof matrices}, {"uri", DataUri(matrices, sizeof matrices)}});
  d["bufferViews"].push_back({{"buffer", 4}, {"byteLength", sizeof matrices}});
  d["accessors"][4]["bufferView"] = d["bufferViews"].size() - 1;
  d["accessors"][4]["byteOffset"] = 0;
  EXPECT_NE(
      ErrorOf(d.dump()).find("accessor 4 (skin 0 inverse bind matrices): element 0 holds a number that is not finite"),
      std::string::npos)
      << ErrorOf(d.dump());
}

// The doll written as .glb and .gltf and read back: the same bones, vertices
// and, after the same motor messages, the same posed positions.
TEST(Gltf, TheDollRoundTrips) {
  TLoaded doll;
  ReadModelFile(doll.Actor, QUILLO_ASSETS_DIR "/kelmar.smd", TModelRead::Load);
  ReadModelFile(doll.Actor, QUILLO_ASSETS_DIR "/walkhm.smd", TModelRead::Add);  // an animation after frame 0
  for (const char* name : {"doll.glb", "doll.gltf"}) {
    SCOPED_TRACE(name);
    TLoaded back;
    const std::string text = WriteAndReadBack(doll, back, name);
    EXPECT_EQ(back.Actor.Skeleton.RootBoneList.CountTreeNodes(), doll.Actor.Skeleton.RootBoneList.CountTreeNodes());
    ASSERT_EQ(back.Mesh().Vertices.Count(), doll.Mesh().Vertices.Count());
    EXPECT_EQ(back.Library.Count(), doll.Library.Count());
    // The animations: names and frame counts kept, and each one's keys start at 0.
    ASSERT_EQ(back.Actor.Animations.Count(), doll.Actor.Animations.Count());
    for (int a = 0; a < doll.Actor.Animations.Count(); ++a) {
      const TActorAnimation& was = doll.Actor.Animations.Items(a);
      const TActorAnimation& is = back.Actor.Animations.Items(a);
      EXPECT_EQ(is.Name, was.Name);
      EXPECT_EQ(is.EndFrame() - is.StartFrame(), was.EndFrame() - was.StartFrame()) << was.Name;
    }
    std::uint32_t jsonLength = 0;
    if (text.starts_with("glTF")) std::memcpy(&jsonLength, text.data() + 12, 4);
    const std::string jsonPart = text.starts_with("glTF") ? text.substr(20, jsonLength) : text;
    const json document = json::parse(jsonPart);
    for (const json& animation : document["animations"])
      for (const json& sampler : animation["samplers"])
        EXPECT_EQ(document["accessors"][sampler["input"].get<std::size_t>()]["min"][0].get<double>(), 0.0)
            << animation["name"];
    for (const TMotorMessage& m : {TMotorMessage{12, 255}, TMotorMessage{19, 40}, TMotorMessage{3, 200}}) {
      WMMotor(doll.Actor, m);
      WMMotor(back.Actor, m);
    }
    // The same positions, whatever their order: each has its twin nearby.
    const TAffineVectorList& a = doll.Mesh().Vertices;
    const TAffineVectorList& b = back.Mesh().Vertices;
    float worst = 0;
    for (int i = 0; i < a.Count(); ++i) {
      float nearest = INFINITY;
      for (int j = 0; j < b.Count(); ++j) nearest = std::min(nearest, DistanceSquared(a[i], b[j]));
      worst = std::max(worst, std::sqrt(nearest));
    }
    EXPECT_LT(worst, 0.01f);  // model units: the doll is about 800 across
    for (const TMotorMessage& m : {TMotorMessage{12, 127}, TMotorMessage{19, 127}, TMotorMessage{3, 127}})
      WMMotor(doll.Actor, m);
  }
}

// Every input the glTF fuzzer kept, and every one that once broke the
// reader: each loads or is refused with a message (the sanitizer build
// catches anything worse).
TEST(Gltf, EveryFuzzInputEndsInAResultOrAnError) {
  int loaded = 0;
  const int inputs = testing::ForEachFuzzInput(
      {QUILLO_FUZZ_DIR "/gltf_corpus", QUILLO_FUZZ_DIR "/gltf_regressions"},
      [&loaded](const std::filesystem::path& path, const std::string& bytes) {
        const std::unique_ptr<char[]> exact(new char[bytes.size()]);  // a read past the end is seen
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        TLoaded figure;
        TModelReadOptions options;
        options.Folder = "/nonexistent";  // nothing beside the input
        options.TolerateMissingPictures = true;
        try {
          TMemoryStream stream(exact.get(), bytes.size());
          figure.Actor.LoadModelStream(bytes.starts_with("glTF") ? "fuzz.glb" : "fuzz.gltf", stream, options);
          ++loaded;
        } catch (const std::exception& e) {
          EXPECT_NE(std::string(e.what()), "") << path;
        }
      });
  EXPECT_GE(inputs, 3);
  EXPECT_GE(loaded, 3);  // the seeds
}

// A figure whose buffer and picture are files beside it, with a mesh that no
// joint moves: it hangs on a bone of its own, and the picture is its texture.
TEST(Gltf, BuffersAndPicturesBesideTheFile) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillo_gltf_files";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const float data[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1};  // positions, then texture coordinates
  std::ofstream(folder / "tri.bin", std::ios::binary).write(reinterpret_cast<const char*>(data), sizeof data);
  const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const std::vector<unsigned char> png = PngBytes(2, 2, pixels);
  std::ofstream(folder / "tri picture.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  const json figure = {
      {"asset", {{"version", "2.0"}}},
      {"buffers", {{{"uri", "tri.bin"}, {"byteLength", sizeof data}}}},
      {"bufferViews", {{{"buffer", 0}, {"byteLength", 36}}, {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 24}}}},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
        {{"bufferView", 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC2"}}}},
      {"images", {{{"uri", "tri%20picture.png"}}}},  // URIs escape their blanks
      {"textures", {{{"source", 0}}}},
      {"materials", {{{"name", "tri"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}}},
      {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}}, {"material", 0}}}}}}},
      {"nodes", {{{"mesh", 0}}}},
      {"scenes", {{{"nodes", {0}}}}}};
  std::ofstream(folder / "tri.gltf") << figure.dump();
  TLoaded loaded;
  ReadModelFile(loaded.Actor, (folder / "tri.gltf").string(), TModelRead::Load);
  ASSERT_EQ(loaded.Actor.Skeleton.RootBoneList.Count(), 1);
  EXPECT_EQ(loaded.Actor.Skeleton.RootBoneList.Items(0)->BoneName, "node 0");  // the rigid part's own bone
  EXPECT_EQ(loaded.Mesh().Vertices.Count(), 3);
  const TGLLibMaterial* material = loaded.Library.LibMaterialByName("tri");
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->Texture.Image.Width(), 2);
  EXPECT_EQ(material->Texture.Image.Pixels()[0], 255);  // the red top-left pixel

  // Without the picture: refused, unless missing textures are tolerated.
  std::filesystem::remove(folder / "tri picture.png");
  TLoaded strict;
  EXPECT_THROW(ReadModelFile(strict.Actor, (folder / "tri.gltf").string(), TModelRead::Load), Exception);
  TLoaded tolerant;
  TModelReadOptions tolerate;
  tolerate.TolerateMissingPictures = true;
  const TModelReadReport report =
      ReadModelFile(tolerant.Actor, (folder / "tri.gltf").string(), TModelRead::Load, tolerate);
  ASSERT_EQ(report.SkippedPictures.size(), 1u);
  EXPECT_NE(report.SkippedPictures[0].find("tri picture.png"), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillo
