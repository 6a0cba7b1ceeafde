/*
 * Expands indexed face groups into flat lists with three entries per triangle, and stores the
 * groups in archives. AppendTriangles takes the lists of the owning mesh object, and AppendCorners
 * walks the primitive and copies the picked entries through TCornerWriter. Positions, texture
 * coordinates and normals come from separate passes that have to emit corners in the same order,
 * or the outputs no longer match entry by entry. In an archive each index list class puts its
 * version first, then its base's part, then its own fields, and reading has to follow that order.
 */
#include "model/face_groups.h"

#include <algorithm>

#include "base/exceptions.h"
#include "model/material_library.h"
#include "model/mesh_object.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TFGVertexIndexList);
QUILLO_REGISTER_PERSISTENT_CLASS(TFGVertexNormalTexIndexList);
QUILLO_REGISTER_PERSISTENT_CLASS(TFGIndexTexCoordList);
QUILLO_REGISTER_PERSISTENT_CLASS(TFaceGroups);

namespace {

TFaceGroupPrimitive ReadPrimitive(TArchiveReader& reader, const char* className) {
  const std::uint8_t value = reader.ReadByte();
  // The byte is unsigned, so one upper test covers the range, provided fgpQuads stays the highest
  // enumerator. Without it an unknown value would only surface later, in the switches over
  // Primitive.
  if (value > fgpQuads) throw EFilerError(Format("%s : unknown primitive %d", className, value));
  return static_cast<TFaceGroupPrimitive>(value);
}

// Appends source entries picked by position in `indices`, checking each index.
class TCornerWriter {
 public:
  TCornerWriter(const TAffineVectorList& source, TAffineVectorList& destination, const TIntegerList& indices)
      : FSource(source), FDestination(destination), FIndices(indices) {}

  // The position k itself is not checked; callers keep it below the count of the index list. With
  // an empty source the index is not even read, so a mesh without normals, say, yields one zero
  // vector per corner.
  void Corner(int k) {
    if (FSource.Count() == 0) {
      FDestination.Add(NullVector);  // keeps the outputs parallel
      return;
    }
    const std::int32_t index = FIndices[k];
    if (index < 0 || index >= FSource.Count())
      throw Exception(Format("Face group index %d is outside its list (%d entries)", index, FSource.Count()));
    FDestination.Add(FSource[index]);
  }
  void Triangle(int a, int b, int c) {
    Corner(a);
    Corner(b);
    Corner(c);
  }

 private:
  const TAffineVectorList& FSource;
  TAffineVectorList& FDestination;
  const TIntegerList& FIndices;
};

// Odd triangles are emitted backwards because the winding alternates along a strip, so all come
// out facing the same way. Five corners give (0,1,2), (3,2,1) and (2,3,4).
void AppendStrip(int n, TCornerWriter& out) {
  for (int k = 0; k + 2 < n; ++k) {
    if (k % 2 == 0)
      out.Triangle(k, k + 1, k + 2);
    else
      out.Triangle(k + 2, k + 1, k);
  }
}

}  // namespace

// Uses the same corner order as AppendStrip, so texture coordinates expanded here line up with
// positions expanded there. Fewer than three entries add nothing.
void StripToTriangles(const TAffineVectorList& source, TAffineVectorList& destination) {
  const int n = source.Count();
  if (n < 3) return;
  // A strip of n corners holds n - 2 triangles: 5 entries add 9.
  destination.EnsureCapacity(destination.Count() + 3 * (n - 2));
  for (int k = 0; k + 2 < n; ++k) {
    if (k % 2 == 0) {
      destination.AddThree(source[k], source[k + 1], source[k + 2]);
    } else {
      destination.AddThree(source[k + 2], source[k + 1], source[k]);
    }
  }
}

// ---- TFaceGroup

TFaceGroup::TFaceGroup(TFaceGroups* owner) : FOwner(owner) {
  // The group enters its owner's list by itself, so code that creates one with an owner must not
  // add it again.
  if (owner != nullptr) owner->Add(this);
}

TFaceGroup::~TFaceGroup() {
  if (FOwner != nullptr) FOwner->Remove(this);
}

TMeshObject* TFaceGroup::OwnerMeshObject() const { return FOwner != nullptr ? FOwner->Owner() : nullptr; }

void TFaceGroup::BindMaterial(const TGLMaterialLibrary* library) {
  // An empty name or a null library clears the cache, so a repeated call never leaves an earlier
  // library's material behind.
  MaterialCache = (!MaterialName.empty() && library != nullptr) ? library->LibMaterialByName(MaterialName) : nullptr;
}

// A group type that does not override this adds no triangles, whereas CountTriangles below throws
// if it is not overridden.
void TFaceGroup::AppendTriangles(TAffineVectorList*, TAffineVectorList*, TAffineVectorList*) const {}

