/*
 * Carries out whole-list arithmetic on packed arrays of three- and four-component float items. The
 * shared operations in the base class copy an item's first three components out, compute with the
 * free geometry functions and copy the result back, so a fourth component passes through them
 * unchanged. The derived lists work on their typed storage directly and override interpolation,
 * which depends on the item kind. Operations on two lists check the counts first, then pair items
 * by index.
 */
#include "base/vector_lists.h"

#include <cmath>
#include <typeinfo>

#include "base/exceptions.h"
#include "base/vector_geometry.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TAffineVectorList);
QUILLO_REGISTER_PERSISTENT_CLASS(TVectorList);
QUILLO_REGISTER_PERSISTENT_CLASS(TQuaternionList);

// An empty list leaves min at +infinity and max at -infinity, so a caller can recognise it by min
// being above max.
void TBaseVectorList::ComputeBounds(TAffineVector& min, TAffineVector& max) const {
  min = FillAffine(0x7F800000, 0x7F800000, 0x7F800000);
  max = FillAffine(0xFF800000, 0xFF800000, 0xFF800000);
  for (int i = 0; i < Count(); ++i) {
    const TAffineVector v = Xyz(i);
    for (int axis = 0; axis < 3; ++axis) {
      // The negated test is also true when either side is NaN, so it is not interchangeable with v
      // < min; the max test below is false for NaN and skips it.
      if (!(v[axis] >= min[axis])) min[axis] = v[axis];
      if (v[axis] > max[axis]) max[axis] = v[axis];
    }
  }
}

TAffineVector TBaseVectorList::SumItems() const {
  TAffineVector sum = NullVector;
  for (int i = 0; i < Count(); ++i) AddTo(sum, Xyz(i));
  return sum;
}

// For example, (1, 2, 3) against (0, 4, 3) gives 1 + 2 + 0 = 3. Two empty lists give 0, and a NaN
// sum never replaces the largest so far.
float TBaseVectorList::LargestDistanceTo(const TBaseVectorList& other) const {
  QUILLO_ASSERT(Count() == other.Count());
  long double largest = 0;
  for (int i = 0; i < Count(); ++i) {
    const TAffineVector a = Xyz(i), b = other.Xyz(i);
    const long double d = std::fabs(static_cast<long double>(a.x) - b.x) +
                          std::fabs(static_cast<long double>(a.y) - b.y) +
                          std::fabs(static_cast<long double>(a.z) - b.z);
    if (d > largest) largest = d;
  }
  return static_cast<float>(largest);
}

// Only this list's items are visited; extra items in the longer list are ignored.
void TBaseVectorList::AddItems(const TBaseVectorList& other) {
  QUILLO_ASSERT(other.Count() >= Count());
  for (int i = 0; i < Count(); ++i) {
    TAffineVector v = Xyz(i);
    AddTo(v, other.Xyz(i));
    SetXyz(i, v);
  }
}

void TBaseVectorList::SubtractItems(const TBaseVectorList& other) {
  QUILLO_ASSERT(other.Count() >= Count());
  for (int i = 0; i < Count(); ++i) {
    TAffineVector v = Xyz(i);
    AddTo(v, Negated(other.Xyz(i)));
    SetXyz(i, v);
  }
}

void TBaseVectorList::InterpolateAngles(const TBaseVectorList& a, const TBaseVectorList& b, float t) {
  QUILLO_ASSERT(a.Count() == b.Count());
  // The end cases are copied because a trip through quaternions may return different angles for
  // the same rotation.
  if (&a == &b || t == 0.0f) {
    CopyFrom(&a);
  } else if (t == 1.0f) {
    CopyFrom(&b);
  } else {
    SetCapacity(a.Count());
    SetCount(a.Count());
    for (int i = 0; i < a.Count(); ++i) SetXyz(i, EulerAngleLerp(a.Xyz(i), b.Xyz(i), t));
  }
}

void TBaseVectorList::AddScaledAngles(const TBaseVectorList& other, float f) {
  QUILLO_ASSERT(other.Count() == Count());
  for (int i = 0; i < Count(); ++i) SetXyz(i, AngleSum(Xyz(i), other.Xyz(i), f));
}

void TBaseVectorList::AddScaledItems(const TBaseVectorList& other, float f) {
  QUILLO_ASSERT(other.Count() >= Count());
  for (int i = 0; i < Count(); ++i) {
    TAffineVector v = Xyz(i);
    AddScaledTo(v, other.Xyz(i), f);
    SetXyz(i, v);
  }
}

void TBaseVectorList::Interpolate(const TBaseVectorList&, const TBaseVectorList&, float) {}

void TBaseVectorList::NormalizeItems() {
  // Three-component items lie back to back, so one call covers the array. Wider items would be
  // misread at that stride and go one at a time, keeping their fourth component.
  if (ElementSize() == sizeof(TAffineVector)) {
    NormalizeArray(TypedList<TAffineVector>(), Count());
    return;
  }
  for (int i = 0; i < Count(); ++i) {
    TAffineVector v = Xyz(i);
    NormalizeArray(&v, 1);
    SetXyz(i, v);
  }
}

