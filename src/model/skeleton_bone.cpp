/*
 * Implements the bone tree, in which each bone is itself the owning list of its children.
 * Searching, drawing, counting and matrix updates all recurse the same way: a bone deals with
 * itself, then its list part visits the children. Every bone carries its parent list and its
 * skeleton, set by the constructor or, for bones read from an archive, by the list that holds
 * them. Matrix updates take local matrices from the skeleton's active frame, and a freed bone
 * reports to the skeleton so that no reference to it remains.
 */
#include "model/skeleton_bone.h"

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "model/skeleton.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TSkeletonBoneList);
QUILLO_REGISTER_PERSISTENT_CLASS(TSkeletonRootBoneList);
QUILLO_REGISTER_PERSISTENT_CLASS(TSkeletonBone);

namespace {

// The translation is in row 3, so matrices act on row vectors and the left factor of a product
// applies first.
TAffineVector Origin(const TMatrix& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

}  // namespace

TSkeletonBoneList::~TSkeletonBoneList() { FreeAndClear(); }

TSkeletonBone* TSkeletonBoneList::Items(int i) const {
  return static_cast<TSkeletonBone*>(TPersistentObjectList::Items(i));
}

TSkeletonBone* TSkeletonBoneList::SearchBoneByNumber(std::int32_t number) const {
  for (int i = 0; i < Count(); ++i)
    if (TSkeletonBone* found = Items(i)->SearchBoneByNumber(number)) return found;
  return nullptr;
}

TSkeletonBone* TSkeletonBoneList::SearchBoneByName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (TSkeletonBone* found = Items(i)->SearchBoneByName(name)) return found;
  return nullptr;
}

void TSkeletonBoneList::DrawBones(TBoneOverlaySink&) const {
  throw EAbstractError("Abstract Error: TSkeletonBoneList.DrawBones");
}

void TSkeletonBoneList::UpdateAbsoluteMatrices() {
  for (int i = 0; i < Count(); ++i) Items(i)->UpdateAbsoluteMatrices();
}

std::int32_t TSkeletonBoneList::CountTreeNodes() const {
  // The list counts itself: a root list holding one bone with two children gives 4, the bone's
  // subtree being 3.
  std::int32_t count = 1;
  for (int i = 0; i < Count(); ++i) count += Items(i)->CountTreeNodes();
  return count;
}

void TSkeletonBoneList::Clear() { FreeAndClear(); }

TSkeletonBone& TSkeletonBoneList::AddBone(std::int32_t number, std::string name) {
  auto* bone = new TSkeletonBone(this);  // appends itself
  bone->BoneNumber = number;
  bone->BoneName = std::move(name);
  return *bone;
}

void TSkeletonBoneList::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  TPersistentObjectList::WriteToArchive(writer);
}

void TSkeletonBoneList::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  TPersistentObjectList::ReadFromArchive(reader);
}

void TSkeletonBoneList::AfterObjectCreatedByReader(TPersistentObject* item) {
  auto* bone = static_cast<TSkeletonBone*>(item);
  // The reader makes bones without a parent, so they have neither link until this point.
  // UpdateAbsoluteMatrices raises for a bone without a skeleton.
  bone->FParentList = this;
  bone->FOwnerSkeleton = FOwnerSkeleton;
}

bool TSkeletonBoneList::AcceptsItem(const TPersistentObject* item) const {
  // Items casts without checking, so nothing but bones may enter the list.
  return dynamic_cast<const TSkeletonBone*>(item) != nullptr;
}

void TSkeletonRootBoneList::DrawBones(TBoneOverlaySink& sink) const {
  sink.BeginOverlay();
  try {
    for (int i = 0; i < Count(); ++i) Items(i)->DrawBones(sink);
  } catch (...) {
    sink.EndOverlay();  // the saved state is restored whatever happens
    throw;
  }
  sink.EndOverlay();
}

TSkeletonBone::TSkeletonBone(TSkeletonBoneList* parent)
    : TSkeletonBoneList(parent != nullptr ? parent->OwnerSkeleton() : nullptr), FParentList(parent) {
  // The parent list now owns the bone and will delete it, so a bone with a parent must be made
  // with new.
  if (parent != nullptr) parent->Add(this);
}

TSkeletonBone::~TSkeletonBone() {
  // Leaves the parent first, so that deleting a single bone leaves no dangling pointer in its
  // list. The children are freed next, each reporting to the skeleton before this bone does.
  if (FParentList != nullptr) FParentList->Remove(this);
  FreeAndClear();
  if (TSkeleton* skeleton = OwnerSkeleton()) skeleton->BoneRemoved(this);
}

TSkeletonBone* TSkeletonBone::SearchBoneByNumber(std::int32_t number) const {
  // The bone is tested before its children, so the first of two bones sharing a number is found,
  // whereas TSkeleton::FindBone returns the last.
  if (BoneNumber == number) return const_cast<TSkeletonBone*>(this);
  return TSkeletonBoneList::SearchBoneByNumber(number);
}

TSkeletonBone* TSkeletonBone::SearchBoneByName(const std::string& name) const {
  if (BoneName == name) return const_cast<TSkeletonBone*>(this);
  return TSkeletonBoneList::SearchBoneByName(name);
}

void TSkeletonBone::DrawBones(TBoneOverlaySink& sink) const {
  const TAffineVector origin = Origin(AbsoluteMatrix);
  sink.BonePoint(origin, OverlayColor);
  // The cast fails for the root list, so root bones get a point but no line. The point is sent
  // first because the line uses the colour it set.
  if (const auto* parent = dynamic_cast<const TSkeletonBone*>(FParentList))
    sink.BoneLine(Origin(parent->AbsoluteMatrix), origin);
  for (int i = 0; i < Count(); ++i) Items(i)->DrawBones(sink);
}

void TSkeletonBone::UpdateAbsoluteMatrices() {
  TSkeleton* skeleton = OwnerSkeleton();
  if (skeleton == nullptr) throw Exception(Format("Bone %d belongs to no skeleton", BoneNumber));
  TSkeletonFrame& frame = skeleton->ActiveFrame();
  // The bone's number is the entry index: a frame with 3 entries serves bones 0 to 2, and bone 3
  // raises below.
  const TMatrix* local = frame.LocalMatrix(BoneNumber);
  if (local == nullptr)
    throw Exception(Format("Bone %d has no entry in frame \"%s\" (%d entries)", BoneNumber, frame.FrameName.c_str(),
                           frame.EntryCount()));
  const TMatrix& parent = FParentList != nullptr ? FParentList->AbsoluteMatrix : IdentityMatrix;
  // The parent's matrix is already current, because children are updated only after it is set.
  // Without rotation, a local offset of (0, 5, 0) under a parent at (0, 10, 0) ends at (0, 15, 0).
  AbsoluteMatrix = MatrixProduct(*local, parent);
  TSkeletonBoneList::UpdateAbsoluteMatrices();
}

void TSkeletonBone::Clear() {
  BoneNumber = 0;
  BoneName.clear();
  FreeAndClear();
}

void TSkeletonBone::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  // The children, with their whole subtrees, are written before this bone's own fields, and
  // reading depends on that order.
  TSkeletonBoneList::WriteToArchive(writer);
  writer.WriteString(BoneName);
  writer.WriteInteger(BoneNumber);
  writer.WriteCardinal(OverlayColor);
}

void TSkeletonBone::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  TSkeletonBoneList::ReadFromArchive(reader);
  BoneName = reader.ReadString();
  BoneNumber = reader.ReadInteger();
  OverlayColor = reader.ReadCardinal();
}

}  // namespace quillo
