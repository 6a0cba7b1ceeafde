/*
 * Checks how mesh objects turn vertices and face groups into triangles, bounds and material
 * bindings, and how morph targets and copies of whole models behave. The OneGroup fixture holds
 * five vertices with x from 1 to 5 and one index face group: a test sets Indices, calls Collected
 * and recognises each corner by its x. Objects made with a list as their argument belong to that
 * list, which is why the tests hold plain pointers and seldom delete. The last two tests build
 * their own models, one with morph targets and one copied through CopyFrom.
 */
#include "model/mesh_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "../support/test_library.h"
#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "model/base_mesh.h"
#include "model/morphable_mesh_object.h"
#include "model/skeleton_mesh_object.h"
#include "model/skinned_mesh_builder.h"

namespace quillo {
namespace {

using testing::TTestLibrary;

// Five distinct points a..e, so that collected corners can be read back by name.
constexpr TAffineVector kA{1, 0, 0}, kB{2, 0, 0}, kC{3, 0, 0}, kD{4, 0, 0}, kE{5, 0, 0};

std::vector<float> Xs(const TAffineVectorList& list) {
  std::vector<float> xs;
  for (int i = 0; i < list.Count(); ++i) xs.push_back(list[i].x);
  return xs;
}

// A mesh object (in a list) with the five points and one index face group.
struct OneGroup : ::testing::Test {
  // The order of these three matters: the mesh is made in the list and the group in the mesh, so
  // each initializer needs the member before it.
  TMeshObjectList list;
  TMeshObject* mesh = new TMeshObject(&list);
  TFGVertexIndexList* group = new TFGVertexIndexList(&mesh->FaceGroups);
  OneGroup() {
    for (const TAffineVector& v : {kA, kB, kC, kD, kE}) mesh->Vertices.Add(v);
    // A new mesh object starts as mopTriangles and would read its vertices directly; this makes it
    // go through its face groups.
    mesh->Primitive = mopFaceGroups;
  }
  void Indices(std::initializer_list<int> indices) {
    group->VertexIndices.Clear();
    for (int i : indices) group->AddIndex(i);
  }
  // Null for both outputs means that just the positions are wanted.
  std::vector<float> Collected() { return Xs(*mesh->CollectTriangles(nullptr, nullptr)); }
};

TEST_F(OneGroup, NewObjectsHaveTheirDefaults) {
  TMeshObject fresh;
  EXPECT_EQ(fresh.Primitive, mopTriangles);
  EXPECT_TRUE(fresh.Visible);
  EXPECT_EQ(fresh.DrawOptions, 0);
  EXPECT_EQ(fresh.FaceGroups.Count(), 0);
  EXPECT_EQ(group->LightmapIndex, -1);
  EXPECT_EQ(group->Primitive, fgpTriangles);
  EXPECT_EQ(group->OwnerMeshObject(), mesh);
}

TEST_F(OneGroup, TrianglesStripsFansAndQuads) {
  // Seven indices make 7 / 3 = 2 triangles; the seventh is left over and dropped.
  Indices({0, 1, 2, 3, 4, 0, 1});
  EXPECT_EQ(group->CountTriangles(), 2);
  EXPECT_EQ(Collected(), (std::vector<float>{1, 2, 3, 4, 5, 1}));

  // A strip of n corners gives n - 2 triangles, here 3. The second one is reversed so that it
  // faces the same way as its neighbours.
  group->Primitive = fgpTriangleStrip;
  Indices({0, 1, 2, 3, 4});  // a b c d e -> (a b c) (d c b) (c d e)
  EXPECT_EQ(group->CountTriangles(), 3);
  EXPECT_EQ(Collected(), (std::vector<float>{1, 2, 3, 4, 3, 2, 3, 4, 5}));

  group->Primitive = fgpTriangleFan;
  Indices({0, 1, 2, 3});
  EXPECT_EQ(Collected(), (std::vector<float>{1, 2, 3, 1, 3, 4}));
  // A quad is split along the diagonal from its first corner to its third, so four indices give
  // the same two triangles as the fan.
  group->Primitive = fgpQuads;
  EXPECT_EQ(Collected(), (std::vector<float>{1, 2, 3, 1, 3, 4}));
  EXPECT_EQ(group->CountTriangles(), 2);

  for (TFaceGroupPrimitive p : {fgpTriangleStrip, fgpTriangleFan}) {
    group->Primitive = p;
    // With fewer than three corners, n - 2 would be zero or negative; the count has to stop at 0
    // and nothing may be collected.
    for (std::initializer_list<int> few : {std::initializer_list<int>{}, {0}, {0, 1}}) {
      Indices(few);
      EXPECT_EQ(group->CountTriangles(), 0);
      EXPECT_TRUE(Collected().empty());
    }
  }
  // The group still holds two indices and so has no triangle. The mesh's five vertices do not
  // count here, since it works through its face groups.
  EXPECT_EQ(mesh->CountTriangles(), 0);
}

TEST_F(OneGroup, OutputsStayParallel) {
  Indices({0, 1, 2, 3, 4, 0, 1});
  TAffineVectorList texCoords, normals;
  auto positions = mesh->CollectTriangles(&texCoords, &normals);
  EXPECT_EQ(positions->Count(), 6);
  // No texture coordinates or normals in the mesh: zero vectors, as many as positions.
  ASSERT_EQ(texCoords.Count(), 6);
  EXPECT_TRUE(BitwiseEqual3(texCoords[5], NullVector));
  EXPECT_EQ(normals.Count(), 6);

  // Two indices make no triangle, so the outputs must not receive corners that have no position.
  Indices({0, 1});
  texCoords.Clear();
  positions = mesh->CollectTriangles(&texCoords, nullptr);
  EXPECT_EQ(positions->Count(), 0);
  EXPECT_EQ(texCoords.Count(), 0);

  // This kind keeps separate index lists for positions, normals and texture coordinates, so one of
  // them can be filled while the others stay empty.
  auto* corners = new TFGVertexNormalTexIndexList(&mesh->FaceGroups);
  corners->AddIndex(0);
  corners->AddIndex(1);
  corners->AddIndex(2);  // no texture-coordinate or normal indices at all
  // With the first group emptied, the three positions below come from the new group alone.
  group->VertexIndices.Clear();
  texCoords.Clear();
  positions = mesh->CollectTriangles(&texCoords, &normals);
  EXPECT_EQ(positions->Count(), 3);
  // Without indices for them, this kind adds no texture coordinates, not even zero vectors: three
  // positions stand against none. A caller has to check the count before pairing the lists.
  EXPECT_EQ(texCoords.Count(), 0);
}

TEST_F(OneGroup, IndicesOutsideTheirListsAreReported) {
  // The five vertices allow 0 to 4. Both ends are tried, 9 above and -1 below, and neither may
  // lead to a read outside the list.
  Indices({0, 1, 9});
  EXPECT_THROW(Collected(), Exception);
  Indices({0, -1, 2});
  EXPECT_THROW(Collected(), Exception);
}

TEST_F(OneGroup, MeshPrimitivesAndCounts) {
  mesh->Primitive = mopTriangles;
  mesh->Normals.Add(ZVector);
  mesh->TexCoords.Add(XVector);
  TAffineVectorList texCoords, normals;
  // Five vertices are no whole triangles, yet the outputs get the lists.
  EXPECT_EQ(mesh->CollectTriangles(&texCoords, &normals)->Count(), 0);
  EXPECT_EQ(texCoords.Count(), 1);
  EXPECT_EQ(normals.Count(), 1);
  EXPECT_EQ(mesh->CountTriangles(), 1);

  // Read straight from the vertices, a strip gives the same order as a strip face group does
  // above.
  mesh->Primitive = mopTriangleStrip;
  EXPECT_EQ(mesh->CountTriangles(), 3);
  EXPECT_EQ(Xs(*mesh->CollectTriangles(nullptr, nullptr)), (std::vector<float>{1, 2, 3, 4, 3, 2, 3, 4, 5}));
  // A primitive that the count does not know raises an assertion instead of passing for zero
  // triangles.
  mesh->Primitive = static_cast<TMeshObjectPrimitive>(7);
  EXPECT_THROW(mesh->CountTriangles(), EAssertionFailed);
}

TEST_F(OneGroup, BoundsAndContainment) {
  TMeshObjectList empty;
  TAffineVector min, max;
  // An empty list leaves the bounds inside out, minimum above maximum, so that the first real
  // point would replace both.
  empty.ComputeBounds(min, max);
  EXPECT_EQ(min.x, 1.0e30f);
  EXPECT_EQ(max.z, -1.0e30f);

  TMeshObjectList two;
  auto* only = new TMeshObject(&two);
  only->Vertices.Add(1, 2, 3);
  only->Vertices.Add(-1, 5, 0);
  // Each axis is taken by itself: x runs from -1 to 1, y from 2 to 5 and z from 0 to 3, so neither
  // corner need be a vertex.
  two.ComputeBounds(min, max);
  EXPECT_TRUE(BitwiseEqual3(min, {-1, 2, 0}));
  EXPECT_TRUE(BitwiseEqual3(max, {1, 5, 3}));
  EXPECT_TRUE(only->ContainsPoint({1, 3, 0}));  // on a face
  EXPECT_FALSE(only->ContainsPoint({1.5f, 3, 1}));

  TMeshObject bare;
  bare.ComputeBounds(min, max);
  // A single mesh object without vertices gives infinity where the list gives 1.0e30, so one test
  // for "empty" does not fit both.
  EXPECT_TRUE(std::isinf(min.x) && min.x > 0);
}

TEST_F(OneGroup, MaterialsBindByExactName) {
  TTestLibrary library;
  TGLLibMaterial* skin = library.Add("skin.bmp");
  group->MaterialName = "skin.bmp";
  auto* other = new TFGVertexIndexList(&mesh->FaceGroups);
  other->MaterialName = "Skin.bmp";
  // A name that the library lacks, here by the case of one letter, leaves the cache null and
  // raises nothing.
  list.BindMaterials(&library);
  EXPECT_EQ(group->MaterialCache, skin);
  EXPECT_EQ(other->MaterialCache, nullptr);
  list.UnbindMaterials();
  EXPECT_EQ(group->MaterialCache, nullptr);
  // An empty name means no material, so binding passes over the group.
  group->MaterialName.clear();
  list.BindMaterials(&library);
  EXPECT_EQ(group->MaterialCache, nullptr);
}

TEST_F(OneGroup, OwnersDetachOnClearAndItemsLeaveWhenFreed) {
  auto* second = new TMeshObject(&list);
  // The destructor takes the object out of its list; otherwise the list would keep a pointer to
  // freed memory.
  delete second;
  EXPECT_EQ(list.Count(), 1);
  auto* extra = new TFGVertexIndexList(&mesh->FaceGroups);
  delete extra;
  EXPECT_EQ(mesh->FaceGroups.Count(), 1);
  // From here on group must not be used, since its list has let go of it.
  mesh->Clear();
  EXPECT_EQ(mesh->FaceGroups.Count(), 0);
  // Clear gives back the storage too and does not just set the count to zero.
  EXPECT_EQ(mesh->Vertices.Capacity(), 0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(MorphTargets, ApplyBlendAndTranslate) {
  TMeshObjectList list;
  auto* mesh = new TMorphableMeshObject(&list);
  EXPECT_EQ(list.MorphTargetCount(), 0);
  // Target 0 is accepted even when there are no targets, so callers may ask for the base shape
  // without checking; index 1 is refused.
  mesh->ApplyMorphTarget(0);  // no targets: nothing happens
  EXPECT_THROW(mesh->ApplyMorphTarget(1), EAssertionFailed);
  for (float x : {0.0f, 10.0f}) {
    auto* target = new TMeshMorphTarget(&mesh->MorphTargets);
    target->Vertices.Add(x, 0, 0);
    target->Normals.Add(x == 0 ? XVector : YVector);
  }
  EXPECT_EQ(list.MorphTargetCount(), 2);
  // Position: 0 + 0.25 * (10 - 0) = 2.5. The normal 0.75 X + 0.25 Y would be about 0.79 long, so
  // the blend has to normalize it.
  list.BlendMorphTargets(0, 1, 0.25f);
  EXPECT_EQ(mesh->Vertices[0].x, 2.5f);
  EXPECT_NEAR(Length3(mesh->Normals[0]), 1, 1e-6f);
  list.ApplyMorphTarget(1);
  EXPECT_EQ(mesh->Vertices[0].x, 10);
  // The targets move together with the current vertices. If they stayed, the next ApplyMorphTarget
  // would undo the shift.
  list.TranslateVertices({1, 0, 0});
  EXPECT_EQ(mesh->Vertices[0].x, 11);
  EXPECT_EQ(mesh->MorphTargets.Items(0)->Vertices[0].x, 1);
}

TEST(MeshArchive, EveryKindRoundTrips) {
  TGLFreeForm source;
  auto* root = new TSkeletonBone(&source.Skeleton.RootBoneList);
  root->BoneNumber = 0;
  auto* frame = new TSkeletonFrame(&source.Skeleton.FrameList);
  // The bone stands at z = 1, which makes a posed bone distinguishable from an unposed one in the
  // copy below.
  frame->Translations.Add(0, 0, 1);
  frame->EulerAngles.Add(0, 0, 0);
  source.Skeleton.RootBoneList.UpdateAbsoluteMatrices();

  auto* skinned = new TSkeletonMeshObject(&source.MeshObjects);
  skinned->Name = "body";
  skinned->Primitive = mopFaceGroups;
  TSkinnedMeshBuilder(*skinned).AddWeightedVertex(0, {1, 2, 3}, ZVector);
  TSkinnedMeshBuilder(*skinned).AddWeightedVertex(0, {4, 5, 6}, ZVector);
  skinned->TexCoords.Add(0.5f, 0.5f, 0);
  auto* corners = new TFGVertexNormalTexIndexList(&skinned->FaceGroups);
  corners->MaterialName = "skin.bmp";
  // One corner adds an index to each of the three lists, which the copy is checked for through
  // TexCoordIndices.
  corners->AddCorner(0, 0, 0);
  auto* fan = new TFGIndexTexCoordList(&skinned->FaceGroups);
  fan->Primitive = fgpTriangleFan;
  fan->AddIndex(1);
  // This kind carries its own texture coordinates, so they have to travel with the group and not
  // with the mesh.
  fan->TexCoords.Add(1, 1, 0);
  auto* plain = new TMeshObject(&source.MeshObjects);
  plain->Colors.Add(1, 0, 0, 1);
  new TFGVertexIndexList(&plain->FaceGroups);

  TGLFreeForm target;
  target.CopyFrom(source);
  ASSERT_EQ(target.MeshObjects.Count(), 2);
  // The cast shows that the copy has the same class as its source and was not reduced to a plain
  // mesh object.
  auto* copy = dynamic_cast<TSkeletonMeshObject*>(target.MeshObjects.Items(0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Owner(), &target.MeshObjects);
  EXPECT_EQ(copy->Name, "body");
  EXPECT_EQ(copy->Primitive, mopFaceGroups);
  EXPECT_EQ(copy->InfluenceRowCount(), 2);
  EXPECT_EQ(copy->Influence(1, 0).Weight, 1.0f);
  // Prepared after reading, against the bones' matrices as they are: the
  // copied bones have not been posed yet, so bone space is model space.
  EXPECT_EQ(copy->BoneSpaceMeshCount(), 1);
  // Taken against a bone already posed at z = 1, this would be 3 - 1 = 2.
  EXPECT_EQ(copy->BoneSpaceMesh(0).Vertices[0].z, 3.0f);
  ASSERT_EQ(copy->FaceGroups.Count(), 2);
  auto* copiedCorners = dynamic_cast<TFGVertexNormalTexIndexList*>(copy->FaceGroups.Items(0));
  ASSERT_NE(copiedCorners, nullptr);
  EXPECT_EQ(copiedCorners->Owner(), &copy->FaceGroups);
  EXPECT_EQ(copiedCorners->MaterialName, "skin.bmp");
  EXPECT_EQ(copiedCorners->TexCoordIndices.Count(), 1);
  auto* copiedFan = dynamic_cast<TFGIndexTexCoordList*>(copy->FaceGroups.Items(1));
  ASSERT_NE(copiedFan, nullptr);
  EXPECT_EQ(copiedFan->Primitive, fgpTriangleFan);
  EXPECT_EQ(copiedFan->TexCoords[0].x, 1);
  EXPECT_EQ(target.MeshObjects.Items(1)->Colors.Count(), 1);
  // The copy is independent of the source.
  copy->Vertices[0].x = 99;
  EXPECT_EQ(skinned->Vertices[0].x, 1);
}

}  // namespace
}  // namespace quillo
