/*
 * Keeps a mesh's bones, stored frames, active frame and colliders consistent while the mesh is
 * posed, copied and archived. Joint edits change only the active frame; ApplyPose then carries it
 * through the bone matrices to the colliders and, by way of a palette, to the mesh objects.
 * Lookups by number go through a lazily built table of bone pointers, which has to be dropped
 * whenever the bones change.
 */
#include "model/skeleton.h"

#include <sstream>

#include "base/exceptions.h"
#include "model/base_mesh.h"
#include "model/bone_walk.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TSkeleton);

namespace {

// Makes `target` a deep copy of `source` through an archive in memory.
void CopyThroughArchive(const TPersistentObject& source, TPersistentObject& target) {
  std::stringstream buffer(std::ios::in | std::ios::out | std::ios::binary);
  TArchiveWriter writer(buffer);
  source.WriteToArchive(writer);
  buffer.seekg(0);
  TArchiveReader reader(buffer);
  target.ReadFromArchive(reader);
}

}  // namespace

TSkeleton::TSkeleton(TGLBaseMesh* owner) : FOwnerMesh(owner) {}

// Freeing a bone calls BoneRemoved, which uses the number table and ColliderList. The bones are
// therefore freed here, while those members still exist; left to member destruction, RootBoneList
// would go after both.
TSkeleton::~TSkeleton() {
  FBoneNumberTable.reset();
  FActiveFrame.reset();
  FrameList.Clear();
  ColliderList.Clear();
  RootBoneList.Clear();
}

TSkeletonFrame& TSkeleton::ActiveFrame() {
  if (!FActiveFrame) {
    if (FrameList.Count() == 0) throw Exception("The skeleton has no frame to show");
    auto frame = std::make_unique<TSkeletonFrame>();
    frame->Assign(*FrameList.Items(0));
    FActiveFrame = std::move(frame);
  }
  return *FActiveFrame;
}

void TSkeleton::SetActiveFrame(const TSkeletonFrame& frame) {
  // The copy is finished before the old frame is freed, since `frame` may be the active frame
  // itself.
  auto copy = std::make_unique<TSkeletonFrame>();
  copy->Assign(frame);
  FActiveFrame = std::move(copy);
}

TSkeletonFrame& TSkeleton::FrameWithJoint(std::int32_t boneNumber) {
  TSkeletonFrame& frame = ActiveFrame();
  if (boneNumber < 0 || boneNumber >= frame.EulerAngles.Count())
    throw Exception(
        Format("Bone %d has no entry in the active frame (%d entries)", boneNumber, frame.EulerAngles.Count()));
  return frame;
}

TAffineVector TSkeleton::JointRotation(std::int32_t boneNumber) {
  return FrameWithJoint(boneNumber).EulerAngles[boneNumber];
}

void TSkeleton::SetJointRotation(std::int32_t boneNumber, int component, float value) {
  if (component < 0 || component > 2)
    throw Exception(Format("Rotation component %d is not 0 (x), 1 (y) or 2 (z)", component));
  TSkeletonFrame& frame = FrameWithJoint(boneNumber);
  frame.EulerAngles[boneNumber][component] = value;
}

void TSkeleton::SetJointRotation(std::int32_t boneNumber, const TAffineVector& angles) {
  TSkeletonFrame& frame = FrameWithJoint(boneNumber);
  frame.EulerAngles[boneNumber] = angles;
}

const std::vector<TSkeletonBone*>& TSkeleton::BoneNumberTable() {
  if (!FBoneNumberTable) {
    std::vector<TSkeletonBone*> table;
    for (const TBoneVisit& visit : TBoneWalk(RootBoneList)) {
      if (visit.Bone->BoneNumber < 0) continue;  // can never be asked for
      const auto index = static_cast<std::size_t>(visit.Bone->BoneNumber);
      // Numbers may have gaps: bones 0, 2 and 5 give a table of 6 with nullptr at 1, 3 and 4.
      // FindBone(3) then returns nullptr, while FindBone(6) raises.
      if (table.size() <= index) table.resize(index + 1, nullptr);
      table[index] = visit.Bone;
    }
    FBoneNumberTable = std::move(table);
  }
  return *FBoneNumberTable;
}

TSkeletonBone* TSkeleton::FindBoneSlow(std::int32_t number) {
  const std::vector<TSkeletonBone*>& table = BoneNumberTable();
  if (number < 0 || static_cast<std::size_t>(number) >= table.size()) throw EListError::IndexOutOfBounds(number);
  return table[static_cast<std::size_t>(number)];
}

void TSkeleton::CapturePalette(TBonePalette& palette) {
  const std::vector<TSkeletonBone*>& table = BoneNumberTable();
  palette.Reset(static_cast<std::int32_t>(table.size()));
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] != nullptr) palette.Set(static_cast<std::int32_t>(i), table[i]->AbsoluteMatrix);
}

void TSkeleton::ApplyPose(bool normalizeNormals) {
  if (FOwnerMesh == nullptr) return;
  TMeshObjectList& meshObjects = FOwnerMesh->MeshObjects;
  if (meshObjects.Count() == 0) return;
  // The order matters: colliders and palette both read the absolute matrices computed here.
  RootBoneList.UpdateAbsoluteMatrices();
  if (ColliderList.Count() > 0) ColliderList.AlignAll();
  CapturePalette(FPalette);
  for (int i = 0; i < meshObjects.Count(); ++i) meshObjects.Items(i)->ApplySkeletonPose(FPalette, normalizeNormals);
}

void TSkeleton::CopyPoseFrom(TSkeleton& other) {
  TSkeletonFrame& source = other.ActiveFrame();
  // This skeleton needs an active frame or a stored frame of its own, or ActiveFrame raises before
  // anything is copied.
  ActiveFrame().Assign(source);
  ApplyPose(true);
}

void TSkeleton::Clear() {
  DropBoneNumberTable();
  RootBoneList.Clear();
  FrameList.Clear();
  FActiveFrame.reset();
  ColliderList.Clear();
  Joints.Clear();
}

void TSkeleton::Assign(const TSkeleton& other) {
  if (&other == this) return;
  // Bones come before colliders, because reading a collider looks up its bone by number in this
  // skeleton.
  CopyThroughArchive(other.RootBoneList, RootBoneList);
  DropBoneNumberTable();  // the new bones were not in it
  CopyThroughArchive(other.FrameList, FrameList);
  CopyThroughArchive(other.ColliderList, ColliderList);
  // Joints are not part of the archive format, so they are copied directly.
  Joints = other.Joints;
}

void TSkeleton::BoneRemoved(const TSkeletonBone* bone) {
  // The whole table goes, not just one entry: another bone may share the number and have been
  // hidden by this one.
  DropBoneNumberTable();
  ColliderList.ForgetBone(bone);
}

void TSkeleton::WriteToArchive(TArchiveWriter& writer) const {
  // Version number first, then bones, frames and colliders; ReadFromArchive must follow the same
  // order.
  writer.WriteInteger(0);
  RootBoneList.WriteToArchive(writer);
  FrameList.WriteToArchive(writer);
  ColliderList.WriteToArchive(writer);
}

void TSkeleton::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  RootBoneList.ReadFromArchive(reader);
  // Must come before the colliders are read: they call FindBone, which would otherwise answer from
  // a table built for the earlier bones.
  DropBoneNumberTable();
  FrameList.ReadFromArchive(reader);
  ColliderList.ReadFromArchive(reader);
}

}  // namespace quillo
