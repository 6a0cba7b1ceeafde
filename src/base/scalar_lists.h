// Lists of texture points, integers, floats and bytes.
#pragma once

#include <cstdint>

#include "base/base_list.h"
#include "base/vector_types.h"

namespace quillo {

// Texture points held by value in TBaseList, which learns the item size from the constructor; this
// class adds typed access.
class TTexPointList : public TBaseList {
 public:
  QUILLO_PERSISTENT_CLASS(TTexPointList)
  TTexPointList() : TBaseList(sizeof(TTexPoint)) {}

  // The type given here must match the size passed to the constructor, or indexing would step by
  // the wrong width.
  TTexPoint* List() { return TypedList<TTexPoint>(); }
  const TTexPoint* List() const { return TypedList<TTexPoint>(); }
  // Plain pointer indexing: nothing here checks the range.
  TTexPoint& operator[](int i) { return List()[i]; }
  const TTexPoint& operator[](int i) const { return List()[i]; }
};

// Integers of exactly 32 bits.
class TIntegerList : public TBaseList {
 public:
  QUILLO_PERSISTENT_CLASS(TIntegerList)
  TIntegerList() : TBaseList(sizeof(std::int32_t)) {}

  std::int32_t* List() { return TypedList<std::int32_t>(); }
  const std::int32_t* List() const { return TypedList<std::int32_t>(); }
  std::int32_t& operator[](int i) { return List()[i]; }
  const std::int32_t& operator[](int i) const { return List()[i]; }
  // Returns a copy, while the index operator gives a reference that can be written through.
  std::int32_t Items(int i) const { return List()[i]; }
  void SetItems(int i, std::int32_t v) { List()[i] = v; }

  // The value already has the item type when it reaches AppendItem, so its width matches the
  // list's items.
  int Add(std::int32_t v) { return AppendItem(v); }
  void AddPair(std::int32_t a, std::int32_t b);
  void AddTriple(std::int32_t a, std::int32_t b, std::int32_t c);
};

// Single-precision floats, with the same access pattern as the integer list.
class TSingleList : public TBaseList {
 public:
  QUILLO_PERSISTENT_CLASS(TSingleList)
  TSingleList() : TBaseList(sizeof(float)) {}

  float* List() { return TypedList<float>(); }
  const float* List() const { return TypedList<float>(); }
  float& operator[](int i) { return List()[i]; }
  const float& operator[](int i) const { return List()[i]; }

  // An integer argument is converted to float at the call, so Add(1) stores 1.0f.
  int Add(float v) { return AppendItem(v); }
};

// Unsigned bytes, one per item.
class TByteList : public TBaseList {
 public:
  QUILLO_PERSISTENT_CLASS(TByteList)
  TByteList() : TBaseList(sizeof(std::uint8_t)) {}

  std::uint8_t* List() { return TypedList<std::uint8_t>(); }
  const std::uint8_t* List() const { return TypedList<std::uint8_t>(); }
  std::uint8_t& operator[](int i) { return List()[i]; }
  const std::uint8_t& operator[](int i) const { return List()[i]; }
  void SetItems(int i, std::uint8_t v) { List()[i] = v; }

  // A wider argument is reduced modulo 256 at the call: 300 is stored as 44.
  int Add(std::uint8_t v) { return AppendItem(v); }
};

}  // namespace quillo
