#include "model/skinned_mesh_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include "base/vector_geometry.h"

namespace quillo {
namespace {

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

TEST(SkinnedMeshBuilder, IndexedLookupMatchesAPlainScan) {
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> small(0, 3);
  TSkeletonMeshObject mesh;
  TSkinnedMeshBuilder builder(mesh);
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
      actual = builder.AddWeightedVertex(bone, p, n);
    } else {
      std::vector<TBoneInfluence> influences(static_cast<std::size_t>(small(random)));
      for (auto& influence : influences) influence = {small(random), weights[small(random)]};
      expected = reference.Add(influences, p, n, false);
      actual = builder.AddWeightedVertex(influences, p, n);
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

TEST(SkinnedMeshBuilder, AddWeightedVertexEdgeCases) {
  TSkeletonMeshObject mesh;
  TSkinnedMeshBuilder builder(mesh);
  EXPECT_EQ(builder.AddWeightedVertex(3, {1, 0, 0}, ZVector), 0);
  EXPECT_EQ(mesh.InfluencesPerVertex(), 1);
  EXPECT_EQ(builder.AddWeightedVertex(3, {1, 0, 0}, ZVector), 0);
  EXPECT_EQ(builder.AddWeightedVertex(3, {1, -0.0f, 0}, ZVector), 1);  // -0.0 is another vertex
  EXPECT_EQ(builder.AddWeightedVertex(4, {1, 0, 0}, ZVector), 2);      // another bone too

  // Two influences widen the table; earlier rows get a zero second slot.
  const TBoneInfluence pair[] = {{1, 0.5f}, {2, 0.5f}};
  EXPECT_EQ(builder.AddWeightedVertex(pair, {7, 7, 7}, ZVector), 3);
  EXPECT_EQ(mesh.InfluencesPerVertex(), 2);
  EXPECT_EQ(mesh.Influence(0, 1).BoneNumber, 0);
  EXPECT_EQ(mesh.Influence(0, 1).Weight, 0.0f);
  EXPECT_EQ(mesh.Influence(3, 1).BoneNumber, 2);
  // On a two-slot table the one-bone form matches (b, 1.0) in slot 0 only.
  EXPECT_EQ(builder.AddWeightedVertex(3, {1, 0, 0}, ZVector), 0);
  const TBoneInfluence weaker[] = {{3, 0.5f}};
  EXPECT_EQ(builder.AddWeightedVertex(weaker, {1, 0, 0}, ZVector), 4);
  // Weights compare as numbers: -0.0 matches 0.0.
  const TBoneInfluence zeroWeight[] = {{1, 0.0f}, {2, 1.0f}};
  const TBoneInfluence negativeZeroWeight[] = {{1, -0.0f}, {2, 1.0f}};
  EXPECT_EQ(builder.AddWeightedVertex(zeroWeight, {8, 8, 8}, ZVector), 5);
  EXPECT_EQ(builder.AddWeightedVertex(negativeZeroWeight, {8, 8, 8}, ZVector), 5);

  mesh.Clear();
  EXPECT_EQ(mesh.InfluenceRowCount(), 0);
  EXPECT_EQ(mesh.InfluencesPerVertex(), 0);
  EXPECT_EQ(builder.AddWeightedVertex(3, {1, 0, 0}, ZVector), 0);
}

}  // namespace
}  // namespace quillo
