// Mesh objects and the owning list of them that a base mesh holds.
#pragma once

#include <string>

#include "base/persistent_object_list.h"
#include "base/vector_lists.h"

namespace quillo {

// Named vertex and normal arrays in the mesh's local space.
class TBaseMeshObject : public TPersistentObject {
 public:
  QUILLO_PERSISTENT_CLASS(TBaseMeshObject)

  std::string Name;
  TAffineVectorList Vertices;
  TAffineVectorList Normals;  // one per vertex, or empty
  bool Visible = true;

  // Called by the skeleton's ApplyPose for every mesh object of its owner, in
  // list order, after the bones' absolute matrices were updated. Skinned mesh
  // objects rewrite their vertices and normals here; others do nothing.
  virtual void ApplySkeletonPose(bool normalizeNormals);

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;
};

// Owning list of mesh objects.
class TMeshObjectList : public TPersistentObjectList {
 public:
  QUILLO_PERSISTENT_CLASS(TMeshObjectList)
  TMeshObjectList() = default;
  ~TMeshObjectList() override;

  TBaseMeshObject* Items(int i) const { return static_cast<TBaseMeshObject*>(TPersistentObjectList::Items(i)); }
  // Frees every mesh object.
  void Clear() override;

 protected:
  bool AcceptsItem(const TPersistentObject* item) const override;
};

}  // namespace quillo
