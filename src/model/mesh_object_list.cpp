#include "model/mesh_object_list.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TBaseMeshObject);
QUILLO_REGISTER_PERSISTENT_CLASS(TMeshObjectList);

void TBaseMeshObject::ApplySkeletonPose(bool) {}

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

TMeshObjectList::~TMeshObjectList() { TMeshObjectList::Clear(); }

void TMeshObjectList::Clear() { FreeAndClear(); }

bool TMeshObjectList::AcceptsItem(const TPersistentObject* item) const {
  return dynamic_cast<const TBaseMeshObject*>(item) != nullptr;
}

}  // namespace quillo
