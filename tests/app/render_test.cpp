// What a person sees in the doll's view, rendered without a display.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <filesystem>
#include <vector>

#include "../support/test_library.h"
#include "app/doll_scene.h"
#include "doll/motor_link.h"
#include "offscreen.h"
#include "platform/mesh_draw_plan.h"
#include "platform/mesh_drawing.h"

namespace quillo {
namespace {

// Same as the view of a 515 by 418 window without timeline or motor panel: 515 - 107 = 408 and 418
// - 41 = 377. The rectangles and pixel positions below are chosen for this size.
constexpr int kWidth = 408, kHeight = 377;

// A rectangle of pixels; X1 and Y1 lie just outside it, so {0, 0, kWidth, kHeight} is the whole
// picture.
struct TRect {
  int X0, Y0, X1, Y1;
};

// The order of the members matters: the context is built before the viewer and destroyed after it,
// so the destructor's body can still release the GL handles in a living context.
struct View : ::testing::Test {
  TOffscreenContext context{kWidth, kHeight};
  TDollScene scene;
  TGLWorldViewer viewer;

  View() {
    TFigureStartOptions options;
    options.DollFolder = QUILLO_ASSETS_DIR;  // the doll's texture bitmaps
    scene.StartUp(options);
    viewer.SetWorld(&scene.GLWorld1);
    viewer.Camera = &scene.GLCamera1;
  }
  ~View() override { viewer.ReleaseGLHandles(); }

  // Draws the scene as it stands now and returns the picture by value, so a test can change the
  // scene between two calls and compare.
  std::vector<std::uint8_t> Render() {
    viewer.Render(kWidth, kHeight);
    return context.Pixels();
  }
  // Four bytes a pixel, row by row: (5, 5) starts at byte (5 * 408 + 5) * 4 = 8180. x and y must
  // lie within the picture.
  static const std::uint8_t* At(const std::vector<std::uint8_t>& p, int x, int y) {
    return &p[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4];
  }
  static bool Background(const std::uint8_t* c) { return c[0] < 40 && c[1] < 40 && c[2] > 200; }
  // Counts the pixels of r whose first three bytes differ; the fourth is ignored. r must lie
  // within the picture.
  static int Differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, TRect r) {
    int count = 0;
    for (int y = r.Y0; y < r.Y1; ++y)
      for (int x = r.X0; x < r.X1; ++x)
        if (std::memcmp(At(a, x, y), At(b, x, y), 3) != 0) ++count;
    return count;
  }
};

const TRect kWhole{0, 0, kWidth, kHeight};
const TRect kLetters{60, 20, 300, 90};  // the logo's word

TEST_F(View, BackgroundDollAndLogo) {
  const auto p = Render();
  for (auto [x, y] : {std::pair{400, 370}, std::pair{5, 370}, std::pair{400, 5}, std::pair{5, 5}})
    EXPECT_TRUE(Background(At(p, x, y))) << x << "," << y;   // (5, 5): the logo's black shows the background
  EXPECT_FALSE(Background(At(p, kWidth / 2, kHeight / 2)));  // the doll's body
  int logo = 0;
  // The background cannot count here: its red is below 40.
  for (int y = kLetters.Y0; y < kLetters.Y1; ++y)
    for (int x = kLetters.X0; x < kLetters.X1; ++x)
      if (At(p, x, y)[0] > 200 && At(p, x, y)[2] < 150) ++logo;  // orange letters
  EXPECT_GT(logo, 500);
}

// The logo keeps clear of the doll: no pixel the logo draws lies where the
// doll is, in the default view.
TEST_F(View, TheLogoNeverCoversTheDoll) {
  // Three pictures, each with one thing less: the first two differ where the logo draws, the last
  // two where the doll does.
  const auto withLogo = Render();
  scene.GLHUDSprite1.Visible = false;
  const auto withoutLogo = Render();
  for (int i = 0; i < scene.Actor1.MeshObjects.Count(); ++i) scene.Actor1.MeshObjects.Items(i)->Visible = false;
  const auto neither = Render();
  int logo = 0, doll = 0, overlap = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool isLogo = std::memcmp(At(withLogo, x, y), At(withoutLogo, x, y), 3) != 0;
      const bool isDoll = std::memcmp(At(withoutLogo, x, y), At(neither, x, y), 3) != 0;
      logo += isLogo;
      doll += isDoll;
      if (isLogo && isDoll) ++overlap;
    }
  EXPECT_GT(logo, 500);
  EXPECT_GT(doll, 5000);
  EXPECT_EQ(overlap, 0);
}

