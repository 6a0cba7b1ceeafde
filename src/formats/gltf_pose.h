// A pose as our glTF writer lays a skeleton out: the bones in bone-number
// order (bone k of that order is node k + 1, below the root node that turns
// +Z up into +Y up), each node's local transform a translation and a
// rotation. What a viewer of the written file needs to show another pose of
// the same skeleton.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vector_types.h"

namespace quillo {

class TSkeleton;
class TSkeletonFrame;

struct TGltfNodePose {
  float Translation[3];
  float Rotation[4];  // a unit quaternion (x, y, z, w)
};

// The skeleton's bone numbers in the writer's order (ascending).
std::vector<std::int32_t> GltfBoneOrder(const TSkeleton& skeleton);
// Bone `bone`'s local matrix in `frame` (identity when the frame has no
// entry for it), as the writer writes it.
TMatrix GltfBoneLocal(const TSkeletonFrame& frame, std::int32_t bone);
// The same as a node's translation and rotation.
TGltfNodePose GltfNodePose(const TSkeletonFrame& frame, std::int32_t bone);

}  // namespace quillo
