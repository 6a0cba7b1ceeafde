// The skinned mesh object: vertices bound to bones by weighted influences and
// re-posed from bone-space copies whenever the skeleton is posed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/morphable_mesh_object.h"

namespace quillo {

class TSkeleton;

// One influence of a bone on a vertex.
struct TBoneInfluence {
  std::int32_t BoneNumber;
  float Weight;
};
static_assert(sizeof(TBoneInfluence) == 8);

// The influences of one vertex.
using TVertexBoneWeightDynArray = std::vector<TBoneInfluence>;

class TSkeletonMeshObject : public TMorphableMeshObject {
 public:
  QUILLO_PERSISTENT_CLASS(TSkeletonMeshObject)
  using TMorphableMeshObject::TMorphableMeshObject;
  ~TSkeletonMeshObject() override;

  // The influence table: InfluenceRowCount rows of InfluencesPerVertex slots.
  // Row i belongs to vertex i; slots beyond a vertex's own influences are zero.
  std::int32_t InfluenceRowCount() const { return FRowCount; }
  std::int32_t InfluencesPerVertex() const { return FWidth; }
  // Reshape the table: existing influences keep row and slot, new ones are zero.
  void SetInfluenceRowCount(std::int32_t rows);
  void SetInfluencesPerVertex(std::int32_t width);
  // Slot `slot` of row `row`, unchecked.
  const TBoneInfluence& Influence(std::int32_t row, std::int32_t slot) const {
    return FTable[static_cast<std::size_t>(row) * static_cast<std::size_t>(FWidth) + static_cast<std::size_t>(slot)];
  }
  void SetInfluence(std::int32_t row, std::int32_t slot, const TBoneInfluence& influence);
  // Row `row`'s first slot (InfluencesPerVertex slots follow), unchecked; not
  // to be read through when the table is zero slots wide.
  const TBoneInfluence* InfluenceRow(std::int32_t row) const {
    return FTable.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(FWidth);
  }

  // Adds a row holding (bone, weight) in slot 0 (the table is at least one slot wide).
  void AppendInfluence(std::int32_t boneNumber, float weight);
  // Adds a row holding the influences in order, widening the table when needed.
  void AppendInfluences(std::span<const TBoneInfluence> influences);
  // Vertices that share equal ones are added through a TSkinnedMeshBuilder.

  // Copies the vertices and normals into the space of each slot's bone, from
  // the skeleton's absolute matrices as they are now (the reference pose).
  // Raises Exception when the mesh belongs to no skeleton or an influence with
  // a weight names a bone the skeleton lacks.
  void PrepareBoneSpaceMeshes();
  // Rewrites Vertices and Normals from the bone-space copies and the bones'
  // matrices in `palette`; normalizes the normals when asked. Raises EListError
  // "List index out of bounds (0)" when never prepared, and Exception, before
  // writing anything, when the vertex count changed since or an influence (in
  // use: any bone of a one-slot table, bones with a weight in a wider one)
  // names a bone the palette lacks. The bones in use are checked once per
  // call; the vertex loop then indexes the palette directly. Allocates nothing
  // unless the influences changed since the last call.
  void PoseMesh(const TBonePalette& palette, bool normalize);

  std::int32_t BoneSpaceMeshCount() const { return static_cast<std::int32_t>(FBoneSpaceMeshes.size()); }
  const TBaseMeshObject& BoneSpaceMesh(std::int32_t slot) const {
    return *FBoneSpaceMeshes[static_cast<std::size_t>(slot)];
  }

  void Clear() override;
  void ApplySkeletonPose(const TBonePalette& palette, bool normalizeNormals) override {
    PoseMesh(palette, normalizeNormals);
  }

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;

 private:
  TSkeleton& OwnerSkeleton() const;
  // Raises the missing-bone error for the first of rows 0..rows-1 whose
  // influences in use name a bone the palette lacks, when there is one.
  void CheckBonesInUse(const TBonePalette& palette, std::int32_t rows);
  void Reshape(std::int32_t rows, std::int32_t width);

  std::vector<TBoneInfluence> FTable;  // FAllocatedRows rows of FWidth slots
  std::int32_t FRowCount = 0;
  std::int32_t FWidth = 0;
  std::int32_t FAllocatedRows = 0;
  std::vector<std::unique_ptr<TBaseMeshObject>> FBoneSpaceMeshes;
  std::vector<std::int32_t> FBonesInUse;  // distinct, sorted: the bones rows 0..FBonesInUseRows-1 use
  std::int32_t FBonesInUseRows = -1;      // -1 when the table changed since
};

}  // namespace quillo
