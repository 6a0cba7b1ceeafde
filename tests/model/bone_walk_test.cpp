/*
 * Checks that a bone walk visits a tree depth first, each parent before its children and siblings
 * in list order, and reports parent and depth with each bone. Poses that build on the parent's
 * matrix depend on that order.
 */
#include "model/bone_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/skeleton.h"

namespace quillo {
namespace {

// A tree of two roots: 0 with children 1 (child 3) and 2; 4 alone.
TEST(BoneWalk, ParentsBeforeChildrenInListOrder) {
  TSkeleton skeleton;
  const auto add = [](TSkeletonBoneList* parent, std::int32_t number) {
    auto* bone = new TSkeletonBone(parent);
    bone->BoneNumber = number;
    return bone;
  };
  TSkeletonBone* b0 = add(&skeleton.RootBoneList, 0);
  TSkeletonBone* b1 = add(b0, 1);
  add(b1, 3);
  add(b0, 2);
  add(&skeleton.RootBoneList, 4);
  std::string seen;
  // Each visit is written as number<parent@depth, with a dash for a root, so 3<1@2 is bone 3 under
  // bone 1 at depth 2.
  for (const TBoneVisit& visit : TBoneWalk(skeleton.RootBoneList))
    seen += std::to_string(visit.Bone->BoneNumber) + "<" +
            (visit.Parent != nullptr ? std::to_string(visit.Parent->BoneNumber) : "-") + "@" +
            std::to_string(visit.Depth) + " ";
  EXPECT_EQ(seen, "0<-@0 1<0@1 3<1@2 2<0@1 4<-@0 ");
  // A subtree walks from its own children.
  std::vector<std::int32_t> below;
  for (const TBoneVisit& visit : TBoneWalk(*b0)) below.push_back(visit.Bone->BoneNumber);
  EXPECT_EQ(below, (std::vector<std::int32_t>{1, 3, 2}));
  EXPECT_TRUE(TBoneWalk(*b1->Items(0)).begin() == std::default_sentinel);  // a leaf: nothing
}

}  // namespace
}  // namespace quillo
