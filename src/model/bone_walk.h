// The one walk over a bone tree: every bone below a bone list, depth first,
// a bone before its children, children in list order (the order of an SMD
// file's node list and of the bone number table). A range for loops:
//   for (const TBoneVisit& visit : TBoneWalk(skeleton.RootBoneList)) ...
// The tree must not change while it is walked. The walk allocates its stack
// once (a few entries per level of depth), nothing per bone.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "model/skeleton_bone.h"

namespace quillo {

struct TBoneVisit {
  TSkeletonBone* Bone = nullptr;
  TSkeletonBone* Parent = nullptr;  // none for a bone of the list walked
  int Depth = 0;                    // 0 for a bone of the list walked
};

class TBoneWalk {
 public:
  explicit TBoneWalk(const TSkeletonBoneList& root) : FRoot(&root) {}

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TBoneVisit;
    using difference_type = std::ptrdiff_t;
    using pointer = const TBoneVisit*;
    using reference = const TBoneVisit&;

    iterator() = default;
    explicit iterator(const TSkeletonBoneList* root) {
      FStack.push_back({root, 0});
      Advance();
    }
    const TBoneVisit& operator*() const { return FVisit; }
    const TBoneVisit* operator->() const { return &FVisit; }
    iterator& operator++() {
      Advance();
      return *this;
    }
    void operator++(int) { Advance(); }
    friend bool operator==(const iterator& it, std::default_sentinel_t) { return it.FStack.empty(); }

   private:
    struct TLevel {
      const TSkeletonBoneList* List;
      int Next;
    };
    void Advance() {
      while (!FStack.empty()) {
        TLevel& top = FStack.back();
        if (top.Next >= top.List->Count()) {
          FStack.pop_back();
          continue;
        }
        TSkeletonBone* bone = top.List->Items(top.Next++);
        const bool nested = FStack.size() > 1;
        FVisit = {bone, nested ? static_cast<TSkeletonBone*>(const_cast<TSkeletonBoneList*>(top.List)) : nullptr,
                  static_cast<int>(FStack.size()) - 1};
        FStack.push_back({bone, 0});  // its children come next
        return;
      }
    }
    std::vector<TLevel> FStack;
    TBoneVisit FVisit;
  };

  iterator begin() const { return iterator(FRoot); }
  std::default_sentinel_t end() const { return {}; }

 private:
  const TSkeletonBoneList* FRoot;
};

}  // namespace quillo
