/*
 * Draws a whole frame of a world and keeps the frame rate. Render sets the base OpenGL state and
 * the camera's matrices, then makes separate passes over the world's object list: lights first,
 * since they must be in place before anything is lit, then meshes and other drawn objects, then
 * sprites under a pixel projection. Changes in the world come back through WorldChanged, which
 * only passes them to OnInvalidate; the owner of the view decides when to call Render.
 */
#include "platform/world_viewer.h"

#include <GL/gl.h>

#include "model/base_mesh.h"
#include "platform/mesh_drawing.h"

namespace quillo {

// Unregisters, so the world never notifies a destroyed view. A world still set here must therefore
// be alive.
TGLWorldViewer::~TGLWorldViewer() { SetWorld(nullptr); }

void TGLWorldViewer::SetWorld(TGLWorld* world) {
  if (FWorld != nullptr) FWorld->RemoveView(*this);
  FWorld = world;
  if (FWorld != nullptr) FWorld->AddView(*this);
}

void TGLWorldViewer::WorldChanged(TGLWorld&) {
  if (OnInvalidate) OnInvalidate();
}

void TGLWorldViewer::Render(int width, int height) {
  const Clock::time_point start = Clock::now();
  // Extensions are looked up on the first frame because that needs a current context, which may
  // not exist when the viewer is constructed.
  if (!FContextReady) {
    DetectExtensions();
    FContextReady = true;
  }
  // Other code may have used the context since the last frame, so nothing cached from then is
  // relied on.
  FStateCache.Invalidate();
  // An empty window would otherwise divide by zero in the aspect calculation below.
  width = std::max(width, 1);
  height = std::max(height, 1);
  glViewport(0, 0, width, height);
  glClearColor(BackgroundColor.x, BackgroundColor.y, BackgroundColor.z, BackgroundColor.w);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_LIGHTING);
  glEnable(GL_NORMALIZE);  // meshes are scaled: their normals are not unit length on screen
  glShadeModel(GL_SMOOTH);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  if (FaceCulling)
    glEnable(GL_CULL_FACE);
  else
    glDisable(GL_CULL_FACE);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  FStateCache.ResetMaterialColors();

  // The projection: the view's height spans 2 * 26 units at FocalLength
  // units from the camera; the width follows the aspect; the depth runs from
  // the camera's NearPlane (0.1 unless set) to DepthOfView units.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (Camera != nullptr) {
    // glFrustum rejects a near distance that is not positive. With NearPlane 0.1 and FocalLength
    // 50, top is 0.1 * 26 / 50 = 0.052, and an 800 x 400 view gives right = 0.104.
    const double nearPlane = std::max(1e-6, static_cast<double>(Camera->NearPlane));
    const double farPlane = std::max(1.0, static_cast<double>(Camera->DepthOfView));
    const double top = nearPlane * Camera->HalfHeightAtUnitDistance();
    const double right = top * width / height;
    glFrustum(-right, right, -top, top, nearPlane, farPlane);
  }
  glMatrixMode(GL_MODELVIEW);
  const TMatrix view = Camera != nullptr ? Camera->ViewMatrix() : IdentityMatrix;
  glLoadMatrixf(&view.m[0][0]);

  TRenderContextInfo rci;
  rci.StateCache = &FStateCache;
  rci.MaterialPasses = &FMaterialPasses;
  rci.FaceCulling = FaceCulling;

  if (FWorld != nullptr) {
    // A dark light still takes one of the eight slots, but only shining ones are listed in rci.
    // Shining, dark, shining uses indices 0, 1 and 2 and lists 0 and 2. Further lights are
    // ignored.
    int light = 0;
    for (TGLWorldObject* object : FWorld->Objects())
      if (auto* source = dynamic_cast<TGLLightSource*>(object); source != nullptr && light < 8) {
        if (source->Shining) rci.Lights[rci.LightCount++] = {light, source->Ambient, source->Diffuse};
        if (source->FollowsCamera) glLoadIdentity();  // its position is in the camera's coordinates
        source->Setup(light++);
        if (source->FollowsCamera) glLoadMatrixf(&view.m[0][0]);
      }
    // Turns off slots that an earlier frame with more lights may have left enabled.
    for (int unused = light; unused < 8; ++unused) glDisable(GL_LIGHT0 + static_cast<GLenum>(unused));

    for (TGLWorldObject* object : FWorld->Objects()) {
      // Lights are already set up, and sprites must wait for the pixel projection.
      if (dynamic_cast<TGLHUDSprite*>(object) != nullptr || dynamic_cast<TGLLightSource*>(object) != nullptr) continue;
      const TMatrix local = object->AbsoluteMatrix();
      glPushMatrix();
      glMultMatrixf(&local.m[0][0]);
      if (auto* mesh = dynamic_cast<TGLBaseMesh*>(object))
        RenderBaseMesh(*mesh, rci);
      else if (auto* drawn = dynamic_cast<TGLDrawnObject*>(object))
        drawn->Render(rci);
      glPopMatrix();
    }

    // Sprites: pixel space, origin at the top-left corner.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Passing height as the bottom edge makes y grow downward. Sprites are drawn in list order, so
    // a later one covers an earlier one.
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (TGLWorldObject* object : FWorld->Objects())
      if (auto* sprite = dynamic_cast<TGLHUDSprite*>(object)) sprite->Render(rci);
  }
  glFlush();

  const Clock::time_point end = Clock::now();
  // The first frame after a reset fixes the start time, so the rate includes idle time between
  // frames: 10 frames over 0.5 seconds give 20.
  if (FFrames == 0) FFirstStart = start;
  ++FFrames;
  FLastEnd = end;
  const double seconds = std::chrono::duration<double>(FLastEnd - FFirstStart).count();
  FMeasuredRate = seconds > 0 ? static_cast<float>(FFrames / seconds) : 0.0f;
}

float TGLWorldViewer::MeasuredFrameRate() const { return FMeasuredRate; }

void TGLWorldViewer::ResetFrameRate() {
  FFrames = 0;
  FFirstStart = FLastEnd = Clock::time_point{};
  FMeasuredRate = 0;
}

// Call it while the context is still current. Clearing FContextReady makes the next Render detect
// extensions again, as a new context may offer different ones.
void TGLWorldViewer::ReleaseGLHandles() {
  if (FWorld == nullptr) return;
  for (TGLWorldObject* object : FWorld->Objects()) {
    if (auto* mesh = dynamic_cast<TGLBaseMesh*>(object)) ReleaseBaseMeshHandles(*mesh);
    if (auto* sprite = dynamic_cast<TGLHUDSprite*>(object)) sprite->ReleaseGLHandles();
  }
  FContextReady = false;
}

void TGLViewMaterialLibrary::ReleaseGLHandles() {
  for (int i = 0; i < Count(); ++i) ReleaseTexture(Materials(i));
}

}  // namespace quillo
