// Face groups: which vertices of a mesh object form triangles, and the name of
// the material that draws them.
#pragma once

#include <cstdint>
#include <string>

#include "base/owning_list.h"
#include "base/scalar_lists.h"
#include "base/vector_lists.h"

namespace quillo {

class TFaceGroups;
class TGLLibMaterial;
class TGLMaterialLibrary;
class TMeshObject;

enum TFaceGroupPrimitive : std::uint8_t {
  fgpTriangles = 0,
  fgpTriangleStrip = 1,
  fgpSeparateTriangles = 2,  // behaves exactly like fgpTriangles
  fgpTriangleFan = 3,
  fgpQuads = 4
};

// Base of the face group kinds.
class TFaceGroup : public TPersistentObject {
 public:
  QUILLO_PERSISTENT_CLASS(TFaceGroup)

  TFaceGroup() = default;
  // Made in a list: the group appends itself to it.
  explicit TFaceGroup(TFaceGroups* owner);
  // A group still in a list removes itself from it.
  ~TFaceGroup() override;

  TFaceGroups* Owner() const { return FOwner; }
  // The mesh object whose lists the group indexes, or none.
  TMeshObject* OwnerMeshObject() const;

  std::string MaterialName;
  // The library material found under MaterialName by the last bind, or none.
  // Not owned; valid until the next UnbindMaterial.
  TGLLibMaterial* MaterialCache = nullptr;
  std::int32_t LightmapIndex = -1;  // -1: no lightmap

  void BindMaterial(const TGLMaterialLibrary* library);
  void UnbindMaterial() { MaterialCache = nullptr; }

  // Appends three entries per triangle to each output given (none are skipped).
  virtual void AppendTriangles(TAffineVectorList* positions, TAffineVectorList* texCoords,
                               TAffineVectorList* normals) const;
  // Raises EAbstractError on the base class.
  virtual std::int32_t CountTriangles() const;
  virtual void ReverseWinding();
  virtual void Refresh();

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;

 private:
  friend class TOwningList<TFaceGroups, TFaceGroup>;
  TFaceGroups* FOwner = nullptr;
};

// Triangles by vertex index, one entry per corner.
class TFGVertexIndexList : public TFaceGroup {
 public:
  QUILLO_PERSISTENT_CLASS(TFGVertexIndexList)
  using TFaceGroup::TFaceGroup;

  TIntegerList VertexIndices;
  TFaceGroupPrimitive Primitive = fgpTriangles;

  std::int32_t AddIndex(std::int32_t vertexIndex) { return VertexIndices.Add(vertexIndex); }

  void AppendTriangles(TAffineVectorList* positions, TAffineVectorList* texCoords,
                       TAffineVectorList* normals) const override;
  // Quads count two triangles each.
  std::int32_t CountTriangles() const override;
  void ReverseWinding() override;

  // Appends source[indices[k]] for the corners of every triangle of this
  // group's primitive; zero vectors when `source` is empty. Nothing when
  // `destination` is none or fewer than three indices are given. Raises
  // Exception for an index outside `source`.
  void AppendCorners(const TAffineVectorList& source, TAffineVectorList* destination,
                     const TIntegerList& indices) const;

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;
};

// Separate vertex, normal and texture-coordinate indices per corner.
class TFGVertexNormalTexIndexList : public TFGVertexIndexList {
 public:
  QUILLO_PERSISTENT_CLASS(TFGVertexNormalTexIndexList)
  using TFGVertexIndexList::TFGVertexIndexList;

  TIntegerList NormalIndices;    // empty: the vertex index serves
  TIntegerList TexCoordIndices;  // empty: the vertex index serves

  void AddCorner(std::int32_t vertexIndex, std::int32_t normalIndex, std::int32_t texCoordIndex);
  // Room for `corners` more corners, so that adding them allocates nothing.
  void ReserveCorners(std::int32_t corners);

  void AppendTriangles(TAffineVectorList* positions, TAffineVectorList* texCoords,
                       TAffineVectorList* normals) const override;
  // Reverses the normal and texture-coordinate indices too, so that corners stay whole.
  void ReverseWinding() override;

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;
};

// A vertex index per corner plus the group's own texture coordinate per corner.
class TFGIndexTexCoordList : public TFGVertexIndexList {
 public:
  QUILLO_PERSISTENT_CLASS(TFGIndexTexCoordList)
  using TFGVertexIndexList::TFGVertexIndexList;

  TAffineVectorList TexCoords;

  void AppendTriangles(TAffineVectorList* positions, TAffineVectorList* texCoords,
                       TAffineVectorList* normals) const override;

  void WriteToArchive(TArchiveWriter& writer) const override;
  void ReadFromArchive(TArchiveReader& reader) override;
};

// Owning list of the face groups of one mesh object.
class TFaceGroups : public TOwningList<TFaceGroups, TFaceGroup> {
 public:
  QUILLO_PERSISTENT_CLASS(TFaceGroups)

  explicit TFaceGroups(TMeshObject* owner = nullptr) : FOwner(owner) {}

  TMeshObject* Owner() const { return FOwner; }

  void AppendTriangles(TAffineVectorList* positions, TAffineVectorList* texCoords, TAffineVectorList* normals) const;
  void BindMaterials(const TGLMaterialLibrary* library);
  void UnbindMaterials();

 protected:
  // Only the concrete index kinds are ever made.
  bool AcceptsItem(const TPersistentObject* item) const override;

 private:
  TMeshObject* FOwner;
};

// Appends the triangles of a strip: (s[k], s[k+1], s[k+2]) for even k and
// (s[k+2], s[k+1], s[k]) for odd k.
void StripToTriangles(const TAffineVectorList& source, TAffineVectorList& destination);

}  // namespace quillo
