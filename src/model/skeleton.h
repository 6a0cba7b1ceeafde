// The pose model of a mesh scene object: bone tree, stored frames, the active
// frame it shows, and colliders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/persistent.h"
#include "model/skeleton_bone.h"
#include "model/skeleton_collider.h"
#include "model/skeleton_frame.h"
#include "model/skeleton_owner.h"

namespace quillo {

class TSkeleton : public TPersistentObject {
 public:
  QUILLO_PERSISTENT_CLASS(TSkeleton)

  // `owner` (not owned, may be none) supplies the mesh objects ApplyPose poses.
  explicit TSkeleton(TSkeletonOwner* owner = nullptr);
  ~TSkeleton() override;

  TSkeletonOwner* OwnerMesh() const { return FOwnerMesh; }

  TSkeletonRootBoneList RootBoneList{this};
  TSkeletonFrameList FrameList{this};
  TSkeletonColliderList ColliderList{this};

  // The frame the skeleton shows: made on first use as a copy of frame 0 and
  // independent of it afterwards. Raises Exception when there is no frame to copy.
  TSkeletonFrame& ActiveFrame();
  bool HasActiveFrame() const { return FActiveFrame != nullptr; }
  // Replaces the active frame by a copy of `frame` (which may be the active frame).
  void SetActiveFrame(const TSkeletonFrame& frame);

  // The bone with this number from a table built on first use (the last bone
  // in pre-order wins a shared number); none for a number no bone has. Raises
  // EListError "List index out of bounds (n)" when n is negative or beyond the
  // table. Bones added after the table was built are found only after
  // DropBoneNumberTable; bones freed drop the table themselves.
  TSkeletonBone* FindBone(std::int32_t number);
  void DropBoneNumberTable() { FBoneNumberTable.reset(); }

  // Recomputes the bones' absolute matrices from the active frame, aligns the
  // colliders and poses the owner's mesh objects. Does nothing at all when the
  // owner has no mesh objects.
  void ApplyPose(bool normalizeNormals);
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
  TSkeletonOwner* FOwnerMesh;
  std::unique_ptr<TSkeletonFrame> FActiveFrame;
  std::optional<std::vector<TSkeletonBone*>> FBoneNumberTable;
};

}  // namespace quillo
