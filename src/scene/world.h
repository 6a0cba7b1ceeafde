// The scene: its objects, the progress step, change notification to the
// views that show it, and an update bracket that holds notifications back.
#pragma once

#include <vector>

namespace quillo {

class TGLWorld;
class TGLWorldObject;

// A view of a scene (the OpenGL view implements it): told to redraw.
class TGLWorldView {
 public:
  virtual ~TGLWorldView() = default;
  virtual void WorldChanged(TGLWorld& world) = 0;
};

class TGLWorld {
 public:
  TGLWorld() = default;
  TGLWorld(const TGLWorld&) = delete;
  TGLWorld& operator=(const TGLWorld&) = delete;
  // Objects still in the scene are released from it (not freed).
  ~TGLWorld();

  // Objects are not owned; an object leaves the scene when it is destroyed.
  void AddObject(TGLWorldObject& object);
  void RemoveObject(TGLWorldObject& object);
  const std::vector<TGLWorldObject*>& Objects() const { return FObjects; }

  // Views are not owned.
  void AddView(TGLWorldView& view);
  void RemoveView(TGLWorldView& view);

  // Advances every object by the elapsed time (seconds), in order.
  void Progress(double deltaTime, double newTime);

  // While the count is above zero changes are not announced; when EndUpdate
  // brings it back to zero the scene announces one change.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // An object changed: the views redraw (unless updates are held back).
  void NotifyChange(TGLWorldObject& sender);

 private:
  void Announce();

  std::vector<TGLWorldObject*> FObjects;
  std::vector<TGLWorldView*> FViews;
  int FUpdateCount = 0;
};

}  // namespace quillo
