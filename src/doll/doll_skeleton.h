// The doll's 27-bone skeleton and reference pose, as data: the one table
// that the motor link, the asset generator, the tools and the tests share.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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
// Bone i has number i.
inline constexpr std::array<TDollBone, DollBoneCount> DollBones = {{
    {0, "human02", -1, {0.0f, 0.0f, 0.0f}, {1.570796f, 0.0f, 0.0f}},
    {1, "root", -1, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {2, "down_body", 1, {0.0f, 0.0f, 0.0f}, {1.570796f, 1.570796f, 0.0f}},
    {3, "lf_bk_root", 2, {158.0f, -0.0f, -0.0f}, {0.0f, 0.0f, 1.570796f}},
    {4, "lf_bk_root_hp", 3, {50.0f, 0.000002f, 0.0f}, {0.0f, -0.0f, -1.570797f}},
    {5, "lf_bk_up_leg", 4, {46.000004f, 0.000002f, -0.0f}, {0.0f, 0.0f, 0.0f}},
    {6, "lf_bk_down_leg", 5, {146.005524f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {7, "lf_bk_leg_tt", 6, {145.0f, -0.000001f, -0.0f}, {-1.570795f, 0.0f, 1.570796f}},
    {8, "rt_bk_root", 2, {158.0f, -0.0f, -0.0f}, {0.0f, -0.000001f, -1.570796f}},
    {9, "rt_bk_root_hp", 8, {50.0f, 0.000003f, 0.0f}, {0.000001f, 0.0f, 1.570796f}},
    {10, "rt_bk_up_leg", 9, {46.000004f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {11, "rt_bk_down_leg", 10, {146.0f, -0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {12, "rt_bk_leg_tt", 11, {145.0f, -0.000002f, 0.0f}, {-1.570798f, -0.0f, 1.570796f}},
    {13, "up_body_root", 1, {0.0f, 0.0f, 0.0f}, {-0.000003f, 0.0f, 0.0f}},
    {14, "up_body", 13, {0.0f, 0.0f, 0.0f}, {1.551906f, -1.570796f, 0.0f}},
    {15, "lf_fr_root", 14, {155.0f, -0.0f, -0.0f}, {0.0f, -0.0f, -1.570796f}},
    {16, "lf_fr_up_leg", 15, {136.0f, -0.000004f, 0.0f}, {0.0f, 0.0f, -0.0f}},
    {17, "lf_fr_down_leg", 16, {136.0f, -0.000007f, -0.0f}, {0.0f, 0.0f, 0.0f}},
    {18, "lf_fr_leg_tt", 17, {115.000023f, -0.000014f, -0.0f}, {-1.570796f, -0.0f, 0.0f}},
    {19, "rt_fr_root", 14, {155.0f, -0.0f, -0.0f}, {-0.0f, 0.0f, 1.570797f}},
    {20, "rt_fr_up_leg", 19, {136.000015f, -0.000009f, 0.0f}, {-0.000002f, -0.0f, -0.0f}},
    {21, "rt_fr_down_leg", 20, {136.0f, 0.000003f, -0.0f}, {0.000001f, 0.0f, 0.0f}},
    {22, "rt_fr_leg_tt", 21, {115.000008f, 0.000004f, -0.0f}, {-1.570795f, 0.0f, 3.141593f}},
    {23, "neck_root", 14, {155.0f, -0.0f, -0.0f}, {-0.0f, 0.0f, 0.0f}},
    {24, "neck_down", 23, {19.0f, 0.0f, 0.0f}, {-0.0f, -0.0f, 0.0f}},
    {25, "neck_up_head", 24, {27.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {26, "neck_tt", 25, {100.0f, -0.0f, 0.0f}, {-1.570796f, 0.0f, -1.570797f}},
}};

consteval bool NumberedInOrder() {
  for (int i = 0; i < DollBoneCount; ++i)
    if (DollBones[static_cast<std::size_t>(i)].Number != i) return false;
  return true;
}
static_assert(NumberedInOrder(), "the doll's bone i must have number i");

// The number of the doll's bone with this name; a name the doll lacks is a
// compile-time error where the result is needed as a constant.
consteval std::int32_t DollBoneNumber(std::string_view name) {
  for (const TDollBone& bone : DollBones)
    if (name == bone.Name) return bone.Number;
  throw "no doll bone has this name";
}

// Whether `skeleton` is the doll's: its 27 bones, each with the doll's number
// and name (as the doll's own files and the figures made from them have
// them). Only such a skeleton is posed by the doll's motor map by default.
bool IsDollSkeleton(const TSkeleton& skeleton);

// Fills an empty skeleton with the doll's bones and one frame, "kelmar.smd
// time 0", holding the reference pose padded to CountTreeNodes entries.
void BuildDollSkeleton(TSkeleton& skeleton);

}  // namespace quillo
