#include "web/pose_source.h"

#include <nlohmann/json.hpp>

#include "base/vector_geometry.h"
#include "doll/motor_map.h"
#include "formats/gltf_transforms.h"
#include "model/base_mesh.h"

namespace quillo {

TPoseSource::TPoseSource(const TGLBaseMesh& model, const TMotorMap& map) : FBones(GltfBoneOrder(model.Skeleton)) {
  for (const TMotorMapEntry& entry : map.Entries()) FMapMotors.insert(entry.Motor);
}

void TPoseSource::Moved(std::span<const TMotorMessage> messages) {
  for (const TMotorMessage& message : messages) {
    if (FMapMotors.contains(message.Motor))
      FMotors[message.Motor] = message.Position;
    else
      ++FDropped;
  }
}

std::shared_ptr<const TPoseFrame> TPoseSource::Frame(const TGLBaseMesh& model,
                                                     std::optional<TWebClock::time_point> arrival) {
  auto frame = std::make_shared<TPoseFrame>();
  frame->Seq = ++FSeq;
  frame->Arrival = arrival;
  const TSkeleton& skeleton = model.Skeleton;
  const TSkeletonFrame* active = skeleton.ShownFrame();
  frame->Bones.reserve(FBones.size());
  for (const std::int32_t bone : FBones)
    frame->Bones.push_back(active != nullptr ? GltfNodePose(*active, bone) : TGltfNodePose{{0, 0, 0}, {0, 0, 0, 1}});
  // Our model space (+Z up) turned +Y up, as the written file's root node does.
  const TAffineVector p = TransformPoint3(model.Position.AsAffineVector(), gltf::kZUpToYUp);
  frame->Position = {p.x, p.y, p.z};
  frame->Motors = FMotors;
  return frame;
}

std::string TPoseSource::Figure(const TGLBaseMesh& model, const TMotorMap& map) const {
  nlohmann::ordered_json figure;
  figure["bones"] = nlohmann::json::array();
  for (const std::int32_t bone : FBones) {
    const TSkeletonBone* b = model.Skeleton.RootBoneList.SearchBoneByNumber(bone);
    figure["bones"].push_back(b != nullptr && !b->BoneName.empty() ? b->BoneName : "bone " + std::to_string(bone));
  }
  figure["motors"] = nlohmann::json::array();
  for (const TMotorMapEntry& entry : map.Entries())
    figure["motors"].push_back({{"motor", entry.Motor}, {"label", entry.Label}});
  return figure.dump();
}

}  // namespace quillo