std::int32_t TFaceGroup::CountTriangles() const { throw EAbstractError("Abstract Error: TFaceGroup.CountTriangles"); }

void TFaceGroup::ReverseWinding() {}
void TFaceGroup::Refresh() {}

void TFaceGroup::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  writer.WriteString(MaterialName);
  writer.WriteInteger(LightmapIndex);
}

void TFaceGroup::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  MaterialName = reader.ReadString();
  LightmapIndex = reader.ReadInteger();
  // Only the name is archived. A pointer from before the read could belong to another name, so
  // BindMaterial has to run again.
  MaterialCache = nullptr;
}

// ---- TFGVertexIndexList

void TFGVertexIndexList::AppendCorners(const TAffineVectorList& source, TAffineVectorList* destination,
                                       const TIntegerList& indices) const {
  const int n = indices.Count();
  // A null destination means the caller does not want this attribute.
  if (destination == nullptr || n < 3) return;
  TCornerWriter out(source, *destination, indices);
  switch (Primitive) {
    case fgpTriangles:
    case fgpSeparateTriangles: {
      // Drops an incomplete last triangle: 7 indices give m = 6.
      const int m = 3 * (n / 3);
      destination->EnsureCapacity(destination->Count() + m);
      for (int k = 0; k < m; ++k) out.Corner(k);
      return;
    }
    case fgpTriangleStrip:
      destination->EnsureCapacity(destination->Count() + 3 * (n - 2));
      AppendStrip(n, out);
      return;
    case fgpTriangleFan: {
      // The corner count of a fan comes from VertexIndices even when `indices` is another list. A
      // shorter list is refused, as the loop would read past its end; surplus entries are ignored.
      const int v = VertexIndices.Count();
      if (v > n) throw Exception(Format("Face group index list holds %d entries for %d corners", n, v));
      destination->EnsureCapacity(destination->Count() + 3 * std::max(v - 2, 0));
      // All triangles share corner 0: five corners give (0,1,2), (0,2,3) and (0,3,4).
      for (int k = 2; k < v; ++k) out.Triangle(0, k - 1, k);
      return;
    }
    case fgpQuads:
      destination->EnsureCapacity(destination->Count() + 6 * (n / 4));
      // Each quad is split along the diagonal from its first to its third corner, which keeps its
      // winding. Ten indices make two quads, so 12 entries; the last two indices are ignored.
      for (int q = 0; q + 3 < n; q += 4) {
        out.Triangle(q, q + 1, q + 2);
        out.Triangle(q, q + 2, q + 3);
      }
      return;
  }
  // Reached only when Primitive holds none of the enumerators.
  QUILLO_ASSERT_FAIL();
}

void TFGVertexIndexList::AppendTriangles(TAffineVectorList* positions, TAffineVectorList* texCoords,
                                         TAffineVectorList* normals) const {
  const TMeshObject* mesh = OwnerMeshObject();
  if (mesh == nullptr) return;
  // One index list serves all three attributes, so entry i of each mesh list must describe the
  // same vertex.
  AppendCorners(mesh->Vertices, positions, VertexIndices);
  AppendCorners(mesh->TexCoords, texCoords, VertexIndices);
  AppendCorners(mesh->Normals, normals, VertexIndices);
}

// Has to agree with what AppendCorners emits, including the dropped remainders: 10 indices count
// as 3 separate triangles, 8 in a strip or fan, and 4 from quads.
std::int32_t TFGVertexIndexList::CountTriangles() const {
  const int n = VertexIndices.Count();
  switch (Primitive) {
    case fgpTriangles:
    case fgpSeparateTriangles: return n / 3;
    case fgpTriangleStrip:
    case fgpTriangleFan: return std::max(n - 2, 0);
    case fgpQuads: return 2 * (n / 4);
  }
  QUILLO_ASSERT_FAIL();
}

void TFGVertexIndexList::ReverseWinding() { VertexIndices.Reverse(); }

void TFGVertexIndexList::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  TFaceGroup::WriteToArchive(writer);
  VertexIndices.WriteToArchive(writer);
  writer.WriteByte(Primitive);
}

void TFGVertexIndexList::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  TFaceGroup::ReadFromArchive(reader);
  VertexIndices.ReadFromArchive(reader);
  Primitive = ReadPrimitive(reader, ClassName());
}

// ---- TFGVertexNormalTexIndexList

void TFGVertexNormalTexIndexList::AddCorner(std::int32_t vertexIndex, std::int32_t normalIndex,
                                            std::int32_t texCoordIndex) {
  // Adding to all three lists together keeps them equally long, which AppendTriangles needs for
  // matching outputs.
  AddIndex(vertexIndex);
  NormalIndices.Add(normalIndex);
  TexCoordIndices.Add(texCoordIndex);
}

