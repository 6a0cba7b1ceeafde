#include "app/doll_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "base/embedded_file.h"
#include "base/vector_geometry.h"
#include "platform/resources.h"

namespace quillo {

namespace {

// The doll's files, built into the program.
QUILLO_EMBED(quillo_logo_bmp, QUILLO_ASSETS_DIR "/logo.bmp")

}  // namespace
}  // namespace quillo

extern "C" const unsigned char quillo_logo_bmp_data[], quillo_logo_bmp_end[];

namespace quillo {

void RegisterProgramResources() {
  static const bool registered = [] {
    static const TResource resources[] = {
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

TStartedFigure TDollScene::StartUp(const TFigureStartOptions& options) {
  TStartedFigure figure = StartFigure(Actor1, options);
  Present(figure);
  return figure;
}

void TDollScene::Present(const TStartedFigure& figure) {
  FinishStartUp();
  FBuiltIn = figure.BuiltIn;
  if (!figure.BuiltIn) {
    // A robot looks along its +x (as robot descriptions have it): seen from there.
    if (Actor1.Skeleton.Joints.Count() > 0) LookAtModelAxis({1, 0, 0});
    FrameModel();
  }
  RememberCamera();
  // The lights stand where the scene puts them as seen from this camera, and
  // keep that place relative to the camera from now on: every side of the
  // figure turned towards the camera is lit as its front is now.
  const TMatrix view = GLCamera1.ViewMatrix();
  for (TGLLightSource* light : {&GLLightSource1, &GLLightSource2}) {
    if (light->FollowsCamera) continue;
    light->Position.SetAsVector(TransformVector4(light->Position.AsVector(), view));
    light->FollowsCamera = true;
  }
}

void TDollScene::RememberCamera() {
  FHomeActor = Actor1.Position.AsAffineVector();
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
  if (!follow) return;
  // The target keeps its offset from the figure as the view shows it now; a
  // figure the position motors took out of view is brought back first, to
  // the place the home view gives it.
  FFollowOffset = WeightedSum(DummyCube1.Position.AsAffineVector(), Actor1.Position.AsAffineVector(), 1, -1);
  if (!FigureInView()) {
    FFollowOffset = WeightedSum(FHomeTarget3(), FHomeActor, 1, -1);
    FollowStep();
  }
}

bool TDollScene::FigureInView() const {
  TAffineVector low, high;
  if (!SceneBounds(low, high)) return true;  // nothing to bring back
  const TAffineVector p = TransformPoint3(WeightedSum(low, high, 0.5f, 0.5f), GLCamera1.ViewMatrix());
  const float depth = -p.z, tan = GLCamera1.HalfHeightAtUnitDistance();
  const float aspect = static_cast<float>(std::max(1, ViewWidth)) / static_cast<float>(std::max(1, ViewHeight));
  return depth > 0 && std::fabs(p.y) <= depth * tan && std::fabs(p.x) <= depth * tan * aspect;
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

void TDollScene::LookAtModelAxis(const TAffineVector& axis) {
  // The camera keeps its height over the target and its distance; it goes
  // round the scene's up axis until it faces the model's `axis`.
  const TAffineVector target = DummyCube1.Position.AsAffineVector();
  const TAffineVector from = WeightedSum(GLCamera1.Position.AsAffineVector(), target, 1, -1);
  const TAffineVector facing = TransformDirection3(axis, Actor1.AbsoluteMatrix());
  const TAffineVector sceneUp{0, 1, 0};
  const float height = from.x * sceneUp.x + from.y * sceneUp.y + from.z * sceneUp.z;
  const TAffineVector level = WeightedSum(from, sceneUp, 1, -height);
  TAffineVector ahead =
      WeightedSum(facing, sceneUp, 1, -(facing.x * sceneUp.x + facing.y * sceneUp.y + facing.z * sceneUp.z));
  const float aheadLength = Length3(ahead), levelLength = Length3(level);
  if (!(aheadLength > 0) || !(levelLength > 0)) return;
  ahead = {ahead.x / aheadLength * levelLength, ahead.y / aheadLength * levelLength,
           ahead.z / aheadLength * levelLength};
  const TAffineVector eye = WeightedSum(WeightedSum(target, ahead, 1, 1), sceneUp, 1, height);
  GLCamera1.Position.SetAsVector({eye.x, eye.y, eye.z, 1});
}

namespace {

// The NDC extent (x: the larger side, y: bottom and top) of points seen from
// `eye` along the camera basis, `tan` the tangent of the half height, `aspect`
// width over height; false when a point is not in front of the camera.
struct TExtent {
  double Bottom, Top, Side;
};
bool Project(const std::vector<TAffineVector>& points, const TAffineVector& eye, const TAffineVector& forward,
             const TAffineVector& up, const TAffineVector& side, double tan, double aspect, TExtent& out) {
  out = {INFINITY, -INFINITY, 0};
  for (const TAffineVector& p : points) {
    const double rx = p.x - eye.x, ry = p.y - eye.y, rz = p.z - eye.z;
    const double z = rx * forward.x + ry * forward.y + rz * forward.z;
    if (!(z > 1e-6)) return false;
    const double y = (rx * up.x + ry * up.y + rz * up.z) / (z * tan);
    const double x = (rx * side.x + ry * side.y + rz * side.z) / (z * tan * aspect);
    out.Bottom = std::min(out.Bottom, y);
    out.Top = std::max(out.Top, y);
    out.Side = std::max(out.Side, std::fabs(x));
  }
  return true;
}

TAffineVector Unit(const TAffineVector& v) {
  const float length = Length3(v);
  return length > 0 ? TAffineVector{v.x / length, v.y / length, v.z / length} : v;
}

}  // namespace

float TDollScene::LogoBandHeight() const { return GLHUDSprite1.Position.AsVector().y + 0.5f * GLHUDSprite1.Height; }

template <typename TVisit>
void TDollScene::ForEachScenePoint(TVisit&& visit) const {
  const TMatrix toScene = Actor1.AbsoluteMatrix();
  for (int m = 0; m < Actor1.MeshObjects.Count(); ++m) {
    const TMeshObject& mesh = *Actor1.MeshObjects.Items(m);
    if (!mesh.Visible) continue;
    for (int v = 0; v < mesh.Vertices.Count(); ++v) visit(TransformPoint3(mesh.Vertices[v], toScene));
  }
}

bool TDollScene::SceneBounds(TAffineVector& low, TAffineVector& high) const {
  low = {INFINITY, INFINITY, INFINITY};
  high = {-INFINITY, -INFINITY, -INFINITY};
  ForEachScenePoint([&](const TAffineVector& p) {
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], p[k]);
      high[k] = std::max(high[k], p[k]);
    }
  });
  return low.x <= high.x && low.y <= high.y && low.z <= high.z && std::isfinite(Length3(low)) &&
         std::isfinite(Length3(high));
}

void TDollScene::FrameModel() {
  TAffineVector low, high;
  if (!SceneBounds(low, high)) return;  // nothing to frame
  const TAffineVector centre = WeightedSum(low, high, 0.5f, 0.5f);
  const float radius = std::max(0.5f * std::sqrt(DistanceSquared(low, high)), 1e-4f);
  // The camera keeps the direction it looks from and its up; the view's
  // region below the logo band is where the figure goes, two thirds of its
  // height, centred in it (and within the view's width).
  const TAffineVector back =
      Unit(WeightedSum(GLCamera1.Position.AsAffineVector(), DummyCube1.Position.AsAffineVector(), 1, -1));
  const TAffineVector from = Length3(back) > 0 ? back : TAffineVector{0, 0, 1};
  const TAffineVector forward = Negated(from);
  TAffineVector side = Unit(Cross3(forward, GLCamera1.Up.AsAffineVector()));
  if (!(Length3(side) > 0)) side = {1, 0, 0};
  const TAffineVector up = Cross3(side, forward);
  // The figure as it stands now, by the vertices that bound its outline as
  // the camera sees it: for directions across the view (up or down, left or
  // right, each leaning towards or away from the camera) the vertex that
  // reaches furthest. A box's corners would stand out beyond the figure.
  std::vector<TAffineVector> corners;
  {
    std::vector<TAffineVector> directions;
    for (const float a : {-1.0f, 0.0f, 1.0f})
      for (const float b : {-1.0f, 0.0f, 1.0f})
        for (const float c : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
          if (a == 0 && b == 0) continue;
          directions.push_back(WeightedSum(WeightedSum(side, up, a, b), forward, 1, c));
        }
    std::vector<float> best(directions.size(), -INFINITY);
    corners.assign(directions.size(), centre);
    ForEachScenePoint([&](const TAffineVector& p) {
      for (std::size_t d = 0; d < directions.size(); ++d) {
        const float reach = p.x * directions[d].x + p.y * directions[d].y + p.z * directions[d].z;
        if (reach > best[d]) {
          best[d] = reach;
          corners[d] = p;
        }
      }
    });
  }
  const double width = std::max(1, ViewWidth), height = std::max(1, ViewHeight);
  const double band = std::clamp(static_cast<double>(LogoBandHeight()), 0.0, height / 2);
  const double regionTop = 1 - 2 * band / height;  // NDC y of the band's lower edge
  const double wantedHeight = (regionTop + 1) * 2 / 3, wantedCentre = (regionTop - 1) / 2;
  const double tan = GLCamera1.HalfHeightAtUnitDistance(), aspect = width / height;

  // For a distance, the shift up of the target that centres the figure in
  // the region (the figure goes down as the camera goes up), and its extent.
  const auto place = [&](double distance, double& shift, TExtent& extent) {
    double lowShift = -20 * radius, highShift = 20 * radius;
    for (int i = 0; i < 60; ++i) {
      shift = (lowShift + highShift) / 2;
      const TAffineVector target = WeightedSum(centre, up, 1, static_cast<float>(shift));
      const TAffineVector eye = WeightedSum(target, from, 1, static_cast<float>(distance));
      if (!Project(corners, eye, forward, up, side, tan, aspect, extent)) return false;
      if ((extent.Top + extent.Bottom) / 2 > wantedCentre)
        lowShift = shift;
      else
        highShift = shift;
    }
    return true;
  };
  // The nearest distance at which the figure is no taller than wanted and
  // fits the width (both shrink as the camera backs off).
  double nearDistance = radius * 1.01, farDistance = radius * 1e4;
  for (int i = 0; i < 60; ++i) {
    const double distance = std::sqrt(nearDistance * farDistance);
    double shift;
    TExtent extent;
    const bool fits =
        place(distance, shift, extent) && extent.Top - extent.Bottom <= wantedHeight && extent.Side <= 0.95;
    (fits ? farDistance : nearDistance) = distance;
  }
  double shift;
  TExtent extent;
  if (!place(farDistance, shift, extent)) return;
  const TAffineVector target = WeightedSum(centre, up, 1, static_cast<float>(shift));
  const TAffineVector eye = WeightedSum(target, from, 1, static_cast<float>(farDistance));
  DummyCube1.Position.SetAsVector({target.x, target.y, target.z, 1});
  GLCamera1.Position.SetAsVector({eye.x, eye.y, eye.z, 1});
  const auto distance = static_cast<float>(farDistance);
  GLCamera1.NearPlane = std::min(0.1f, (distance - radius) * 0.5f);
  GLCamera1.DepthOfView = std::max(500.0f, distance + 4 * radius);
  if (FFollowing) FFollowOffset = WeightedSum(target, Actor1.Position.AsAffineVector(), 1, -1);  // follow from here
  if (!FBuiltIn) FitGridTo(low, high);  // under the figure as it stands now
}

void TDollScene::FitGrid() {
  TAffineVector low, high;
  if (SceneBounds(low, high)) FitGridTo(low, high);
}

void TDollScene::FitGridTo(const TAffineVector& low, const TAffineVector& high) {
  // The figure's own units: the scene's over the scale it is drawn at.
  const float scale = std::fabs(Actor1.Scale.X()) > 0 ? std::fabs(Actor1.Scale.X()) : 1.0f;
  const float across = std::max(high.x - low.x, high.z - low.z), tall = high.y - low.y;
  const float size = std::max({across, tall, 1e-6f * scale});
  // A round spacing (1, 2 or 5 times a power of ten of the figure's units),
  // about a fifth of its size, over a square about twice its footprint.
  const double rough = size / scale / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (const double f : {2.0, 5.0, 10.0})
    if (rough >= f * power * 0.75) step = f * power;
  const auto sceneStep = static_cast<float>(step * scale);
  const float half = sceneStep * std::ceil(std::max(across, tall * 0.5f) / sceneStep);
  XYZGrid1.XStep = XYZGrid1.ZStep = sceneStep;
  XYZGrid1.XMin = XYZGrid1.ZMin = -half;
  XYZGrid1.XMax = XYZGrid1.ZMax = half;
  const TAffineVector centre = WeightedSum(low, high, 0.5f, 0.5f);
  // Centred under the figure on the spacing's lines, at its feet.
  const auto snapped = [sceneStep](float v) { return sceneStep * std::round(v / sceneStep); };
  XYZGrid1.Position.SetAsVector({snapped(centre.x), low.y, snapped(centre.z), 1});
  FGridStep = static_cast<float>(step);
}

std::vector<std::string> TDollScene::AnimationNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < Actor1.Animations.Count(); ++i) names.push_back(Actor1.Animations.Items(i).Name);
  return names;
}

