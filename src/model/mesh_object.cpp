/*
 * Keeps the vertex data of mesh objects and turns it into triangle lists, counts, bounds and
 * archive records. Primitive decides how the lists are understood: as loose triangles, as one
 * strip, or through the face groups; collecting and counting both branch on it. The derived class
 * extends the base's clearing and archiving by calling the base versions. Clear and Refresh drop
 * the cached draw plan, while a direct edit of the lists leaves it standing until Refresh is
 * called.
 */
#include "model/mesh_object.h"

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "model/mesh_object_list.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TBaseMeshObject);
QUILLO_REGISTER_PERSISTENT_CLASS(TMeshObject);

// ---- TBaseMeshObject

void TBaseMeshObject::Clear() {
  Normals.ClearAndRelease();
  Vertices.ClearAndRelease();
}

// Adds to both outputs instead of setting them, so one pair can run over several objects and be
// divided once at the end. Objects with 2 and 6 vertices then weigh 2 to 6 in the mean.
void TBaseMeshObject::AccumulateCentroid(TAffineVector& sum, std::int32_t& count) const {
  AddTo(sum, Vertices.SumItems());
  count += Vertices.Count();
}

void TBaseMeshObject::TranslateVertices(const TAffineVector& delta) { Vertices.TranslateItems(delta); }

std::unique_ptr<TAffineVectorList> TBaseMeshObject::CollectTriangles(TAffineVectorList*,
                                                                     TAffineVectorList* normals) const {
  auto result = std::make_unique<TAffineVectorList>();
  // Loose triangles need a multiple of three: 6 vertices give 6 positions, 7 give an empty list
  // and leave normals untouched.
  if (Vertices.Count() % 3 == 0) {
    result->CopyFrom(&Vertices);
    if (normals != nullptr) normals->CopyFrom(&Normals);
  }
  return result;
}

void TBaseMeshObject::ApplySkeletonPose(const TBonePalette&, bool) {}

void TBaseMeshObject::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  writer.WriteString(Name);
  Vertices.WriteToArchive(writer);
  Normals.WriteToArchive(writer);
  writer.WriteBoolean(Visible);
}

void TBaseMeshObject::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  Name = reader.ReadString();
  Vertices.ReadFromArchive(reader);
  Normals.ReadFromArchive(reader);
  Visible = reader.ReadBoolean();
}

// ---- TMeshObject

TMeshObject::TMeshObject(TMeshObjectList* owner) : FOwner(owner) {
  // FOwner is already set when the list receives the object.
  if (owner != nullptr) owner->Add(this);
}

TMeshObject::~TMeshObject() {
  // The face groups go while the object they belong to is still whole and still in its list.
  FaceGroups.Clear();
  if (FOwner != nullptr) FOwner->Remove(this);
}

void TMeshObject::Clear() {
  // Dropped first, so that no draw plan outlives the lists cleared below. Primitive and
  // DrawOptions are kept.
  DrawCache.Drop();
  TBaseMeshObject::Clear();
  FaceGroups.Clear();
  Colors.Clear();
  TexCoords.Clear();
  LightmapTexCoords.Clear();
}

std::unique_ptr<TAffineVectorList> TMeshObject::CollectTriangles(TAffineVectorList* texCoords,
                                                                 TAffineVectorList* normals) const {
  switch (Primitive) {
    case mopTriangles: {
      auto result = TBaseMeshObject::CollectTriangles(nullptr, nullptr);
      if (texCoords != nullptr) texCoords->CopyFrom(&TexCoords);
      if (normals != nullptr) normals->CopyFrom(&Normals);
      return result;
    }
    case mopTriangleStrip: {
      auto result = std::make_unique<TAffineVectorList>();
      // All three lists go through the same expansion, which keeps texture coordinates and normals
      // parallel to the positions.
      StripToTriangles(Vertices, *result);
      if (texCoords != nullptr) StripToTriangles(TexCoords, *texCoords);
      if (normals != nullptr) StripToTriangles(Normals, *normals);
      return result;
    }
    case mopFaceGroups: {
      auto result = std::make_unique<TAffineVectorList>();
      FaceGroups.AppendTriangles(result.get(), texCoords, normals);
      return result;
    }
  }
  QUILLO_ASSERT_FAIL();
}

std::int32_t TMeshObject::CountTriangles() const {
  switch (Primitive) {
    case mopTriangles: return Vertices.Count() / 3;
    // Each vertex after the second closes one triangle, so 5 vertices give 3. The test keeps lists
    // of 0 or 1 vertices from giving a negative count.
    case mopTriangleStrip: return Vertices.Count() > 2 ? Vertices.Count() - 2 : 0;
    case mopFaceGroups: {
      std::int32_t sum = 0;
      for (int i = 0; i < FaceGroups.Count(); ++i) sum += FaceGroups.Items(i)->CountTriangles();
      return sum;
    }
  }
  QUILLO_ASSERT_FAIL();
}

void TMeshObject::ComputeBounds(TAffineVector& min, TAffineVector& max) const { Vertices.ComputeBounds(min, max); }

void TMeshObject::Refresh() {
  DrawCache.Drop();
  for (int i = 0; i < FaceGroups.Count(); ++i) FaceGroups.Items(i)->Refresh();
}

bool TMeshObject::ContainsPoint(const TAffineVector& p) const {
  TAffineVector min, max;
  ComputeBounds(min, max);
  // The box's faces count as inside. With no vertices min is +inf and max is -inf, so the result
  // is false for any point.
  return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
}

void TMeshObject::WriteToArchive(TArchiveWriter& writer) const {
  // This version number covers the fields of this class; the base writes its own right after it.
  // ReadFromArchive must take everything in the same order.
  writer.WriteInteger(0);
  TBaseMeshObject::WriteToArchive(writer);
  TexCoords.WriteToArchive(writer);
  LightmapTexCoords.WriteToArchive(writer);
  Colors.WriteToArchive(writer);
  FaceGroups.WriteToArchive(writer);
  writer.WriteByte(Primitive);
  writer.WriteByte(DrawOptions);
}

void TMeshObject::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  TBaseMeshObject::ReadFromArchive(reader);
  TexCoords.ReadFromArchive(reader);
  LightmapTexCoords.ReadFromArchive(reader);
  Colors.ReadFromArchive(reader);
  FaceGroups.ReadFromArchive(reader);
  const std::uint8_t primitive = reader.ReadByte();
  // Checked before the cast, because the switches on Primitive handle just the values 0 to 2 and
  // end in a failed assertion otherwise. A stored 3 raises here, after the lists have been read.
  if (primitive > mopFaceGroups) throw EFilerError(Format("%s : unknown primitive %d", ClassName(), primitive));
  Primitive = static_cast<TMeshObjectPrimitive>(primitive);
  DrawOptions = reader.ReadByte();
}

}  // namespace quillo
