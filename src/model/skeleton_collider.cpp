/*
 * Keeps placements attached to bones: each collider combines its offset with its bone's current
 * matrix whenever the list is aligned. The bone pointer is not owned and is cleared through
 * ForgetBone when the bone is freed. Archives hold only the bone's number, which the list turns
 * back into a pointer after reading.
 */
#include "model/skeleton_collider.h"

#include "base/vector_geometry.h"
#include "model/base_mesh.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TSkeletonCollider);
QUILLO_REGISTER_PERSISTENT_CLASS(TSkeletonColliderList);

TSkeletonCollider::TSkeletonCollider(TSkeletonColliderList* owner) : FOwner(owner) {
  if (owner != nullptr) owner->Add(this);
}

TSkeletonCollider::~TSkeletonCollider() {
  if (FOwner != nullptr) FOwner->Remove(this);
}

void TSkeletonCollider::SetBone(TSkeletonBone* bone) {
  FBone = bone;
  FBoneNumber = bone != nullptr ? bone->BoneNumber : -1;
}

void TSkeletonCollider::AlignToBone() {
  if (FBone == nullptr) {
    AlignedMatrix = OffsetMatrix;
    return;
  }
  TMatrix m = FBone->AbsoluteMatrix;
  const TSkeleton* skeleton = FOwner != nullptr ? FOwner->OwnerSkeleton() : nullptr;
  if (skeleton != nullptr && skeleton->OwnerMesh() != nullptr)
    m = MatrixProduct(m, skeleton->OwnerMesh()->AbsoluteMatrix());
  // Applied left to right: offset, then bone to model space, then the mesh's own matrix. Without
  // an owner mesh the result stays in model space.
  AlignedMatrix = MatrixProduct(OffsetMatrix, m);
}

void TSkeletonCollider::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  // Taken from the bone itself, so a number changed since SetBone is written correctly, and a
  // forgotten bone gives -1.
  writer.WriteInteger(FBone != nullptr ? FBone->BoneNumber : -1);
  writer.WriteMatrix(OffsetMatrix);
  writer.WriteBoolean(AutoAlign);
}

void TSkeletonCollider::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  FBone = nullptr;
  FBoneNumber = reader.ReadInteger();
  OffsetMatrix = reader.ReadMatrix();
  AutoAlign = reader.ReadBoolean();
}

void TSkeletonColliderList::AlignAll() {
  for (int i = 0; i < Count(); ++i)
    if (TSkeletonCollider* collider = Items(i); collider->AutoAlign) collider->AlignToBone();
}

void TSkeletonColliderList::ForgetBone(const TSkeletonBone* bone) {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->FBone == bone) Items(i)->FBone = nullptr;
}

void TSkeletonColliderList::ReadFromArchive(TArchiveReader& reader) {
  TPersistentObjectList::ReadFromArchive(reader);
  for (int i = 0; i < Count(); ++i) {
    TSkeletonCollider* collider = Items(i);
    // -1 has to be skipped, as FindBone raises for negative numbers; it also raises for numbers
    // beyond its table.
    if (FOwnerSkeleton != nullptr && collider->FBoneNumber != -1)
      collider->FBone = FOwnerSkeleton->FindBone(collider->FBoneNumber);
  }
}

}  // namespace quillo
