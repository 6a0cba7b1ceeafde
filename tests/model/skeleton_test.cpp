/*
 * Checks the skeleton from its bone tree and frames to the posed result. A frame holds one
 * translation and one rotation for each bone number; ActiveFrame makes an editable copy of frame
 * 0, LocalMatrices turns its entries into matrices, and ApplyPose chains these from parent to
 * child before it poses the meshes. Most tests start from TwoBones, a root with one child, and
 * read the result as bone origins. The others cover bone lookup, copying, ownership and the errors
 * for entries that do not exist.
 */
#include "model/skeleton.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "../support/recording_owner.h"
#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "doll/doll_skeleton.h"

namespace quillo {
namespace {

using testing::TRecordingOwner;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

// A matrix keeps its translation in row 3, so these three numbers are where the bone stands in the
// skeleton's space.
TAffineVector Origin(const TSkeletonBone& bone) {
  return {bone.AbsoluteMatrix.m[3][0], bone.AbsoluteMatrix.m[3][1], bone.AbsoluteMatrix.m[3][2]};
}

// Compares each component by itself; a tolerance of 0 asks for equal values.
void ExpectNear(const TAffineVector& actual, const TAffineVector& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The parent list owns the new bone, so the pointer returned is for looking and editing. A bone is
// itself a list of bones, which is why another bone can be passed as the parent.
TSkeletonBone* AddBone(TSkeletonBoneList& parent, std::int32_t number, const std::string& name) {
  auto* bone = new TSkeletonBone(&parent);
  bone->BoneNumber = number;
  bone->BoneName = name;
  return bone;
}

// Each pair is translation first, then Euler angles in radians, and its place in the list is the
// number of the bone it serves. The constructor has already put the frame into the list when the
// name is made, hence the - 1: the first one is "frame 0".
TSkeletonFrame* AddFrame(TSkeleton& skeleton, const std::vector<std::pair<TAffineVector, TAffineVector>>& entries) {
  auto* frame = new TSkeletonFrame(&skeleton.FrameList);
  frame->FrameName = "frame " + std::to_string(skeleton.FrameList.Count() - 1);
  for (const auto& [translation, rotation] : entries) {
    frame->Translations.Add(translation);
    frame->EulerAngles.Add(rotation);
  }
  return frame;
}

// A root bone 0 with one child bone 1, and one frame.
struct TwoBones : ::testing::Test {
  TRecordingOwner owner;
  TSkeleton& skeleton = owner.Skeleton;
  TSkeletonBone* root = AddBone(skeleton.RootBoneList, 0, "root");
  TSkeletonBone* child = AddBone(*root, 1, "child");
  // The root is raised by 5 and given a quarter turn about z; the child stands one unit along the
  // root's own x. The expected origins below follow from these numbers.
  TSkeletonFrame* frame0 = AddFrame(skeleton, {{{0, 0, 5}, {0, 0, kHalfPi}}, {{1, 0, 0}, {0, 0, 0}}});
};

TEST_F(TwoBones, ChildFollowsItsParentsTransform) {
  skeleton.ApplyPose(true);
  ExpectNear(Origin(*root), {0, 0, 5}, 1e-6f);
  // The root's quarter turn takes the child's offset (1, 0, 0) to (0, 1, 0), and the root's own
  // place adds (0, 0, 5).
  ExpectNear(Origin(*child), {0, 1, 5}, 1e-6f);
  EXPECT_EQ(owner.Mesh->PoseCount, 1);
  EXPECT_TRUE(owner.Mesh->LastNormalize);
  // The root list is where the chain of matrices begins, so its own matrix has to remain the
  // identity, bit for bit.
  EXPECT_EQ(std::memcmp(&skeleton.RootBoneList.AbsoluteMatrix, &IdentityMatrix, sizeof(TMatrix)), 0);
}

TEST_F(TwoBones, ActiveFrameIsAnIndependentCopyOfFrameZero) {
  TSkeletonFrame& active = skeleton.ActiveFrame();
  EXPECT_NE(&active, frame0);
  // The active frame is in no list: it does not count as a stored frame, and clearing FrameList is
  // not what frees it.
  EXPECT_EQ(active.OwnerList(), nullptr);
  EXPECT_EQ(active.FrameName, frame0->FrameName);
  active.EulerAngles[1].x = 1;
  EXPECT_EQ(frame0->EulerAngles[1].x, 0);
  EXPECT_EQ(&skeleton.ActiveFrame(), &active);
  EXPECT_EQ(skeleton.ActiveFrame().EulerAngles[1].x, 1);

  // The argument is the active frame itself, so it must survive being both source and destination.
  skeleton.SetActiveFrame(skeleton.ActiveFrame());  // an equal copy stays in place
  EXPECT_EQ(skeleton.ActiveFrame().EulerAngles[1].x, 1);
  // Setting a stored frame discards the edits made to the active copy.
  skeleton.SetActiveFrame(*frame0);
  EXPECT_EQ(skeleton.ActiveFrame().EulerAngles[1].x, 0);
}

// An edit of the frame's lists reaches the next pose without a rebuild (it
// used to keep the cached matrices until RebuildLocalMatrices); a rebuild
// changes nothing then.
TEST_F(TwoBones, PosingFollowsTheFrameWithoutARebuild) {
  skeleton.ApplyPose(true);
  ExpectNear(Origin(*child), {0, 1, 5}, 1e-6f);
  // Without the root's turn the child's offset keeps its direction, (1, 0, 0) + (0, 0, 5).
  skeleton.ActiveFrame().EulerAngles[0].z = 0;
  skeleton.ApplyPose(true);
  ExpectNear(Origin(*child), {1, 0, 5}, 1e-6f);
  const TAffineVector posed = Origin(*child);
  skeleton.ActiveFrame().RebuildLocalMatrices();
  skeleton.ApplyPose(true);
  EXPECT_TRUE(BitwiseEqual3(Origin(*child), posed));
}

TEST_F(TwoBones, JointEditsWriteOneEntryAndReachThePoseAtTheNextApply) {
  skeleton.ApplyPose(true);
  // The arguments are the bone, the component (2 is z) and the new angle. The edit goes into the
  // active frame; bone matrices stay as they are until the next ApplyPose.
  skeleton.SetJointRotation(0, 2, 0.0f);  // the root's quarter turn about z undone
  EXPECT_TRUE(BitwiseEqual3(skeleton.JointRotation(0), {0, 0, 0}));
  ExpectNear(Origin(*child), {0, 1, 5}, 1e-6f);  // not posed yet
  skeleton.ApplyPose(true);
  ExpectNear(Origin(*child), {1, 0, 5}, 1e-6f);
  skeleton.SetJointRotation(1, {0.25f, 0.5f, 0.75f});
  EXPECT_TRUE(BitwiseEqual3(skeleton.JointRotation(1), {0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(frame0->EulerAngles[0].z, kHalfPi);  // the stored frame is not edited

  struct Bad {
    std::int32_t Bone;
    int Component;
    const char* Message;
  };
  // The frame has entries 0 and 1, so 2 and -1 are the nearest numbers outside it on either side;
  // components run from 0 to 2.
  for (const Bad& bad : {Bad{2, 0, "Bone 2 has no entry in the active frame (2 entries)"},
                         Bad{-1, 0, "Bone -1 has no entry in the active frame (2 entries)"},
                         Bad{0, 3, "Rotation component 3 is not 0 (x), 1 (y) or 2 (z)"}}) {
    try {
      skeleton.SetJointRotation(bad.Bone, bad.Component, 9.0f);
      FAIL() << bad.Message;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), bad.Message);
    }
  }
  EXPECT_THROW(skeleton.JointRotation(2), Exception);
  // A refused call that had already written would show up here as 9.
  EXPECT_TRUE(BitwiseEqual3(skeleton.JointRotation(0), {0, 0, 0}));  // nothing written by a refused edit
}

TEST_F(TwoBones, ApplyPoseWithoutMeshObjectsChangesNothing) {
  // False gives an owner without mesh objects.
  TRecordingOwner bare(false);
  TSkeletonBone* bone = AddBone(bare.Skeleton.RootBoneList, 0, "only");
  AddFrame(bare.Skeleton, {{{3, 3, 3}, {0, 0, 0}}});
  bare.Skeleton.ApplyPose(true);
  // With no mesh to pose, ApplyPose leaves the bones alone too. Code that needs the bones by
  // themselves has to call UpdateAbsoluteMatrices, as below.
  EXPECT_EQ(std::memcmp(&bone->AbsoluteMatrix, &IdentityMatrix, sizeof(TMatrix)), 0);
  bare.Skeleton.RootBoneList.UpdateAbsoluteMatrices();
  ExpectNear(Origin(*bone), {3, 3, 3}, 0);
}

TEST_F(TwoBones, MissingFramesAndEntriesAreReportedNotRead) {
  TSkeleton empty;
  AddBone(empty.RootBoneList, 0, "lonely");
  // With no stored frame there is nothing to copy as the active one, and the matrix update depends
  // on that copy.
  EXPECT_THROW(empty.ActiveFrame(), Exception);
  EXPECT_THROW(empty.RootBoneList.UpdateAbsoluteMatrices(), Exception);

  // Bone 2 would read entry 2 of a frame that ends at entry 1.
  AddBone(*child, 2, "beyond the frame");
  try {
    skeleton.RootBoneList.UpdateAbsoluteMatrices();
    FAIL() << "bone 2 read past a two-entry frame";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Bone 2 has no entry in frame \"frame 0\" (2 entries)");
  }

  TSkeletonFrame& active = skeleton.ActiveFrame();
  // The lists must be equally long. The rebuild lets the mismatch pass; asking for the matrices is
  // what reports it.
  active.EulerAngles.Add(NullVector);  // three rotations, two translations
  active.RebuildLocalMatrices();
  EXPECT_THROW(active.LocalMatrices(), Exception);
}

TEST_F(TwoBones, QuaternionFramesBuildTheSameMatrices) {
  TSkeletonFrame& active = skeleton.ActiveFrame();
  const std::span<const TMatrix> euler = active.LocalMatrices();
  // Copied out of the span, because the matrices it looks at are made again below.
  const TMatrix expected = euler[0];
  active.Orientations.SetCount(2);
  // This angle is in degrees, while the Euler angles are in radians: 90 here matches kHalfPi in
  // the frame.
  active.Orientations[0] = QuatFromAxisAngle(ZVector, 90);
  active.Orientations[1] = IdentityQuaternion;
  // Filling Orientations has no effect until the kind is switched; the Euler angles stay in the
  // frame but are no longer used.
  active.RotationKind = frkQuaternions;
  active.RebuildLocalMatrices();
  const TMatrix m = active.LocalMatrices()[0];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.m[i][j], expected.m[i][j], 1e-6f);
}

// The local matrices follow the frame's lists without being told: a changed
// entry (either rotation kind, a translation, a switch of kind) shows in the
// next LocalMatrices, and only changed entries are made again.
TEST_F(TwoBones, LocalMatricesFollowTheirLists) {
  TSkeletonFrame& active = skeleton.ActiveFrame();
  const TMatrix before = active.LocalMatrices()[1];
  active.EulerAngles[1] = {0, 0, 1.5f};
  const TMatrix turned = active.LocalMatrices()[1];
  // Built afresh from the same entry, so equal bits mean that the frame's matrix is neither stale
  // nor computed in another way.
  const TMatrix expected = EulerLocalMatrix(active.EulerAngles[1], active.Translations[1]);
  EXPECT_EQ(std::memcmp(&turned, &expected, sizeof turned), 0);
  // Guards the comparison above: the edit really did change the matrix.
  EXPECT_NE(std::memcmp(&turned, &before, sizeof turned), 0);
  active.Translations[0] = {7, 8, 9};
  EXPECT_EQ(active.LocalMatrices()[0].m[3][0], 7.0f);

  active.Orientations.SetCount(2);
  active.Orientations[0] = QuatFromAxisAngle(ZVector, 90);
  active.Orientations[1] = IdentityQuaternion;
  active.RotationKind = frkQuaternions;
  EXPECT_NEAR(active.LocalMatrices()[0].m[0][1], 1.0f, 1e-6f);  // the quaternion's, not the angles'
  active.Orientations[0] = IdentityQuaternion;
  // The Euler angles of entry 0 still hold the quarter turn and would give 1 here, so a 0 can come
  // only from the changed quaternion.
  EXPECT_NEAR(active.LocalMatrices()[0].m[0][1], 0.0f, 1e-6f);
  // Both kinds of rotation share the translation list, so the switch keeps the place set earlier.
  EXPECT_EQ(active.LocalMatrices()[0].m[3][0], 7.0f);
}

TEST_F(TwoBones, SearchAndFindBones) {
  EXPECT_EQ(skeleton.RootBoneList.SearchBoneByName("child"), child);
  // Names are compared with their case.
  EXPECT_EQ(skeleton.RootBoneList.SearchBoneByName("Child"), nullptr);
  EXPECT_EQ(skeleton.RootBoneList.SearchBoneByNumber(1), child);
  // The first FindBone builds a table indexed by bone number, which later calls reuse.
  EXPECT_EQ(skeleton.FindBone(1), child);

  // Bones added after the table was built are found only once it is dropped.
  TSkeletonBone* late = AddBone(*root, 4, "late");
  // Repeats number 1 on purpose, deeper in the tree than child, to tell the two lookups apart
  // below.
  TSkeletonBone* twin = AddBone(*late, 1, "twin");
  try {
    // The table was built for the numbers 0 and 1, so index 4 lies beyond its end even though the
    // bone now exists.
    skeleton.FindBone(4);
    FAIL() << "stale table grew by itself";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (4)");
  }
  EXPECT_THROW(skeleton.FindBone(-1), EListError);
  // Adding a bone does not drop the table, so code that adds bones after a lookup has to call
  // this.
  skeleton.DropBoneNumberTable();
  EXPECT_EQ(skeleton.FindBone(4), late);
  // Numbers 0, 1 and 4 exist. A gap inside the table gives null, while a number outside it throws,
  // so callers have to expect both.
  EXPECT_EQ(skeleton.FindBone(3), nullptr);
  // A shared number: the search finds the first in pre-order, the table the last.
  EXPECT_EQ(skeleton.RootBoneList.SearchBoneByNumber(1), child);
  EXPECT_EQ(skeleton.FindBone(1), twin);

  // Freeing a bone drops the table, so it never answers with a freed bone.
  delete twin;
  EXPECT_EQ(skeleton.FindBone(1), child);
  EXPECT_EQ(late->Count(), 0);
}

TEST_F(TwoBones, CountTreeNodesCountsTheRootList) {
  // The count includes the list it is called on: the root list, root and child make 3. The number
  // of bones is therefore one less, and an empty skeleton gives 1.
  EXPECT_EQ(skeleton.RootBoneList.CountTreeNodes(), 3);
  EXPECT_EQ(root->CountTreeNodes(), 2);
  TSkeleton empty;
  EXPECT_EQ(empty.RootBoneList.CountTreeNodes(), 1);
}

// Records the overlay primitives.
struct TRecordingSink : TBoneOverlaySink {
  // Calls are kept as text, in order, so that one comparison checks the sequence, the places and
  // the colours together.
  std::vector<std::string> Calls;
  void BeginOverlay() override { Calls.push_back("begin"); }
  void EndOverlay() override { Calls.push_back("end"); }
  void BonePoint(const TAffineVector& at, std::uint32_t color) override {
    Calls.push_back(Format("point %g %g %g %08x", double(at.x), double(at.y), double(at.z), color));
  }
  void BoneLine(const TAffineVector& from, const TAffineVector& to) override {
    Calls.push_back(Format("line %g %g %g - %g %g %g", double(from.x), double(from.y), double(from.z), double(to.x),
                           double(to.y), double(to.z)));
  }
};

TEST_F(TwoBones, OverlayDrawsRootsAsPointsAndOthersWithALine) {
  // This edit of the stored frame works because no active frame exists yet; the copy is made
  // during ApplyPose below, and later edits of frame0 would not reach the pose.
  frame0->EulerAngles[0] = NullVector;
  child->OverlayColor = 0xFF0000FF;
  skeleton.ApplyPose(true);
  TRecordingSink sink;
  skeleton.RootBoneList.DrawBones(sink);
  // Parents come before their children, and the line runs from the parent's origin to the bone's
  // own. The root has no parent bone and gets just its point.
  const std::vector<std::string> expected = {"begin", "point 0 0 5 ffffffff", "point 1 0 5 ff0000ff",
                                             "line 0 0 5 - 1 0 5", "end"};
  EXPECT_EQ(sink.Calls, expected);
  TSkeletonBoneList plain;
  // A plain bone list cannot open and close an overlay; that belongs to the root list.
  EXPECT_THROW(plain.DrawBones(sink), EAbstractError);
}

TEST_F(TwoBones, AssignAndCloneMakeDeepCopies) {
  new TSkeletonCollider(&skeleton.ColliderList);
  // The collider refers to a bone by pointer, so a copy has to find the matching bone in its own
  // tree.
  skeleton.ColliderList.Items(0)->SetBone(child);
  TRecordingOwner other;
  AddBone(other.Skeleton.RootBoneList, 7, "replaced");
  other.Skeleton.FindBone(7);  // build the table that the assignment must drop
  other.Skeleton.Assign(skeleton);

  ASSERT_EQ(other.Skeleton.RootBoneList.Count(), 1);
  TSkeletonBone* copiedChild = other.Skeleton.RootBoneList.SearchBoneByName("child");
  ASSERT_NE(copiedChild, nullptr);
  EXPECT_NE(copiedChild, child);
  // Owner, parent and list pointers have to lead into the new skeleton; one that still led to the
  // source would dangle once the source is freed.
  EXPECT_EQ(copiedChild->OwnerSkeleton(), &other.Skeleton);
  EXPECT_EQ(copiedChild->ParentList(), other.Skeleton.RootBoneList.Items(0));
  // Bone 7 is gone and the new table ends at 1. A table kept from before would have answered with
  // the freed bone.
  EXPECT_THROW(other.Skeleton.FindBone(7), EListError);
  EXPECT_EQ(other.Skeleton.FindBone(1), copiedChild);
  ASSERT_EQ(other.Skeleton.FrameList.Count(), 1);
  EXPECT_EQ(other.Skeleton.FrameList.Items(0)->OwnerList(), &other.Skeleton.FrameList);
  other.Skeleton.FrameList.Items(0)->EulerAngles[0].z = 3;
  EXPECT_EQ(frame0->EulerAngles[0].z, kHalfPi);
  ASSERT_EQ(other.Skeleton.ColliderList.Count(), 1);
  // It follows the copied child and not the one in the source.
  EXPECT_EQ(other.Skeleton.ColliderList.Items(0)->Bone(), copiedChild);

  TSkeleton fresh;
  EXPECT_THROW(fresh.FindBone(0), EListError);  // builds an empty table
  fresh.Assign(skeleton);
  // The empty table built above must have been dropped, or this lookup would still throw.
  ASSERT_NE(fresh.FindBone(1), nullptr);
  EXPECT_EQ(fresh.FindBone(1)->BoneName, "child");

  std::unique_ptr<TPersistentObject> clone = frame0->Clone();
  auto* frameCopy = dynamic_cast<TSkeletonFrame*>(clone.get());
  ASSERT_NE(frameCopy, nullptr);
  // A clone is in no list and belongs to the unique_ptr alone.
  EXPECT_EQ(frameCopy->OwnerList(), nullptr);
  EXPECT_EQ(frameCopy->Translations[0].z, 5);
}

TEST_F(TwoBones, CopyPoseFromTakesTheOtherActiveFrame) {
  TRecordingOwner other;
  AddBone(other.Skeleton.RootBoneList, 0, "root");
  // The source has one bone but two entries, because the receiving skeleton needs an entry for its
  // bone 1.
  AddFrame(other.Skeleton, {{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}});
  // Changed in the active frame alone, so a 9 in the result cannot come from the stored frame.
  other.Skeleton.ActiveFrame().Translations[0] = {9, 9, 9};
  skeleton.CopyPoseFrom(other.Skeleton);
  ExpectNear(Origin(*root), {9, 9, 9}, 0);
  // The copy poses the mesh by itself, once; no ApplyPose is needed after it.
  EXPECT_EQ(owner.Mesh->PoseCount, 1);
}

TEST_F(TwoBones, ClearFreesEverything) {
  // This call and the next create the active frame and the number table, so that Clear has both to
  // get rid of.
  skeleton.ActiveFrame();
  skeleton.FindBone(0);
  skeleton.Clear();
  EXPECT_EQ(skeleton.RootBoneList.Count(), 0);
  EXPECT_EQ(skeleton.FrameList.Count(), 0);
  EXPECT_FALSE(skeleton.HasActiveFrame());
  EXPECT_THROW(skeleton.FindBone(0), EListError);
}

TEST_F(TwoBones, FramesAndCollidersLeaveTheirListsWhenFreed) {
  auto* extra = AddFrame(skeleton, {});
  delete extra;
  EXPECT_EQ(skeleton.FrameList.Count(), 1);

  auto* collider = new TSkeletonCollider(&skeleton.ColliderList);
  collider->SetBone(child);
  collider->OffsetMatrix.m[3][0] = 2;
  owner.Position.SetCoordinate(2, 10);
  skeleton.ApplyPose(true);
  // Offset in the child's space, then the child's placement, then the owner's.
  ExpectNear({collider->AlignedMatrix.m[3][0], collider->AlignedMatrix.m[3][1], collider->AlignedMatrix.m[3][2]},
             {0, 3, 15}, 1e-6f);
  delete child;
  // Freeing a bone also clears the colliders that follow it, so the next ApplyPose does not read a
  // freed bone.
  EXPECT_EQ(collider->Bone(), nullptr);
  skeleton.ApplyPose(true);  // follows nothing now: the offset alone
  EXPECT_EQ(collider->AlignedMatrix.m[3][0], 2);
  delete collider;
  EXPECT_EQ(skeleton.ColliderList.Count(), 0);
}

// The doll's reference pose, as the SMD model's skeleton section gives it.
TEST(DollSkeleton, ReferencePoseOrigins) {
  TRecordingOwner owner;
  BuildDollSkeleton(owner.Skeleton);
  // The root list counts itself here, so 28 nodes are 27 bones.
  EXPECT_EQ(owner.Skeleton.RootBoneList.CountTreeNodes(), 28);
  EXPECT_EQ(owner.Skeleton.FrameList.Items(0)->EulerAngles.Count(), 28);
  owner.Skeleton.ApplyPose(true);
  ExpectNear(Origin(*owner.Skeleton.FindBone(26)), {0, 0, 301}, 1e-3f);
  // The expected place is written to one decimal, hence the wider tolerance than for bone 26.
  ExpectNear(Origin(*owner.Skeleton.FindBone(18)), {386.9f, -7.3f, 155}, 0.05f);
  EXPECT_EQ(owner.Skeleton.FindBone(26)->BoneName, "neck_tt");
}

}  // namespace
}  // namespace quillo

namespace quillo {
namespace {

// Objects made in a list belong to it: made by the list, freed with it.
TEST(Ownership, ListsMakeTheItemsTheyOwn) {
  TSkeleton skeleton;
  // AddBone returns a reference to a bone that the list owns; nothing here has to be deleted.
  TSkeletonBone& root = skeleton.RootBoneList.AddBone(0, "root");
  TSkeletonBone& child = root.AddBone(5, "child");
  EXPECT_EQ(child.ParentList(), &root);
  EXPECT_EQ(child.BoneName, "child");
  EXPECT_EQ(skeleton.RootBoneList.SearchBoneByNumber(5), &child);
  TSkeletonFrame& frame = skeleton.FrameList.Make();
  EXPECT_EQ(frame.OwnerList(), &skeleton.FrameList);
  EXPECT_EQ(skeleton.FrameList.Count(), 1);
  // After this, root, child and frame refer to freed objects and must not be used.
  skeleton.Clear();  // frees them
  EXPECT_EQ(skeleton.RootBoneList.Count(), 0);
  EXPECT_EQ(skeleton.FrameList.Count(), 0);
}

}  // namespace
}  // namespace quillo
