#include "doll/motor_link.h"

#include "base/exceptions.h"
#include "doll/doll_skeleton.h"
#include "model/base_mesh.h"

namespace quillo {

namespace {

using Ext = long double;
constexpr Ext kHalfPi = 1.57079632679489661923132169163975144L;

}  // namespace

const std::array<int, MotorCount> MotorSlotMap = {4, 3, 2,  9,  8,  7,  6,  5,  12, 11, 10,
                                                  0, 1, 15, 14, 13, 16, 17, 18, 19, 20, 21};

const std::array<TJointSlot, MotorCount> JointSlotTable = {{
    {jaSetJointAngle, DollBoneNumber("neck_up_head"), 0, jvAngle},
    {jaSetJointAngle, DollBoneNumber("neck_up_head"), 1, jvAngle},
    {jaSetJointAngle, DollBoneNumber("rt_fr_root"), 0, jvDoubleAngle},
    {jaSetJointAngle, DollBoneNumber("rt_fr_up_leg"), 2, jvAnglePlusHalfPi},
    {jaSetJointAngle, DollBoneNumber("rt_fr_down_leg"), 1, jvNegatedAngle},
    {jaSetJointAngle, DollBoneNumber("rt_bk_root"), 0, jvAngle},
    {jaSetJointAngle, DollBoneNumber("rt_bk_up_leg"), 2, jvAngle},
    {jaSetJointAngle, DollBoneNumber("rt_bk_down_leg"), 1, jvAngle},
    {jaNone, -1, 0, jvAngle},
    {jaSetJointAngle, DollBoneNumber("up_body_root"), 0, jvAngle},
    {jaSetJointAngle, DollBoneNumber("lf_fr_root"), 0, jvDoubleAngle},
    {jaSetJointAngle, DollBoneNumber("lf_fr_up_leg"), 2, jvMinusHalfPiMinus},
    {jaSetJointAngle, DollBoneNumber("lf_fr_down_leg"), 1, jvAngle},
    {jaSetJointAngle, DollBoneNumber("lf_bk_root"), 0, jvAngle},
    {jaSetJointAngle, DollBoneNumber("lf_bk_up_leg"), 2, jvAngle},
    {jaSetJointAngle, DollBoneNumber("lf_bk_down_leg"), 1, jvNegatedAngle},
    {jaSetModelPosition, -1, 0, jvPosition},
    {jaSetModelPosition, -1, 1, jvPosition},
    {jaSetModelPosition, -1, 2, jvPosition},
    {jaSetJointAngle, DollBoneNumber("root"), 0, jvDoubleAngle},
    {jaSetJointAngle, DollBoneNumber("root"), 1, jvDoubleAngle},
    {jaSetJointAngle, DollBoneNumber("root"), 2, jvDoubleAngle},
}};

float MotorAngle(std::int32_t position) {
  // p - 127 is exact in 64 bits for every 32-bit p.
  const Ext offset = static_cast<Ext>(static_cast<std::int64_t>(position) - 127);
  return static_cast<float>(offset / 128 * kHalfPi);
}

float JointSlotValue(TJointValue value, std::int32_t position) {
  const Ext f = MotorAngle(position);  // later steps start from the rounded angle
  switch (value) {
    case jvAngle: return static_cast<float>(f);
    case jvDoubleAngle: return static_cast<float>(2 * f);
    case jvAnglePlusHalfPi: return static_cast<float>(f + kHalfPi);
    case jvNegatedAngle: return static_cast<float>(-f);
    case jvMinusHalfPiMinus: return static_cast<float>(-kHalfPi - f);
    case jvPosition: return static_cast<float>(2 * (static_cast<std::int64_t>(position) - 127));
  }
  return 0.0f;
}

void SetModelPosition(TGLBaseMesh& model, int axis, std::int32_t position) {
  model.Position.SetCoordinate(axis, JointSlotValue(jvPosition, position));
}

std::vector<std::uint32_t> MotorsWithoutJoint(const TSkeleton& skeleton) {
  const TSkeletonFrame* frame = skeleton.HasActiveFrame()          ? &skeleton.ExistingActiveFrame()
                                : skeleton.FrameList.Count() > 0 ? skeleton.FrameList.Items(0)
                                                                 : nullptr;
  std::vector<std::uint32_t> missing;
  for (std::uint32_t motor = 0; motor < static_cast<std::uint32_t>(MotorCount); ++motor) {
    const TJointSlot& slot = JointSlotTable[static_cast<std::size_t>(MotorSlotMap[motor])];
    if (slot.Action != jaSetJointAngle) continue;
    const bool joint = frame != nullptr && slot.BoneNumber < frame->EulerAngles.Count() &&
                       skeleton.RootBoneList.SearchBoneByNumber(slot.BoneNumber) != nullptr;
    if (!joint) missing.push_back(motor);
  }
  return missing;
}

namespace {

// Applies one message without posing; true when it turned a joint.
bool WriteMotorMessage(TGLBaseMesh& model, const TMotorMessage& message) {
  if (message.Motor >= static_cast<std::uint32_t>(MotorCount)) return false;
  const TJointSlot& slot = JointSlotTable[static_cast<std::size_t>(MotorSlotMap[message.Motor])];
  switch (slot.Action) {
    case jaNone: return false;
    case jaSetModelPosition: SetModelPosition(model, slot.Component, message.Position); return false;
    case jaSetJointAngle:
      model.Skeleton.SetJointRotation(slot.BoneNumber, slot.Component, JointSlotValue(slot.Value, message.Position));
      return true;
  }
  return false;
}

}  // namespace

void WMMotorBatch(TGLBaseMesh& model, std::span<const TMotorMessage> messages,
                  const std::function<void(const std::exception&)>& report) {
  bool pose = false;
  for (const TMotorMessage& message : messages) {
    try {
      pose = WriteMotorMessage(model, message) || pose;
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

void WMMotor(TGLBaseMesh& model, const TMotorMessage& message) {
  WMMotorBatch(model, std::span(&message, 1), [](const std::exception&) { throw; });
}

}  // namespace quillo
