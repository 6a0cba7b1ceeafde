// The pose model of a mesh scene object: bone tree, stored frames, the active
// frame it shows, and colliders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/persistent.h"
#include "model/bone_palette.h"
#include "model/joint_table.h"
#include "model/skeleton_bone.h"
#include "model/skeleton_collider.h"
#include "model/skeleton_frame.h"

namespace quillo {

class TGLBaseMesh;

// One input of TSkeleton::BlendFrames: two stored frames, the fraction from the
// first to the second and a weight; extra lists (not owned) stand in for the
// interpolation of entries after the first. A fresh entry is all zero (weight
// 0 included): whoever fills it sets every field it means.
struct TFrameBlendEntry {
  std::int32_t FirstFrame = 0;
  std::int32_t SecondFrame = 0;
  float Fraction = 0;
  float Weight = 0;
  const TAffineVectorList* ExtraTranslations = nullptr;
  const TAffineVectorList* ExtraEulerAngles = nullptr;
  const TQuaternionList* ExtraOrientations = nullptr;
};

class TSkeleton : public TPersistentObject {
 public:
  QUILLO_PERSISTENT_CLASS(TSkeleton)

  // `owner` (not owned, may be none) is the mesh whose mesh objects ApplyPose poses.
  explicit TSkeleton(TGLBaseMesh* owner = nullptr);
  ~TSkeleton() override;

  TGLBaseMesh* OwnerMesh() const { return FOwnerMesh; }

  TSkeletonRootBoneList RootBoneList{this};
  TSkeletonFrameList FrameList{this};
  TSkeletonColliderList ColliderList{this};
  // A robot's joints over the bones (model/joint_table.h); empty for figures
  // whose files have none.
  TJointTable Joints;

  // The frame the skeleton shows: made on first use as a copy of frame 0 and
  // independent of it afterwards. Raises Exception when there is no frame to copy.
  TSkeletonFrame& ActiveFrame();
  bool HasActiveFrame() const { return FActiveFrame != nullptr; }
  // The active frame, which must exist (HasActiveFrame).
  const TSkeletonFrame& ExistingActiveFrame() const { return *FActiveFrame; }
  // The frame the skeleton shows without making the active frame: the active
  // one, else frame 0; nullptr when there is no frame at all.
  const TSkeletonFrame* ShownFrame() const {
    return FActiveFrame != nullptr ? FActiveFrame.get() : FrameList.Count() > 0 ? FrameList.Items(0) : nullptr;
  }
  // Replaces the active frame by a copy of `frame` (which may be the active frame).
  void SetActiveFrame(const TSkeletonFrame& frame);

  // Joint edits, the one way motor messages and the inspector turn a bone.
  // The rotation (radians about x, y, z) in entry `boneNumber` of the active
  // frame. Raises Exception "Bone %d has no entry in the active frame (%d
  // entries)" when the frame has no such entry (also for negative numbers).
  TAffineVector JointRotation(std::int32_t boneNumber);
  // Writes component `component` (0 x, 1 y, 2 z) of that rotation, or all
  // three. The bones and meshes follow at the next ApplyPose (which makes
  // again the local matrices of the entries edited), so a batch of edits
  // poses once. Raises
  // Exception, writing nothing, for a missing entry (as JointRotation) or a
  // component outside 0..2.
  void SetJointRotation(std::int32_t boneNumber, int component, float value);
  void SetJointRotation(std::int32_t boneNumber, const TAffineVector& angles);

  // The bone with this number from a table built on first use (the last bone
  // in pre-order wins a shared number); none for a number no bone has. Raises
  // EListError "List index out of bounds (n)" when n is negative or beyond the
  // table. Bones added after the table was built are found only after
  // DropBoneNumberTable; bones freed drop the table themselves.
  TSkeletonBone* FindBone(std::int32_t number) {
    if (FBoneNumberTable && number >= 0 && static_cast<std::size_t>(number) < FBoneNumberTable->size())
      return (*FBoneNumberTable)[static_cast<std::size_t>(number)];
    return FindBoneSlow(number);
  }
  void DropBoneNumberTable() { FBoneNumberTable.reset(); }

  // The active frame becomes a new frame interpolated from stored frames
  // `first` to `second` by `fraction` (translations linearly, rotations through
  // quaternions). Raises EListError for an index outside FrameList and
  // Exception for frames of different entry counts, leaving the active frame.
  void InterpolateFrames(std::int32_t first, std::int32_t second, float fraction);
  // The active frame becomes the sum of the interpolations of entries[0..last]:
  // only the first entry's translations are scaled by its weight. One entry is
  // InterpolateFrames. Raises EAssertionFailed for an empty array.
  void BlendFrames(std::span<const TFrameBlendEntry> entries, std::int32_t last);

  // Recomputes the bones' absolute matrices from the active frame, aligns the
  // colliders, captures the matrices into one palette and hands it to each of
  // the owner's mesh objects. Does nothing at all when the owner has no mesh
  // objects.
  void ApplyPose(bool normalizeNormals);
  // Fills `palette` with every bone's absolute matrix as it is now, by bone
  // number (the last bone in pre-order wins a shared number, as in FindBone).
  void CapturePalette(TBonePalette& palette);
  // This active frame takes the contents of other's, then ApplyPose(true).
  void CopyPoseFrom(TSkeleton& other);
  // Frees bones, frames, the active frame and colliders.
  void Clear();
  // Replaces bones, frames and colliders by deep copies of other's; the active
  // frame is not touched.
  void Assign(const TSkeleton& other);

  // Called by a bone being freed: nothing may refer to it afterwards.
  void BoneRemoved(const TSkeletonBone* bone);

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;

 private:
  TSkeletonBone* FindBoneSlow(std::int32_t number);
  const std::vector<TSkeletonBone*>& BoneNumberTable();
  // The active frame, when it has rotation entry `boneNumber`; Exception otherwise.
  TSkeletonFrame& FrameWithJoint(std::int32_t boneNumber);
  // The stored frame at `index`, or EListError.
  const TSkeletonFrame& StoredFrame(std::int32_t index) const;
  void CheckSameEntries(const TSkeletonFrame& a, const TSkeletonFrame& b, std::int32_t first,
                        std::int32_t second) const;

  TGLBaseMesh* FOwnerMesh;
  std::unique_ptr<TSkeletonFrame> FActiveFrame;
  std::optional<std::vector<TSkeletonBone*>> FBoneNumberTable;
  TBonePalette FPalette;  // kept between poses, so posing allocates nothing
};

}  // namespace quillo
