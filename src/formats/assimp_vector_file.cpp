#include "formats/assimp_vector_file.h"

#include <iterator>
#include <string>

#include "formats/assimp_reader.h"

namespace quillo {

void TGLAssimpVectorFile::ReadFromStream(std::istream& stream) {
  const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  if (OwnerMesh().Skeleton.RootBoneList.Count() > 0 || OwnerMesh().MeshObjects.Count() > 0)
    AddAssimpAnimations(OwnerMesh(), bytes, SourceName, ReadOptions(), Report());
  else
    ReadAssimpModel(OwnerMesh(), bytes, SourceName, ReadOptions(), Report());
}

}  // namespace quillo
