#include "formats/glwm_vector_file.h"

#include <cstring>

namespace quillo {

namespace {
constexpr char kSignature[4] = {'G', 'L', 'W', 'M'};
}

void TGLGLWMVectorFile::ReadFromStream(std::istream& stream) {
  char signature[sizeof kSignature];
  stream.read(signature, sizeof signature);
  if (stream.gcount() != sizeof signature || std::memcmp(signature, kSignature, sizeof signature) != 0)
    throw EFilerError("Invalid file signature");
  OwnerMesh().MeshObjects.LoadFromStream(stream);
}

void TGLGLWMVectorFile::WriteToStream(std::ostream& stream) {
  stream.write(kSignature, sizeof kSignature);
  OwnerMesh().MeshObjects.SaveToStream(stream);
  if (!stream) throw EFilerError("Stream write error");
}

}  // namespace quillo
