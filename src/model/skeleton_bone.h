// The bone tree: bone lists, the skeleton's root list and the bones.
#pragma once

#include <cstdint>
#include <string>

#include "base/persistent_object_list.h"
#include "base/vector_types.h"

namespace quillo {

class TSkeleton;
class TSkeletonBone;

// Receives the skeleton overlay as it is walked; the OpenGL side draws it.
class TBoneOverlaySink {
 public:
  virtual ~TBoneOverlaySink() = default;
  // Around the whole overlay (state saved, lighting off, colour white).
  virtual void BeginOverlay() = 0;
  virtual void EndOverlay() = 0;
  // A bone's origin as a point in its packed colour (red in bits 0-7 ... alpha 24-31).
  virtual void BonePoint(const TAffineVector& origin, std::uint32_t color) = 0;
  // The line from the parent's origin to the bone's, in the colour last set.
  virtual void BoneLine(const TAffineVector& from, const TAffineVector& to) = 0;
};

// A list of bones that owns them. Bones are themselves lists of their children.
class TSkeletonBoneList : public TPersistentObjectList {
 public:
  QUILLO_PERSISTENT_CLASS(TSkeletonBoneList)

  explicit TSkeletonBoneList(TSkeleton* owner = nullptr) : FOwnerSkeleton(owner) {}
  ~TSkeletonBoneList() override;

  TSkeleton* OwnerSkeleton() const { return FOwnerSkeleton; }
  TSkeletonBone* Items(int i) const;

  // Bone space to model space for a bone; stays the identity on the root list,
  // where it is the parent matrix of the root bones.
  TMatrix AbsoluteMatrix = IdentityMatrix;

  // Depth-first, pre-order, first match; none when nothing matches.
  virtual TSkeletonBone* SearchBoneByNumber(std::int32_t number) const;
  // Exact, case-sensitive comparison of names.
  virtual TSkeletonBone* SearchBoneByName(const std::string& name) const;
  // Raises EAbstractError on a plain bone list.
  virtual void DrawBones(TBoneOverlaySink& sink) const;
  // Parents before children, from the skeleton's active frame.
  virtual void UpdateAbsoluteMatrices();
  // 1 for this list or bone plus the count of every child subtree.
  std::int32_t CountTreeNodes() const;

  // Makes a bone at the end of this list, which owns it, with this number and
  // name, and returns it.
  TSkeletonBone& AddBone(std::int32_t number, std::string name);
  // Frees every child bone.
  void Clear() override;

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;

 protected:
  void AfterObjectCreatedByReader(TPersistentObject* item) override;
  bool AcceptsItem(const TPersistentObject* item) const override;

 private:
  friend class TSkeletonBone;
  TSkeleton* FOwnerSkeleton;
};

// The skeleton's list of root bones.
class TSkeletonRootBoneList : public TSkeletonBoneList {
 public:
  QUILLO_PERSISTENT_CLASS(TSkeletonRootBoneList)
  using TSkeletonBoneList::TSkeletonBoneList;

  void DrawBones(TBoneOverlaySink& sink) const override;
};

class TSkeletonBone : public TSkeletonBoneList {
 public:
  QUILLO_PERSISTENT_CLASS(TSkeletonBone)
  static constexpr std::uint32_t DefaultOverlayColor = 0xFFFFFFFF;

  TSkeletonBone() = default;
  // Appended to `parent` (a bone or the root list), in the parent's skeleton.
  explicit TSkeletonBone(TSkeletonBoneList* parent);
  // Removes itself from its parent list and frees its children.
  ~TSkeletonBone() override;

  TSkeletonBoneList* ParentList() const { return FParentList; }

  std::int32_t BoneNumber = 0;  // the SMD node number; indexes every frame's entries
  std::string BoneName;
  std::uint32_t OverlayColor = DefaultOverlayColor;

  TSkeletonBone* SearchBoneByNumber(std::int32_t number) const override;
  TSkeletonBone* SearchBoneByName(const std::string& name) const override;
  void DrawBones(TBoneOverlaySink& sink) const override;
  // Raises Exception when the bone has no skeleton or its number has no entry
  // in the active frame; matrices of bones done before stay updated.
  void UpdateAbsoluteMatrices() override;
  // Number 0, empty name, children freed.
  void Clear() override;

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;

 private:
  friend class TSkeletonBoneList;
  TSkeletonBoneList* FParentList = nullptr;
};

}  // namespace quillo