void TBaseVectorList::WriteToArchive(TArchiveWriter& writer) const {
  TBaseList::WriteToArchive(writer);
  // The version number follows the base list's data, and ReadFromArchive must consume the two in
  // the same order.
  writer.WriteInteger(0);
}

void TBaseVectorList::ReadFromArchive(TArchiveReader& reader) {
  TBaseList::ReadFromArchive(reader);
  ReadVersion(reader, 0);
}

int TAffineVectorList::Add(float x, float y, float z) {
  const int index = RaiseCount(1);
  List()[index] = {x, y, z};
  return index;
}

void TAffineVectorList::AddThree(const TAffineVector& a, const TAffineVector& b, const TAffineVector& c) {
  const int first = RaiseCount(3);
  TAffineVector* items = List() + first;
  items[0] = a;
  items[1] = b;
  items[2] = c;
}

void TAffineVectorList::AppendList(const TAffineVectorList* other) {
  if (other == nullptr || other->Count() == 0) return;
  const int count = Count();
  const int added = other->Count();
  // Growing must come before either List() call below, since it may move the storage. When a list
  // of 3 items is appended to itself, slots 3 to 5 receive items 0 to 2.
  EnsureCapacity(count + added);
  // `other` may be this list: copy from its storage after any move.
  std::memmove(List() + count, other->List(), static_cast<std::size_t>(added) * sizeof(TAffineVector));
  RaiseCount(added);
}

int TAffineVectorList::IndexOf(const TAffineVector& v) const {
  const TAffineVector* items = List();
  for (int i = 0; i < Count(); ++i)
    if (BitwiseEqual3(items[i], v)) return i;
  return -1;
}

// The search is linear and bitwise, so 0.0 and -0.0 are kept as separate entries.
int TAffineVectorList::FindOrAppend(const TAffineVector& v) {
  const int index = IndexOf(v);
  return index >= 0 ? index : Add(v);
}

void TAffineVectorList::TranslateItems(const TAffineVector& d) { AddToArray(List(), Count(), d); }

void TAffineVectorList::ScaleItems(float f) {
  if (Count() == 0 || f == 1.0f) return;
  for (int i = 0; i < Count(); ++i) {
    TAffineVector& v = List()[i];
    v = {v.x * f, v.y * f, v.z * f};
  }
}

void TAffineVectorList::Interpolate(const TBaseVectorList& a, const TBaseVectorList& b, float t) {
  const auto* la = dynamic_cast<const TAffineVectorList*>(&a);
  const auto* lb = dynamic_cast<const TAffineVectorList*>(&b);
  // A list of another kind ends the call before any resizing, leaving this list as it was.
  if (la == nullptr || lb == nullptr) return;
  QUILLO_ASSERT(la->Count() == lb->Count());
  const int count = la->Count();
  SetCapacity(count);
  SetCount(count);
  LerpArray(la->List(), lb->List(), count, List(), t);
}

void TVectorList::Interpolate(const TBaseVectorList& a, const TBaseVectorList& b, float t) {
  const auto* la = dynamic_cast<const TVectorList*>(&a);
  const auto* lb = dynamic_cast<const TVectorList*>(&b);
  if (la == nullptr || lb == nullptr) return;
  QUILLO_ASSERT(la->Count() == lb->Count());
  const int count = la->Count();
  SetCapacity(count);
  SetCount(count);
  LerpArray(la->List(), lb->List(), count, List(), t);
}

// Slerps item by item, since quaternions need interpolation along the rotation, not per component.
void TQuaternionList::Interpolate(const TBaseVectorList& a, const TBaseVectorList& b, float t) {
  const auto* la = dynamic_cast<const TQuaternionList*>(&a);
  const auto* lb = dynamic_cast<const TQuaternionList*>(&b);
  if (la == nullptr || lb == nullptr) return;
  QUILLO_ASSERT(la->Count() == lb->Count());
  const int count = la->Count();
  SetCapacity(count);
  SetCount(count);
  for (int i = 0; i < count; ++i) List()[i] = QuatSlerp(la->List()[i], lb->List()[i], t);
}

void TQuaternionList::AddScaledItems(const TBaseVectorList& other, float f) {
  const auto* quats = dynamic_cast<const TQuaternionList*>(&other);
  // Any other kind of list falls back to adding scaled values to the first three components, with
  // no quaternion product.
  if (quats == nullptr) {
    TBaseVectorList::AddScaledItems(other, f);
    return;
  }
  QUILLO_ASSERT(other.Count() >= Count());
  for (int i = 0; i < Count(); ++i)
    List()[i] = QuatProduct(List()[i], QuatSlerp(IdentityQuaternion, quats->List()[i], f));
}

}  // namespace quillo
