// The doll's 27-bone skeleton and reference pose, built in code.
#pragma once

#include <array>
#include <cstdint>

#include "base/vector_types.h"

namespace quillo {

class TSkeleton;

struct TDollBone {
  std::int32_t Number;
  const char* Name;
  std::int32_t Parent;  // -1 for a root bone
  TAffineVector Translation;
  TAffineVector Rotation;  // radians about x, y, z
};

inline constexpr int DollBoneCount = 27;
extern const std::array<TDollBone, DollBoneCount> DollBones;

// Fills an empty skeleton with the doll's bones and one frame, "kelmar.smd
// time 0", holding the reference pose padded to CountTreeNodes entries.
void BuildDollSkeleton(TSkeleton& skeleton);

}  // namespace quillo
