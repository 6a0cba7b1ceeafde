// One pose of a skeleton: a translation and a rotation per bone number.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/owning_list.h"
#include "base/vector_lists.h"

namespace quillo {

class TSkeleton;
class TSkeletonFrameList;

enum TFrameRotationKind : std::uint8_t { frkEulerAngles = 0, frkQuaternions = 1 };

class TSkeletonFrame : public TPersistentObject {
 public:
  QUILLO_PERSISTENT_CLASS(TSkeletonFrame)

  TSkeletonFrame() = default;
  // Made in a list: the frame appends itself to it.
  explicit TSkeletonFrame(TSkeletonFrameList* owner);
  // A frame still in a list removes itself from it.
  ~TSkeletonFrame() override;

  TSkeletonFrameList* OwnerList() const { return FOwner; }

  std::string FrameName;
  // Entry b belongs to the bone numbered b: its translation relative to the
  // parent (model units) and its rotation about x, y, z (radians) or as a
  // quaternion, depending on RotationKind. After changing any of these, call
  // RebuildLocalMatrices, or posing keeps using the cached matrices.
  TAffineVectorList Translations;
  TAffineVectorList EulerAngles;
  TQuaternionList Orientations;
  TFrameRotationKind RotationKind = frkEulerAngles;

  // One local matrix per entry of the rotation list in use, computed once and
  // cached. Raises Exception when Translations holds fewer entries than that
  // list. The span is valid until the next RebuildLocalMatrices or assignment.
  std::span<const TMatrix> LocalMatrices();
  // Drops the cached matrices (the storage is kept for the next computation).
  void RebuildLocalMatrices() { FLocalMatricesValid = false; }
  bool HasLocalMatrices() const { return FLocalMatricesValid; }

  // Copies name, lists and rotation kind; the cache is dropped and the owner
  // list is not changed.
  void Assign(const TSkeletonFrame& source);

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;

 private:
  friend class TOwningList<TSkeletonFrameList, TSkeletonFrame>;

  TSkeletonFrameList* FOwner = nullptr;
  std::vector<TMatrix> FLocalMatrices;
  bool FLocalMatricesValid = false;
};

// Owning list of the stored frames of a skeleton, in the order they were added.
class TSkeletonFrameList : public TOwningList<TSkeletonFrameList, TSkeletonFrame> {
 public:
  QUILLO_PERSISTENT_CLASS(TSkeletonFrameList)

  explicit TSkeletonFrameList(TSkeleton* owner = nullptr) : FOwnerSkeleton(owner) {}

  TSkeleton* OwnerSkeleton() const { return FOwnerSkeleton; }

 private:
  TSkeleton* FOwnerSkeleton;
};

}  // namespace quillo
