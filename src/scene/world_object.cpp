/*
 * Implements the transform of a scene object and reports its changes. A coordinate setter stores
 * the value and calls its owner, whose NotifyChange reaches the scene and through it the views.
 * Matrices are computed from the current coordinates on every call, so there is no cached copy to
 * keep in step.
 */
#include "scene/world_object.h"

#include "base/vector_geometry.h"
#include "scene/world.h"

namespace quillo {

void TGLCoordinates::SetCoordinate(int index, float value) {
  switch (index) {
    case 0: FCoords.x = value; break;
    case 1: FCoords.y = value; break;
    case 2: FCoords.z = value; break;
    // An ignored index returns before the notification, as nothing changed.
    default: return;
  }
  FOwner.CoordinatesChanged();
}

// Sets all three components with one notification and leaves w alone, whereas SetAsVector replaces
// w too.
void TGLCoordinates::SetVector(float x, float y, float z) {
  FCoords.x = x;
  FCoords.y = y;
  FCoords.z = z;
  FOwner.CoordinatesChanged();
}

void TGLCoordinates::SetAsVector(const TVector4f& v) {
  FCoords = v;
  FOwner.CoordinatesChanged();
}

TGLWorldObject::TGLWorldObject() = default;

TGLWorldObject::~TGLWorldObject() {
  if (FScene != nullptr) FScene->RemoveObject(*this);
}

void TGLWorldObject::AdvanceTime(double, double) {}

// Direction is kept exactly and Up only as a hint: the up row is recomputed perpendicular to it,
// and the stored Up is not changed. Direction (0, 0, 1) with Up (0, 1, 1) gives right (1, 0, 0)
// and up (0, 1, 0). Up must not be parallel to Direction, or right has no length.
TMatrix TGLWorldObject::LocalMatrix() const {
  TAffineVector direction = Direction.AsAffineVector();
  NormalizeArray(&direction, 1);
  TAffineVector right = Cross3(Up.AsAffineVector(), direction);
  NormalizeArray(&right, 1);
  const TAffineVector up = Cross3(direction, right);
  const TAffineVector scale = Scale.AsAffineVector();
  const TAffineVector position = Position.AsAffineVector();
  return {{{right.x * scale.x, right.y * scale.x, right.z * scale.x, 0},
           {up.x * scale.y, up.y * scale.y, up.z * scale.y, 0},
           {direction.x * scale.z, direction.y * scale.z, direction.z * scale.z, 0},
           {position.x, position.y, position.z, 1}}};
}

TMatrix TGLWorldObject::AbsoluteMatrix() const { return LocalMatrix(); }

TMatrix TGLWorldObject::InvAbsoluteMatrix() const {
  TMatrix m = AbsoluteMatrix();
  Inverse4(m);
  return m;
}

// Inverts the matrix on each call; for many points, fetch InvAbsoluteMatrix once and reuse it.
TVector4f TGLWorldObject::AbsoluteToLocal(const TVector4f& v) const { return TransformVector4(v, InvAbsoluteMatrix()); }

TVector4f TGLWorldObject::LocalToAbsolute(const TVector4f& v) const { return TransformVector4(v, AbsoluteMatrix()); }

void TGLWorldObject::NotifyChange() {
  if (FScene != nullptr) FScene->NotifyChange(*this);
}

void TGLWorldObject::StructureChanged() {
  // Cleared before notifying, so a view that reacts at once already sees the list as out of date.
  FListValid = false;
  NotifyChange();
}

// Each setter notifies by itself, and the final call covers ObjectStyle, a plain field. Inside the
// scene's update bracket these five notifications become one announcement.
void TGLWorldObject::AssignTransform(const TGLWorldObject& source) {
  if (&source == this) return;
  Position.SetAsVector(source.Position.AsVector());
  Direction.SetAsVector(source.Direction.AsVector());
  Up.SetAsVector(source.Up.AsVector());
  Scale.SetAsVector(source.Scale.AsVector());
  ObjectStyle = source.ObjectStyle;
  NotifyChange();
}

}  // namespace quillo
