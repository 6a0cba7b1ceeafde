// Builds a skinned mesh object vertex by vertex, sharing equal vertices: what
// a reader holds for the duration of one read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/hash_index.h"
#include "base/vector_types.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {

class TSkinnedMeshBuilder {
 public:
  // Builds onto `mesh` (not owned; it must outlive the builder), whose
  // vertices, normals and influence table may already hold vertices: they are
  // found like the builder's own. While the builder is in use, those lists
  // should change only through it; a change of their counts or of the table's
  // width is noticed and costs one rebuild of the index, a change in place is
  // not.
  explicit TSkinnedMeshBuilder(TSkeletonMeshObject& mesh) : FMesh(mesh) {}

  // The index of the first vertex bound to `boneNumber` (slot 0) with the same
  // position and normal bit for bit, or of a new vertex appended with that single
  // influence (weight 1). On a table wider than one slot the influence is
  // matched as {(boneNumber, 1.0)}.
  std::int32_t AddWeightedVertex(std::int32_t boneNumber, const TAffineVector& position, const TAffineVector& normal);
  // The same with several influences: a row matches when its first
  // influences.size() slots hold equal bone numbers and weights (weights compare
  // as numbers: 0.0 equals -0.0, a NaN weight equals nothing). More influences
  // than the table is wide widen it.
  std::int32_t AddWeightedVertex(std::span<const TBoneInfluence> influences, const TAffineVector& position,
                                 const TAffineVector& normal);

 private:
  // The kind of query the index answers: -1 one bone in slot 0; m >= 0 the
  // first m slots with their weights.
  static constexpr std::int32_t kOneBone = -1;

  // One index per kind of query, kept while the table keeps its width, so
  // that rows of 1 to 4 links in turn (as files have them) cost no rebuild.
  struct TModeIndex {
    THashIndex<1> Index;  // at most half full
    bool Built = false;
  };

  std::int32_t Find(std::int32_t mode, std::span<const TBoneInfluence> query, const TAffineVector& position,
                    const TAffineVector& normal);
  TModeIndex& IndexFor(std::int32_t mode);
  void Rebuild(std::int32_t mode, TModeIndex& index);
  void Resync();
  bool InSync() const;
  void IndexVertex(std::int32_t mode, TModeIndex& index, std::int32_t i);
  bool Indexable(std::int32_t mode, const TBoneInfluence* row) const;
  bool Matches(std::int32_t mode, std::int32_t i, const TBoneInfluence* query, const TAffineVector& position,
               const TAffineVector& normal) const;
  std::uint64_t VertexHash(std::int32_t mode, std::int32_t i) const;
  std::int32_t AppendVertex(std::int32_t widthBefore, const TAffineVector& position, const TAffineVector& normal);

  TSkeletonMeshObject& FMesh;
  std::vector<TModeIndex> FIndexes;  // by mode + 1
  // The counts and width the indexes were built for; -1 before the first build.
  std::int32_t FVertices = -1, FNormals = -1, FRows = -1, FWidth = -1;
};

}  // namespace quillo
