/*
 * Routes a stream's bytes to one of two Assimp readers, chosen by whether the owner mesh already
 * holds anything.
 */
#include "formats/assimp_vector_file.h"

#include <string>

#include "base/stream_bytes.h"
#include "formats/assimp_reader.h"

namespace quillo {

void TGLAssimpVectorFile::ReadFromStream(std::istream& stream) {
  const TStreamBytes read(stream);  // in place from a memory stream
  // The view may point into `read`, which therefore has to outlive both calls below.
  const std::string_view bytes = read.Bytes();
  if (OwnerMesh().Skeleton.RootBoneList.Count() > 0 || OwnerMesh().MeshObjects.Count() > 0)
    AddAssimpAnimations(OwnerMesh(), bytes, SourceName, ReadOptions(), Report());
  else
    ReadAssimpModel(OwnerMesh(), bytes, SourceName, ReadOptions(), Report());
}

}  // namespace quillo
