// Mesh objects: per-vertex lists of a model and the face groups that index them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/owning_list.h"
#include "base/scalar_lists.h"
#include "base/vector_lists.h"
#include "model/bone_palette.h"
#include "model/draw_cache.h"
#include "model/face_groups.h"

namespace quillo {

class TGLMaterialLibrary;
class TMeshObjectList;

// Named vertex and normal arrays in the mesh's local space.
class TBaseMeshObject : public TPersistentObject {
 public:
  QUILLO_PERSISTENT_CLASS(TBaseMeshObject)

  std::string Name;
  TAffineVectorList Vertices;
  TAffineVectorList Normals;  // one per vertex, or empty
  bool Visible = true;

  void SetVertices(const TAffineVectorList& list) { Vertices.CopyFrom(&list); }
  void SetNormals(const TAffineVectorList& list) { Normals.CopyFrom(&list); }

  // Empties and releases the lists.
  virtual void Clear();
  // Adds the sum of all vertices to `sum` and their number to `count`.
  void AccumulateCentroid(TAffineVector& sum, std::int32_t& count) const;
  virtual void TranslateVertices(const TAffineVector& delta);
  // A new list (the caller's) with three positions per triangle; outputs, when
  // given, receive the parallel texture coordinates and normals.
  virtual std::unique_ptr<TAffineVectorList> CollectTriangles(TAffineVectorList* texCoords,
                                                              TAffineVectorList* normals) const;

  // Called by the skeleton's ApplyPose for every mesh object of its owner, in
  // list order, with the bones' absolute matrices of the new pose (valid for
  // the call). Skinned mesh objects rewrite their vertices and normals here;
  // others do nothing.
  virtual void ApplySkeletonPose(const TBonePalette& palette, bool normalizeNormals);

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;
};

enum TMeshObjectPrimitive : std::uint8_t {
  mopTriangles = 0,      // every three consecutive vertices form a triangle
  mopTriangleStrip = 1,  // the vertex list is one strip
  mopFaceGroups = 2      // the face groups define the triangles
};

// TMeshObject.DrawOptions bit: draw the face groups grouped by material.
inline constexpr std::uint8_t modGroupByMaterial = 1;

// A drawable mesh object.
class TMeshObject : public TBaseMeshObject {
 public:
  QUILLO_PERSISTENT_CLASS(TMeshObject)

  TMeshObject() = default;
  // Made in a list: the object appends itself to it.
  explicit TMeshObject(TMeshObjectList* owner);
  // An object still in a list removes itself from it.
  ~TMeshObject() override;

  TMeshObjectList* Owner() const { return FOwner; }

  TAffineVectorList TexCoords;      // (s, t, carried third component) per vertex, or empty
  TTexPointList LightmapTexCoords;  // per vertex, or empty
  TVectorList Colors;               // RGBA per vertex in linear light (as glTF keeps them), or empty
  TFaceGroups FaceGroups{this};
  TMeshObjectPrimitive Primitive = mopTriangles;
  std::uint8_t DrawOptions = 0;  // modGroupByMaterial
  // The drawing layer's plan for this object (see draw_cache.h); dropped by
  // Refresh and Clear.
  TDrawCacheSlot DrawCache;

  void Clear() override;
  std::unique_ptr<TAffineVectorList> CollectTriangles(TAffineVectorList* texCoords,
                                                      TAffineVectorList* normals) const override;
  std::int32_t CountTriangles() const;
  // Per-axis extremes of Vertices; an empty list gives (+inf...) and (-inf...).
  void ComputeBounds(TAffineVector& min, TAffineVector& max) const;
  void Refresh();
  // Inside the bounding box, faces included.
  bool ContainsPoint(const TAffineVector& p) const;
  void BindMaterials(const TGLMaterialLibrary* library) { FaceGroups.BindMaterials(library); }
  void UnbindMaterials() { FaceGroups.UnbindMaterials(); }

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;

 private:
  friend class TMeshObjectList;
  friend class TOwningList<TMeshObjectList, TMeshObject>;
  TMeshObjectList* FOwner = nullptr;
};

}  // namespace quillo