// Seen from above and from below, the doll has no hole: every background
// pixel is reached from the picture's border through background.
TEST_F(View, NoBackgroundShowsThroughTheDoll) {
  scene.GLHUDSprite1.Visible = false;
  for (const float pitch : {80.0f, -80.0f}) {
    SCOPED_TRACE(::testing::Message() << "pitch " << pitch);
    scene.GLCamera1.OrbitAroundTarget(pitch, 0);
    const auto p = Render();
    // The orbit turns from where the camera stands. Without turning back, the -80 pass would only
    // undo the 80 one and look from near the starting view again.
    scene.GLCamera1.OrbitAroundTarget(-pitch, 0);
    std::vector<std::uint8_t> reached(static_cast<std::size_t>(kWidth) * kHeight, 0);
    std::vector<std::pair<int, int>> todo;
    const auto visit = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
      std::uint8_t& seen = reached[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
      if (seen || !Background(At(p, x, y))) return;
      seen = 1;
      todo.emplace_back(x, y);
    };
    // The fill starts from all four edges, because the doll may split the background into parts
    // that each touch only one.
    for (int x = 0; x < kWidth; ++x) visit(x, 0), visit(x, kHeight - 1);
    for (int y = 0; y < kHeight; ++y) visit(0, y), visit(kWidth - 1, y);
    while (!todo.empty()) {
      const auto [x, y] = todo.back();
      todo.pop_back();
      // Only the four direct neighbours: background joined to the rest by a corner alone counts as
      // enclosed.
      visit(x + 1, y), visit(x - 1, y), visit(x, y + 1), visit(x, y - 1);
    }
    int enclosed = 0, doll = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool background = Background(At(p, x, y));
        doll += !background;
        enclosed += background && !reached[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
      }
    // Without this an empty picture would pass, having no enclosed pixel either.
    EXPECT_GT(doll, 2000);
    EXPECT_EQ(enclosed, 0);
  }
}

TEST_F(View, EveryMaterialIsVisible) {
  const auto before = Render();
  for (int m = 0; m < scene.GLMaterialLibrary1.Count(); ++m) {
    TGLTextureImage& image = scene.GLMaterialLibrary1.Materials(m).Texture.Image;
    const int w = image.Width(), h = image.Height();
    // A copy, since SetPixels below replaces the image's own pixels.
    const std::vector<std::uint8_t> original = image.Pixels();
    std::vector<std::uint8_t> magenta(original.size());
    // Green keeps the 0 the vector was filled with, giving 255, 0, 255 with full alpha.
    for (std::size_t i = 0; i < magenta.size(); i += 4) {
      magenta[i] = 255;
      magenta[i + 2] = 255;
      magenta[i + 3] = 255;
    }
    image.SetPixels(w, h, magenta);
    EXPECT_GT(Differences(before, Render(), kWhole), 0) << scene.GLMaterialLibrary1.Materials(m).Name();
    // Put back before the next material; otherwise this one's magenta would still differ from the
    // first picture and hide a later material that draws nothing.
    image.SetPixels(w, h, original);
  }
}

TEST_F(View, AMotorMovesOnlyItsLimb) {
  TMotorMessage centre{6, 127};  // the right thigh's reference angle: posed, not moved
  WMMotor(scene.Actor1, centre);
  // Taken after the centring message, so that only the step from 127 to 230 can make the pictures
  // differ.
  const auto before = Render();
  TMotorMessage message{6, 230};  // the right thigh turns
  WMMotor(scene.Actor1, message);
  const auto after = Render();
  // Rows 170 to 219, between the two rectangles, are not judged.
  EXPECT_GT(Differences(before, after, {0, 220, kWidth, kHeight}), 100);
  EXPECT_EQ(Differences(before, after, {0, 0, kWidth, 170}), 0);  // head, arms and chest stay
}

