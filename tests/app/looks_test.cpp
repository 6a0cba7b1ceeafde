// How a figure looks in the view, rendered without a display: its colours as
// other viewers show them, and light on every side the camera is turned to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "../support/gltf_text.h"
#include "app/doll_scene.h"
#include "model/actor.h"
#include "base/color_space.h"
#include "base/vector_geometry.h"
#include "offscreen.h"

namespace quillo {
namespace {

using nlohmann::json;
constexpr int kWidth = 408, kHeight = 377;

// How a figure's vertex colours are stored.
enum class TEncoding { None, Vec3Float, Vec4Float, Vec4Byte };

// A cube two units wide (24 corners, a normal per face) of material colour
// `factor` and, unless `encoding` is None, vertex colour `colour`.
json Cube(const TVector4f& factor, TEncoding encoding = TEncoding::None, const TVector4f& colour = {1, 1, 1, 1}) {
  std::vector<float> positions, normals;
  std::vector<std::uint16_t> indices;
  for (int axis = 0; axis < 3; ++axis)
    for (const float side : {-1.0f, 1.0f}) {
      const auto base = static_cast<std::uint16_t>(positions.size() / 3);
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      for (const auto& [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
        float p[3], n[3] = {0, 0, 0};
        p[axis] = side, p[u] = static_cast<float>(a), p[v] = static_cast<float>(b);
        n[axis] = side;
        positions.insert(positions.end(), p, p + 3);
        normals.insert(normals.end(), n, n + 3);
      }
      // Counter-clockwise seen from outside.
      const std::uint16_t order[6] = {0, 1, 2, 0, 2, 3}, mirrored[6] = {0, 2, 1, 0, 3, 2};
      for (const std::uint16_t k : side > 0 ? order : mirrored) indices.push_back(static_cast<std::uint16_t>(base + k));
    }
  std::vector<unsigned char> bytes;
  const auto append = [&bytes](const void* data, std::size_t size) {
    const std::size_t at = bytes.size();
    bytes.insert(bytes.end(), static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    return json{{"buffer", 0}, {"byteOffset", at}, {"byteLength", size}};
  };
  json views = json::array(), accessors = json::array();
  views.push_back(append(positions.data(), positions.size() * 4));
  accessors.push_back({{"bufferView", 0}, {"componentType", 5126}, {"count", 24}, {"type", "VEC3"},
                       {"min", {-1, -1, -1}}, {"max", {1, 1, 1}}});
  views.push_back(append(normals.data(), normals.size() * 4));
  accessors.push_back({{"bufferView", 1}, {"componentType", 5126}, {"count", 24}, {"type", "VEC3"}});
  views.push_back(append(indices.data(), indices.size() * 2));
  accessors.push_back({{"bufferView", 2}, {"componentType", 5123}, {"count", 36}, {"type", "SCALAR"}});
  json attributes = {{"POSITION", 0}, {"NORMAL", 1}};
  if (encoding != TEncoding::None) {
    std::vector<float> floats;
    std::vector<unsigned char> units;
    for (int k = 0; k < 24; ++k) {
      floats.insert(floats.end(), {colour.x, colour.y, colour.z});
      if (encoding != TEncoding::Vec3Float) floats.push_back(colour.w);
    }
    for (const float f : floats) units.push_back(static_cast<unsigned char>(std::lround(f * 255)));
    json accessor = {{"bufferView", 3}, {"count", 24}, {"type", encoding == TEncoding::Vec3Float ? "VEC3" : "VEC4"}};
    if (encoding == TEncoding::Vec4Byte) {
      views.push_back(append(units.data(), units.size()));
      accessor["componentType"] = 5121;
      accessor["normalized"] = true;
    } else {
      views.push_back(append(floats.data(), floats.size() * 4));
      accessor["componentType"] = 5126;
    }
    accessors.push_back(accessor);
    attributes["COLOR_0"] = 3;
  }
  json material;
  material["pbrMetallicRoughness"]["baseColorFactor"] = {factor.x, factor.y, factor.z, factor.w};
  return {{"asset", {{"version", "2.0"}}},
          {"buffers", {{{"byteLength", bytes.size()}, {"uri", testing::DataUri(bytes.data(), bytes.size())}}}},
          {"bufferViews", views},
          {"accessors", accessors},
          {"materials", {material}},
          {"meshes", {{{"primitives", {{{"attributes", attributes}, {"indices", 2}, {"material", 0}}}}}}},
          {"nodes", {{{"mesh", 0}}}},
          {"scenes", {{{"nodes", {0}}}}}};
}

// A figure in the viewer's scene, as it starts up with it as its --model.
struct TShown {
  TOffscreenContext Context{kWidth, kHeight};
  TDollScene Scene;
  TGLWorldViewer Viewer;

  explicit TShown(const std::string& model) {
    TFigureStartOptions options;
    options.Model.Model = model;
    options.DollFolder = QUILLO_ASSETS_DIR;  // the doll's pictures, when it is the figure
    Scene.StartUp(options);
    Scene.GLHUDSprite1.Visible = false;
    Viewer.SetWorld(&Scene.GLWorld1);
    Viewer.Camera = &Scene.GLCamera1;
  }
  explicit TShown(const json& figure) : TShown(Written(figure)) {}
  ~TShown() { Viewer.ReleaseGLHandles(); }

  static std::string Written(const json& figure) {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("quillo-looks-" + std::to_string(::getpid()) + ".gltf"))
                                 .string();
    std::ofstream(file) << figure.dump();
    return file;
  }

  std::vector<std::uint8_t> Render() {
    Viewer.Render(kWidth, kHeight);
    return Context.Pixels();
  }
  // The figure's pixels (those that are not the background) and the median
  // of each channel over them.
  struct TFigurePixels {
    int Count = 0;
    float Median[3] = {0, 0, 0};
  };
  TFigurePixels Figure() {
    const std::vector<std::uint8_t> p = Render();
    const TVector4f back = Viewer.BackgroundColor;
    std::vector<int> channel[3];
    for (std::size_t i = 0; i + 3 < p.size(); i += 4) {
      const bool background = std::abs(p[i] - back.x * 255) < 2 && std::abs(p[i + 1] - back.y * 255) < 2 &&
                              std::abs(p[i + 2] - back.z * 255) < 2;
      if (background) continue;
      for (int c = 0; c < 3; ++c) channel[c].push_back(p[i + static_cast<std::size_t>(c)]);
    }
    TFigurePixels figure;
    figure.Count = static_cast<int>(channel[0].size());
    for (int c = 0; c < 3 && figure.Count > 0; ++c) {
      std::nth_element(channel[c].begin(), channel[c].begin() + figure.Count / 2, channel[c].end());
      figure.Median[c] = static_cast<float>(channel[c][static_cast<std::size_t>(figure.Count / 2)]);
    }
    return figure;
  }
};

// The colours of untextured figures: a linear-to-sRGB conversion of what the
// file states (material factor times vertex colour) under a white light.
// The light's strength is measured on a grey cube; each colour must then
// come out as that strength times the converted colour, within 4 of 255 a
// channel.
TEST(Looks, ColoursAreShownAsOtherViewersShowThem) {
  const TVector4f grey{0.2f, 0.2f, 0.2f, 1};
  const TShown::TFigurePixels reference = TShown(Cube(grey)).Figure();
  ASSERT_GT(reference.Count, 2000);
  const float light = reference.Median[0] / (255 * LinearToSrgb(grey.x));
  struct Case {
    const char* Name;
    TVector4f Factor;
    TEncoding Encoding;
    TVector4f Colour;
  };
  const TVector4f white{1, 1, 1, 1};
  const Case cases[] = {
      {"Xbot's body", {0.837f, 0.302f, 0.264f, 1}, TEncoding::None, white},
      {"RobotExpressive's Main", {0.59f, 0.29f, 0.038f, 1}, TEncoding::None, white},
      {"red vertex colours, VEC3 float", white, TEncoding::Vec3Float, {0.6f, 0.05f, 0.05f, 1}},
      {"red vertex colours, VEC4 float", white, TEncoding::Vec4Float, {0.6f, 0.05f, 0.05f, 1}},
      {"red vertex colours, VEC4 normalised bytes", white, TEncoding::Vec4Byte, {0.6f, 0.05f, 0.05f, 1}},
      {"a vertex colour times a factor", {0.5f, 0.5f, 1, 1}, TEncoding::Vec3Float, {0.2f, 0.8f, 0.3f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TShown::TFigurePixels shown = TShown(Cube(c.Factor, c.Encoding, c.Colour)).Figure();
    ASSERT_GT(shown.Count, 2000);
    const float factor[3] = {c.Factor.x, c.Factor.y, c.Factor.z}, colour[3] = {c.Colour.x, c.Colour.y, c.Colour.z};
    for (int k = 0; k < 3; ++k) {
      // Each part converted as it is drawn: the factor and the colour.
      const float wanted = std::min(255.0f, 255 * light * LinearToSrgb(factor[k]) * LinearToSrgb(colour[k]));
      EXPECT_NEAR(shown.Median[k], wanted, 4) << "channel " << k;
    }
  }
}

// The lights keep their place relative to the camera: a grey cube orbited
// to any side is lit as its front is.
TEST(Looks, EverySideTheCameraTurnsToIsLit) {
  TShown shown(Cube({0.7f, 0.7f, 0.7f, 1}));
  const TShown::TFigurePixels front = shown.Figure();
  ASSERT_GT(front.Count, 2000);
  for (const auto& [pitch, turn] : {std::pair{20.0f, 60.0f}, {0.0f, 180.0f}, {-40.0f, 120.0f}, {50.0f, -100.0f}}) {
    SCOPED_TRACE(::testing::Message() << "pitch " << pitch << ", turn " << turn);
    shown.Scene.GLCamera1.OrbitAroundTarget(pitch, turn);
    const TShown::TFigurePixels side = shown.Figure();
    shown.Scene.GLCamera1.OrbitAroundTarget(0, -turn);
    shown.Scene.GLCamera1.OrbitAroundTarget(-pitch, 0);
    ASSERT_GT(side.Count, 2000);
    EXPECT_GT(side.Median[0], 0.85f * front.Median[0]);
  }
}

// At the start-up camera the lights stand where the scene puts them: the
// doll's start-up picture is the one lights fixed in the scene give.
TEST(Looks, TheStartUpPictureIsTheOneFixedLightsGive) {
  TShown shown(std::string{});  // the built-in doll
  const std::vector<std::uint8_t> following = shown.Render();
  shown.Scene.GLLightSource1.Position.SetAsVector({100, 100, 100, 1});
  shown.Scene.GLLightSource2.Position.SetAsVector({-100, 100, 100, 1});
  for (TGLLightSource* light : {&shown.Scene.GLLightSource1, &shown.Scene.GLLightSource2})
    light->FollowsCamera = false;
  const std::vector<std::uint8_t> fixed = shown.Render();
  int differing = 0;
  for (std::size_t i = 0; i < fixed.size(); ++i) differing += std::abs(fixed[i] - following[i]) > 1;
  EXPECT_EQ(differing, 0);
  // Orbited, they differ: the fixed lights stay behind.
  const TMatrix startUp = shown.Scene.GLCamera1.ViewMatrix();
  shown.Scene.GLCamera1.OrbitAroundTarget(0, 150);
  const std::vector<std::uint8_t> turnedFixed = shown.Render();
  for (TGLLightSource* light : {&shown.Scene.GLLightSource1, &shown.Scene.GLLightSource2}) {
    light->Position.SetAsVector(TransformVector4(light->Position.AsVector(), startUp));
    light->FollowsCamera = true;
  }
  EXPECT_NE(shown.Render(), turnedFixed);
}

// The grid lies under the figure's feet, about twice its size, its lines a
// round number of the figure's own units apart; F puts it under the figure
// again where the position motors took it.
TEST(Looks, TheGridLiesUnderTheFiguresFeet) {
  for (const char* file : {"Fox/Fox.glb", "RobotExpressive/RobotExpressive.glb"}) {
    SCOPED_TRACE(file);
    TShown shown(std::string(QUILLO_TEST_DATA "/gltf/") + file);
    TDollScene& scene = shown.Scene;
    TAffineVector low, high;
    ASSERT_TRUE(scene.SceneBounds(low, high));
    const TGLXYZGrid& grid = scene.XYZGrid1;
    EXPECT_NEAR(grid.Position.Y(), low.y, 1e-4f * (high.y - low.y));
    EXPECT_LE(grid.Position.X() + grid.XMin, low.x);
    EXPECT_GE(grid.Position.X() + grid.XMax, high.x);
    EXPECT_LE(grid.Position.Z() + grid.ZMin, low.z);
    EXPECT_GE(grid.Position.Z() + grid.ZMax, high.z);
    const float lines = (grid.XMax - grid.XMin) / grid.XStep;
    EXPECT_GE(lines, 4);
    EXPECT_LE(lines, 40);
    // A round spacing in the figure's units: 1, 2 or 5 times a power of ten.
    const double step = scene.GridStep();
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 || std::fabs(mantissa - 5) < 1e-6)
        << step;
    EXPECT_NEAR(grid.XStep, step * scene.Actor1.Scale.X(), 1e-6 * step);
    // Moved up by a position, framed again: the grid follows the feet.
    scene.Actor1.Position.SetCoordinate(1, scene.Actor1.Position.Y() + (high.y - low.y));
    scene.FrameModel();
    EXPECT_NEAR(grid.Position.Y(), high.y, 1e-3f * (high.y - low.y));
  }
}

// The grid's lines are a round number of the figure's own units apart,
// about a fifth of its height for a figure standing upright: a 1.5 m robot
// gets 0.2 m lines, a 15 cm toy 2 cm lines, a 20-unit statue 5-unit lines.
TEST(Looks, TheGridsSpacingFollowsTheFiguresSize) {
  const struct {
    double Tall, Step;
  } cases[] = {{1.5, 0.2}, {0.15, 0.02}, {20, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tall);
    json figure = Cube({0.8f, 0.8f, 0.8f, 1});
    const double half = c.Tall / 2;  // the cube is two units wide: a column a quarter as wide as tall
    figure["nodes"][0]["scale"] = {half / 4, half, half / 5};
    TShown shown(figure);
    TAffineVector low, high;
    ASSERT_TRUE(shown.Scene.SceneBounds(low, high));
    EXPECT_NEAR((high.y - low.y) / shown.Scene.Actor1.Scale.Y(), c.Tall, 1e-4 * c.Tall);
    EXPECT_NEAR(shown.Scene.GridStep(), c.Step, 1e-6 * c.Step);
    EXPECT_NEAR(shown.Scene.XYZGrid1.XStep, c.Step * shown.Scene.Actor1.Scale.X(), 1e-5 * c.Step);
  }
}

// Figures read through Assimp play in the view: a skinned FBX figure with
// its bones drawn over it, and a BVH clip as a moving figure of bones. Each
// shows a different picture halfway through its animation than at its start.
TEST(Looks, FbxFiguresAndBvhClipsPlayInTheView) {
  for (const char* file : {"FBX/huesitos.fbx", "FBX/animation_with_skeleton.fbx", "BVH/01_01.bvh"}) {
    SCOPED_TRACE(file);
    TShown shown(std::string("/usr/share/assimp/models/") + file);
    TDollScene& scene = shown.Scene;
    scene.Actor1.OverlaySkeleton = true;
    ASSERT_EQ(scene.AnimationNames().size(), 1u);
    ASSERT_TRUE(scene.Play(scene.AnimationNames()[0]));
    const TActorAnimation& animation = scene.Actor1.Animations.Items(0);
    scene.Actor1.SetCurrentFrame(animation.StartFrame());
    const std::vector<std::uint8_t> start = shown.Render();
    std::size_t figure = 0;
    for (std::size_t i = 0; i < start.size(); i += 4)
      figure += start[i] != start[0] || start[i + 1] != start[1] || start[i + 2] != start[2] ? 1 : 0;
    EXPECT_GT(figure, 500u);  // something stands in the view
    scene.Actor1.SetCurrentFrame((animation.StartFrame() + animation.EndFrame()) / 2);
    const std::vector<std::uint8_t> halfway = shown.Render();
    std::size_t changed = 0;
    for (std::size_t i = 0; i < start.size(); ++i) changed += start[i] != halfway[i] ? 1 : 0;
    EXPECT_GT(changed, 100u);
  }
}

}  // namespace
}  // namespace quillo
