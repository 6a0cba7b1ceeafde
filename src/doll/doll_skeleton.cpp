#include "doll/doll_skeleton.h"

#include "base/exceptions.h"
#include "model/skeleton.h"

namespace quillo {

bool IsDollSkeleton(const TSkeleton& skeleton) {
  if (skeleton.RootBoneList.CountTreeNodes() - 1 != DollBoneCount) return false;
  for (const TDollBone& entry : DollBones) {
    const TSkeletonBone* bone = skeleton.RootBoneList.SearchBoneByNumber(entry.Number);
    if (bone == nullptr || bone->BoneName != entry.Name) return false;
  }
  return true;
}

void BuildDollSkeleton(TSkeleton& skeleton) {
  for (const TDollBone& entry : DollBones) {
    TSkeletonBoneList* parent = &skeleton.RootBoneList;
    if (entry.Parent != -1) {
      parent = skeleton.RootBoneList.SearchBoneByNumber(entry.Parent);
      if (parent == nullptr) throw Exception(Format("parent bone %d not found", entry.Parent));
    }
    parent->AddBone(entry.Number, entry.Name);
  }
  TSkeletonFrame* frame = &skeleton.FrameList.Make();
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
