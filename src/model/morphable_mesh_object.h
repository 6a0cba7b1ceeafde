// Mesh objects with morph targets: alternative vertex and normal sets.
#pragma once

#include <cstdint>

#include "base/owning_list.h"
#include "model/mesh_object.h"

namespace quillo {

class TMeshMorphTargetList;

// One morph target: named vertex and normal lists.
class TMeshMorphTarget : public TBaseMeshObject {
 public:
  QUILLO_PERSISTENT_CLASS(TMeshMorphTarget)

  TMeshMorphTarget() = default;
  explicit TMeshMorphTarget(TMeshMorphTargetList* owner);
  ~TMeshMorphTarget() override;

  TMeshMorphTargetList* Owner() const { return FOwner; }

 private:
  friend class TOwningList<TMeshMorphTargetList, TMeshMorphTarget>;
  TMeshMorphTargetList* FOwner = nullptr;
};

// Owning list of morph targets.
class TMeshMorphTargetList : public TOwningList<TMeshMorphTargetList, TMeshMorphTarget> {
 public:
  QUILLO_PERSISTENT_CLASS(TMeshMorphTargetList)

  void TranslateVertices(const TAffineVector& delta);
};

class TMorphableMeshObject : public TMeshObject {
 public:
  QUILLO_PERSISTENT_CLASS(TMorphableMeshObject)
  using TMeshObject::TMeshObject;

  TMeshMorphTargetList MorphTargets;

  void Clear() override;
  void TranslateVertices(const TAffineVector& delta) override;
  // Copies target i's vertices and normals (each when the target has any).
  // EAssertionFailed when i is not a target index, except 0 with no targets.
  void ApplyMorphTarget(std::int32_t i);
  // Target i at f = 0, target j at f = 1, their linear mix otherwise (normals
  // renormalized).
  void BlendMorphTargets(std::int32_t i, std::int32_t j, float f);

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;
};

}  // namespace quillo
