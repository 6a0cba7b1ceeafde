#include "app/doll_scene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/embedded_file.h"
#include "base/vector_geometry.h"
#include "model/model_files.h"
#include "platform/resources.h"

namespace quillo {

namespace {

// The doll's files, built into the program.
QUILLO_EMBED(quillo_kelmar_smd, QUILLO_ASSETS_DIR "/kelmar.smd")
QUILLO_EMBED(quillo_walkhm_smd, QUILLO_ASSETS_DIR "/walkhm.smd")
QUILLO_EMBED(quillo_logo_bmp, QUILLO_ASSETS_DIR "/logo.bmp")

}  // namespace
}  // namespace quillo

extern "C" const unsigned char quillo_kelmar_smd_data[], quillo_kelmar_smd_end[];
extern "C" const unsigned char quillo_walkhm_smd_data[], quillo_walkhm_smd_end[];
extern "C" const unsigned char quillo_logo_bmp_data[], quillo_logo_bmp_end[];

namespace quillo {

void RegisterProgramResources() {
  static const bool registered = [] {
    static const TResource resources[] = {
        {"KELMARSMD", "SMDFILE", quillo_kelmar_smd_data,
         static_cast<std::size_t>(quillo_kelmar_smd_end - quillo_kelmar_smd_data)},
        {"WALKHMSMD", "SMDFILE", quillo_walkhm_smd_data,
         static_cast<std::size_t>(quillo_walkhm_smd_end - quillo_walkhm_smd_data)},
        {"LOGO", "BITMAP", quillo_logo_bmp_data, static_cast<std::size_t>(quillo_logo_bmp_end - quillo_logo_bmp_data)},
    };
    RegisterResources(resources);
    return true;
  }();
  (void)registered;
}

TDollScene::TDollScene() {
  RegisterProgramResources();

  GLLightSource1.Ambient = {1, 1, 1, 1};
  GLLightSource1.ConstantAttenuation = 1;
  GLLightSource1.Position.SetAsVector({100, 100, 100, 1});
  GLLightSource1.SpotCutOff = 180;
  GLLightSource2.Ambient = {1, 1, 1, 1};
  GLLightSource2.ConstantAttenuation = 1;
  GLLightSource2.Position.SetAsVector({-100, 100, 100, 1});
  GLLightSource2.SpotCutOff = 180;

  Actor1.Position.SetAsVector({0, 0, 0, 1});
  Actor1.Direction.SetAsVector({0, 1, 0, 0});
  Actor1.Up.SetAsVector({0, -0.0f, -1, 0});
  Actor1.Scale.SetAsVector({0.05f, 0.05f, 0.05f, 0});
  Actor1.FrameInterpolation = afpNone;
  Actor1.AnimationMode = aamLoop;
  Actor1.Interval = 100;
  Actor1.SetMaterialLibrary(&GLMaterialLibrary1);

  DummyCube1.CubeSize = 1;
  DummyCube1.Visible = false;

  XYZGrid1.Visible = false;
  XYZGrid1.Position.SetAsVector({0, -18, 0, 1});

  const TResource& logo = FindResource("LOGO", "BITMAP");
  GLHUDSprite1.Image.LoadFromMemory(logo.Data, logo.Size, QUILLO_ASSETS_DIR "/logo.bmp");
  GLHUDSprite1.Width = 378;
  GLHUDSprite1.Height = 128;
  GLHUDSprite1.Position.SetAsVector({190, 66, 0, 1});

  GLCamera1.Position.SetAsVector({0, 10, 60, 1});
  GLCamera1.Direction.SetAsVector({0, 0, 1, 0});
  GLCamera1.Up.SetAsVector({0, 1, -0.0f, 0});
  GLCamera1.FocalLength = 50;
  GLCamera1.DepthOfView = 500;
  GLCamera1.TargetObject = &DummyCube1;

  for (TGLWorldObject* object : std::initializer_list<TGLWorldObject*>{
           &GLLightSource1, &GLLightSource2, &Actor1, &DummyCube1, &XYZGrid1, &GLHUDSprite1, &GLCamera1})
    GLWorld1.AddObject(*object);
}

TDollScene::~TDollScene() {
  AnimationControler1.SetActor(nullptr);
  Actor1.SetMaterialLibrary(nullptr);
}

TModelReadReport TDollScene::StartUp(const TModelReadOptions& options) {
  TModelReadOptions exact = options;
  exact.Compatible = false;
  TModelReadReport report = Actor1.LoadModelStream("kelmar.smd", *OpenResource("kelmarsmd", "smdfile"), exact);
  report.Append(Actor1.AddModelStream("walkhm.smd", *OpenResource("walkhmsmd", "smdfile"), exact));
  FinishStartUp();
  RememberCamera();
  return report;
}

TModelReadReport TDollScene::StartUpAdding(const std::vector<std::string>& adds, const TModelReadOptions& options) {
  TModelReadReport report = StartUp(options);
  TModelReadOptions beside = options;
  beside.Folder.clear();  // each file's own
  for (const std::string& add : adds) report.Append(ReadModelFile(Actor1, add, TModelRead::Add, beside));
  return report;
}

void TDollScene::RememberCamera() {
  FHomeCamera = GLCamera1.Position.AsVector();
  FHomeTarget = DummyCube1.Position.AsVector();
  FHomeNear = GLCamera1.NearPlane;
  FHomeDepth = GLCamera1.DepthOfView;
}

void TDollScene::ResetCamera() {
  GLCamera1.Position.SetAsVector(FHomeCamera);
  DummyCube1.Position.SetAsVector(FHomeTarget);
  GLCamera1.NearPlane = FHomeNear;
  GLCamera1.DepthOfView = FHomeDepth;
  if (FFollowing) SetFollow(true);  // follow from here
}

bool TDollScene::Zoom(float steps) {
  const TAffineVector target = DummyCube1.Position.AsAffineVector();
  const TAffineVector from = WeightedSum(GLCamera1.Position.AsAffineVector(), target, 1, -1);
  const float distance = Length3(from);
  if (!(distance > 0) || !std::isfinite(distance)) return false;
  const float wanted =
      std::clamp(distance * std::pow(0.9f, steps), 2 * GLCamera1.NearPlane, 0.5f * GLCamera1.DepthOfView);
  if (wanted == distance) return false;
  const TAffineVector eye = WeightedSum(target, from, 1, wanted / distance);
  GLCamera1.Position.SetAsVector({eye.x, eye.y, eye.z, 1});
  return true;
}

void TDollScene::SetFollow(bool follow) {
  FFollowing = follow;
  if (follow)
    FFollowOffset = WeightedSum(DummyCube1.Position.AsAffineVector(), Actor1.Position.AsAffineVector(), 1, -1);
}

bool TDollScene::FollowStep() {
  if (!FFollowing) return false;
  const TAffineVector target = DummyCube1.Position.AsAffineVector();
  const TAffineVector wanted = WeightedSum(Actor1.Position.AsAffineVector(), FFollowOffset, 1, 1);
  const TAffineVector delta = WeightedSum(wanted, target, 1, -1);
  if (delta.x == 0 && delta.y == 0 && delta.z == 0) return false;
  const TAffineVector eye = WeightedSum(GLCamera1.Position.AsAffineVector(), delta, 1, 1);
  DummyCube1.Position.SetAsVector({wanted.x, wanted.y, wanted.z, 1});
  GLCamera1.Position.SetAsVector({eye.x, eye.y, eye.z, 1});
  return true;
}

TModelReadReport TDollScene::StartUpFromFiles(const std::string& model, const std::vector<std::string>& adds,
                                              const TModelReadOptions& options) {
  TModelReadOptions beside = options;
  beside.Folder.clear();  // each file's own
  TModelReadReport report = ReadModelFile(Actor1, model, TModelRead::Load, beside);
  for (const std::string& add : adds) report.Append(ReadModelFile(Actor1, add, TModelRead::Add, beside));
  FinishStartUp();
  FrameModel();
  RememberCamera();
  return report;
}

void TDollScene::FrameModel() {
  TAffineVector low, high;
  Actor1.ComputeBounds(low, high);
  if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z)) return;  // nothing to frame
  // The box's corners in the scene.
  const TMatrix toScene = Actor1.AbsoluteMatrix();
  TAffineVector sceneLow{INFINITY, INFINITY, INFINITY}, sceneHigh{-INFINITY, -INFINITY, -INFINITY};
  for (int corner = 0; corner < 8; ++corner) {
    const TAffineVector p = TransformPoint3(
        {corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z}, toScene);
    for (int a = 0; a < 3; ++a) {
      sceneLow[a] = std::min(sceneLow[a], p[a]);
      sceneHigh[a] = std::max(sceneHigh[a], p[a]);
    }
  }
  const TAffineVector centre = WeightedSum(sceneLow, sceneHigh, 0.5f, 0.5f);
  const float radius = std::max(0.5f * Length3(WeightedSum(sceneHigh, sceneLow, 1, -1)), 1e-4f);
  if (!std::isfinite(radius) || !std::isfinite(Length3(centre))) return;
  // Keep the direction the camera looks from.
  const TAffineVector from =
      WeightedSum(GLCamera1.Position.AsAffineVector(), DummyCube1.Position.AsAffineVector(), 1, -1);
  const float length = Length3(from);
  const TAffineVector direction =
      length > 0 ? TAffineVector{from.x / length, from.y / length, from.z / length} : TAffineVector{0, 0, 1};
  const float distance = radius / (GLCamera1.HalfHeightAtUnitDistance() * 2.0f / 3.0f);
  DummyCube1.Position.SetAsVector({centre.x, centre.y, centre.z, 1});
  const TAffineVector eye = WeightedSum(centre, direction, 1, distance);
  GLCamera1.Position.SetAsVector({eye.x, eye.y, eye.z, 1});
  GLCamera1.NearPlane = std::min(0.1f, (distance - radius) * 0.5f);
  GLCamera1.DepthOfView = std::max(500.0f, distance + 4 * radius);
}

void TDollScene::FinishStartUp() {
  AnimationControler1.SetAnimationName("walkhm");
  Actor1.AnimationMode = aamNone;
  HomeAnimationName = "walkhm";
}

}  // namespace quillo
