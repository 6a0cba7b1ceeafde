/*
 * Keeps the scene's object and view lists and passes changes on to the views. Both lists hold
 * plain pointers, and each object's FScene points back to its world, so the methods here update
 * the list and the link together. Adding or removing an object announces nothing by itself.
 */
#include "scene/world.h"

#include <algorithm>

#include "scene/world_object.h"

namespace quillo {

// Clears the back links, so objects that outlive the world do not call into it from their
// destructors.
TGLWorld::~TGLWorld() {
  for (TGLWorldObject* object : FObjects) object->FScene = nullptr;
}

// An object is in one scene at a time: it leaves its old one first, and adding it twice has no
// effect.
void TGLWorld::AddObject(TGLWorldObject& object) {
  if (object.FScene == this) return;
  if (object.FScene != nullptr) object.FScene->RemoveObject(object);
  FObjects.push_back(&object);
  object.FScene = this;
}

void TGLWorld::RemoveObject(TGLWorldObject& object) {
  std::erase(FObjects, &object);
  if (object.FScene == this) object.FScene = nullptr;
}

void TGLWorld::AddView(TGLWorldView& view) {
  if (std::find(FViews.begin(), FViews.end(), &view) == FViews.end()) FViews.push_back(&view);
}

void TGLWorld::RemoveView(TGLWorldView& view) { std::erase(FViews, &view); }

void TGLWorld::Progress(double deltaTime, double newTime) {
  // An object's step may add or remove objects: walk a copy.
  const std::vector<TGLWorldObject*> objects = FObjects;
  // Looking the pointer up before using it skips objects that an earlier step removed or
  // destroyed. Objects added meanwhile wait for the next step.
  for (TGLWorldObject* object : objects)
    if (std::find(FObjects.begin(), FObjects.end(), object) != FObjects.end()) object->AdvanceTime(deltaTime, newTime);
}

// Brackets nest: after two BeginUpdate calls only the second EndUpdate announces, even if nothing
// changed. An unmatched call is ignored, so the count never goes negative.
void TGLWorld::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) Announce();
}

void TGLWorld::NotifyChange(TGLWorldObject&) {
  if (FUpdateCount == 0) Announce();
}

void TGLWorld::Announce() {
  // A copy, so a view may register or unregister during its callback without breaking the loop.
  const std::vector<TGLWorldView*> views = FViews;
  for (TGLWorldView* view : views) view->WorldChanged(*this);
}

}  // namespace quillo
