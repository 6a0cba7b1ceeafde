// The owning list of the mesh objects of a base mesh.
#pragma once

#include <cstdint>
#include <memory>

#include "base/owning_list.h"
#include "model/mesh_object.h"

namespace quillo {

class TGLBaseMesh;
class TGLMaterialLibrary;

class TMeshObjectList : public TOwningList<TMeshObjectList, TMeshObject> {
 public:
  QUILLO_PERSISTENT_CLASS(TMeshObjectList)

  explicit TMeshObjectList(TGLBaseMesh* owner = nullptr) : FOwner(owner) {}
  ~TMeshObjectList() override;

  TGLBaseMesh* Owner() const { return FOwner; }

  // Drops material caches, then detaches and frees every mesh object.
  void Clear() override;
  // Skinned mesh objects read are prepared against the owner's skeleton as it is.
  void ReadFromArchive(TArchiveReader& reader) override;

  // Each on every item, in order, visible or not.
  void BindMaterials(const TGLMaterialLibrary* library);
  void UnbindMaterials();
  void TranslateVertices(const TAffineVector& delta);
  void Refresh();

  // Bounds starting from (1e30, 1e30, 1e30) and (-1e30, -1e30, -1e30).
  void ComputeBounds(TAffineVector& min, TAffineVector& max) const;
  // Widens min and max by every item's bounds (strictly smaller or larger).
  void ExtendBounds(TAffineVector& min, TAffineVector& max) const;
  // A new list (the caller's) with three positions per triangle of every item.
  std::unique_ptr<TAffineVectorList> CollectTriangles(TAffineVectorList* texCoords, TAffineVectorList* normals) const;

  // Morph targets of every morphable item.
  void ApplyMorphTarget(std::int32_t i);
  void BlendMorphTargets(std::int32_t i, std::int32_t j, float f);
  // The smallest target count among morphable items; 0 when there is none.
  std::int32_t MorphTargetCount() const;

 private:
  TGLBaseMesh* FOwner;
};

}  // namespace quillo
