// Posing and building the doll-sized skinned mesh, with a bare transform loop
// as the yardstick for posing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model/skinned_mesh_builder.h"
#include "synthetic_doll.h"

namespace {

using namespace quillo;
using namespace quillo::bench;

void BM_ApplyPose(benchmark::State& state) {
  TSyntheticDoll doll;
  doll.Skeleton.ApplyPose(true);  // the active frame's matrices are cached from here on
  for (auto _ : state) {
    doll.Skeleton.ApplyPose(true);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * doll.Mesh->Vertices.Count());
}
BENCHMARK(BM_ApplyPose)->Unit(benchmark::kMicrosecond);

void BM_PoseMesh(benchmark::State& state) {
  TSyntheticDoll doll;
  doll.Skeleton.ApplyPose(true);
  TBonePalette palette;
  doll.Skeleton.CapturePalette(palette);
  for (auto _ : state) {
    doll.Mesh->PoseMesh(palette, true);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * doll.Mesh->Vertices.Count());
}
BENCHMARK(BM_PoseMesh)->Unit(benchmark::kMicrosecond);

// The yardstick: every point and normal transformed by one matrix each, the
// normals normalized; nothing else.
void BM_BareTransformLoop(benchmark::State& state) {
  TSyntheticDoll doll;
  doll.Skeleton.ApplyPose(true);
  const int count = doll.Mesh->Vertices.Count();
  std::vector<const TMatrix*> matrices;
  for (int i = 0; i < count; ++i)
    matrices.push_back(&doll.Skeleton.FindBone(doll.Mesh->Influence(i, 0).BoneNumber)->AbsoluteMatrix);
  const TAffineVector* points = doll.Mesh->BoneSpaceMesh(0).Vertices.List();
  const TAffineVector* normals = doll.Mesh->BoneSpaceMesh(0).Normals.List();
  std::vector<TAffineVector> outPoints(static_cast<std::size_t>(count)), outNormals(static_cast<std::size_t>(count));
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      const TMatrix& a = *matrices[static_cast<std::size_t>(i)];
      const TAffineVector& p = points[i];
      const TAffineVector& n = normals[i];
      outPoints[static_cast<std::size_t>(i)] = {p.x * a.m[0][0] + p.y * a.m[1][0] + p.z * a.m[2][0] + a.m[3][0],
                                                p.x * a.m[0][1] + p.y * a.m[1][1] + p.z * a.m[2][1] + a.m[3][1],
                                                p.x * a.m[0][2] + p.y * a.m[1][2] + p.z * a.m[2][2] + a.m[3][2]};
      const TAffineVector d{n.x * a.m[0][0] + n.y * a.m[1][0] + n.z * a.m[2][0],
                            n.x * a.m[0][1] + n.y * a.m[1][1] + n.z * a.m[2][1],
                            n.x * a.m[0][2] + n.y * a.m[1][2] + n.z * a.m[2][2]};
      const float inverse = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      outNormals[static_cast<std::size_t>(i)] = {d.x * inverse, d.y * inverse, d.z * inverse};
    }
    benchmark::DoNotOptimize(outPoints.data());
    benchmark::DoNotOptimize(outNormals.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BareTransformLoop)->Unit(benchmark::kMicrosecond);

void BM_PrepareBoneSpaceMeshes(benchmark::State& state) {
  TSyntheticDoll doll;
  for (auto _ : state) {
    doll.Mesh->PrepareBoneSpaceMeshes();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PrepareBoneSpaceMeshes)->Unit(benchmark::kMicrosecond);

void BM_AddWeightedVertex(benchmark::State& state) {
  const std::vector<TCorner> corners = DollCorners();
  for (auto _ : state) {
    TSkeletonMeshObject mesh;
    TSkinnedMeshBuilder builder(mesh);
    for (const TCorner& c : corners) benchmark::DoNotOptimize(builder.AddWeightedVertex(c.Bone, c.Position, c.Normal));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corners.size()));
}
BENCHMARK(BM_AddWeightedVertex)->Unit(benchmark::kMicrosecond);

}  // namespace