bool TDollScene::Play(const std::string& name) {
  TActorAnimation* animation = Actor1.Animations.FindByName(name);
  if (animation == nullptr) return false;
  FAnimation = animation->Name;
  HomeAnimationName = FAnimation;
  AnimationControler1.SetAnimationName(FAnimation);
  Actor1.PlayAnimation(animation, false);
  SetPlaying(true);
  return true;
}

std::string TDollScene::PlayAtStart(const std::string& name) {
  if (name.empty() || Play(name)) return "";
  std::string names;
  for (const std::string& known : AnimationNames()) names += (names.empty() ? "" : ", ") + known;
  return "--play: the model has no animation \"" + name + "\"" +
         (names.empty() ? " (it has none)" : " (it has " + names + ")");
}

void TDollScene::SetPlaying(bool playing) {
  if (FAnimation.empty()) return;
  FPlaying = playing;
  if (playing) {
    if (const TActorAnimation* animation = Actor1.Animations.FindByName(FAnimation))
      Actor1.Reference = animation->Reference();
    Actor1.AnimationMode = aamLoop;
  } else {
    // The frame shown stays the active frame, which motors edit from now on.
    Actor1.AnimationMode = aamNone;
    Actor1.Reference = aarMorph;
  }
}

void TDollScene::ChooseAnimation(int step) {
  const int count = Actor1.Animations.Count();
  if (count == 0) return;
  int at = -1;
  for (int i = 0; i < count; ++i)
    if (Actor1.Animations.Items(i).Name == FAnimation) at = i;
  const int next = at < 0 ? (step >= 0 ? 0 : count - 1) : ((at + step) % count + count) % count;
  Play(Actor1.Animations.Items(next).Name);
}

std::string TDollScene::PlaybackCaption() const {
  if (FAnimation.empty()) return {};
  const TActorAnimation* animation = Actor1.Animations.FindByName(FAnimation);
  if (animation == nullptr) return {};
  const int frames = animation->EndFrame() - animation->StartFrame() + 1;
  const int frame = std::clamp(Actor1.CurrentFrame() - animation->StartFrame(), 0, std::max(0, frames - 1)) + 1;
  return FAnimation + ": frame " + std::to_string(frame) + " of " + std::to_string(frames) +
         (FPlaying ? ", playing" : ", paused");
}

void TDollScene::FinishStartUp() {
  AnimationControler1.SetAnimationName("walkhm");
  Actor1.AnimationMode = aamNone;
  HomeAnimationName = "walkhm";
}

}  // namespace quillo
