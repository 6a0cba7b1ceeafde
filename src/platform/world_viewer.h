// The OpenGL view of a scene: renders it into the current context and
// measures the frame rate.
#pragma once

#include <chrono>
#include <functional>

#include "model/material_library.h"
#include "platform/gl_support.h"
#include "platform/render_context.h"
#include "platform/scene_objects.h"
#include "scene/world.h"

namespace quillo {

class TGLWorldViewer : public TGLWorldView {
 public:
  using Clock = std::chrono::steady_clock;

  TGLWorldViewer() = default;
  ~TGLWorldViewer() override;

  // Not owned. Setting the world registers the view with it.
  void SetWorld(TGLWorld* world);
  TGLWorld* World() const { return FWorld; }
  TGLCamera* Camera = nullptr;
  TVector4f BackgroundColor{0, 0, 1, 1};  // clBlue
  bool FaceCulling = true;

  // Told when the scene changed and the view should be drawn again.
  std::function<void()> OnInvalidate;
  void WorldChanged(TGLWorld& world) override;

  // Renders the scene into the current OpenGL context, width x height pixels:
  // background, the camera's projection (aspect kept), lights, objects in
  // order, then screen-aligned sprites over everything.
  void Render(int width, int height);

  // Frames rendered since the last reset divided by the time from the start
  // of the first of them to the end of the latest; 0 before any.
  float MeasuredFrameRate() const;
  void ResetFrameRate();

  // The context is about to go away: free textures and display lists.
  void ReleaseGLHandles();

 private:
  TGLWorld* FWorld = nullptr;
  TGLStateCache FStateCache;
  TGLTextureMaterialPasses FMaterialPasses;
  bool FContextReady = false;
  int FFrames = 0;
  Clock::time_point FFirstStart{};
  Clock::time_point FLastEnd{};
  float FMeasuredRate = 0;
};

// A material library whose OpenGL textures the view frees.
class TGLViewMaterialLibrary : public TGLMaterialLibrary {
 public:
  void ReleaseGLHandles() override;
};

}  // namespace quillo
