/*
 * Keeps a model's mesh objects, skeleton and two library links consistent, and answers extent,
 * centroid and ray queries on the geometry. Changes of library, normals orientation or material
 * use end in NotifyStructureChange, which empties the extents cache, drops the material binding
 * and refreshes the mesh objects. FMaterialsBound records whether the face groups are currently
 * bound, so unbinding twice does nothing. The queries work in local space; RayCast converts its
 * ray on the way in and its results on the way out.
 */
#include "model/base_mesh.h"

#include <algorithm>
#include <cmath>

#include "base/vector_geometry.h"

namespace quillo {

TGLBaseMesh::TGLBaseMesh() { ObjectStyle |= osResetStateAfterDraw; }

TGLBaseMesh::~TGLBaseMesh() {
  // Unbinding comes first, while the library is still linked; unsubscribing then keeps it from
  // calling LibraryDestroyed on a mesh that is gone.
  UnbindMaterials();
  if (FMaterialLibrary != nullptr) FMaterialLibrary->Unsubscribe(this);
  if (FLightmapLibrary != nullptr) FLightmapLibrary->Unsubscribe(this);
}

void TGLBaseMesh::SetNormalsOrientation(TMeshNormalsOrientation value) {
  if (value == FNormalsOrientation) return;
  FNormalsOrientation = value;
  NotifyStructureChange();
}

void TGLBaseMesh::SetMaterialLibrary(TGLMaterialLibrary* library) {
  if (library == FMaterialLibrary) return;
  if (FMaterialsBound) UnbindMaterials();
  if (FMaterialLibrary != nullptr) {
    // Must run before the pointer changes, because ReleaseGLHandles reaches the old library
    // through the member. It releases the handles of both linked libraries, not just this one.
    ReleaseGLHandles();
    FMaterialLibrary->Unsubscribe(this);
  }
  FMaterialLibrary = library;
  if (library != nullptr) library->Subscribe(this);
  NotifyStructureChange();
}

void TGLBaseMesh::SetLightmapLibrary(TGLMaterialLibrary* library) {
  if (library == FLightmapLibrary) return;
  if (FLightmapLibrary != nullptr) {
    ReleaseGLHandles();
    FLightmapLibrary->Unsubscribe(this);
  }
  FLightmapLibrary = library;
  if (library != nullptr) library->Subscribe(this);
  NotifyStructureChange();
}

void TGLBaseMesh::SetUseMeshMaterials(bool value) {
  if (value == FUseMeshMaterials) return;
  FUseMeshMaterials = value;
  if (FMaterialsBound && !value) UnbindMaterials();
  NotifyStructureChange();
}

void TGLBaseMesh::CopyFrom(const TGLBaseMesh& source) {
  if (&source == this) return;
  FNormalsOrientation = source.FNormalsOrientation;
  // Library references are plain copies; subscriptions follow them.
  if (FMaterialLibrary != source.FMaterialLibrary) {
    UnbindMaterials();
    if (FMaterialLibrary != nullptr) FMaterialLibrary->Unsubscribe(this);
    FMaterialLibrary = source.FMaterialLibrary;
    if (FMaterialLibrary != nullptr) FMaterialLibrary->Subscribe(this);
  }
  if (FLightmapLibrary != source.FLightmapLibrary) {
    if (FLightmapLibrary != nullptr) FLightmapLibrary->Unsubscribe(this);
    FLightmapLibrary = source.FLightmapLibrary;
    if (FLightmapLibrary != nullptr) FLightmapLibrary->Subscribe(this);
  }
  // The extents can be copied because the mesh objects copied below have the same geometry. A
  // negative x, meaning not computed yet, carries over just as well.
  FHalfExtentsCache = source.FHalfExtentsCache;
  FUseMeshMaterials = source.FUseMeshMaterials;
  OverlaySkeleton = source.OverlaySkeleton;
  TolerateMissingTextures = source.TolerateMissingTextures;
  AutoCentering = source.AutoCentering;
  // The copied face groups count as unbound until BindMaterials looks their names up in this
  // mesh's library.
  FMaterialsBound = false;
  Skeleton.Assign(source.Skeleton);
  MeshObjects.CopyFrom(&source.MeshObjects);
  AssignTransform(source);
}

// Goes through the setters, which still call ReleaseGLHandles and Unsubscribe on the library, so
// it has to call this while it can still serve both.
void TGLBaseMesh::LibraryDestroyed(TGLMaterialLibrary& library) {
  if (&library == FMaterialLibrary)
    SetMaterialLibrary(nullptr);
  else if (&library == FLightmapLibrary)
    SetLightmapLibrary(nullptr);
}

void TGLBaseMesh::ReleaseGLHandles() {
  if (FMaterialLibrary != nullptr) FMaterialLibrary->ReleaseGLHandles();
  if (FLightmapLibrary != nullptr) FLightmapLibrary->ReleaseGLHandles();
}

void TGLBaseMesh::NotifyStructureChange() {
  // A negative x marks the cache as empty. Computed extents are maxima of absolute values and
  // cannot be negative.
  FHalfExtentsCache.x = -1.0f;
  UnbindMaterials();
  MeshObjects.Refresh();
  StructureChanged();
}

void TGLBaseMesh::AfterModelLoad() { NotifyStructureChange(); }

void TGLBaseMesh::BindMaterials() {
  if (FMaterialsBound) UnbindMaterials();
  MeshObjects.BindMaterials(FMaterialLibrary);
  // Set even when no library is linked: bound means that the lookup was done, not that materials
  // were found.
  FMaterialsBound = true;
}

void TGLBaseMesh::UnbindMaterials() {
  if (!FMaterialsBound) return;
  MeshObjects.UnbindMaterials();
  FMaterialsBound = false;
}

TVector4f TGLBaseMesh::HalfExtents() {
  if (FHalfExtentsCache.x < 0) {
    // Measured from the local origin, not from the middle of the box: x from -3 to 2 gives 3, not
    // 2.5.
    TAffineVector min, max;
    MeshObjects.ComputeBounds(min, max);
    FHalfExtentsCache = {std::max(std::fabs(min.x), std::fabs(max.x)), std::max(std::fabs(min.y), std::fabs(max.y)),
                         std::max(std::fabs(min.z), std::fabs(max.z)), 0.0f};
  }
  return FHalfExtentsCache;
}

void TGLBaseMesh::ComputeBounds(TAffineVector& min, TAffineVector& max) const {
  // The inverted start lets the first point replace both limits; with no points, min stays above
  // max.
  min = {PlusInfinity, PlusInfinity, PlusInfinity};
  max = {MinusInfinity, MinusInfinity, MinusInfinity};
  MeshObjects.ExtendBounds(min, max);
}

TAffineVector TGLBaseMesh::ComputeCentroid() const {
  TAffineVector sum = NullVector;
  std::int32_t count = 0;
  for (int i = 0; i < MeshObjects.Count(); ++i) MeshObjects.Items(i)->AccumulateCentroid(sum, count);
  // Guards the division below when there are no vertices.
  if (count == 0) return NullVector;
  const float reciprocal = static_cast<float>(1.0L / count);
  return WeightedSum(sum, NullVector, reciprocal, 0.0f);
}

// Does not call NotifyStructureChange itself; a load follows it with AfterModelLoad, which does.
void TGLBaseMesh::CenterMesh() {
  TAffineVector delta = NullVector;
  // The barycenter bit takes precedence: the axis bits are ignored when it is set.
  if ((AutoCentering & macUseBarycenter) != 0) {
    delta = Negated(ComputeCentroid());
  } else {
    TAffineVector min, max;
    ComputeBounds(min, max);
    const TMeshAutoCentering axes[3] = {macCenterX, macCenterY, macCenterZ};
    // Each chosen axis moves by minus the middle of its bounds: 2 to 6 gives -4. The others keep a
    // delta of 0.
    for (int axis = 0; axis < 3; ++axis)
      if ((AutoCentering & axes[axis]) != 0)
        delta[axis] = static_cast<float>(-0.5L * (static_cast<long double>(min[axis]) + max[axis]));
  }
  MeshObjects.TranslateVertices(delta);
}

bool TGLBaseMesh::RayCast(const TVector4f& rayStart, const TVector4f& rayVector, TVector4f* intersectPoint,
                          TVector4f* intersectNormal) const {
  // The triangle list is built anew for each cast, so the cost grows with the whole mesh even when
  // the ray misses.
  const std::unique_ptr<TAffineVectorList> triangles = MeshObjects.CollectTriangles(nullptr, nullptr);
  // With w = 1 the start takes part in translation; with w = 0 the direction below does not.
  const TVector4f localStart4 = AbsoluteToLocal({rayStart.x, rayStart.y, rayStart.z, 1});
  const TVector4f localVector4 = AbsoluteToLocal({rayVector.x, rayVector.y, rayVector.z, 0});
  const TAffineVector localStart{localStart4.x, localStart4.y, localStart4.z};
  const TAffineVector localVector{localVector4.x, localVector4.y, localVector4.z};
  // Negative means no hit so far, which no squared distance can be.
  float best = -1.0f;
  TAffineVector bestPoint{}, bestNormal{};
  const TAffineVector* t = triangles->List();
  for (int k = 0; k + 2 < triangles->Count(); k += 3) {
    TAffineVector point, normal;
    if (!RayCastTriangleIntersect(localStart, localVector, t[k], t[k + 1], t[k + 2], &point, &normal)) continue;
    // Local distances suffice: the hits lie on one line, and an affine transform keeps their order
    // along it.
    const float d = DistanceSquared(localStart, point);
    if (d < best || best < 0) {  // ties keep the first triangle
      best = d;
      bestPoint = point;
      bestNormal = normal;
    }
  }
  if (best < 0) return false;
  if (intersectPoint != nullptr) *intersectPoint = LocalToAbsolute(MakePoint(bestPoint));
  if (intersectNormal != nullptr) {
    TVector4f n = LocalToAbsolute(MakeVector(bestNormal, 0));
    if (FNormalsOrientation == mnoInvert) NegateInPlace(n);
    *intersectNormal = n;
  }
  return true;
}

}  // namespace quillo
