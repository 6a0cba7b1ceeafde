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
  // quaternion, depending on RotationKind. The local matrices follow these
  // lists by themselves (see LocalMatrices).
  TAffineVectorList Translations;
  TAffineVectorList EulerAngles;
  TQuaternionList Orientations;
  TFrameRotationKind RotationKind = frkEulerAngles;

  // One local matrix per entry of the rotation list in use. Cached with the
  // translation and rotation each was made from: a call makes again the
  // matrices whose entries changed since (compared bit for bit), so the
  // matrices always match the lists, however they were changed. Raises
  // Exception when Translations holds fewer entries than the rotation list.
  // The span is valid until the next call or assignment.
  std::span<const TMatrix> LocalMatrices();
  // The local matrix of entry `bone` alone, by the same rule (a changed
  // entry is made again; the whole cache when the list sizes or the rotation
  // kind changed); nullptr when the rotation list has no entry `bone`.
  // Raises as LocalMatrices does. Valid until the next call or assignment.
  const TMatrix* LocalMatrix(int bone);
  // The entries of the rotation list in use.
  int EntryCount() const { return RotationKind == frkEulerAngles ? EulerAngles.Count() : Orientations.Count(); }
  // Drops the cache: the next LocalMatrices makes every matrix (the storage
  // is kept). Never needed for correctness.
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
  struct TLocalSource {
    TAffineVector Translation;
    TQuaternion Rotation;  // Euler angles as (x, y, z, 0)
  };
  std::vector<TMatrix> FLocalMatrices;
  std::vector<TLocalSource> FLocalSources;  // what each matrix was made from
  TFrameRotationKind FLocalKind = frkEulerAngles;
  bool FLocalMatricesValid = false;

  // Checks the lists' sizes; makes the whole cache when it is not for these
  // lists (returns true then), otherwise leaves it to MakeLocal.
  bool PrepareLocal();
  // Makes matrix b when its entry differs from the one it was made from (or always).
  void MakeLocal(std::size_t b, bool always);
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
