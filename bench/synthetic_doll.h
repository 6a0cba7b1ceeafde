// A deterministic skinned mesh the size of the doll, on the doll's skeleton.
#pragma once

#include <vector>

#include "base/vector_types.h"
#include "model/base_mesh.h"
#include "model/skeleton_mesh_object.h"

namespace quillo::bench {

inline constexpr int kDollVertices = 9186;
inline constexpr int kDollCorners = 18246;

// One triangle corner: a vertex's bone, position and normal.
struct TCorner {
  std::int32_t Bone;
  TAffineVector Position, Normal;
};

// 18,246 corners of 9,186 distinct vertices: every vertex once, then repeats
// of earlier ones, shuffled with a fixed seed.
std::vector<TCorner> DollCorners();

// The doll's skeleton and one skinned mesh object built from DollCorners,
// prepared at the reference pose.
class TSyntheticDoll : public TGLFreeForm {
 public:
  TSyntheticDoll();
  TSkeletonMeshObject* Mesh;
};

}  // namespace quillo::bench
