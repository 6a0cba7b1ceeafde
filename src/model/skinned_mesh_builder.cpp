/*
 * Adds vertices to a skinned mesh, returning an existing vertex when one matches the requested
 * influences, position and normal. Lookups use one hash index per mode, which is either kOneBone,
 * comparing a bone number alone, or the number of influences in the query. Find starts over when
 * the mesh's counts are not those last seen, and builds an index at its first use. On a miss the
 * caller appends the influence row first; AppendVertex then adds position and normal and extends
 * the indexes already built.
 */
#include "model/skinned_mesh_builder.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/vector_geometry.h"

namespace quillo {

namespace {

// Two 32-bit words as one 64-bit word.
std::uint64_t Pair(std::uint32_t low, std::uint32_t high) { return std::uint64_t{low} | std::uint64_t{high} << 32; }
// Positions and normals hash by their bits because Matches compares them bitwise; there 0.0 and
// -0.0 are different, unlike in weights.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Weights compare as numbers: 0.0 and -0.0 hash alike.
std::uint32_t WeightBits(float w) { return w == 0.0f ? 0u : std::bit_cast<std::uint32_t>(w); }

// The key's words are multiplied by separate odd constants and summed (the
// products do not wait on one another), then mixed down.
std::uint64_t KeyHash(std::int32_t mode, const TBoneInfluence* row, const TAffineVector& position,
                      const TAffineVector& normal) {
  std::uint64_t h = Pair(Bits(position.x), Bits(position.y)) * 0x9E3779B97F4A7C15ULL +
                    Pair(Bits(position.z), Bits(normal.x)) * 0xC2B2AE3D27D4EB4FULL +
                    Pair(Bits(normal.y), Bits(normal.z)) * 0x165667B19E3779F9ULL;
  // The weight stays out of the hash in this mode, as Matches ignores it too; keys that match must
  // hash alike.
  if (mode < 0) {
    h += std::uint64_t{static_cast<std::uint32_t>(row[0].BoneNumber)} * 0xD6E8FEB86659FD93ULL;
  } else {
    // Each step depends on the one before, so the order of the influences counts, just as Matches
    // compares slot by slot.
    for (std::int32_t j = 0; j < mode; ++j)
      h = (h ^ Pair(static_cast<std::uint32_t>(row[j].BoneNumber), WeightBits(row[j].Weight))) * 0xFF51AFD7ED558CCDULL;
  }
  return MixHash(h);
}

bool HasNaNWeight(const TBoneInfluence* row, std::int32_t count) {
  for (std::int32_t j = 0; j < count; ++j)
    if (std::isnan(row[j].Weight)) return true;
  return false;
}

}  // namespace

// Each index holds, for each class of equal keys (bones, weights, position
// and normal as its query kind compares them), the first vertex of that class,
// so a lookup returns what a scan from vertex 0 would return.

bool TSkinnedMeshBuilder::Indexable(std::int32_t mode, const TBoneInfluence* row) const {
  if (mode == kOneBone) return FMesh.InfluencesPerVertex() >= 1;
  // A NaN weight equals nothing, itself included, so such a row could never be found and is left
  // out. A mode above the table's width would read past the row.
  return mode <= FMesh.InfluencesPerVertex() && !HasNaNWeight(row, mode);
}

bool TSkinnedMeshBuilder::Matches(std::int32_t mode, std::int32_t i, const TBoneInfluence* query,
                                  const TAffineVector& position, const TAffineVector& normal) const {
  const TBoneInfluence* row = FMesh.InfluenceRow(i);
  if (mode == kOneBone) {
    if (row[0].BoneNumber != query[0].BoneNumber) return false;
  } else {
    // Slots from mode onwards are not compared: the query {4, 1.0} matches a row of {4, 1.0}, {0,
    // 0.0} and also one of {4, 1.0}, {7, 0.5}.
    for (std::int32_t j = 0; j < mode; ++j)
      if (row[j].BoneNumber != query[j].BoneNumber || !(row[j].Weight == query[j].Weight)) return false;
  }
  return BitwiseEqual3(FMesh.Vertices[i], position) && BitwiseEqual3(FMesh.Normals[i], normal);
}

std::uint64_t TSkinnedMeshBuilder::VertexHash(std::int32_t mode, std::int32_t i) const {
  return KeyHash(mode, FMesh.InfluenceRow(i), FMesh.Vertices[i], FMesh.Normals[i]);
}

void TSkinnedMeshBuilder::IndexVertex(std::int32_t mode, TModeIndex& index, std::int32_t i) {
  const TBoneInfluence* row = FMesh.InfluenceRow(i);
  if (!Indexable(mode, row)) return;
  index.Index.Insert(
      i, VertexHash(mode, i), [this, mode](std::int32_t e) { return VertexHash(mode, e); },
      [&](std::int32_t e) { return Matches(mode, e, row, FMesh.Vertices[i], FMesh.Normals[i]); });
}

bool TSkinnedMeshBuilder::InSync() const {
  // Compares counts, not contents: an edit in place that keeps all four goes unnoticed here.
  return FVertices == FMesh.Vertices.Count() && FNormals == FMesh.Normals.Count() &&
         FRows == FMesh.InfluenceRowCount() && FWidth == FMesh.InfluencesPerVertex();
}

void TSkinnedMeshBuilder::Resync() {
  // Only marks the indexes; each is rebuilt when its mode is next looked up.
  for (TModeIndex& index : FIndexes) index.Built = false;
  FVertices = FMesh.Vertices.Count();
  FNormals = FMesh.Normals.Count();
  FRows = FMesh.InfluenceRowCount();
  FWidth = FMesh.InfluencesPerVertex();
}

void TSkinnedMeshBuilder::Rebuild(std::int32_t mode, TModeIndex& index) {
  // A vertex can be hashed only where it has a position, a normal and an influence row.
  const std::int32_t count = std::min({FMesh.Vertices.Count(), FMesh.Normals.Count(), FMesh.InfluenceRowCount()});
  index.Index.Reset(static_cast<std::size_t>(count));
  // Ascending order lets the lowest vertex of each class be the one kept.
  for (std::int32_t i = 0; i < count; ++i) IndexVertex(mode, index, i);
  index.Built = true;
}

TSkinnedMeshBuilder::TModeIndex& TSkinnedMeshBuilder::IndexFor(std::int32_t mode) {
  // The shift by one gives slot 0 to kOneBone and slot 3 to queries of two influences;
  // AppendVertex reverses it.
  const auto slot = static_cast<std::size_t>(mode + 1);
  if (FIndexes.size() <= slot) FIndexes.resize(slot + 1);
  TModeIndex& index = FIndexes[slot];
  if (!index.Built) Rebuild(mode, index);
  return index;
}

std::int32_t TSkinnedMeshBuilder::Find(std::int32_t mode, std::span<const TBoneInfluence> query,
                                       const TAffineVector& position, const TAffineVector& normal) {
  if (!InSync()) Resync();
  TModeIndex& index = IndexFor(mode);
  // With -1 for a NaN weight, the caller adds a new vertex each time.
  if (!Indexable(mode, query.data())) return -1;
  return index.Index.Find(KeyHash(mode, query.data(), position, normal),
                          [&](std::int32_t e) { return Matches(mode, e, query.data(), position, normal); });
}

std::int32_t TSkinnedMeshBuilder::AppendVertex(std::int32_t widthBefore, const TAffineVector& position,
                                               const TAffineVector& normal) {
  // The indexes follow an append of one row that kept the table's width.
  const std::int32_t rows = FMesh.InfluenceRowCount();
  // The influence row is already in the table, hence rows - 1: with 10 vertices indexed, rows is
  // 11 and FRows still 10. A changed width rules out extending, since it alters which modes can be
  // indexed.
  const bool inSync = FWidth == widthBefore && widthBefore == FMesh.InfluencesPerVertex() &&
                      FVertices == FMesh.Vertices.Count() && FNormals == FMesh.Normals.Count() && FRows == rows - 1;
  FMesh.Vertices.Add(position);
  FMesh.Normals.Add(normal);
  const std::int32_t vertex = FMesh.Normals.Count() - 1;
  // Equal counts mean that the new vertex and the new row share one index, which IndexVertex
  // relies on.
  if (inSync && FMesh.Vertices.Count() == rows && FMesh.Normals.Count() == rows) {
    FVertices = FNormals = FRows = rows;
    for (std::size_t slot = 0; slot < FIndexes.size(); ++slot)
      if (FIndexes[slot].Built) IndexVertex(static_cast<std::int32_t>(slot) - 1, FIndexes[slot], vertex);
  } else {
    FVertices = -1;  // every index is rebuilt at its next lookup
  }
  return vertex;
}

std::int32_t TSkinnedMeshBuilder::AddWeightedVertex(std::int32_t boneNumber, const TAffineVector& position,
                                                    const TAffineVector& normal) {
  const TBoneInfluence influence{boneNumber, 1.0f};
  // In a wider table the weight 1.0 has to match as well, so the general overload takes over.
  if (FMesh.InfluencesPerVertex() > 1) return AddWeightedVertex(std::span(&influence, 1), position, normal);
  const std::int32_t found = Find(kOneBone, std::span(&influence, 1), position, normal);
  if (found >= 0) return found;
  // Read before the append, which may widen the table from 0 to 1; AppendVertex needs the earlier
  // value to notice that.
  const std::int32_t width = FMesh.InfluencesPerVertex();
  FMesh.AppendInfluence(boneNumber, 1.0f);
  return AppendVertex(width, position, normal);
}

std::int32_t TSkinnedMeshBuilder::AddWeightedVertex(std::span<const TBoneInfluence> influences,
                                                    const TAffineVector& position, const TAffineVector& normal) {
  const auto m = static_cast<std::int32_t>(influences.size());
  if (m <= FMesh.InfluencesPerVertex()) {  // a wider query matches no row
    const std::int32_t found = Find(m, influences, position, normal);
    if (found >= 0) return found;
  }
  const std::int32_t width = FMesh.InfluencesPerVertex();
  FMesh.AppendInfluences(influences);
  return AppendVertex(width, position, normal);
}

}  // namespace quillo
