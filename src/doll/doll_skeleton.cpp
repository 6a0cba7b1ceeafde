#include "doll/doll_skeleton.h"

#include "base/exceptions.h"
#include "model/skeleton.h"

namespace quillo {

void BuildDollSkeleton(TSkeleton& skeleton) {
  for (const TDollBone& entry : DollBones) {
    TSkeletonBoneList* parent = &skeleton.RootBoneList;
    if (entry.Parent != -1) {
      parent = skeleton.RootBoneList.SearchBoneByNumber(entry.Parent);
      if (parent == nullptr) throw Exception(Format("parent bone %d not found", entry.Parent));
    }
    auto* bone = new TSkeletonBone(parent);  // owned by its parent list
    bone->BoneNumber = entry.Number;
    bone->BoneName = entry.Name;
  }
  auto* frame = new TSkeletonFrame(&skeleton.FrameList);  // owned by the frame list
  frame->FrameName = "kelmar.smd time 0";
  for (const TDollBone& entry : DollBones) {
    frame->Translations.Add(entry.Translation);
    frame->EulerAngles.Add(entry.Rotation);
  }
  while (frame->Translations.Count() < skeleton.RootBoneList.CountTreeNodes()) {
    frame->Translations.Add(NullVector);
    frame->EulerAngles.Add(NullVector);
  }
}

}  // namespace quillo
