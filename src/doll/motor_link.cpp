#include "doll/motor_link.h"

#include "base/exceptions.h"
#include "model/base_mesh.h"

namespace quillo {

namespace {

using Ext = long double;
constexpr Ext kHalfPi = 1.57079632679489661923132169163975144L;

}  // namespace

float MotorAngle(std::int32_t position) {
  // p - 127 is exact in 64 bits for every 32-bit p.
  const Ext offset = static_cast<Ext>(static_cast<std::int64_t>(position) - 127);
  return static_cast<float>(offset / 128 * kHalfPi);
}

void SetModelPosition(TGLBaseMesh& model, int axis, float value) { model.Position.SetCoordinate(axis, value); }

std::vector<std::uint32_t> MotorsWithoutJoint(const TSkeleton& skeleton, const TMotorMap& map) {
  const TSkeletonFrame* frame = skeleton.HasActiveFrame()        ? &skeleton.ExistingActiveFrame()
                                : skeleton.FrameList.Count() > 0 ? skeleton.FrameList.Items(0)
                                                                 : nullptr;
  std::vector<std::uint32_t> missing;
  for (const TMotorMapEntry& entry : map.Entries()) {
    if (entry.Target != TMotorTarget::Joint) continue;
    const bool joint = frame != nullptr && entry.BoneNumber >= 0 && entry.BoneNumber < frame->EulerAngles.Count() &&
                       skeleton.RootBoneList.SearchBoneByNumber(entry.BoneNumber) != nullptr;
    if (!joint) missing.push_back(entry.Motor);
  }
  return missing;
}

namespace {

// Applies one message without posing; true when it turned a joint.
bool WriteMotorMessage(TGLBaseMesh& model, const TMotorMap& map, const TMotorMessage& message) {
  const TMotorMapEntry* entry = map.Find(message.Motor);
  if (entry == nullptr) return false;
  if (entry->Target == TMotorTarget::Position) {
    SetModelPosition(model, entry->Component, entry->Value(message.Position));
    return false;
  }
  model.Skeleton.SetJointRotation(entry->BoneNumber, entry->Component, entry->Value(message.Position));
  return true;
}

}  // namespace

void WMMotorBatch(TGLBaseMesh& model, const TMotorMap& map, std::span<const TMotorMessage> messages,
                  const std::function<void(const std::exception&)>& report) {
  bool pose = false;
  for (const TMotorMessage& message : messages) {
    try {
      pose = WriteMotorMessage(model, map, message) || pose;
    } catch (const std::exception& e) {
      report(e);
    }
  }
  if (!pose) return;
  try {
    model.Skeleton.ApplyPose(true);
  } catch (const std::exception& e) {
    report(e);
  }
}

void WMMotorBatch(TGLBaseMesh& model, std::span<const TMotorMessage> messages,
                  const std::function<void(const std::exception&)>& report) {
  WMMotorBatch(model, DollMotorMap(), messages, report);
}

void WMMotor(TGLBaseMesh& model, const TMotorMessage& message, const TMotorMap& map) {
  WMMotorBatch(model, map, std::span(&message, 1), [](const std::exception&) { throw; });
}

}  // namespace quillo
