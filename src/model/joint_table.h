// A robot's joints (as a URDF describes them) over its skeleton: each joint
// moves one bone, its child link, relative to its parent by a position (an
// angle in radians, or a distance in model units for a sliding joint).
//
// A joint's bone at position q has the local transform Motion(q) * Origin
// (row vectors: a point of the child goes through the motion in the joint's
// frame, then the origin): Origin is where the child sits at q = 0; Motion
// turns about Axis by q (revolving, continuous), slides along it by q
// (sliding), or is the identity (fixed). A mimic joint takes
// Multiplier * q(master) + Offset whenever its master is set.
//
// Positions are clamped to the joint's limits where it has them; Set says
// when it clamped. Nothing here allocates per call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/vector_types.h"

namespace quillo {

class TSkeletonFrame;

enum class TJointKind : std::uint8_t { Revolute, Continuous, Prismatic, Fixed };

struct TJoint {
  std::string Name;
  TJointKind Kind = TJointKind::Fixed;
  std::int32_t Bone = -1;     // the bone it moves (its child link)
  TMatrix Origin{};           // rigid: the child's frame in the parent's at q = 0
  TAffineVector Axis{1, 0, 0};  // unit length, in the joint's (the child's) frame
  bool HasLimits = false;
  float Lower = 0, Upper = 0;  // radians or model units; Lower <= Upper
  std::int32_t Mimic = -1;     // the index of the joint it follows, or -1
  float Multiplier = 1, Offset = 0;

  bool Movable() const { return Kind != TJointKind::Fixed; }
};

class TJointTable {
 public:
  // In the order the file lists them.
  const std::vector<TJoint>& Joints() const { return FJoints; }
  std::int32_t Count() const { return static_cast<std::int32_t>(FJoints.size()); }
  const TJoint& Items(std::int32_t i) const { return FJoints[static_cast<std::size_t>(i)]; }
  // The index of the joint named `name` (exactly), or -1.
  std::int32_t Find(const std::string& name) const;
  // Appends a joint; its Mimic (an index) must name one already added or a
  // later one before the table is used. Returns its index.
  std::int32_t Add(TJoint joint);
  void Clear() { FJoints.clear(); }

  // The frame entry (translation, Euler angles as EulerLocalMatrix takes
  // them) of joint i's bone at position q (not clamped).
  void EntryAt(std::int32_t i, float q, TAffineVector& translation, TAffineVector& angles) const;
  // Sets joint i to position q in `frame` (clamped to its limits), and every
  // joint that mimics it (transitively, each clamped to its own limits).
  // Returns true when q itself was beyond joint i's limits (by more than
  // its rounding: 1e-5 of the limit, or of 1 where that is more). Entries beyond
  // the frame's lists are left alone.
  bool Set(TSkeletonFrame& frame, std::int32_t i, float q) const;

 private:
  void SetOne(TSkeletonFrame& frame, std::int32_t i, float q, int depth) const;
  std::vector<TJoint> FJoints;
};

}  // namespace quillo
