#include "doll/motor_link.h"

#include <cstdio>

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
  const TSkeletonFrame* frame = skeleton.ShownFrame();
  std::vector<std::uint32_t> missing;
  for (const TMotorMapEntry& entry : map.Entries()) {
    if (entry.Target != TMotorTarget::Joint) continue;
    const bool joint = frame != nullptr && entry.BoneNumber >= 0 && entry.BoneNumber < frame->EulerAngles.Count() &&
                       skeleton.RootBoneList.SearchBoneByNumber(entry.BoneNumber) != nullptr;
    if (!joint) missing.push_back(entry.Motor);
  }
  return missing;
}

std::string MotorsWithoutJointNote(const TSkeleton& skeleton, const TMotorMap& map) {
  const std::vector<std::uint32_t> missing = MotorsWithoutJoint(skeleton, map);
  if (missing.empty()) return "";
  std::string motors;
  for (const std::uint32_t motor : missing) motors += (motors.empty() ? "" : ", ") + std::to_string(motor);
  return "the model has no joint for motor" + std::string(missing.size() == 1 ? " " : "s ") + motors +
         ": their messages will be reported as errors";
}

namespace {

std::string Decimal(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", static_cast<double>(value));
  return text;
}

// Applies one message without posing; true when it turned a joint.
bool WriteMotorMessage(TGLBaseMesh& model, const TMotorMap& map, const TMotorMessage& message,
                       TJointLimitNotes* notes) {
  const TMotorMapEntry* entry = map.Find(message.Motor);
  if (entry == nullptr) return false;
  if (entry->Target == TMotorTarget::Position) {
    // The figure's own units are as large in the scene as the figure is drawn.
    const float value = entry->Value(message.Position);
    SetModelPosition(model, entry->Component,
                     map.PositionsInScene ? value : value * model.Scale.AsAffineVector()[entry->Component]);
    return false;
  }
  if (entry->Target == TMotorTarget::RobotJoint) {
    const TJointTable& joints = model.Skeleton.Joints;
    if (entry->JointIndex < 0 || entry->JointIndex >= joints.Count())
      throw Exception("motor " + std::to_string(message.Motor) + ": joint \"" + entry->JointName +
                      "\" is not in the model");
    const float q = entry->Value(message.Position);
    if (joints.Set(model.Skeleton.ActiveFrame(), entry->JointIndex, q) && notes != nullptr) {
      const TJoint& joint = joints.Items(entry->JointIndex);
      notes->Note(entry->JointIndex, "joint \"" + joint.Name + "\": motor " + std::to_string(message.Motor) +
                                         " position " + std::to_string(message.Position) + " asks " + Decimal(q) +
                                         ", beyond its limits " + Decimal(joint.Lower) + " to " + Decimal(joint.Upper) +
                                         ": held at the limit (a servo cannot go there)");
    }
    return true;
  }
  model.Skeleton.SetJointRotation(entry->BoneNumber, entry->Component, entry->Value(message.Position));
  return true;
}

// The skeleton posed once after a batch's edits; its error to `report`.
void PoseOnce(TGLBaseMesh& model, const std::function<void(const std::exception&)>& report) {
  try {
    model.Skeleton.ApplyPose(true);
  } catch (const std::exception& e) {
    report(e);
  }
}

}  // namespace

bool TJointLimitNotes::Note(std::int32_t index, std::string line) {
  if (index < 0) return false;
  if (FSaid.size() <= static_cast<std::size_t>(index)) FSaid.resize(static_cast<std::size_t>(index) + 1, false);
  if (FSaid[static_cast<std::size_t>(index)]) return false;
  FSaid[static_cast<std::size_t>(index)] = true;
  FLines.push_back(std::move(line));
  return true;
}

std::vector<std::string> TJointLimitNotes::Take() {
  std::vector<std::string> lines;
  lines.swap(FLines);
  return lines;
}

void TJointLimitNotes::Clear() {
  FSaid.clear();
  FLines.clear();
}

void WMMotorBatch(TGLBaseMesh& model, const TMotorMap& map, std::span<const TMotorMessage> messages,
                  const std::function<void(const std::exception&)>& report, TJointLimitNotes* notes) {
  bool pose = false;
  for (const TMotorMessage& message : messages) {
    try {
      pose = WriteMotorMessage(model, map, message, notes) || pose;
    } catch (const std::exception& e) {
      report(e);
    }
  }
  if (pose) PoseOnce(model, report);
}

void WMJointBatch(TGLBaseMesh& model, std::span<const TJointValue> values,
                  const std::function<void(const std::exception&)>& report, TJointLimitNotes* notes) {
  const TJointTable& joints = model.Skeleton.Joints;
  bool pose = false;
  for (const TJointValue& value : values) {
    try {
      const std::int32_t index = joints.Find(value.Name);
      if (index < 0) {
        // The first joints' names, and how many more: one line on any screen.
        constexpr std::int32_t kNamed = 6;
        std::string names;
        for (std::int32_t j = 0; j < joints.Count() && j < kNamed; ++j)
          names += (j == 0 ? "" : ", ") + joints.Items(j).Name;
        if (joints.Count() > kNamed) names += " and " + std::to_string(joints.Count() - kNamed) + " more";
        throw Exception("joint \"" + value.Name + "\" is not in the model" +
                        (names.empty() ? " (it has no joints)" : " (it has " + names + ")"));
      }
      if (joints.Set(model.Skeleton.ActiveFrame(), index, value.Value) && notes != nullptr) {
        const TJoint& joint = joints.Items(index);
        notes->Note(index, "joint \"" + joint.Name + "\": " + Decimal(value.Value) + " asked, beyond its limits " +
                               Decimal(joint.Lower) + " to " + Decimal(joint.Upper) + ": held at the limit");
      }
      pose = true;
    } catch (const std::exception& e) {
      report(e);
    }
  }
  if (pose) PoseOnce(model, report);
}

void WMMotorBatch(TGLBaseMesh& model, std::span<const TMotorMessage> messages,
                  const std::function<void(const std::exception&)>& report) {
  WMMotorBatch(model, DollMotorMap(), messages, report);
}

void WMMotor(TGLBaseMesh& model, const TMotorMessage& message, const TMotorMap& map, TJointLimitNotes* notes) {
  WMMotorBatch(model, map, std::span(&message, 1), [](const std::exception&) { throw; }, notes);
}

}  // namespace quillo
