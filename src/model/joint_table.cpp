/*
 * Turns joint positions into the bone entries of a skeleton frame. Set compares the position with
 * the joint's limits, then SetOne clamps it, writes the entry through EntryAt and calls itself for
 * the joints that mimic this one. Only the caller's frame changes, not the table.
 */
#include "model/joint_table.h"

#include <algorithm>
#include <cmath>

#include "base/vector_geometry.h"
#include "model/skeleton_frame.h"

namespace quillo {

namespace {

// Mimic chains deeper than this are cycles (refused by the reader, cut here).
constexpr int kMaxMimicDepth = 64;

TMatrix Motion(const TJoint& joint, float q) {
  switch (joint.Kind) {
    case TJointKind::Revolute:
    case TJointKind::Continuous: {
      // A quaternion takes half the angle: q = pi/2 about x gives about (0.707, 0, 0, 0.707). It
      // has unit length only if Axis has.
      const float s = std::sin(q / 2);
      const TQuaternion turn{joint.Axis.x * s, joint.Axis.y * s, joint.Axis.z * s, std::cos(q / 2)};
      return ComposeMatrix(NullVector, turn, {1, 1, 1});
    }
    case TJointKind::Prismatic:
      return ComposeMatrix({joint.Axis.x * q, joint.Axis.y * q, joint.Axis.z * q}, {0, 0, 0, 1}, {1, 1, 1});
    case TJointKind::Fixed: break;
  }
  return IdentityMatrix;
}

}  // namespace

std::int32_t TJointTable::Find(const std::string& name) const {
  for (std::size_t i = 0; i < FJoints.size(); ++i)
    if (FJoints[i].Name == name) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t TJointTable::Add(TJoint joint) {
  FJoints.push_back(std::move(joint));
  return Count() - 1;
}

void TJointTable::EntryAt(std::int32_t i, float q, TAffineVector& translation, TAffineVector& angles) const {
  const TJoint& joint = Items(i);
  const TMatrix local = MatrixProduct(Motion(joint, q), joint.Origin);
  TMatrixParts parts;
  // A matrix that cannot be split gives zero angles; the translation is read from the matrix
  // itself and does not depend on the split.
  angles = SplitMatrix(local, parts) ? parts.Rotation : NullVector;
  translation = {local.m[3][0], local.m[3][1], local.m[3][2]};
}

void TJointTable::SetOne(TSkeletonFrame& frame, std::int32_t i, float q, int depth) const {
  const TJoint& joint = Items(i);
  // Clamped before the followers are worked out: with Upper = 1, q = 3 becomes 1, and a follower
  // with Multiplier 2 and Offset 0.5 gets 2.5.
  if (joint.HasLimits) q = std::clamp(q, joint.Lower, joint.Upper);
  if (joint.Bone >= 0 && joint.Bone < frame.Translations.Count() && joint.Bone < frame.EulerAngles.Count())
    EntryAt(i, q, frame.Translations[joint.Bone], frame.EulerAngles[joint.Bone]);
  if (depth >= kMaxMimicDepth) return;
  for (std::int32_t k = 0; k < Count(); ++k)
    if (FJoints[static_cast<std::size_t>(k)].Mimic == i) {
      const TJoint& follower = Items(k);
      SetOne(frame, k, follower.Multiplier * q + follower.Offset, depth + 1);
    }
}

bool TJointTable::Set(TSkeletonFrame& frame, std::int32_t i, float q) const {
  const TJoint& joint = Items(i);
  // A hair beyond (a position's rounding) is no news.
  const auto slack = [](float limit) { return 1e-5f * (1 + std::fabs(limit)); };
  // Tests the q asked for, not the clamped one; a follower held at its own limit is not reported.
  const bool beyond =
      joint.HasLimits && (q < joint.Lower - slack(joint.Lower) || q > joint.Upper + slack(joint.Upper));
  SetOne(frame, i, q, 0);
  return beyond;
}

}  // namespace quillo
