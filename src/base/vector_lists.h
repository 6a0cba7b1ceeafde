// Lists of three- and four-component vectors and of quaternions, with the
// whole-list operations the mesh and skeleton code uses. Operations of
// TBaseVectorList read and write the first three components of each item.
// Count checks that fail raise EAssertionFailed; the target list may already
// have been resized then.
#pragma once

#include "base/base_list.h"
#include "base/vector_types.h"

namespace quillo {

class TBaseVectorList : public TBaseList {
 public:
  // min := (+inf, +inf, +inf), max := (-inf, -inf, -inf), widened by every item.
  void ComputeBounds(TAffineVector& min, TAffineVector& max) const;
  TAffineVector SumItems() const;
  // Largest |dx| + |dy| + |dz| between item i and other's item i (equal counts).
  float LargestDistanceTo(const TBaseVectorList& other) const;
  void AddItems(const TBaseVectorList& other);       // other.Count >= Count
  void SubtractItems(const TBaseVectorList& other);  // other.Count >= Count
  // Euler triples interpolated through quaternions; t = 0 (or a == b) copies a
  // exactly and t = 1 copies b.
  void InterpolateAngles(const TBaseVectorList& a, const TBaseVectorList& b, float t);
  void AddScaledAngles(const TBaseVectorList& other, float f);         // equal counts
  virtual void AddScaledItems(const TBaseVectorList& other, float f);  // other.Count >= Count
  // Makes this list a + t (b - a); only between lists of this list's own kind,
  // otherwise nothing happens.
  virtual void Interpolate(const TBaseVectorList& a, const TBaseVectorList& b, float t);
  // Normalizes the first three components of every item (no zero test).
  void NormalizeItems();

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;

 protected:
  using TBaseList::TBaseList;
  TAffineVector Xyz(int i) const {
    TAffineVector v;
    std::memcpy(&v, ItemAddress(i), sizeof v);
    return v;
  }
  void SetXyz(int i, const TAffineVector& v) { std::memcpy(ItemAddress(i), &v, sizeof v); }
};

class TAffineVectorList : public TBaseVectorList {
 public:
  QUILLO_PERSISTENT_CLASS(TAffineVectorList)
  TAffineVectorList() : TBaseVectorList(sizeof(TAffineVector)) {}

  TAffineVector* List() { return TypedList<TAffineVector>(); }
  const TAffineVector* List() const { return TypedList<TAffineVector>(); }
  TAffineVector& operator[](int i) { return List()[i]; }
  const TAffineVector& operator[](int i) const { return List()[i]; }
  TAffineVector Items(int i) const { return List()[i]; }
  void SetItems(int i, const TAffineVector& v) { List()[i] = v; }

  int Add(const TAffineVector& v) { return AppendItem(v); }
  int Add(const TVector4f& v) { return AppendItem(TAffineVector{v.x, v.y, v.z}); }
  int Add(float x, float y, float z);
  void AddThree(const TAffineVector& a, const TAffineVector& b, const TAffineVector& c);
  // Appends other's items, growing the storage to exactly the new count.
  void AppendList(const TAffineVectorList* other);
  // First index holding a bitwise-equal vector, or -1.
  int IndexOf(const TAffineVector& v) const;
  int FindOrAppend(const TAffineVector& v);
  void TranslateItems(const TAffineVector& d);
  void ScaleItems(float f);
  void Interpolate(const TBaseVectorList& a, const TBaseVectorList& b, float t) override;
};

class TVectorList : public TBaseVectorList {
 public:
  QUILLO_PERSISTENT_CLASS(TVectorList)
  TVectorList() : TBaseVectorList(sizeof(TVector4f)) {}

  TVector4f* List() { return TypedList<TVector4f>(); }
  const TVector4f* List() const { return TypedList<TVector4f>(); }
  TVector4f& operator[](int i) { return List()[i]; }
  const TVector4f& operator[](int i) const { return List()[i]; }
  TVector4f Items(int i) const { return List()[i]; }
  void SetItems(int i, const TVector4f& v) { List()[i] = v; }

  int Add(const TVector4f& v) { return AppendItem(v); }
  int Add(const TAffineVector& v, float w) { return AppendItem(MakeVector4(v, w)); }
  int Add(float x, float y, float z, float w) { return AppendItem(TVector4f{x, y, z, w}); }
  void Interpolate(const TBaseVectorList& a, const TBaseVectorList& b, float t) override;

 private:
  static TVector4f MakeVector4(const TAffineVector& v, float w) { return {v.x, v.y, v.z, w}; }
};

class TQuaternionList : public TBaseVectorList {
 public:
  QUILLO_PERSISTENT_CLASS(TQuaternionList)
  TQuaternionList() : TBaseVectorList(sizeof(TQuaternion)) {}

  TQuaternion* List() { return TypedList<TQuaternion>(); }
  const TQuaternion* List() const { return TypedList<TQuaternion>(); }
  TQuaternion& operator[](int i) { return List()[i]; }
  const TQuaternion& operator[](int i) const { return List()[i]; }
  TQuaternion Items(int i) const { return List()[i]; }
  void SetItems(int i, const TQuaternion& q) { List()[i] = q; }

  // Slerp of two quaternion lists.
  void Interpolate(const TBaseVectorList& a, const TBaseVectorList& b, float t) override;
  // With another quaternion list: item i := item i * slerp(identity, other[i], f).
  void AddScaledItems(const TBaseVectorList& other, float f) override;
};

}  // namespace quillo
