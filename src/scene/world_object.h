// The scene object base: a transform (position, direction, up, scale), style
// flags and change notification. The OpenGL scene layer builds rendering on
// top of it; nothing here calls OpenGL.
#pragma once

#include <cstdint>
#include <functional>

#include "base/vector_types.h"

namespace quillo {

class TGLWorld;
class TGLWorldObject;

// An event: called synchronously with the sender; an empty one is skipped.
using TNotifyEvent = std::function<void(TGLWorldObject& sender)>;

// Object-style flags.
enum TGLObjectStyle : std::uint8_t {
  osDirectDraw = 1,          // never compiled into a display list
  osResetStateAfterDraw = 2  // the view resets its state cache after drawing it
};

// A vector property of a scene object: w = 1 for a point, 0 for a direction.
// Every change notifies the owner.
class TGLCoordinates {
 public:
  TGLCoordinates(TGLWorldObject& owner, const TVector4f& initial) : FOwner(owner), FCoords(initial) {}
  TGLCoordinates(const TGLCoordinates&) = delete;
  TGLCoordinates& operator=(const TGLCoordinates&) = delete;

  const TVector4f& AsVector() const { return FCoords; }
  TAffineVector AsAffineVector() const { return {FCoords.x, FCoords.y, FCoords.z}; }
  float X() const { return FCoords.x; }
  float Y() const { return FCoords.y; }
  float Z() const { return FCoords.z; }

  // Component 0 (x), 1 (y) or 2 (z); other indices are ignored.
  void SetCoordinate(int index, float value);
  void SetVector(float x, float y, float z);
  void SetAsVector(const TVector4f& v);

 private:
  TGLWorldObject& FOwner;
  TVector4f FCoords;
};

class TGLWorldObject {
 public:
  TGLWorldObject();
  TGLWorldObject(const TGLWorldObject&) = delete;
  TGLWorldObject& operator=(const TGLWorldObject&) = delete;
  // Leaves its scene.
  virtual ~TGLWorldObject();

  TGLCoordinates Position{*this, {0, 0, 0, 1}};
  TGLCoordinates Direction{*this, {0, 0, 1, 0}};
  TGLCoordinates Up{*this, {0, 1, 0, 0}};
  TGLCoordinates Scale{*this, {1, 1, 1, 0}};
  std::uint8_t ObjectStyle = 0;  // TGLObjectStyle bits

  // The scene the object is in (TGLWorld::AddObject), or none.
  TGLWorld* Scene() const { return FScene; }

  // Rows: right (up x direction) * scale.x, up * scale.y, direction * scale.z, position.
  TMatrix LocalMatrix() const;
  // Object space to scene space (objects sit directly in the scene).
  TMatrix AbsoluteMatrix() const;
  TMatrix InvAbsoluteMatrix() const;
  // Scene space to object space and back; points carry w = 1, directions w = 0.
  TVector4f AbsoluteToLocal(const TVector4f& v) const;
  TVector4f LocalToAbsolute(const TVector4f& v) const;

  // Whether the compiled display list still matches the object.
  bool ListValid() const { return FListValid; }
  void MarkListValid() { FListValid = true; }
  // The OpenGL display list the drawing layer compiled for the object (0: none).
  std::uint32_t DisplayList = 0;

  // The progress step, once per frame clock step (seconds).
  virtual void AdvanceTime(double deltaTime, double newTime);

  // Tells the scene that the object needs redrawing.
  virtual void NotifyChange();
  // The object's geometry changed: its display list must be rebuilt.
  virtual void StructureChanged();

  // Copies the transform and the style flags, then notifies.
  void AssignTransform(const TGLWorldObject& source);

 private:
  friend class TGLCoordinates;
  friend class TGLWorld;
  void CoordinatesChanged() { NotifyChange(); }

  TGLWorld* FScene = nullptr;
  bool FListValid = false;
};

}  // namespace quillo
