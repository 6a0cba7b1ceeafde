/*
 * Draws the scene's helper objects with fixed-function OpenGL and does the camera's arithmetic.
 * Light setup and the Render methods need a current context and act under the matrices the caller
 * has loaded; the camera methods make no OpenGL calls. The cube, grid and sprite save the state
 * they change with glPushAttrib and restore it before returning. The sprite also keeps a texture
 * between frames and uploads it again only when its image's revision changes.
 */
#include "platform/scene_objects.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/vector_geometry.h"
#include "platform/gl_support.h"

namespace quillo {

namespace {

using Ext = long double;

// Extended-precision vector for the camera's arithmetic, so that rounding to float happens once,
// when a result is stored.
struct TDir {
  Ext x, y, z;
};
TDir operator+(TDir a, TDir b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TDir operator*(TDir a, Ext f) { return {a.x * f, a.y * f, a.z * f}; }
Ext Dot(TDir a, TDir b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TDir Cross(TDir a, TDir b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Ext Length(TDir a) { return std::sqrt(Dot(a, a)); }
TDir Of(const TVector4f& v) { return {v.x, v.y, v.z}; }

}  // namespace

void TGLDrawnObject::Render(TRenderContextInfo&) {}

// OpenGL transforms the position by the modelview matrix current at this call, so the matrix must
// be loaded first. A light that is not shining is explicitly disabled, because its slot may still
// be enabled from an earlier frame.
void TGLLightSource::Setup(int index) const {
  const GLenum light = GL_LIGHT0 + static_cast<GLenum>(index);
  if (!Shining) {
    glDisable(light);
    return;
  }
  glEnable(light);
  glLightfv(light, GL_AMBIENT, &Ambient.x);
  glLightfv(light, GL_DIFFUSE, &Diffuse.x);
  glLightfv(light, GL_SPECULAR, &Specular.x);
  glLightfv(light, GL_POSITION, &Position.AsVector().x);
  // With the other two factors at 0 the light does not fade with distance: a constant of 2 halves
  // it everywhere.
  glLightf(light, GL_CONSTANT_ATTENUATION, ConstantAttenuation);
  glLightf(light, GL_LINEAR_ATTENUATION, 0);
  glLightf(light, GL_QUADRATIC_ATTENUATION, 0);
  glLightf(light, GL_SPOT_CUTOFF, SpotCutOff);
}

TGLCamera::TGLCamera() = default;

// Splits the camera's offset from the target into a distance and a direction, rebuilds the
// direction from the new angles and puts the distance back. Without a target, or with the camera
// exactly on it, there is no direction to turn and nothing changes.
void TGLCamera::OrbitAroundTarget(float pitchDelta, float turnDelta) {
  if (TargetObject == nullptr) return;
  const TDir target = Of(TargetObject->Position.AsVector());
  const TDir camera = Of(Position.AsVector());
  TDir up = Of(Up.AsVector());
  up = up * (1 / Length(up));
  const TDir offset = camera + target * -1;
  const Ext distance = Length(offset);
  if (distance == 0) return;
  const TDir v = offset * (1 / distance);
  TDir axis = Cross(up, v);
  const Ext axisLength = Length(axis);
  // Near a pole up and the offset are almost parallel and their cross product gives no usable
  // axis, so the x axis stands in.
  axis = axisLength < 0.001L ? TDir{1, 0, 0} : axis * (1 / axisLength);
  // The clamp keeps rounding from pushing the cosine past 1, where acos gives NaN. A level camera
  // has a pitch of 90 degrees; a pitchDelta of 100 asks for 190 and stops at about 178.6.
  const Ext pitch = std::acos(std::clamp(Dot(up, v), -1.0L, 1.0L));
  const Ext limit = static_cast<float>(3.14159265358979323846L - 0.025L);  // 3.1165926 as a float
  const Ext newPitch = std::clamp(pitch + Ext{pitchDelta} * DegToRad, 0.025L, limit);
  // Up turned about the pitch axis, toward v, by the new pitch ...
  TDir direction = up * std::cos(newPitch) + Cross(axis, up) * std::sin(newPitch);
  // ... then about up by the turn (right-hand rule).
  const Ext turn = Ext{turnDelta} * DegToRad;
  // The last term keeps the part of the direction that lies along up, so a turn does not change
  // the camera's height. With up on y, a turn of 90 degrees takes a direction of +z to +x.
  direction = direction * std::cos(turn) + Cross(up, direction) * std::sin(turn) +
              up * (Dot(up, direction) * (1 - std::cos(turn)));
  const TDir moved = target + direction * distance;
  Position.SetVector(static_cast<float>(moved.x), static_cast<float>(moved.y), static_cast<float>(moved.z));
}

// Builds an orthonormal side, up and backward basis, so Up need not be perpendicular to the line
// of sight. When the two are parallel the side vector vanishes and the x axis replaces it.
TMatrix TGLCamera::ViewMatrix() const {
  const TDir eye = Of(Position.AsVector());
  TDir forward = TargetObject != nullptr ? Of(TargetObject->Position.AsVector()) + eye * -1 : Of(Direction.AsVector());
  forward = forward * (1 / Length(forward));
  TDir side = Cross(forward, Of(Up.AsVector()));
  const Ext sideLength = Length(side);
  side = sideLength > 0 ? side * (1 / sideLength) : TDir{1, 0, 0};
  const TDir up = Cross(side, forward);
  // Row vectors: a scene point p maps to ((p - eye).side, (p - eye).up, -(p - eye).forward).
  TMatrix m = IdentityMatrix;
  // The camera looks along its own negative z, hence the reversed forward. With the eye at (0, 0,
  // 5) aimed at the origin, the third axis is (0, 0, 1) and its translation is -5, which puts the
  // origin 5 units in front.
  const TDir axes[3] = {side, up, forward * -1};
  for (int c = 0; c < 3; ++c) {
    m.m[0][c] = static_cast<float>(axes[c].x);
    m.m[1][c] = static_cast<float>(axes[c].y);
    m.m[2][c] = static_cast<float>(axes[c].z);
    m.m[3][c] = static_cast<float>(-Dot(axes[c], eye));
  }
  return m;
}

void TGLDummyCube::Render(TRenderContextInfo&) {
  if (!Visible) return;
  const float h = CubeSize / 2;
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glColor3f(1, 1, 1);
  glBegin(GL_LINES);
  // Each axis gives four parallel edges, one for each sign pair of the other two coordinates, 12
  // in all. For CubeSize 2, axis 0 with a = -1 and b = 1 runs from (-1, -1, 1) to (1, -1, 1).
  for (int axis = 0; axis < 3; ++axis)
    for (float a : {-h, h})
      for (float b : {-h, h}) {
        float p[3], q[3];
        p[axis] = -h;
        q[axis] = h;
        p[(axis + 1) % 3] = q[(axis + 1) % 3] = a;
        p[(axis + 2) % 3] = q[(axis + 2) % 3] = b;
        glVertex3fv(p);
        glVertex3fv(q);
      }
  glEnd();
  glPopAttrib();
}

void TGLXYZGrid::Render(TRenderContextInfo&) {
  if (!Visible) return;
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor4fv(&LineColor.x);
  glBegin(GL_LINES);
  // A step of zero or less would never reach the end, so it draws no lines. The small tolerance
  // keeps the last line when repeated addition overshoots slightly: -20 to 20 by 4 gives 11 lines.
  if (PartX && ZStep > 0)
    for (float z = ZMin; z <= ZMax + 1e-4f; z += ZStep) {
      glVertex3f(XMin, 0, z);
      glVertex3f(XMax, 0, z);
    }
  if (PartZ && XStep > 0)
    for (float x = XMin; x <= XMax + 1e-4f; x += XStep) {
      glVertex3f(x, 0, ZMin);
      glVertex3f(x, 0, ZMax);
    }
  glEnd();
  glPopAttrib();
}

TGLHUDSprite::~TGLHUDSprite() = default;

// Needs the texture's context to be current. Zeroing the handle makes the next Render upload the
// image again.
void TGLHUDSprite::ReleaseGLHandles() {
  if (FHandle != 0) {
    const GLuint handle = FHandle;
    glDeleteTextures(1, &handle);
    FHandle = 0;
  }
}

void TGLHUDSprite::Render(TRenderContextInfo& rci) {
  if (!Visible || Image.Empty()) return;
  if (FHandle == 0 || FRevision != Image.Revision()) {
    // Pure black becomes transparent.
    std::vector<std::uint8_t> rgba = Image.Pixels();
    // Works on a copy, so Image keeps its own alpha. Only exact black is keyed out: (0, 0, 0) gets
    // alpha 0, (1, 0, 0) gets 255.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      rgba[i + 3] = (rgba[i] == 0 && rgba[i + 1] == 0 && rgba[i + 2] == 0) ? 0 : 255;
    GLuint handle = FHandle;
    if (handle == 0) glGenTextures(1, &handle);
    glBindTexture(GL_TEXTURE_2D, handle);
    UploadTextureLevels(BuildTexturePyramid(rgba, Image.Width(), Image.Height(), false));
    // GL_LINEAR for minification samples the base level only, whatever smaller levels were
    // uploaded.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    FHandle = handle;
    FRevision = Image.Revision();
    // The texture was bound directly, not through the cache, so what the cache holds may no longer
    // match OpenGL.
    if (rci.StateCache != nullptr) rci.StateCache->Invalidate();
  }
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.0f);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, FHandle);
  if (rci.StateCache != nullptr) rci.StateCache->Invalidate();
  // Takes colour and alpha from the texture alone, so the current colour left by earlier drawing
  // cannot tint the sprite.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // Screen y grows downward, so cy + hh is the lower edge. A 40 by 20 sprite at (100, 50) covers x
  // 80 to 120 and y 40 to 60, with texture corner (0, 0) at (80, 60).
  const float cx = Position.X(), cy = Position.Y(), hw = Width / 2, hh = Height / 2;
  glBegin(GL_QUADS);  // v = 0 is the picture's bottom row
  glTexCoord2f(0, 0);
  glVertex2f(cx - hw, cy + hh);
  glTexCoord2f(1, 0);
  glVertex2f(cx + hw, cy + hh);
  glTexCoord2f(1, 1);
  glVertex2f(cx + hw, cy - hh);
  glTexCoord2f(0, 1);
  glVertex2f(cx - hw, cy - hh);
  glEnd();
  glPopAttrib();
}

}  // namespace quillo
