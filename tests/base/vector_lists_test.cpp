#include "base/vector_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/exceptions.h"
#include "base/persistent_object_list.h"
#include "base/scalar_lists.h"
#include "base/vector_geometry.h"

namespace quillo {
namespace {

// An affine vector list filled in place.
struct Vectors : TAffineVectorList {
  Vectors(std::initializer_list<TAffineVector> items) {
    for (const TAffineVector& v : items) Add(v);
  }
};

bool SameItems(const TAffineVectorList& a, const TAffineVectorList& b) {
  return a.Count() == b.Count() &&
         std::memcmp(a.List(), b.List(), static_cast<std::size_t>(a.Count()) * sizeof(TAffineVector)) == 0;
}

TEST(VectorLists, GrowthStepsOfSixteen) {
  TAffineVectorList list;
  EXPECT_EQ(list.GrowthStep(), 16);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(list.Add(TAffineVector{float(i), 0, 0}), i);
  EXPECT_EQ(list.Count(), 17);
  EXPECT_EQ(list.Capacity(), 32);
  EXPECT_EQ(list[16].x, 16);

  TAffineVectorList three;
  three.AddThree(XVector, YVector, ZVector);
  EXPECT_EQ(three.Count(), 3);
  EXPECT_EQ(three.Capacity(), 16);
  EXPECT_EQ(three[2].z, 1);

  TIntegerList ints;
  for (int i = 0; i < 15; ++i) ints.Add(i);
  ints.AddTriple(15, 16, 17);  // count raised first, then whole steps
  EXPECT_EQ(ints.Count(), 18);
  EXPECT_EQ(ints.Capacity(), 32);
  EXPECT_EQ(ints[17], 17);
}

// A large list grows by half its capacity (in whole steps), so filling it an
// item at a time moves it a few dozen times, not once every 16 items: reading
// a mesh is linear in its size.
TEST(VectorLists, LargeListsGrowGeometrically) {
  TIntegerList list;
  int moves = 0, capacity = 0;
  for (int i = 0; i < 1000000; ++i) {
    list.Add(i);
    if (list.Capacity() == capacity) continue;
    ++moves;
    capacity = list.Capacity();
    EXPECT_EQ(capacity % 16, 0) << capacity;
  }
  EXPECT_LE(moves, 40);
  EXPECT_LE(capacity, 1500016);  // never more than half again what it holds
  TAffineVectorList many;
  for (int i = 0; i < 100000; ++i) many.AddThree(XVector, YVector, ZVector);
  EXPECT_EQ(many.Count(), 300000);
  EXPECT_LE(many.Capacity(), 450016);
}

TEST(VectorLists, SetCountZeroFillsAndSizesExactly) {
  TIntegerList list;
  list.SetCount(5);
  EXPECT_EQ(list.Capacity(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list[i], 0);
  list[1] = 7;
  list.SetCount(2);
  EXPECT_EQ(list.Capacity(), 5);
  EXPECT_EQ(list[1], 7);
  list.SetCount(4);
  EXPECT_EQ(list[3], 0);  // re-added items are zero again
  EXPECT_THROW(list.SetCount(-1), EAssertionFailed);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 5);
  list.ClearAndRelease();
  EXPECT_EQ(list.Capacity(), 0);
  list.AddZeros(3);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Capacity(), 3);
}

TEST(VectorLists, FindOrAppendComparesBits) {
  Vectors list{{-0.0f, 0, 0}};
  EXPECT_EQ(list.FindOrAppend({0, 0, 0}), 1);
  EXPECT_EQ(list.FindOrAppend({-0.0f, 0, 0}), 0);
  EXPECT_EQ(list.IndexOf({1, 1, 1}), -1);
}

TEST(VectorLists, ExchangeAndReverseForEveryItemWidth) {
  TByteList bytes;
  for (std::uint8_t b : {1, 2, 3}) bytes.Add(b);
  bytes.Reverse();
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[2], 1);

