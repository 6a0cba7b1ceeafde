#include "model/skeleton_mesh_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "model/base_mesh.h"

namespace quillo {
namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

void ExpectNear(const TAffineVector& actual, const TAffineVector& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The lookup as a plain scan from vertex 0, for comparison with the index.
struct TReferenceSkin {
  std::vector<std::vector<TBoneInfluence>> Rows;
  std::size_t Width = 0;
  std::vector<TAffineVector> Vertices, Normals;

  int Add(std::vector<TBoneInfluence> influences, const TAffineVector& p, const TAffineVector& n, bool oneBone) {
    const std::size_t m = influences.size();
    for (std::size_t i = 0; i < Vertices.size(); ++i) {
      bool match = true;
      if (oneBone && Width <= 1) {
        match = Rows[i][0].BoneNumber == influences[0].BoneNumber;
      } else if (m > Width) {
        match = false;
      } else {
        for (std::size_t j = 0; j < m && match; ++j)
          match = Rows[i][j].BoneNumber == influences[j].BoneNumber && Rows[i][j].Weight == influences[j].Weight;
      }
      if (match && BitwiseEqual3(Vertices[i], p) && BitwiseEqual3(Normals[i], n)) return static_cast<int>(i);
    }
    Width = std::max(Width, oneBone ? std::size_t{1} : m);
    for (auto& row : Rows) row.resize(Width, TBoneInfluence{0, 0});
    influences.resize(Width, TBoneInfluence{0, 0});
    Rows.push_back(influences);
    Vertices.push_back(p);
    Normals.push_back(n);
    return static_cast<int>(Vertices.size()) - 1;
  }
};

TEST(SkinnedMesh, IndexedLookupMatchesAPlainScan) {
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> small(0, 3);
  TSkeletonMeshObject mesh;
  TReferenceSkin reference;
  // Few distinct values, so that corners repeat often; -0.0 and 0.0 both occur.
  const float values[] = {0.0f, -0.0f, 1.0f, 2.5f};
  const float weights[] = {1.0f, 0.5f, 0.0f, -0.0f};
  for (int step = 0; step < 3000; ++step) {
    const TAffineVector p{values[small(random)], values[small(random)], 1};
    const TAffineVector n{values[small(random)], 0, 1};
    const bool oneBone = step < 1500 || small(random) == 0;
    int expected, actual;
    if (oneBone) {
      const int bone = small(random);
      expected = reference.Add({{bone, 1.0f}}, p, n, true);
      actual = mesh.AddWeightedVertex(bone, p, n);
    } else {
      std::vector<TBoneInfluence> influences(static_cast<std::size_t>(small(random)));
      for (auto& influence : influences) influence = {small(random), weights[small(random)]};
      expected = reference.Add(influences, p, n, false);
      actual = mesh.AddWeightedVertex(influences, p, n);
    }
    ASSERT_EQ(actual, expected) << "step " << step;
  }
  ASSERT_EQ(mesh.Vertices.Count(), static_cast<int>(reference.Vertices.size()));
  ASSERT_EQ(mesh.InfluenceRowCount(), static_cast<int>(reference.Rows.size()));
  ASSERT_EQ(mesh.InfluencesPerVertex(), static_cast<int>(reference.Width));
  for (int i = 0; i < mesh.InfluenceRowCount(); ++i)
    for (int k = 0; k < mesh.InfluencesPerVertex(); ++k) {
      EXPECT_EQ(mesh.Influence(i, k).BoneNumber, reference.Rows[i][k].BoneNumber);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(mesh.Influence(i, k).Weight),
                std::bit_cast<std::uint32_t>(reference.Rows[i][k].Weight));
    }
}

TEST(SkinnedMesh, AddWeightedVertexEdgeCases) {
  TSkeletonMeshObject mesh;
  EXPECT_EQ(mesh.AddWeightedVertex(3, {1, 0, 0}, ZVector), 0);
  EXPECT_EQ(mesh.InfluencesPerVertex(), 1);
  EXPECT_EQ(mesh.AddWeightedVertex(3, {1, 0, 0}, ZVector), 0);
  EXPECT_EQ(mesh.AddWeightedVertex(3, {1, -0.0f, 0}, ZVector), 1);  // -0.0 is another vertex
  EXPECT_EQ(mesh.AddWeightedVertex(4, {1, 0, 0}, ZVector), 2);       // another bone too

  // Two influences widen the table; earlier rows get a zero second slot.
  const TBoneInfluence pair[] = {{1, 0.5f}, {2, 0.5f}};
  EXPECT_EQ(mesh.AddWeightedVertex(pair, {7, 7, 7}, ZVector), 3);
  EXPECT_EQ(mesh.InfluencesPerVertex(), 2);
  EXPECT_EQ(mesh.Influence(0, 1).BoneNumber, 0);
  EXPECT_EQ(mesh.Influence(0, 1).Weight, 0.0f);
  EXPECT_EQ(mesh.Influence(3, 1).BoneNumber, 2);
  // On a two-slot table the one-bone form matches (b, 1.0) in slot 0 only.
  EXPECT_EQ(mesh.AddWeightedVertex(3, {1, 0, 0}, ZVector), 0);
  const TBoneInfluence weaker[] = {{3, 0.5f}};
  EXPECT_EQ(mesh.AddWeightedVertex(weaker, {1, 0, 0}, ZVector), 4);
  // Weights compare as numbers: -0.0 matches 0.0.
  const TBoneInfluence zeroWeight[] = {{1, 0.0f}, {2, 1.0f}};
  const TBoneInfluence negativeZeroWeight[] = {{1, -0.0f}, {2, 1.0f}};
  EXPECT_EQ(mesh.AddWeightedVertex(zeroWeight, {8, 8, 8}, ZVector), 5);
  EXPECT_EQ(mesh.AddWeightedVertex(negativeZeroWeight, {8, 8, 8}, ZVector), 5);

  mesh.Clear();
  EXPECT_EQ(mesh.InfluenceRowCount(), 0);
  EXPECT_EQ(mesh.InfluencesPerVertex(), 0);
  EXPECT_EQ(mesh.AddWeightedVertex(3, {1, 0, 0}, ZVector), 0);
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
    mesh->AddWeightedVertex(1, {0.5f, 0, 0}, YVector);
    mesh->AddWeightedVertex(2, {2, 0, 0}, YVector);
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
  mesh->Normals[0] = {0, 2, 0};  // posing normalizes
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
  two->AddWeightedVertex(halves, {2, 0, 0}, YVector);
  two->AddWeightedVertex(none, {3, 0, 0}, YVector);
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

  mesh->AddWeightedVertex(1, {9, 9, 9}, YVector);  // a vertex the copies lack
  EXPECT_THROW(Pose(skeleton, *mesh), Exception);
  mesh->PrepareBoneSpaceMeshes();
  Pose(skeleton, *mesh);

  mesh->AddWeightedVertex(7, {1, 1, 1}, YVector);  // bone 7 does not exist
  try {
    mesh->PrepareBoneSpaceMeshes();
    FAIL() << "prepared a vertex of a missing bone";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Bone 7"), std::string::npos) << e.what();
  }
  mesh->SetInfluence(3, 0, {2, 1.0f});
  mesh->PrepareBoneSpaceMeshes();
  mesh->SetInfluence(3, 0, {0, 1.0f});  // inside the table, but no bone has number 0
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
  loose.AddWeightedVertex(1, NullVector, YVector);
  EXPECT_THROW(loose.PrepareBoneSpaceMeshes(), Exception);  // no skeleton to ask
}

}  // namespace
}  // namespace quillo
