#include "synthetic_doll.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "doll/doll_skeleton.h"
#include "model/skinned_mesh_builder.h"

namespace quillo::bench {

namespace {
// The bones the doll's vertices hang on.
constexpr std::int32_t kSkinBones[] = {2, 5, 6, 10, 11, 14, 15, 16, 17, 19, 20, 21, 25};
}  // namespace

std::vector<TCorner> DollCorners() {
  std::vector<TCorner> distinct;
  distinct.reserve(kDollVertices);
  for (int i = 0; i < kDollVertices; ++i) {
    const float a = 0.01f * static_cast<float>(i);
    const TAffineVector normal{std::cos(a), std::sin(a), 0.25f};
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    distinct.push_back({kSkinBones[i % 13],
                        {40.0f * std::cos(a), 40.0f * std::sin(a), 0.05f * static_cast<float>(i) - 200.0f},
                        {normal.x / length, normal.y / length, normal.z / length}});
  }
  std::mt19937 random(20261216);
  std::vector<TCorner> corners = distinct;
  std::uniform_int_distribution<int> pick(0, kDollVertices - 1);
  while (static_cast<int>(corners.size()) < kDollCorners)
    corners.push_back(distinct[static_cast<std::size_t>(pick(random))]);
  std::shuffle(corners.begin(), corners.end(), random);
  return corners;
}

TSyntheticDoll::TSyntheticDoll() : Mesh(new TSkeletonMeshObject(&MeshObjects)) {
  BuildDollSkeleton(Skeleton);
  TSkinnedMeshBuilder builder(*Mesh);
  for (const TCorner& c : DollCorners()) builder.AddWeightedVertex(c.Bone, c.Position, c.Normal);
  Skeleton.RootBoneList.UpdateAbsoluteMatrices();
  Mesh->PrepareBoneSpaceMeshes();
}

}  // namespace quillo::bench