  Vectors vectors{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  vectors.Reverse();
  EXPECT_EQ(vectors[0].x, 4);
  EXPECT_EQ(vectors[1].x, 3);
  EXPECT_EQ(vectors[3].x, 1);

  TVectorList fours;
  fours.Add(1, 2, 3, 4);
  fours.Add(5, 6, 7, 8);
  fours.Exchange(0, 1);
  EXPECT_EQ(fours[0].w, 8);
  EXPECT_EQ(fours[1].x, 1);
}

TEST(VectorLists, BoundsSumsAndDistances) {
  TAffineVectorList empty;
  TAffineVector min, max;
  empty.ComputeBounds(min, max);
  EXPECT_TRUE(std::isinf(min.x) && min.x > 0 && std::isinf(max.z) && max.z < 0);

  Vectors one{{1, -2, 3}};
  one.ComputeBounds(min, max);
  EXPECT_TRUE(BitwiseEqual3(min, {1, -2, 3}));
  EXPECT_TRUE(BitwiseEqual3(max, {1, -2, 3}));

  Vectors a{{1, 2, 3}, {-1, 5, 0}};
  Vectors b{{1, 2, 4}, {2, 5, 0}};
  EXPECT_TRUE(BitwiseEqual3(a.SumItems(), {0, 7, 3}));
  EXPECT_EQ(a.LargestDistanceTo(b), 3);
  EXPECT_THROW(a.LargestDistanceTo(one), EAssertionFailed);

  a.AddItems(b);
  EXPECT_TRUE(BitwiseEqual3(a[1], {1, 10, 0}));
  a.SubtractItems(b);
  EXPECT_TRUE(BitwiseEqual3(a[1], {-1, 5, 0}));
  EXPECT_THROW(a.AddItems(one), EAssertionFailed);
  a.AddScaledItems(b, 2);
  EXPECT_TRUE(BitwiseEqual3(a[0], {3, 6, 11}));

  a.TranslateItems({1, 1, 1});
  EXPECT_TRUE(BitwiseEqual3(a[0], {4, 7, 12}));
  a.ScaleItems(0.5f);
  EXPECT_TRUE(BitwiseEqual3(a[0], {2, 3.5f, 6}));
}

TEST(VectorLists, InterpolateChecksKindsAndCounts) {
  Vectors a{{0, 0, 0}, {2, 4, 6}, {1, 1, 1}};
  Vectors b{{2, 2, 2}, {4, 4, 4}, {1, 1, 1}};
  TAffineVectorList target;
  target.Interpolate(a, b, 0.5f);
  EXPECT_EQ(target.Count(), 3);
  EXPECT_EQ(target.Capacity(), 3);
  EXPECT_TRUE(BitwiseEqual3(target[1], {3, 4, 5}));

  Vectors four{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  EXPECT_THROW(target.Interpolate(a, four, 0.5f), EAssertionFailed);

  TVectorList others;
  others.Add(1, 1, 1, 1);
  Vectors untouched{{7, 7, 7}};
  untouched.Interpolate(others, others, 0.5f);
  EXPECT_EQ(untouched.Count(), 1);
  EXPECT_EQ(untouched[0].x, 7);

  TVectorList fours;
  TVectorList v0, v1;
  v0.Add(0, 0, 0, 0);
  v1.Add(4, 4, 4, 4);
  fours.Interpolate(v0, v1, 0.25f);
  EXPECT_EQ(fours[0].w, 1);
}

TEST(VectorLists, InterpolateAnglesCopiesExactlyAtTheEnds) {
  // (pi, pi, pi) decomposes to other numbers, so only an exact copy keeps it.
  const float pi = std::numbers::pi_v<float>;
  Vectors a{{pi, pi, pi}, {0.1f, 0.2f, 0.3f}};
  Vectors b{{0, 0, 0}, {0.5f, 0.2f, 0.3f}};
  TAffineVectorList target;
  target.InterpolateAngles(a, b, 0.0f);
  EXPECT_TRUE(SameItems(target, a));
  target.InterpolateAngles(a, b, 1.0f);
  EXPECT_TRUE(SameItems(target, b));
  target.InterpolateAngles(a, a, 0.4f);
  EXPECT_TRUE(SameItems(target, a));

  target.InterpolateAngles(a, b, 0.5f);
  EXPECT_NEAR(target[1].x, 0.3f, 1e-5f);
  EXPECT_NEAR(target[1].y, 0.2f, 1e-5f);
  Vectors shorter{{0, 0, 0}};
  EXPECT_THROW(target.InterpolateAngles(a, shorter, 0.5f), EAssertionFailed);

  Vectors angles{{1, 1, 1}};
  angles.AddScaledAngles(Vectors({{2, 0, -2}}), 0.5f);
  EXPECT_TRUE(BitwiseEqual3(angles[0], {2, 1, 0}));
}

TEST(VectorLists, QuaternionAddScaledItems) {
  const TQuaternion turn = QuatFromAxisAngle(ZVector, 60);
  const TQuaternion base = QuatFromAxisAngle(XVector, 30);
  TQuaternionList list, other;
  list.SetCount(1);
  list[0] = base;
  other.SetCount(1);
  other[0] = {-turn.x, -turn.y, -turn.z, -turn.w};  // the same rotation, w negative

  TQuaternionList unchanged;
  unchanged.CopyFrom(&list);
  unchanged.AddScaledItems(other, 0);
  EXPECT_NEAR(unchanged[0].x, base.x, 1e-7f);
  EXPECT_NEAR(unchanged[0].w, base.w, 1e-7f);

  list.AddScaledItems(other, 1);
  const TQuaternion expected = QuatProduct(base, turn);
  EXPECT_NEAR(list[0].x, expected.x, 1e-6f);
  EXPECT_NEAR(list[0].z, expected.z, 1e-6f);
  EXPECT_NEAR(list[0].w, expected.w, 1e-6f);

  TQuaternionList slerped;
  slerped.Interpolate(unchanged, list, 1.0f);
  EXPECT_NEAR(slerped[0].w, expected.w, 1e-6f);
}

TEST(VectorLists, CopyFromAndAppendList) {
  Vectors source{{1, 2, 3}, {4, 5, 6}};
  source.SetGrowthStep(4);
  TAffineVectorList copy;
  copy.CopyFrom(&source);
  EXPECT_TRUE(SameItems(copy, source));
  EXPECT_EQ(copy.Capacity(), 2);
  EXPECT_EQ(copy.GrowthStep(), 4);

  TVectorList otherKind;
  otherKind.Add(9, 9, 9, 9);
  copy.CopyFrom(&otherKind);  // count follows, items do not
  EXPECT_EQ(copy.Count(), 1);
  EXPECT_TRUE(BitwiseEqual3(copy[0], NullVector));

  copy.CopyFrom(nullptr);
  EXPECT_EQ(copy.Capacity(), 0);
  TPersistentObjectList notAList;
  EXPECT_THROW(copy.CopyFrom(&notAList), EConvertError);

  Vectors target{{0, 0, 0}};
  target.AppendList(&source);
  EXPECT_EQ(target.Count(), 3);
  EXPECT_EQ(target.Capacity(), 16);  // already large enough
  target.AppendList(&target);        // appending a list to itself doubles it
  EXPECT_EQ(target.Count(), 6);
  EXPECT_EQ(target.Capacity(), 16);
  EXPECT_TRUE(BitwiseEqual3(target[5], {4, 5, 6}));
  TAffineVectorList exact;
  exact.AppendList(&source);
  EXPECT_EQ(exact.Capacity(), 2);
}

TEST(VectorLists, NormalizeItemsOfThreeAndFourComponentLists) {
  Vectors vectors{{0, 3, 4}, {0, 0, 0}};
  vectors.NormalizeItems();
  EXPECT_FLOAT_EQ(vectors[0].y, 0.6f);
  EXPECT_TRUE(std::isnan(vectors[1].x));
  TVectorList fours;
  fours.Add(TAffineVector{0, 0, 2}, 5);
  fours.NormalizeItems();
  EXPECT_FLOAT_EQ(fours[0].z, 1);
  EXPECT_EQ(fours[0].w, 5);  // the fourth component is left alone
}

// An object that takes itself out of the list it is in when freed, and
// counts how often that happens.
class TSelfRemoving : public TPersistentObject {
 public:
  QUILLO_PERSISTENT_CLASS(TSelfRemoving)
  TSelfRemoving(TPersistentObjectList* list, int* frees) : FList(list), FFrees(frees) {}
  ~TSelfRemoving() override {
    ++*FFrees;
    FList->Remove(this);
  }

 private:
  TPersistentObjectList* FList;
  int* FFrees;
};

TEST(PersistentObjectList, InsertDeleteRemove) {
  TPersistentObjectList list;
  TAffineVectorList a, b, c, stranger;
  EXPECT_EQ(list.Add(&a), 0);
  list.Add(&c);
  list.Insert(1, &b);
  EXPECT_EQ(list.IndexOf(&b), 1);
  EXPECT_EQ(list.Items(2), &c);
  EXPECT_EQ(list.Remove(&stranger), -1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Remove(&a), 0);
  EXPECT_EQ(list.Items(0), &b);
  list.Delete(1);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Capacity(), 16);
  list.SetCount(3);
  EXPECT_EQ(list.Items(2), nullptr);
  list.Clear();
  EXPECT_EQ(list.Capacity(), 0);
}

// Delete and Insert at every position of a list of five, checked against the
// same edit of a vector, item by item.
TEST(PersistentObjectList, DeleteAndInsertAtEveryPosition) {
  std::vector<TAffineVectorList> objects(6);
  for (int at = 0; at < 5; ++at) {
    for (const bool insert : {false, true}) {
      TPersistentObjectList list;
      std::vector<TPersistentObject*> expected;
      for (int i = 0; i < 5; ++i) {
        list.Add(&objects[static_cast<std::size_t>(i)]);
        expected.push_back(&objects[static_cast<std::size_t>(i)]);
      }
      if (insert) {
        list.Insert(at, &objects[5]);
        expected.insert(expected.begin() + at, &objects[5]);
      } else {
        list.Delete(at);
        expected.erase(expected.begin() + at);
      }
      ASSERT_EQ(list.Count(), static_cast<int>(expected.size())) << (insert ? "insert at " : "delete at ") << at;
      for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Items(i), expected[static_cast<std::size_t>(i)])
            << (insert ? "insert at " : "delete at ") << at << ", item " << i;
    }
  }
}

TEST(PersistentObjectList, FreeAndClearFreesSelfRemovingObjectsOnce) {
  TPersistentObjectList list;
  int frees = 0;
  for (int i = 0; i < 20; ++i) list.Add(new TSelfRemoving(&list, &frees));
  list.FreeAndClear();
  EXPECT_EQ(frees, 20);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace quillo