TEST_F(View, SkeletonOverlayAndOrbit) {
  const auto plain = Render();
  const auto white = [](const std::vector<std::uint8_t>& p) {
    int count = 0;
    for (std::size_t i = 0; i < p.size(); i += 4) count += p[i] == 255 && p[i + 1] == 255 && p[i + 2] == 255;
    return count;
  };
  scene.Actor1.OverlaySkeleton = true;
  const auto bones = Render();
  EXPECT_GT(white(bones), white(plain) + 50);
  // Off again before the camera turns, or the bones would count as differences from the plain
  // picture.
  scene.Actor1.OverlaySkeleton = false;

  scene.GLCamera1.OrbitAroundTarget(0, 40);
  const auto turned = Render();
  EXPECT_GT(Differences(plain, turned, {0, 140, kWidth, kHeight}), 500);
  EXPECT_EQ(Differences(plain, turned, kLetters), 0);  // the logo stays put
}

// Counts how often materials are applied.
struct TCountingPasses : TGLMaterialPasses {
  // EndPass returns false, and each run with a material is then expected to begin and end once.
  int Begins = 0, Ends = 0;
  void BeginPass(TGLLibMaterial&, TRenderContextInfo&) override { ++Begins; }
  bool EndPass(TGLLibMaterial&, TRenderContextInfo&) override {
    ++Ends;
    return false;
  }
};

TEST_F(View, RunsGroupingArraysAndMissingMaterials) {
  Render();  // sets up the context as the view does
  testing::TTestLibrary library;
  library.Add("A");
  library.Add("B");
  TGLFreeForm form;
  form.SetMaterialLibrary(&library);
  auto* mesh = new TMeshObject(&form.MeshObjects);
  mesh->Primitive = mopFaceGroups;
  // The points lie on one line, so the triangles have no area: the test counts passes and looks at
  // GL state, not at pixels.
  for (int i = 0; i < 3; ++i) mesh->Vertices.Add(static_cast<float>(i), 0, 0);
  mesh->Normals.CopyFrom(&mesh->Vertices);
  for (const char* name : {"A", "A", "B", "A", "missing"}) {
    auto* group = new TFGVertexNormalTexIndexList(&mesh->FaceGroups);
    group->MaterialName = name;
    group->AddCorner(0, 0, 0);
    group->AddCorner(1, 1, 1);
    group->AddCorner(2, 2, 2);
  }
  // A group of another kind, with one index a vertex instead of three a corner, drawn in the same
  // call.
  auto* indexed = new TFGVertexIndexList(&mesh->FaceGroups);
  indexed->MaterialName = "B";
  indexed->AddIndex(0);
  indexed->AddIndex(1);
  indexed->AddIndex(2);
  form.BindMaterials();

  TGLStateCache cache;
  TCountingPasses passes;
  TRenderContextInfo rci;
  rci.ActiveMaterialLibrary = &library;
  rci.MaterialPasses = &passes;
  rci.StateCache = &cache;
  DrawMeshObject(*mesh, rci);  // runs A A | B | A | (none) | B
  // Six groups make five runs; neighbours of one material share a pass, and the missing material
  // begins none.
  EXPECT_EQ(passes.Begins, 4);
  EXPECT_EQ(passes.Ends, 4);
  // Both the plan's record and GL itself must say the arrays are off, or later drawing would start
  // from a wrong state.
  EXPECT_FALSE(PlanOf(*mesh).ArraysBound);
  EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), GL_FALSE);

  // Resets the counts in place, as rci still points to this object.
  passes = {};
  mesh->DrawOptions = modGroupByMaterial;
  DrawMeshObject(*mesh, rci);  // A, B, then the group without material
  // Grouped, the three A groups share one pass and the two B groups another.
  EXPECT_EQ(passes.Begins, 2);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace quillo
