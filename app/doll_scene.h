// The doll's scene as the main window sets it up: lights, the actor that
// holds the doll, the camera's target, a hidden grid, the logo sprite and the
// camera; start-up loads the doll from the program's resources.
#pragma once

#include <string>

#include "live/figure_start.h"
#include "model/actor.h"
#include "model/animation_controller.h"
#include "platform/scene_objects.h"
#include "platform/world_viewer.h"
#include "scene/world.h"

namespace quillo {

// Registers the program's built-in resources: the logo "LOGO" of type
// "BITMAP".
void RegisterProgramResources();

class TDollScene {
 public:
  // Builds the scene with its settings (nothing is loaded yet).
  TDollScene();
  TDollScene(const TDollScene&) = delete;
  TDollScene& operator=(const TDollScene&) = delete;
  ~TDollScene();

  // Shows a started figure (live/figure_start.h) read into Actor1: the
  // controller's animation name, the actor's mode and the home animation;
  // a --model is framed (a robot seen from its +x first); the camera as it
  // then stands is the one Home goes back to, and the lights keep the place
  // they have as seen from it (they follow the camera from then on).
  void Present(const TStartedFigure& figure);
  // StartFigure into Actor1, then Present. Raises what StartFigure raises
  // (the scene keeps what was read).
  TStartedFigure StartUp(const TFigureStartOptions& options);

  // The size of the view the scene is shown in, in pixels (the design size
  // until the window says otherwise); framing fits the model into it.
  int ViewWidth = 408, ViewHeight = 377;
  // How far the logo reaches down from the view's top edge, in pixels.
  float LogoBandHeight() const;
  // Aims the camera from its present direction so that the model's bounding
  // box fills two thirds of the height of the view below the logo band,
  // centred in that part (and never wider than the view), with the depth
  // range around it. The model stays clear of the logo.
  // Framed as the figure stands now: its posed vertices, where the position
  // motors put it.
  void FrameModel();
  // The posed figure's bounds in the scene (visible mesh objects); false
  // when it has no vertex.
  bool SceneBounds(TAffineVector& low, TAffineVector& high) const;
  // Whether the centre of the figure's bounds is within the view.
  bool FigureInView() const;
  // Puts the grid under the figure's feet (its lowest point as it stands),
  // centred under it, about twice its size, with a round spacing in the
  // figure's own units (1, 2 or 5 times a power of ten): GridStep. F does it
  // again; the doll keeps the grid it was designed with.
  void FitGrid();
  float GridStep() const { return FGridStep; }
  // Turns the camera about the scene's up axis, keeping its height and
  // distance, until it looks at the model from its `axis` (model space).
  void LookAtModelAxis(const TAffineVector& axis);

  // The camera: RememberCamera keeps its place and target (start-up does
  // it), ResetCamera goes back there. Zoom moves the camera along its line to
  // the target, 10 % of the distance nearer per step (farther for negative
  // steps), never nearer than twice the near plane nor farther than half the
  // depth of view; false when it could not move.
  void RememberCamera();
  void ResetCamera();
  bool Zoom(float steps);
  // Following the model: the target (and the camera with it) keeps its
  // offset from the actor's position. SetFollow(true) takes the offset now,
  // or, when the figure's centre is out of view, the one the home view has
  // (and moves there at once: the figure is back in view); F and Home take
  // the offset they give.
  // FollowStep moves them and says whether anything moved.
  void SetFollow(bool follow);
  bool Following() const { return FFollowing; }
  bool FollowStep();

  // Playback of the actor's animations, looping at the actor's Interval.
  // Playing one makes it the home animation, so that reaching its end plays
  // it again. Pausing keeps the pose shown as the live pose: motor messages
  // move the figure on from there.
  std::vector<std::string> AnimationNames() const;
  // Plays animation `name` (ASCII case ignored) from its first frame; false,
  // changing nothing, when the actor has none of that name.
  bool Play(const std::string& name);
  // Play(name) at start-up for a name the user gave ("" plays nothing):
  // "" when it plays, else what to say: "--play: the model has no animation
  // \"run\" (it has kelmar)".
  std::string PlayAtStart(const std::string& name);
  void SetPlaying(bool playing);
  bool Playing() const { return FPlaying; }
  // The animation `step` places after the current one (before it for a
  // negative step, wrapping round), played from its first frame.
  void ChooseAnimation(int step);
  // The animation played or paused last ("" before any).
  const std::string& CurrentAnimation() const { return FAnimation; }
  // "walkhm: frame 3 of 20, playing" (or paused); "" before any.
  std::string PlaybackCaption() const;

  TGLWorld GLWorld1;
  TGLViewMaterialLibrary GLMaterialLibrary1;
  TGLLightSource GLLightSource1;
  TGLLightSource GLLightSource2;
  TGLActor Actor1;
  TGLDummyCube DummyCube1;
  TGLXYZGrid XYZGrid1;
  TGLHUDSprite GLHUDSprite1;
  TGLCamera GLCamera1;
  TGLAnimationControler AnimationControler1;
  std::string HomeAnimationName;

 private:
  void FinishStartUp();
  // Calls visit(point) with each vertex of the visible mesh objects, posed,
  // in the scene's coordinates.
  template <typename TVisit>
  void ForEachScenePoint(TVisit&& visit) const;
  // FitGrid for the figure's bounds in the scene (SceneBounds).
  void FitGridTo(const TAffineVector& low, const TAffineVector& high);
  TAffineVector FHomeTarget3() const { return {FHomeTarget.x, FHomeTarget.y, FHomeTarget.z}; }
  TVector4f FHomeCamera{}, FHomeTarget{};
  TAffineVector FHomeActor{};
  float FGridStep = 80;  // the doll's grid: 4 scene units, 80 of its own
  bool FBuiltIn = true;
  float FHomeNear = 0.1f, FHomeDepth = 500;
  bool FFollowing = false;
  TAffineVector FFollowOffset{};
  bool FPlaying = false;
  std::string FAnimation;
};

}  // namespace quillo
