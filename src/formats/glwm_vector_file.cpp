#include "formats/glwm_vector_file.h"

#include <cstring>

namespace quillo {

namespace {
constexpr char kSignature[4] = {'G', 'L', 'W', 'M'};
constexpr std::int32_t kVersion = 1;
}  // namespace

void TGLGLWMVectorFile::ReadFromStream(std::istream& stream) {
  char signature[sizeof kSignature];
  stream.read(signature, sizeof signature);
  if (stream.gcount() != sizeof signature || std::memcmp(signature, kSignature, sizeof signature) != 0)
    throw EFilerError("Invalid file signature");
  TArchiveReader reader(stream);
  const std::int32_t version = reader.ReadInteger();
  if (version != kVersion) throw EFilerError(Format("%s : unknown archive version %d", ClassName(), version));
  // The skeleton first, posed at its first frame, so that skinned mesh objects
  // are prepared against the reference pose as they are read.
  TGLBaseMesh& mesh = OwnerMesh();
  mesh.Skeleton.Clear();
  mesh.Skeleton.ReadFromArchive(reader);
  if (mesh.Skeleton.FrameList.Count() > 0) mesh.Skeleton.RootBoneList.UpdateAbsoluteMatrices();
  mesh.MeshObjects.ReadFromArchive(reader);
}

void TGLGLWMVectorFile::WriteToStream(std::ostream& stream) {
  stream.write(kSignature, sizeof kSignature);
  TArchiveWriter writer(stream);
  writer.WriteInteger(kVersion);
  OwnerMesh().Skeleton.WriteToArchive(writer);
  OwnerMesh().MeshObjects.WriteToArchive(writer);
  if (!stream) throw EFilerError("Stream write error");
}

}  // namespace quillo
