// Placements tied to bones, aligned whenever the skeleton is posed.
#pragma once

#include <cstdint>

#include "base/persistent_object_list.h"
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

  TSkeletonColliderList* OwnerList() const { return FOwnerList; }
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
  TSkeletonColliderList* FOwnerList = nullptr;
  TSkeletonBone* FBone = nullptr;
  std::int32_t FBoneNumber = -1;
};

// Owning list of a skeleton's colliders.
class TSkeletonColliderList : public TPersistentObjectList {
 public:
  QUILLO_PERSISTENT_CLASS(TSkeletonColliderList)

  explicit TSkeletonColliderList(TSkeleton* owner = nullptr) : FOwnerSkeleton(owner) {}
  ~TSkeletonColliderList() override;

  TSkeleton* OwnerSkeleton() const { return FOwnerSkeleton; }
  TSkeletonCollider* Items(int i) const { return static_cast<TSkeletonCollider*>(TPersistentObjectList::Items(i)); }

  // AlignToBone of every collider whose AutoAlign is set, in list order.
  void AlignAll();
  // Colliders that follow `bone` follow nothing from now on.
  void ForgetBone(const TSkeletonBone* bone);
  // Detaches and frees every collider.
  void Clear() override;

  // After reading, each collider is linked to its bone by number through the
  // skeleton's FindBone.
  void ReadFromArchive(TArchiveReader& reader) override;

 protected:
  void AfterObjectCreatedByReader(TPersistentObject* item) override;
  bool AcceptsItem(const TPersistentObject* item) const override;

 private:
  TSkeleton* FOwnerSkeleton;
};

}  // namespace quillo
