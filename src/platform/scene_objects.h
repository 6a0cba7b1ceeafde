// The scene's other objects: lights, the camera, the dummy cube, the XYZ grid
// and the screen-aligned logo sprite.
#pragma once

#include <cstdint>

#include "model/texture_image.h"
#include "platform/render_context.h"
#include "scene/world_object.h"

namespace quillo {

// A scene object that draws itself in OpenGL (in its own local space).
class TGLDrawnObject : public TGLWorldObject {
 public:
  bool Visible = true;
  virtual void Render(TRenderContextInfo& rci);
};

class TGLLightSource : public TGLDrawnObject {
 public:
  TVector4f Ambient{0, 0, 0, 1};
  TVector4f Diffuse{1, 1, 1, 1};
  TVector4f Specular{0, 0, 0, 1};
  float ConstantAttenuation = 1;
  float SpotCutOff = 180;  // no spot cone
  bool Shining = true;
  // Where Position is: false, in the scene (the light stays where it is as
  // the camera moves); true, in the camera's coordinates, so that the light
  // keeps its place relative to the camera, as a viewer's headlight does.
  bool FollowsCamera = false;
  // Sets up OpenGL light `index` (0..7) under the current modelview matrix
  // (the viewer makes it the identity for a light that follows the camera).
  void Setup(int index) const;
};

class TGLCamera : public TGLWorldObject {
 public:
  TGLCamera();
  float FocalLength = 50;
  float DepthOfView = 100;
  // The near clipping plane's distance (units); the far one is DepthOfView.
  float NearPlane = 0.1f;
  // The object the camera aims at (not owned), or none: then it looks along Direction.
  TGLWorldObject* TargetObject = nullptr;

  // Orbits about the target, in degrees: the pitch (from the up direction)
  // changes by pitchDelta, kept 0.025 rad from either pole, then the camera
  // turns about its up direction by turnDelta; its distance stays.
  void OrbitAroundTarget(float pitchDelta, float turnDelta);
  // Scene to camera space (for the modelview matrix).
  TMatrix ViewMatrix() const;
  // The vertical half-angle of view tangent: the view's height spans
  // 2 * 26 units at a distance of FocalLength units.
  float HalfHeightAtUnitDistance() const { return 26.0f / FocalLength; }
};

// An invisible marker (the camera's target).
class TGLDummyCube : public TGLDrawnObject {
 public:
  TGLDummyCube() { Visible = false; }
  float CubeSize = 1;
  void Render(TRenderContextInfo& rci) override;
};

// Lines along x and z on a plane, for orientation.
class TGLXYZGrid : public TGLDrawnObject {
 public:
  TVector4f LineColor{0.502f, 0.502f, 0.502f, 1};
  float XMin = -12, XMax = 12, XStep = 4;
  float YStep = 1;
  float ZMin = -20, ZMax = 20, ZStep = 4;
  bool PartX = true, PartZ = true;
  void Render(TRenderContextInfo& rci) override;
};

// A picture drawn over the scene, fixed in screen space: Position is its
// centre in pixels from the view's top-left corner. Pure black texels are
// transparent; the picture replaces the colour underneath and does not wrap.
class TGLHUDSprite : public TGLDrawnObject {
 public:
  ~TGLHUDSprite() override;
  float Width = 0, Height = 0;
  TGLTextureImage Image;
  // Draws in the view's pixel space (the caller sets the orthographic projection).
  void Render(TRenderContextInfo& rci) override;
  void ReleaseGLHandles();

 private:
  std::uint32_t FHandle = 0;
  std::uint32_t FRevision = 0;
};

}  // namespace quillo
