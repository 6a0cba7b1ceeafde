#include "model/skeleton_mesh_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "model/base_mesh.h"
#include "model/skinned_mesh_builder.h"

namespace quillo {
namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

void ExpectNear(const TAffineVector& actual, const TAffineVector& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A root bone 1 at the origin with a child bone 2 one unit along x, and a
// skinned mesh: vertex 0 on bone 1, vertex 1 on bone 2.
struct Skinned : ::testing::Test {
  TGLFreeForm model;
  TSkeleton& skeleton = model.Skeleton;
  TSkeletonMeshObject* mesh = new TSkeletonMeshObject(&model.MeshObjects);
  TSkeletonFrame* frame = new TSkeletonFrame(&skeleton.FrameList);

  Skinned() {
    auto* root = new TSkeletonBone(&skeleton.RootBoneList);
    root->BoneNumber = 1;
    auto* child = new TSkeletonBone(root);
    child->BoneNumber = 2;
    for (const TAffineVector& t : {TAffineVector{0, 0, 0}, TAffineVector{0, 0, 0}, TAffineVector{1, 0, 0}}) {
      frame->Translations.Add(t);
      frame->EulerAngles.Add(NullVector);
    }
    TSkinnedMeshBuilder(*mesh).AddWeightedVertex(1, {0.5f, 0, 0}, YVector);
    TSkinnedMeshBuilder(*mesh).AddWeightedVertex(2, {2, 0, 0}, YVector);
    skeleton.RootBoneList.UpdateAbsoluteMatrices();
    mesh->PrepareBoneSpaceMeshes();
  }

  // Poses one mesh object directly, with the skeleton's matrices as they are.
  static void Pose(TSkeleton& skeleton, TSkeletonMeshObject& object) {
    TBonePalette palette;
    skeleton.CapturePalette(palette);
    object.PoseMesh(palette, true);
  }

  void Turn(int bone, const TAffineVector& angles) {
    skeleton.ActiveFrame().EulerAngles[bone] = angles;
    skeleton.ActiveFrame().RebuildLocalMatrices();
    skeleton.ApplyPose(true);
  }
};

TEST_F(Skinned, UnchangedPoseReproducesTheLoadedVertices) {
  EXPECT_EQ(mesh->BoneSpaceMeshCount(), 1);
  ExpectNear(mesh->BoneSpaceMesh(0).Vertices[1], {1, 0, 0}, 0);  // in bone 2's space
  mesh->Normals[0] = {0, 2, 0};                                  // posing normalizes
  skeleton.ApplyPose(true);
  ExpectNear(mesh->Vertices[0], {0.5f, 0, 0}, 1e-6f);
  ExpectNear(mesh->Vertices[1], {2, 0, 0}, 1e-6f);
  ExpectNear(mesh->Normals[1], YVector, 1e-6f);
}

TEST_F(Skinned, TurningABoneMovesExactlyTheVerticesBelowIt) {
  Turn(2, {0, 0, kHalfPi});
  ExpectNear(mesh->Vertices[0], {0.5f, 0, 0}, 1e-6f);
  ExpectNear(mesh->Vertices[1], {1, 1, 0}, 1e-6f);
  ExpectNear(mesh->Normals[1], {-1, 0, 0}, 1e-6f);
  Turn(2, NullVector);
  Turn(1, {0, 0, kHalfPi});
  ExpectNear(mesh->Vertices[0], {0, 0.5f, 0}, 1e-6f);
  ExpectNear(mesh->Vertices[1], {0, 2, 0}, 1e-6f);
}

TEST_F(Skinned, WeightsAreUsedAsTheyAre) {
  mesh->SetInfluence(0, 0, {1, 0.3f});  // one slot: the weight is ignored
  Turn(1, {0, 0, kHalfPi});
  ExpectNear(mesh->Vertices[0], {0, 0.5f, 0}, 1e-6f);

  TSkeletonMeshObject* two = new TSkeletonMeshObject(&model.MeshObjects);
  const TBoneInfluence halves[] = {{1, 0.5f}, {2, 0.5f}};
  const TBoneInfluence none[] = {{1, 0.0f}, {2, 0.0f}};
  TSkinnedMeshBuilder(*two).AddWeightedVertex(halves, {2, 0, 0}, YVector);
  TSkinnedMeshBuilder(*two).AddWeightedVertex(none, {3, 0, 0}, YVector);
  skeleton.ActiveFrame().EulerAngles[1] = NullVector;  // back to the reference pose
  skeleton.ActiveFrame().RebuildLocalMatrices();
  skeleton.RootBoneList.UpdateAbsoluteMatrices();
  two->PrepareBoneSpaceMeshes();
  EXPECT_EQ(two->BoneSpaceMeshCount(), 2);
  Turn(2, {0, 0, kHalfPi});
  // Halfway between (2, 0, 0) under bone 1 and (1, 1, 0) under the turned bone 2.
  ExpectNear(two->Vertices[0], {1.5f, 0.5f, 0}, 1e-6f);
  ExpectNear(two->Vertices[1], {0, 0, 0}, 0);
}

TEST_F(Skinned, UnequalWeightsBlendEachSlotByItsOwnWeight) {
  TSkeletonMeshObject* two = new TSkeletonMeshObject(&model.MeshObjects);
  TSkinnedMeshBuilder builder(*two);
  const TBoneInfluence quarter[] = {{1, 0.25f}, {2, 0.75f}};
  const TBoneInfluence swapped[] = {{2, 0.75f}, {1, 0.25f}};
  builder.AddWeightedVertex(quarter, {2, 0, 0}, YVector);
  builder.AddWeightedVertex(swapped, {2, 0, 0}, YVector);
  two->PrepareBoneSpaceMeshes();
  Turn(2, {0, 0, kHalfPi});
  // A quarter of (2, 0, 0) under bone 1 and three quarters of (1, 1, 0)
  // under the turned bone 2; the normals blend (0, 1, 0) and (-1, 0, 0) alike.
  const float n = 1 / std::sqrt(0.75f * 0.75f + 0.25f * 0.25f);
  for (int v = 0; v < 2; ++v) {
    ExpectNear(two->Vertices[v], {1.25f, 0.75f, 0}, 1e-6f);
    ExpectNear(two->Normals[v], {-0.75f * n, 0.25f * n, 0}, 1e-6f);
  }
}

TEST_F(Skinned, FaultsAreReportedNotRead) {
  TSkeletonMeshObject* unprepared = new TSkeletonMeshObject(&model.MeshObjects);
  try {
    Pose(skeleton, *unprepared);
    FAIL() << "posed without bone-space copies";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (0)");
  }
  EXPECT_THROW(skeleton.ApplyPose(true), EListError);  // so does the skeleton
  delete unprepared;

  TSkinnedMeshBuilder(*mesh).AddWeightedVertex(1, {9, 9, 9}, YVector);  // a vertex the copies lack
  EXPECT_THROW(Pose(skeleton, *mesh), Exception);
  mesh->PrepareBoneSpaceMeshes();
  Pose(skeleton, *mesh);

  TSkinnedMeshBuilder(*mesh).AddWeightedVertex(7, {1, 1, 1}, YVector);  // bone 7 does not exist
  try {
    mesh->PrepareBoneSpaceMeshes();
    FAIL() << "prepared a vertex of a missing bone";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Bone 7"), std::string::npos) << e.what();
  }
  mesh->SetInfluence(3, 0, {2, 1.0f});
  mesh->PrepareBoneSpaceMeshes();
  mesh->SetInfluence(3, 0, {0, 1.0f});                // inside the table, but no bone has number 0
  EXPECT_THROW(Turn(1, {0, 0, kHalfPi}), Exception);  // the bones moved, the mesh did not
  const TAffineVector before = mesh->Vertices[0];
  try {
    Pose(skeleton, *mesh);
    FAIL() << "posed a vertex of bone 0";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Bone 0, named by the influences of vertex 3, is not in the skeleton");
  }
  EXPECT_TRUE(BitwiseEqual3(mesh->Vertices[0], before));  // checked before anything was written
  mesh->SetInfluence(3, 0, {2, 1.0f});
  Pose(skeleton, *mesh);  // the changed table is checked again
  ExpectNear(mesh->Vertices[0], {0, 0.5f, 0}, 1e-6f);

  TSkeletonMeshObject loose;
  TSkinnedMeshBuilder(loose).AddWeightedVertex(1, NullVector, YVector);
  EXPECT_THROW(loose.PrepareBoneSpaceMeshes(), Exception);  // no skeleton to ask
}

}  // namespace
}  // namespace quillo
