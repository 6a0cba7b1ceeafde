/*
 * Turns a constant bone table into a skeleton tree and a single reference-pose frame.
 * BuildDollSkeleton walks the table twice: first to hang each bone under its parent, then to copy
 * the rows' translations and rotations into the frame in the same order. Absolute matrices are not
 * computed here; BuildDollTriangles calls UpdateAbsoluteMatrices afterwards, before it reads joint
 * positions.
 */
#include "doll_skeleton.h"

#include "base/exceptions.h"
#include "model/skeleton.h"

namespace quillo {

// A parent's row must come before its children's: bone 8 hangs from bone 2, six rows earlier. Each
// Number equals its row index, so pose entry i belongs to bone i. BuildDollTriangles hard-codes
// these numbers and some lengths, such as the 136 between bones 16 and 17, so change both
// together.
const std::array<TDollBone, DollBoneCount> DollBones = {{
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

void BuildDollSkeleton(TSkeleton& skeleton) {
  for (const TDollBone& entry : DollBones) {
    TSkeletonBoneList* parent = &skeleton.RootBoneList;
    if (entry.Parent != -1) {
      parent = skeleton.RootBoneList.SearchBoneByNumber(entry.Parent);
      // Reached only if a row names a parent that no earlier row has created; bones already added
      // stay in the skeleton.
      if (parent == nullptr) throw Exception(Format("parent bone %d not found", entry.Parent));
    }
    auto* bone = new TSkeletonBone(parent);  // owned by its parent list
    // Set before the next row is handled, because children find their parent by this number.
    bone->BoneNumber = entry.Number;
    bone->BoneName = entry.Name;
  }
  auto* frame = new TSkeletonFrame(&skeleton.FrameList);  // owned by the frame list
  frame->FrameName = "kelmar.smd time 0";
  for (const TDollBone& entry : DollBones) {
    frame->Translations.Add(entry.Translation);
    frame->EulerAngles.Add(entry.Rotation);
  }
  // The table supplies 27 entries; a larger node count is filled with zero pairs, keeping both
  // lists equally long.
  while (frame->Translations.Count() < skeleton.RootBoneList.CountTreeNodes()) {
    frame->Translations.Add(NullVector);
    frame->EulerAngles.Add(NullVector);
  }
}

}  // namespace quillo