// Grows a list only if its free room is too small, and then to the exact size: 10 entries with
// capacity 12 and 4 more corners give 14. Reserve the total once, since many small calls may each
// reallocate.
void TFGVertexNormalTexIndexList::ReserveCorners(std::int32_t corners) {
  for (TIntegerList* list : {&VertexIndices, &NormalIndices, &TexCoordIndices})
    if (list->Capacity() - list->Count() < corners) list->SetCapacity(list->Count() + corners);
}

void TFGVertexNormalTexIndexList::AppendTriangles(TAffineVectorList* positions, TAffineVectorList* texCoords,
                                                  TAffineVectorList* normals) const {
  const TMeshObject* mesh = OwnerMeshObject();
  if (mesh == nullptr) return;
  // Each attribute has its own index list here, so a vertex can have different normals or texture
  // coordinates in different faces.
  AppendCorners(mesh->Vertices, positions, VertexIndices);
  AppendCorners(mesh->TexCoords, texCoords, TexCoordIndices);
  AppendCorners(mesh->Normals, normals, NormalIndices);
}

void TFGVertexNormalTexIndexList::ReverseWinding() {
  // All three lists are reversed together so that position k still names the vertex, normal and
  // texture coordinate of one corner.
  TFGVertexIndexList::ReverseWinding();
  NormalIndices.Reverse();
  TexCoordIndices.Reverse();
}

void TFGVertexNormalTexIndexList::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  TFGVertexIndexList::WriteToArchive(writer);
  NormalIndices.WriteToArchive(writer);
  TexCoordIndices.WriteToArchive(writer);
}

void TFGVertexNormalTexIndexList::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  TFGVertexIndexList::ReadFromArchive(reader);
  NormalIndices.ReadFromArchive(reader);
  TexCoordIndices.ReadFromArchive(reader);
}

// ---- TFGIndexTexCoordList

void TFGIndexTexCoordList::AppendTriangles(TAffineVectorList* positions, TAffineVectorList* texCoords,
                                           TAffineVectorList* normals) const {
  const TMeshObject* mesh = OwnerMeshObject();
  if (mesh == nullptr) return;
  AppendCorners(mesh->Vertices, positions, VertexIndices);
  // Texture coordinates belong to the group, one per corner in index order, and are not looked up
  // through VertexIndices as positions and normals are.
  if (texCoords != nullptr) {
    const int n = VertexIndices.Count();
    // Checked before the loops, which read TexCoords by corner number: 7 triangle indices need 6
    // entries, a fan of 7 needs all 7.
    const auto need = [&](int count) {
      if (TexCoords.Count() < count)
        throw Exception(Format("Face group holds %d texture coordinates for %d corners", TexCoords.Count(), count));
    };
    switch (Primitive) {
      case fgpTriangles:
      case fgpSeparateTriangles: {
        const int m = 3 * (n / 3);
        need(m);
        texCoords->EnsureCapacity(texCoords->Count() + m);
        for (int k = 0; k < m; ++k) texCoords->Add(TexCoords[k]);
        break;
      }
      case fgpTriangleStrip: StripToTriangles(TexCoords, *texCoords); break;
      case fgpTriangleFan:
        need(n);
        texCoords->EnsureCapacity(texCoords->Count() + 3 * std::max(n - 2, 0));
        // Same corner order as the fan in AppendCorners, so the coordinates match the positions
        // added above.
        for (int k = 2; k < n; ++k) texCoords->AddThree(TexCoords[0], TexCoords[k - 1], TexCoords[k]);
        break;
      default: QUILLO_ASSERT_FAIL();
    }
  }
  AppendCorners(mesh->Normals, normals, VertexIndices);
}

void TFGIndexTexCoordList::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  TFGVertexIndexList::WriteToArchive(writer);
  TexCoords.WriteToArchive(writer);
}

void TFGIndexTexCoordList::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  TFGVertexIndexList::ReadFromArchive(reader);
  TexCoords.ReadFromArchive(reader);
}

// ---- TFaceGroups

bool TFaceGroups::AcceptsItem(const TPersistentObject* item) const {
  // Refuses null as well as any face group that is not a vertex index list.
  return dynamic_cast<const TFGVertexIndexList*>(item) != nullptr;
}

void TFaceGroups::AppendTriangles(TAffineVectorList* positions, TAffineVectorList* texCoords,
                                  TAffineVectorList* normals) const {
  // The groups append to the same outputs in list order, so a group's triangles stay together,
  // after those of the groups before it.
  for (int i = 0; i < Count(); ++i) Items(i)->AppendTriangles(positions, texCoords, normals);
}

void TFaceGroups::BindMaterials(const TGLMaterialLibrary* library) {
  for (int i = 0; i < Count(); ++i) Items(i)->BindMaterial(library);
}

void TFaceGroups::UnbindMaterials() {
  for (int i = 0; i < Count(); ++i) Items(i)->UnbindMaterial();
}

}  // namespace quillo
