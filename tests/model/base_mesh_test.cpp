/*
 * Checks the geometry and material bookkeeping of a free form: bounds, cached extents, centering,
 * ray casts, material binding and copying. The tests write vertices straight into one mesh object
 * and then query the form that holds it. Such a write does not tell the form anything, so
 * NotifyStructureChange has to follow it before cached values and material links are renewed.
 */
#include "model/base_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../support/test_library.h"
#include "base/vector_geometry.h"

namespace quillo {
namespace {

using testing::TTestLibrary;

// A free form with one plain mesh object holding the given vertices.
struct Mesh : ::testing::Test {
  TGLFreeForm form;
  // The constructor enters the object in the form's list, so the form has to be declared before
  // it.
  TMeshObject* mesh = new TMeshObject(&form.MeshObjects);
  // Replaces the earlier vertices, so a test can reuse the object. Ray casts read each run of
  // three as a triangle.
  void Vertices(std::initializer_list<TAffineVector> vertices) {
    mesh->Vertices.Clear();
    for (const TAffineVector& v : vertices) mesh->Vertices.Add(v);
  }
};

TEST_F(Mesh, Defaults) {
  TGLFreeForm fresh;
  EXPECT_TRUE(fresh.UseMeshMaterials());
  EXPECT_EQ(fresh.AutoCentering, 0);
  EXPECT_EQ(fresh.NormalsOrientation(), mnoDefault);
  EXPECT_EQ(fresh.MeshObjects.Count(), 0);
  EXPECT_EQ(fresh.MeshObjects.Owner(), &fresh);
  EXPECT_EQ(fresh.Skeleton.OwnerMesh(), &fresh);
  EXPECT_NE(fresh.ObjectStyle & osResetStateAfterDraw, 0);
  const TVector4f extents = fresh.HalfExtents();
  // An empty mesh reports huge extents, not zero ones.
  EXPECT_EQ(extents.x, 1.0e30f);
  EXPECT_EQ(extents.z, 1.0e30f);
  EXPECT_EQ(extents.w, 0);
  TAffineVector min, max;
  // Bounds of nothing come out inverted, with the minimum at plus infinity and the maximum at
  // minus infinity, so callers must check for an empty mesh before using them as a box.
  fresh.ComputeBounds(min, max);
  EXPECT_TRUE(std::isinf(min.x) && min.x > 0 && std::isinf(max.y) && max.y < 0);
  EXPECT_TRUE(BitwiseEqual3(fresh.ComputeCentroid(), NullVector));
}

TEST_F(Mesh, HalfExtentsAreCachedUntilAStructureChange) {
  Vertices({{2, -3, -4}, {10, 1, -4}});
  // Each value is the largest distance from the origin along its axis, not half the size of the
  // box: x gives max(2, 10) = 10, where half the width would be 4.
  TVector4f extents = form.HalfExtents();
  EXPECT_EQ(extents.x, 10);
  EXPECT_EQ(extents.y, 3);
  EXPECT_EQ(extents.z, 4);
  Vertices({{20, 0, 0}});
  EXPECT_EQ(form.HalfExtents().x, 10);  // stale until told
  form.NotifyStructureChange();
  EXPECT_EQ(form.HalfExtents().x, 20);
}

TEST_F(Mesh, CenterMeshByBoundsOrByCentroid) {
  Vertices({{2, -3, 5}, {10, 1, 7}});
  // The middle of the box is 6 in x and -1 in y, so 2..10 becomes -4..4 and -3..1 becomes -2..2. Z
  // has no flag and stays.
  form.AutoCentering = macCenterX | macCenterY;
  form.CenterMesh();
  TAffineVector min, max;
  form.ComputeBounds(min, max);
  EXPECT_TRUE(BitwiseEqual3(min, {-4, -2, 5}));
  EXPECT_TRUE(BitwiseEqual3(max, {4, 2, 7}));

  Vertices({{0, 0, 0}, {0, 0, 0}, {6, 3, 3}});
  // The centroid is (2, 1, 1), pulled toward the doubled vertex, while the box middle would be at
  // x = 3. It shifts all three axes even though only the x flag is set beside it.
  form.AutoCentering = macUseBarycenter | macCenterX;  // the centroid wins
  form.CenterMesh();
  EXPECT_TRUE(BitwiseEqual3(form.ComputeCentroid(), NullVector));
  EXPECT_TRUE(BitwiseEqual3(mesh->Vertices[2], {4, 2, 2}));

  form.AutoCentering = 0;
  form.CenterMesh();
  EXPECT_TRUE(BitwiseEqual3(mesh->Vertices[2], {4, 2, 2}));
}

TEST_F(Mesh, RayCastFindsTheNearestHitInFront) {
  // The sevens are markers that show whether a miss writes to the outputs.
  TVector4f point{7, 7, 7, 7}, normal{7, 7, 7, 7};
  EXPECT_FALSE(form.RayCast({0, 0, 0, 1}, {0, 0, 1, 0}, &point, &normal));
  EXPECT_EQ(point.x, 7);  // untouched

  // Two triangles across the z axis, at z = 5 and z = 2, and one behind at z = -1.
  Vertices(
      {{-1, -1, 5}, {1, -1, 5}, {0, 1, 5}, {-1, -1, 2}, {1, -1, 2}, {0, 1, 2}, {-1, -1, -1}, {1, -1, -1}, {0, 1, -1}});
  // The hit triangle's normal points the same way as the ray, so triangles met from behind count
  // as hits too.
  ASSERT_TRUE(form.RayCast({0, 0, 0, 1}, {0, 0, 1, 0}, &point, &normal));
  EXPECT_FLOAT_EQ(point.z, 2);
  EXPECT_GT(normal.z, 0);  // (p2 - p1) x (p3 - p1) of a counter-clockwise triangle

  form.SetNormalsOrientation(mnoInvert);
  ASSERT_TRUE(form.RayCast({0, 0, 0, 1}, {0, 0, 1, 0}, &point, &normal));
  EXPECT_LT(normal.z, 0);

  // The ray is taken into the object's space: moved by 10 along z, the nearest
  // triangle in front of a start at z = 8 is the one at local z = -1.
  form.Position.SetVector(0, 0, 10);
  ASSERT_TRUE(form.RayCast({0, 0, 8, 1}, {0, 0, 1, 0}, &point, nullptr));
  EXPECT_FLOAT_EQ(point.z, 9);
  // A start at z = 20 is local z = 10, beyond all three triangles, so nothing lies in front.
  EXPECT_FALSE(form.RayCast({0, 0, 20, 1}, {0, 0, 1, 0}, &point, nullptr));
}

TEST_F(Mesh, MaterialBindingAndLibraryLifetime) {
  auto library = std::make_unique<TTestLibrary>();
  library->Add("skin");
  auto* group = new TFGVertexIndexList(&mesh->FaceGroups);
  group->MaterialName = "skin";
  form.SetMaterialLibrary(library.get());
  EXPECT_FALSE(form.MaterialsBound());
  // Setting the library does not resolve any names yet; binding does, and stores the found
  // material in each face group. Those cached pointers have to go whenever the structure or the
  // library changes.
  form.BindMaterials();
  EXPECT_TRUE(form.MaterialsBound());
  EXPECT_NE(group->MaterialCache, nullptr);
  form.NotifyStructureChange();
  EXPECT_FALSE(form.MaterialsBound());
  EXPECT_EQ(group->MaterialCache, nullptr);

  form.BindMaterials();
  form.SetUseMeshMaterials(false);
  EXPECT_FALSE(form.MaterialsBound());
  EXPECT_EQ(group->MaterialCache, nullptr);

  form.BindMaterials();
  library.reset();  // the mesh forgets a destroyed library
  EXPECT_EQ(form.MaterialLibrary(), nullptr);
  EXPECT_EQ(group->MaterialCache, nullptr);
}

TEST_F(Mesh, CopyFromCopiesSettingsAndGeometry) {
  TTestLibrary library;
  Vertices({{1, 2, 3}});
  form.SetMaterialLibrary(&library);
  form.TolerateMissingTextures = true;
  form.AutoCentering = macCenterZ;
  form.Position.SetVector(4, 5, 6);
  TGLFreeForm copy;
  copy.CopyFrom(form);
  EXPECT_EQ(copy.MaterialLibrary(), &library);
  EXPECT_TRUE(copy.TolerateMissingTextures);
  EXPECT_EQ(copy.AutoCentering, macCenterZ);
  EXPECT_EQ(copy.Position.Z(), 6);
  ASSERT_EQ(copy.MeshObjects.Count(), 1);
  // The library is shared between the two forms, but mesh objects are duplicated, so editing one
  // form's vertices leaves the other alone.
  EXPECT_NE(copy.MeshObjects.Items(0), mesh);
  EXPECT_EQ(copy.MeshObjects.Items(0)->Vertices[0].y, 2);
}

}  // namespace
}  // namespace quillo
