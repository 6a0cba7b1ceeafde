/*
 * Applies whole-model operations to the mesh objects of a list, item by item in list order, and
 * merges their results. Bounds are widened from one item to the next, and triangles are gathered
 * through temporaries into common outputs. Morph calls and the preparation after reading pick out
 * the items of the matching class by dynamic_cast and pass over the rest. Items are unbound from
 * their materials before they are freed.
 */
#include "model/mesh_object_list.h"

#include <algorithm>
#include <climits>

#include "base/vector_geometry.h"
#include "model/morphable_mesh_object.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TMeshObjectList);

// Clearing happens here, while this class's part still exists; the base destructor could no longer
// reach this override.
TMeshObjectList::~TMeshObjectList() { TMeshObjectList::Clear(); }

void TMeshObjectList::Clear() {
  // Needs the items alive, so it comes before the base frees them.
  UnbindMaterials();
  TOwningList::Clear();
}

void TMeshObjectList::ReadFromArchive(TArchiveReader& reader) {
  TPersistentObjectList::ReadFromArchive(reader);
  // A second pass, run once the whole list has been read.
  for (int i = 0; i < Count(); ++i)
    if (auto* skinned = dynamic_cast<TSkeletonMeshObject*>(Items(i))) skinned->PrepareBoneSpaceMeshes();
}

void TMeshObjectList::BindMaterials(const TGLMaterialLibrary* library) {
  for (int i = 0; i < Count(); ++i) Items(i)->BindMaterials(library);
}

void TMeshObjectList::UnbindMaterials() {
  for (int i = 0; i < Count(); ++i) Items(i)->UnbindMaterials();
}

// The call is virtual, so morphable items move their targets along with their vertices.
void TMeshObjectList::TranslateVertices(const TAffineVector& delta) {
  for (int i = 0; i < Count(); ++i) Items(i)->TranslateVertices(delta);
}

void TMeshObjectList::Refresh() {
  for (int i = 0; i < Count(); ++i) Items(i)->Refresh();
}

void TMeshObjectList::ComputeBounds(TAffineVector& min, TAffineVector& max) const {
  // With no items, or only empty ones, these values come back unchanged, with min above max.
  min = {1.0e30f, 1.0e30f, 1.0e30f};
  max = {-1.0e30f, -1.0e30f, -1.0e30f};
  ExtendBounds(min, max);
}

// Accumulates into what the caller passes in: a min.x of 2 and an item reaching down to -1 give
// -1. An empty item reports +inf and -inf, which never pass the comparisons, so it changes
// nothing.
void TMeshObjectList::ExtendBounds(TAffineVector& min, TAffineVector& max) const {
  for (int i = 0; i < Count(); ++i) {
    TAffineVector itemMin, itemMax;
    Items(i)->ComputeBounds(itemMin, itemMax);
    for (int axis = 0; axis < 3; ++axis) {
      if (itemMin[axis] < min[axis]) min[axis] = itemMin[axis];
      if (itemMax[axis] > max[axis]) max[axis] = itemMax[axis];
    }
  }
}

std::unique_ptr<TAffineVectorList> TMeshObjectList::CollectTriangles(TAffineVectorList* texCoords,
                                                                     TAffineVectorList* normals) const {
  auto result = std::make_unique<TAffineVectorList>();
  TAffineVectorList texTemp, normalTemp;  // freed on every way out
  for (int i = 0; i < Count(); ++i) {
    const std::unique_ptr<TAffineVectorList> part = Items(i)->CollectTriangles(
        texCoords != nullptr ? &texTemp : nullptr, normals != nullptr ? &normalTemp : nullptr);
    result->AppendList(part.get());
    if (texCoords != nullptr) {
      texCoords->AppendList(&texTemp);
      // Emptied after each item, so that entries of one item cannot be appended again with the
      // next.
      texTemp.SetCount(0);
    }
    if (normals != nullptr) {
      normals->AppendList(&normalTemp);
      normalTemp.SetCount(0);
    }
  }
  return result;
}

// The index must suit every morphable item, since each asserts it on its own; indices below
// MorphTargetCount do.
void TMeshObjectList::ApplyMorphTarget(std::int32_t i) {
  for (int k = 0; k < Count(); ++k)
    if (auto* morphable = dynamic_cast<TMorphableMeshObject*>(Items(k))) morphable->ApplyMorphTarget(i);
}

void TMeshObjectList::BlendMorphTargets(std::int32_t i, std::int32_t j, float f) {
  for (int k = 0; k < Count(); ++k)
    if (auto* morphable = dynamic_cast<TMorphableMeshObject*>(Items(k))) morphable->BlendMorphTargets(i, j, f);
}

std::int32_t TMeshObjectList::MorphTargetCount() const {
  // INT_MAX stands for "no morphable item met". Items with 3 and 5 targets give 3, the number of
  // indices valid in both.
  std::int32_t smallest = INT_MAX;
  for (int k = 0; k < Count(); ++k)
    if (const auto* morphable = dynamic_cast<const TMorphableMeshObject*>(Items(k)))
      smallest = std::min(smallest, static_cast<std::int32_t>(morphable->MorphTargets.Count()));
  return smallest == INT_MAX ? 0 : smallest;
}

}  // namespace quillo
