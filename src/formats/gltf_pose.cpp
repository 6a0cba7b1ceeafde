/*
 * Turns a skeleton frame into node transforms. Each bone's frame entry becomes a local matrix in
 * row-vector layout, so the translation is read from the bottom row and the quaternion from the
 * rotation part.
 */
#include "formats/gltf_pose.h"

#include <algorithm>

#include "base/vector_geometry.h"
#include "formats/gltf_transforms.h"
#include "model/bone_walk.h"
#include "model/skeleton.h"

namespace quillo {

std::vector<std::int32_t> GltfBoneOrder(const TSkeleton& skeleton) {
  std::vector<std::int32_t> bones;
  for (const TBoneVisit& visit : TBoneWalk(skeleton.RootBoneList)) bones.push_back(visit.Bone->BoneNumber);
  std::sort(bones.begin(), bones.end());
  return bones;
}

TMatrix GltfBoneLocal(const TSkeletonFrame& frame, std::int32_t bone) {
  // Both lists are tested because either could be the shorter one.
  const bool known = bone >= 0 && bone < frame.Translations.Count() && bone < frame.EulerAngles.Count();
  return known ? gltf::FromFrameEntry(frame.Translations[bone], frame.EulerAngles[bone]) : IdentityMatrix;
}

TGltfNodePose GltfNodePose(const TSkeletonFrame& frame, std::int32_t bone) {
  const TMatrix local = GltfBoneLocal(frame, bone);
  const TQuaternion q = QuatFromRotationMatrix(local);
  return {{local.m[3][0], local.m[3][1], local.m[3][2]}, {q.x, q.y, q.z, q.w}};
}

}  // namespace quillo
