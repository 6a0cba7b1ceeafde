// Placements tied to bones, aligned whenever the skeleton is posed.
#pragma once

#include <cstdint>

#include "base/owning_list.h"
#include "base/vector_types.h"

namespace quillo {

class TSkeleton;
class TSkeletonBone;
class TSkeletonColliderList;

class TSkeletonCollider : public TPersistentObject {
 public:
  QUILLO_PERSISTENT_CLASS(TSkeletonCollider)

  TSkeletonCollider() = default;
  // Made in a list: the collider appends itself to it.
  explicit TSkeletonCollider(TSkeletonColliderList* owner);
  ~TSkeletonCollider() override;

  TSkeletonColliderList* OwnerList() const { return FOwner; }
  // The bone followed, or none. Not owned; reset to none when the bone is freed.
  TSkeletonBone* Bone() const { return FBone; }
  void SetBone(TSkeletonBone* bone);
  // The bone's number as stored in archives (-1 for none).
  std::int32_t BoneNumber() const { return FBoneNumber; }

  TMatrix OffsetMatrix = IdentityMatrix;   // placement in the bone's space
  TMatrix AlignedMatrix = IdentityMatrix;  // resulting placement in scene space
  bool AutoAlign = true;

  virtual void AlignToBone();

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;

 private:
  friend class TSkeletonColliderList;
  friend class TOwningList<TSkeletonColliderList, TSkeletonCollider>;
  TSkeletonColliderList* FOwner = nullptr;
  TSkeletonBone* FBone = nullptr;
  std::int32_t FBoneNumber = -1;
};

// Owning list of a skeleton's colliders.
class TSkeletonColliderList : public TOwningList<TSkeletonColliderList, TSkeletonCollider> {
 public:
  QUILLO_PERSISTENT_CLASS(TSkeletonColliderList)

  explicit TSkeletonColliderList(TSkeleton* owner = nullptr) : FOwnerSkeleton(owner) {}

  TSkeleton* OwnerSkeleton() const { return FOwnerSkeleton; }

  // AlignToBone of every collider whose AutoAlign is set, in list order.
  void AlignAll();
  // Colliders that follow `bone` follow nothing from now on.
  void ForgetBone(const TSkeletonBone* bone);

  // After reading, each collider is linked to its bone by number through the
  // skeleton's FindBone.
  void ReadFromArchive(TArchiveReader& reader) override;

 private:
  TSkeleton* FOwnerSkeleton;
};

}  // namespace quillo
